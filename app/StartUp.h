#pragma once

#include <cstddef>

// Prepares the application, creates the seven windows that live for the whole run, in their
// order, and runs the message loop until the main window closes.
void ApplyApplicationSettings();
// Looks up the faces of Persian text once, so that the first window with Persian captions does not
// wait for them. The message loop runs it right after the main window shows.
void PreparePersianText();
// Builds once, unseen, what the first image browser of a run would otherwise wait for.
void PrepareBrowserWindow();
// Memory filled once for the pictures of the windows to come (see platform/ui/WindowMemory.h).
constexpr std::size_t reservedWindowMemory = 16u << 20;
// Runs the three preparations above, each in its own turn of the message loop once it runs.
void PrepareFirstUse();
void CreateWindows();
// Windows 2 to 7, once the main window exists.
void CreateOtherWindows();
int RunTarvok(int argc, char **argv);
