// The Scaner page of the main window on the real widgets, scanning from the SANE test backend
// (three virtual scanners, all named "frontend-tester"; see tests/support/sane).
#include "app/TF_Main.h"
#include "dossier/Dossier.h"
#include "platform/imaging/PageCodec.h"
#include "platform/scan/SaneLibrary.h"
#include "platform/scan/Scanner.h"
#include "platform/scan/SourceDialog.h"
#include "platform/ui/ImageControl.h"
#include "platform/options/IniFile.h"
#include "support/CapturePageTest.h"
#include "support/Files.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <atomic>
#include <thread>

namespace {

// The expected message texts, compared exactly against the answerer's recorded texts.
const QString noPicture = QStringLiteral("تصویری برای ذخیره موجود نیست");
const QString folderWarning = QStringLiteral("مسیر ذخیره را مشخص کنید");
const QString numberWarning = QStringLiteral("شماره پرونده را وارد کنید");

// Truncates any earlier content; a file that cannot be opened ends the whole run through qFatal.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// What a JPEG file says about itself: its components and its luminance quantisation table.
struct JpegFacts {
    // Stays 0 when no frame header was read.
    int components = 0;
    QList<int> luminance; // zig-zag order, as stored
};

// Walks the marker segments from just after the two SOI bytes: each segment is 0xFF, a marker byte
// and a two-byte big-endian length that counts itself, so the next one starts 2 + length bytes
// further. The walk ends at the scan header, at any byte that is not 0xFF, or near the end; a file
// that cannot be opened gives empty facts.
JpegFacts readJpeg(const QString &path)
{
    QFile f(path);
    JpegFacts facts;
    if (!f.open(QIODevice::ReadOnly))
        return facts;
    const QByteArray b = f.readAll();
    // Reads past the end give 0, so a cut file ends the walk instead of indexing out of range.
    auto byte = [&](qsizetype i) { return i < b.size() ? int(uchar(b.at(i))) : 0; };
    qsizetype i = 2; // after SOI
    while (i + 4 <= b.size() && byte(i) == 0xFF) {
        const int marker = byte(i + 1);
        const int length = byte(i + 2) << 8 | byte(i + 3);
        if (marker == 0xDB) {
            // One quantisation segment can hold several tables, stepped here as 65 bytes each: one
            // byte of precision and id, then 64 entries. A segment of length 132 holds two, at
            // offsets 4 and 69 from the marker.
            for (qsizetype t = i + 4; t < i + 2 + length; t += 65) {
                const int precisionAndId = byte(t);
                // Only table id 0 with precision 0 is collected; a second such table would be
                // appended after the first.
                if ((precisionAndId & 0x0F) == 0 && (precisionAndId >> 4) == 0)
                    for (int k = 0; k < 64; ++k)
                        facts.luminance << byte(t + 1 + k);
            }
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // The component count follows the marker, the length, the precision byte and the
            // two-byte height and width, at offset 9.
            facts.components = byte(i + 9);
        } else if (marker == 0xDA) {
            // Entropy-coded data follows the scan header, so the walk stops there.
            break;
        }
        i += 2 + length;
    }
    return facts;
}

// libjpeg's standard luminance table scaled for quality 90, in zig-zag order.
QList<int> luminanceAtQuality90()
{
    const int standard[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                              14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                              18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    QList<int> table;
    // Each entry is picked in zig-zag order from the row-major table, scaled by 20 percent with
    // rounding and kept within 1..255; the first is (16 * 20 + 50) / 100 = 3, and the last,
    // standard 99, gives (1980 + 50) / 100 = 20.
    for (int k = 0; k < 64; ++k)
        table << std::clamp((standard[zigzag[k]] * 20 + 50) / 100, 1, 255);
    return table;
}

} // namespace

// Each slot drives the real main window's scanner page through named controls, with the sources at
// F_Main->Twain; init and cleanup run beginSession and endSession around every slot, and results
// are read from the answerer's records, the held picture and the files under base.
class TestScannerPage : public QObject, CapturePageTest {
    Q_OBJECT

    QComboBox *sources() { return control<QComboBox>("Com_SourceScaner"); }
    // Each accessor looks its control up by object name on every call, so these names must match
    // the form's object names.
    QPushButton *scan() { return control<QPushButton>("Btn_Scaner"); }
    QPushButton *savePicture() { return control<QPushButton>("Btn_SavePicture"); }
    QPushButton *reload() { return control<QPushButton>("Btn_Reload"); }
    QCheckBox *autoSave() { return control<QCheckBox>("Ch_AutoSave"); }
    QCheckBox *fit() { return control<QCheckBox>("CH_Fit"); }
    QCheckBox *showUI() { return control<QCheckBox>("Ch_ShowUI"); }
    QLineEdit *number() { return control<QLineEdit>("E_Parvande"); }
    QLineEdit *folder() { return control<QLineEdit>("E_Dir"); }
    ImageControl *holder() { return control<ImageControl>("ImgHolder"); }
    QScrollArea *box() { return control<QScrollArea>("ContainImage"); }

