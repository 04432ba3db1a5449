#pragma once

#include "app/TF_Main.h"
#include "support/ScannerList.h"

#include <QTemporaryDir>
#include <QTimer>
#include <memory>

// A main window as start-up creates it, on a program folder of its own, with the database link
// left out (its timer stopped), for tests of the windows it hosts.
struct MainWindowFixture {
    MainWindowFixture()
    {
        qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
        MainFormShown = false;
        window = std::make_unique<TF_Main>();
        window->Timer_ConnectToDB->stop();
        if (!WaitForScannerList(window.get()))
            qFatal("the list of scanners did not come");
    }

    QTemporaryDir appDir;
    std::unique_ptr<TF_Main> window;
};
