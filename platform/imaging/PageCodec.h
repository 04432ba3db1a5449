#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Reading and writing the page files of a dossier, straight over libjpeg and libpng. Every writer
// changes its target only with a complete, flushed new content; every failure raises Error naming the
// file and the reason. Safe to call from worker threads (no shared state).
namespace PageCodec {

// The most pixels a page may declare. Far beyond any scanner or camera (an A4 page at 1200 dpi
// is 140 million), it is refused before anything is allocated for it, since a few hundred bytes
// can declare gigabytes.
inline constexpr qint64 MaxPixels = 250'000'000;
// What libjpeg may allocate for one picture (a progressive file keeps all its coefficients).
inline constexpr long MaxDecoderMemory = 1024L * 1024 * 1024;
// Empty when width x height is within MaxPixels, else the reason.
QString CheckPixelBudget(qint64 width, qint64 height);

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
// EXIF orientation is not applied. Without `damaged` a truncated or corrupt file is an error;
// with it, what could be decoded is returned (the rest grey) and *damaged says so.
QImage LoadJpeg(const QString &path, int scaleDenominator = 1, bool *damaged = nullptr);
QImage DecodeJpeg(const QByteArray &data, int scaleDenominator = 1, bool *damaged = nullptr);

// Decodes a colour or grey JPEG at full size straight into Format_RGB32, the layout that
// screens draw from, so that a view shows it without converting the page again. Other colour
// spaces (CMYK) raise Error: decode those with DecodeJpeg.
QImage DecodeJpegRgb32(const QByteArray &data);
// The same into `reuse` when it is a picture of the page's size in that layout that nothing else
// holds (the page a view showed before), instead of fresh memory.
QImage DecodeJpegRgb32(const QByteArray &data, QImage reuse);

// PNG keeps its alpha: Format_RGBA8888 with alpha, Format_RGB888 or Format_Grayscale8 without.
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

// Writes a page file's bytes durably (see DurableFile::Write): a new file appears only once
// complete, an existing one is rewritten in place and keeps its inode. Raises
// Error("Cannot write picture <path>: <reason>") with the system's reason.
void WriteFile(const QString &path, const QByteArray &bytes);

} // namespace PageCodec
