// Pages stored one after another faster than their notices and record windows close: a second
// scanner delivering while the first page's notice is up.
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "dossier/Dossier.h"
#include "database/TF_Update.h"
#include "platform/dac/Connection.h"
#include "platform/options/IniFile.h"
#include "support/ConnectedMainWindow.h"
#include "support/LocalDb.h"
#include "support/ScannerList.h"
#include "support/TestMain.h"

#include "ui_TF_Main.h"
#include "ui_TF_Update.h"

namespace {

const QString insertProc = QStringLiteral(
    "CREATE PROCEDURE _2836_images_insert_from_tarvok(IN cp VARCHAR(50), IN c_insura VARCHAR(50), IN cc VARCHAR(50), "
    "IN UR VARCHAR(50), IN UL VARCHAR(50), IN LL VARCHAR(50), IN LR VARCHAR(50), IN descr VARCHAR(255), "
    "IN nfile VARCHAR(255)) BEGIN INSERT INTO images (cp, nfile) VALUES (cp, nfile); "
    "SELECT CONCAT('ID-', LAST_INSERT_ID()) AS s_result; END");

const QString updateProc = QStringLiteral(
    "CREATE PROCEDURE _2837_images_update_from_tarvok(IN id_images VARCHAR(50), IN c_insura VARCHAR(50), "
    "IN cp_expert VARCHAR(50), IN cc VARCHAR(50), IN UR VARCHAR(50), IN UL VARCHAR(50), IN LL VARCHAR(50), "
    "IN LR VARCHAR(50), IN descr VARCHAR(255)) BEGIN "
    "UPDATE images SET descr = descr WHERE CONCAT('ID-', id) = id_images; END");

QImage page(Qt::GlobalColor colour)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestStoredPages : public QObject, ConnectedMainWindow {
    Q_OBJECT
    std::unique_ptr<MySqlFixture> db;
    QTemporaryDir baseDir;

    // What the operator saw, in order: "notice" for each saved notice (with the pages on disk at
    // that moment), "record <id>" for each record window.
    QStringList seen;

private slots:
    void init()
    {
        TARVOK_REQUIRE_MYSQL();
        emptyProgramFolder();
        PlaceLocalDb(appDir.path());
        db = std::make_unique<MySqlFixture>();
        QVERIFY2(db->Create(), qPrintable(db->Error()));
        QVERIFY2(db->Exec("CREATE TABLE images (id INT AUTO_INCREMENT PRIMARY KEY, cp VARCHAR(50), "
                          "nfile VARCHAR(255), descr VARCHAR(255))"),
                 qPrintable(db->Error()));
        QVERIFY2(db->Exec(insertProc), qPrintable(db->Error()));
        QVERIFY2(db->Exec(updateProc), qPrintable(db->Error()));
        writeOptions(MySqlOptions(*db, "MySQL", "images", "cp"));
        IniFile(optionPath()).WriteString("Option", "savetodb", "1");

        boxes = new ModalAnswerer;
        seen.clear();
        MainFormShown = false;
        createMainWindowWith<TF_Update>();
        new TF_ShowSaved(main);
        waitForConnectStep();
        QVERIFY(main->Connection1->Connected());
        main->show();
        QVERIFY(WaitForScannerList(main));
        QDir(baseDir.path()).removeRecursively(); // every test starts with no dossier folders
        QDir().mkpath(baseDir.path());
        main->ui->E_Dir->setText(baseDir.path());
        main->ui->E_Parvande->setText("007");
        QVERIFY(main->ui->Ch_AutoSave->isChecked()); // a first run: pages are stored as they come
    }

    void cleanup()
    {
        delete main;
        main = nullptr;
        delete boxes;
        boxes = nullptr;
        db.reset();
    }

    // A second scanner's page arrives while the first page's notice is up: the notice cannot be
    // shown twice at once, so the second page's notice and record follow the first page's.
    void pageArrivingDuringTheNoticeFollowsIt()
    {
        const QString folder = MakeDossierDir(7, baseDir.path());
        bool secondDelivered = false;
        boxes->onOtherModal = [&](QWidget *modal) {
            if (qobject_cast<TF_ShowSaved *>(modal)) {
                seen << QStringLiteral("notice %1").arg(GetDossierCounter(folder));
                if (!secondDelivered) {
                    secondDelivered = true;
                    bool cancel = false;
                    main->TwainAcquireImage(main->Twain, 1, page(Qt::white), cancel);
                    QVERIFY(cancel);
                }
            } else if (auto *record = qobject_cast<TF_Update *>(modal)) {
                seen << "record " + record->aID;
                QTimer::singleShot(0, record, [record] { QTest::mouseClick(record->ui->BitBtn1, Qt::LeftButton); });
            }
        };
        bool cancel = false;
        main->TwainAcquireImage(main->Twain, 0, page(Qt::black), cancel);
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, 10000);

        QCOMPARE(boxes->texts, QStringList()); // no error box
        QCOMPARE(seen, (QStringList{"notice 1", "record ID-1", "notice 2", "record ID-2"}));
        QVERIFY(QFileInfo::exists(folder + "/007_1.jpg"));
        QVERIFY(QFileInfo::exists(folder + "/007_2.jpg"));
        QCOMPARE(GetDossierCounter(folder), 2);
        QCOMPARE(db->Column("SELECT CONCAT(cp, '|', nfile) FROM images ORDER BY id"),
                 (QStringList{"007|007_1.jpg", "007|007_2.jpg"}));
        QTRY_VERIFY(!F_ShowSaved->isVisible() && !F_Update->isVisible());
    }

    // A record step that fails to prepare shows its error; the page waiting behind it still gets
    // its notice and its record step.
    void pageWaitingBehindAFailedRecordStillGetsItsTurn()
    {
        const QString folder = MakeDossierDir(7, baseDir.path());
        QVERIFY(db->Exec("DROP PROCEDURE _2836_images_insert_from_tarvok"));
        bool secondDelivered = false;
        boxes->onOtherModal = [&](QWidget *modal) {
            if (!qobject_cast<TF_ShowSaved *>(modal))
                return;
            seen << QStringLiteral("notice %1").arg(GetDossierCounter(folder));
            if (!secondDelivered) {
                secondDelivered = true;
                bool cancel = false;
                main->TwainAcquireImage(main->Twain, 1, page(Qt::white), cancel);
            }
        };
        // Delivered from the event loop, as the scanner does: an error ends in the error box.
        QTimer::singleShot(0, main, [this] {
            bool cancel = false;
            main->TwainAcquireImage(main->Twain, 0, page(Qt::black), cancel);
        });
        // Each page's record step ran and failed on the missing procedure, each with its box.
        QTRY_COMPARE_WITH_TIMEOUT(boxes->texts.size(), 2, 10000);
        for (const QString &text : std::as_const(boxes->texts))
            QVERIFY2(text.contains("_2836_images_insert_from_tarvok"), qPrintable(text));
        QCOMPARE(seen, (QStringList{"notice 1", "notice 2"}));
        QCOMPARE(GetDossierCounter(folder), 2);
    }
};

TARVOK_TEST_MAIN(TestStoredPages)
#include "tst_stored_pages.moc"
