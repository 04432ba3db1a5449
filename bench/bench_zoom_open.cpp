// How long the operator waits for the zoom window on A4 pages scanned at 300 dpi, against one full
// decode of such a page (the floor: the window cannot show the whole page sooner):
//  - opening: from the double click (the browser building the window, setting its page and showing
//    it) until the view has painted the page; the first opening of a run and later ones apart, each
//    run a process of its own that prepares itself as the program does at start;
//  - stepping: from the arrow until the next page is painted, and the longest time the UI thread
//    was held from the arrow until the whole page was in.
// Run by hand:
//   build/bin/bench_zoom_open [runs, default 7]   (or --runs N; NO_PREPARE=1 leaves out the
//   program's start-up preparations)
#include "BenchSupport.h"
#include "app/StartUp.h"
#include "platform/imageview/AnnotatedImageView.h"
#include "platform/imaging/PageCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/WindowMemory.h"
#include "review/TF_Zoom.h"

#include "ui_TF_Zoom.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Pages = 8;         // pages in the folder stepped through
constexpr int LaterOpenings = 5; // openings after the first, in each run

// Notes the first paint of the watched view that shows its page (whole or its quick first picture).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(AnnotatedImageView *view) : view(view) { view->viewport()->installEventFilter(this); }
    ~PaintWatch() override { view->viewport()->removeEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && view->showsPage())
            painted = true;
        return false;
    }

private:
    AnnotatedImageView *view;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void waitFor(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The scanned pages: printed text with scanner grain, each page its own.
void writePages(const QString &folder)
{
    QRandomGenerator grain(7);
    for (int i = 1; i <= Pages; ++i) {
        QImage page =
            bench::PrintedPage(QStringLiteral("The zoom window shows one page of the dossier at a time."), 40, i * 3);
        for (int y = 0; y < page.height(); ++y) {
            uchar *row = page.scanLine(y);
            for (int x = 0; x < page.width() * 3; ++x)
                row[x] = uchar(std::clamp(row[x] + int(grain.bounded(13)) - 6, 0, 255));
        }
        PageCodec::SaveJpeg(page, QDir(folder).filePath(QStringLiteral("7_%1.jpg").arg(i)));
    }
}

// What the image browser does on a double click, timed until the page is painted.
TF_Zoom *openZoom(const QString &path, double &elapsed)
{
    QElapsedTimer t;
    t.start();
    auto *zoom = new TF_Zoom();
    zoom->PathZoom = path;
    zoom->ShomareParvandeZoom = QStringLiteral("7");
    PaintWatch watch(zoom->ui->ImageEnVect1);
    zoom->show();
    waitFor([&] { return watch.painted; });
    elapsed = ms(t);
    return zoom;
}

// One run in a process of its own; prints "decode first later... step... hold..." numbers.
int child(const QString &folder)
{
    ApplyApplicationSettings();
    if (!qEnvironmentVariableIsSet("NO_PREPARE")) {
        PrepareFirstUse(); // as the program does once the main window shows
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1500) // the operator takes a moment before the first double click
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QString first = QDir(folder).filePath(QStringLiteral("7_1.jpg"));
    QFile file(first);
    file.open(QIODevice::ReadOnly);
    const QByteArray jpeg = file.readAll();
    std::vector<double> decode;

    double opened = 0;
    std::vector<double> later, step, hold;
    TF_Zoom *zoom = openZoom(first, opened);
    waitFor([&] { return !zoom->ui->ImageEnVect1->isLoading(); });
    delete zoom;
    for (int i = 0; i < LaterOpenings; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage decoded = PageCodec::DecodeJpeg(jpeg);
        decode.push_back(ms(t));
        double elapsed = 0;
        zoom = openZoom(first, elapsed);
        later.push_back(elapsed);
        waitFor([&] { return !zoom->ui->ImageEnVect1->isLoading(); });
        if (i + 1 < LaterOpenings)
            delete zoom;
    }
    bench::Ticker ticker;
    AnnotatedImageView *view = zoom->ui->ImageEnVect1;
    for (int i = 1; i < Pages; ++i) {
        PaintWatch watch(view);
        ticker.restart();
        QElapsedTimer t;
        t.start();
        zoom->Btn_RightClick();
        waitFor([&] { return watch.painted; });
        step.push_back(ms(t));
        waitFor([&] { return !view->isLoading(); });
        QElapsedTimer settle; // the whole page drawn as well
        settle.start();
        while (settle.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        hold.push_back(ticker.longestMs());
    }
    delete zoom;
    std::printf("%.2f %.2f %.2f %.2f %.2f\n", median(decode), opened, median(later), median(step), median(hold));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::Options options(argc, argv);
    if (options.has("child")) {
        KeepWindowMemory();
        bench::ProgramOnly programArgs(argv[0]);
        Application app(programArgs.argc, programArgs.argv);
        return child(options.text("child"));
    }
    const int runs = options.number("runs", 0, 7);
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    writePages(dir.path());
    QFile one(QDir(dir.path()).filePath(QStringLiteral("7_1.jpg")));
    std::vector<double> decode, first, later, step, hold;
    for (int r = 0; r < runs; ++r) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path()});
        run.waitForFinished(-1);
        const QList<QByteArray> values = run.readAllStandardOutput().simplified().split(' ');
        if (values.size() != 5) {
            std::fprintf(stderr, "run %d gave no figures\n", r + 1);
            return 1;
        }
        decode.push_back(values[0].toDouble());
        first.push_back(values[1].toDouble());
        later.push_back(values[2].toDouble());
        step.push_back(values[3].toDouble());
        hold.push_back(values[4].toDouble());
    }
    const double floor = median(decode);
    std::printf("A4 page 2480 x 3508 at 300 dpi, %.1f MB JPEG; medians of %d runs (processes)\n",
                double(one.size()) / 1e6, runs);
    std::printf("  one full decode (the floor):          %7.1f ms\n", floor);
    std::printf("  first opening, double click to page:  %7.1f ms  (%.2f x the decode)\n", median(first),
                median(first) / floor);
    std::printf("  later openings:                       %7.1f ms  (%.2f x)\n", median(later), median(later) / floor);
    std::printf("  step to the next page, to painted:    %7.1f ms  (%.2f x)\n", median(step), median(step) / floor);
    std::printf("  UI thread held per step, longest:     %7.1f ms\n", median(hold));
    return 0;
}
