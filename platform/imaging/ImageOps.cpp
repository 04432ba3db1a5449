/*
 * Loads, saves and thumbnails pictures. The kind of file is chosen by its first bytes, not its
 * name: JPEG and PNG files go to PageCodec, and every other kind goes to Qt's readers and writers.
 * The picture operations (quarter turns and mirrors, colour adjustments, edits such as deskew and
 * trim, and effects) each take a QImage and return a new one. Most of them copy the pixels into a
 * Magick::Image, run their work there and copy the result back. ImageMagick is initialised once
 * per process before the first copy, and its exceptions, like read failures, leave here as Error.
 */
#include "ImageOps.h"

#include "PageCodec.h"
#include "platform/ui/Error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace ImageOps {

namespace {

enum class Kind { Jpeg, Png, Other };

// A JPEG needs its first three bytes to match; an empty head counts as Other.
Kind kindOf(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return Kind::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return Kind::Png;
    return Kind::Other;
}

// An unreadable file gives an empty head, so the caller falls through to Qt's path, whose own
// check then reports the failure.
QByteArray readHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(8);
}

[[noreturn]] void failRead(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, reason));
}

// Only shrinks: a picture already inside the box comes back as it is. A 3000×2000 picture in a box
// of 256 becomes 256 wide, with its height in proportion.
QImage fitInto(const QImage &image, int box)
{
    if (image.width() <= box && image.height() <= box)
        return image;
    return image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// ---- ImageMagick

void initMagick()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The running program's path is passed when a QCoreApplication exists; otherwise the fixed
        // name is passed.
        const QByteArray program =
            QCoreApplication::instance() ? QCoreApplication::applicationFilePath().toLocal8Bit() : QByteArray("tarvok");
        Magick::InitializeMagick(program.constData());
    });
}

// Packed rows in and out: QImage pads its rows to four bytes, ImageMagick wants them packed.
Magick::Image toMagick(const QImage &image, bool &alpha)
{
    initMagick();
    alpha = image.hasAlphaChannel();
    const QImage src = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // A null result after conversion means the copy could not be allocated.
    if (src.isNull())
        throw Error(QStringLiteral("Not enough memory for the picture"));
    const int channels = alpha ? 4 : 3;
    // Example: an RGB row 5 pixels wide packs into 15 bytes, where the QImage row takes 16.
    const size_t rowBytes = size_t(src.width()) * channels;
    std::vector<unsigned char> packed(rowBytes * size_t(src.height()));
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(packed.data() + rowBytes * size_t(y), src.constScanLine(y), rowBytes);
    // The constructor reads the packed pixels into the image's own storage, so the local vector
    // may end with this function.
    return Magick::Image(size_t(src.width()), size_t(src.height()), alpha ? "RGBA" : "RGB", Magick::CharPixel,
                         packed.data());
}

// `alpha` must be the value toMagick reported for this picture, so that both sides use the same
// channel layout.
QImage fromMagick(Magick::Image &image, bool alpha)
{
    const int w = int(image.columns());
    const int h = int(image.rows());
    const int channels = alpha ? 4 : 3;
    const size_t rowBytes = size_t(w) * channels;
    std::vector<unsigned char> packed(rowBytes * size_t(h));
    // Exports every pixel as 8-bit channels into the packed buffer, which is then copied row by
    // row into QImage's padded rows.
    image.write(0, 0, size_t(w), size_t(h), alpha ? "RGBA" : "RGB", Magick::CharPixel, packed.data());
    QImage out(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull())
        throw Error(QStringLiteral("Not enough memory for the picture"));
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), packed.data() + rowBytes * size_t(y), rowBytes);
    return out;
}

