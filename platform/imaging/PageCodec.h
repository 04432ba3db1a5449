#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Reading and writing the page files of a dossier, straight over libjpeg and libpng. Every writer
// replaces its target only when the new file is complete; every failure raises Error naming the
// file and the reason. Safe to call from worker threads (no shared state).
namespace PageCodec {

// Baseline JPEG, quality 90, JFIF 1.01 without resolution, YCbCr 4:2:0, the standard tables.
// Grey and line-art pages are written as colour (three components); alpha is dropped.
void SaveJpeg(const QImage &image, const QString &path);
QByteArray EncodeJpeg(const QImage &image);

// Decodes a JPEG, at 1/1, 1/2, 1/4 or 1/8 of its size (DCT scaling, for thumbnails and previews;
// a side of n pixels becomes ceil(n / scaleDenominator)). Colour JPEGs give Format_RGB888, grey
// ones Format_Grayscale8. EXIF orientation is not applied. A truncated file is an error.
QImage LoadJpeg(const QString &path, int scaleDenominator = 1);
QImage DecodeJpeg(const QByteArray &data, int scaleDenominator = 1);

// Decodes a colour or grey JPEG at full size straight into Format_RGB32, the layout that
// screens draw from, so that a view shows it without converting the page again. Other colour
// spaces (CMYK) raise Error: decode those with DecodeJpeg.
QImage DecodeJpegRgb32(const QByteArray &data);

// PNG keeps its alpha: Format_RGBA8888 with alpha, Format_RGB888 or Format_Grayscale8 without.
QImage LoadPng(const QString &path);
void SavePng(const QImage &image, const QString &path);
QImage DecodePng(const QByteArray &data);
QByteArray EncodePng(const QImage &image);

// Loads a JPEG or a PNG, told apart by its first bytes whatever the file is called. A PNG is
// shrunk to the size the JPEG's DCT scaling would give.
QImage LoadPage(const QString &path, int scaleDenominator = 1);

// Writes a page file's bytes: a temporary file beside the target replaces it only once complete.
// Raises Error("Cannot write picture <path>: <reason>").
void WriteFile(const QString &path, const QByteArray &bytes);

} // namespace PageCodec
