#include "Application.h"

#include "FrameButtons.h"
#include "MessageBoxes.h"
#include "platform/core/Error.h"

#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

namespace {
// Not Qt's display name: Qt would append that to every window's caption.
QString applicationTitle;
} // namespace

void Application::SetTitle(const QString &title)
{
    applicationTitle = title;
}

QString Application::Title()
{
    return applicationTitle;
}

QString OneLineCaption(const QString &caption)
{
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString line = caption;
    line.replace(breaks, QStringLiteral(" | "));
    while (line.endsWith(QStringLiteral(" | ")))
        line.chop(3);
    while (line.startsWith(QStringLiteral(" | ")))
        line.remove(0, 3);
    return line;
}

namespace {

// A title bar has one line: the window manager would show a caption's line breaks as boxes or
// cut the caption at the first one. The window keeps its caption; the bar shows it on one line.
void showCaptionOnOneLine(QObject *receiver)
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || !widget->isWindow() || !widget->windowHandle())
        return;
    const QString caption = widget->windowTitle();
    if (!caption.contains(u'\n') && !caption.contains(u'\r'))
        return;
    const QString line = OneLineCaption(caption);
    if (widget->windowHandle()->title() != line)
        widget->windowHandle()->setTitle(line);
}

} // namespace

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        const QEvent::Type type = event->type();
        if (type != QEvent::WindowTitleChange && type != QEvent::Show)
            return QApplication::notify(receiver, event);
        QPointer<QObject> alive(receiver);
        const bool result = QApplication::notify(receiver, event);
        if (alive)
            showCaptionOnOneLine(receiver);
        if (alive && type == QEvent::Show && receiver->isWidgetType())
            MatchFrameButtons(static_cast<QWidget *>(receiver));
        return result;
    } catch (const Error &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
    return true;
}
