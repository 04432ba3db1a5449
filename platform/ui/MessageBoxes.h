#pragma once

#include <QString>

// The three message boxes of the program, each modal with one button.
void ShowWarning(const QString &text); // warning icon, the platform's warning caption, OK
void ShowMessage(const QString &text); // no icon, the application title as caption, OK
void ShowError(const QString &text);   // error icon, the platform's error caption, OK
