// Recording stored pages through the insert and update procedures, on a real MariaDB server.
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "dossier/Dossier.h"
#include "database/TF_Update.h"
#include "platform/dac/Connection.h"
#include "platform/scan/Scanner.h"
#include "platform/core/Error.h"
#include "platform/options/IniFile.h"
#include "support/ConnectedMainWindow.h"
#include "support/LocalDb.h"
#include "support/ScannerList.h"
#include "support/TestMain.h"

#include "ui_TF_Main.h"
#include "ui_TF_Update.h"

#include <QPushButton>
#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

// Takes nine text arguments, inserts one row into images and answers with one result set whose
// s_result column holds "ID-" plus the new id; on a fresh table, the first insert answers "ID-1".
const QString insertProc = QStringLiteral(
    "CREATE PROCEDURE _2836_images_insert_from_tarvok(IN cp VARCHAR(50), IN c_insura VARCHAR(50), IN cc VARCHAR(50), "
    "IN UR VARCHAR(50), IN UL VARCHAR(50), IN LL VARCHAR(50), IN LR VARCHAR(50), IN descr VARCHAR(255), "
    "IN nfile VARCHAR(255)) BEGIN "
    "INSERT INTO images (cp, c_insura, cc, UR, UL, LL, LR, descr, nfile) "
    "VALUES (cp, c_insura, cc, UR, UL, LL, LR, descr, nfile); "
    "SELECT CONCAT('ID-', LAST_INSERT_ID()) AS s_result; END");

// In MariaDB routines a parameter that shares a column's name takes precedence over the column, so
// each SET copies the argument into the column; the row is found by comparing its "ID-" form with
// id_images.
const QString updateProc = QStringLiteral(
    "CREATE PROCEDURE _2837_images_update_from_tarvok(IN id_images VARCHAR(50), IN c_insura VARCHAR(50), "
    "IN cp_expert VARCHAR(50), IN cc VARCHAR(50), IN UR VARCHAR(50), IN UL VARCHAR(50), IN LL VARCHAR(50), "
    "IN LR VARCHAR(50), IN descr VARCHAR(255)) BEGIN "
    "UPDATE images SET c_insura = c_insura, cp_expert = cp_expert, cc = cc, UR = UR, UL = UL, LL = LL, LR = LR, "
    "descr = descr WHERE CONCAT('ID-', id) = id_images; END");

} // namespace

// Each test gets a fresh database from db, a main window built with the TF_Update record window,
// and a new ModalAnswerer in boxes that records and answers the modal windows the program opens.
class TestPageRecords : public QObject, ConnectedMainWindow {
    Q_OBJECT
    std::unique_ptr<MySqlFixture> db;

    void setSaveToDb(const QString &value)
    {
        // Written to Option.ini in the program folder; savetodbIsReadAtEveryPage shows the program
        // reads it again for each page, so a change takes effect at the next page.
        IniFile(appDir.filePath("Option.ini")).WriteString("Option", "savetodb", value);
    }

    QStringList row(const QString &columns, const QString &where = QStringLiteral("1"))
    {
        // Each matching row becomes one '|'-joined string, ordered by id, so one list compare
        // checks values and order; CONCAT_WS skips NULLs, so a single NULL column reads as "", as
        // in the {""} checks below.
        return db->Column(
            QStringLiteral("SELECT CONCAT_WS('|', %1) FROM images WHERE %2 ORDER BY id").arg(columns, where));
    }

