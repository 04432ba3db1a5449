#include "ImageFile.h"

#include "MagickBridge.h"
#include "PageCodec.h"
#include "platform/ui/Error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

namespace ImageFile {

namespace {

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

[[noreturn]] void failWrite(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot write picture %1: %2").arg(path, reason));
}

} // namespace

Format FormatOfName(const QString &fileName)
{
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
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return Format::Png;
    if (bytes.startsWith("BM"))
        return Format::Bmp;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return Format::Gif;
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return Format::Tiff;
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return Format::WebP;
    if (bytes.startsWith(QByteArray("\0\0\1\0", 4)))
        return Format::Ico;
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
    const QByteArray head = bytes.left(512).trimmed();
    if (head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg")))
        return Format::Svg;
    return Format::Unknown;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return bytes;
}

QImage Decode(const QByteArray &bytes, const QString &fileName, DecodeNote *note)
{
    DecodeNote own;
    DecodeNote &n = note ? *note : own;
    n = DecodeNote();
    const Format byContent = FormatOfContent(bytes);
    const Format byName = FormatOfName(fileName);
    QImage image = decodeAs(byContent, bytes, n);
    if (image.isNull() && byName != byContent) {
        DecodeNote second;
        image = decodeAs(byName, bytes, second);
        if (!image.isNull() || n.reason.isEmpty())
            n = second;
    }
    if (image.isNull() && n.reason.isEmpty())
        n.reason =
            bytes.isEmpty() ? QStringLiteral("the file is empty") : QStringLiteral("not a picture that can be read");
    return image;
}

void Save(const QImage &image, const QString &path, const PageCodec::JpegModel &model)
{
    if (image.isNull())
        failWrite(path, QStringLiteral("there is no picture"));
    const Format format = FormatOfName(path);
    switch (format) {
    case Format::Jpeg: {
        QByteArray bytes;
        try {
            bytes = PageCodec::EncodeJpeg(image, model);
        } catch (const Error &e) {
            failWrite(path, e.message());
        }
        PageCodec::WriteFile(path, bytes);
        return;
    }
    case Format::Png:
        PageCodec::SavePng(image, path);
        return;
    case Format::Gif:
    case Format::Tiff:
    case Format::WebP: {
        QString reason;
        const char *name = format == Format::Gif ? "GIF" : format == Format::Tiff ? "TIFF" : "WEBP";
        const QByteArray bytes = MagickBridge::Encode(image, QString::fromLatin1(name), &reason);
        if (bytes.isEmpty())
            failWrite(path, reason);
        PageCodec::WriteFile(path, bytes);
        return;
    }
    case Format::Unknown:
    case Format::Svg:
        failWrite(path, QStringLiteral("no picture format is named by the extension"));
    default: {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, qtFormatName(format));
        if (!writer.write(image))
            failWrite(path, writer.errorString());
        PageCodec::WriteFile(path, bytes);
        return;
    }
    }
}

QString OpenFilter()
{
    return QStringLiteral("Pictures (*.jpg *.jpeg *.jpe *.jfif *.png *.bmp *.dib *.gif *.tif *.tiff *.ppm *.pgm "
                          "*.pbm *.xpm *.xbm *.ico *.svg *.webp);;All files (*)");
}

QString SaveFilter()
{
    return QStringLiteral("JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;TIFF (*.tif *.tiff);;GIF (*.gif);;"
                          "WebP (*.webp);;Portable pixmap (*.ppm)");
}

} // namespace ImageFile
