/*
 * Whole-picture edits on QImage, each returning a new picture and leaving the input as it is. The
 * heavy filters run through viaMagick, which converts to a Magick::Image with MagickBridge, runs a
 * lambda on it, converts back and turns any std::exception into Error. The per-pixel edits first
 * bring the picture to a 32-bit layout, through Paintable or convertToFormat, so that each
 * scanline can be read as QRgb words. FloodMask builds a Grayscale8 mask of the pixels it takes;
 * FloodFill paints through that mask and MaskToPath turns it into a QPainterPath.
 */
#include "ImageEdits.h"

#include "MagickBridge.h"
#include "platform/core/Error.h"

#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ImageEdits {

namespace {

using MagickCore::Quantum; // QuantumRange names it
// QuantumRange as a double, so that ApplyEffect can scale the thresholds of sepia and solarize,
// which Magick takes in quantum units.
const double quantumRange = double(QuantumRange);

// Runs an ImageMagick edit on a copy of the picture and brings the result back, keeping alpha
// when the picture had it. Magick's own failures become Error.
template <typename Edit> QImage viaMagick(const QImage &image, Progress *progress, Edit edit)
{
    // A null picture comes back as it is and never reaches Magick, so every caller of viaMagick
    // gets a null result for a null input.
    if (image.isNull())
        return image;
    try {
        Magick::Image work = MagickBridge::ToMagick(image);
        work.quiet(true); // warnings do not stop an edit
        if (progress)
            MagickBridge::WatchProgress(work, progress);
        edit(work);
        // The flag keeps the alpha channel only for a picture that had one; an opaque input comes
        // back opaque.
        return MagickBridge::FromMagick(work, image.hasAlphaChannel());
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("The picture could not be edited: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

// Gives 0..359 when the angle is a whole multiple of 90 within 1e-9 of a turn, else -1. Example:
// -90 gives -90 % 360 = -90, then 270; 450 gives 90; 45 is half a turn of 90, so -1.
int normalizedDegrees(double angle)
{
    const double turns = angle / 90.0;
    if (std::abs(turns - std::round(turns)) > 1e-9)
        return -1;
    int degrees = int(std::lround(angle)) % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

} // namespace

QImage Paintable(const QImage &image, bool needAlpha)
{
    const QImage::Format wanted =
        image.hasAlphaChannel() || needAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() == wanted || (!needAlpha && image.format() == QImage::Format_ARGB32_Premultiplied))
        return image;
    return image.convertToFormat(wanted);
}

QImage Rotate(const QImage &image, double angle, const QColor &background, bool keepSize, Progress *progress)
{
    if (image.isNull())
        return image;
    const int quarter = normalizedDegrees(angle);
    // Multiples of 360 return the input untouched, whatever keepSize says.
    if (quarter == 0)
        return image;
    // Exact turns take QImage unless keepSize asks to keep the size through a 90 or 270 turn,
    // which would swap width and height. So 180 with keepSize stays exact, while 90 with keepSize
    // and every non-quarter angle go through Magick.
    if (quarter > 0 && !(keepSize && quarter % 180 != 0)) {
        // Pixel moves only. QImage's positive angle turns clockwise on screen.
        return image.transformed(QTransform().rotate(-quarter));
    }
    return viaMagick(image, progress, [&](Magick::Image &work) {
        // Only the RGB of the background is passed, so the corners come out in its opaque colour.
        work.backgroundColor(Magick::ColorRGB(background.redF(), background.greenF(), background.blueF()));
        // Pixels that the distortion samples from outside the picture take the background colour.
        work.virtualPixelMethod(Magick::BackgroundVirtualPixelMethod);
        // Point filter: the distortion looks every pixel up with the interpolation (Catmull-Rom,
        // a bicubic) instead of an area average.
        work.filterType(Magick::PointFilter);
        work.interpolate(Magick::CatromInterpolatePixel);
        // Negated because the header promises a counter-clockwise turn.
        const double args[] = {-angle}; // ScaleRotateTranslate turns clockwise
        // The last argument is the best-fit flag: without keepSize the canvas grows to hold the
        // whole turned picture; with it the canvas keeps the input's size.
        work.distort(Magick::ScaleRotateTranslateDistortion, 1, args, !keepSize);
        // Clears the page geometry, so the result carries no canvas offset out of the distortion.
        work.page(Magick::Geometry(0, 0, 0, 0));
    });
}

QImage Flip(const QImage &image, Qt::Orientation orientation)
{
    // Horizontal swaps left and right; Vertical swaps top and bottom.
    return image.mirrored(orientation == Qt::Horizontal, orientation == Qt::Vertical);
}

QImage Resize(const QImage &image, const QSize &size, Progress *progress)
{
    // isEmpty holds when either side is zero or negative, so 0 x 100 raises Error instead of
    // reaching Magick.
    if (size.isEmpty())
        throw Error(
            QStringLiteral("A picture cannot be resized to %1 x %2 pixels.").arg(size.width()).arg(size.height()));
    // The same size returns the input without resampling.
    if (size == image.size())
        return image;
    return viaMagick(image, progress, [&](Magick::Image &work) {
        work.filterType(Magick::LanczosFilter);
        Magick::Geometry geometry(size_t(size.width()), size_t(size.height()));
        geometry.aspect(true); // exactly this size
        work.resize(geometry);
    });
}

QImage Equalize(const QImage &image, Progress *progress)
{
    return viaMagick(image, progress, [](Magick::Image &work) { work.equalize(); });
}

QImage ToGray(const QImage &image)
{
    if (image.isNull())
        return image;
    // Paintable gives RGB32 or premultiplied ARGB32, both one QRgb word a pixel. With
    // premultiplied pixels qGray of the scaled channels is the scaled grey, which never exceeds
    // alpha, so the written pixel stays valid.
    QImage out = Paintable(image);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            const int g = qGray(c);
            line[x] = qRgba(g, g, g, qAlpha(c));
        }
    }
    return out;
}

QImage Negative(const QImage &image)
{
    // The copy shares its data until invertPixels detaches it, so the caller's picture is
    // unchanged; InvertRgb leaves alpha alone.
    QImage out = image;
    out.invertPixels(QImage::InvertRgb);
    return out;
}

QImage Sharpen(const QImage &image, double sigma, Progress *progress)
{
    // A radius of 0 lets ImageMagick pick the radius from sigma.
    return viaMagick(image, progress, [sigma](Magick::Image &work) { work.sharpen(0, sigma); });
}

QImage RemoveRedEyes(const QImage &image, const QRect &area)
{
    if (image.isNull())
        return image;
    // Non-premultiplied pixels, so the red test sees the real colour and not one scaled down by
    // alpha.
    QImage out =
        Paintable(image).convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // An empty area means the whole picture; the intersection clips the area, so one wholly
    // outside changes nothing.
    const QRect region = (area.isEmpty() ? out.rect() : area) & out.rect();
    for (int y = region.top(); y <= region.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb c = line[x];
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            // Red must exceed 80 and 1.5 times the mean of green and blue, and then drops to that
            // mean. Example: (200,60,60) has rest 60 and 400 > 180, so it becomes (60,60,60);
            // (100,90,90) fails 200 > 270 and stays.
            const int rest = (g + b) / 2;
            // A pupil lit by the flash: red well above the other two.
            if (r > 80 && r * 2 > rest * 3)
                line[x] = qRgba(rest, g, b, qAlpha(c));
        }
    }
    return out;
}

