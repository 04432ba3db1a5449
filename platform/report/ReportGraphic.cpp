/*
 * Converts pictures between Graphic values and the uppercase hex text stored in picture
 * attributes, decodes them to QImage, and loads picture files from disk. EncodePropData puts a
 * class-name prefix before the data, plus a 4-byte length for JPEG and bitmap, and wraps it in a
 * stream with a fixed 6-byte header and a 4-byte length. ExtractGraphic undoes this; for class
 * names it does not know, FindByMagic searches for a known picture start. DecodeGraphic decodes
 * JPEG and PNG through PageCodec and bitmaps through Qt, and LoadPictureFile chooses the kind from
 * the file's content, or its name when the content tells nothing.
 */
#include "ReportGraphic.h"

#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "platform/storage/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

namespace report {

namespace {

QByteArray U32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Gives 0 when fewer than 4 bytes remain, so a cut-off length yields an empty mid() instead of a
// read past the end.
quint32 ReadU32(const QByteArray &b, qsizetype at)
{
    return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

QByteArray ClassPrefix(const char *name)
{
    // A one-byte length, then the name: "TBitmap" becomes 0x07 followed by its 7 characters.
    QByteArray b(1, char(qstrlen(name)));
    return b + name;
}

// An unknown graphic class: the first place where a picture we can read starts, told by the
// same first bytes that tell a page's kind.
Graphic FindByMagic(const QByteArray &data, bool *ok)
{
    *ok = false;
    // Every offset is tried in turn; fromRawData views the remaining bytes without copying them. A
    // GIF that fails to decode does not end the search.
    for (qsizetype at = 0; at < data.size(); ++at) {
        const QByteArray rest = QByteArray::fromRawData(data.constData() + at, data.size() - at);
        switch (PageCodec::KindOf(rest)) {
        case PageCodec::Kind::Jpeg:
            *ok = true;
            return {GraphicKind::Jpeg, data.mid(at)};
        case PageCodec::Kind::Png:
            *ok = true;
            return {GraphicKind::Png, data.mid(at)};
        case PageCodec::Kind::Unknown:
            break;
        }
        if (rest.startsWith("BM")) {
            *ok = true;
            return {GraphicKind::Bitmap, data.mid(at)};
        }
        if (rest.startsWith("GIF8")) {
            // GIFs come back as PNG: that is how the program stores pictures of other kinds.
            const QImage image = QImage::fromData(rest, "GIF");
            if (!image.isNull()) {
                *ok = true;
                return {GraphicKind::Png, PageCodec::EncodePng(image)};
            }
        }
    }
    // Nothing found: a default, empty Graphic with *ok left false.
    return {};
}

} // namespace

// Worked sizes: 100 bytes of PNG give a payload of 1 + 9 + 100 = 110 bytes, and the stream is 6 +
// 4 + 110 = 120 bytes, or 240 hex characters. PNG gets no inner length, because ExtractGraphic
// takes all the data after its class name.
QString EncodePropData(const Graphic &graphic)
{
    QByteArray payload;
    switch (graphic.kind) {
    case GraphicKind::Jpeg:
        payload = ClassPrefix("TJPEGImage") + U32(quint32(graphic.data.size())) + graphic.data;
        break;
    case GraphicKind::Png:
        payload = ClassPrefix("TPngImage") + graphic.data;
        break;
    case GraphicKind::Bitmap:
        payload = ClassPrefix("TBitmap") + U32(quint32(graphic.data.size())) + graphic.data;
        break;
    }
    const QByteArray stream = QByteArray("\x04"
                                         "Data\x0A") +
                              U32(quint32(payload.size())) + payload;
    return QString::fromLatin1(stream.toHex().toUpper());
}

// ok points to a local when the caller passes null, so every path may write *ok.
Graphic ExtractGraphic(const QString &hex, bool *ok)
{
    bool found = false;
    if (!ok)
        ok = &found;
    *ok = false;
    const QByteArray stream = QByteArray::fromHex(hex.trimmed().toLatin1());
    if (stream.isEmpty())
        return {};
    // Text without the stream header is read as a bare payload.
    QByteArray payload = stream;
    if (stream.startsWith("\x04"
                          "Data\x0A")) {
        const quint32 length = ReadU32(stream, 6);
        // mid() cuts the stated length to the bytes actually present. The same holds for the inner
        // sizes below.
        payload = stream.mid(10, length);
    }
    const int nameLength = payload.isEmpty() ? 0 : uchar(payload[0]);
    const QByteArray className = payload.mid(1, nameLength);
    const QByteArray data = payload.mid(1 + nameLength);
    if (className == "TJPEGImage" && data.size() >= 4) {
        const quint32 size = ReadU32(data, 0);
        *ok = true;
        return {GraphicKind::Jpeg, data.mid(4, size)};
    }
    if (className == "TBitmap" && data.size() >= 4) {
        const quint32 size = ReadU32(data, 0);
        *ok = true;
        return {GraphicKind::Bitmap, data.mid(4, size)};
    }
    if (className == "TPngImage" || className == "TPNGObject") {
        *ok = true;
        return {GraphicKind::Png, data};
    }
    // Unknown class, or JPEG and bitmap data too short for a length: the whole payload, class name
    // included, is searched.
    return FindByMagic(payload, ok);
}

QImage DecodeGraphic(const Graphic &graphic)
{
    try {
        switch (graphic.kind) {
        case GraphicKind::Jpeg:
            return PageCodec::DecodeJpeg(graphic.data);
        case GraphicKind::Png:
            return PageCodec::DecodePng(graphic.data);
        case GraphicKind::Bitmap:
            // Bitmaps come back straight from Qt, null when unreadable, without the fallback
            // below.
            return QImage::fromData(graphic.data, "BMP");
        }
    } catch (const Error &) {
        // A JPEG or PNG that the page decoder refuses (damaged, too big) stays refused, as it is
        // for every other reader of pages; Qt's readers know a few more variants of the others.
        if (PageCodec::KindOf(graphic.data) != PageCodec::Kind::Unknown)
            return QImage();
    }
    // Reached only after a caught Error on data whose first bytes are neither JPEG nor PNG; Qt
    // then guesses the format from the bytes.
    return QImage::fromData(graphic.data);
}

QImage DecodePropData(const QString &hex)
{
    bool ok = false;
    const Graphic graphic = ExtractGraphic(hex, &ok);
    // Null image whenever no graphic can be found in the text.
    return ok ? DecodeGraphic(graphic) : QImage();
}

Graphic LoadPictureFile(const QString &path, QImage *decoded, int jpegReduction)
{
    // A page is never read in the middle of a rewrite by another window or workstation.
    QByteArray bytes;
    // ReadWhole returns a nonzero system error code on failure, and SystemReason turns it into
    // text.
    if (const int e = DurableFile::ReadWhole(path, &bytes); e != 0)
        throw Error(QStringLiteral("Cannot open the picture file \"%1\": %2").arg(path, DurableFile::SystemReason(e)));
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The content decides where it tells the kind: a PNG page named .jpg prints as a PNG.
    ImageFile::Format content = ImageFile::FormatOfContent(bytes);
    if (content == ImageFile::Format::Unknown)
        content = ImageFile::FormatOfName(path);
    Graphic graphic;
    QImage image;
    try {
        // Only JPEG is decoded at reduced size; the original bytes are still stored whole.
        if (content == ImageFile::Format::Jpeg) {
            graphic = {GraphicKind::Jpeg, bytes};
            image = PageCodec::DecodeJpeg(bytes, jpegReduction);
        } else if (content == ImageFile::Format::Png) {
            graphic = {GraphicKind::Png, bytes};
            image = PageCodec::DecodePng(bytes);
        } else if (content == ImageFile::Format::Bmp) {
            graphic = {GraphicKind::Bitmap, bytes};
            image = QImage::fromData(bytes, "BMP");
        } else {
            // Other formats need a suffix Qt can read. They are stored re-encoded as PNG, so the
            // file's own bytes are not kept.
            const QByteArray format = suffix.toLatin1();
            if (suffix.isEmpty() || !QImageReader::supportedImageFormats().contains(format))
                throw Error(QStringLiteral("unknown picture file extension (.%1)").arg(suffix));
            image = QImage::fromData(bytes, format.constData());
            if (!image.isNull())
                graphic = {GraphicKind::Png, PageCodec::EncodePng(image)};
        }
    } catch (const Error &e) {
        // PageCodec errors are re-raised naming the file.
        throw Error(QStringLiteral("Cannot load the picture file \"%1\": %2").arg(path, e.message()));
    }
    if (image.isNull())
        throw Error(QStringLiteral("Cannot load the picture file \"%1\": it is no readable %2 picture")
                        .arg(path, suffix.toUpper()));
    if (decoded)
        *decoded = image;
    return graphic;
}

} // namespace report
