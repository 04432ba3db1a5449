// The main window's connection step on the real window: the configured database, the local
// fall-back, the failure path and the re-arming of the timer.
#include "app/StartUp.h"
#include "app/TF_Main.h"
#include "database/TF_Settings.h"
#include "platform/dac/Connection.h"
#include "platform/dac/DataSet.h"
#include "platform/dac/DataSource.h"
#include "platform/ui/MessageBoxes.h"
#include "support/ConnectedMainWindow.h"
#include "support/LocalDb.h"
#include "support/TestMain.h"
#include "tools/jet4/Jet4Writer.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTcpServer>

namespace {

jet4::Table dossierTable(const QString &name, const QList<QList<jet4::Value>> &rows)
{
    return {name, {{"id", jet4::ColumnType::Long}, {"filenumber", jet4::ColumnType::Text}}, rows};
}

// Runs a function at every paint of a widget.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget *widget, std::function<void()> onPaint) : onPaint(std::move(onPaint))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            onPaint();
        return false;
    }

private:
    std::function<void()> onPaint;
};

} // namespace

class TestConnectionStep : public QObject, ConnectedMainWindow {
    Q_OBJECT

    QString localDb() const { return appDir.filePath("localdb/local_db.mdb"); }

    void writeLocalDb() { PlaceLocalDb(appDir.path(), {{qint32(1), QString("1001")}, {qint32(2), QString("1002")}}); }

    // The main window with the settings window, as after start-up; returns once the first
    // connection step has run.
    void startAndConnect()
    {
        createMainWindowWith<TF_Settings>();
        QVERIFY(main->Timer_ConnectToDB->isActive());
        waitForConnectStep();
    }

    void fillMySql(MySqlFixture &db)
    {
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        for (const QString table : {"docs", "dossier table"}) {
            QVERIFY2(
                db.Exec(
                    QStringLiteral("CREATE TABLE `%1` (id INT, filenumber VARCHAR(20), note VARCHAR(20))").arg(table)),
                qPrintable(db.Error()));
            QVERIFY2(db.Exec(QStringLiteral(
                                 "INSERT INTO `%1` VALUES (11, '2001', 'x'), (12, '2002', NULL), (13, '2003', 'z')")
                                 .arg(table)),
                     qPrintable(db.Error()));
        }
    }

    void verifyOnLocalDb()
    {
        QCOMPARE(main->Connection1->Connected(), true);
        QCOMPARE(main->Connection1->ProviderName(), "Access");
        QCOMPARE(main->Connection1->Database(), AppDir + "localdb/local_db.mdb");
        QCOMPARE(main->Connection1->Server(), QString());
        QCOMPARE(main->Connection1->Username(), QString());
        QCOMPARE(main->Connection1->Password(), QString());
        QCOMPARE(main->Connection1->LoginPrompt(), false);
        QCOMPARE(TableName, "Tbl_Tarvok");
        QCOMPARE(FieldID, "id");
        QCOMPARE(FieldFileNumber, "filenumber");
        QCOMPARE(SelectSQL, "select * from [Tbl_Tarvok]");
        QCOMPARE(main->Query1->SQL(), SelectSQL);
        QVERIFY(main->Query1->Active());
        QCOMPARE(main->Query1->RecordCount(), 2);
        QCOMPARE(main->Query1->FieldByName(FieldFileNumber).AsString(), "1001");
        QCOMPARE(main->UniDataSource1->rowCount(), 2);
    }

private slots:
    void init()
    {
        TableName.clear();
        FieldID.clear();
        FieldFileNumber.clear();
        SelectSQL.clear();
        beginSession();
    }

    void cleanup() { endSession(); }

    void noDbSectionOpensLocalDatabase()
    {
        writeLocalDb();
        startAndConnect();
        verifyOnLocalDb();
        QCOMPARE(boxes->texts, QStringList());
        QVERIFY(!F_Settings->isVisible());
    }

