#pragma once

class QWidget;

// For windows whose place is the centre of the screen: the first time the window is shown in a
// run it is centred on the work area of its monitor, whatever position the code gave it before.
// At later showings it stays where the code puts it.
void CentreOnScreenAtFirstShow(QWidget *window);
