#include "ThumbnailLoader.h"

#include "ImageOps.h"
#include "platform/core/Error.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

ThumbnailLoader::ThumbnailLoader(QObject *parent) : QObject(parent)
{
    // Decoding is CPU work; one worker a core keeps the disk and the cores busy.
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

ThumbnailLoader::~ThumbnailLoader()
{
    DropQueued();
    pool.waitForDone();
}

void ThumbnailLoader::Request(const QString &path, int box, int priority)
{
    if (pending.contains(path)) {
        // Cells on the screen are asked for again at every change of order, scroll or size: what
        // they show goes before what was asked for earlier.
        if (!raise(waiting, path, priority, asked + 1)) {
            const QMutexLocker lock(&queueLock);
            if (!raise(queued, path, priority, asked + 1))
                return;
        }
        ++asked;
        return;
    }
    pending.insert(path, box);
    waiting.append({path, box, priority, ++asked, generation});
    if (waiting.size() == 1)
        QTimer::singleShot(0, this, &ThumbnailLoader::startWaiting);
}

bool ThumbnailLoader::raise(QList<Job> &jobs, const QString &path, int priority, quint64 asked)
{
    for (Job &job : jobs) {
        if (job.path != path)
            continue;
        if (priority > job.priority) {
            job.priority = priority;
            job.asked = asked;
        }
        return true;
    }
    return false;
}

void ThumbnailLoader::startWaiting()
{
    const QList<Job> jobs = std::exchange(waiting, {});
    {
        const QMutexLocker lock(&queueLock);
        queued.append(jobs);
    }
    // One turn of a worker per job; each takes the first job in the queue when it starts, so a
    // request raised meanwhile is served before those asked for earlier.
    for (qsizetype i = 0; i < jobs.size(); ++i)
        pool.start([this] { serveOne(); }); // the pool is ours and waited for in the destructor
}

namespace {

bool servedBefore(int priorityA, quint64 askedA, int priorityB, quint64 askedB)
{
    return priorityA != priorityB ? priorityA > priorityB : askedA < askedB;
}

} // namespace

QStringList ThumbnailLoader::Queued()
{
    QList<Job> jobs = waiting;
    {
        const QMutexLocker lock(&queueLock);
        jobs.append(queued);
    }
    std::sort(jobs.begin(), jobs.end(),
              [](const Job &a, const Job &b) { return servedBefore(a.priority, a.asked, b.priority, b.asked); });
    QStringList paths;
    for (const Job &job : jobs)
        paths << job.path;
    return paths;
}

void ThumbnailLoader::serveOne()
{
    Job job;
    {
        const QMutexLocker lock(&queueLock);
        if (queued.isEmpty())
            return;
        const auto first = std::min_element(queued.cbegin(), queued.cend(), [](const Job &a, const Job &b) {
            return servedBefore(a.priority, a.asked, b.priority, b.asked);
        });
        job = *first;
        queued.erase(first);
    }
    const quint64 ticket = job.generation;
    const QString path = job.path;
    const int box = job.box;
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
}

void ThumbnailLoader::Clear()
{
    DropQueued();
    pending.clear();
    ++generation;
}

void ThumbnailLoader::DropQueued()
{
    pool.clear();
    QList<Job> dropped = std::exchange(waiting, {});
    {
        const QMutexLocker lock(&queueLock);
        dropped.append(std::exchange(queued, {}));
    }
    for (const Job &job : dropped)
        pending.remove(job.path);
}

void ThumbnailLoader::SetWorkerCount(int count)
{
    pool.setMaxThreadCount(std::max(1, count));
}

void ThumbnailLoader::deliver(quint64 ticket, const QString &path, const QImage &thumbnail, QSize imageSize,
                              const QString &error, bool damaged)
{
    if (ticket != generation)
        return;
    pending.remove(path);
    emit Loaded(path, thumbnail, imageSize, error, damaged);
}
