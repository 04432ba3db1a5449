// The Camera page of the main window on the real widgets, previewing the test-pattern devices
// that TARVOK_TEST_CAMERAS adds (set to 2 by the test's ctest entry).
#include "app/TF_Main.h"
#include "dossier/Dossier.h"
#include "platform/imaging/PageCodec.h"
#include "platform/options/IniFile.h"
#include "platform/video/VideoGrabber.h"
#include "support/CapturePageTest.h"
#include "support/Files.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

namespace {

// The expected message texts, compared exactly against the answerer's recorded texts, so a change
// to the window's wording must also be made here.
const QString notStarted = QStringLiteral("قبل از تصویر برداری ، وبکم باید استارت شده باشد.");
const QString folderWarning = QStringLiteral("مسیر ذخیره را مشخص کنید");
const QString numberWarning = QStringLiteral("شماره پرونده را وارد کنید");
// Milliseconds, passed to QTest::qWaitFor by both frame waits; a frame that does not arrive within
// this time makes the wait return false, and the check then fails instead of hanging.
const int frameTimeout = 10000;

} // namespace

// Each slot drives the real main window through its named child controls. init and cleanup run
// beginSession and endSession around every slot, each slot opens the window itself through
// openWindow, and results are read back from the answerer's records and from the files under base.
class TestCamera : public QObject, CapturePageTest {
    Q_OBJECT

    TF_Main *w() { return F_Main; }
    // Each accessor looks its control up by object name on every call, so these names must match
    // the object names in the main window's form.
    QToolButton *start() { return control<QToolButton>("Btn_Start"); }
    QToolButton *stop() { return control<QToolButton>("Btn_Stop"); }
    QToolButton *capture() { return control<QToolButton>("Btn_Capture"); }
    QLineEdit *number() { return control<QLineEdit>("E_Parvande"); }
    QLineEdit *folder() { return control<QLineEdit>("E_Dir"); }
    QComboBox *cameras() { return control<QComboBox>("Com_SourceCamera"); }
    QComboBox *frameSizes() { return control<QComboBox>("Com_Size"); }
    QComboBox *previewSizes() { return control<QComboBox>("Com_PerSize"); }
    VideoGrabber *camera() { return control<VideoGrabber>("VideoGrabber1"); }

    // Only right for dossier numbers in the 0-99 bucket: 7 gives base/0-9999/0-99/7, and 7 is the
    // only number these slots store under.
    QString dossierFolder(const QString &n) { return base + "/0-9999/0-99/" + n; }

    using CapturePageTest::choose;
    // Selects by visible text; when the list lacks the text, findText gives -1 and that index is
    // passed on unchanged.
    static void choose(QComboBox *list, const QString &text) { choose(list, list->findText(text)); }

    // Polls until the grabber's current frame has exactly this size, so it also waits out frames
    // still arriving at the old size after a size change.
    bool waitForFrame(QSize size)
    {
        return QTest::qWaitFor([&] { return camera()->CurrentFrame().size() == size; }, frameTimeout);
    }

    // Start pressed with the base folder and the dossier number set; preview running.
    bool startWith(const QString &dossier)
    {
        // Folder and number are set before the click so that Start's own checks pass; the result
        // is true only when Start stayed down, the grabber is previewing and a first non-null
        // frame arrived within frameTimeout, checked in that order.
        folder()->setText(base);
        number()->setText(dossier);
        QTest::mouseClick(start(), Qt::LeftButton);
        return start()->isChecked() && camera()->IsPreviewing() &&
               QTest::qWaitFor([&] { return !camera()->CurrentFrame().isNull(); }, frameTimeout);
    }

    // Index of the numbered pattern device in the camera list, or -1 when the list does not hold
    // it.
    int testDevice(int n) { return cameras()->findText(QStringLiteral("Test Pattern %1").arg(n)); }

    // The main window, expanded, after its first showing.
    void openWindow()
    {
        openMainWindow();
        // Ticked so that the take area is expanded; unticking it later stops the preview, as the
        // collapse slot checks.
        control<QCheckBox>("CH_EnableTake")->setChecked(true);
        // qFatal ends the whole run rather than one slot, because every later slot needs the
        // pattern devices.
        if (testDevice(1) < 0)
            qFatal("the test patterns are missing: is TARVOK_TEST_CAMERAS set?");
    }

private slots:
    void init() { beginSession(); }