QColor BorderColor(const QImage &image)
{
    // RGB32 drops alpha, so only colours vote.
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    auto count = [&](int x, int y) {
        const QRgb c = src.pixel(x, y);
        // Near colours vote together: 5 bits a channel.
        ++counts[qRgb(qRed(c) & 0xF8, qGreen(c) & 0xF8, qBlue(c) & 0xF8)];
    };
    for (int x = 0; x < src.width(); ++x) {
        count(x, 0);
        count(x, src.height() - 1);
    }
    // Rows 1..height-2 only, because the corners were counted in the first loop.
    for (int y = 1; y < src.height() - 1; ++y) {
        count(0, y);
        count(src.width() - 1, y);
    }
    // Only a picture with no pixels leaves no votes.
    if (counts.empty())
        return Qt::white;
    // On a tie max_element keeps the first largest bin, which in the map is the one with the
    // smallest key.
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    // The mean of the pixels in the winning bin.
    long r = 0, g = 0, b = 0, n = 0;
    auto add = [&](int x, int y) {
        const QRgb c = src.pixel(x, y);
        if (qRgb(qRed(c) & 0xF8, qGreen(c) & 0xF8, qBlue(c) & 0xF8) == best->first) {
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
            ++n;
        }
    };
    for (int x = 0; x < src.width(); ++x) {
        add(x, 0);
        add(x, src.height() - 1);
    }
    for (int y = 1; y < src.height() - 1; ++y) {
        add(0, y);
        add(src.width() - 1, y);
    }
    // n is at least 1, since the second pass walks the same border pixels that filled the winning
    // bin.
    return QColor(int(r / n), int(g / n), int(b / n));
}

