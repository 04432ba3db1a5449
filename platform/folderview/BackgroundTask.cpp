/*
 * Runs numbered steps on a worker thread while this thread shows a window-modal progress box and
 * waits in WorkWait until the worker's finished signal is delivered. The threads share the step
 * counter and the cancel flag as atomics, and the error list under a mutex; a 50 ms timer copies
 * the counter into the box.
 */
#include "BackgroundTask.h"

#include "platform/core/Error.h"
#include "platform/ui/WorkWait.h"

#include <QMutex>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

TaskResult RunWithProgress(QWidget *parent, const QString &label, int count, const std::function<void(int)> &step)
{
    TaskResult result;
    // With no steps, no thread or box is made and the result is empty.
    if (count <= 0)
        return result;
    std::atomic<int> done{0};
    std::atomic<bool> cancel{false};
    QMutex lock;

    QProgressDialog progress(label, QStringLiteral("Cancel"), 0, count, parent);
    progress.setObjectName(QStringLiteral("ProgressDialog"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // Otherwise the box would hide or rewind once its value reaches count, before the worker is
    // joined.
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
    bool ended = false;
    // Queued: the flag is this thread's; a worker that ends before the wait begins still ends it.
    QObject::connect(
        worker.get(), &QThread::finished, &progress, [&] { ended = true; }, Qt::QueuedConnection);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { progress.setValue(done); });
    tick.start(50);
    progress.setValue(0);
    worker->start();
    // The progress box, with its Cancel, takes input; the other windows wait.
    WorkWait wait;
    wait.AcceptInputIn(&progress);
    wait.Until([&] { return ended; });
    worker->wait();
    tick.stop();
    result.done = done;
    // Cancel pressed during the last step is not a cancel: with count 3, done ends at 3 and
    // cancelled stays false.
    result.cancelled = cancel && done < count;
    return result;
}