    void cleanup() { endSession(); }

    void firstCaptureStartsTheCameraInstead_data()
    {
        QTest::addColumn<bool>("folderSet");
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("previewing");
        // Capture with the camera never started always shows notStarted first and then runs Start;
        // when Start's own folder or number check fails, its warning follows and no preview runs.
        QTest::newRow("checks pass") << true << "7" << QStringList{notStarted} << true;
        QTest::newRow("no folder") << false << "7" << QStringList{notStarted, folderWarning} << false;
        QTest::newRow("no number") << true << "0" << QStringList{notStarted, numberWarning} << false;
    }
    void firstCaptureStartsTheCameraInstead()
    {
        QFETCH(bool, folderSet);
        QFETCH(QString, dossier);
        QFETCH(QStringList, messages);
        QFETCH(bool, previewing);
        openWindow();
        if (folderSet)
            folder()->setText(base);
        number()->setText(dossier);
        // Neither button is down, so the capture below meets a camera that was never started.
        QVERIFY(!start()->isChecked() && !stop()->isChecked());

        QTest::mouseClick(capture(), Qt::LeftButton);

        // The exact list, in order: the not-started message, then any warning from the start
        // attempt.
        QCOMPARE(answerer->texts, messages);
        // Start is left down even in the rows where its checks failed and no preview runs.
        QVERIFY(start()->isChecked());
        QVERIFY(!stop()->isChecked());
        QCOMPARE(camera()->IsPreviewing(), previewing);
        QCOMPARE(answerer->classes.contains("QFileDialog"), !folderSet); // the folder picker opened
        QCOMPARE(frameSizes()->count() > 0, previewing);                 // the start road's step 5
        QVERIFY(!answerer->classes.contains("TF_ShowSaved"));
        // The capture only started the camera: no page, no dossier folders and no counter file
        // exist under base.
        QCOMPARE(AllFiles(base), QStringList()); // no page, no folders, no counter
    }

    void captureStoresNumberedPages()
    {
        openWindow();
        QVERIFY(startWith("007"));
        // Choosing a frame size while previewing keeps the preview running; waitForFrame then lets
        // frames of the old size drain before the capture.
        choose(frameSizes(), "320x240");
        QVERIFY(camera()->IsPreviewing());
        QVERIFY(waitForFrame(QSize(320, 240)));

        QTest::mouseClick(capture(), Qt::LeftButton);

        QCOMPARE(answerer->texts, QStringList());
        QCOMPARE(answerer->classes, QStringList{"TF_ShowSaved"});
        // The value 7 decides the folder while the typed text 007 decides the page name, so the
        // page is 007_1.jpg inside the folder named 7.
        const QString folder7 = dossierFolder("7");
        QVERIFY(QFileInfo(base + "/0-9999").isDir());
        QVERIFY(QFileInfo(base + "/0-9999/0-99").isDir());
        QCOMPARE(PageCodec::LoadJpeg(folder7 + "/007_1.jpg").size(), QSize(320, 240));
        // The counter lives in an ini file, key num in section counter; after the first page it
        // holds 1.
        QCOMPARE(IniFile(folder7 + "/db.db").ReadString("counter", "num", ""), QStringLiteral("1"));

        QTest::mouseClick(capture(), Qt::LeftButton);
        // The second capture shows a second saved notice, the counter moves to 2, and the folder
        // then holds only the two pages and db.db.
        QCOMPARE(answerer->classes, (QStringList{"TF_ShowSaved", "TF_ShowSaved"}));
        QCOMPARE(PageCodec::LoadJpeg(folder7 + "/007_2.jpg").size(), QSize(320, 240));
        QCOMPARE(GetDossierCounter(folder7), 2);
        QCOMPARE(AllFiles(folder7), (QStringList{"007_1.jpg", "007_2.jpg", "db.db"}));
        QCOMPARE(answerer->texts, QStringList());
    }

