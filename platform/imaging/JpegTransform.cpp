#include "JpegTransform.h"

#include "PageCodec.h"
#include "platform/core/Error.h"

#include <QTransform>

#include <array>
#include <cmath>
#include <turbojpeg.h>

namespace JpegTransform {

namespace {

// Each move as a matrix on coordinates about the picture's centre, y pointing down.
using Matrix = std::array<int, 4>; // a b / c d

constexpr std::array<std::pair<Op, Matrix>, 8> matrices{{
    {Op::None, {1, 0, 0, 1}},
    {Op::FlipHorizontal, {-1, 0, 0, 1}},
    {Op::FlipVertical, {1, 0, 0, -1}},
    {Op::Transpose, {0, 1, 1, 0}},
    {Op::Transverse, {0, -1, -1, 0}},
    {Op::RotateRight, {0, -1, 1, 0}},
    {Op::Rotate180, {-1, 0, 0, -1}},
    {Op::RotateLeft, {0, 1, -1, 0}},
}};

Matrix matrixOf(Op op)
{
    for (const auto &[o, m] : matrices)
        if (o == op)
            return m;
    return {1, 0, 0, 1};
}

TJXOP tjOp(Op op)
{
    switch (op) {
    case Op::None:
        return TJXOP_NONE;
    case Op::FlipHorizontal:
        return TJXOP_HFLIP;
    case Op::FlipVertical:
        return TJXOP_VFLIP;
    case Op::Transpose:
        return TJXOP_TRANSPOSE;
    case Op::Transverse:
        return TJXOP_TRANSVERSE;
    case Op::RotateRight:
        return TJXOP_ROT90;
    case Op::Rotate180:
        return TJXOP_ROT180;
    case Op::RotateLeft:
        return TJXOP_ROT270;
    }
    return TJXOP_NONE;
}

// Whether the move needs no trimming of partial blocks at the right or bottom edge (the rule of
// libjpeg's lossless transforms: only edges that move away from the origin must be whole blocks).
bool perfect(Op op, int width, int height, int mcuWidth, int mcuHeight)
{
    const bool wholeWidth = width % mcuWidth == 0;
    const bool wholeHeight = height % mcuHeight == 0;
    switch (op) {
    case Op::None:
    case Op::Transpose:
        return true;
    case Op::FlipHorizontal:
    case Op::RotateLeft:
        return wholeWidth;
    case Op::FlipVertical:
    case Op::RotateRight:
        return wholeHeight;
    case Op::Transverse:
    case Op::Rotate180:
        return wholeWidth && wholeHeight;
    }
    return false;
}

// What the DCT coefficients of a picture take: 64 two-byte values a block, full-size planes for
// luma (and black), planes subsampled as the MCU says for chroma.
double coefficientBytes(int width, int height, int subsampling, int colourspace)
{
    const double fullPlane = std::ceil(width / 8.0) * std::ceil(height / 8.0) * 128.0;
    if (subsampling == TJSAMP_GRAY)
        return fullPlane;
    const double chromaShare = 64.0 / (tjMCUWidth[subsampling] * tjMCUHeight[subsampling]);
    const int fullPlanes = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK ? 2 : 1;
    return fullPlane * (fullPlanes + 2 * chromaShare);
}

// Frees the TurboJPEG handle and buffer whatever happens.
struct Handle {
    tjhandle h = tjInitTransform();
    unsigned char *out = nullptr;
    ~Handle()
    {
        tjFree(out);
        if (h)
            tjDestroy(h);
    }
    QString error() const { return QString::fromLocal8Bit(tjGetErrorStr2(h)); }
};

} // namespace

Op Then(Op first, Op second)
{
    const Matrix a = matrixOf(first), b = matrixOf(second);
    const Matrix product{b[0] * a[0] + b[1] * a[2], b[0] * a[1] + b[1] * a[3], b[2] * a[0] + b[3] * a[2],
                         b[2] * a[1] + b[3] * a[3]};
    for (const auto &[o, m] : matrices)
        if (m == product)
            return o;
    return Op::None;
}

QImage Apply(const QImage &image, Op op)
{
    switch (op) {
    case Op::None:
        return image;
    case Op::FlipHorizontal:
        return image.mirrored(true, false);
    case Op::FlipVertical:
        return image.mirrored(false, true);
    case Op::Transpose:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case Op::Transverse:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case Op::RotateRight:
        return image.transformed(QTransform().rotate(90)); // clockwise on screen
    case Op::Rotate180:
        return image.mirrored(true, true);
    case Op::RotateLeft:
        return image.transformed(QTransform().rotate(-90));
    }
    return image;
}

QByteArray Transform(const QByteArray &jpeg, Op op)
{
    Handle t;
    if (!t.h)
        throw Error(QStringLiteral("Cannot turn the JPEG picture: %1").arg(QString::fromLocal8Bit(tjGetErrorStr())));
    const auto *in = reinterpret_cast<const unsigned char *>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // A header TurboJPEG does not take (an unusual sampling, say) is left to the decoder.
    if (jpeg.isEmpty() || tjDecompressHeader3(t.h, in, size, &width, &height, &subsampling, &colourspace) != 0)
        return {};
    const QString tooBig = PageCodec::CheckPixelBudget(width, height);
    if (!tooBig.isEmpty())
        throw Error(QStringLiteral("Cannot turn the JPEG picture: %1").arg(tooBig));
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP ||
        !perfect(op, width, height, tjMCUWidth[subsampling], tjMCUHeight[subsampling]))
        return {};
    // The transform keeps every coefficient of the page and of its turned copy and sets no memory
    // bound of its own: a page that would need more than the decoder may take is re-encoded.
    if (coefficientBytes(width, height, subsampling, colourspace) * 2 > double(PageCodec::MaxDecoderMemory))
        return {};

    tjtransform transform{};
    transform.op = tjOp(op);
    transform.options = TJXOPT_PERFECT;
    unsigned long outSize = 0;
    // A warning (a file cut short, corrupt data) stops the move: a damaged page is not rewritten.
    if (tjTransform(t.h, in, size, 1, &t.out, &outSize, &transform, TJFLAG_STOPONWARNING) != 0)
        throw Error(QStringLiteral("Cannot turn the JPEG picture: %1").arg(t.error()));
    return QByteArray(reinterpret_cast<const char *>(t.out), qsizetype(outSize));
}

QByteArray TransformOrReencode(const QByteArray &jpeg, Op op)
{
    QByteArray turned = Transform(jpeg, op);
    if (!turned.isEmpty())
        return turned;
    const QImage image = PageCodec::DecodeJpeg(jpeg); // a damaged page raises here
    return PageCodec::EncodeJpeg(Apply(image, op), PageCodec::ReadJpegModel(jpeg));
}

} // namespace JpegTransform
