#include "PageSource.h"

#include "ImageFile.h"
#include "PageCodec.h"
#include "platform/core/Error.h"
#include "platform/storage/DurableFile.h"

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

[[noreturn]] void failWrite(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot write picture %1: %2").arg(path, reason));
}

// Runs `write` with the page's content under its lock; DurableFile's failures name the file.
void underLock(const QString &path, const std::function<QByteArray(const QByteArray &)> &write)
{
    try {
        DurableFile::Rewrite rewrite(path);
        rewrite.Commit(write(rewrite.Content()));
    } catch (const DurableFile::WriteFailure &failure) {
        failWrite(path, failure.reason());
    }
}

// `picture` in the kind of picture `old` holds (told by its bytes, not the name): JPEG and PNG
// through PageCodec, a JPEG with the markers and grey form of the old one; other kinds, rare
// among pages, in the format the name gives.
QByteArray encodeLike(const QImage &picture, const QString &path, const QByteArray &old)
{
    using ImageFile::Format;
    const Format kind = ImageFile::FormatOfContent(old);
    if (kind != Format::Jpeg && kind != Format::Png)
        return ImageFile::Encode(picture, path);
    if (picture.isNull())
        failWrite(path, QStringLiteral("there is no picture"));
    try {
        return kind == Format::Jpeg ? PageCodec::EncodeJpeg(picture, PageCodec::ReadJpegModel(old))
                                    : PageCodec::EncodePng(picture);
    } catch (const Error &e) {
        failWrite(path, e.message());
    }
}

// The picture of a page's bytes; raises Error when nothing can be read, or when `whole` and the
// page is damaged.
PageSource::Page decode(const QString &path, const QByteArray &bytes, bool whole)
{
    ImageFile::DecodeNote note;
    PageSource::Page page{bytes, ImageFile::Decode(bytes, path, &note), note.damaged};
    if (page.picture.isNull())
        throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, note.reason));
    if (whole && page.damaged)
        throw PageSource::DamagedRefusal(path);
    return page;
}

} // namespace

Error PageSource::DamagedRefusal(const QString &path)
{
    return Error(QStringLiteral("Cannot write picture %1: the file is damaged; only the part that could be read "
                                "is shown, and writing it back would lose the rest")
                     .arg(path));
}

PageSource::Page PageSource::Read(const QString &path)
{
    return decode(path, ImageFile::ReadAll(path), false);
}

void PageSource::Change(const QString &path, const std::function<QImage(const QImage &)> &edit)
{
    underLock(path,
              [&](const QByteArray &old) { return encodeLike(edit(decode(path, old, true).picture), path, old); });
}

void PageSource::Replace(const QString &path, const QImage &picture)
{
    underLock(path, [&](const QByteArray &old) { return encodeLike(picture, path, old); });
}

void PageSource::Turn(const QString &path, JpegTransform::Op op)
{
    underLock(path, [&](const QByteArray &old) {
        if (ImageFile::FormatOfContent(old) != ImageFile::Format::Jpeg)
            return encodeLike(JpegTransform::Apply(decode(path, old, true).picture, op), path, old);
        // The decoders' damage rules decide, as for every other command (a decode at 1/8 still
        // reads every byte); the turn itself moves the coefficients where it can.
        bool damaged = false;
        try {
            PageCodec::DecodePage(old, 8, &damaged);
        } catch (const Error &e) {
            throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, e.message()));
        }
        if (damaged)
            throw DamagedRefusal(path);
        try {
            return JpegTransform::TransformOrReencode(old, op);
        } catch (const Error &e) {
            throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, e.message()));
        }
    });
}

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
        throw DamagedRefusal(target);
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