    // Each time the record window opens: note what it shows, fill it with `values` (in tab order) and
    // press Save a moment later, from outside the answerer's own turn.
    QStringList shownIds, shownTexts;
    void answerRecordWindow(const QStringList &values)
    {
        // Modal windows that are not the record window are left alone; the saved notice closes
        // without an answer.
        boxes->onOtherModal = [this, values](QWidget *modal) {
            auto *window = qobject_cast<TF_Update *>(modal);
            if (!window)
                return; // the saved notice closes by itself
            shownIds << window->aID;
            QStringList texts;
            const QList<QLineEdit *> edits = editsOf(window);
            // Every edit's current text is noted before any is overwritten, and edits beyond the
            // given values keep their text: with {"5"} only E_c_insura changes.
            for (int i = 0; i < edits.size(); ++i) {
                texts << edits[i]->text();
                if (i < values.size())
                    edits[i]->setText(values[i]);
            }
            shownTexts << texts.join(u'|');
            // The click is queued so it runs in the record window's own modal loop, after this
            // handler has returned; giving the window as context drops the click if the window is
            // gone by then.
            QTimer::singleShot(0, window, [window] { QTest::mouseClick(window->ui->BitBtn1, Qt::LeftButton); });
        };
    }

    // The main window shown and ready to store a page of dossier `text` under a fresh base folder.
    QTemporaryDir baseDir;
    void readyToStore(const QString &text)
    {
        // The saved notice is parented to the main window, so it is deleted along with it in
        // cleanup.
        new TF_ShowSaved(main);
        main->show();
        main->ui->E_Dir->setText(baseDir.path());
        main->ui->E_Parvande->setText(text);
        QVERIFY(WaitForScannerList(main));
        // Waits until the scanner list is filled, then picks its first source, which scanAndWait's
        // Scan press uses.
        main->ui->Com_SourceScaner->setCurrentIndex(0);
    }

    // Presses Scan and waits until the transfer and its save road are over.
    bool scanAndWait()
    {
        QTest::mouseClick(main->ui->Btn_Scaner, Qt::LeftButton);
        // Done once no source is enabled or transferring; qWaitFor gives false after 20 s, and the
        // caller's QVERIFY fails on that.
        return QTest::qWaitFor(
            [this] {
                for (int i = 0; i < main->Twain->SourceCount(); ++i)
                    if (main->Twain->Source(i)->IsEnabled() || main->Twain->Source(i)->TransferRunning())
                        return false;
                return true;
            },
            20000);
    }

    static QList<QLineEdit *> editsOf(TF_Update *w)
    {
        // UL comes before UR, so the fourth value goes to E_UL; recordIsInsertedAndCompleted
        // passes "ul" then "ur" and reads them back as UL = ul and UR = ur.
        return {w->ui->E_c_insura, w->ui->E_cp_expert, w->ui->E_cc, w->ui->E_UL,
                w->ui->E_UR,       w->ui->E_LL,        w->ui->E_LR, w->ui->E_descr};
    }

private slots:
    void init()
    {
        TARVOK_REQUIRE_MYSQL();
        emptyProgramFolder();
        PlaceLocalDb(appDir.path());
        db = std::make_unique<MySqlFixture>();
        QVERIFY2(db->Create(), qPrintable(db->Error()));
        QVERIFY2(
            db->Exec("CREATE TABLE images (id INT AUTO_INCREMENT PRIMARY KEY, cp VARCHAR(50), "
                     "c_insura VARCHAR(50), cp_expert VARCHAR(50), cc VARCHAR(50), UR VARCHAR(50), UL VARCHAR(50), "
                     "LL VARCHAR(50), LR VARCHAR(50), descr VARCHAR(255), nfile VARCHAR(255))"),
            qPrintable(db->Error()));
        QVERIFY2(db->Exec(insertProc), qPrintable(db->Error()));
        QVERIFY2(db->Exec(updateProc), qPrintable(db->Error()));

        // The options point the main window at the fixture's database through the MySQL provider,
        // with table images and column cp.
        writeOptions(MySqlOptions(*db, "MySQL", "images", "cp"));
        setSaveToDb("1");

        boxes = new ModalAnswerer;
        shownIds.clear();
        shownTexts.clear();
        MainFormShown = false;
        // MainFormShown is reset just before, as in the other database tests, so the new main
        // window does not take the previous test's value.
        createMainWindowWith<TF_Update>();
        waitForConnectStep();
        QCOMPARE(main->Connection1->ProviderName(), QString("MySQL"));
        QVERIFY(main->Connection1->Connected());
    }

