// Time from the program's start to its main window on the screen, with the machine's own SANE
// backends (every backend Debian enables, which probe buses and the network for scanners) and with
// SANE's test backend alone. Each start is a process of its own, as the operator's is.
//
//   bench_startup [runs]      prints the figures of both configurations, runs interleaved
#include "app/StartUp.h"
#include "app/TF_Main.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Prints "shown" at the main window's first paint, then leaves at once: what comes after the
// window is on the screen is not measured, nor waited for.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            _exit(0);
        }
        return false;
    }
};

int child(int argc, char **argv)
{
    Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ApplyApplicationSettings();
    CreateWindows();
    FirstPaint paint;
    F_Main->installEventFilter(&paint);
    F_Main->show();
    return app.exec();
}

struct Figures {
    std::vector<double> ms;
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
};

// Milliseconds from the start of the process to "shown"; negative when it never came.
double startOnce(const QString &saneConfig)
{
    QTemporaryDir appDir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TARVOK_APP_DIR"), appDir.path());
    env.remove(QStringLiteral("TARVOK_SANE_LIBRARY"));
    if (saneConfig.isEmpty())
        env.remove(QStringLiteral("SANE_CONFIG_DIR"));
    else
        env.insert(QStringLiteral("SANE_CONFIG_DIR"), saneConfig);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    while (program.waitForReadyRead(30000)) {
        if (program.readAllStandardOutput().contains("shown"))
            break;
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    program.waitForFinished(30000);
    return program.exitCode() == 0 ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString testOnly = QStringLiteral(TARVOK_SANE_TEST_CONFIG_DIR);
    Figures machine, test;
    for (int i = 0; i < runs; ++i) {
        for (auto [config, figures] : {std::pair{QString(), &machine}, std::pair{testOnly, &test}}) {
            const double ms = startOnce(config);
            if (ms < 0) {
                std::fprintf(stderr, "a start failed\n");
                return 1;
            }
            figures->ms.push_back(ms);
        }
    }
    const double m = machine.median(), t = test.median();
    std::printf("start to main window shown, median of %d starts each:\n", runs);
    std::printf("  default SANE backends: %7.1f ms (min %.1f, max %.1f)\n", m, machine.ms.front(), machine.ms.back());
    std::printf("  test backend only:     %7.1f ms (min %.1f, max %.1f)\n", t, test.ms.front(), test.ms.back());
    std::printf("  default / test:        %7.2f\n", t > 0 ? m / t : 0);
    return 0;
}
