#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "PageCodec.h"

// Loading and saving whole pictures by file name, for the image views. JPEG and PNG go through
// PageCodec (so a rewritten page is encoded as every page is); other formats through Qt's readers
// and writers or ImageMagick. Every writer replaces its target only once the new file is complete.
namespace ImageFile {

enum class Format { Unknown, Jpeg, Png, Bmp, Gif, Tiff, Ppm, Pgm, Pbm, Xpm, Xbm, Ico, Svg, WebP };

// The format that a file name's extension names.
Format FormatOfName(const QString &fileName);
// The format that the first bytes show.
Format FormatOfContent(const QByteArray &bytes);

// Reads the whole file. Raises Error "Cannot open file "<path>". <reason>" when the file cannot
// be opened or read.
QByteArray ReadAll(const QString &path);

// How a decode went, beyond its picture.
struct DecodeNote {
    bool damaged = false;     // the file is damaged: the picture holds what could be read
    QString reason;           // why nothing could be read, when the picture is null
    int scaleDenominator = 1; // DecodeForDisplay: the picture is the page at 1/n (too big to show whole)
};

// Decodes in the format the bytes show, whatever the name says (a PNG named .jpg is a PNG); by
// the name's format when the bytes show none, or when decoding by content fails. Null when
// nothing could read the bytes.
QImage Decode(const QByteArray &bytes, const QString &fileName, DecodeNote *note = nullptr);

// Decode, for a view on screen: a JPEG comes straight in the 32-bit layout that the screen draws
// from; other pictures, and JPEGs that only the usual decode reads, as Decode gives them. A JPEG
// beyond the pixel budget comes at the largest DCT scale within it, which the note names (see
// PageCodec::DecodePageWithinBudget); such a picture is not the page and must not be saved over it.
// The picture goes into `reuse` when it fits (see PageCodec::DecodeJpegRgb32).
QImage DecodeForDisplay(const QByteArray &bytes, const QString &fileName, DecodeNote *note = nullptr,
                        QImage reuse = QImage());

// The bytes of `image` in the format the extension of `path` names; a JPEG takes the markers and
// the grey form of `model`. Raises Error naming the file and the reason.
QByteArray Encode(const QImage &image, const QString &path, const PageCodec::JpegModel &model = {});

// Encodes in the format the extension names and writes the file in place of the old one. A JPEG
// takes the markers and the grey form of `model` (the file the picture came from).
// Raises Error naming the file and the reason (no format for the extension, encoding, writing).
void Save(const QImage &image, const QString &path, const PageCodec::JpegModel &model = {});

// Save, with the resolution in dots per inch recorded in the file: the JFIF density of a JPEG,
// the pHYs chunk of a PNG, the writer's own field in the other formats.
void SaveWithResolution(const QImage &image, const QString &path, int dotsPerInch,
                        const PageCodec::JpegModel &model = {});

// Sets the density of the JFIF header that starts a JPEG (adding the header when there is none).
void SetJpegDensity(QByteArray &jpeg, int dotsPerInch);
// Puts a pHYs chunk (pixels per metre) after a PNG's header chunk, replacing one that is there.
void SetPngDensity(QByteArray &png, int dotsPerInch);

// The file filter of open and save dialogs.
QString OpenFilter();
QString SaveFilter();

} // namespace ImageFile