    void cleanup()
    {
        // The main window goes first, since it owns the record window and the saved notice; the
        // answerer and the database fixture are released after it.
        delete main; // takes the record window with it
        main = nullptr;
        delete boxes;
        boxes = nullptr;
        db.reset();
    }

    void recordIsInsertedAndCompleted()
    {
        answerRecordWindow({"12", "34", "56", "ul", "ur", "ll", "lr", "توضیح"});
        // RecordStoredPage inserts the row, opens the record window on the new id, and Save sends
        // the update with the typed values.
        main->RecordStoredPage("007", "007_1.jpg");
        QCOMPARE(shownIds, QStringList{"ID-1"});
        // On its first showing the three code fields read 0 and the other five are empty.
        QCOMPARE(shownTexts, QStringList{"0|0|0|||||"}); // the first showing's texts
        QCOMPARE(boxes->texts, QStringList());
        QCOMPARE(row("cp, nfile, c_insura, cp_expert, cc, UL, UR, LL, LR, descr"),
                 QStringList{QStringLiteral("007|007_1.jpg|12|34|56|ul|ur|ll|lr|توضیح")});
        QVERIFY(!F_Update->isVisible());
    }

    void scannedPageIsRecorded()
    {
        readyToStore("007");
        answerRecordWindow({"5"});
        QVERIFY(scanAndWait());
        // The folder is made from the number 7, while the file name keeps the typed text "007".
        const QString folder = MakeDossierDir(7, baseDir.path());
        QVERIFY(QFileInfo::exists(folder + "/007_1.jpg"));
        QCOMPARE(GetDossierCounter(folder), 1);
        // The saved notice came first, then the record window for the new record.
        QCOMPARE(boxes->classes, (QStringList{"TF_ShowSaved", "TF_Update"}));
        QCOMPARE(shownIds, QStringList{"ID-1"});
        QCOMPARE(row("cp, nfile, c_insura"), QStringList{"007|007_1.jpg|5"});
    }

    void capturedPageIsRecorded()
    {
        readyToStore("0012");
        QTest::mouseClick(main->ui->Btn_Start, Qt::LeftButton);
        // Capture needs a live frame, so the video is started and the test waits up to 10 s for
        // its first frame.
        QVERIFY(QTest::qWaitFor([this] { return !main->ui->VideoGrabber1->CurrentFrame().isNull(); }, 10000));
        answerRecordWindow({"1", "2", "3"});
        QTest::mouseClick(main->ui->Btn_Capture, Qt::LeftButton);
        const QString folder = MakeDossierDir(12, baseDir.path());
        QVERIFY(QFileInfo::exists(folder + "/0012_1.jpg"));
        QCOMPARE(GetDossierCounter(folder), 1);
        QCOMPARE(boxes->classes, (QStringList{"TF_ShowSaved", "TF_Update"}));
        QCOMPARE(row("cp, nfile, c_insura, cp_expert, cc"), QStringList{"0012|0012_1.jpg|1|2|3"});
        // The video is stopped so the grabber is not left running into cleanup.
        main->ui->Btn_Stop->click();
    }

    void unpreparableInsertAfterAScanShowsTheErrorOnce()
    {
        QVERIFY(db->Exec("DROP PROCEDURE _2836_images_insert_from_tarvok"));
        readyToStore("250");
        QVERIFY(scanAndWait());
        const QString folder = MakeDossierDir(250, baseDir.path());
        // The page and its counter are done before the record step fails.
        QVERIFY(QFileInfo::exists(folder + "/250_1.jpg"));
        QCOMPARE(GetDossierCounter(folder), 1);
        // The error may arrive after the scan loop has finished, hence the timed wait; exactly one
        // box is expected.
        QTRY_COMPARE_WITH_TIMEOUT(boxes->texts.size(), 1, 5000);
        QVERIFY2(boxes->texts.first().contains("_2836_images_insert_from_tarvok"), qPrintable(boxes->texts.first()));
        QCOMPARE(boxes->classes, QStringList{"TF_ShowSaved"}); // no record window
    }

