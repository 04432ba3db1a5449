// How long the View command holds the window when it opens an image browser on a dossier of 30
// A4 pages scanned at 300 dpi (2480 x 3508 with grain): the first opening in the process and the
// ones after it, offscreen or on a desktop (QT_QPA_PLATFORM=xcb under Xvfb and a window manager).
// Run by hand:
//   build/bin/bench_view_open [openings, default 5]   (or --openings N)
// With TRACE_EVENTS=<ms> in the environment it names every event that took longer to handle.
#include "BenchSupport.h"
#include "app/StartUp.h"
#include "app/TF_Main.h"
#include "platform/folderview/FolderView.h"
#include "platform/folderview/ThumbnailLoader.h"
#include "platform/imaging/PageCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/WindowMemory.h"
#include "review/TF_View.h"

#include "ui_TF_Main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <valgrind/callgrind.h>

// Names every event that takes long to handle (TRACE_EVENTS=ms).
class SlowEvents : public Application {
public:
    using Application::Application;
    double limit = 1e9;
    bool notify(QObject *receiver, QEvent *event) override
    {
        QElapsedTimer t;
        t.start();
        const int type = event->type();
        const QPointer<QObject> alive = receiver;
        const bool result = Application::notify(receiver, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (ms > limit && alive)
            std::printf("    %6.1f ms  event %d to %s/%s\n", ms, type, receiver->metaObject()->className(),
                        qPrintable(receiver->objectName()));
        return result;
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir appDir, baseDir;
    qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
    const bench::Options options(argc, argv);
    const int openings = options.number("openings", 0, 5);
    bench::ProgramOnly programArgs(argv[0]);
    // NO_PREPARE=1 times the openings without what the program prepares at start for them.
    const bool prepare = !qEnvironmentVariableIsSet("NO_PREPARE");
    if (prepare)
        KeepWindowMemory();
    SlowEvents app(programArgs.argc, programArgs.argv);
    if (qEnvironmentVariableIsSet("TRACE_EVENTS"))
        app.limit = qEnvironmentVariable("TRACE_EVENTS").toDouble();

    ApplyApplicationSettings(); // fonts and style, as the program starts
    new TF_Main;
    F_Main->Timer_ConnectToDB->stop(); // the database link is not what is timed here
    F_Main->show();
    if (prepare)
        PrepareFirstUse(); // as the program does once the main window shows
    // Until the main window is on the screen and drawn, and the start-up work is done: on a desktop
    // the window manager answers in its own time.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300 || (!F_Main->windowHandle()->isExposed() && settle.elapsed() < 5000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString folder = baseDir.path() + QStringLiteral("/0-9999/0-99/7");
    QDir().mkpath(folder);
    QImage page = bench::PrintedPage(QStringLiteral("The browser opens on the pages of the dossier as scanned."), 40);
    QRandomGenerator grain(1399);
    for (int y = 0; y < page.height(); ++y) {
        uchar *row = page.scanLine(y);
        for (int x = 0; x < page.width() * 3; ++x)
            row[x] = uchar(std::clamp(row[x] + int(grain.bounded(13)) - 6, 0, 255));
    }
    const QByteArray jpeg = PageCodec::EncodeJpeg(page);
    for (int i = 1; i <= 30; ++i) {
        QFile file(folder + QStringLiteral("/7_%1.jpg").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return 1;
    }
    F_Main->ui->E_Parvande->setText(QStringLiteral("7"));
    F_Main->ui->E_Dir->setText(baseDir.path());

    // Under callgrind (--instr-atstart=no) this opening alone is counted, from the command until
    // the window is shown with every thumbnail in (and the sort newest first done).
    const int counted = qEnvironmentVariableIsSet("COUNT_OPENING") ? qEnvironmentVariableIntValue("COUNT_OPENING") : 1;
    std::printf("%-10s %22s %22s\n", "opening", "command (ms)", "UI held, to shown (ms)");
    for (int i = 1; i <= openings; ++i) {
        bench::Ticker ticker;
        ticker.restart();
        QElapsedTimer t;
        t.start();
        if (i == counted)
            CALLGRIND_START_INSTRUMENTATION;
        F_Main->Btn_ViewClick();
        const double command = double(t.nsecsElapsed()) / 1e6;
        // Until the window is on the screen, sorted newest first by its timer, and every thumbnail
        // drawn: on a desktop the window manager maps and maximises it in its own time.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto *view = qobject_cast<TF_View *>(QApplication::activeWindow());
            const auto *folderView = view ? view->findChild<FolderView *>() : nullptr;
            if (folderView && view->windowHandle()->isExposed() && !view->Timer_Sort->isActive() &&
                folderView->Loader()->PendingCount() == 0 && shown.elapsed() > 300)
                break;
        }
        if (i == counted)
            CALLGRIND_STOP_INSTRUMENTATION;
        std::printf("%-10d %22.1f %22.1f\n", i, command, ticker.longestMs());
        QList<QPointer<TF_View>> views; // their menus are top-level widgets too: collect, then delete
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *view = qobject_cast<TF_View *>(w))
                views << view;
        for (const QPointer<TF_View> &view : views)
            delete view.data();
        QCoreApplication::processEvents();
    }
    delete F_Main;
    return 0;
}
