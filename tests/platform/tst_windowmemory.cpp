#include "platform/ui/WindowMemory.h"
#include "support/TestMain.h"

#include <QImage>

#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVOK_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARVOK_OWN_ALLOCATOR 1
#endif

namespace {

// Pages this thread has touched for the first time so far.
long firstTouches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Touches the picture of a window of the given size, as its first painting does; returns the
// pages that took a trap.
long paintWindow(int width, int height)
{
    const long before = firstTouches();
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    return firstTouches() - before;
}

} // namespace

class TestWindowMemory : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
#ifdef TARVOK_OWN_ALLOCATOR
        QSKIP("the address sanitizer brings its own allocator");
#endif
    }

    // Runs first, on a heap that has served no big picture yet.
    void theFirstWindowPaintsIntoTheReserve()
    {
        KeepWindowMemory();
        ReserveWindowMemory(16u << 20);
        // 12 MB, some 3,000 pages: without the reserve each of them traps.
        const long traps = paintWindow(2048, 1536);
        QVERIFY2(traps < 100, qPrintable(QStringLiteral("%1 pages trapped").arg(traps)));
    }

    void aClosedWindowsMemoryServesTheNext()
    {
        // Bigger than the reserve, so that the first one needs fresh pages.
        QVERIFY(paintWindow(3000, 2000) > 1000);
        const long traps = paintWindow(3000, 2000);
        QVERIFY2(traps < 100, qPrintable(QStringLiteral("%1 pages trapped").arg(traps)));
    }
};

TARVOK_TEST_MAIN(TestWindowMemory)
#include "tst_windowmemory.moc"
