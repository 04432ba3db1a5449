#pragma once

#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "platform/options/IniFile.h"
#include "support/LocalDb.h"
#include "support/ModalAnswerer.h"
#include "support/ScannerList.h"

#include <QComboBox>
#include <QDirIterator>
#include <QTemporaryDir>
#include <memory>

// Every file and folder below a folder, relative to it, sorted.
inline QStringList AllFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The main window's capture pages on the real widgets: a program folder with no options and a
// local database (so the connection step shows nothing), an empty base folder for the dossiers,
// and the boxes answered. Test classes derive from it beside QObject, call beginSession() in
// init() and endSession() in cleanup().
class CapturePageTest {
protected:
    QTemporaryDir appDir;
    QTemporaryDir baseDir;
    QString base;
    std::unique_ptr<ModalAnswerer> answerer;

    template <class T> T *control(const char *name)
    {
        T *c = F_Main->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

    QString optionsPath() { return appDir.filePath("Option.ini"); }
    QString option(const QString &key) { return IniFile(optionsPath()).ReadString("Option", key, "<none>"); }

    // The operator's choice of a list entry.
    static void choose(QComboBox *list, int index)
    {
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    void beginSession()
    {
        qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
        QFile::remove(optionsPath());
        PlaceLocalDb(appDir.path());
        QDir(baseDir.path()).removeRecursively();
        QDir().mkpath(baseDir.path());
        base = baseDir.path();
        answerer = std::make_unique<ModalAnswerer>();
    }

    void endSession()
    {
        answerer.reset();
        delete OptionFile;
        OptionFile = nullptr;
        delete F_Main;
    }

    // The main window as the program creates it; shown (first showing) unless asked not to.
    void openMainWindow(bool show = true)
    {
        MainFormShown = false;
        new TF_Main;
        new TF_ShowSaved(F_Main);
        if (show)
            F_Main->show();
        if (!WaitForScannerList(F_Main))
            qFatal("the list of scanners did not come");
    }
};
