#pragma once

#include <QHash>
#include <QImage>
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

    // Asks for a thumbnail of `path` fitting inside box x box. A request for a path already
    // queued or being made is not repeated. Higher `priority` goes first.
    void Request(const QString &path, int box, int priority = 0);
    bool IsPending(const QString &path) const { return pending.contains(path); }
    int PendingCount() const { return int(pending.size()); }
    // Forgets every request: queued ones are dropped, results of running ones are not delivered.
    void Clear();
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
    };
    // Requests reach the workers together at the end of the turn of the message loop that made
    // them: a window being drawn does not stop to start threads, nor share the cores with them.
    void startWaiting();
    void deliver(quint64 generation, const QString &path, const QImage &thumbnail, QSize imageSize,
                 const QString &error, bool damaged);
    QThreadPool pool;
    QList<Job> waiting;
    QHash<QString, int> pending; // path -> box
    quint64 generation = 0;
};
