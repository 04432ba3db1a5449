#pragma once

#include <functional>

class QWidget;

// Prepares the application, creates the seven windows that live for the whole run, in their
// order, and runs the message loop until the main window closes.
void ApplyApplicationSettings();
// Looks up the faces of Persian text once, so that the first window with Persian captions does not
// wait for them. The message loop runs it right after the main window shows.
void PreparePersianText();
// Builds once, unseen, what the first image browser of a run would otherwise wait for.
void PrepareBrowserWindow();
// The same for the first zoom window of a run.
void PrepareZoomWindow();
// Runs the preparations for the first windows of a run (the two above and a memory reserve for the
// pictures of windows, platform/ui/WindowMemory.h), each in its own turn of the message loop.
void PrepareFirstUse();
void CreateWindows();
// Windows 2 to 7, once the main window exists.
void CreateOtherWindows();
// `mainWindowMade`, when given, is called with the main window before it first shows (the start-up
// bench watches for its first paint).
int RunTarvok(int argc, char **argv, const std::function<void(QWidget *)> &mainWindowMade = {});