    void secondRecordShowsTheFirstRecordsValues()
    {
        answerRecordWindow({"1", "2", "3", "a", "b", "c", "d", "first"});
        main->RecordStoredPage("250", "250_1.jpg");
        // No values: the second window keeps the texts of the first, and Save sends them unchanged
        // for the second record.
        answerRecordWindow({});
        main->RecordStoredPage("250", "250_2.jpg");
        QCOMPARE(shownIds, (QStringList{"ID-1", "ID-2"}));
        QCOMPARE(shownTexts.value(1), QString("1|2|3|a|b|c|d|first"));
        // Save sent them again, for the second record.
        QCOMPARE(row("nfile, c_insura, descr"), (QStringList{"250_1.jpg|1|first", "250_2.jpg|1|first"}));
    }

    void savetodbOffRecordsNothing_data()
    {
        QTest::addColumn<QString>("value");
        // Pages are recorded for "1" (init) and "2" (savetodbIsReadAtEveryPage); "0", a word and
        // an empty value record nothing and open no window.
        QTest::newRow("zero") << "0";
        QTest::newRow("a word") << "yes";
        QTest::newRow("empty") << "";
    }
    void savetodbOffRecordsNothing()
    {
        QFETCH(QString, value);
        setSaveToDb(value);
        main->RecordStoredPage("7", "7_1.jpg");
        QCOMPARE(row("nfile"), QStringList());
        QVERIFY(boxes->classes.isEmpty());
        QVERIFY(boxes->texts.isEmpty());
    }

    void savetodbIsReadAtEveryPage()
    {
        answerRecordWindow({});
        main->RecordStoredPage("7", "7_1.jpg");
        setSaveToDb("0");
        // The page stored while savetodb is "0" is skipped, so 7_2.jpg is missing from the table
        // and only two record windows open.
        main->RecordStoredPage("7", "7_2.jpg");
        setSaveToDb("2");
        main->RecordStoredPage("7", "7_3.jpg");
        QCOMPARE(row("nfile"), (QStringList{"7_1.jpg", "7_3.jpg"}));
        QCOMPARE(shownIds.size(), 2);
    }

    void insertWithoutResultOpensNothing_data()
    {
        QTest::addColumn<QString>("select");
        // Without a result set, or with one lacking s_result, there is no id: InsertToDB returns
        // false, and RecordStoredPage opens no window and shows no error.
        QTest::newRow("no result set") << "";
        QTest::newRow("other column") << "SELECT 5 AS other;";
    }
    void insertWithoutResultOpensNothing()
    {
        QFETCH(QString, select);
        QVERIFY(db->Exec("DROP PROCEDURE _2836_images_insert_from_tarvok"));
        QString body = insertProc;
        body.replace("SELECT CONCAT('ID-', LAST_INSERT_ID()) AS s_result;", select);
        QVERIFY2(db->Exec(body), qPrintable(db->Error()));
        QString id = "before";
        QCOMPARE(main->InsertToDB(id, "7", "7_1.jpg"), false);
        QCOMPARE(id, QString("before")); // untouched on failure
        main->RecordStoredPage("7", "7_2.jpg");
        QCOMPARE(row("nfile"), (QStringList{"7_1.jpg", "7_2.jpg"})); // the procedure did run
        QVERIFY(boxes->classes.isEmpty());
        QVERIFY(boxes->texts.isEmpty());
        // The connection is still usable afterwards.
        answerRecordWindow({});
        QVERIFY(db->Exec("DROP PROCEDURE _2836_images_insert_from_tarvok"));
        // Two rows already exist (7_1 and 7_2), so the restored procedure gives the next row ID-3.
        QVERIFY(db->Exec(insertProc));
        main->RecordStoredPage("7", "7_3.jpg");
        QCOMPARE(shownIds, QStringList{"ID-3"});
    }

