#include "BackgroundTask.h"

#include "platform/core/Error.h"

#include <QEventLoop>
#include <QMutex>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

TaskResult RunWithProgress(QWidget *parent, const QString &label, int count, const std::function<void(int)> &step)
{
    TaskResult result;
    if (count <= 0)
        return result;
    std::atomic<int> done{0};
    std::atomic<bool> cancel{false};
    QMutex lock;

    QProgressDialog progress(label, QStringLiteral("Cancel"), 0, count, parent);
    progress.setObjectName(QStringLiteral("ProgressDialog"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QObject::connect(&progress, &QProgressDialog::canceled, [&] { cancel = true; });

    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < count && !cancel; ++i) {
            QString failure;
            try {
                step(i);
            } catch (const Error &e) {
                failure = e.message();
            } catch (const std::exception &e) {
                failure = QString::fromLocal8Bit(e.what());
            }
            if (!failure.isEmpty()) {
                QMutexLocker hold(&lock);
                result.errors << failure;
            }
            ++done;
        }
    }));
    QEventLoop loop;
    // Queued: a worker that ends before the loop runs still ends the loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { progress.setValue(done); });
    tick.start(50);
    progress.setValue(0);
    worker->start();
    loop.exec();
    worker->wait();
    tick.stop();
    result.done = done;
    result.cancelled = cancel && done < count;
    return result;
}
