#pragma once

class QWidget;

// A fixed-size dialog whose window flags give no minimise or maximise button gets a frame with the
// close button alone. Qt says so in the Motif hints, which most window managers follow; openbox
// draws its buttons from the window type instead, and leaves out minimise and maximise only for
// toolbar windows. Under openbox such a dialog is therefore announced as a toolbar first and a
// dialog second. Called as the window shows, before it is mapped; does nothing off X11.
void MatchFrameButtons(QWidget *window);