    void workingMySql_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("select");
        QTest::newRow("MySql") << "MySql"
                               << "docs"
                               << "select * from `docs`";
        QTest::newRow("MYSQL") << "MYSQL"
                               << "docs"
                               << "select * from `docs`";
        QTest::newRow("mysql") << "mysql"
                               << "docs"
                               << "select * from `docs`";
        // A name with a blank works now that it goes in quoted.
        QTest::newRow("blank in table name") << "MySql"
                                             << "dossier table"
                                             << "select * from `dossier table`";
        // "<db>" stands for the test database's name.
        QTest::newRow("schema-qualified") << "MySql"
                                          << "<db>.docs"
                                          << "select * from `<db>`.`docs`";
        // Names the administrator quoted already are used as written.
        QTest::newRow("backticked") << "MySql"
                                    << "`docs`"
                                    << "select * from `docs`";
        QTest::newRow("backticked with blank") << "MySql"
                                               << "`dossier table`"
                                               << "select * from `dossier table`";
        QTest::newRow("backticked schema") << "MySql"
                                           << "`<db>`.docs"
                                           << "select * from `<db>`.`docs`";
    }

    // A table setting that cannot be quoted safely is refused with a message naming the setting;
    // the connection stays on the configured database rather than turning to the local one.
    void unquotableTableIsRefusedAloud()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        fillMySql(db);
        writeLocalDb();
        writeOptions(MySqlOptions(db, "MySql", "`docs"));
        startAndConnect();
        QCOMPARE(boxes->texts.size(), 1);
        QVERIFY2(boxes->texts[0].contains("\"table\" of section [db]") && boxes->texts[0].contains("`docs"),
                 qPrintable(boxes->texts[0]));
        QVERIFY(!F_Settings->isVisible());
        QCOMPARE(main->Connection1->ProviderKind(), dac::Provider::MySql);
        QVERIFY(main->Connection1->Connected());
        QVERIFY(!main->Query1->Active());
        QCOMPARE(TableName, "`docs");
    }
    void workingMySql()
    {
        TARVOK_REQUIRE_MYSQL();
        QFETCH(QString, type);
        QFETCH(QString, table);
        QFETCH(QString, select);
        MySqlFixture db;
        fillMySql(db);
        table.replace("<db>", db.Database);
        select.replace("<db>", db.Database);
        writeLocalDb();
        writeOptions(MySqlOptions(db, type, table));
        startAndConnect();

        QCOMPARE(boxes->texts, QStringList());
        QVERIFY(main->Connection1->Connected());
        QCOMPARE(main->Connection1->ProviderName(), type);
        QCOMPARE(main->Connection1->ProviderKind(), dac::Provider::MySql);
        QCOMPARE(main->Connection1->Server(), db.Address);
        QCOMPARE(main->Connection1->Database(), db.Database);
        QCOMPARE(main->Connection1->Username(), db.User);
        QCOMPARE(main->Connection1->Password(), db.Password);
        QCOMPARE(TableName, table);
        QCOMPARE(FieldID, "id");
        QCOMPARE(FieldFileNumber, "filenumber");
        QCOMPARE(SelectSQL, select);
        QVERIFY(main->Query1->Active());
        QCOMPARE(main->Query1->RecordCount(), 3);
        QCOMPARE(main->Query1->FieldByName(FieldFileNumber).AsString(), "2001");
        // What the record browser's grid shows.
        const dac::DataSource *grid = main->UniDataSource1;
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(grid->headerData(0, Qt::Horizontal).toString(), "id");
        QCOMPARE(grid->headerData(2, Qt::Horizontal).toString(), "note");
        QCOMPARE(grid->data(grid->index(2, 1)).toString(), "2003");
    }

    void failureOnConfiguredDatabaseFallsBackSilently_data()
    {
        QTest::addColumn<bool>("needsMySql");
        QTest::addColumn<DbOptions>("options");
        QTest::newRow("unreachable server")
            << false
            << DbOptions{{"dbtype", "MySql"}, {"address", ClosedAddress()}, {"dbname", "archive"}, {"table", "docs"}};
        QTest::newRow("unknown type") << false
                                      << DbOptions{{"dbtype", "Oracle"}, {"address", "srv"}, {"table", "docs"}};
        QTest::newRow("missing Access file")
            << false << DbOptions{{"dbtype", "Access"}, {"address", "/nowhere/x.mdb"}, {"table", "docs"}};
        QTest::newRow("Access file, empty table")
            << false << DbOptions{{"dbtype", "Access"}, {"address", appDir.filePath("archive.mdb")}, {"table", ""}};
        QTest::newRow("empty table") << true << DbOptions{{"table", ""}};
        QTest::newRow("missing table") << true << DbOptions{{"table", "nosuch"}};
        QTest::newRow("refused login") << true << DbOptions{{"table", "docs"}, {"password", "wrong"}};
    }
    void failureOnConfiguredDatabaseFallsBackSilently()
    {
        QFETCH(bool, needsMySql);
        QFETCH(DbOptions, options);
        MySqlFixture db;
        if (needsMySql) {
            TARVOK_REQUIRE_MYSQL();
            fillMySql(db);
            DbOptions all = MySqlOptions(db, "MySql", "docs");
            for (const auto &[key, value] : options) {
                for (auto &o : all) {
                    if (o.first == key)
                        o.second = value;
                }
            }
            options = all;
        }
        writeLocalDb();
        jet4::WriteFile(appDir.filePath("archive.mdb"), {dossierTable("archive table", {})});
        writeOptions(options);
        startAndConnect();
        QCOMPARE(boxes->texts, QStringList());
        verifyOnLocalDb();
    }

    // "Access" exactly takes the file from the address; in any other spelling the Access provider
    // is still chosen but the file comes from dbname, as for a server type.
    void accessConfigured_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("fileInAddress");
        QTest::newRow("Access: address") << "Access" << true;
        QTest::newRow("access: dbname") << "access" << false;
    }
    void accessConfigured()
    {
        QFETCH(QString, type);
        QFETCH(bool, fileInAddress);
        writeLocalDb();
        const QString archive = appDir.filePath("archive.mdb");
        jet4::WriteFile(archive, {dossierTable("archive table", {{qint32(5), QString("3005")}})});
        const QString address = fileInAddress ? archive : QStringLiteral("server text");
        const QString dbname = fileInAddress ? QStringLiteral("archive") : archive;
        writeOptions({{"dbtype", type},
                      {"address", address},
                      {"user", "u"},
                      {"password", "p"},
                      {"dbname", dbname},
                      {"table", "archive table"},
                      {"fieldid", "id"},
                      {"fieldfilenumber", "filenumber"}});
        startAndConnect();
        QCOMPARE(boxes->texts, QStringList());
        QCOMPARE(main->Connection1->Database(), archive);
        QCOMPARE(main->Connection1->Server(), fileInAddress ? QString() : address);
        QCOMPARE(main->Connection1->Username(), "u");
        QCOMPARE(main->Connection1->Password(), "p");
        QCOMPARE(TableName, "archive table");
        QCOMPARE(SelectSQL, "select * from [archive table]");
        QCOMPARE(main->Query1->RecordCount(), 1);
        QCOMPARE(main->Query1->FieldByName("filenumber").AsString(), "3005");
    }

    void bothFailing_data()
    {
        QTest::addColumn<DbOptions>("options");
        QTest::newRow("no db section") << DbOptions{};
        QTest::newRow("unreachable server")
            << DbOptions{{"dbtype", "Sql Server"}, {"address", ClosedAddress()}, {"table", "t"}};
    }
    void bothFailing()
    {
        QFETCH(DbOptions, options);
        writeOptions(options);
        TableName = "before";
        FieldID = "before id";
        FieldFileNumber = "before number";
        SelectSQL = "before select";
        startAndConnect();
        QCOMPARE(boxes->texts, QStringList{ConnectFailed});
        QCOMPARE(boxes->captions, QStringList{"Error"});
        // Shown without waiting and without the overlay: the main window stays usable.
        QVERIFY(F_Settings->isVisible());
        QVERIFY(!F_Settings->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!main->Timer_ConnectToDB->isActive());
        QVERIFY(!main->Connection1->Connected());
        QVERIFY(!main->Query1->Active());
        QCOMPARE(main->UniDataSource1->rowCount(), 0);
        // Nothing connected, so the texts keep their values.
        QCOMPARE(TableName, "before");
        QCOMPARE(FieldID, "before id");
        QCOMPARE(FieldFileNumber, "before number");
        QCOMPARE(SelectSQL, "before select");
        // One arming, one attempt: no second box comes.
        QTest::qWait(300);
        QCOMPARE(boxes->texts.size(), 1);
    }

    // A local database that crashes the Access reader is a failed connection, not a crash.
    void damagedLocalDatabaseIsAFailedConnection()
    {
        const QString fixture = QFINDTESTDATA("../support/fixtures/damaged-local_db.mdb");
        QVERIFY(!fixture.isEmpty());
        QDir(appDir.path()).mkpath("localdb");
        QVERIFY(QFile::copy(fixture, localDb()));
        startAndConnect();
        QCOMPARE(boxes->texts, QStringList{ConnectFailed});
        QVERIFY(F_Settings->isVisible());
        QVERIFY(!main->Connection1->Connected());
        QVERIFY(!main->Query1->Active());
    }

    // While the step waits for a server, the program shows the busy cursor and its window keeps
    // repainting; the cursor is back once the step is over.
    void waitingStepShowsBusyCursorAndRepaints()
    {
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        writeLocalDb();
        writeOptions({{"dbtype", "MySql"},
                      {"address", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())},
                      {"table", "docs"}});
        createMainWindowWith<TF_Settings>();
        main->Connection1->SetLoginTimeout(2);
        int busyPaints = 0;
        PaintWatch watch(main, [&] {
            const QCursor *cursor = QApplication::overrideCursor();
            if (cursor && cursor->shape() == Qt::WaitCursor && !main->Timer_ConnectToDB->isActive())
                ++busyPaints;
        });
        QTimer repaint;
        connect(&repaint, &QTimer::timeout, main, [this] { main->update(); });
        repaint.start(50);
        showMainWindow();
        waitForConnectStep();
        QTRY_VERIFY_WITH_TIMEOUT(main->Query1->Active(), 20000); // on the local database in the end
        QVERIFY2(busyPaints >= 5, qPrintable(QString::number(busyPaints)));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(boxes->texts, QStringList());
    }

    // A healthy configured database whose dossier table does not answer within the query timeout:
    // the operator is told, and the connection stays on that database.
    void queryTimeoutIsReported()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        fillMySql(db);
        writeLocalDb();
        writeOptions(MySqlOptions(db, "MySql", "docs"));
        QVERIFY2(db.Exec("LOCK TABLES docs WRITE"), qPrintable(db.Error()));
        createMainWindowWith<TF_Settings>();
        main->Connection1->SetQueryTimeout(2);
        waitForConnectStep();
        QVERIFY(db.Exec("UNLOCK TABLES"));
        QCOMPARE(boxes->texts.size(), 1);
        QVERIFY2(boxes->texts[0].startsWith("The dossier table \"docs\" did not answer within 2 seconds."),
                 qPrintable(boxes->texts[0]));
        QVERIFY(!F_Settings->isVisible());
        QCOMPARE(main->Connection1->ProviderKind(), dac::Provider::MySql);
        QVERIFY(main->Connection1->Connected());
        QVERIFY(!main->Query1->Active());
        QCOMPARE(TableName, "docs");
    }

    // A configured database that connects but whose query fails, with no local file: the
    // configured names stay behind, the query stays closed.
    void failedQueryKeepsConfiguredNames()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        fillMySql(db);
        writeOptions(MySqlOptions(db, "MySql", "nosuch"));
        startAndConnect();
        QCOMPARE(boxes->texts, QStringList{ConnectFailed});
        QCOMPARE(TableName, "nosuch");
        QCOMPARE(FieldID, "id");
        QCOMPARE(FieldFileNumber, "filenumber");
        QCOMPARE(SelectSQL, "select * from `nosuch`");
        QVERIFY(!main->Query1->Active());
        QVERIFY(!main->Connection1->Connected());
    }

    // What the settings window's Save does after writing the options.
    void saveRearmsTheTimer()
    {
        startAndConnect();
        QCOMPARE(boxes->texts, QStringList{ConnectFailed});
        F_Settings->hide();

        writeLocalDb();
        main->ArmConnectTimer();
        QVERIFY(main->Timer_ConnectToDB->isActive());
        QCOMPARE(main->Timer_ConnectToDB->interval(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000);
        verifyOnLocalDb();
        QCOMPARE(boxes->texts, QStringList{ConnectFailed}); // no new box
        QVERIFY(!F_Settings->isVisible());

        // Once more, failing again: the box and the window come back.
        QFile::remove(localDb());
        main->ArmConnectTimer();
        QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000);
        QCOMPARE(boxes->texts, QStringList({ConnectFailed, ConnectFailed}));
        QVERIFY(F_Settings->isVisible());
        QVERIFY(!main->Query1->Active());
    }

    // Save while connected: the connection is made anew with the new settings and the grid follows.
    void saveWhileConnectedSwitchesDatabase()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        fillMySql(db);
        writeLocalDb();
        startAndConnect();
        verifyOnLocalDb();
        QSignalSpy resets(main->UniDataSource1, &QAbstractItemModel::modelReset);

        writeOptions(MySqlOptions(db, "MySql", "docs"));
        main->ArmConnectTimer();
        QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000);
        QCOMPARE(main->Connection1->ProviderKind(), dac::Provider::MySql);
        QCOMPARE(TableName, "docs");
        QCOMPARE(main->UniDataSource1->rowCount(), 3);
        QVERIFY(resets.count() >= 1);
        QCOMPARE(boxes->texts, QStringList());
    }

    // Without a scanner library the main window's creation shows "Twain is not installed." before
    // the other windows exist; the timer's first tick comes inside that box. The settings window
    // then shows as soon as start-up creates it.
    void firstTickInsideABoxBeforeTheOtherWindows()
    {
        delete boxes; // this test answers its boxes itself
        boxes = nullptr;
        QStringList seen;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const bool creationBox = box->text() == "Twain is not installed.";
            if (creationBox && main->Timer_ConnectToDB->isActive())
                return; // keep it open until the connection step has run inside it
            if (!creationBox)
                seen << box->text();
            box->buttons().constFirst()->click();
        });
        answer.start(5);

        main = new TF_Main;
        QVERIFY(main->Timer_ConnectToDB->isActive());
        QCOMPARE(F_Settings, nullptr);
        ShowMessage("Twain is not installed.");
        QCOMPARE(seen, QStringList{ConnectFailed});
        QCOMPARE(F_Settings, nullptr);
        QVERIFY(!main->Timer_ConnectToDB->isActive());

        CreateOtherWindows();
        QVERIFY(F_Settings);
        QVERIFY(F_Settings->isVisible());
        QVERIFY(!F_Settings->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(seen, QStringList{ConnectFailed});
    }
};

TARVOK_TEST_MAIN(TestConnectionStep)
#include "tst_connectionstep.moc"
