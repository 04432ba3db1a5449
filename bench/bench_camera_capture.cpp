// How long the capture road takes from the press of Capture until the page is published in its
// dossier folder and the saved notice shows, and how long it holds up the UI thread, on the real
// main window previewing a test pattern (TARVOK_TEST_CAMERAS=1, GStreamer's videotestsrc) at
// 640x480 and 1920x1080. The road is the program's own: the button's click runs Btn_CaptureClick,
// which takes the frame on show (CaptureFrame), stores the page and shows the notice. Run by hand:
//   build/bin/bench_camera_capture [captures per size, default 30]   (or --captures N)
// The program never sees these arguments: it would take a number for a dossier to open.
#include "BenchSupport.h"
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "platform/ui/Application.h"
#include "platform/video/VideoGrabber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using bench::Ticker;

struct Stats {
    QList<double> values;
    double median()
    {
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? 0 : values[values.size() / 2];
    }
    double max() { return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend()); }
};

// Calls `shown` when the saved notice shows.
class NoticeWatch : public QObject {
public:
    explicit NoticeWatch(std::function<void()> shown) : shown(std::move(shown)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            shown();
        return false;
    }

private:
    std::function<void()> shown;
};

template <class T> T *control(const char *name)
{
    return F_Main->findChild<T *>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform complains about every raise() of the dimming layer.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("This plugin does not support")))
            previous(type, context, message);
    });
    qputenv("TARVOK_TEST_CAMERAS", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir appDir, baseDir;
    qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
    const bench::Options options(argc, argv);
    const int captures = options.number("captures", 0, 30);
    bench::ProgramOnly programArgs(argv[0]);
    Application app(programArgs.argc, programArgs.argv);

    new TF_Main;
    // The database link is not what is timed here, and it would stop at "Can not connect".
    F_Main->Timer_ConnectToDB->stop();
    new TF_ShowSaved(F_Main);
    F_Main->show();
    control<QCheckBox>("CH_EnableTake")->setChecked(true);
    control<QLineEdit>("E_Dir")->setText(baseDir.path());
    control<QLineEdit>("E_Parvande")->setText("7");
    auto *camera = control<VideoGrabber>("VideoGrabber1");
    auto *capture = control<QToolButton>("Btn_Capture");
    control<QToolButton>("Btn_Start")->click();

    // The saved notice stays for half a second in the program; here it is closed as soon as it
    // shows, since it comes after the page is complete and holds up nothing.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (F_ShowSaved->isVisible())
            F_ShowSaved->reject();
    });
    closer.start(1);

    std::printf("%-10s %8s %24s %24s %22s\n", "frame", "captures", "press to notice (ms) med/max",
                "UI blocked (ms) med/max", "preview UI gap (ms) max");
    for (const QString &size : {QStringLiteral("640x480"), QStringLiteral("1920x1080")}) {
        auto *sizes = control<QComboBox>("Com_Size");
        const int index = sizes->findText(size);
        sizes->setCurrentIndex(index);
        emit sizes->activated(index);
        const QStringList wh = size.split(u'x');
        if (!QTest::qWaitFor([&] { return camera->CurrentFrame().size() == QSize(wh[0].toInt(), wh[1].toInt()); },
                             10000)) {
            std::fprintf(stderr, "no %s frames\n", qPrintable(size));
            return 1;
        }
        Ticker ticker;
        // What previewing alone costs the UI thread.
        ticker.restart();
        QTest::qWait(1000);
        const double previewGap = ticker.longestMs();

        Stats toNotice, blocked;
        QElapsedTimer clock;
        const QDir dossier(baseDir.filePath(QStringLiteral("0-9999/0-99/7")));
        const auto pages = [&] { return dossier.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files); };
        // The notice's showing ends the road; the page must be in the folder, whole, by then.
        qint64 shownAt = -1;
        bool published = false;
        qsizetype pagesBefore = 0;
        NoticeWatch watch([&] {
            shownAt = clock.nsecsElapsed();
            const QFileInfoList now = pages();
            published = now.size() == pagesBefore + 1 &&
                        std::all_of(now.cbegin(), now.cend(), [](const QFileInfo &f) { return f.size() > 0; });
        });
        F_ShowSaved->installEventFilter(&watch);
        for (int i = 0; i < captures; ++i) {
            QTest::qWait(40); // a fresh frame on show
            pagesBefore = pages().size();
            shownAt = -1;
            published = false;
            bool done = false;
            QTimer::singleShot(0, [&] {
                clock.start();
                ticker.restart();
                capture->click(); // returns once the notice has gone and the record step is over
                done = true;
            });
            if (!QTest::qWaitFor([&] { return done; }, 10000) || shownAt < 0) {
                std::fprintf(stderr, "capture %d: no saved notice\n", i + 1);
                return 1;
            }
            if (!published) {
                std::fprintf(stderr, "capture %d: the notice showed before the page was in the folder\n", i + 1);
                return 1;
            }
            blocked.values << ticker.longestMs();
            toNotice.values << shownAt / 1e6;
        }
        F_ShowSaved->removeEventFilter(&watch);
        std::printf("%-10s %8d %14.1f / %-8.1f %14.1f / %-8.1f %22.1f\n", qPrintable(size), captures, toNotice.median(),
                    toNotice.max(), blocked.median(), blocked.max(), previewGap);
    }
    delete F_Main;
    return 0;
}
