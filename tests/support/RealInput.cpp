/*
 * Sends key presses and left clicks through the XTest extension on its own X connection, opened
 * from the default display at construction and closed at destruction. Usable is the precondition
 * for Key, Type and Click.
 */
#include "RealInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
Display *x(void *display)
{
    return static_cast<Display *>(display);
}
} // namespace

RealInput::RealInput() : display(XOpenDisplay(nullptr)) {}

RealInput::~RealInput()
{
    if (display)
        XCloseDisplay(x(display));
}

bool RealInput::Usable() const
{
    int event, error, major, minor;
    return display && XTestQueryExtension(x(display), &event, &error, &major, &minor);
}

void RealInput::Key(const char *keysym)
{
    // The keysym name is looked up, then mapped to a keycode of the current keymap.
    const KeyCode code = XKeysymToKeycode(x(display), XStringToKeysym(keysym));
    XTestFakeKeyEvent(x(display), code, True, CurrentTime);
    XTestFakeKeyEvent(x(display), code, False, CurrentTime);
    // Xlib buffers requests; the flush sends them now.
    XFlush(x(display));
}

void RealInput::Type(const QString &text)
{
    // Each character is used as its own keysym name.
    for (const QChar c : text)
        Key(QString(c).toLatin1().constData());
}

void RealInput::Click(const QPoint &global)
{
    XTestFakeMotionEvent(x(display), DefaultScreen(x(display)), global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(x(display), 1, True, CurrentTime);
    XTestFakeButtonEvent(x(display), 1, False, CurrentTime);
    XFlush(x(display));
}