    // Folders of the two dossiers these tests store into.
    QString dossierFolder(const QString &n) { return base + (n == "7" ? "/0-9999/0-99/7" : "/0-9999/200-299/" + n); }

    // Expanded on the Scaner page, so that the page's controls have their real sizes.
    void expand()
    {
        // The take area is ticked and tab index 1 shown; QTRY_VERIFY then waits until the scroll
        // box is visible and laid out larger than 300 by 200 before size-dependent checks run.
        control<QCheckBox>("CH_EnableTake")->setChecked(true);
        control<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QTRY_VERIFY(box()->isVisible() && box()->width() > 300 && box()->height() > 200);
    }

    // Until every source has finished its transfer, the save road included.
    bool waitIdle()
    {
        // Done when no source is enabled and none has a transfer running, within 20 seconds; the
        // source list is read again on every poll.
        return QTest::qWaitFor(
            [] {
                for (int i = 0; i < F_Main->Twain->SourceCount(); ++i) {
                    ScannerSource *s = F_Main->Twain->Source(i);
                    if (s->IsEnabled() || s->TransferRunning())
                        return false;
                }
                return true;
            },
            20000);
    }

    // True means only that every source became idle, not that a page came, so slots that expect
    // nothing still require it.
    bool pressScan()
    {
        QTest::mouseClick(scan(), Qt::LeftButton);
        return waitIdle();
    }

    // Base folder and number set, a scanner chosen (the first showing selects none here).
    void readyToScan(const QString &dossier = QStringLiteral("250"))
    {
        folder()->setText(base);
        number()->setText(dossier);
        // Index 0 is chosen only when nothing is selected; an existing selection is kept.
        if (sources()->currentIndex() < 0)
            sources()->setCurrentIndex(0);
    }

private slots:
    void init()
    {
        // Cleared on both sides of every slot so that the missing library path one slot sets
        // cannot reach another.
        qunsetenv("TARVOK_SANE_LIBRARY");
        beginSession();
    }

    void cleanup()
    {
        endSession();
        qunsetenv("TARVOK_SANE_LIBRARY");
    }

    void creationListsEverySourceAndSelectsTheLast()
    {
        // Without the first showing, the list holds all three sources with the last one selected,
        // no message was shown, and no options file exists yet.
        openMainWindow(false);
        QCOMPARE(sources()->count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sources()->itemText(i), QStringLiteral("frontend-tester"));
        QCOMPARE(sources()->currentIndex(), 2);
        QVERIFY(answerer->texts.isEmpty());
        QVERIFY(!QFile::exists(optionsPath())); // nothing written
    }