    void theCounterDecidesButNeverReplacesAPage_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("counterAfter");
        // With no counter file, 007_9.jpg is ignored and the page is 007_1.jpg; a counter of 4
        // gives 007_5.jpg though only 007_1.jpg exists; a lost counter with 007_1 and 007_2
        // present gives 007_3.jpg instead of replacing either page.
        QTest::newRow("other files") << QStringList{"007_9.jpg", "notes.txt"} << 0 << "007_1.jpg" << 1;
        QTest::newRow("counter ahead of the files") << QStringList{"007_1.jpg"} << 4 << "007_5.jpg" << 5;
        QTest::newRow("counter lost") << QStringList{"007_1.jpg", "007_2.jpg"} << 0 << "007_3.jpg" << 3;
    }
    void theCounterDecidesButNeverReplacesAPage()
    {
        QFETCH(QStringList, present);
        QFETCH(int, counter);
        QFETCH(QString, expected);
        QFETCH(int, counterAfter);
        const QString folder7 = MakeDossierDir(7, base);
        // Each present file holds its own name as its content, so a page written over it would
        // fail the byte comparison at the end.
        for (const QString &name : present) {
            QFile f(folder7 + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8());
        }
        // A counter of 0 in the data stands for no counter file at all.
        if (counter)
            IniFile(folder7 + "/db.db").WriteInteger("counter", "num", counter);
        openWindow();
        QVERIFY(startWith("007"));

        QTest::mouseClick(capture(), Qt::LeftButton);

        // The expected page must decode as a JPEG, and the counter must end at that page's number.
        QVERIFY(!PageCodec::LoadJpeg(folder7 + u'/' + expected).isNull());
        QCOMPARE(GetDossierCounter(folder7), counterAfter);
        for (const QString &name : present) { // untouched
            QFile f(folder7 + u'/' + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), name.toUtf8());
        }
    }

    void checksComeFolderFirst_data()
    {
        QTest::addColumn<bool>("folderSet");
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("both wrong") << false << "0" << QStringList{folderWarning};
        QTest::newRow("folder wrong") << false << "7" << QStringList{folderWarning};
        QTest::newRow("number wrong") << true << "0" << QStringList{numberWarning};
        QTest::newRow("number not a number") << true << "7a" << QStringList{numberWarning};
    }
    void checksComeFolderFirst()
    {
        QFETCH(bool, folderSet);
        QFETCH(QString, dossier);
        QFETCH(QStringList, messages);
        openWindow();
        QVERIFY(startWith("7")); // Start down with a running preview
        folder()->setText(folderSet ? base : QStringLiteral("C:\\"));
        number()->setText(dossier);
        // Start's own messages are dropped so that only the capture's warning is compared.
        answerer->texts.clear();
        // Focus is moved to the frame size list first, so the check below tells whether the
        // capture moved it: a number warning sends focus to the number field, while a folder
        // warning opens the folder picker and leaves focus where it was.
        frameSizes()->setFocus();

        QTest::mouseClick(capture(), Qt::LeftButton);

        QCOMPARE(answerer->texts, messages);
        QCOMPARE(answerer->classes.contains("QFileDialog"), !folderSet);
        QCOMPARE(w()->focusWidget(), folderSet ? static_cast<QWidget *>(number()) : frameSizes());
        QVERIFY(!answerer->classes.contains("TF_ShowSaved"));
        QCOMPARE(AllFiles(base), QStringList());
        QVERIFY(camera()->IsPreviewing()); // a failed check leaves the preview alone
    }

    void previewSizeAppliesAtTheNextStartOrCameraChange_data()
    {
        QTest::addColumn<bool>("byCameraChange");
        QTest::newRow("start") << false;
        QTest::newRow("camera change") << true;
    }
    void previewSizeAppliesAtTheNextStartOrCameraChange()
    {
        QFETCH(bool, byCameraChange);
        openWindow();
        // The grabber's size before any Start, with no w or h stored.
        QCOMPARE(camera()->size(), QSize(320, 240)); // no stored size yet
        QVERIFY(startWith("7"));
        QCOMPARE(camera()->size(), QSize(352, 288)); // the list's "352*288", selected at every start
        QCOMPARE(option("w"), QStringLiteral("352"));
        QCOMPARE(option("h"), QStringLiteral("288"));

        // The preview list writes sizes with an asterisk, the frame size list with an x; choosing
        // here changes neither the grabber's size nor the stored w and h.
        choose(previewSizes(), "640*480");
        QCOMPARE(camera()->size(), QSize(352, 288)); // nothing yet
        QCOMPARE(option("w"), QStringLiteral("352"));

        // Either a Start click or a camera change applies the chosen 640*480, stores w and h and
        // the camera index, and the preview is running afterwards in both rows.
        if (byCameraChange)
            choose(cameras(), testDevice(2));
        else
            QTest::mouseClick(start(), Qt::LeftButton);
        QCOMPARE(camera()->size(), QSize(640, 480));
        QCOMPARE(option("w"), QStringLiteral("640"));
        QCOMPARE(option("h"), QStringLiteral("480"));
        QCOMPARE(option("SourceCamera"), QString::number(cameras()->currentIndex()));
        QVERIFY(camera()->IsPreviewing());
    }

    void storedPreviewSizeShowsUntilTheFirstStart()
    {
        // A stored 640 by 480 is applied to the grabber when the window opens, though the list
        // still shows 352*288; the first Start then selects 352*288 again and overwrites the
        // stored width.
        IniFile(optionsPath()).WriteInteger("Option", "w", 640);
        IniFile(optionsPath()).WriteInteger("Option", "h", 480);
        openWindow();
        QCOMPARE(camera()->size(), QSize(640, 480));
        QCOMPARE(previewSizes()->currentText(), QStringLiteral("352*288"));
        QVERIFY(startWith("7"));
        QCOMPARE(camera()->size(), QSize(352, 288));
        QCOMPARE(option("w"), QStringLiteral("352"));
    }

    void frameSizeChange_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("while previewing") << false;
        QTest::newRow("while stopped") << true;
    }
    // While previewing, a frame size change restarts the preview by itself; while stopped it only
    // changes the list, Stop stays down, and the new size waits for the next Start.
    void frameSizeChange()
    {
        QFETCH(bool, stopped);
        openWindow();
        QVERIFY(startWith("7"));
        QCOMPARE(frameSizes()->currentText(), QStringLiteral("640x480")); // the device's default
        QVERIFY(waitForFrame(QSize(640, 480)));
        if (stopped) {
            QTest::mouseClick(stop(), Qt::LeftButton);
            QVERIFY(!camera()->IsPreviewing());
        }

        choose(frameSizes(), "1920x1080");

        QCOMPARE(camera()->IsPreviewing(), !stopped);
        QCOMPARE(stop()->isChecked(), stopped);
        if (stopped) {
            QCOMPARE(frameSizes()->currentText(), QStringLiteral("1920x1080")); // as the operator left it
            QTest::mouseClick(start(), Qt::LeftButton);
        }
        // In both rows frames of the new size arrive, the list keeps the choice, and no message
        // was shown.
        QVERIFY(waitForFrame(QSize(1920, 1080)));
        QCOMPARE(frameSizes()->currentText(), QStringLiteral("1920x1080"));
        QCOMPARE(answerer->texts, QStringList());
    }

    // A frame size change runs the number check: with the number cleared it shows the number
    // warning and stops the preview, yet Start stays down.
    void frameSizeChangeWithTheNumberCleared()
    {
        openWindow();
        QVERIFY(startWith("7"));
        number()->clear();
        choose(frameSizes(), "320x240");
        QCOMPARE(answerer->texts, QStringList{numberWarning});
        QVERIFY(!camera()->IsPreviewing());
        QVERIFY(start()->isChecked());
        // Capture still passes the camera-on test once a number is typed.
        number()->setText("7");
        // Capture then stores a 320x240 page without adding a message: the list still holds only
        // the earlier warning.
        QTest::mouseClick(capture(), Qt::LeftButton);
        QCOMPARE(answerer->texts, QStringList{numberWarning});
        QCOMPARE(PageCodec::LoadJpeg(dossierFolder("7") + "/7_1.jpg").size(), QSize(320, 240));
    }

    // Unticking the take box stops the preview while Start stays down, and ticking it again does
    // not restart the preview.
    void collapseStopsThePreviewButCaptureStillStores()
    {
        openWindow();
        QVERIFY(startWith("7"));
        auto *enableTake = control<QCheckBox>("CH_EnableTake");
        enableTake->setChecked(false);
        QVERIFY(!camera()->IsPreviewing());
        QVERIFY(start()->isChecked());
        enableTake->setChecked(true);
        QVERIFY(!camera()->IsPreviewing());

        QTest::mouseClick(capture(), Qt::LeftButton);

        QCOMPARE(answerer->texts, QStringList());
        QCOMPARE(answerer->classes, QStringList{"TF_ShowSaved"});
        // The page comes at 640x480, the device's default frame size, though no preview ran; the
        // capture neither shows a message nor restarts the preview.
        QCOMPARE(PageCodec::LoadJpeg(dossierFolder("7") + "/7_1.jpg").size(), QSize(640, 480));
        QCOMPARE(GetDossierCounter(dossierFolder("7")), 1);
        QVERIFY(!camera()->IsPreviewing());
        // Start brings the preview back without raising Start first.
        QTest::mouseClick(start(), Qt::LeftButton);
        QVERIFY(camera()->IsPreviewing());
    }

    // A stored index that names no camera (-1 is stored by a start while no camera was listed)
    // leaves the list without a selection and the component on its default, the first camera:
    // Start previews it, the list then shows it, and its index is stored.
    void storedIndexNamingNoCameraKeepsTheFirstCamera_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("none (-1)") << -1;
        QTest::newRow("beyond the list") << 99;
    }
    void storedIndexNamingNoCameraKeepsTheFirstCamera()
    {
        QFETCH(int, stored);
        IniFile(optionsPath()).WriteInteger("Option", "SourceCamera", stored);
        openWindow();
        // Neither stored value, -1 or 99, matches a list entry, so no entry is selected while the
        // grabber stays on device 0.
        QCOMPARE(cameras()->currentIndex(), -1);
        QCOMPARE(camera()->VideoDevice(), 0);
        QCOMPARE(option("SourceCamera"), QString::number(stored)); // the first showing writes nothing
        // The joined messages make a failed start readable in the test log.
        QVERIFY2(startWith("7"), qPrintable(answerer->texts.join(" / ")));
        QCOMPARE(camera()->VideoDevice(), 0);
        // After Start the list shows device 0 and the stored index is rewritten to 0.
        QCOMPARE(cameras()->currentIndex(), 0);
        QCOMPARE(option("SourceCamera"), QStringLiteral("0"));

        QTest::mouseClick(capture(), Qt::LeftButton);
        // No captioned box appeared, only the saved notice.
        QCOMPARE(answerer->captions, QStringList());
        QCOMPARE(answerer->classes, QStringList{"TF_ShowSaved"});
        QVERIFY(QFileInfo::exists(dossierFolder("7") + "/7_1.jpg"));
    }

    // The stored choice is the camera in use, not only the one the list shows: the preview and the
    // captured pages come from it.
    void storedCameraIsTheOneInUse()
    {
        // The index comes from a separate VideoGrabber's newline-separated device list, so it does
        // not depend on the window's list.
        const int second = int(VideoGrabber().VideoDevices().split(u'\n').indexOf("Test Pattern 2"));
        QVERIFY(second >= 0);
        IniFile(optionsPath()).WriteInteger("Option", "SourceCamera", second);
        openWindow();
        // The stored index selects both the list entry and the grabber's device when the window
        // opens, and Start keeps that device.
        QCOMPARE(cameras()->currentIndex(), second);
        QCOMPARE(camera()->VideoDevice(), second);
        QVERIFY2(startWith("7"), qPrintable(answerer->texts.join(" / ")));
        QCOMPARE(camera()->VideoDevice(), second);
        QCOMPARE(cameras()->currentText(), QStringLiteral("Test Pattern 2"));
        QCOMPARE(option("SourceCamera"), QString::number(second));
    }

    void cameraChoiceAndDeviceSelectedEvent()
    {
        openWindow();
        const int second = testDevice(2);
        // A choice in the list sets the grabber's device and stores its index at once, without
        // starting a preview.
        choose(cameras(), second);
        QCOMPARE(camera()->VideoDevice(), second);
        QCOMPARE(option("SourceCamera"), QString::number(second));
        QVERIFY(!camera()->IsPreviewing()); // the camera change starts nothing

        // The control selecting a device by itself shows in the list and stores nothing.
        camera()->setVideoDevice(testDevice(1));
        // The list follows the grabber's own device change, but SourceCamera still holds the
        // earlier choice.
        QCOMPARE(cameras()->currentIndex(), testDevice(1));
        QCOMPARE(option("SourceCamera"), QString::number(second));
    }

    void captureIntoAVanishedBaseFolder()
    {
        openWindow();
        QVERIFY(startWith("7"));
        // The folder exists while it is typed into the field and is removed before the capture, so
        // the capture meets a base folder that has vanished.
        const QString gone = base + "/gone";
        QVERIFY(QDir().mkdir(gone));
        folder()->setText(gone);
        QVERIFY(QDir().rmdir(gone));

        QTest::mouseClick(capture(), Qt::LeftButton);

        // Exactly one error, captioned Error and naming the counter file under the vanished
        // folder; nothing is created under base, so the vanished folder was not made again.
        QCOMPARE(answerer->texts.size(), 1);
        QVERIFY2(answerer->texts[0].contains(gone + "/0-9999/0-99/7/db.db"), qPrintable(answerer->texts[0]));
        QCOMPARE(answerer->captions, QStringList{"Error"});
        QVERIFY(!answerer->classes.contains("TF_ShowSaved"));
        QCOMPARE(AllFiles(base), QStringList());
    }

    void aPageThatCannotBeWrittenIsReportedNotNoticed()
    {
        openWindow();
        QVERIFY(startWith("7"));
        // Device -1 leaves the grabber with no camera, so the capture has no frame to write.
        camera()->setVideoDevice(-1); // the camera is gone

        QTest::mouseClick(capture(), Qt::LeftButton);

        const QString page = dossierFolder("7") + "/7_1.jpg";
        QCOMPARE(answerer->texts.size(), 1);
        QVERIFY2(answerer->texts[0].contains(page), qPrintable(answerer->texts[0]));
        QVERIFY(!answerer->classes.contains("TF_ShowSaved"));
        QVERIFY(!QFileInfo::exists(page));
        // The counter already reads 1 though no page exists, so by the counter rule above the next
        // capture would take 7_2.jpg.
        QCOMPARE(GetDossierCounter(dossierFolder("7")), 1); // the number is used up
    }

    // A full disk: the operator reads the system's reason; no empty or cut page is left and the
    // counter keeps its value.
    void aFullDiskNamesTheReasonAndLeavesNoPage()
    {
        // A 256 KiB file system; the slot is skipped with SmallDisk's reason when it cannot be
        // mounted.
        SmallDisk disk(256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.whyNot()));
        openWindow();
        QVERIFY(startWith("7"));
        folder()->setText(disk.path());
        // The dossier folder and a counter of 4 are written before the disk is filled, so the
        // capture aims at 7_5.jpg.
        const QString dossier = MakeDossierDir(7, disk.path());
        writeAll(dossier + "/db.db", "[counter]\nnum=4\n");
        disk.fill();

        QTest::mouseClick(capture(), Qt::LeftButton);

        QCOMPARE(answerer->texts.size(), 1);
        // The message starts with the page's path followed by the system's reason.
        QVERIFY2(answerer->texts[0].startsWith("Cannot write picture " + dossier + "/7_5.jpg: No space left on device"),
                 qPrintable(answerer->texts[0]));
        QVERIFY(!answerer->classes.contains("TF_ShowSaved"));
        // The counter file is byte-identical, and no other file, hidden ones included, is left in
        // the folder: neither a partial page nor a temporary file.
        QCOMPARE(readAll(dossier + "/db.db"), QByteArray("[counter]\nnum=4\n"));
        QCOMPARE(QDir(dossier).entryList(QDir::Files | QDir::Hidden), QStringList{"db.db"});
    }

    void f5DoesNothing()
    {
        openWindow();
        folder()->setText(base);
        number()->setText("7");
        // F5 is sent both to the window and to the number field; neither starts the camera, shows
        // a message or writes a file.
        QTest::keyClick(w(), Qt::Key_F5);
        QTest::keyClick(number(), Qt::Key_F5);
        QVERIFY(!start()->isChecked());
        QCOMPARE(answerer->texts, QStringList());
        QCOMPARE(AllFiles(base), QStringList());
    }

    void settingsButtonOpensTheDeviceDialog()
    {
        openWindow();
        QTest::mouseClick(control<QToolButton>("Btn_Settings"), Qt::LeftButton);
        // The only window recorded is the device settings dialog.
        QCOMPARE(answerer->classes, QStringList{"video::DeviceSettingsDialog"});
    }
};

TARVOK_TEST_MAIN(TestCamera)
#include "tst_camera.moc"
