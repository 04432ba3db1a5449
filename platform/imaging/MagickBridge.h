#pragma once

// Private to the picture libraries (imaging, and the folder view's picture operations): moving
// pictures between QImage and ImageMagick. Only .cpp files include this, so that Magick++'s macros
// stay out of the rest of the program.

#include <Magick++.h>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>

namespace MagickBridge {

// Initialises the library once per process; safe from any thread.
void Init();

// Colour pictures go over as 8-bit BGRA; the alpha channel only when the picture has one.
Magick::Image ToMagick(const QImage &image);
// Format_ARGB32 when `withAlpha`, else Format_RGB32.
QImage FromMagick(Magick::Image &image, bool withAlpha);

// Reports the library's progress (0..100) into `percent` while `image` is worked on.
void WatchProgress(Magick::Image &image, std::atomic<int> *percent);

// Reading and writing the formats Qt and our codec do not know (TIFF, WebP...). Empty or null
// on failure, with the reason in `reason`.
QImage Decode(const QByteArray &bytes, QString *reason);
QByteArray Encode(const QImage &image, const QString &magickFormat, QString *reason);

} // namespace MagickBridge
