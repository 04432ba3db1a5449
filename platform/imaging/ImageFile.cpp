/*
 * Maps file names and leading bytes to a Format, then decodes and encodes with the codec for that
 * format: PageCodec for JPEG and PNG, MagickBridge for TIFF and WebP (and for writing GIF), Qt's
 * readers and writers for the rest. Decode tries the format the content shows, then the name's,
 * and reports through DecodeNote. Writing encodes the whole file in memory before
 * PageCodec::WriteFile replaces the target, so an encoding failure leaves the old file.
 * SaveWithResolution patches the density into encoded JPEG or PNG bytes with SetJpegDensity or
 * SetPngDensity and sets the QImage fields for the other formats.
 */
#include "ImageFile.h"

#include "MagickBridge.h"
#include "PageCodec.h"
#include "platform/core/Error.h"
#include "platform/storage/DurableFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <zlib.h>

namespace ImageFile {

namespace {

// Qt's reader or writer name for the formats Qt handles here; nullptr for JPEG, PNG, TIFF, WebP
// and Unknown, which take other paths.
const char *qtFormatName(Format format)
{
    switch (format) {
    case Format::Bmp:
        return "bmp";
    case Format::Gif:
        return "gif";
    case Format::Ppm:
        return "ppm";
    case Format::Pgm:
        return "pgm";
    case Format::Pbm:
        return "pbm";
    case Format::Xpm:
        return "xpm";
    case Format::Xbm:
        return "xbm";
    case Format::Ico:
        return "ico";
    case Format::Svg:
        return "svg";
    default:
        return nullptr;
    }
}

// Unknown yields a null picture with no reason, leaving the reason to the caller; only Error is
// caught.
QImage decodeAs(Format format, const QByteArray &bytes, DecodeNote &note)
{
    try {
        switch (format) {
        case Format::Jpeg:
            return PageCodec::DecodeJpeg(bytes, 1, &note.damaged);
        case Format::Png:
            return PageCodec::DecodePng(bytes);
        case Format::Tiff:
        case Format::WebP:
            return MagickBridge::Decode(bytes, nullptr);
        case Format::Unknown:
            return QImage();
        default:
            return QImage::fromData(bytes, qtFormatName(format));
        }
    } catch (const Error &e) {
        note.reason = e.message(); // a picture the decoder does not take is only a failed load
        return QImage();
    }
}

// Declared noreturn, so the cases of Encode that end in it need no break or return and cannot fall
// into the next case.
[[noreturn]] void failWrite(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot write picture %1: %2").arg(path, reason));
}

} // namespace

Format FormatOfName(const QString &fileName)
{
    // The suffix is the text after the last dot, lowercased, so "SCAN.JPG" is Jpeg and "a.tar.gz"
    // is Unknown.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif")
        return Format::Jpeg;
    if (ext == u"png")
        return Format::Png;
    if (ext == u"bmp" || ext == u"dib")
        return Format::Bmp;
    if (ext == u"gif")
        return Format::Gif;
    if (ext == u"tif" || ext == u"tiff")
        return Format::Tiff;
    if (ext == u"ppm")
        return Format::Ppm;
    if (ext == u"pgm")
        return Format::Pgm;
    if (ext == u"pbm")
        return Format::Pbm;
    if (ext == u"xpm")
        return Format::Xpm;
    if (ext == u"xbm")
        return Format::Xbm;
    if (ext == u"ico")
        return Format::Ico;
    if (ext == u"svg")
        return Format::Svg;
    if (ext == u"webp")
        return Format::WebP;
    return Format::Unknown;
}

Format FormatOfContent(const QByteArray &bytes)
{
    switch (PageCodec::KindOf(bytes)) {
    case PageCodec::Kind::Jpeg:
        return Format::Jpeg;
    case PageCodec::Kind::Png:
        return Format::Png;
    case PageCodec::Kind::Unknown:
        break;
    }
    if (bytes.startsWith("BM"))
        return Format::Bmp;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return Format::Gif;
    // The little-endian and big-endian TIFF headers.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return Format::Tiff;
    // A RIFF container whose form type at offset 8 is WEBP.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return Format::WebP;
    if (bytes.startsWith(QByteArray("\0\0\1\0", 4)))
        return Format::Ico;
    // Netpbm: P, a digit, then whitespace; 1-3 are the text forms and 4-6 the binary ones.
    if (bytes.size() > 2 && bytes[0] == 'P' && bytes[2] <= ' ') {
        switch (bytes[1]) {
        case '1':
        case '4':
            return Format::Pbm;
        case '2':
        case '5':
            return Format::Pgm;
        case '3':
        case '6':
            return Format::Ppm;
        default:
            break;
        }
    }
    if (bytes.startsWith("/* XPM */"))
        return Format::Xpm;
    if (bytes.startsWith("#define"))
        return Format::Xbm;
    // Only the first 512 bytes, with whitespace trimmed, are searched, so an XML prologue must
    // reach the svg element within them.
    const QByteArray head = bytes.left(512).trimmed();
    if (head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg")))
        return Format::Svg;
    return Format::Unknown;
}

QByteArray ReadAll(const QString &path)
{
    // Never a page in the middle of a rewrite by another window or workstation.
    QByteArray bytes;
    if (const int e = DurableFile::ReadWhole(path, &bytes); e != 0)
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, DurableFile::SystemReason(e)));
    return bytes;
}

