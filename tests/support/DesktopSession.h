#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// A private X server (Xvfb) with a real window manager (openbox), for the tests of what only a
// window manager does: stacking, frames, maximising. Start() must run before the application
// object is made; it points DISPLAY and the Qt platform at the new server. When Xvfb or openbox
// is missing, or either does not come up within its time, Start() returns false and Reason()
// says why, so the tests skip.
class DesktopSession {
public:
    static constexpr int ScreenWidth = 1280;
    static constexpr int ScreenHeight = 1024;

    ~DesktopSession();

    bool Start();
    QString Reason() const { return reason; }

    // The manager's stacking order of client windows, bottom first (_NET_CLIENT_LIST_STACKING).
    QList<unsigned long> Stacking() const;
    // The outer rectangle on the screen of a client window: the manager's frame around it, or the
    // window itself when it has no frame.
    QRect OuterFrame(unsigned long window) const;
    // The manager's client windows that belong to a process (_NET_CLIENT_LIST, _NET_WM_PID).
    QList<unsigned long> WindowsOfProcess(qint64 pid) const;
    // Asks a client window to close, as the frame's close button does (WM_DELETE_WINDOW).
    void CloseWindow(unsigned long window) const;
    // What the manager lets the operator do with a window (_NET_WM_ALLOWED_ACTIONS, names without
    // the _NET_WM_ACTION_ prefix: "CLOSE", "MINIMIZE", "MAXIMIZE_HORZ", ...). openbox draws a frame
    // button for an action only when the action is allowed.
    QStringList AllowedActions(unsigned long window) const;
    // What the screen shows at a point, as the server composes it.
    QColor ScreenPixel(int x, int y) const;
    // A PNG of the whole screen, for a person to look at.
    bool SaveScreen(const QString &path) const;

private:
    bool startServer();
    bool startManager();
    bool managerRunning() const;

    QString reason;
    int serverPid = 0;
    int managerPid = 0;
    QString display;
    void *connection = nullptr; // our own Xlib connection, separate from Qt's
};

// Runs a Qt Test class on a private Xvfb with openbox. Without them every test skips with the
// reason.
#define TARVOK_DESKTOP_TEST_MAIN(TestClass)                                                                            \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir runtime;                                                                                         \
        QFile::setPermissions(runtime.path(),                                                                          \
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);               \
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());                                                      \
        DesktopSession desktop;                                                                                        \
        const bool onDesktop = desktop.Start();                                                                        \
        if (!onDesktop)                                                                                                \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        Application app(argc, argv);                                                                                   \
        Application::SetTitle(QStringLiteral("Tarvok"));                                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test(onDesktop ? &desktop : nullptr, desktop.Reason());                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
