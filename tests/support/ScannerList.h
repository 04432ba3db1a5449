#pragma once

#include "app/TF_Main.h"
#include "platform/scan/Scanner.h"

#include <QTest>

// The main window reads its list of scanners on a thread; tests that look at the list wait for it.
inline bool WaitForScannerList(TF_Main *window, int timeoutMs = 20000)
{
    return QTest::qWaitFor([window] { return !window->Twain || !window->Twain->Listing(); }, timeoutMs);
}