QImage Decode(const QByteArray &bytes, const QString &fileName, DecodeNote *note)
{
    DecodeNote own;
    // A local note stands in when the caller passes none, so the rest writes through n without
    // checks; it is reset first.
    DecodeNote &n = note ? *note : own;
    n = DecodeNote();
    const Format byContent = FormatOfContent(bytes);
    const Format byName = FormatOfName(fileName);
    QImage image = decodeAs(byContent, bytes, n);
    // A second try is made only when the name names a different format, for a file whose content
    // decode failed or whose bytes show no format.
    if (image.isNull() && byName != byContent) {
        DecodeNote second;
        image = decodeAs(byName, bytes, second);
        // The first reason is kept when the second try also fails, unless the first gave none;
        // Unknown content gives none, so the name's reason wins then.
        if (!image.isNull() || n.reason.isEmpty())
            n = second;
    }
    // The fallback reason separates an empty file from bytes that no decoder took.
    if (image.isNull() && n.reason.isEmpty())
        n.reason =
            bytes.isEmpty() ? QStringLiteral("the file is empty") : QStringLiteral("not a picture that can be read");
    return image;
}

QImage DecodeForDisplay(const QByteArray &bytes, const QString &fileName, DecodeNote *note, QImage reuse)
{
    // Only bytes that show JPEG take the budgeted decode, whatever the name; its note carries no
    // reason.
    if (FormatOfContent(bytes) == Format::Jpeg) {
        try {
            PageCodec::ScaledPage page = PageCodec::DecodePageWithinBudget(bytes, true, std::move(reuse));
            if (note) {
                *note = DecodeNote();
                note->damaged = page.damaged;
                note->scaleDenominator = page.scaleDenominator;
            }
            return std::move(page.image);
        } catch (const Error &) {
            // The usual decode says why (and tries the name's format).
        }
    }
    // Also reached when the budgeted decode raised Error; Decode resets the note.
    return Decode(bytes, fileName, note);
}

QByteArray Encode(const QImage &image, const QString &path, const PageCodec::JpegModel &model)
{
    if (image.isNull())
        failWrite(path, QStringLiteral("there is no picture"));
    // The format comes from the path's extension, not from the picture's source.
    const Format format = FormatOfName(path);
    switch (format) {
    case Format::Jpeg:
    case Format::Png:
        try {
            return format == Format::Jpeg ? PageCodec::EncodeJpeg(image, model) : PageCodec::EncodePng(image);
        } catch (const Error &e) {
            failWrite(path, e.message());
        }
    case Format::Gif:
    case Format::Tiff:
    case Format::WebP: {
        QString reason;
        // The format names MagickBridge::Encode is given; an empty result means failure, with the
        // reason filled in.
        const char *name = format == Format::Gif ? "GIF" : format == Format::Tiff ? "TIFF" : "WEBP";
        const QByteArray bytes = MagickBridge::Encode(image, QString::fromLatin1(name), &reason);
        if (bytes.isEmpty())
            failWrite(path, reason);
        return bytes;
    }
    case Format::Unknown:
    // SVG can be read but not written.
    case Format::Svg:
        failWrite(path, QStringLiteral("no picture format is named by the extension"));
    // Bmp, Ppm, Pgm, Pbm, Xpm, Xbm and Ico are written by QImageWriter into an in-memory buffer.
    default: {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, qtFormatName(format));
        if (!writer.write(image))
            failWrite(path, writer.errorString());
        return bytes;
    }
    }
}

void Save(const QImage &image, const QString &path, const PageCodec::JpegModel &model)
{
    // Encode runs, and may throw, before WriteFile touches the target.
    PageCodec::WriteFile(path, Encode(image, path, model));
}