QImage RemoveChromaKey(const QImage &image, int tolerance)
{
    if (image.isNull())
        return image;
    // The key is the border's most common colour, so a backdrop must reach the edges.
    const QColor key = BorderColor(image);
    // Non-premultiplied, so setting alpha leaves the stored RGB as it was.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // The distance is the largest channel difference. Up to tolerance the pixel becomes
            // transparent; below twice tolerance alpha rises linearly; beyond it the pixel stays.
            // Example: tolerance 48 and d 72 keep alpha * 24 / 48, half. With tolerance 0 only
            // exact matches go, and the division is never reached.
            const int d = std::max(
                {std::abs(qRed(c) - key.red()), std::abs(qGreen(c) - key.green()), std::abs(qBlue(c) - key.blue())});
            if (d <= tolerance)
                line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), 0);
            else if (d < 2 * tolerance)
                line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), qAlpha(c) * (d - tolerance) / tolerance);
        }
    }
    return out;
}

QImage AdjustColors(const QImage &image, const ColorAdjustment &a, Progress *progress)
{
    // A neutral adjustment returns the input without a round trip through Magick.
    if (a.isIdentity())
        return image;
    return viaMagick(image, progress, [&](Magick::Image &work) {
        if (a.brightness || a.contrast)
            work.brightnessContrast(a.brightness, a.contrast);
        if (a.saturation || a.hue)
            work.modulate(100, 100 + a.saturation, 100 + a.hue * 100.0 / 180.0);
    });
}

QImage ApplyRetouch(const QImage &image, const Retouch &r, Progress *progress)
{
    if (r.isIdentity())
        return image;
    // Steps run in this order, gamma, despeckle, blur, sharpen, each skipped at its neutral value.
    return viaMagick(image, progress, [&](Magick::Image &work) {
        if (r.gamma != 1.0)
            work.gamma(r.gamma);
        if (r.despeckle)
            work.despeckle();
        if (r.blur > 0)
            work.blur(0, r.blur);
        if (r.sharpen > 0)
            work.sharpen(0, r.sharpen);
    });
}

QImage ApplyEffect(const QImage &image, Effect effect, int strength, Progress *progress)
{
    // Clamped to 1..100 and held as a double so that the divisions below keep fractions. At 50:
    // emboss sigma 2.5, edge radius 3, oil radius 3.5, sepia threshold 0.7 of the range, solarize
    // at half, 7 poster levels, swirl 180 degrees.
    const double s = std::clamp(strength, 1, 100);
    return viaMagick(image, progress, [&](Magick::Image &work) {
        switch (effect) {
        case Effect::Emboss:
            work.emboss(0, 0.5 + s / 25);
            break;
        case Effect::Edges:
            work.edge(0.5 + s / 20);
            break;
        case Effect::OilPaint:
            work.oilPaint(1 + s / 20);
            break;
        case Effect::Charcoal:
            work.charcoal(0, 0.5 + s / 25);
            break;
        case Effect::Sepia:
            work.sepiaTone(quantumRange * (0.5 + s / 250));
            break;
        case Effect::Solarize:
            work.solarize(quantumRange * (1 - s / 100));
            break;
        case Effect::Posterize:
            // Levels run from 11 at strength 1 (11.9 truncated) down to 2 at 100.
            work.posterize(size_t(std::max(2.0, 2 + (100 - s) / 10)));
            break;
        case Effect::Sketch:
            work.sketch(0, 1 + s / 20, 135);
            break;
        case Effect::Swirl:
            work.swirl(s * 3.6);
            break;
        }
    });
}

QImage Crop(const QImage &image, const QRect &rect)
{
    // normalized turns a rectangle of negative width or height round; a rectangle that misses the
    // picture returns the whole input, not an empty picture.
    const QRect r = rect.normalized() & image.rect();
    if (r.isEmpty())
        return image;
    return image.copy(r);
}

