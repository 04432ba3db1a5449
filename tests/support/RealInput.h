#pragma once

// The operator's keys and clicks as the X server itself receives them (the XTest extension), for
// the desktop tests: they travel the whole road of real input, window manager and focus included.
// Works on the display that DesktopSession started; a connection of its own, so that it can type
// while the program's thread is busy.

#include <QPoint>
#include <QString>

class RealInput {
public:
    RealInput();
    ~RealInput();
    RealInput(const RealInput &) = delete;
    RealInput &operator=(const RealInput &) = delete;

    // The display is open and has the XTest extension.
    bool Usable() const;
    // Presses and releases one key, named as X names its keysym ("a", "1", "Escape", "Return").
    void Key(const char *keysym);
    // Types lower-case letters and digits, one key each.
    void Type(const QString &text);
    // Moves the pointer to a point of the screen and clicks the left button there.
    void Click(const QPoint &global);

private:
    void *display; // Display *, kept out of this header: Xlib's macros clash with Qt's names
};
