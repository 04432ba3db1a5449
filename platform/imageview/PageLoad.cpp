/*
 * Reads and decodes picture files into plain values with no widget calls. A caller first reads the
 * bytes, using ReadOpened on a descriptor it opened itself, and then passes them to Preview,
 * Decode or both. Preview only decodes a reduced DCT scale of a large JPEG for fitting, and Decode
 * gives the full picture with its note and budget denominator, the EXIF orientation applied when
 * asked, and the frames of an animation. Both convert their picture to the 32-bit layouts the
 * screen draws from. BudgetDenominator and FitDenominator decide the scales, using the rounded-up
 * side length that a 1/d decode produces.
 */
#include "PageLoad.h"

#include "platform/core/Error.h"
#include "platform/imaging/PageCodec.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace pageload {

namespace {

qint64 scaledSide(qint64 side, int denominator)
{
    // This is division rounded up, matching a 1/d decode; for example a 1001-pixel side at d = 4
    // gives 251.
    return (side + denominator - 1) / denominator;
}

QImage oriented(const QImage &image, QImageIOHandler::Transformations how)
{
    if (how == QImageIOHandler::TransformationNone)
        return image;
    // The image is mirrored first (Mirror horizontally, Flip vertically) and then turned a
    // quarter. Doing these two steps in the other order gives a different image.
    QImage out = image.mirrored(how & QImageIOHandler::TransformationMirror, how & QImageIOHandler::TransformationFlip);
    if (how & QImageIOHandler::TransformationRotate90)
        out = out.transformed(QTransform().rotate(90));
    return out;
}

QImage forScreen(const QImage &image)
{
    // Pictures already in RGB32 or premultiplied ARGB32 are returned as they are. Every other
    // format is converted, keeping alpha only when the image has an alpha channel.
    if (image.isNull() || image.format() == QImage::Format_RGB32 ||
        image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

QByteArray ReadOpened(int fd, const QString &path)
{
    // Opened without blocking so that a FIFO or a slow share does not hold the opener; read in
    // the usual way.
    const int flags = fcntl(fd, F_GETFL);
    // The descriptor may have been opened without blocking. Clearing O_NONBLOCK lets readAll read
    // to the true end. If F_GETFL fails, the flags are left unchanged.
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    QFile file;
    // On success QFile owns the descriptor and closes it. When opening fails it has not taken
    // ownership, so the descriptor is closed by hand before throwing.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return bytes;
}

int BudgetDenominator(QSize declared)
{
    const int d = PageCodec::ScaleWithinBudget(declared);
    // A result of 0 from ScaleWithinBudget is turned into 8.
    return d == 0 ? 8 : d;
}

int FitDenominator(QSize declared, QSize room)
{
    // A size with no area in either argument gives 1, meaning no reduction.
    if (declared.isEmpty() || room.isEmpty())
        return 1;
    // Example: for a page of 4000x3000 and a room of 1000x750, zoom is 0.25 and the shown size is
    // 1000x750. At d = 2 the sides are 2000x1500 and at d = 4 they are 1000x750, so both cover it.
    // At d = 8 the sides are 500x375, which is too small. The result is 4. Decoded sides only
    // shrink as d grows, so the last d that passes is the largest.
    const double zoom = std::min(double(room.width()) / declared.width(), double(room.height()) / declared.height());
    int best = 1;
    for (int d = 2; d <= 8; d *= 2)
        if (scaledSide(declared.width(), d) >= std::ceil(declared.width() * zoom) &&
            scaledSide(declared.height(), d) >= std::ceil(declared.height() * zoom))
            best = d;
    return best;
}

QImage Preview(const QByteArray &bytes, const Request &request)
{
    // No preview is made without a fit room, when auto-orientation is asked for (the preview would
    // be unturned), or for any content that is not JPEG.
    if (request.fitRoom.isEmpty() || request.autoOrient || ImageFile::FormatOfContent(bytes) != ImageFile::Format::Jpeg)
        return QImage();
    const QSize declared = PageCodec::DeclaredSize(bytes);
    const int d = FitDenominator(declared, request.fitRoom);
    // Only where it saves most of the work, and never a page the budget reduces anyway.
    if (d < 4 || BudgetDenominator(declared) != 1)
        return QImage();
    try {
        bool damaged = false;
        // The damaged flag is collected and then ignored, because the full decode reports the
        // page's state.
        return forScreen(PageCodec::DecodePage(bytes, d, &damaged));
    } catch (const Error &) {
        return QImage(); // the full decode says what is wrong
    }
}

Result Decode(QByteArray bytes, const Request &request, QImage recycle)
{
    Result result;
    result.path = request.path;
    const QSize declared = PageCodec::DeclaredSize(bytes);
    const ImageFile::Format format = ImageFile::FormatOfContent(bytes);
    // A page beyond the pixel budget comes at the largest scale within it, which the note names.
    result.picture = forScreen(ImageFile::DecodeForDisplay(bytes, request.path, &result.note, std::move(recycle)));
    // A denominator above 1 is copied only when a picture was decoded; otherwise it stays 1.
    if (!result.picture.isNull() && result.note.scaleDenominator > 1)
        result.denominator = result.note.scaleDenominator;
    result.fullSize = declared.isValid() ? declared : result.picture.size();

    // Every frame of a file that holds several.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The orientation comes from a second reader over the same bytes, since DecodeForDisplay
    // returns only pixels.
    if (request.autoOrient && !result.picture.isNull())
        result.picture = oriented(result.picture, reader.transformation());
    if (reader.supportsAnimation() && reader.imageCount() > 1) {
        QImage next;
        while (reader.read(&next)) {
            result.frames.push_back(next);
            // Each frame delay is at least 20 ms. A file that yields fewer than two readable
            // frames is treated as a still picture. When there are frames, the first one replaces
            // the decoded picture.
            result.delays.push_back(std::max(20, reader.nextImageDelay()));
        }
        if (result.frames.size() < 2) {
            result.frames.clear();
            result.delays.clear();
        } else {
            result.picture = result.frames.front();
        }
    }
    buffer.close();
    // The bytes are moved in last, after the buffer that used them is closed.
    result.bytes = std::move(bytes);
    return result;
}

} // namespace pageload
