#include "WorkWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <memory>

namespace {

// Holds the operator's input back while a wait goes on: the application's event filter from the
// start of the outermost wait to its end, and the keys it kept until they are delivered.
class InputHold : public QObject {
public:
    static InputHold &instance()
    {
        static auto *hold = new InputHold(qApp);
        return *hold;
    }

    void begin(const QList<QPointer<QWidget>> &own)
    {
        if (waits.empty())
            qApp->installEventFilter(this);
        waits.push_back(own);
    }

    void end()
    {
        waits.pop_back();
        if (!waits.empty())
            return;
        qApp->removeEventFilter(this);
        // From the event loop, once the caller has gone on (into a message box, say).
        if (!kept.empty())
            QTimer::singleShot(0, this, [this] { deliverNext(); });
    }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            if (acceptedBy(receiver))
                return false;
            kept.emplace_back(event->clone());
            return true;
        case QEvent::ShortcutOverride:
            // No shortcut fires meanwhile; the key comes back later, shortcuts and all.
            if (acceptedBy(receiver))
                return false;
            event->accept();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Drop:
            return !acceptedBy(receiver);
        default:
            return false;
        }
    }

private:
    using QObject::QObject;

    // Whether the receiver belongs to a window of one of the waits' own.
    bool acceptedBy(QObject *receiver) const
    {
        QWidget *window = nullptr;
        if (receiver->isWidgetType())
            window = static_cast<QWidget *>(receiver)->window();
        const auto *handle = qobject_cast<QWindow *>(receiver);
        for (const auto &own : waits)
            for (const QPointer<QWidget> &w : own)
                if (w && ((window && w == window) || (handle && w->windowHandle() == handle)))
                    return true;
        return false;
    }

    // One key each turn of the event loop, to the focus of that moment: a key that opens a modal
    // window leaves the next ones to that window.
    void deliverNext()
    {
        if (!waits.empty() || kept.empty())
            return; // a wait began meanwhile: its end delivers them
        QObject *target = QGuiApplication::focusObject();
        // A modal window opened since (a message box the wait ended in) takes them even before the
        // window manager has made it active.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            auto *focus = qobject_cast<QWidget *>(target);
            if (!focus || (focus->window() != modal && !modal->isAncestorOf(focus)))
                target = modal->focusWidget() ? modal->focusWidget() : modal;
        }
        if (!target) {
            // Nothing has the focus (the window is still being activated): the keys wait for it.
            if (!waitingForFocus)
                waitingForFocus = connect(qApp, &QGuiApplication::focusObjectChanged, this, [this](QObject *now) {
                    if (!now)
                        return;
                    disconnect(waitingForFocus);
                    waitingForFocus = {};
                    deliverNext();
                });
            return;
        }
        std::unique_ptr<QEvent> event = std::move(kept.front());
        kept.pop_front();
        QCoreApplication::sendEvent(target, event.get());
        if (!kept.empty())
            QTimer::singleShot(0, this, [this] { deliverNext(); });
    }

    std::vector<QList<QPointer<QWidget>>> waits; // the own windows of each wait, outermost first
    std::deque<std::unique_ptr<QEvent>> kept;
    QMetaObject::Connection waitingForFocus;
};

// Whether input and cursor are ours to manage here: there are windows, and this is their thread.
bool onWindowThread()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

WorkWait::WorkWait() = default;

WorkWait::~WorkWait() = default;

void WorkWait::AcceptInputIn(QWidget *window)
{
    own << QPointer<QWidget>(window);
}

void WorkWait::Until(const std::function<bool()> &finished)
{
    if (finished())
        return;
    if (!QCoreApplication::instance()) {
        // No events to handle (a program without an application object): finished must then be
        // made true by another thread.
        while (!finished())
            QThread::msleep(1);
        return;
    }
    // Held from here to the end of the wait, however it ends.
    struct Hold {
        bool windows, busy;
        Hold(bool windows, bool busy, const QList<QPointer<QWidget>> &own) : windows(windows), busy(busy)
        {
            if (windows)
                InputHold::instance().begin(own);
            if (busy)
                QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        ~Hold()
        {
            if (busy)
                QApplication::restoreOverrideCursor();
            if (windows)
                InputHold::instance().end();
        }
    };
    const bool windows = onWindowThread();
    const Hold hold(windows, windows && own.isEmpty(), own);
    // Not a nested QEventLoop: a quit of the application meanwhile would end it at once, again and
    // again, while the work still runs.
    while (!finished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
