#include "Application.h"

#include "Error.h"
#include "MessageBoxes.h"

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