QImage FillRegion(const QImage &image, const QPainterPath &region, const QColor &color)
{
    // Alpha is added when the colour is translucent, so that it can be stored.
    QImage out = Paintable(image, color.alpha() < 255);
    QPainter painter(&out);
    // Source mode replaces the pixels, alpha included, instead of blending the colour over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(region, color);
    // Painting finishes before the picture is returned.
    painter.end();
    return out;
}

QImage FloodMask(const QImage &image, const QPoint &seed, int tolerance)
{
    QImage mask(image.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    // A seed outside the picture gives an all-zero mask.
    if (!image.rect().contains(seed))
        return mask;
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb s = src.pixel(seed);
    // Every channel, alpha included, must lie within tolerance of the seed's pixel.
    auto near = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(s)) <= tolerance && std::abs(qGreen(c) - qGreen(s)) <= tolerance &&
               std::abs(qBlue(c) - qBlue(s)) <= tolerance && std::abs(qAlpha(c) - qAlpha(s)) <= tolerance;
    };
    // Scanline fill: each stacked seed fills its whole run, then seeds the rows above and below.
    std::vector<QPoint> stack{seed};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const auto *row = reinterpret_cast<const QRgb *>(src.constScanLine(p.y()));
        uchar *taken = mask.scanLine(p.y());
        // A pixel may be pushed from two rows; once filled it is skipped, and the test also
        // rejects a seed that is not near.
        if (taken[p.x()] || !near(row[p.x()]))
            continue;
        int left = p.x(), right = p.x();
        while (left > 0 && !taken[left - 1] && near(row[left - 1]))
            --left;
        while (right < src.width() - 1 && !taken[right + 1] && near(row[right + 1]))
            ++right;
        // Taken pixels are written as 255.
        std::fill(taken + left, taken + right + 1, uchar(255));
        for (int dy : {-1, 1}) {
            const int y = p.y() + dy;
            if (y < 0 || y >= src.height())
                continue;
            const auto *other = reinterpret_cast<const QRgb *>(src.constScanLine(y));
            const uchar *otherTaken = mask.constScanLine(y);
            bool inRun = false;
            // One seed for each stretch of candidates under the filled run; its own fill later
            // extends past left and right. Example: run 2..9 with candidates at 2-4 and 7-9 pushes
            // (2,y) and (7,y).
            for (int x = left; x <= right; ++x) {
                const bool candidate = !otherTaken[x] && near(other[x]);
                if (candidate && !inRun)
                    stack.emplace_back(x, y);
                inRun = candidate;
            }
        }
    }
    return mask;
}

QImage FloodFill(const QImage &image, const QPoint &seed, const QColor &color, int tolerance)
{
    const QImage mask = FloodMask(image, seed, tolerance);
    QImage out = Paintable(image, color.alpha() < 255);
    // Paintable gives a premultiplied layout for a translucent colour, so the value is
    // premultiplied to match; an opaque rgb() is valid in both layouts. The pixels are replaced,
    // not blended.
    const QRgb value = color.alpha() < 255 ? qPremultiply(color.rgba()) : color.rgb();
    for (int y = 0; y < out.height(); ++y) {
        const uchar *taken = mask.constScanLine(y);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (taken[x])
                line[x] = value;
    }
    return out;
}

QPainterPath MaskToPath(const QImage &mask)
{
    // One rectangle a run of taken pixels; the rows are the bands QRegion wants.
    std::vector<QRect> runs;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *line = mask.constScanLine(y);
        int x = 0;
        while (x < mask.width()) {
            // Any non-zero byte counts as taken.
            while (x < mask.width() && !line[x])
                ++x;
            const int start = x;
            while (x < mask.width() && line[x])
                ++x;
            // The check drops the empty run that trailing zeros at a row's end would leave.
            if (x > start)
                runs.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion region;
    // The rectangles arrive row by row and left to right without overlap, the banded order
    // setRects needs.
    region.setRects(runs.data(), int(runs.size()));
    QPainterPath path;
    path.addRegion(region);
    // simplified merges the per-row rectangles into outlines; an empty mask gives an empty path.
    return path.simplified();
}

} // namespace ImageEdits
