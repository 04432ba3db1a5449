// Time from a process's start to its main window's first paint: the program's own start-up
// (RunTarvok, with every preparation it makes) against a bare Qt Widgets window
// (bench_bare_window), started in turn, each a process of its own as the operator's is. The
// program runs with SANE's test backend alone and with every backend the machine enables (which
// probe buses and the network for scanners). Offscreen unless QT_QPA_PLATFORM says otherwise.
//
//   bench_startup [runs]      prints the figures of the three, runs interleaved
#include "FirstPaint.h"
#include "app/StartUp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int child()
{
    // The program is given no argument: it would take one for a dossier to open.
    static char name[] = "tarvok";
    static char *args[] = {name, nullptr};
    return RunTarvok(1, args, [](QWidget *mainWindow) { mainWindow->installEventFilter(new bench::FirstPaint); });
}

struct Figures {
    const char *name;
    std::vector<double> ms;
    int libraries = 0;
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
};

// Milliseconds from the start of the process to its first paint; negative when it never came.
double startOnce(const QString &program, const QStringList &arguments, const QString &saneConfig, int *libraries)
{
    QTemporaryDir appDir;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TARVOK_APP_DIR"), appDir.path());
    env.remove(QStringLiteral("TARVOK_SANE_LIBRARY"));
    if (saneConfig.isEmpty())
        env.remove(QStringLiteral("SANE_CONFIG_DIR"));
    else
        env.insert(QStringLiteral("SANE_CONFIG_DIR"), saneConfig);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray out;
    while (process.waitForReadyRead(30000)) {
        out += process.readAllStandardOutput();
        if (out.contains('\n'))
            break;
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    process.waitForFinished(30000);
    if (!out.startsWith("shown ") || process.exitCode() != 0)
        return -1;
    *libraries = out.mid(6).trimmed().toInt();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return child();

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString self = QCoreApplication::applicationFilePath();
    const QString bare = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_bare_window"));
    const QString testOnly = QStringLiteral(TARVOK_SANE_TEST_CONFIG_DIR);
    Figures bareWindow{"bare Qt Widgets window", {}}, test{"program, SANE test backend", {}},
        machine{"program, default SANE backends", {}};
    struct Start {
        Figures *figures;
        QString program;
        QStringList arguments;
        QString sane;
    };
    const Start starts[] = {{&bareWindow, bare, {}, testOnly},
                            {&test, self, {QStringLiteral("--child")}, testOnly},
                            {&machine, self, {QStringLiteral("--child")}, QString()}};
    for (int i = 0; i < runs; ++i) {
        for (const Start &s : starts) {
            const double ms = startOnce(s.program, s.arguments, s.sane, &s.figures->libraries);
            if (ms < 0) {
                std::fprintf(stderr, "a start of %s failed\n", qPrintable(s.program));
                return 1;
            }
            s.figures->ms.push_back(ms);
        }
    }
    const double base = bareWindow.median();
    std::printf("start to first paint, %d starts each, interleaved:\n", runs);
    std::printf("  %-32s %9s %17s %10s %10s\n", "", "median", "min / max", "ratio", "libraries");
    for (Figures *f : {&bareWindow, &test, &machine}) {
        const double m = f->median();
        std::printf("  %-32s %6.1f ms %7.1f / %-7.1f %9.2fx %10d\n", f->name, m, f->ms.front(), f->ms.back(),
                    base > 0 ? m / base : 0, f->libraries);
    }
    return 0;
}
