#include "ThumbnailLoader.h"

#include "ImageOps.h"
#include "platform/core/Error.h"

#include <QPointer>
#include <QTimer>

#include <utility>

ThumbnailLoader::ThumbnailLoader(QObject *parent) : QObject(parent)
{
    // Decoding is CPU work; one worker a core keeps the disk and the cores busy.
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

ThumbnailLoader::~ThumbnailLoader()
{
    waiting.clear();
    pool.clear();
    pool.waitForDone();
}

void ThumbnailLoader::Request(const QString &path, int box, int priority)
{
    if (pending.contains(path))
        return;
    pending.insert(path, box);
    waiting.append({path, box, priority});
    if (waiting.size() == 1)
        QTimer::singleShot(0, this, &ThumbnailLoader::startWaiting);
}

void ThumbnailLoader::startWaiting()
{
    const QList<Job> jobs = std::exchange(waiting, {});
    const quint64 ticket = generation;
    for (const Job &job : jobs) {
        // The pool is ours and waited for in the destructor, so `this` outlives every job.
        pool.start(
            [this, ticket, path = job.path, box = job.box] {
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
            job.priority);
    }
}

void ThumbnailLoader::Clear()
{
    waiting.clear();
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
