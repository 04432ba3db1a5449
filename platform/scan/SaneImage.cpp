/*
 * Turns the raw frames read from a SANE scanner into a QImage. ImageFromSaneFrames checks every
 * frame's depth, width and line length, and takes the smallest height that every frame's data can
 * fill. It then hands a single grey frame to greyImage, and a single RGB frame or three separate
 * colour frames to colourImage. Rows are found through bytes_per_line, so any padding at the end
 * of a scanner line is skipped.
 */
#include "SaneImage.h"

#include <QColor>
#include <cstring>

namespace {

int usableLines(const SaneFrame &frame)
{
    const SANE_Parameters &p = frame.parameters;
    // Only whole lines count: with 100 bytes per line and 1050 bytes of data, 10 lines are usable,
    // and a header claiming 12 lines is cut to 10. The caller has already checked that
    // bytes_per_line is positive.
    const qsizetype available = frame.data.size() / p.bytes_per_line;
    return int(p.lines < 0 ? available : std::min<qsizetype>(p.lines, available));
}

bool bitAt(const uchar *row, int bit)
{
    // Bits are taken most significant first: bit 10 is in byte 1, shifted right by 5.
    return (row[bit >> 3] >> (7 - (bit & 7))) & 1;
}

quint16 sample16(const uchar *row, int index)
{
    quint16 v;
    std::memcpy(&v, row + 2 * index, 2); // native byte order, as SANE sends it
    return v;
}

// Intensity of sample `index` of a row, scaled to 16 bits. Colour bits are intensities (1 = on).
quint16 sampleAt(const uchar *row, int index, int depth)
{
    switch (depth) {
    case 1:
        return bitAt(row, index) ? 0xffff : 0;
    case 8:
        // Multiplying by 257 maps 0..255 onto 0..65535, so 255 becomes 0xffff.
        return quint16(row[index] * 257);
    default:
        return sample16(row, index);
    }
}

QImage greyImage(const SaneFrame &frame, int lines)
{
    const SANE_Parameters &p = frame.parameters;
    const int width = p.pixels_per_line;
    QImage image;
    qsizetype rowBytes = 0;
    switch (p.depth) {
    case 1:
        image = QImage(width, lines, QImage::Format_Mono);
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // SANE line art: 1 is black
        rowBytes = (width + 7) / 8;
        break;
    case 8:
        image = QImage(width, lines, QImage::Format_Grayscale8);
        rowBytes = width;
        break;
    default:
        image = QImage(width, lines, QImage::Format_Grayscale16);
        rowBytes = qsizetype(width) * 2;
        break;
    }
    // Each row is copied into its own scan line, because QImage pads scan lines to four bytes and
    // bytes_per_line may carry padding of its own. Only rowBytes of pixel data are copied from
    // each row.
    for (int y = 0; y < lines; ++y)
        std::memcpy(image.scanLine(y), frame.data.constData() + qsizetype(y) * p.bytes_per_line, rowBytes);
    return image;
}

// Colour from up to three sources: `plane[c]` is the frame holding channel c and `step` the
// number of channels interleaved in it (3 for an RGB frame, 1 for a three-pass frame).
QImage colourImage(const SaneFrame *plane[3], int step, int offset[3], int lines)
{
    const SANE_Parameters &p = plane[0]->parameters;
    const int width = p.pixels_per_line;
    if (p.depth == 16) {
        // 16-bit colour keeps its full precision, with alpha fixed at 0xffff.
        QImage image(width, lines, QImage::Format_RGBX64);
        for (int y = 0; y < lines; ++y) {
            auto *out = reinterpret_cast<QRgba64 *>(image.scanLine(y));
            const uchar *row[3];
            for (int c = 0; c < 3; ++c)
                row[c] = reinterpret_cast<const uchar *>(plane[c]->data.constData()) +
                         qsizetype(y) * plane[c]->parameters.bytes_per_line;
            for (int x = 0; x < width; ++x)
                out[x] =
                    QRgba64::fromRgba64(sample16(row[0], x * step + offset[0]), sample16(row[1], x * step + offset[1]),
                                        sample16(row[2], x * step + offset[2]), 0xffff);
        }
        return image;
    }
    QImage image(width, lines, QImage::Format_RGB888);
    for (int y = 0; y < lines; ++y) {
        uchar *out = image.scanLine(y);
        const uchar *row[3];
        for (int c = 0; c < 3; ++c)
            row[c] = reinterpret_cast<const uchar *>(plane[c]->data.constData()) +
                     qsizetype(y) * plane[c]->parameters.bytes_per_line;
        // Interleaved 8-bit RGB already has Format_RGB888's byte order, so each row is copied
        // whole.
        if (p.depth == 8 && step == 3) {
            std::memcpy(out, row[0], qsizetype(width) * 3);
            continue;
        }
        // Other layouts go sample by sample and keep the high byte: a set colour bit gives 255,
        // and an 8-bit sample comes back unchanged after being scaled up and down.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = uchar(sampleAt(row[c], x * step + offset[c], p.depth) >> 8);
    }
    return image;
}

} // namespace

