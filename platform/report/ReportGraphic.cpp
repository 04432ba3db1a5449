#include "ReportGraphic.h"

#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "platform/storage/DurableFile.h"

#include <QBuffer>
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

quint32 ReadU32(const QByteArray &b, qsizetype at)
{
    return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

QByteArray ClassPrefix(const char *name)
{
    QByteArray b(1, char(qstrlen(name)));
    return b + name;
}

// An unknown graphic class: find a picture we can read by its magic bytes.
Graphic FindByMagic(const QByteArray &data, bool *ok)
{
    struct Magic {
        const char *bytes;
        GraphicKind kind;
    };
    const Magic magics[] = {
        {"\x89PNG", GraphicKind::Png}, {"\xFF\xD8\xFF", GraphicKind::Jpeg}, {"BM", GraphicKind::Bitmap}};
    qsizetype best = -1;
    GraphicKind kind = GraphicKind::Bitmap;
    for (const Magic &m : magics) {
        const qsizetype at = data.indexOf(m.bytes);
        if (at >= 0 && (best < 0 || at < best))
            best = at, kind = m.kind;
    }
    const qsizetype gif = data.indexOf("GIF8");
    if (gif >= 0 && (best < 0 || gif < best)) {
        // GIFs come back as PNG: that is how the program stores pictures of other kinds.
        QImage image = QImage::fromData(data.mid(gif), "GIF");
        if (!image.isNull()) {
            *ok = true;
            return {GraphicKind::Png, PageCodec::EncodePng(image)};
        }
    }
    *ok = best >= 0;
    return best >= 0 ? Graphic{kind, data.mid(best)} : Graphic{};
}

} // namespace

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

Graphic ExtractGraphic(const QString &hex, bool *ok)
{
    bool found = false;
    if (!ok)
        ok = &found;
    *ok = false;
    const QByteArray stream = QByteArray::fromHex(hex.trimmed().toLatin1());
    if (stream.isEmpty())
        return {};
    QByteArray payload = stream;
    if (stream.startsWith("\x04"
                          "Data\x0A")) {
        const quint32 length = ReadU32(stream, 6);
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
            return QImage::fromData(graphic.data, "BMP");
        }
    } catch (const Error &) {
        // fall through to Qt's own readers, which know a few more variants
    }
    return QImage::fromData(graphic.data);
}

QImage DecodePropData(const QString &hex)
{
    bool ok = false;
    const Graphic graphic = ExtractGraphic(hex, &ok);
    return ok ? DecodeGraphic(graphic) : QImage();
}

Graphic LoadPictureFile(const QString &path, QImage *decoded, int jpegReduction)
{
    // A page is never read in the middle of a rewrite by another window or workstation.
    QByteArray bytes;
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
            const QByteArray format = suffix.toLatin1();
            if (suffix.isEmpty() || !QImageReader::supportedImageFormats().contains(format))
                throw Error(QStringLiteral("unknown picture file extension (.%1)").arg(suffix));
            image = QImage::fromData(bytes, format.constData());
            if (!image.isNull())
                graphic = {GraphicKind::Png, PageCodec::EncodePng(image)};
        }
    } catch (const Error &e) {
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
