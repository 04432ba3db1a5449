/*
 * Starts a private Xvfb and reads back the display number it picks, opens a separate Xlib
 * connection to it, then starts openbox and waits until openbox announces itself on the root
 * window. The queries that follow read window manager properties and screen pixels through that
 * one connection, each calling XSync first so that this connection's earlier requests are
 * processed before the read. The destructor closes the connection and then stops the manager
 * before the server.
 */
#include "DesktopSession.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The header holds the connection as a void pointer; this turns it back into the Xlib Display.
Display *dpy(void *connection)
{
    return static_cast<Display *>(connection);
}

// Starts a program with its output silenced; `keepFd` stays open in the child.
int spawn(const QString &program, const QStringList &arguments, int keepFd = -1)
{
    // The byte arrays in args own the strings that argv points into, so args must stay alive until
    // execv.
    QList<QByteArray> args{program.toLocal8Bit()};
    for (const QString &a : arguments)
        args << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // killed as a group with whatever it starts
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        // Descriptors 0 to 2 go to /dev/null, except stdout when it is the descriptor to keep.
        // Every descriptor from 3 to 255 other than keepFd is then closed, so the child keeps only
        // the pipe end it was given.
        if (keepFd != 1)
            dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                close(fd);
        // execv does not search PATH, so program must be a full path, as findExecutable returns;
        // status 127 marks an exec that failed.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(int &pid)
{
    // A pid of 0 means never started or already stopped, so a second call, as from the destructor,
    // does nothing.
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    // Both exit at once on SIGTERM; never leave a zombie or a server behind.
    QDeadlineTimer deadline(3000);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        // After 3 s of polling every 10 ms, both the group and the process get SIGKILL, and a
        // blocking wait reaps the child.
        if (deadline.hasExpired()) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        QThread::msleep(10);
    }
    pid = 0;
}

} // namespace

// The connection is closed while the server still runs.
DesktopSession::~DesktopSession()
{
    if (connection)
        XCloseDisplay(dpy(connection));
    stop(managerPid);
    stop(serverPid);
}

// The server must come first, because the manager is pointed at its display; DISPLAY is set last
// for the Qt application made afterwards.
bool DesktopSession::Start()
{
    if (!startServer())
        return false;
    if (!startManager())
        return false;
    qputenv("DISPLAY", display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool DesktopSession::startServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        reason = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        return false;
    }
    // With -displayfd, Xvfb chooses a free display and writes its number to this pipe's write end.
    // The parent closes its own copy, so a read sees end of file if Xvfb dies.
    int fds[2];
    if (pipe(fds) != 0) {
        reason = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    serverPid = spawn(xvfb,
                      {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                      fds[1]);
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    QByteArray number;
    QDeadlineTimer deadline(10000);
    // Reads one byte at a time until a newline, a poll timeout, an error or end of file. The poll
    // wait is at least 1 ms, because an expired deadline can report 0. For example, the bytes "1"
    // and "\n" give display ":1".
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            break;
        char c;
        if (read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    close(fds[0]);
    if (!number.endsWith('\n')) {
        reason = QStringLiteral("Xvfb did not start within 10 s");
        return false;
    }
    display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection) {
        reason = QStringLiteral("cannot open the Xvfb display %1").arg(display);
        return false;
    }
    return true;
}

// A window manager that follows EWMH puts exactly one window in _NET_SUPPORTING_WM_CHECK on the
// root. Until then the property is absent and count is 0.
bool DesktopSession::managerRunning() const
{
    Display *d = dpy(connection);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &after, &data) == Success &&
                       count == 1;
    if (data)
        XFree(data);
    return found;
}

bool DesktopSession::startManager()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        reason = QStringLiteral("openbox is not installed (Debian package openbox)");
        return false;
    }
    qputenv("DISPLAY", display.toLocal8Bit());
    managerPid = spawn(openbox, {QStringLiteral("--sm-disable")});
    QDeadlineTimer deadline(10000);
    // Polls every 20 ms. On timeout openbox is left running, and the destructor stops it.
    while (!managerRunning()) {
        if (deadline.hasExpired()) {
            reason = QStringLiteral("openbox did not take the display within 10 s");
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QList<unsigned long> DesktopSession::Stacking() const
{
    QList<unsigned long> windows;
    Display *d = dpy(connection);
    XSync(d, False);
    const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), stacking, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Format 32 data comes back as an array of longs, which matches Xlib's Window type.
        const auto *list = reinterpret_cast<const Window *>(data);
        for (unsigned long i = 0; i < count; ++i)
            windows << list[i];
        XFree(data);
    }
    return windows;
}

