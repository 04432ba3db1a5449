#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

class FirstShowCentring : public QObject {
public:
    explicit FirstShowCentring(QWidget *window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            centre(window);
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
        const QRect frame = window->frameGeometry();
        const int left = std::max(work.left() + (work.width() - frame.width()) / 2, desktop.left());
        const int top = std::max(work.top() + (work.height() - frame.height()) / 2, desktop.top());
        window->move(left, top);
    }
};

} // namespace

void CentreOnScreenAtFirstShow(QWidget *window)
{
    new FirstShowCentring(window);
}
