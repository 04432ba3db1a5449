#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

const char placementName[] = "FramePlacement";

QMargins frameMargins(const QWidget *window)
{
    const QRect outer = OuterFrame(window);
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Places a window again whenever its frame turns out other than the placement assumed. It gives
// up after a while: a frame that has not come by then is not coming, and the operator's own moves
// must not be undone.
class FramePlacement : public QObject {
public:
    FramePlacement(QWidget *window, std::function<void()> place)
        : QObject(window), window(window), place(std::move(place))
    {
        setObjectName(QLatin1String(placementName));
        window->installEventFilter(this);
        placed = frameMargins(window);
        this->place();
        // Window managers answer within a few frames; some only after the next round trip.
        poll.setInterval(15);
        connect(&poll, &QTimer::timeout, this, [this] { check(); });
        poll.start();
        QTimer::singleShot(10000, this, [this] { deleteLater(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
            deleteLater();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            QTimer::singleShot(0, this, [this] { check(); });
            break;
        default:
            break;
        }
        return false;
    }

private:
    void check()
    {
        // Maximised or minimised, the window is not where a placement puts it; the manager may
        // also still be answering an earlier change of state.
        if (!window || !window->isVisible() ||
            window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
            return;
        const QMargins now = frameMargins(window);
        if (now == placed)
            return;
        placed = now;
        place();
    }

    QPointer<QWidget> window;
    std::function<void()> place;
    QMargins placed;
    QTimer poll;
};

class FirstShowCentring : public QObject {
public:
    explicit FirstShowCentring(QWidget *window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            PlaceByFrame(window, [window] { centre(window); });
            window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    static void centre(QWidget *window)
    {
        QScreen *screen = window->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect work = screen->availableGeometry();
        const QRect desktop = screen->virtualGeometry();
        const QRect frame = OuterFrame(window);
        const int left = std::max(work.left() + (work.width() - frame.width()) / 2, desktop.left());
        const int top = std::max(work.top() + (work.height() - frame.height()) / 2, desktop.top());
        MoveOuterFrame(window, QPoint(left, top));
    }
};

} // namespace

void CentreOnScreenAtFirstShow(QWidget *window)
{
    new FirstShowCentring(window);
}

void PlaceByFrame(QWidget *window, std::function<void()> place)
{
    EndPlacement(window);
    new FramePlacement(window, std::move(place));
}

void EndPlacement(QWidget *window)
{
    for (QObject *earlier : window->findChildren<QObject *>(QLatin1String(placementName), Qt::FindDirectChildrenOnly))
        delete earlier;
}

QRect OuterFrame(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return window->frameGeometry();
    return window->geometry().marginsAdded(handle->frameMargins());
}

void MoveOuterFrame(QWidget *window, const QPoint &topLeft)
{
    QWindow *handle = window->windowHandle();
    if (!handle || !window->isVisible()) {
        window->move(topLeft);
        return;
    }
    // Qt moves the frame it believes in; the manager's frame may be known before Qt's is.
    const QMargins frame = handle->frameMargins();
    const QPoint believed = window->geometry().topLeft() - window->frameGeometry().topLeft();
    window->move(topLeft + QPoint(frame.left(), frame.top()) - believed);
}
