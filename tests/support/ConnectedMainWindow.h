#pragma once

#include "app/TF_Main.h"
#include "platform/options/IniFile.h"
#include "support/ModalAnswerer.h"
#include "support/MySqlFixture.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Keys and values of the options file's [db] section, in the order they are written.
using DbOptions = QList<QPair<QString, QString>>;

inline const QString ConnectFailed = QStringLiteral("Can not connect to database");

// A TCP port on which nothing listens.
inline QString ClosedAddress()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    const quint16 port = s.serverPort();
    s.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// All eight keys pointing at a test server's database.
inline DbOptions MySqlOptions(const MySqlFixture &db, const QString &type, const QString &table,
                              const QString &fieldFileNumber = QStringLiteral("filenumber"))
{
    return {{"dbtype", type},        {"address", db.Address}, {"user", db.User}, {"password", db.Password},
            {"dbname", db.Database}, {"table", table},        {"fieldid", "id"}, {"fieldfilenumber", fieldFileNumber}};
}

// The main window with its connection step running, on a program folder of its own that every
// test starts empty, and the boxes it shows answered and recorded. Test classes derive from it
// beside QObject, call beginSession() in init() and endSession() in cleanup().
class ConnectedMainWindow {
protected:
    QTemporaryDir appDir;
    TF_Main *main = nullptr;
    ModalAnswerer *boxes = nullptr;

    QString optionPath() const { return appDir.filePath("Option.ini"); }

    // The program folder emptied and made the one the next main window reads.
    void emptyProgramFolder()
    {
        QDir(appDir.path()).removeRecursively();
        QDir().mkpath(appDir.path());
        qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
    }

    void beginSession()
    {
        emptyProgramFolder();
        boxes = new ModalAnswerer;
    }

    void endSession()
    {
        if (main) {
            main->FormClose();
            delete main;
            main = nullptr;
        }
        delete boxes;
        boxes = nullptr;
    }

    void writeOptions(const DbOptions &db)
    {
        IniFile ini(optionPath());
        for (const auto &[key, value] : db)
            ini.WriteString("db", key, value);
    }

    // The main window with one of the windows start-up creates beside it; its timer is armed.
    template <class Window> void createMainWindowWith()
    {
        main = new TF_Main;
        new Window(main);
    }

    void waitForConnectStep() { QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000); }

    void showMainWindow()
    {
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
    }
};
