// Encodes an A4 page scanned at 300 dpi and decodes it at full size and at 1/8, as the storing
// roads and the thumbnail view do, and prints megapixels per second of page.
//
//   cmake --build build --target bench_pagecodec && build/bin/bench_pagecodec [runs]   (or --runs N)
// For bench/compare, which times the same work in other tools:
//   --write-page FILE.ppm        the scanned page, as the tools read it
//   --encode IN.ppm OUT.jpg      one encode of a file into a file, as cjpeg does
//   --decode IN.jpg [--scale 8]  one decode of a file, as djpeg does
//   --start                      nothing: the cost of starting the process
//   --mp                         only the three medians in MP/s, on one line
//     [--op encode|decode|decode8] only that one, timed as tjbench times (0.2 s warm-up, then
//                                  runs for a second, megapixels over the whole time)
//     [--ppm IN.ppm] [--jpeg IN.jpg] encode that page, decode that file (as tjbench is given them)
//   --hostile FILE...            how long each hostile file takes to be read or refused, and the
//                                memory it costs (tests/platform/fixtures holds such files)
#include "BenchSupport.h"
#include "platform/core/Error.h"
#include "platform/imaging/PageCodec.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

long maxResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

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

// A binary PPM (P6, 8 bits) read row by row straight into a picture, as cjpeg reads it; Qt's own
// reader takes several times as long as the encode itself.
QImage readPpm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<int> header;
    QByteArray magic;
    while (header.size() < 3 && !file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith('#'))
            continue;
        for (const QByteArray &word : line.simplified().split(' ')) {
            if (magic.isEmpty())
                magic = word;
            else if (!word.isEmpty())
                header << word.toInt();
        }
    }
    if (magic != "P6" || header.size() != 3 || header[2] != 255)
        return {};
    QImage image(header[0], header[1], QImage::Format_RGB888);
    const qint64 row = qint64(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y)
        if (file.read(reinterpret_cast<char *>(image.scanLine(y)), row) != row)
            return {};
    return image;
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
    const bench::Options options(argc, argv);
    const int runs = options.number("runs", 0, 10);

    // One file to one file, as the command-line tools do: no application object to start.
    if (options.has("start"))
        return 0; // what starting the process costs, for comparison
    try {
        if (options.has("encode")) {
            const QImage in = readPpm(options.text("encode"));
            if (in.isNull() || options.positional.isEmpty())
                return 1;
            // A plain write, as cjpeg's: the program's own page writes also wait for the disk.
            QFile out(options.positional.constFirst());
            const QByteArray jpeg = PageCodec::EncodeJpeg(in);
            return out.open(QIODevice::WriteOnly) && out.write(jpeg) == jpeg.size() ? 0 : 1;
        }
        if (options.has("hostile")) {
            QStringList files = options.positional;
            files.prepend(options.text("hostile"));
            for (const QString &path : files) {
                const QByteArray bytes = [&] {
                    QFile file(path);
                    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                }();
                const long before = maxResidentKb();
                QElapsedTimer clock;
                clock.start();
                QString outcome = QStringLiteral("read");
                try {
                    bool damaged = false;
                    PageCodec::DecodePage(bytes, 1, &damaged);
                    if (damaged)
                        outcome = QStringLiteral("read, damaged");
                } catch (const Error &e) {
                    outcome = e.message();
                }
                std::printf("%-40s %8.1f ms %6ld MB  %s\n", qPrintable(QFileInfo(path).fileName()),
                            double(clock.nsecsElapsed()) / 1e6, (maxResidentKb() - before) / 1024,
                            qPrintable(outcome.left(70)));
            }
            return 0;
        }
        if (options.has("decode"))
            return PageCodec::LoadJpeg(options.text("decode"), options.number("scale", -1, 1)).isNull() ? 1 : 0;
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }

    bench::ProgramOnly programArgs(argv[0]);
    QGuiApplication app(programArgs.argc, programArgs.argv); // the page's text needs fonts
    if (options.has("write-page"))
        return scannedPage().save(options.text("write-page"), "PPM") ? 0 : 1;

    const QImage page = options.has("ppm") ? readPpm(options.text("ppm")) : scannedPage();
    if (page.isNull())
        return 1;
    const double megapixels = double(page.width()) * page.height() / 1e6;
    QByteArray jpeg;
    QImage decoded;
    const auto mp = [&](const Timing &t) { return megapixels / (t.median / 1000.0); };
    if (options.has("mp") && options.has("op")) {
        const QString op = options.text("op");
        if (options.has("jpeg")) {
            QFile in(options.text("jpeg"));
            if (!in.open(QIODevice::ReadOnly))
                return 1;
            jpeg = in.readAll();
        } else {
            jpeg = PageCodec::EncodeJpeg(page);
        }
        std::function<void()> work;
        if (op == QLatin1String("encode"))
            work = [&] { jpeg = PageCodec::EncodeJpeg(page); };
        else if (op == QLatin1String("decode") || op == QLatin1String("decode8"))
            work = [&] { decoded = PageCodec::DecodeJpeg(jpeg, op == QLatin1String("decode") ? 1 : 8); };
        else
            return 1;
        // As tjbench counts: 0.2 s of warm-up, then every run in at least a second, in total.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 200)
            work();
        int done = 0;
        clock.start();
        while (clock.elapsed() < 1000) {
            work();
            ++done;
        }
        std::printf("%.1f\n", megapixels * done / (double(clock.nsecsElapsed()) / 1e9));
        return 0;
    }

    const Timing encode = measure(runs, [&] { jpeg = PageCodec::EncodeJpeg(page); });
    const Timing full = measure(runs, [&] { decoded = PageCodec::DecodeJpeg(jpeg, 1); });
    const Timing eighth = measure(runs, [&] { decoded = PageCodec::DecodeJpeg(jpeg, 8); });

    if (options.has("mp")) {
        std::printf("%.1f %.1f %.1f\n", mp(encode), mp(full), mp(eighth));
        return 0;
    }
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
