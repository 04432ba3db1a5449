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

// A window that the manager decorates has no frame only while the manager has not (yet) taken
// it: between its mapping and the manager's reparenting, or before it is shown at all.
bool decorated(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return !(window->windowFlags() & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)) && type != Qt::Popup &&
           type != Qt::ToolTip && type != Qt::SplashScreen;
}

// Places a window again whenever its frame or its size turns out other than the placement assumed,
// however late the manager answers. Once the frame is known and has been still for a while it
// ends: the operator's own moves must not be undone.
class FramePlacement : public QObject {
public:
    FramePlacement(QWidget *window, std::function<void()> place)
        : QObject(window), window(window), place(std::move(place))
    {
        setObjectName(QLatin1String(placementName));
        window->installEventFilter(this);
        placed = frameMargins(window);
        placeNow();
        // The manager's frame arrives without an event of Qt's; look for it often at first. Later
        // the manager's move of the window into its frame still brings it.
        poll.setInterval(15);
        connect(&poll, &QTimer::timeout, this, [this] { check(); });
        poll.start();
        QTimer::singleShot(20000, &poll, &QTimer::stop);
        settled.setSingleShot(true);
        settled.setInterval(5000);
        connect(&settled, &QTimer::timeout, this, [this] { deleteLater(); });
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
        // A frame that went missing is one the manager is about to give again (a window shown
        // anew): placing by none would put the window off by half the frame, and a move made
        // then can reach the manager after the right one.
        if (now.isNull() && !placed.isNull() && decorated(window))
            return;
        if (now == placed && window->size() == placedSize) {
            if (!settled.isActive() && (!now.isNull() || !decorated(window)))
                settled.start();
            return;
        }
        placed = now;
        placeNow();
    }

    void placeNow()
    {
        place();
        // The size the placement gave or found; a different one reported later (the manager's
        // answer to an earlier request, say) asks for the placement again.
        placedSize = window->size();
        settled.stop();
    }

    QPointer<QWidget> window;
    std::function<void()> place;
    QMargins placed;
    QSize placedSize;
    QTimer poll;
    QTimer settled;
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
