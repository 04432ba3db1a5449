#pragma once

#include <QByteArray>
#include <QImage>

// Quarter turns and mirrors of JPEG pages done on the DCT coefficients (TurboJPEG), so that a
// page loses nothing however often it is turned. Safe to call from worker threads.
namespace JpegTransform {

// The eight ways a picture can be turned and mirrored onto its own grid.
enum class Op { None, FlipHorizontal, FlipVertical, Transpose, Transverse, RotateRight, Rotate180, RotateLeft };

// `first`, then `second`.
Op Then(Op first, Op second);
// The same move on decoded pixels.
QImage Apply(const QImage &image, Op op);

// The page turned without decoding it; its markers (EXIF, ICC, XMP, comments) are kept. Empty
// when the move would have to trim the partial blocks at the page's right or bottom edge (its
// size is no multiple of the block size) or TurboJPEG does not take the header. Raises Error for
// a file that is damaged or too big.
QByteArray Transform(const QByteArray &jpeg, Op op);

// The page turned: losslessly where its size allows it, else decoded, turned and encoded again at
// quality 90 with its markers, so that no pixel is trimmed. Raises Error.
QByteArray TransformOrReencode(const QByteArray &jpeg, Op op);

} // namespace JpegTransform
