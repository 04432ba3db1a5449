/*
 * Moves pictures between QImage and ImageMagick as 32-bit BGRA or BGRP rows, and decodes or
 * encodes byte buffers through ImageMagick. Decode and Encode catch any failure into an optional
 * reason string rather than throwing. ImageMagick is initialised once, before the first conversion
 * or decode, and its progress can be forwarded into an atomic percentage.
 */
#include "MagickBridge.h"

#include <mutex>

namespace MagickBridge {

void Init()
{
    static std::once_flag once;
    // std::call_once makes concurrent first calls wait until initialisation has finished.
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

Magick::Image ToMagick(const QImage &image)
{
    Init();
    const bool alpha = image.hasAlphaChannel();
    const QImage bgra = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Rows of a 32-bit QImage have no padding, so the buffer is one block.
    Magick::Image out(size_t(bgra.width()), size_t(bgra.height()), alpha ? "BGRA" : "BGRP", Magick::CharPixel,
                      bgra.constBits());
    // Tells ImageMagick whether the fourth channel counts as alpha.
    out.matte(alpha);
    return out;
}

QImage FromMagick(Magick::Image &image, bool withAlpha)
{
    QImage out(int(image.columns()), int(image.rows()), withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        throw Magick::ErrorResourceLimit("not enough memory for the picture");
    if (!withAlpha)
        out.fill(0xFF000000u); // the P of BGRP leaves the fourth byte alone: make it opaque
    image.write(0, 0, image.columns(), image.rows(), withAlpha ? "BGRA" : "BGRP", Magick::CharPixel, out.bits());
    return out;
}

namespace {

MagickCore::MagickBooleanType monitor(const char *, const MagickCore::MagickOffsetType offset,
                                      const MagickCore::MagickSizeType span, void *client)
{
    // Reports offset over span as a percentage: 3 of 4 stores 75. A zero span stores nothing.
    auto *percent = static_cast<std::atomic<int> *>(client);
    if (span > 0)
        percent->store(int(100 * offset / MagickCore::MagickOffsetType(span)));
    // Returning true lets the work go on; the monitor never cancels it.
    return MagickCore::MagickTrue;
}

} // namespace

void WatchProgress(Magick::Image &image, std::atomic<int> *percent)
{
    MagickCore::SetImageProgressMonitor(image.image(), monitor, percent);
}

QImage Decode(const QByteArray &bytes, QString *reason)
{
    Init();
    try {
        Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
        Magick::Image image;
        image.quiet(true); // warnings (unknown TIFF tags...) are no failure
        image.read(blob);
        // The decoded image's own alpha flag picks between ARGB32 and RGB32.
        return FromMagick(image, image.matte());
    } catch (const std::exception &e) {
        if (reason)
            *reason = QString::fromLocal8Bit(e.what());
        return QImage();
    }
}

QByteArray Encode(const QImage &image, const QString &magickFormat, QString *reason)
{
    try {
        Magick::Image out = ToMagick(image);
        // The format name sets the kind of file that is written into the blob.
        out.magick(magickFormat.toStdString());
        Magick::Blob blob;
        out.write(&blob);
        return QByteArray(static_cast<const char *>(blob.data()), qsizetype(blob.length()));
    } catch (const std::exception &e) {
        if (reason)
            *reason = QString::fromLocal8Bit(e.what());
        return QByteArray();
    }
}

} // namespace MagickBridge
