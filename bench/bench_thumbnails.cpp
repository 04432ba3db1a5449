// Thumbnails of a dossier of 100 A4 pages scanned at 300 dpi: how long the folder view takes from
// being pointed at the folder until every thumbnail is in, and the longest time the UI thread is
// busy meanwhile; beside it, the same thumbnails made one after another on one thread. Run by hand:
//   build/bin/bench_thumbnails [runs, default 3] [pages, default 100]
#include "BenchSupport.h"
#include "platform/folderview/FolderView.h"
#include "platform/folderview/ImageOps.h"
#include "platform/imaging/PageCodec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int pages = argc > 2 ? std::max(1, atoi(argv[2])) : 100;

    QTemporaryDir dir;
    std::printf("making %d A4 pages...\n", pages);
    std::vector<QByteArray> variants;
    for (int v = 0; v < 4; ++v)
        variants.push_back(PageCodec::EncodeJpeg(scannedPage(v)));
    qint64 bytes = 0;
    for (int i = 1; i <= pages; ++i) {
        QFile f(dir.filePath(QStringLiteral("100_%1.jpg").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(variants[size_t(i % 4)]);
        bytes += variants[size_t(i % 4)].size();
    }
    std::printf("%d pages of 2480 x 3508, %.1f MB of JPEG, %d cores, files in the page cache\n", pages,
                double(bytes) / 1e6, QThread::idealThreadCount());

    // One after another on one thread: what a loop on the UI thread would cost.
    std::vector<double> serial;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= pages; ++i)
            ImageOps::MakeThumbnail(dir.filePath(QStringLiteral("100_%1.jpg").arg(i)), 280);
        serial.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // The folder view, shown, from SetFolder to the last thumbnail.
    std::vector<double> listing, all, first, stall;
    for (int r = 0; r < runs; ++r) {
        FolderView view;
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
        int arrived = 0;
        double firstMs = 0;
        QElapsedTimer t;
        QEventLoop loop;
        QObject::connect(&view, &FolderView::ThumbnailArrived, [&] {
            if (++arrived == 1)
                firstMs = double(t.nsecsElapsed()) / 1e6;
            if (arrived == pages)
                loop.quit();
        });
        Ticker ticker;
        ticker.restart();
        t.start();
        view.SetFolder(dir.path());
        listing.push_back(double(t.nsecsElapsed()) / 1e6);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        all.push_back(double(t.nsecsElapsed()) / 1e6);
        first.push_back(firstMs);
        stall.push_back(ticker.longestMs());
        if (arrived != pages)
            std::printf("only %d thumbnails arrived\n", arrived);
    }

    std::printf("median of %d runs:\n", runs);
    std::printf("  one thread, one after another:   %8.0f ms  (%.1f ms a page)\n", median(serial),
                median(serial) / pages);
    std::printf("  folder view: folder listed in    %8.1f ms\n", median(listing));
    std::printf("               first thumbnail at  %8.1f ms\n", median(first));
    std::printf("               all thumbnails at   %8.0f ms  (%.1f pages/s)\n", median(all),
                pages / (median(all) / 1000.0));
    std::printf("               UI thread held up   %8.1f ms at most\n", median(stall));
    return 0;
}
