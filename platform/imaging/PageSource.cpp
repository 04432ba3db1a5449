#include "PageSource.h"

#include "ImageFile.h"
#include "PageCodec.h"
#include "platform/core/Error.h"

#include <QFileInfo>

namespace {

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    if (a.format() == b.format())
        return a == b;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    return x == y;
}

bool sameFile(const QString &a, const QString &b)
{
    return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

void PageSource::Loaded(const QString &file, const QByteArray &content, const QImage &picture, bool broken)
{
    path = file;
    bytes = content;
    original = picture;
    turn = JpegTransform::Op::None;
    damaged = broken;
}

bool PageSource::onlyTurned(const QImage &picture) const
{
    if (original.isNull() || picture.isNull())
        return false;
    return samePixels(picture, JpegTransform::Apply(original, turn));
}

void PageSource::Save(const QImage &picture, const QString &target, int dotsPerInch)
{
    using ImageFile::Format;
    const bool intoSource = sameFile(target, path);
    if (damaged && intoSource)
        throw Error(QStringLiteral("Cannot write picture %1: the file is damaged; only the part that could be read "
                                   "is shown, and writing it back would lose the rest")
                        .arg(target));
    const bool jpeg = ImageFile::FormatOfContent(bytes) == Format::Jpeg;
    if (jpeg && !damaged && ImageFile::FormatOfName(target) == Format::Jpeg && onlyTurned(picture)) {
        QByteArray turned;
        try {
            turned = turn == JpegTransform::Op::None ? bytes : JpegTransform::TransformOrReencode(bytes, turn);
        } catch (const Error &e) {
            throw Error(QStringLiteral("Cannot write picture %1: %2").arg(target, e.message()));
        }
        if (dotsPerInch > 0)
            ImageFile::SetJpegDensity(turned, dotsPerInch); // the header alone: still lossless
        PageCodec::WriteFile(target, turned);
    } else {
        const PageCodec::JpegModel model = jpeg ? PageCodec::ReadJpegModel(bytes) : PageCodec::JpegModel();
        if (dotsPerInch > 0)
            ImageFile::SaveWithResolution(picture, target, dotsPerInch, model);
        else
            ImageFile::Save(picture, target, model);
    }
    // The file now holds the picture: further turns start from it.
    Loaded(target, ImageFile::ReadAll(target), picture, false);
}
