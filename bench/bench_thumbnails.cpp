// Thumbnails of a dossier of A4 pages scanned at 300 dpi, as the operator meets them: how long
// the folder view takes from being pointed at the folder until the first screen of thumbnails is
// in (name order), then, as the browser's timer does 500 ms after it opens, the view sorted
// newest first and the time until that screen is in, then a scroll through the whole dossier a
// screen at a time, each screen waited for; and the longest time the UI thread is busy meanwhile.
// Each screen is set against its decode floor: the cells on it times one 1/8 decode, over the
// cores. The view holds 100 thumbnails, as the browser's
// does, so a dossier larger than that is never in memory at once. Beside it, the same thumbnails
// made one after another on one thread. Run by hand:
//   build/bin/bench_thumbnails [runs, default 3] [pages, default 100]   (or --runs N --pages N)
// For bench/compare, which times the same work in vipsthumbnail:
//   --write-pages DIR [--pages N]          the dossier's pages, as this benchmark makes them
//   --make DIR --out OUT [--workers N]     thumbnails (280 px box, JPEG, not synced) of every page
//                                          of DIR into OUT with N worker threads, as N
//                                          vipsthumbnail workers do
#include "BenchSupport.h"
#include "platform/core/Error.h"
#include "platform/folderview/FolderView.h"
#include "platform/folderview/ImageOps.h"
#include "platform/imaging/PageCodec.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// A text page as a scanner delivers it: a printed page with grain.
QImage scannedPage(int variant)
{
    QImage page = bench::PrintedPage(
        QStringLiteral("Dossier page %1: the operator captures every page of the file.").arg(variant), 35, variant);
    QRandomGenerator grain(1399 + variant);
    for (int y = 0; y < page.height(); ++y) {
        uchar *row = page.scanLine(y);
        for (int x = 0; x < page.width() * 3; ++x)
            row[x] = uchar(std::clamp(row[x] + int(grain.bounded(13)) - 6, 0, 255));
    }
    return page;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using bench::Ticker;

// Pages 100_1.jpg ... 100_<pages>.jpg in `folder`, four scans taking turns; returns their bytes.
qint64 writePages(const QString &folder, int pages)
{
    QDir().mkpath(folder);
    std::vector<QByteArray> variants;
    for (int v = 0; v < 4; ++v)
        variants.push_back(PageCodec::EncodeJpeg(scannedPage(v)));
    qint64 bytes = 0;
    for (int i = 1; i <= pages; ++i) {
        QFile f(QDir(folder).filePath(QStringLiteral("100_%1.jpg").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(variants[size_t(i % 4)]);
        bytes += variants[size_t(i % 4)].size();
    }
    return bytes;
}

// The rows whose thumbnails stand at least partly in the viewport.
QList<int> visibleRows(FolderView &view)
{
    QList<int> rows;
    const QRect port = view.viewport()->rect();
    const QModelIndex first = view.indexAt(QPoint(view.look.horizontalGap, view.look.verticalGap));
    for (int row = first.isValid() ? std::max(0, first.row() - 20) : 0; row < view.ImageCount(); ++row) {
        const QRect r = view.ThumbnailRect(row);
        if (r.top() > port.bottom())
            break;
        if (r.intersects(port))
            rows << row;
    }
    return rows;
}

// Runs the event loop until every thumbnail in view is in; false after `limitMs`.
bool waitForScreen(FolderView &view, int limitMs)
{
    auto done = [&] {
        for (int row : visibleRows(view))
            if (!view.ThumbnailReady(row))
                return false;
        return true;
    };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    const QMetaObject::Connection arrived = QObject::connect(&view, &FolderView::ThumbnailArrived, &loop, [&] {
        if (done())
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(2);
    if (!done())
        loop.exec();
    QObject::disconnect(arrived);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::Options options(argc, argv);
    const int runs = options.number("runs", 0, 3);
    const int pages = options.number("pages", 1, 100);
    bench::ProgramOnly programArgs(argv[0]);
    QApplication app(programArgs.argc, programArgs.argv);

    if (options.has("write-pages")) {
        writePages(options.text("write-pages"), pages);
        return 0;
    }
    if (options.has("make")) {
        const QDir in(options.text("make"));
        const QString out = options.text("out");
        const QStringList names = in.entryList({QStringLiteral("*.jpg")}, QDir::Files);
        QThreadPool pool;
        pool.setMaxThreadCount(options.number("workers", -1, QThread::idealThreadCount()));
        std::atomic<int> failures{0};
        for (const QString &name : names)
            pool.start([&, name] {
                try {
                    // A plain write, as vipsthumbnail's: neither side waits for the disk.
                    const QByteArray jpeg =
                        PageCodec::EncodeJpeg(ImageOps::MakeThumbnail(in.filePath(name), 280).image);
                    QFile file(out + u'/' + name);
                    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
                        ++failures;
                } catch (const Error &) {
                    ++failures;
                }
            });
        pool.waitForDone();
        return failures == 0 ? 0 : 1;
    }

    QTemporaryDir dir;
    std::printf("making %d A4 pages...\n", pages);
    const qint64 bytes = writePages(dir.path(), pages);
    std::printf("%d pages of 2480 x 3508, %.1f MB of JPEG, %d cores, files in the page cache\n", pages,
                double(bytes) / 1e6, QThread::idealThreadCount());

    // One after another on one thread: what a loop on the UI thread would cost (timed on at most
    // 100 pages).
    std::vector<double> serial;
    const int timed = std::min(pages, 100);
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= timed; ++i)
            ImageOps::MakeThumbnail(dir.filePath(QStringLiteral("100_%1.jpg").arg(i)), 280);
        serial.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // The folder view, shown as the browser shows it: from SetFolder to the first full screen,
    // the sort newest first 500 ms after it and the screen after it, then a screen further down at
    // a time to the end.
    std::vector<double> listing, first, firstScreen, sortedScreen, scrollAll, screenWait, stall;
    std::vector<double> sortedMade; // thumbnails that arrived between the sort and its screen complete
    int screens = 0, firstCells = 0, sortedCells = 0;
    for (int r = 0; r < runs; ++r) {
        FolderView view;
        view.SetImageCacheSize(100);
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
        double firstMs = 0;
        QElapsedTimer t;
        const QMetaObject::Connection firstArrival = QObject::connect(&view, &FolderView::ThumbnailArrived, [&] {
            if (firstMs == 0)
                firstMs = double(t.nsecsElapsed()) / 1e6;
        });
        Ticker ticker;
        ticker.restart();
        t.start();
        view.SetFolder(dir.path());
        listing.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!waitForScreen(view, 60000))
            std::printf("the first screen did not complete\n");
        firstScreen.push_back(double(t.nsecsElapsed()) / 1e6);
        firstCells = int(visibleRows(view).size());
        first.push_back(firstMs);
        QObject::disconnect(firstArrival);

        // The browser's sort timer.
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 500 - int(t.elapsed()));
        QElapsedTimer sorted;
        sorted.start();
        int madeMeanwhile = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&view, &FolderView::ThumbnailArrived, [&] { ++madeMeanwhile; });
        view.SetSortKey(FolderView::SortKey::CreateDate);
        view.SetSortDescending(true);
        if (!waitForScreen(view, 60000))
            std::printf("the screen after the sort did not complete\n");
        sortedScreen.push_back(double(sorted.nsecsElapsed()) / 1e6);
        sortedCells = int(visibleRows(view).size());
        QObject::disconnect(counting);
        sortedMade.push_back(madeMeanwhile);

        QScrollBar *bar = view.verticalScrollBar();
        QElapsedTimer whole;
        whole.start();
        screens = 1;
        while (bar->value() < bar->maximum()) {
            QElapsedTimer one;
            one.start();
            bar->setValue(bar->value() + view.viewport()->height());
            if (!waitForScreen(view, 60000)) {
                std::printf("a screen at %d px did not complete\n", bar->value());
                break;
            }
            screenWait.push_back(double(one.nsecsElapsed()) / 1e6);
            ++screens;
        }
        scrollAll.push_back(double(whole.nsecsElapsed()) / 1e6);
        stall.push_back(ticker.longestMs());
    }
    // The least a screen can take: its cells decoded at once, a core each.
    const double onePage = median(serial) / timed;
    auto floorMs = [&](int cells) { return cells * onePage / QThread::idealThreadCount(); };

    std::printf("median of %d runs:\n", runs);
    std::printf("  one thread, one after another:   %8.0f ms  for %d pages (%.1f ms a page)\n", median(serial), timed,
                onePage);
    std::printf("  folder view: folder listed in    %8.1f ms\n", median(listing));
    std::printf("               first thumbnail at  %8.1f ms\n", median(first));
    std::printf("               first screen at     %8.1f ms  (%d cells; decode floor %.1f ms, %.1fx)\n",
                median(firstScreen), firstCells, floorMs(firstCells), median(firstScreen) / floorMs(firstCells));
    std::printf("               sorted newest first %8.1f ms  after the sort (%d cells; floor %.1f ms, %.1fx)\n",
                median(sortedScreen), sortedCells, floorMs(sortedCells), median(sortedScreen) / floorMs(sortedCells));
    std::printf("               thumbnails made meanwhile %4.0f\n", median(sortedMade));
    std::printf("               scroll to the end   %8.0f ms  (%d screens, %.1f pages/s)\n", median(scrollAll), screens,
                pages / (median(scrollAll) / 1000.0));
    if (!screenWait.empty())
        std::printf("               a screen waited     %8.1f ms median, %.1f ms at most\n", median(screenWait),
                    *std::max_element(screenWait.begin(), screenWait.end()));
    std::printf("               UI thread held up   %8.1f ms at most\n", median(stall));
    return 0;
}