    void failingExecutionReturnsFalse()
    {
        // Both procedures refuse while they run.
        for (const QString proc : {"_2836_images_insert_from_tarvok", "_2837_images_update_from_tarvok"})
            QVERIFY(db->Exec(QStringLiteral("DROP PROCEDURE %1").arg(proc)));
        QString refusingInsert = insertProc;
        // SIGNAL SQLSTATE '45000' raises an error with the given text; the greedy pattern replaces
        // the whole body between BEGIN and END.
        refusingInsert.replace(QRegularExpression("BEGIN .* END"),
                               "BEGIN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END");
        QString refusingUpdate = updateProc;
        refusingUpdate.replace(QRegularExpression("BEGIN .* END"),
                               "BEGIN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END");
        QVERIFY2(db->Exec(refusingInsert), qPrintable(db->Error()));
        QVERIFY2(db->Exec(refusingUpdate), qPrintable(db->Error()));

        QString id = "before";
        QCOMPARE(main->InsertToDB(id, "7", "7_1.jpg"), false);
        QCOMPARE(id, QString("before"));
        QCOMPARE(main->UpdateToDB("ID-1", "1", "2", "3", "", "", "", "", "d"), false);
        // An insert failing at execution is silent: no record window and no message box, unlike a
        // procedure that cannot be prepared, which throws.
        main->RecordStoredPage("7", "7_1.jpg");
        QVERIFY(boxes->classes.isEmpty());
        QVERIFY(boxes->texts.isEmpty());
    }

    // A procedure that answers and then fails has failed: its answer is not taken.
    void failureAfterTheFirstResultIsAFailure()
    {
        for (const QString proc : {"_2836_images_insert_from_tarvok", "_2837_images_update_from_tarvok"})
            QVERIFY(db->Exec(QStringLiteral("DROP PROCEDURE %1").arg(proc)));
        QString lateInsert = insertProc;
        lateInsert.replace("AS s_result; END",
                           "AS s_result; SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused late'; END");
        QString lateUpdate = updateProc;
        lateUpdate.replace("= id_images; END", "= id_images; SELECT 1 AS done; "
                                               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused late'; END");
        // Guards the replacements: if their search text did not match, the test would run the
        // normal procedures and prove nothing.
        QVERIFY2(lateInsert != insertProc && lateUpdate != updateProc, "the procedures were not rewritten");
        QVERIFY2(db->Exec(lateInsert), qPrintable(db->Error()));
        QVERIFY2(db->Exec(lateUpdate), qPrintable(db->Error()));

        QString id = "before";
        QCOMPARE(main->InsertToDB(id, "7", "7_1.jpg"), false);
        QCOMPARE(id, QString("before"));
        QCOMPARE(main->UpdateToDB("ID-1", "1", "2", "3", "", "", "", "", "d"), false);
        answerRecordWindow({});
        main->RecordStoredPage("7", "7_2.jpg");
        QCOMPARE(shownIds, QStringList());
        QVERIFY(boxes->classes.isEmpty());
        QVERIFY(boxes->texts.isEmpty());
    }

    void failingUpdateStillClosesTheWindow()
    {
        QVERIFY(db->Exec("DROP PROCEDURE _2837_images_update_from_tarvok"));
        QString refusingUpdate = updateProc;
        refusingUpdate.replace(QRegularExpression("BEGIN .* END"),
                               "BEGIN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END");
        QVERIFY2(db->Exec(refusingUpdate), qPrintable(db->Error()));
        answerRecordWindow({"9"});
        main->RecordStoredPage("7", "7_1.jpg");
        QCOMPARE(shownIds, QStringList{"ID-1"});
        QVERIFY(!F_Update->isVisible());
        QVERIFY(boxes->texts.isEmpty()); // nothing reported
        // The failed update leaves c_insura NULL, which row() reads as an empty string, yet the
        // window still closed with nothing reported.
        QCOMPARE(row("c_insura"), QStringList{""});
    }

    void unpreparableProcedureRaises_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::newRow("missing procedure") << QStringList{"DROP PROCEDURE _2836_images_insert_from_tarvok"};
        QTest::newRow("missing parameter")
            << QStringList{"DROP PROCEDURE _2836_images_insert_from_tarvok",
                           "CREATE PROCEDURE _2836_images_insert_from_tarvok(IN cp VARCHAR(50)) "
                           "BEGIN SELECT 1 AS s_result; END"};
    }
    void unpreparableProcedureRaises()
    {
        QFETCH(QStringList, change);
        for (const QString &statement : change)
            QVERIFY2(db->Exec(statement), qPrintable(db->Error()));
        // A missing procedure, or one with too few parameters, fails at preparation, and
        // RecordStoredPage throws Error instead of returning quietly.
        QVERIFY_THROWS_EXCEPTION(Error, main->RecordStoredPage("7", "7_1.jpg"));
        QVERIFY(boxes->classes.isEmpty()); // no record window
    }

