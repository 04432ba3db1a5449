/*
 * Performs the picture work behind the folder view's commands: reading a whole picture or only its
 * header size, rewriting a file in place, making thumbnails, and applying turns, colour
 * adjustments, edits and effects to a QImage. File access goes through PageSource, PageCodec and
 * DurableFile. Pixel work goes to ImageEdits, and for deskewing and border trimming to ImageMagick
 * through withMagick. Each Apply overload returns a new image, and returns the input unchanged
 * when its settings change nothing. Failures from reading or from ImageMagick are rethrown as
 * Error, naming the file or the operation.
 */
#include "ImageOps.h"

#include "platform/imaging/ImageEdits.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/JpegTransform.h"
#include "platform/imaging/MagickBridge.h"
#include "platform/imaging/PageCodec.h"
#include "platform/imaging/PageSource.h"
#include "platform/storage/DurableFile.h"
#include "platform/core/Error.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace ImageOps {

namespace {

using PageCodec::Kind;

QByteArray readHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the leading 8 bytes are read; ReadPictureSize hands them to PageCodec::KindOf. A file
    // that cannot be opened yields an empty array.
    return file.read(8);
}

[[noreturn]] void failRead(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, reason));
}

QImage fitInto(const QImage &image, int box)
{
    // A picture already within the box is returned as it is, never enlarged. Larger ones are
    // scaled down keeping proportions, so 800x600 into a box of 200 gives 200x150.
    if (image.width() <= box && image.height() <= box)
        return image;
    return image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Runs `work` on the picture as an ImageMagick image; its errors become ours.
QImage withMagick(const QImage &image, const std::function<void(Magick::Image &)> &work)
{
    // A null picture comes back untouched without starting ImageMagick.
    if (image.isNull())
        return image;
    try {
        MagickBridge::Init();
        Magick::Image m = MagickBridge::ToMagick(image);
        m.quiet(true); // warnings still leave a result
        work(m);
        return MagickBridge::FromMagick(m, image.hasAlphaChannel());
    } catch (const Magick::Exception &e) {
        throw Error(QStringLiteral("Image operation failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

double quantum(double fraction)
{
    using MagickCore::Quantum; // QuantumRange names it unqualified
    // Turns a 0..1 fraction into ImageMagick's quantum scale, which its deskew threshold and
    // colour fuzz take as arguments.
    return fraction * double(QuantumRange);
}

} // namespace

// ---- files

QImage LoadPicture(const QString &path)
{
    return PageSource::Read(path).picture;
}

QSize ReadPictureSize(const QString &path)
{
    // Kinds PageCodec recognises take their size from its header parser. Anything else falls to
    // QImageReader, which gives an invalid size when it cannot tell.
    if (PageCodec::KindOf(readHead(path)) != Kind::Unknown)
        return PageCodec::DeclaredSizeOfFile(path);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

void SavePictureInPlace(const QString &path, const QImage &image)
{
    PageSource::Replace(path, image);
}

Thumbnail MakeThumbnail(const QString &path, int box)
{
    // The box is at least 1, so the scaling below never targets an empty size.
    box = std::max(box, 1);
    QByteArray bytes;
    // Never a page in the middle of a rewrite.
    if (const int e = DurableFile::ReadWhole(path, &bytes); e != 0)
        failRead(path, DurableFile::SystemReason(e));
    Thumbnail result;
    try {
        switch (const Kind kind = PageCodec::KindOf(bytes)) {
        case Kind::Jpeg:
        case Kind::Png: {
            // A JPEG is decoded at the smallest DCT scale that still covers the thumbnail, and
            // never above the pixel budget: a page too big to open whole still gets one.
            result.imageSize = PageCodec::DeclaredSize(bytes);
            int denominator = 1;
            if (kind == Kind::Jpeg && result.imageSize.isValid()) {
                // This is the thumbnail's size inside the box. For example, a 4000x3000 JPEG in a
                // box of 200 is shown at 200x150. Taking the larger of the covering and budget
                // denominators makes the stronger reduction win.
                const QSize shown = result.imageSize.scaled(box, box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
                // (0 within budget: even 1/8 is too big, and the decoder says so.)
                denominator = std::max(PageCodec::ScaleCovering(result.imageSize, shown),
                                       PageCodec::ScaleWithinBudget(result.imageSize));
            }
            // fitInto finishes the scaling after the DCT reduction. A PNG always decodes at
            // denominator 1.
            result.image = fitInto(PageCodec::DecodePage(bytes, denominator, &result.damaged), box);
            if (!result.imageSize.isValid())
                result.imageSize = result.image.size() * denominator;
            break;
        }
        // Other formats are decoded by QImageReader from the bytes already in memory. It scales
        // while decoding to fit the box, but boundedTo keeps a small picture from being enlarged.
        case Kind::Unknown: {
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer);
            result.imageSize = reader.size();
            if (result.imageSize.isValid())
                reader.setScaledSize(result.imageSize.scaled(box, box, Qt::KeepAspectRatio)
                                         .expandedTo(QSize(1, 1))
                                         .boundedTo(result.imageSize));
            result.image = reader.read();
            // A null result fails the read with the reader's own reason; damaged stays false on
            // this path.
            if (result.image.isNull())
                failRead(path, reader.errorString());
            break;
        }
        }
    } catch (const Error &e) {
        // Errors raised inside the decoders are rethrown with the path, so every failure names the
        // file.
        failRead(path, e.message());
    }
    return result;
}

// ---- turns

QImage Apply(const QImage &image, Turn turn)
{
    // RotateLeft passes +90 and RotateRight -90 to ImageEdits::Rotate. Apply(Edit) relies on the
    // same sign when it negates its clockwise angle.
    switch (turn) {
    case Turn::RotateLeft:
        return ImageEdits::Rotate(image, 90);
    case Turn::Rotate180:
        return ImageEdits::Rotate(image, 180);
    case Turn::RotateRight:
        return ImageEdits::Rotate(image, -90);
    case Turn::FlipHorizontal:
        return ImageEdits::Flip(image, Qt::Horizontal);
    case Turn::FlipVertical:
        return ImageEdits::Flip(image, Qt::Vertical);
    }
    // This is reached only for a value outside the enum; the picture comes back unchanged.
    return image;
}

namespace {

JpegTransform::Op opOf(Turn turn)
{
    switch (turn) {
    case Turn::RotateLeft:
        return JpegTransform::Op::RotateLeft;
    case Turn::Rotate180:
        return JpegTransform::Op::Rotate180;
    case Turn::RotateRight:
        return JpegTransform::Op::RotateRight;
    case Turn::FlipHorizontal:
        return JpegTransform::Op::FlipHorizontal;
    case Turn::FlipVertical:
        return JpegTransform::Op::FlipVertical;
    }
    return JpegTransform::Op::None;
}

} // namespace

void TurnInPlace(const QString &path, Turn turn)
{
    // Only the mapping to JpegTransform's operation happens here; PageSource::Turn does the work
    // on the file.
    PageSource::Turn(path, opOf(turn));
}

// ---- colour

QImage Apply(const QImage &image, const ColourAdjust &a)
{
    if (a.IsIdentity())
        return image;
    ImageEdits::ColorAdjustment colours;
    // Each setting is clamped to its documented range before use, so out-of-range values saturate:
    // a brightness of 150 acts as 100.
    colours.brightness = std::clamp(a.brightness, -100, 100);
    colours.contrast = std::clamp(a.contrast, -100, 100);
    colours.saturation = std::clamp(a.saturation, -100, 100);
    colours.hue = std::clamp(a.hue, -180, 180);
    // When only gamma differs from neutral, the colour pass is skipped and only the gamma retouch
    // runs.
    QImage out = colours.isIdentity() ? image : ImageEdits::AdjustColors(image, colours);
    if (a.gamma != 1.0) {
        ImageEdits::Retouch gamma;
        // Gamma is kept within 0.2..5.0, so a gamma of 0 or 10 is not passed on as it is.
        gamma.gamma = std::clamp(a.gamma, 0.2, 5.0);
        out = ImageEdits::ApplyRetouch(out, gamma);
    }
    return out;
}

// ---- edit

QImage Apply(const QImage &image, const Edit &e)
{
    if (e.IsIdentity())
        return image;
    QImage out = image;
    if (e.deskew || e.trimBorders) {
        out = withMagick(out, [&](Magick::Image &m) {
            // White is the background used for the area uncovered by deskewing. Deskew uses a 40%
            // threshold, and trimming treats colours within 10% as the same border colour.
            m.backgroundColor(Magick::Color("white"));
            if (e.deskew) {
                m.deskew(quantum(0.4));
                // Resetting the page geometry drops the virtual canvas offset left by deskew or
                // trim, so the result starts at the origin.
                m.page(Magick::Geometry(0, 0));
            }
            if (e.trimBorders) {
                m.colorFuzz(quantum(0.10));
                m.trim();
                m.page(Magick::Geometry(0, 0));
            }
        });
    }
    if (e.angle != 0)
        out = ImageEdits::Rotate(out, -e.angle); // ours turns clockwise, the edit counter-clockwise
    if (e.scalePercent != 100) {
        // The scale is clamped to 1..1000 percent, and each side keeps at least one pixel: 50% of
        // 1x3 gives 1x1.
        const int p = std::clamp(e.scalePercent, 1, 1000);
        out = ImageEdits::Resize(out, QSize(std::max(1, out.width() * p / 100), std::max(1, out.height() * p / 100)));
    }
    return out;
}

// ---- effects

QString EffectName(EffectKind kind)
{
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
    // An out-of-range kind gets an empty name.
    return {};
}

QImage Apply(const QImage &image, const Effect &effect)
{
    // Strength is clamped to 1..100 before each effect reads it. Sharpen gets 0.5 + s/25, so
    // 0.54..4.5 with 2.5 at s=50. Blur gets 0.3 + s/10, so 0.4..10.3.
    const int s = std::clamp(effect.strength, 1, 100);
    switch (effect.kind) {
    case EffectKind::Sharpen:
        return ImageEdits::Sharpen(image, 0.5 + s / 25.0);
    case EffectKind::Blur: {
        ImageEdits::Retouch blur;
        blur.blur = 0.3 + s / 10.0;
        return ImageEdits::ApplyRetouch(image, blur);
    }
    case EffectKind::Negative:
        return ImageEdits::Negative(image);
    case EffectKind::Grayscale:
        return ImageEdits::ToGray(image);
    case EffectKind::Equalize:
        return ImageEdits::Equalize(image);
    case EffectKind::Sepia:
        return ImageEdits::ApplyEffect(image, ImageEdits::Effect::Sepia, s);
    case EffectKind::Emboss:
        return ImageEdits::ApplyEffect(image, ImageEdits::Effect::Emboss, s);
    case EffectKind::EdgeDetect:
        return ImageEdits::ApplyEffect(image, ImageEdits::Effect::Edges, s);
    case EffectKind::OilPaint:
        return ImageEdits::ApplyEffect(image, ImageEdits::Effect::OilPaint, s);
    case EffectKind::Charcoal:
        return ImageEdits::ApplyEffect(image, ImageEdits::Effect::Charcoal, s);
    case EffectKind::Solarize:
        return ImageEdits::ApplyEffect(image, ImageEdits::Effect::Solarize, s);
    case EffectKind::Posterize:
        return ImageEdits::ApplyEffect(image, ImageEdits::Effect::Posterize, s);
    }
    // This is reached only for a kind outside the enum; the picture comes back unchanged.
    return image;
}

QRect FittedRect(const QSize &imageSize, const QRect &page)
{
    // An empty picture size or page gives an empty rectangle.
    if (imageSize.isEmpty() || page.isEmpty())
        return {};
    // For example, 400x300 into a 100x100 page at (10,10) scales to 100x75. It is centred at (10,
    // 22), since (100-75)/2 is 12 in integer division.
    const QSize size = imageSize.scaled(page.size(), Qt::KeepAspectRatio);
    return QRect(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2,
                 size.width(), size.height());
}

} // namespace ImageOps
