// How long the zoom window takes from being shown on an A4 page scanned at 300 dpi until its view
// has painted the page, against one full decode of the same page. Run by hand:
//   build/bin/bench_zoom_open [runs, default 10]   (or --runs N)
#include "BenchSupport.h"
#include "platform/imageview/AnnotatedImageView.h"
#include "platform/imaging/PageCodec.h"
#include "platform/ui/Application.h"
#include "review/TF_Zoom.h"

#include "ui_TF_Zoom.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Ends a wait at the first paint of the watched widget.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::Options options(argc, argv);
    const int runs = options.number("runs", 0, 10);
    bench::ProgramOnly programArgs(argv[0]);
    Application app(programArgs.argc, programArgs.argv);

    QImage page = bench::PrintedPage(QStringLiteral("The zoom window shows one page of the dossier at a time."), 40);
    QRandomGenerator grain(7);
    for (int y = 0; y < page.height(); ++y) {
        uchar *row = page.scanLine(y);
        for (int x = 0; x < page.width() * 3; ++x)
            row[x] = uchar(std::clamp(row[x] + int(grain.bounded(13)) - 6, 0, 255));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("7_1.jpg"));
    PageCodec::SaveJpeg(page, path);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray jpeg = file.readAll();

    std::vector<double> decode, decode32, open;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const QImage decoded = PageCodec::DecodeJpeg(jpeg);
        decode.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        const QImage decoded32 = PageCodec::DecodeJpegRgb32(jpeg);
        decode32.push_back(double(t.nsecsElapsed()) / 1e6);

        auto *zoom = new TF_Zoom();
        zoom->PathZoom = path;
        zoom->ShomareParvandeZoom = QStringLiteral("7");
        PaintWatch watch;
        zoom->ui->ImageEnVect1->viewport()->installEventFilter(&watch);
        t.start();
        zoom->show();
        while (!watch.painted)
            QCoreApplication::processEvents();
        open.push_back(double(t.nsecsElapsed()) / 1e6);
        zoom->ui->ImageEnVect1->viewport()->removeEventFilter(&watch);
        delete zoom;
    }
    std::printf("A4 page 2480 x 3508, %.1f MB JPEG, median of %d runs\n", double(jpeg.size()) / 1e6, runs);
    std::printf("  one full decode:               %7.1f ms\n", median(decode));
    std::printf("  one full decode to RGB32:      %7.1f ms\n", median(decode32));
    std::printf("  zoom window shown to painted:  %7.1f ms  (%.2f x the decode)\n", median(open),
                median(open) / median(decode));
    return 0;
}