    void saveThatCannotPrepareKeepsTheWindowOpen()
    {
        QVERIFY(db->Exec("DROP PROCEDURE _2837_images_update_from_tarvok"));
        int showings = 0;
        // The handler runs once per showing; showings proves the window was shown only once,
        // because the failing Save kept it open.
        boxes->onOtherModal = [&](QWidget *modal) {
            auto *window = qobject_cast<TF_Update *>(modal);
            QVERIFY(window);
            if (showings++ == 0) {
                window->ui->E_descr->setText("kept");
                QTimer::singleShot(0, window, [window] { QTest::mouseClick(window->ui->BitBtn1, Qt::LeftButton); });
                // The error box comes, the window stays; then the procedure is back and Save closes it.
                QTimer::singleShot(300, window, [this, window] {
                    QVERIFY(window->isVisible());
                    QCOMPARE(window->ui->E_descr->text(), QString("kept"));
                    QVERIFY(db->Exec(updateProc));
                    QTest::mouseClick(window->ui->BitBtn1, Qt::LeftButton);
                });
            }
        };
        main->RecordStoredPage("7", "7_1.jpg");
        QCOMPARE(showings, 1);
        QCOMPARE(boxes->texts.size(), 1);
        QVERIFY2(boxes->texts.first().contains("_2837_images_update_from_tarvok"), qPrintable(boxes->texts.first()));
        QCOMPARE(row("descr"), QStringList{"kept"});
    }

    // A database slower than the query timeout: the insert and the update wait for it, however long
    // it takes, under the busy cursor, and the record is written. Another session holds the table
    // locked for longer than the query timeout (and, for the insert, than the client's old read
    // limit of the query timeout plus ten seconds).
    void slowDatabaseStillRecords()
    {
        // One second, and the connection is made again, since the timeout is taken when
        // connecting.
        main->Connection1->SetQueryTimeout(1);
        main->Connection1->Connect(); // the timeout is taken at connect
        QVERIFY(main->Connection1->Connected());
        // The fixture's own session locks images, starts the clock and unlocks after `seconds`,
        // noting the cursor just before; the unlock runs from a timer, so it fires only if the
        // event loop keeps turning while the call waits.
        const auto holdLock = [this](int seconds, QElapsedTimer &clock, QString &cursorMeanwhile) {
            QVERIFY2(db->Exec("LOCK TABLES images WRITE"), qPrintable(db->Error()));
            clock.start();
            QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, main, [this, &cursorMeanwhile] {
                const QCursor *cursor = QApplication::overrideCursor();
                cursorMeanwhile = cursor && cursor->shape() == Qt::WaitCursor ? "busy" : "plain";
                QVERIFY(db->Exec("UNLOCK TABLES"));
            });
        };

