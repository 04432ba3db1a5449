#pragma once

#include <functional>

class QWidget;

// For windows whose place is the centre of the screen: the first time the window is shown in a
// run it is centred on the work area of its monitor, whatever position the code gave it before.
// At later showings it stays where the code puts it.
void CentreOnScreenAtFirstShow(QWidget *window);

// Runs `place` now, and again once the window manager has framed the window, whenever the frame
// differs from the one `place` last saw: outer sizes are only known when the frame exists, and
// a window manager gives it some time after the window is shown. A later call for the same window
// replaces this one; the window's next hiding ends it.
void PlaceByFrame(QWidget *window, std::function<void()> place);
