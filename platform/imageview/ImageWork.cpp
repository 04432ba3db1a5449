/*
 * Runs a picture edit on the thread pool and keeps the calling thread in a wait loop until the
 * edit ends. The worker writes the picture and any exception into locals captured by reference;
 * the function waits for the future before returning on every path, so those references stay
 * valid. While waiting, a 50 ms timer opens a progress box once the delay has passed and copies
 * the reported percentage into it. After the worker finishes, an exception it caught is thrown
 * again on the calling thread.
 */
#include "ImageWork.h"

#include "platform/ui/WorkWait.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>

QImage RunImageWork(QWidget *owner, const QString &label, const std::function<QImage(std::atomic<int> &progress)> &work)
{
    // -1 means the edit has reported no percentage yet. While it stays negative the box keeps its
    // 0..0 range, which shows as a busy bar.
    std::atomic<int> progress{-1};
    std::exception_ptr failure;
    QImage result;
    QFuture<void> future = QtConcurrent::run([&] {
        try {
            result = work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
    });

    // An edit that has already finished gets no watcher, timer or box at all.
    if (!future.isFinished()) {
        bool ended = false;
        QFutureWatcher<void> watcher;
        // The watcher's finished signal sets the flag that ends the wait loop below.
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, [&] { ended = true; });
        watcher.setFuture(future);

        std::unique_ptr<QProgressDialog> box;
        QTimer poll;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!box && clock.elapsed() >= ImageWorkProgressDelayMs) {
                box = std::make_unique<QProgressDialog>(label, QString(), 0, 0, owner);
                // The box title is the owner window's title up to the first carriage return; with
                // no owner it is empty.
                box->setWindowTitle(owner ? owner->window()->windowTitle().section(QLatin1Char('\r'), 0, 0)
                                          : QString());
                box->setCancelButton(nullptr);
                box->setMinimumDuration(0);
                // Not modal, without Cancel: the operator's input waits (WorkWait).
                box->setWindowModality(Qt::NonModal);
                box->show();
            }
            if (box) {
                const int percent = progress.load();
                // At the first non-negative report the busy bar becomes a 0..100 bar. The value is
                // held at 99 at most, so the bar never shows complete before the result is in.
                if (percent >= 0 && box->maximum() == 0)
                    box->setRange(0, 100);
                if (percent >= 0)
                    box->setValue(std::min(percent, 99));
            }
        });
        poll.start(50);
        WorkWait().Until([&] { return ended; });
    }
    // Waiting here makes sure the worker's writes to result and failure are done before they are
    // read. The box, timer and watcher inside the block are already destroyed by this point.
    future.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