QString OpenFilter()
{
    // Dialog filters separated by ";;"; SaveFilter offers fewer formats than Encode writes.
    return QStringLiteral("Pictures (*.jpg *.jpeg *.jpe *.jfif *.png *.bmp *.dib *.gif *.tif *.tiff *.ppm *.pgm "
                          "*.pbm *.xpm *.xbm *.ico *.svg *.webp);;All files (*)");
}

QString SaveFilter()
{
    return QStringLiteral("JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;TIFF (*.tif *.tiff);;GIF (*.gif);;"
                          "WebP (*.webp);;Portable pixmap (*.ppm)");
}

void SetJpegDensity(QByteArray &jpeg, int dotsPerInch)
{
    // Clamped to 1..65535 to fit the 16-bit density fields.
    const quint16 density = quint16(std::clamp(dotsPerInch, 1, 65535));
    static const char jfif[] = {'J', 'F', 'I', 'F', '\0'};
    // JFIF APP0 layout: SOI at 0-1, marker FFE0 at 2-3, length at 4-5, identifier at 6-10, version
    // at 11-12, units at 13, densities at 14-15 and 16-17.
    const bool hasJfif = jpeg.size() >= 18 && quint8(jpeg[2]) == 0xFF && quint8(jpeg[3]) == 0xE0 &&
                         jpeg.mid(6, 5) == QByteArray(jfif, 5);
    if (!hasJfif) {
        // SOI, then APP0: length 16, "JFIF", version 1.01, units, densities, no thumbnail.
        QByteArray app0("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
        // Inserted at offset 2, right after SOI, so the fixed offsets below hold in both cases.
        jpeg.insert(2, app0);
    }
    jpeg[13] = 1; // dots per inch
    qToBigEndian(density, jpeg.data() + 14);
    // Example: 300 dpi writes 0x012C big-endian into both density fields.
    qToBigEndian(density, jpeg.data() + 16);
}

void SetPngDensity(QByteArray &png, int dotsPerInch)
{
    // The signature (8 bytes) and IHDR (length, type, 13 bytes, CRC) come first in every PNG.
    const qsizetype afterHeader = 8 + 4 + 4 + 13 + 4;
    // Bytes shorter than signature plus IHDR (33) are left unchanged.
    if (png.size() < afterHeader)
        return;
    // Drop a pHYs chunk already there: there may be one only.
    for (qsizetype at = afterHeader; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        // Each chunk takes length, type and CRC (12 bytes) beyond its data.
        const qsizetype whole = 12 + qsizetype(length);
        if (type == "pHYs") {
            png.remove(at, whole);
            continue;
        }
        if (type == "IDAT" || type == "IEND")
            break; // pHYs must come before the picture data
        at += whole;
    }
    // Example: 300 dpi is 11811.02 per metre, rounded to 11811.
    const quint32 perMetre = quint32(std::lround(dotsPerInch / 0.0254));
    // 21 bytes: length 9, type, X and Y per metre, the unit byte, then the CRC.
    QByteArray chunk(4 + 4 + 9 + 4, '\0');
    char *c = chunk.data();
    qToBigEndian<quint32>(9, c);
    std::memcpy(c + 4, "pHYs", 4);
    qToBigEndian(perMetre, c + 8);
    qToBigEndian(perMetre, c + 12);
    c[16] = 1; // unit: the metre
    // The CRC covers the type and the 9 data bytes but not the length field.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(c + 4), 4 + 9);
    qToBigEndian(quint32(crc), c + 17);
    // Placed right after IHDR, ahead of every IDAT.
    png.insert(afterHeader, chunk);
}

void SaveWithResolution(const QImage &image, const QString &path, int dotsPerInch, const PageCodec::JpegModel &model)
{
    if (image.isNull())
        failWrite(path, QStringLiteral("there is no picture"));
    switch (FormatOfName(path)) {
    case Format::Jpeg: {
        QByteArray bytes;
        try {
            bytes = PageCodec::EncodeJpeg(image, model);
        } catch (const Error &e) {
            failWrite(path, e.message());
        }
        SetJpegDensity(bytes, dotsPerInch);
        PageCodec::WriteFile(path, bytes);
        return;
    }
    case Format::Png: {
        QByteArray bytes = PageCodec::EncodePng(image);
        SetPngDensity(bytes, dotsPerInch);
        PageCodec::WriteFile(path, bytes);
        return;
    }
    default: {
        // The density goes on a copy; only JPEG uses the model, so Save's default model loses
        // nothing here, and an unknown extension still fails in Encode.
        QImage marked = image;
        const int perMetre = int(std::lround(dotsPerInch / 0.0254));
        marked.setDotsPerMeterX(perMetre);
        marked.setDotsPerMeterY(perMetre);
        Save(marked, path);
        return;
    }
    }
}

} // namespace ImageFile