QRect DesktopSession::OuterFrame(unsigned long window) const
{
    Display *d = dpy(connection);
    XSync(d, False);
    Window current = window;
    // A reparenting manager puts each client inside its frame, so the ancestor whose parent is the
    // root is the frame. A window without a frame stops at itself. A failed XQueryTree, such as on
    // a vanished window, gives an empty rectangle.
    for (;;) {
        Window root, parent;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &root, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        current = parent;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, current, &a))
        return {};
    // The position is relative to the root, so it is in screen coordinates. The border counts on
    // both sides: an 800x600 window with border 1 gives 802x602.
    return QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
}

namespace {

// Reads a format 32 list property of type kind, up to 4096 items. A missing property or a type
// mismatch yields an empty list.
QList<unsigned long> windowList(Display *d, Window window, const char *property, Atom kind)
{
    QList<unsigned long> items;
    const Atom name = XInternAtom(d, property, False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, window, name, 0, 4096, False, kind, &type, &format, &count, &after, &data) == Success &&
        data) {
        const auto *list = reinterpret_cast<const unsigned long *>(data); // format 32 comes as longs
        for (unsigned long i = 0; i < count; ++i)
            items << list[i];
        XFree(data);
    }
    return items;
}

} // namespace

QList<unsigned long> DesktopSession::WindowsOfProcess(qint64 pid) const
{
    Display *d = dpy(connection);
    XSync(d, False);
    QList<unsigned long> windows;
    // Windows without _NET_WM_PID, or with another process's pid, are left out.
    for (unsigned long w : windowList(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const QList<unsigned long> owner = windowList(d, w, "_NET_WM_PID", XA_CARDINAL);
        if (owner.size() == 1 && qint64(owner.first()) == pid)
            windows << w;
    }
    return windows;
}

void DesktopSession::CloseWindow(unsigned long window) const
{
    Display *d = dpy(connection);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The WM_PROTOCOLS message with WM_DELETE_WINDOW goes straight to the window's own client,
    // which decides whether to close. XSync makes sure it is sent before the call returns.
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

QStringList DesktopSession::AllowedActions(unsigned long window) const
{
    Display *d = dpy(connection);
    XSync(d, False);
    QStringList actions;
    for (unsigned long atom : windowList(d, window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
        char *name = XGetAtomName(d, Atom(atom));
        if (!name)
            continue;
        // For example, "_NET_WM_ACTION_CLOSE" becomes "CLOSE".
        actions << QString::fromLatin1(name).remove(QStringLiteral("_NET_WM_ACTION_"));
        XFree(name);
    }
    return actions;
}

QColor DesktopSession::ScreenPixel(int x, int y) const
{
    Display *d = dpy(connection);
    XSync(d, False);
    XImage *image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // This relies on the depth 24 screen that Start asked for, with red in bits 16 to 23: the
    // pixel 0x336699 gives red 0x33, green 0x66 and blue 0x99.
    return QColor((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
}

bool DesktopSession::SaveScreen(const QString &path) const
{
    Display *d = dpy(connection);
    XSync(d, False);
    XImage *image = XGetImage(d, DefaultRootWindow(d), 0, 0, ScreenWidth, ScreenHeight, AllPlanes, ZPixmap);
    if (!image)
        return false;
    QImage shot(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            shot.setPixel(x, y, QRgb(XGetPixel(image, x, y) | 0xff000000));
    XDestroyImage(image);
    return shot.save(path);
}
