// Encodes an A4 page scanned at 300 dpi and decodes it at full size and at 1/8, as the storing
// roads and the thumbnail view do, and prints megapixels per second of page.
//
//   cmake --build build --target bench_pagecodec && build/bin/bench_pagecodec [runs]
#include "BenchSupport.h"
#include "platform/imaging/PageCodec.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A text page as a scanner delivers it: off-white paper with grain, lines of text, a grey photo
// and a rubber stamp.
QImage scannedPage()
{
    QImage page = bench::PrintedPage(
        QStringLiteral("The operator types the dossier number and captures every page of the file."), 45);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 170), 10));
    p.drawEllipse(QPoint(1900, 3000), 220, 220);
    p.end();

    QRandomGenerator grain(1399);
    for (int y = 0; y < page.height(); ++y) {
        uchar *row = page.scanLine(y);
        for (int x = 0; x < page.width() * 3; x += 3) {
            const int n = int(grain.bounded(13)) - 6;
            for (int c = 0; c < 3; ++c)
                row[x + c] = uchar(std::clamp(row[x + c] + n, 0, 255));
        }
    }
    return page;
}

struct Timing {
    double best;
    double median;
};

Timing measure(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    const QImage page = scannedPage();
    const double megapixels = double(page.width()) * page.height() / 1e6;
    QByteArray jpeg;
    QImage decoded;

    const Timing encode = measure(runs, [&] { jpeg = PageCodec::EncodeJpeg(page); });
    const Timing full = measure(runs, [&] { decoded = PageCodec::DecodeJpeg(jpeg, 1); });
    const Timing eighth = measure(runs, [&] { decoded = PageCodec::DecodeJpeg(jpeg, 8); });

    std::printf("A4 page at 300 dpi: %d x %d (%.2f MP), JPEG %.2f MB, %d runs\n", page.width(), page.height(),
                megapixels, double(jpeg.size()) / 1e6, runs);
    std::printf("%-16s %10s %10s %14s\n", "operation", "best ms", "median ms", "MP/s (median)");
    const auto row = [&](const char *name, const Timing &t) {
        std::printf("%-16s %10.1f %10.1f %14.1f\n", name, t.best, t.median, megapixels / (t.median / 1000.0));
    };
    row("encode q90", encode);
    row("decode 1/1", full);
    row("decode 1/8", eighth);
    std::printf("(megapixels of the page itself; the 1/8 decode delivers %d x %d)\n", decoded.width(),
                decoded.height());
    return 0;
}
