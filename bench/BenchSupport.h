#pragma once
// What the benchmarks have in common: a printed A4 page to work on, and a watch on the UI thread.

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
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

} // namespace bench