// Runs `work` on the picture as an ImageMagick image; its errors become ours.
QImage withMagick(const QImage &image, const std::function<void(Magick::Image &)> &work)
{
    // A null picture passes through without touching ImageMagick.
    if (image.isNull())
        return image;
    try {
        bool alpha = false;
        Magick::Image m = toMagick(image, alpha);
        m.quiet(true); // warnings still leave a result
        work(m);
        return fromMagick(m, alpha);
    } catch (const Magick::Exception &e) {
        throw Error(QStringLiteral("Image operation failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

// Maps a fraction onto ImageMagick's channel scale. With a QuantumRange of 65535, 0.4 gives 26214.
double quantum(double fraction)
{
    using MagickCore::Quantum; // QuantumRange names it unqualified
    return fraction * double(QuantumRange);
}

} // namespace

// ---- files

QImage LoadPicture(const QString &path)
{
    const Kind kind = kindOf(readHead(path));
    // PageCodec::LoadPage raises its own Error for a damaged or oversized file.
    if (kind != Kind::Other)
        return PageCodec::LoadPage(path);
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        failRead(path, reader.errorString());
    return image;
}

QSize ReadPictureSize(const QString &path)
{
    QImageReader reader(path);
    // Content decides the format, so a misnamed file still reports its size. An unreadable one
    // gives an invalid size.
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

void SavePictureInPlace(const QString &path, const QImage &image)
{
    // The kind comes from the file now on disk, so the picture is written back in the format the
    // file already has, whatever its name says.
    switch (kindOf(readHead(path))) {
    case Kind::Jpeg:
        PageCodec::SaveJpeg(image, path);
        return;
    case Kind::Png:
        PageCodec::SavePng(image, path);
        return;
    case Kind::Other:
        break;
    }
    // Reads the existing file's content to learn which format Qt should write.
    const QByteArray format = QImageReader::imageFormat(path);
    if (format.isEmpty())
        throw Error(QStringLiteral("Cannot write picture %1: its kind of picture is unknown").arg(path));
    // QSaveFile writes to a separate file and replaces the old one only on commit, so any failure
    // above leaves the original untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write picture %1: %2").arg(path, file.errorString()));
    QImageWriter writer(&file, format);
    if (!writer.write(image))
        throw Error(QStringLiteral("Cannot write picture %1: %2").arg(path, writer.errorString()));
    if (!file.commit())
        throw Error(QStringLiteral("Cannot write picture %1: %2").arg(path, file.errorString()));
}

Thumbnail MakeThumbnail(const QString &path, int box)
{
    // A zero or negative box becomes a 1-pixel box.
    box = std::max(box, 1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failRead(path, file.errorString());
    const QByteArray bytes = file.readAll();
    Thumbnail result;
    try {
        switch (kindOf(bytes.left(8))) {
        case Kind::Jpeg: {
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader header(&buffer, "jpeg");
            result.imageSize = header.size();
            const int longest = std::max(result.imageSize.width(), result.imageSize.height());
            int denominator = 1;
            // Takes the largest reduction whose rounded-up longest side still reaches the box, so
            // the decode is never smaller than the thumbnail. A longest side of 4000 with box 256
            // gives 8 (500 pixels). A longest side of 1000 gives 2, because 125 and 250 fall
            // short. An unknown size keeps 1.
            for (int d : {8, 4, 2}) {
                if (longest > 0 && (longest + d - 1) / d >= box) {
                    denominator = d;
                    break;
                }
            }
            result.image = fitInto(PageCodec::DecodeJpeg(bytes, denominator), box);
            // When Qt could not read the header, the size is estimated from the reduced decode. It
            // may overshoot by up to denominator−1: 1001 pixels at 1/8 decode to 126, which gives
            // 1008.
            if (!result.imageSize.isValid())
                result.imageSize = result.image.size() * denominator;
            break;
        }
        case Kind::Png: {
            // PNG is decoded whole, since it cannot be decoded at a reduced scale.
            const QImage whole = PageCodec::DecodePng(bytes);
            result.imageSize = whole.size();
            result.image = fitInto(whole, box);
            break;
        }
        case Kind::Other: {
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer);
            result.imageSize = reader.size();
            // Formats that cannot tell their size up front are read at full size. Otherwise the
            // scaled size is kept at least 1×1 and never larger than the picture, so 10×20000 in a
            // box of 256 reads as 1×256 and small pictures are not enlarged.
            if (result.imageSize.isValid())
                reader.setScaledSize(result.imageSize.scaled(box, box, Qt::KeepAspectRatio)
                                         .expandedTo(QSize(1, 1))
                                         .boundedTo(result.imageSize));
            result.image = reader.read();
            if (result.image.isNull())
                failRead(path, reader.errorString());
            break;
        }
        }
    } catch (const Error &e) {
        // Errors from PageCodec's decoders are raised again with the file's path.
        failRead(path, e.message());
    }
    return result;
}

// ---- turns

QImage Apply(const QImage &image, Turn turn)
{
    switch (turn) {
    case Turn::RotateLeft:
        // With y pointing down, a positive angle turns clockwise on screen, so RotateLeft is −90.
        return image.transformed(QTransform().rotate(-90));
    case Turn::Rotate180:
        return image.transformed(QTransform().rotate(180));
    case Turn::RotateRight:
        return image.transformed(QTransform().rotate(90));
    case Turn::FlipHorizontal:
        return image.mirrored(true, false);
    case Turn::FlipVertical:
        return image.mirrored(false, true);
    }
    // A value outside the enumerators leaves the picture unchanged.
    return image;
}

// ---- colour

QImage Apply(const QImage &image, const ColourAdjust &a)
{
    // An identity adjustment skips the round trip through ImageMagick entirely.
    if (a.IsIdentity())
        return image;
    return withMagick(image, [&](Magick::Image &m) {
        if (a.brightness != 0 || a.contrast != 0)
            m.brightnessContrast(std::clamp(a.brightness, -100, 100), std::clamp(a.contrast, -100, 100));
        if (a.saturation != 0 || a.hue != 0)
            m.modulate(100.0, 100.0 + std::clamp(a.saturation, -100, 100),
                       100.0 + std::clamp(a.hue, -180, 180) * 100.0 / 180.0);
        if (a.gamma != 1.0)
            m.gamma(std::clamp(a.gamma, 0.1, 5.0));
    });
}

// ---- edit

QImage Apply(const QImage &image, const Edit &e)
{
    if (e.IsIdentity())
        return image;
    return withMagick(image, [&](Magick::Image &m) {
        // White fills the corners that deskew and rotation uncover.
        m.backgroundColor(Magick::Color("white"));
        if (e.deskew) {
            m.deskew(quantum(0.4));
            // Each geometric step resets the page offset it leaves behind, so the next step and
            // the export start at the origin.
            m.page(Magick::Geometry(0, 0));
        }
        if (e.angle != 0) {
            m.rotate(e.angle);
            m.page(Magick::Geometry(0, 0));
        }
        if (e.trimBorders) {
            // A 10% fuzz lets near-uniform margins, such as scanner noise on white, count as
            // border for trim.
            m.colorFuzz(quantum(0.10));
            m.trim();
            m.page(Magick::Geometry(0, 0));
        }
        if (e.scalePercent != 100) {
            // The percentage is clamped to 1..1000 and each side kept at least 1. aspect(true)
            // forces the exact size, so 1000×700 at 50% gives 500×350.
            const int p = std::clamp(e.scalePercent, 1, 1000);
            Magick::Geometry size(std::max<size_t>(1, m.columns() * size_t(p) / 100),
                                  std::max<size_t>(1, m.rows() * size_t(p) / 100));
            size.aspect(true);
            m.filterType(Magick::LanczosFilter);
            m.resize(size);
        }
    });
}

// ---- effects

QString EffectName(EffectKind kind)
{
    // Unknown values give an empty name.
    switch (kind) {
    case EffectKind::Sharpen:
        return QStringLiteral("Sharpen");
    case EffectKind::Blur:
        return QStringLiteral("Blur");
    case EffectKind::Negative:
        return QStringLiteral("Negative");
    case EffectKind::Grayscale:
        return QStringLiteral("Convert to gray");
    case EffectKind::Sepia:
        return QStringLiteral("Sepia");
    case EffectKind::Equalize:
        return QStringLiteral("Equalize colours");
    case EffectKind::Emboss:
        return QStringLiteral("Emboss");
    case EffectKind::EdgeDetect:
        return QStringLiteral("Edge detection");
    case EffectKind::OilPaint:
        return QStringLiteral("Oil paint");
    case EffectKind::Charcoal:
        return QStringLiteral("Charcoal");
    case EffectKind::Solarize:
        return QStringLiteral("Solarize");
    case EffectKind::Posterize:
        return QStringLiteral("Posterize");
    }
    return {};
}

QImage Apply(const QImage &image, const Effect &effect)
{
    // Strength is clamped to 1..100 and then used as a double in every formula below.
    const double s = std::clamp(effect.strength, 1, 100);
    if (effect.kind == EffectKind::Negative) {
        // Exact and cheap: no need for a round trip through ImageMagick.
        QImage out = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        out.invertPixels();
        return out;
    }
    // Without alpha, grey conversion stays in Qt. With alpha it goes through ImageMagick, which
    // keeps the transparency.
    if (effect.kind == EffectKind::Grayscale && !image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB888);
    return withMagick(image, [&](Magick::Image &m) {
        switch (effect.kind) {
        case EffectKind::Sharpen:
            // Sigma runs from about 0.54 at strength 1 to 4.5 at 100.
            m.sharpen(0, 0.5 + s / 25.0);
            break;
        case EffectKind::Blur:
            m.blur(0, 0.3 + s / 10.0);
            break;
        case EffectKind::Sepia:
            // The sepia threshold rises from 50.5% at strength 1 to 100% at 100.
            m.sepiaTone(quantum(0.5 + s / 200.0));
            break;
        case EffectKind::Equalize:
            m.equalize();
            break;
        case EffectKind::Emboss:
            m.emboss(0, 0.5 + s / 50.0);
            break;
        case EffectKind::EdgeDetect:
            // The radius is at least 1 and reaches 5 at strength 100.
            m.edge(std::max(1.0, s / 20.0));
            break;
        case EffectKind::OilPaint:
            m.oilPaint(1.0 + s / 20.0);
            break;
        case EffectKind::Charcoal:
            m.charcoal(0, 0.5 + s / 50.0);
            break;
        case EffectKind::Solarize:
            // A higher strength lowers the threshold: at 100 it is 0, so every pixel is affected.
            m.solarize(quantum(1.0 - s / 100.0));
            break;
        case EffectKind::Posterize:
            // The level count falls as strength rises: strength 1 gives 2 + 99/12, cut to 10, and
            // 100 gives 2.
            m.posterize(size_t(2 + (100 - s) / 12), false);
            break;
        case EffectKind::Grayscale:
            m.grayscale(MagickCore::Rec709LumaPixelIntensityMethod);
            break;
        case EffectKind::Negative:
            // Negative returned earlier, so this case does nothing.
            break;
        }
    });
}

QRect FittedRect(const QSize &imageSize, const QRect &page)
{
    // An empty image size or page gives a null rectangle.
    if (imageSize.isEmpty() || page.isEmpty())
        return {};
    // The scaled picture is centred on the page. A 400×300 picture on a 200×200 page at the origin
    // gives (0, 25, 200, 150).
    const QSize size = imageSize.scaled(page.size(), Qt::KeepAspectRatio);
    return QRect(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2,
                 size.width(), size.height());
}

} // namespace ImageOps
