#include "Application.h"

#include "Error.h"
#include "MessageBoxes.h"

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

void Application::SetTitle(const QString &title)
{
    QApplication::setApplicationDisplayName(title);
}

QString Application::Title()
{
    return QApplication::applicationDisplayName();
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
    return true;
}
