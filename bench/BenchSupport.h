#pragma once
// What the benchmarks have in common: a printed A4 page to work on, and a watch on the UI thread.

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace bench {

// An A4 page at 300 dpi as a printer leaves it: off-white paper, lines of `line` cut to lengths
// from 30 up to 30 + lengths - 1 characters (turned by `shift`), and a grey photo. Scanner grain
// is each benchmark's own.
inline QImage PrintedPage(const QString &line, int lengths, int shift = 0)
{
    QImage page(2480, 3508, QImage::Format_RGB888);
    page.fill(QColor(246, 244, 238));
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(42);
    p.setFont(font);
    p.setPen(QColor(30, 30, 35));
    for (int y = 300; y < 3300; y += 62)
        if (y < 1500 || y > 2300)
            p.drawText(200, y, line.left(30 + (y / 62 + shift) % lengths));
    QLinearGradient photo(300, 1550, 1900, 2250);
    photo.setColorAt(0, QColor(60, 60, 60));
    photo.setColorAt(1, QColor(200, 200, 200));
    p.fillRect(QRect(300, 1550, 1600, 700), photo);
    p.end();
    return page;
}

// Fires as often as the UI thread lets it; the longest gap between two firings is the longest
// time the thread was busy with something else.
class Ticker {
public:
    Ticker()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void restart()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
    double longestMs()
    {
        timer.stop();
        return double(std::max(longest, clock.nsecsElapsed() - last)) / 1e6;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

// A benchmark's own command line: numbers in order, and options written --name value or
// --name=value. The program's windows read the application's arguments (a number there is a
// dossier to open), so the application object is given the program's name alone (ProgramOnly).
class Options {
public:
    Options(int argc, char **argv)
    {
        for (int i = 1; i < argc; ++i) {
            const QString arg = QString::fromLocal8Bit(argv[i]);
            if (!arg.startsWith(QLatin1String("--"))) {
                positional << arg;
                continue;
            }
            const qsizetype eq = arg.indexOf(u'=');
            if (eq > 0)
                named.insert(arg.mid(2, eq - 2), arg.mid(eq + 1));
            else if (i + 1 < argc && !QByteArray(argv[i + 1]).startsWith("--"))
                named.insert(arg.mid(2), QString::fromLocal8Bit(argv[++i]));
            else
                named.insert(arg.mid(2), QString());
        }
    }
    bool has(const char *name) const { return named.contains(QLatin1String(name)); }
    QString text(const char *name, const QString &fallback = QString()) const
    {
        return named.value(QLatin1String(name), fallback);
    }
    // --name, else the number at `position` among the bare ones, else `fallback`; at least 1.
    int number(const char *name, int position, int fallback) const
    {
        QString value = named.value(QLatin1String(name));
        if (value.isEmpty() && position >= 0 && position < positional.size())
            value = positional[position];
        bool ok = false;
        const int n = value.toInt(&ok);
        return ok ? std::max(1, n) : fallback;
    }

    QStringList positional;
    QHash<QString, QString> named;
};

// argc and argv for the application object: the program's name and nothing else. Keep it alive
// as long as the application object, which holds on to both.
struct ProgramOnly {
    explicit ProgramOnly(char *program) : argv{program, nullptr} {}
    int argc = 1;
    char *argv[2];
};

} // namespace bench
