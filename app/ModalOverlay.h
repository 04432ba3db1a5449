#pragma once

class QWidget;

// Shows Form modally over a dark translucent layer that covers Owner exactly (frame included);
// with Centre, Form is first centred on Owner. Returns Form's modal result (a QDialog result:
// Rejected when the window was closed). The layer is gone when this returns, also when the
// showing raises.
int ShowModalDimmed(QWidget *Owner, QWidget *Form, bool Centre);

// Object name of the layer, for whoever has to find it while a window is shown over it.
inline constexpr char ModalOverlayName[] = "ModalOverlay";
