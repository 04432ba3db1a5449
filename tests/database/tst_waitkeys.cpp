// Keys the operator types while the connection step waits for a server that does not answer:
// real keys through the X server, on a private desktop with a window manager.
#include "app/TF_Main.h"
#include "database/TF_Settings.h"
#include "platform/dac/Connection.h"
#include "platform/dac/DataSet.h"
#include "support/ConnectedMainWindow.h"
#include "support/DesktopSession.h"
#include "support/LocalDb.h"
#include "support/RealInput.h"
#include "support/TestMain.h"

#include "ui_TF_Main.h"

#include <QTcpServer>

class TestWaitKeys : public QObject, ConnectedMainWindow {
    Q_OBJECT
    DesktopSession *desktop;
    QString skipReason;

public:
    TestWaitKeys(DesktopSession *desktop, const QString &reason) : desktop(desktop), skipReason(reason) {}

private slots:
    void initTestCase()
    {
        if (!desktop)
            QSKIP(qPrintable(skipReason));
        QVERIFY(RealInput().Usable());
    }
    void init() { beginSession(); }
    void cleanup() { endSession(); }

    // Two digits typed into the dossier number during a login wait arrive there once the step has
    // turned to the local database.
    void keysTypedDuringTheLoginWaitArriveAfterIt()
    {
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        PlaceLocalDb(appDir.path());
        writeOptions({{"dbtype", "MySql"},
                      {"address", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())},
                      {"table", "docs"}});
        createMainWindowWith<TF_Settings>();
        main->Timer_ConnectToDB->stop();
        main->Connection1->SetLoginTimeout(3);
        main->show();
        QLineEdit *number = main->ui->E_Parvande;
        number->clear();
        main->activateWindow();
        number->setFocus();
        QVERIFY(
            QTest::qWaitFor([&] { return main->isActiveWindow() && QApplication::focusWidget() == number; }, 10000));

        RealInput input;
        QString duringWait = "unset";
        QTimer::singleShot(1000, [&] { input.Type("1"); });
        QTimer::singleShot(1800, [&] { input.Type("2"); });
        QTimer::singleShot(2400, [&] { duringWait = number->text(); });
        main->ArmConnectTimer();
        waitForConnectStep();
        QTRY_VERIFY_WITH_TIMEOUT(main->Query1->Active(), 20000); // on the local database in the end
        QCOMPARE(duringWait, QString());
        QTRY_COMPARE_WITH_TIMEOUT(number->text(), QString("12"), 5000);
        QCOMPARE(boxes->texts, QStringList());
    }
};

TARVOK_DESKTOP_TEST_MAIN(TestWaitKeys)
#include "tst_waitkeys.moc"
