#pragma once
// For the start-up benches: at a window's first paint, prints "shown <libraries>" (the number of
// shared libraries the process has mapped by then) and leaves at once. What comes after the window
// is on the screen is neither measured nor waited for.

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QSet>

#include <cstdio>
#include <unistd.h>

namespace bench {

inline int MappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            files.insert(line.mid(slash));
    }
    return int(files.size());
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            std::printf("shown %d\n", MappedLibraries());
            std::fflush(stdout);
            _exit(0);
        }
        return false;
    }
};

} // namespace bench