    void firstShowingSelectsTheStoredName_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("selected");
        // A missing or unknown name selects nothing; the stored name matches regardless of letter
        // case and selects the first of the three equal entries.
        QTest::newRow("missing") << QByteArray() << -1;
        QTest::newRow("same text") << QByteArray("SourceScaner=frontend-tester\n") << 0;
        QTest::newRow("other letter case") << QByteArray("SourceScaner=FRONTEND-Tester\n") << 0;
        QTest::newRow("no such source") << QByteArray("SourceScaner=Flatbed 3000\n") << -1;
    }
    void firstShowingSelectsTheStoredName()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, selected);
        writeFile(optionsPath(), "[Option]\n" + stored);
        openMainWindow();
        QCOMPARE(sources()->currentIndex(), selected);
        // The stored value stays as written: mid(13) drops the 13 characters of SourceScaner= and
        // trimmed drops the newline, so FRONTEND-Tester is expected back unchanged.
        QCOMPARE(IniFile(optionsPath()).ReadString("Option", "SourceScaner", "<none>"),
                 stored.isEmpty() ? QStringLiteral("<none>") : QString::fromUtf8(stored.mid(13).trimmed()));
    }

    void reloadSelectsTheLastWithoutWriting()
    {
        openMainWindow();
        choose(sources(), 0);
        QCOMPARE(option("SourceScaner"),
                 QStringLiteral("frontend-tester")); // the operator's choice is stored
        // The stored value is replaced behind the window's back so that the check after Reload
        // shows whether Reload wrote anything.
        IniFile(optionsPath()).WriteString("Option", "SourceScaner", "kept");
        QTest::mouseClick(reload(), Qt::LeftButton);
        QVERIFY(WaitForScannerList(F_Main));
        QCOMPARE(sources()->count(), 3);
        // Reload selects the last entry again but leaves the stored value kept.
        QCOMPARE(sources()->currentIndex(), 2);
        QCOMPARE(option("SourceScaner"), QStringLiteral("kept"));
    }

    void optionsAreWrittenAtOnce_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QString>("key");
        // Ch_ShowUI is stored under ShowUI, unlike the other two boxes, which use their object
        // names as keys.
        QTest::newRow("show UI") << QByteArray("Ch_ShowUI") << "ShowUI";
        QTest::newRow("fit") << QByteArray("CH_Fit") << "CH_Fit";
        QTest::newRow("auto save") << QByteArray("Ch_AutoSave") << "Ch_AutoSave";
    }
    void optionsAreWrittenAtOnce()
    {
        QFETCH(QByteArray, box);
        QFETCH(QString, key);
        openMainWindow();
        auto *check = control<QCheckBox>(box.constData());
        // Each box is flipped and then flipped back, and after each change the options file must
        // already hold 1 or 0.
        for (bool state : {!check->isChecked(), check->isChecked()}) {
            check->setChecked(state);
            QCOMPARE(option(key), state ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Save Picture is enabled exactly when Auto Save is off.
        QCOMPARE(savePicture()->isEnabled(), !autoSave()->isChecked());
    }

    void scanWithAutoSaveStoresTheNextPage()
    {
        openMainWindow(); // a first run: Auto Save and Fit are on
        readyToScan();
        QVERIFY(autoSave()->isChecked());
        QVERIFY(!savePicture()->isEnabled());
        const QString dossier = MakeDossierDir(250, base);
        // A counter of 4 makes the scan store 250_5.jpg and move the counter to 5.
        writeFile(dossier + "/db.db", "[counter]\nnum=4\n");
        QVERIFY(pressScan());
        QCOMPARE(AllFiles(dossier), QStringList({"250_5.jpg", "db.db"}));
        QCOMPARE(GetDossierCounter(dossier), 5);
        QVERIFY(answerer->classes.contains("TF_ShowSaved")); // the saved notice
        QVERIFY(answerer->texts.isEmpty());
        // The page stays held, the button stays disabled.
        QVERIFY(holder()->hasPicture());
        QVERIFY(!savePicture()->isEnabled());
        const QImage stored(dossier + "/250_5.jpg");
        // The stored JPEG has the size of the picture still held.
        QCOMPARE(stored.size(), holder()->picture().size());

        // Unticking Auto Save stores the same page again under the next number.
        autoSave()->setChecked(false);
        // Unticking enables Save Picture; saving takes the next number, 250_6.jpg, and releases
        // the held picture.
        QVERIFY(savePicture()->isEnabled());
        QTest::mouseClick(savePicture(), Qt::LeftButton);
        QCOMPARE(AllFiles(dossier), QStringList({"250_5.jpg", "250_6.jpg", "db.db"}));
        QVERIFY(!holder()->hasPicture());
    }

    void scanWithoutAutoSaveHoldsThePage()
    {
        // With Auto Save stored off, the scan only holds its page; nothing is written and no
        // notice shown until Save Picture.
        writeFile(optionsPath(), "[Option]\nCh_AutoSave=0\n");
        openMainWindow();
        readyToScan("007");
        QVERIFY(savePicture()->isEnabled());
        QVERIFY(pressScan());
        QVERIFY(holder()->hasPicture());
        QCOMPARE(AllFiles(base), QStringList());
        QVERIFY(answerer->classes.isEmpty());

        QTest::mouseClick(savePicture(), Qt::LeftButton);
        const QString dossier = dossierFolder("7"); // the folder of the value, the name of the text
        QCOMPARE(AllFiles(dossier), QStringList({"007_1.jpg", "db.db"}));
        QVERIFY(!holder()->hasPicture());
        QCOMPARE(answerer->classes, QStringList({"TF_ShowSaved"}));

        // A second Save with nothing held shows noPicture and leaves the files and the counter at
        // 1.
        QTest::mouseClick(savePicture(), Qt::LeftButton);
        QCOMPARE(answerer->texts, QStringList({noPicture}));
        QCOMPARE(AllFiles(dossier), QStringList({"007_1.jpg", "db.db"}));
        QCOMPARE(GetDossierCounter(dossier), 1);
    }

    void existingPageIsNeverReplaced()
    {
        openMainWindow();
        readyToScan();
        const QString dossier = MakeDossierDir(250, base);
        // No counter file: the existing 250_1.jpg is skipped, the scan takes 250_2.jpg, the older
        // bytes stay and the counter becomes 2.
        writeFile(dossier + "/250_1.jpg", "an older page"); // db.db was lost
        QVERIFY(pressScan());
        QCOMPARE(AllFiles(dossier), QStringList({"250_1.jpg", "250_2.jpg", "db.db"}));
        QFile older(dossier + "/250_1.jpg");
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("an older page"));
        QCOMPARE(GetDossierCounter(dossier), 2);
    }

    void greyScanIsStoredAsColourJpegAtQuality90()
    {
        openMainWindow();
        readyToScan();
        QVERIFY(pressScan());
        QCOMPARE(holder()->picture().format(), QImage::Format_Grayscale8); // the test backend scans grey
        const JpegFacts facts = readJpeg(dossierFolder("250") + "/250_1.jpg");
        // The JPEG has three components even for a grey scan, and its luminance table is the
        // quality 90 one.
        QCOMPARE(facts.components, 3);
        QCOMPARE(facts.luminance, luminanceAtQuality90());
    }

    void scanChecksComeFirst_data()
    {
        QTest::addColumn<QString>("baseFolder");
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<QString>("warning");
        QTest::newRow("base folder not set") << "C:\\"
                                             << "250" << folderWarning;
        QTest::newRow("no dossier number") << "<base>"
                                           << "0" << numberWarning;
        QTest::newRow("number with a blank") << "<base>"
                                             << "250 " << numberWarning;
    }
    void scanChecksComeFirst()
    {
        QFETCH(QString, baseFolder);
        QFETCH(QString, dossier);
        QFETCH(QString, warning);
        openMainWindow();
        folder()->setText(baseFolder == "<base>" ? base : baseFolder);
        number()->setText(dossier);
        // pressScan still returns true here: the checks stop the scan before any source is opened.
        QVERIFY(pressScan());
        QCOMPARE(answerer->texts, QStringList({warning}));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!F_Main->Twain->Source(i)->IsOpen()); // no source was touched
        QVERIFY(!holder()->hasPicture());
    }

    void scanUsesTheChosenPosition()
    {
        writeFile(optionsPath(), "[Option]\nCh_AutoSave=0\n");
        openMainWindow();
        readyToScan();
        // All three entries share one name, so only the list position tells which source opens;
        // afterwards only source 1 is open.
        choose(sources(), 1); // three entries of the same name
        QVERIFY(pressScan());
        QVERIFY(holder()->hasPicture());
        QVERIFY(!F_Main->Twain->Source(0)->IsOpen());
        QVERIFY(F_Main->Twain->Source(1)->IsOpen());
        QVERIFY(!F_Main->Twain->Source(2)->IsOpen());
    }

    void nothingSelectedStopsSilently()
    {
        openMainWindow(); // no stored name: nothing selected after the first showing
        folder()->setText(base);
        number()->setText("250");
        QCOMPARE(sources()->currentIndex(), -1);
        QVERIFY(pressScan());
        // A short wait lets any late message arrive before checking that none did.
        QTest::qWait(100);
        QVERIFY(answerer->texts.isEmpty());
        QVERIFY(!holder()->hasPicture());
        QCOMPARE(AllFiles(base), QStringList());
    }

    void feederGivesOnePagePerScan()
    {
        openMainWindow();
        readyToScan();
        ScannerSource *feeder = F_Main->Twain->Source(2);
        // Source 2 is opened and switched to its feeder before it is chosen; each Scan then gives
        // one page, 250_1 and then 250_2.
        QVERIFY(feeder->OpenSource());
        QVERIFY(feeder->SetOption("source", QStringLiteral("Automatic Document Feeder")));
        choose(sources(), 2);
        QVERIFY(pressScan());
        QVERIFY(pressScan());
        QCOMPARE(AllFiles(dossierFolder("250")), QStringList({"250_1.jpg", "250_2.jpg", "db.db"}));
    }

    void sourceDialog_data()
    {
        QTest::addColumn<bool>("pressScan");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("scan") << true << QStringList({"250_1.jpg", "db.db"});
        QTest::newRow("close without scanning") << false << QStringList();
    }
    void sourceDialog()
    {
        QFETCH(bool, pressScan);
        QFETCH(QStringList, files);
        writeFile(optionsPath(), "[Option]\nShowUI=1\nSourceScaner=frontend-tester\n");
        openMainWindow();
        QVERIFY(showUI()->isChecked());
        readyToScan();
        // Modal windows other than message boxes reach this handler: the source dialog gets Scan
        // or Close by the row, and any other dialog is rejected.
        answerer->onOtherModal = [pressScan](QWidget *modal) {
            if (auto *dialog = qobject_cast<SourceDialog *>(modal)) {
                // Scan is pressed only while it is enabled.
                if (dialog->ScanButton->isEnabled() && pressScan)
                    dialog->ScanButton->click();
                else if (!pressScan)
                    dialog->CloseButton->click();
            } else if (auto *d = qobject_cast<QDialog *>(modal)) {
                d->reject();
            }
        };
        QTest::mouseClick(scan(), Qt::LeftButton);
        QVERIFY(F_Main->Twain->Source(0)->IsEnabled()); // Scan returned with the dialog up
        QVERIFY(waitIdle());
        // The source dialog was shown; the Scan row stores one page and keeps it held, the Close
        // row stores nothing and holds nothing.
        QVERIFY(answerer->classes.contains("SourceDialog"));
        QCOMPARE(AllFiles(dossierFolder("250")), files);
        QCOMPARE(holder()->hasPicture(), pressScan);
        QVERIFY(answerer->texts.isEmpty());
    }

    void scannerThatCannotBeOpenedShowsNothing()
    {
        openMainWindow();
        readyToScan();
        choose(sources(), 2);
        auto other = std::make_unique<Scanner>(); // holds the device, as another program would
        QVERIFY(other->LoadLibrary());
        other->OpenSourceManager();
        // The second Scanner's listing runs in the background; QTRY_VERIFY waits for it to finish
        // before source 2 is opened there.
        QTRY_VERIFY(!other->Listing());
        QVERIFY(other->Source(2)->OpenSource());
        // With the device held elsewhere, Scan ends with no message, no window, no held page and
        // no file.
        QVERIFY(pressScan());
        QTest::qWait(50);
        QVERIFY(answerer->texts.isEmpty());
        QVERIFY(answerer->classes.isEmpty());
        QVERIFY(!holder()->hasPicture());
        QCOMPARE(AllFiles(base), QStringList());
        // The window goes on: the scanner works once it is free.
        other.reset();
        // Once the other Scanner is destroyed the device is free, and the next Scan stores
        // 250_1.jpg.
        QVERIFY(pressScan());
        QCOMPARE(AllFiles(dossierFolder("250")), QStringList({"250_1.jpg", "db.db"}));
    }

    // A scanner that takes seconds to answer (a network scanner probed, a lamp warming up) holds
    // the SANE library meanwhile: the window is shown at once, and the list and the stored choice
    // come when the library answers.
    void startUpDoesNotWaitForTheScannerList()
    {
        // The stored name differs from the sources' name in letter case only.
        writeFile(optionsPath(), "[Option]\nSourceScaner=FRONTEND-tester\n");
        QString error;
        const std::shared_ptr<SaneLibrary> library = SaneLibrary::Load(error);
        QVERIFY2(library, qPrintable(error));
        std::atomic<bool> held{false};
        // The thread holds the library's lock for 1.5 seconds; the wait below makes sure it has
        // taken the lock before the window is built.
        std::thread slowDevice([&] {
            QMutexLocker guard(&library->lock);
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
        QVERIFY(QTest::qWaitFor([&] { return held.load(); }, 5000));
        QElapsedTimer clock;
        clock.start();
        // Cleared before the window is built; this slot creates and shows the window itself rather
        // than through openMainWindow.
        MainFormShown = false;
        new TF_Main;
        new TF_ShowSaved(F_Main);
        F_Main->show();
        // The time covers construction and show; it must stay under 500 ms, and the list must
        // still be empty while the lock is held.
        const qint64 shownAfter = clock.elapsed();
        const int countWhileListing = sources()->count();
        slowDevice.join();
        QVERIFY2(shownAfter < 500, qPrintable(QStringLiteral("shown after %1 ms").arg(shownAfter)));
        QCOMPARE(countWhileListing, 0);
        // After the lock is released the list arrives with three entries, the stored name selects
        // index 0 rather than the last, and the option keeps its letter case.
        QVERIFY(WaitForScannerList(F_Main));
        QCOMPARE(sources()->count(), 3);
        QCOMPARE(sources()->currentIndex(), 0);                              // the stored name, not the last entry
        QCOMPARE(option("SourceScaner"), QStringLiteral("FRONTEND-tester")); // nothing written
    }

    // Reload and Scan while another source's transfer holds the library between its slow reads.
    void reloadAndScanDoNotWaitForAnotherTransfer()
    {
        writeFile(optionsPath(), "[Option]\nCh_AutoSave=0\n");
        openMainWindow();
        readyToScan();
        ScannerSource *slow = F_Main->Twain->Source(0);
        QVERIFY(slow->OpenSource());
        // These options make source 0 read in small, delayed pieces so that its transfer is still
        // running while Reload and Scan are timed.
        QVERIFY(slow->SetOption("resolution", 300.0) && slow->SetOption("read-limit", true) &&
                slow->SetOption("read-limit-size", 64) && slow->SetOption("read-delay", true) &&
                slow->SetOption("read-delay-duration", 200000));
        // The first TransferProgress signal shows that the slow reads have begun.
        QSignalSpy reading(slow, &ScannerSource::TransferProgress);
        choose(sources(), 0);
        QTest::mouseClick(scan(), Qt::LeftButton);
        QVERIFY(reading.wait(5000)); // its reads have begun

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(reload(), Qt::LeftButton);
        const qint64 reloadMs = clock.elapsed();
        QVERIFY(WaitForScannerList(F_Main));
        QCOMPARE(sources()->count(), 3);

        choose(sources(), 1);
        clock.restart();
        QTest::mouseClick(scan(), Qt::LeftButton);
        const qint64 scanMs = clock.elapsed();
        QVERIFY(slow->TransferRunning());
        // Both clicks must return within 50 ms while source 0 is still transferring.
        QVERIFY2(reloadMs < 50, qPrintable(QStringLiteral("Reload took %1 ms").arg(reloadMs)));
        QVERIFY2(scanMs < 50, qPrintable(QStringLiteral("Scan took %1 ms").arg(scanMs)));

        // The slow transfer ends; the second source's page then comes as usual.
        slow->DisableSource();
        // Disabling source 0 ends its transfer; source 1's scan then completes, its page is held
        // and no message appears.
        QVERIFY(waitIdle());
        QVERIFY(F_Main->Twain->Source(1)->IsOpen());
        QVERIFY(holder()->hasPicture());
        QVERIFY(answerer->texts.isEmpty());
    }

    void emptyFeederShowsNothing()
    {
        openMainWindow();
        readyToScan();
        choose(sources(), 2);
        ScannerSource *feeder = F_Main->Twain->Source(2);
        QVERIFY(feeder->OpenSource());
        QVERIFY(feeder->SetOption("source", QStringLiteral("Automatic Document Feeder")));
        autoSave()->setChecked(false);
        for (int sheet = 0; sheet < 10; ++sheet) // the test feeder holds ten sheets
            QVERIFY(pressScan());
        // The tenth page is cleared, so a picture after the next Scan could only have come from
        // it.
        holder()->clearPicture();
        QVERIFY(pressScan());
        // The empty feeder shows only in the source's LastError; no message reaches the operator.
        QCOMPARE(feeder->LastError(), QStringLiteral("Document feeder out of documents"));
        QVERIFY(answerer->texts.isEmpty());
        QVERIFY(!holder()->hasPicture());
    }

    void missingLibrary()
    {
        // A path to a file that does not exist makes the library load fail.
        qputenv("TARVOK_SANE_LIBRARY", "/nonexistent/libsane-missing.so.1");
        openMainWindow(false);
        const int box = int(answerer->texts.indexOf("Twain is not installed."));
        QVERIFY(box >= 0);
        // The caption checked here is the plain one, not Error.
        QCOMPARE(answerer->captions.at(box), QStringLiteral("Tarvok")); // a plain box
        QCOMPARE(sources()->count(), 0);
        F_Main->show();
        QCOMPARE(sources()->currentIndex(), -1);
        // The number of messages so far; Reload and a Scan that passes its checks must add none.
        const int boxes = int(answerer->texts.size());
        QTest::mouseClick(reload(), Qt::LeftButton);
        QCOMPARE(sources()->count(), 0);
        readyToScan();
        QVERIFY(pressScan());
        QTest::qWait(50);
        QCOMPARE(answerer->texts.size(), boxes); // Scan stopped silently after its checks
        QVERIFY(!holder()->hasPicture());
        // Its checks still run.
        number()->setText("0");
        // With the number 0 the checks still run and show the number warning.
        QTest::mouseClick(scan(), Qt::LeftButton);
        QCOMPARE(answerer->texts.last(), numberWarning);
    }

    void pageThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("base folder gone") << "gone";
        QTest::newRow("dossier folder is a file") << "file";
        QTest::newRow("read-only file system") << "readonly";
    }
    void pageThatCannotBeWritten()
    {
        QFETCH(QString, problem);
        openMainWindow();
        readyToScan();
        QString dossier;
        // gone points the base folder at a missing folder; file puts a plain file where the
        // dossier folder 250 belongs; the last row uses /proc, where no folder can be created.
        if (problem == "gone") {
            folder()->setText(base + "/gone");
            dossier = base + "/gone/0-9999/200-299/250";
        } else if (problem == "file") {
            QDir().mkpath(base + "/0-9999/200-299");
            writeFile(base + "/0-9999/200-299/250", "not a folder");
            dossier = base + "/0-9999/200-299/250";
        } else {
            // Even root cannot create folders here.
            folder()->setText("/proc");
            dossier = "/proc/0-9999/200-299/250";
        }
        QVERIFY(pressScan());
        QCOMPARE(answerer->texts.size(), 1);
        QVERIFY2(answerer->texts.constFirst().contains("250_1.jpg"), qPrintable(answerer->texts.constFirst()));
        QVERIFY(!answerer->classes.contains("TF_ShowSaved")); // no notice
        QVERIFY(holder()->hasPicture());                      // the page stays held
        // 0 for a dossier with no readable counter: none was written.
        QCOMPARE(GetDossierCounter(dossier), 0);              // the counter did not move
        QVERIFY(!QFile::exists(dossier + "/250_1.jpg"));
        // Once the folder can be written, Save Picture stores the held page.
        folder()->setText(base + "/ok");
        QDir().mkpath(base + "/ok");
        autoSave()->setChecked(false);
        QTest::mouseClick(savePicture(), Qt::LeftButton);
        // The save makes the base-relative folders itself; AllFiles lists folders and files
        // relative to base/ok, so the whole 0-9999/200-299/250 chain appears.
        QCOMPARE(AllFiles(base + "/ok"), QStringList({"0-9999", "0-9999/200-299", "0-9999/200-299/250",
                                                      "0-9999/200-299/250/250_1.jpg", "0-9999/200-299/250/db.db"}));
    }

    // A full disk: the operator reads the system's reason; no empty or cut page is left, the
    // counter keeps its value and the page stays held for another try.
    void aFullDiskNamesTheReasonAndKeepsEverything()
    {
        SmallDisk disk(256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.whyNot()));
        openMainWindow();
        readyToScan();
        folder()->setText(disk.path());
        const QString dossier = MakeDossierDir(250, disk.path());
        // A counter of 4 makes the page 250_5.jpg.
        writeAll(dossier + "/db.db", "[counter]\nnum=4\n");
        disk.fill();

        QVERIFY(pressScan());

        QCOMPARE(answerer->texts.size(), 1);
        QVERIFY2(answerer->texts[0].contains(dossier + "/250_5.jpg: No space left on device"),
                 qPrintable(answerer->texts[0]));
        QVERIFY(!answerer->classes.contains("TF_ShowSaved"));
        // The page stays held, the counter file is byte-identical, and only db.db remains, hidden
        // files included.
        QVERIFY(holder()->hasPicture());
        QCOMPARE(readAll(dossier + "/db.db"), QByteArray("[counter]\nnum=4\n"));
        QCOMPARE(QDir(dossier).entryList(QDir::Files | QDir::Hidden), QStringList{"db.db"});
        // Room again: Save Picture stores the held page.
        disk.makeRoom();
        // With room again and Auto Save off, Save Picture stores the held page as 250_5.jpg and
        // the counter becomes 5.
        autoSave()->setChecked(false);
        QTest::mouseClick(savePicture(), Qt::LeftButton);
        QVERIFY(PageCodec::LoadJpeg(dossier + "/250_5.jpg").width() > 0);
        QCOMPARE(GetDossierCounter(dossier), 5);
    }

    void counterThatCannotBeWritten()
    {
        openMainWindow();
        readyToScan();
        const QString dossier = MakeDossierDir(250, base);
        // A folder named db.db makes the counter write fail after the page itself was written.
        QDir().mkpath(dossier + "/db.db"); // a folder where the counter file belongs
        QVERIFY(pressScan());
        QCOMPARE(answerer->texts.size(), 1);
        QVERIFY2(answerer->texts.constFirst().contains("db.db"), qPrintable(answerer->texts.constFirst()));
        QVERIFY(QFile::exists(dossier + "/250_1.jpg")); // the page was written first
        QVERIFY(!answerer->classes.contains("TF_ShowSaved"));
        // After the counter error the page stays held and no saved notice appears.
        QVERIFY(holder()->hasPicture());
    }

    void display_data()
    {
        QTest::addColumn<bool>("fitted");
        QTest::addColumn<int>("extraWidth"); // picture size against the box's client area
        QTest::addColumn<int>("extraHeight");
        // -200 and -100 make the page smaller than the viewport, 900 and 300 larger.
        QTest::newRow("fit, smaller page") << true << -200 << -100;
        QTest::newRow("fit, larger page") << true << 900 << 300;
        QTest::newRow("actual size, smaller page") << false << -200 << -100;
        QTest::newRow("actual size, larger page") << false << 900 << 300;
    }
    void display()
    {
        QFETCH(bool, fitted);
        QFETCH(int, extraWidth);
        QFETCH(int, extraHeight);
        openMainWindow();
        expand();
        autoSave()->setChecked(false);
        fit()->setChecked(fitted);
        const QSize client = box()->viewport()->size();
        const QSize page(client.width() + extraWidth, client.height() + extraHeight);
        QImage picture(page, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        bool cancel = false;
        // TwainAcquireImage is called directly with a made page, as if source 0 delivered it, and
        // it must set cancel.
        F_Main->TwainAcquireImage(F_Main->Twain, 0, picture, cancel);
        QVERIFY(cancel);
        QCOMPARE(holder()->pos(), QPoint(0, 0));
        if (fitted) {
            QCOMPARE(holder()->size(), box()->viewport()->size());
            const QRect shown = holder()->pictureRect();
            // In fit mode a smaller page keeps its own size and a larger one is scaled keeping its
            // aspect, and either is centred: a 400x300 page in a 600x400 holder starts at (100,
            // 50).
            const QSize expected = extraWidth < 0 ? page : page.scaled(holder()->size(), Qt::KeepAspectRatio);
            QCOMPARE(shown.size(), expected);
            QCOMPARE(shown.topLeft(),
                     QPoint((holder()->width() - expected.width()) / 2, (holder()->height() - expected.height()) / 2));
            QCOMPARE(box()->horizontalScrollBar()->maximum(), 0);
        } else {
            // At actual size the holder takes the page's size, and a horizontal scroll range
            // appears only for the wider page.
            QCOMPARE(holder()->size(), page);
            QCOMPARE(holder()->pictureRect(), QRect(QPoint(0, 0), page));
            QCOMPARE(box()->horizontalScrollBar()->maximum() > 0, extraWidth > 0);
        }
    }

    void fitStoredOffStillShowsFitted()
    {
        writeFile(optionsPath(), "[Option]\nCH_Fit=0\nCh_AutoSave=0\n");
        openMainWindow();
        expand();
        QVERIFY(!fit()->isChecked());
        // 500 pixels wider than the box, so fitted and actual sizes differ.
        QImage picture(box()->width() + 500, 50, QImage::Format_RGB32);
        picture.fill(Qt::white);
        bool cancel = false;
        F_Main->TwainAcquireImage(F_Main->Twain, 0, picture, cancel);
        QCOMPARE(holder()->size(), box()->viewport()->size()); // the form's layout: filling the box
        fit()->setChecked(true);
        // Turning Fit on and off again switches the holder to actual size.
        fit()->setChecked(false);
        QCOMPARE(holder()->size(), picture.size()); // now actual size
    }

    void dragClamping_data()
    {
        QTest::addColumn<bool>("fitted");
        QTest::addColumn<int>("extraWidth"); // picture size against the box's OUTER size
        QTest::addColumn<int>("extraHeight");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QPoint>("place");
        const int left = Qt::LeftButton;
        // The holder moves by the drag, clamped between 0 and minus the page's excess over the
        // box's outer size: with 300 by 200 extra, (-500, -400) stops at (-300, -200) and (60, 40)
        // stays at 0; only the left button drags, and fit mode never moves the page.
        QTest::newRow("smaller page stays at 0,0") << false << -100 << -80 << left << QPoint(-30, -20) << QPoint(0, 0);
        QTest::newRow("larger page follows") << false << 300 << 200 << left << QPoint(-100, -50) << QPoint(-100, -50);
        QTest::newRow("stops at the outer edge")
            << false << 300 << 200 << left << QPoint(-500, -400) << QPoint(-300, -200);
        QTest::newRow("never past the top left") << false << 300 << 200 << left << QPoint(60, 40) << QPoint(0, 0);
        QTest::newRow("wider only") << false << 300 << -80 << left << QPoint(-120, -30) << QPoint(-120, 0);
        QTest::newRow("right button") << false << 300 << 200 << int(Qt::RightButton) << QPoint(-100, -50)
                                      << QPoint(0, 0);
        QTest::newRow("middle button") << false << 300 << 200 << int(Qt::MiddleButton) << QPoint(-100, -50)
                                       << QPoint(0, 0);
        QTest::newRow("fit: no effect") << true << 300 << 200 << left << QPoint(-100, -50) << QPoint(0, 0);
    }
    void dragClamping()
    {
        QFETCH(bool, fitted);
        QFETCH(int, extraWidth);
        QFETCH(int, extraHeight);
        QFETCH(int, button);
        QFETCH(QPoint, drag);
        QFETCH(QPoint, place);
        openMainWindow();
        expand();
        autoSave()->setChecked(false);
        fit()->setChecked(fitted);
        QImage picture(box()->width() + extraWidth, box()->height() + extraHeight, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        bool cancel = false;
        F_Main->TwainAcquireImage(F_Main->Twain, 0, picture, cancel);

        // Press and move positions are in holder coordinates; the move carries the button as held,
        // with no changed button.
        const QPoint press(150, 120);
        const auto mouseButton = Qt::MouseButton(button);
        QMouseEvent down(QEvent::MouseButtonPress, press, holder()->mapToGlobal(press), mouseButton, mouseButton,
                         Qt::NoModifier);
        QApplication::sendEvent(holder(), &down);
        const QPoint to = press + drag;
        QMouseEvent move(QEvent::MouseMove, to, holder()->mapToGlobal(to), Qt::NoButton, mouseButton, Qt::NoModifier);
        QApplication::sendEvent(holder(), &move);
        QCOMPARE(holder()->pos(), place);
    }

    void dragGoesOnFromWhereThePageStands()
    {
        openMainWindow();
        expand();
        autoSave()->setChecked(false);
        fit()->setChecked(false);
        QImage picture(box()->width() + 400, box()->height() + 300, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        bool cancel = false;
        F_Main->TwainAcquireImage(F_Main->Twain, 0, picture, cancel);
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, at, holder()->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(holder(), &e);
        };
        // A left press at (200, 200) and a move to (100, 150) shift the page by (-100, -50), and
        // the horizontal scroll bar follows to 100.
        send(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {100, 150}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(holder()->pos(), QPoint(-100, -50));
        QCOMPARE(box()->horizontalScrollBar()->value(), 100); // the scroll bars follow
        // A right press only records where it was; the next left drag is measured from there.
        send(QEvent::MouseButtonPress, {300, 250}, Qt::RightButton, Qt::RightButton);
        // The left drag is measured from the right press at (300, 250): (330, 270) adds (30, 20)
        // to (-100, -50), giving (-70, -30).
        send(QEvent::MouseMove, {330, 270}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(holder()->pos(), QPoint(-70, -30));
        // Moves without the left button do nothing.
        send(QEvent::MouseMove, {0, 0}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(holder()->pos(), QPoint(-70, -30));
    }
};

TARVOK_TEST_MAIN(TestScannerPage)
#include "tst_scanner_page.moc"
