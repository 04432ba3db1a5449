#pragma once

class QWidget;

// Shows Form modally over a dark translucent layer that covers Owner exactly (frame included);
// with Centre, Form is first centred on Owner. Returns Form's modal result.
int ShowModalDimmed(QWidget *Owner, QWidget *Form, bool Centre);
