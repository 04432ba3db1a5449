#include "platform/ui/WindowMemory.h"
#include "support/TestMain.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVOK_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARVOK_OWN_ALLOCATOR 1
#endif

#ifdef TARVOK_OWN_ALLOCATOR
#define SKIP_UNDER_OWN_ALLOCATOR() QSKIP("the address sanitizer brings its own allocator")
#else
#define SKIP_UNDER_OWN_ALLOCATOR()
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

// A window that prepares its picture at every change of size, as the browser does.
class PlainWindow : public QWidget {
public:
    QColor colour = Qt::red;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
    void resizeEvent(QResizeEvent *) override { PrepareWindowPicture(this); }
};

// Whether every pixel of the window's picture, as it goes to the screen, has the colour.
bool pictureIs(QWidget &window, const QColor &colour)
{
    const auto *picture = dynamic_cast<QImage *>(window.backingStore()->paintDevice());
    if (!picture || picture->size() != window.size())
        return false;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x)
            if (picture->pixelColor(x, y) != colour)
                return false;
    return true;
}

} // namespace

class TestWindowMemory : public QObject {
    Q_OBJECT
private slots:
    // Runs first, on a heap that has served no big picture yet.
    void theFirstWindowPaintsIntoTheReserve()
    {
        SKIP_UNDER_OWN_ALLOCATOR();
        KeepWindowMemory();
        ReserveWindowMemory(16u << 20);
        // 12 MB, some 3,000 pages: without the reserve each of them traps.
        const long traps = paintWindow(2048, 1536);
        QVERIFY2(traps < 100, qPrintable(QStringLiteral("%1 pages trapped").arg(traps)));
    }

    // Resized by the window manager after it was first drawn: the prepared picture has the new
    // size and is drawn whole, with nothing left of the memory it was made from.
    void aPreparedPictureIsDrawnWhole()
    {
        PlainWindow window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(pictureIs(window, Qt::red));
        window.colour = Qt::blue; // anything not drawn again would stay red, or be garbage
        window.resize(700, 500);
        QCOMPARE(window.backingStore()->size(), QSize(700, 500));
        QTRY_VERIFY(pictureIs(window, Qt::blue));
    }

    void aClosedWindowsMemoryServesTheNext()
    {
        SKIP_UNDER_OWN_ALLOCATOR();
        // Bigger than the reserve, so that the first one needs fresh pages.
        if (paintWindow(3000, 2000) < 1000)
            QSKIP("this system backs fresh memory with huge pages: a trap a page cannot be seen");
        const long traps = paintWindow(3000, 2000);
        QVERIFY2(traps < 100, qPrintable(QStringLiteral("%1 pages trapped").arg(traps)));
    }
};

TARVOK_TEST_MAIN(TestWindowMemory)
#include "tst_windowmemory.moc"
