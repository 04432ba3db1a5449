#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Image operations of the folder view's ready-made commands, as the browser's dialogs describe
// them, over the shared picture edits (ImageEdits). Pure functions on QImage, safe to call from
// worker threads; none touches a widget.
namespace ImageOps {

// ---- reading and rewriting page files

// The whole picture of a file (PageSource::Read): what could be read of a damaged one. Raises
// Error naming the file.
QImage LoadPicture(const QString &path);

// Width and height from the file's header alone; invalid when the file is no readable picture.
QSize ReadPictureSize(const QString &path);

// Writes `image` over the file at `path` in the kind of picture the file holds now (told by its
// first bytes, not its name), under the page's lock (PageSource::Replace). The old content is
// replaced only once the new one is complete. Raises Error naming the file.
// A JPEG keeps its markers (EXIF, ICC profile, XMP, comments) and, while the picture is grey,
// its one grey component.
void SavePictureInPlace(const QString &path, const QImage &image);

// ---- thumbnails

struct Thumbnail {
    QImage image;         // fits inside box x box
    QSize imageSize;      // of the whole picture
    bool damaged = false; // the file breaks off: what survives is shown
};

// A thumbnail that fits inside box x box. A JPEG is decoded at 1/2, 1/4 or 1/8 of its size (DCT
// scaling) whenever that still covers the box, so a full page is never decoded for it, and a page
// beyond the pixel budget still gets one. Damage is judged as by every page reader (PageCodec).
// Raises Error naming the file.
Thumbnail MakeThumbnail(const QString &path, int box);

// ---- turns and mirrors (exact, no resampling)

enum class Turn { RotateLeft, Rotate180, RotateRight, FlipHorizontal, FlipVertical };
QImage Apply(const QImage &image, Turn turn);
// Turns the picture of a file and writes it back. A JPEG is turned on its coefficients, losing
// nothing, where its size allows; else it is encoded again at quality 90 (no pixel trimmed). A
// damaged file is refused. Raises Error naming the file.
void TurnInPlace(const QString &path, Turn turn);

// ---- colour adjustment

struct ColourAdjust {
    int brightness = 0; // -100 .. 100
    int contrast = 0;   // -100 .. 100
    int saturation = 0; // -100 .. 100
    int hue = 0;        // -180 .. 180 degrees
    double gamma = 1.0; // 0.2 .. 5
    bool IsIdentity() const { return brightness == 0 && contrast == 0 && saturation == 0 && hue == 0 && gamma == 1.0; }
};
QImage Apply(const QImage &image, const ColourAdjust &adjust);

// ---- editing: free rotation, resize, straightening, trimming of plain borders

struct Edit {
    double angle = 0;       // degrees clockwise; the corners are filled with white
    int scalePercent = 100; // Lanczos resampling
    bool deskew = false;
    bool trimBorders = false;
    bool IsIdentity() const { return angle == 0 && scalePercent == 100 && !deskew && !trimBorders; }
};
QImage Apply(const QImage &image, const Edit &edit);

// ---- effects

enum class EffectKind {
    Sharpen,
    Blur,
    Negative,
    Grayscale,
    Sepia,
    Equalize,
    Emboss,
    EdgeDetect,
    OilPaint,
    Charcoal,
    Solarize,
    Posterize
};
struct Effect {
    EffectKind kind = EffectKind::Sharpen;
    int strength = 50; // 1 .. 100, read by each effect in its own way
};
QImage Apply(const QImage &image, const Effect &effect);
QString EffectName(EffectKind kind);
inline constexpr int EffectCount = 12;

// A change to a picture, as the image commands hand it on.
using Operation = std::function<QImage(const QImage &)>;

// ---- printing and sheets

// Where `imageSize` stands when fitted into `page` keeping its proportions, centred.
QRect FittedRect(const QSize &imageSize, const QRect &page);

} // namespace ImageOps