QImage ImageFromSaneFrames(const QList<SaneFrame> &frames, QString &error)
{
    if (frames.isEmpty()) {
        error = QStringLiteral("The scanner sent no image.");
        return {};
    }
    for (const SaneFrame &f : frames) {
        const SANE_Parameters &p = f.parameters;
        if (p.depth != 1 && p.depth != 8 && p.depth != 16) {
            error = QStringLiteral("The scanner sent %1-bit samples, which cannot be read.").arg(p.depth);
            return {};
        }
        if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0) {
            error = QStringLiteral("The scanner sent an image without width.");
            return {};
        }
        const qsizetype channels = p.format == SANE_FRAME_RGB ? 3 : 1;
        // The line must hold every pixel's bits: an RGB line of 100 pixels at 8 bits needs at
        // least 300 bytes.
        if (qsizetype(p.bytes_per_line) * 8 < qsizetype(p.pixels_per_line) * channels * p.depth) {
            error = QStringLiteral("The scanner sent lines shorter than their pixels.");
            return {};
        }
    }

    const SaneFrame &first = frames.constFirst();
    int lines = usableLines(first);
    // Taking the minimum over all frames keeps a three-pass image from reading past its shortest
    // plane.
    for (const SaneFrame &f : frames)
        lines = std::min(lines, usableLines(f));
    if (lines <= 0) {
        error = QStringLiteral("The scanner sent an empty image.");
        return {};
    }

    if (frames.size() == 1 && first.parameters.format == SANE_FRAME_GRAY)
        return greyImage(first, lines);
    if (frames.size() == 1 && first.parameters.format == SANE_FRAME_RGB) {
        const SaneFrame *plane[3] = {&first, &first, &first};
        int offset[3] = {0, 1, 2};
        return colourImage(plane, 3, offset, lines);
    }
    if (frames.size() == 3) {
        const SaneFrame *plane[3] = {nullptr, nullptr, nullptr};
        for (const SaneFrame &f : frames) {
            // The red, green and blue formats follow each other in the SANE enumeration, so c is
            // 0, 1 or 2. A grey or RGB frame, or a second frame of the same colour, clears
            // plane[0], and the frames are then rejected below.
            const int c = f.parameters.format - SANE_FRAME_RED;
            if (c < 0 || c > 2 || plane[c]) {
                plane[0] = nullptr;
                break;
            }
            plane[c] = &f;
        }
        // The planes must agree in width and depth, because colourImage reads all three using the
        // first frame's parameters.
        if (plane[0] && plane[1] && plane[2] &&
            plane[1]->parameters.pixels_per_line == plane[0]->parameters.pixels_per_line &&
            plane[2]->parameters.pixels_per_line == plane[0]->parameters.pixels_per_line &&
            plane[1]->parameters.depth == plane[0]->parameters.depth &&
            plane[2]->parameters.depth == plane[0]->parameters.depth) {
            int offset[3] = {0, 0, 0};
            return colourImage(plane, 1, offset, lines);
        }
    }
    error = QStringLiteral("The scanner sent frames of a kind that cannot be read.");
    return {};
}
