#pragma once

#include <functional>

#include <QPoint>
#include <QRect>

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

// Ends what PlaceByFrame started for the window: the code is about to place it otherwise.
void EndPlacement(QWidget *window);

// The window's outer rectangle, frame included, as the window manager reports the frame; Qt's own
// frameGeometry() can lag behind it.
QRect OuterFrame(const QWidget *window);

// Moves the window so that its outer frame's top-left corner stands at `topLeft`.
void MoveOuterFrame(QWidget *window, const QPoint &topLeft);
