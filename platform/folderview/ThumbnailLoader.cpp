#include "ThumbnailLoader.h"

#include "ImageOps.h"
#include "platform/ui/Error.h"

#include <QPointer>

ThumbnailLoader::ThumbnailLoader(QObject *parent) : QObject(parent)
{
    // Decoding is CPU work; one worker a core keeps the disk and the cores busy.
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

ThumbnailLoader::~ThumbnailLoader()
{
    pool.clear();
    pool.waitForDone();
}

void ThumbnailLoader::Request(const QString &path, int box, int priority)
{
    if (pending.contains(path))
        return;
    pending.insert(path, box);
    const quint64 ticket = generation;
    // The pool is ours and waited for in the destructor, so `this` outlives every job.
    pool.start(
        [this, ticket, path, box] {
            QImage image;
            QSize size;
            QString error;
            bool damaged = false;
            try {
                ImageOps::Thumbnail t = ImageOps::MakeThumbnail(path, box);
                image = std::move(t.image);
                size = t.imageSize;
                damaged = t.damaged;
            } catch (const Error &e) {
                error = e.message();
            } catch (const std::exception &e) {
                error = QString::fromLocal8Bit(e.what());
            }
            QMetaObject::invokeMethod(
                this, [=, this] { deliver(ticket, path, image, size, error, damaged); }, Qt::QueuedConnection);
        },
        priority);
}

void ThumbnailLoader::Clear()
{
    pool.clear();
    pending.clear();
    ++generation;
}

void ThumbnailLoader::deliver(quint64 ticket, const QString &path, const QImage &thumbnail, QSize imageSize,
                              const QString &error, bool damaged)
{
    if (ticket != generation)
        return;
    pending.remove(path);
    emit Loaded(path, thumbnail, imageSize, error, damaged);
}
