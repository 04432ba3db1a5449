#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// Reading and writing the page files of a dossier, straight over libjpeg and libpng. Every writer
// changes its target only with a complete, flushed new content; every failure raises Error naming the
// file and the reason. Safe to call from worker threads (no shared state).
namespace PageCodec {

// The most pixels a decoded picture may have. Far beyond any scanner or camera (an A4 page at
// 1200 dpi is 140 million), it is refused before anything is allocated for it, since a few hundred
// bytes can declare gigabytes. It counts what is decoded: a bigger JPEG still decodes at a scale
// (1/2, 1/4, 1/8) that brings it within.
inline constexpr qint64 MaxPixels = 250'000'000;
// What libjpeg may allocate for one picture (a progressive file keeps all its coefficients).
inline constexpr long MaxDecoderMemory = 1024L * 1024 * 1024;
// Empty when width x height is within MaxPixels, else the reason.
QString CheckPixelBudget(qint64 width, qint64 height);

// What the first bytes of a file show. One test for every reader: a JPEG starts with its start
// of image (FF D8), whatever follows it (damage after it is the decoder's to report); a PNG with
// its eight-byte signature.
enum class Kind { Unknown, Jpeg, Png };
Kind KindOf(const QByteArray &bytes);

// The size of a picture of `size` decoded at 1/scaleDenominator (each side rounded up).
QSize ScaledSize(const QSize &size, int scaleDenominator);
// The smallest decode of a JPEG of `size` that still covers `target` in both directions: the
// largest of 8, 4, 2 whose scaled size is at least `target`, else 1.
int ScaleCovering(const QSize &size, const QSize &target);
// The largest decode of a JPEG of `size` within MaxPixels: the smallest of 1, 2, 4, 8 whose
// scaled size is within; 0 when even 1/8 is too big.
int ScaleWithinBudget(const QSize &size);

// A marker segment of a JPEG file kept across a rewrite: APP0..APP15 (EXIF, ICC profile, XMP and
// the like) and comments. The JFIF and Adobe headers are the encoder's own and are not kept.
struct JpegMarker {
    int marker = 0; // 0xE0..0xEF or 0xFE
    QByteArray data;
    bool operator==(const JpegMarker &) const = default;
};

// What a rewrite keeps of the file it replaces.
struct JpegModel {
    QList<JpegMarker> markers;
    bool grey = false; // one component
};
// The model of a JPEG file's bytes; empty when they are no JPEG. An ICC profile of a CMYK file
// is dropped, since the rewrite is RGB.
JpegModel ReadJpegModel(const QByteArray &jpeg);

// Baseline JPEG, quality 90, JFIF 1.01 without resolution, YCbCr 4:2:0, the standard tables.
// Grey and line-art pages are written as colour (three components), as every captured page is;
// transparent areas are laid over white.
void SaveJpeg(const QImage &image, const QString &path);
QByteArray EncodeJpeg(const QImage &image);
// The same, for a rewrite of a page: the model's markers follow the JFIF header, and when the
// model was grey and the picture still is, one grey component is written.
QByteArray EncodeJpeg(const QImage &image, const JpegModel &model);

// Decodes a JPEG, at 1/1, 1/2, 1/4 or 1/8 of its size (DCT scaling, for thumbnails and previews;
// a side of n pixels becomes ceil(n / scaleDenominator)). Colour JPEGs give Format_RGB888, grey
// ones Format_Grayscale8; CMYK and YCCK ones (Adobe's inverted CMYK too) are turned into RGB.
// EXIF orientation is not applied. Every corrupt-data warning of libjpeg counts as damage (a file
// cut short, a scan that stops before the next marker, stray bytes before a marker, bad codes).
// Without `damaged` a damaged file is an error; with it, what could be decoded is returned (the
// rest grey) and *damaged says so. A file far too short for the pixels it declares is refused
// either way. MaxPixels applies to the decoded size.
QImage LoadJpeg(const QString &path, int scaleDenominator = 1, bool *damaged = nullptr);
QImage DecodeJpeg(const QByteArray &data, int scaleDenominator = 1, bool *damaged = nullptr);

// Decodes a colour or grey JPEG straight into Format_RGB32, the layout that screens draw from, so
// that a view shows it without converting the page again. Other colour spaces (CMYK) and damaged
// files raise Error: decode those with DecodeJpeg. The picture goes into `reuse` when that is a
// picture of the decoded size in this layout that nothing else holds (the page a view showed
// before), instead of fresh memory.
QImage DecodeJpegRgb32(const QByteArray &data, int scaleDenominator = 1, QImage reuse = QImage());

// PNG keeps its alpha: Format_RGBA8888 with alpha, Format_RGB888 or Format_Grayscale8 without.
// 16-bit samples are scaled to 8 bits as they are; the tone changes only where the file asks for
// it with a gAMA chunk other than sRGB's. Ancillary chunks the decoder does not use (text,
// palettes, profiles...) are skipped unread, so a tiny file declaring a huge one costs nothing;
// MaxPixels applies to the full size, as a PNG has no scaled decode.
QImage LoadPng(const QString &path);
void SavePng(const QImage &image, const QString &path);
QImage DecodePng(const QByteArray &data);
QByteArray EncodePng(const QImage &image);

// Loads a JPEG or a PNG, told apart by its first bytes whatever the file is called. A PNG is
// shrunk to the size the JPEG's DCT scaling would give. `damaged` as for DecodeJpeg.
QImage LoadPage(const QString &path, int scaleDenominator = 1, bool *damaged = nullptr);
QImage DecodePage(const QByteArray &bytes, int scaleDenominator = 1, bool *damaged = nullptr);

// Width and height that a JPEG or PNG declares in its header; invalid when it is neither.
QSize DeclaredSize(const QByteArray &bytes);
// The same for a file, reading its first bytes (all of it only when the header lies further in);
// invalid when it cannot be read or is neither.
QSize DeclaredSizeOfFile(const QString &path);

// A page decoded for showing whole on screen: at full size when that is within MaxPixels, else at
// the largest DCT scale that is (a JPEG of more than 250 million pixels shows at 1/2, 1/4 or 1/8).
struct ScaledPage {
    QImage image;             // as DecodePage gives it, or Format_RGB32 with `forScreen`
    int scaleDenominator = 1; // 1 for the whole page; 2, 4 or 8 when it was shown reduced
    QSize declaredSize;       // of the whole page, from its header
    bool damaged = false;     // as for DecodePage
};
// Raises Error as DecodePage does; a page too big even at 1/8 names its size. With `forScreen` a
// colour or grey JPEG that is not damaged comes as Format_RGB32 (see DecodeJpegRgb32).
ScaledPage DecodePageWithinBudget(const QByteArray &bytes, bool forScreen = false, QImage reuse = QImage());

// Writes a page file's bytes durably (see DurableFile::Write): a new file appears only once
// complete, an existing one is rewritten in place and keeps its inode. Raises
// Error("Cannot write picture <path>: <reason>") with the system's reason.
void WriteFile(const QString &path, const QByteArray &bytes);

} // namespace PageCodec