        answerRecordWindow({"12", "34", "56", "ul", "ur", "ll", "lr", "late"});
        QElapsedTimer insertClock, updateClock;
        QString insertCursor, updateCursor;
        // Wraps the answer set just above: the table is locked again before that answer queues
        // Save, so the update meets a locked table.
        boxes->onOtherModal = [this, &holdLock, &updateClock, &updateCursor,
                               answer = boxes->onOtherModal](QWidget *modal) {
            // The update is sent while the table is locked again.
            if (qobject_cast<TF_Update *>(modal))
                holdLock(3, updateClock, updateCursor);
            answer(modal);
        };
        // Thirteen seconds outlasts both the one-second query timeout and the eleven seconds of
        // the client's old read limit; 12000 ms below leaves room for timer slack, and 2500 ms
        // does the same for the update's 3 s lock.
        holdLock(13, insertClock, insertCursor);
        main->RecordStoredPage("007", "007_1.jpg");
        // Past the query timeout (1 s) and the old client limit (11 s): the calls waited for the lock.
        QVERIFY2(insertClock.elapsed() >= 12000, qPrintable(QString::number(insertClock.elapsed())));
        QVERIFY2(updateClock.isValid() && updateClock.elapsed() >= 2500,
                 qPrintable(QString::number(updateClock.elapsed())));
        QCOMPARE(insertCursor, QString("busy"));
        QCOMPARE(updateCursor, QString("busy"));
        QCOMPARE(shownIds, QStringList{"ID-1"});
        QCOMPARE(boxes->texts, QStringList());
        QCOMPARE(row("cp, nfile, c_insura, descr"), QStringList{QStringLiteral("007|007_1.jpg|12|late")});
        QVERIFY(!F_Update->isVisible());
        // The busy cursor is removed once both calls are done.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void codeFieldsTakeDigitsOnly()
    {
        QList<QLineEdit *> edits = editsOf(F_Update);
        for (QLineEdit *e : edits)
            e->clear();
        for (QLineEdit *e : edits)
            QTest::keyClicks(e, "1a2-b3");
        // Only the first three fields filter the input: "1a2-b3" becomes "123", while the five
        // from E_UL on keep every character.
        QCOMPARE(F_Update->ui->E_c_insura->text(), QString("123"));
        QCOMPARE(F_Update->ui->E_cp_expert->text(), QString("123"));
        QCOMPARE(F_Update->ui->E_cc->text(), QString("123"));
        for (QLineEdit *e : edits.mid(3))
            QCOMPARE(e->text(), QString("1a2-b3"));
    }

    // Esc and Return must not close the record window; the close box closes it without sending the
    // update.
    void escAndEnterLeaveTheWindowOpen()
    {
        bool stillOpen = false;
        boxes->onOtherModal = [&](QWidget *modal) {
            auto *window = qobject_cast<TF_Update *>(modal);
            QVERIFY(window);
            boxes->onOtherModal = nullptr;
            QTimer::singleShot(0, window, [&stillOpen, window] {
                QTest::keyClick(window->ui->E_descr, Qt::Key_Escape);
                QTest::keyClick(window->ui->E_descr, Qt::Key_Return);
                stillOpen = window->isVisible();
                window->close(); // the close box sends nothing
            });
        };
        main->RecordStoredPage("7", "7_1.jpg");
        QVERIFY(stillOpen);
        // The update never ran, so c_insura stays NULL and reads as an empty string.
        QCOMPARE(row("c_insura"), QStringList{""}); // the update never ran
    }
};

// TestPageRecords declares Q_OBJECT inside this .cpp, so tst_pagerecords.moc must be included
// after the class.
TARVOK_TEST_MAIN(TestPageRecords)
#include "tst_pagerecords.moc"
