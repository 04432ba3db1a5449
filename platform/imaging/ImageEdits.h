#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <atomic>

// Edits of a whole picture, each a pure function of its input, so that the views can run the
// slow ones on a worker thread. `progress`, where given, receives 0..100 while the edit runs.
// The heavy filters go through ImageMagick; exact turns and flips through QImage.
namespace ImageEdits {

using Progress = std::atomic<int>;

// Turns by an angle in degrees, counter-clockwise. Multiples of 90 are exact pixel moves; other
// angles resample bicubically onto a canvas that holds the whole turned picture, the corners in
// `background`. With `keepSize` the canvas keeps the picture's size (turn and crop).
QImage Rotate(const QImage &image, double angle, const QColor &background = Qt::white, bool keepSize = false,
              Progress *progress = nullptr);
QImage Flip(const QImage &image, Qt::Orientation orientation);
// Lanczos-3 resampling.
QImage Resize(const QImage &image, const QSize &size, Progress *progress = nullptr);

QImage Equalize(const QImage &image, Progress *progress = nullptr);
QImage ToGray(const QImage &image);
QImage Negative(const QImage &image);
QImage Sharpen(const QImage &image, double sigma = 1.0, Progress *progress = nullptr);
// Red pupils inside `area` (the whole picture when empty) turned dark.
QImage RemoveRedEyes(const QImage &image, const QRect &area);
// The backdrop colour, taken from the picture's border, made transparent (with a soft edge).
QImage RemoveChromaKey(const QImage &image, int tolerance = 48);
QColor BorderColor(const QImage &image);

struct ColorAdjustment {
    int brightness = 0; // -100..100
    int contrast = 0;   // -100..100
    int saturation = 0; // -100..100
    int hue = 0;        // -180..180 degrees
    bool isIdentity() const { return !brightness && !contrast && !saturation && !hue; }
};
QImage AdjustColors(const QImage &image, const ColorAdjustment &adjustment, Progress *progress = nullptr);

struct Retouch {
    double gamma = 1.0; // 0.2..5
    double sharpen = 0; // sigma, 0 for none
    double blur = 0;    // sigma, 0 for none
    bool despeckle = false;
    bool isIdentity() const { return gamma == 1.0 && sharpen == 0 && blur == 0 && !despeckle; }
};
QImage ApplyRetouch(const QImage &image, const Retouch &retouch, Progress *progress = nullptr);

enum class Effect { Emboss, Edges, OilPaint, Charcoal, Sepia, Solarize, Posterize, Sketch, Swirl };
// Strength 1..100.
QImage ApplyEffect(const QImage &image, Effect effect, int strength, Progress *progress = nullptr);

// The picture inside the rectangle (clipped to the picture).
QImage Crop(const QImage &image, const QRect &rect);
// Fills a region with a colour; a colour with alpha below 255 is written as is (a 32-bit picture
// with alpha results).
QImage FillRegion(const QImage &image, const QPainterPath &region, const QColor &color);
// The connected pixels around `seed` whose colour lies within `tolerance` (per channel) of the
// seed's, as a mask of the picture's size (1 = taken).
QImage FloodMask(const QImage &image, const QPoint &seed, int tolerance);
QImage FloodFill(const QImage &image, const QPoint &seed, const QColor &color, int tolerance);
// A mask (as FloodMask gives) as a path.
QPainterPath MaskToPath(const QImage &mask);

// A format that QPainter draws into with every colour: 32-bit, with alpha when the picture has
// it (or when `needAlpha`).
QImage Paintable(const QImage &image, bool needAlpha = false);

} // namespace ImageEdits
