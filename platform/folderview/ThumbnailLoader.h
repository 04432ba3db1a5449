#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

// Makes thumbnails on a pool of worker threads and hands them back on the thread the loader lives
// on (the UI thread), so that the UI thread never decodes a page.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailLoader(QObject *parent = nullptr);
    // Drops what is still queued and waits for the thumbnails being made.
    ~ThumbnailLoader() override;

    // Asks for a thumbnail of `path` fitting inside box x box. Higher `priority` goes first, and
    // of equal ones the earlier asked. A request for a path already queued is not repeated but
    // moves up to the higher priority, behind what was asked at that priority before it; one
    // being made is left alone.
    void Request(const QString &path, int box, int priority = 0);
    bool IsPending(const QString &path) const { return pending.contains(path); }
    int PendingCount() const { return int(pending.size()); }
    // Forgets every request: queued ones are dropped, results of running ones are not delivered.
    void Clear();
    // Drops the requests no worker has started; those being made are still delivered.
    void DropQueued();
    // The requests no worker has started, in the order the workers will take them.
    QStringList Queued();
    // Worker threads (at least one); by default one a core.
    void SetWorkerCount(int count);
    // Blocks until every request so far is made (benchmarks, shutdown).
    void WaitForDone()
    {
        startWaiting();
        pool.waitForDone();
    }

signals:
    // imageSize is the size of the whole picture; error is empty on success; damaged when the file
    // breaks off and the thumbnail shows what survives.
    void Loaded(const QString &path, const QImage &thumbnail, QSize imageSize, const QString &error, bool damaged);

private:
    struct Job {
        QString path;
        int box;
        int priority;
        quint64 asked; // when it was asked at this priority: earlier first
        quint64 generation;
    };
    // Requests reach the workers together at the end of the turn of the message loop that made
    // them: a window being drawn does not stop to start threads, nor share the cores with them.
    void startWaiting();
    // A worker's turn: makes the first job of the queue, if any is left.
    void serveOne();
    // Moves a request not started yet up to `priority`; false when no such request is queued.
    static bool raise(QList<Job> &jobs, const QString &path, int priority, quint64 asked);
    void deliver(quint64 generation, const QString &path, const QImage &thumbnail, QSize imageSize,
                 const QString &error, bool damaged);
    QThreadPool pool;
    QList<Job> waiting;          // asked in this turn of the message loop
    QMutex queueLock;            // guards `queued`, which the workers take from
    QList<Job> queued;           // handed to the workers, not started
    QHash<QString, int> pending; // path -> box
    quint64 generation = 0;
    quint64 asked = 0;
};
