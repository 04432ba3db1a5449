/*
 * Tests the scanner layer against the SANE test backend, which lists three virtual devices. init
 * loads the library, opens the source manager and waits until listing ends, then attaches a
 * Receiver to the Acquired signal to record each page and decide when to cancel. A test opens a
 * source, sets device options by name, calls EnableSource and waits with waitDisabled until the
 * source is disabled and its transfer has ended. A source set to show its UI opens a dialog first,
 * and reading starts only from its Scan button. Results are checked on the recorded pages and the
 * source's LastError.
 */
#include "platform/scan/SaneImage.h"
#include "platform/scan/Scanner.h"
#include "platform/scan/SourceDialog.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QThread>

// The scanner layer on the SANE test backend (three virtual devices, see tests/support/sane).
namespace {

// One delivered page. index is the value the signal carries, which the feeder test expects to
// equal the source's position, and onUiThread records whether the signal ran on the application
// thread.
struct Page {
    int index;
    QImage image;
    bool onUiThread;
};

// Records every page; answers Cancel with `cancelAfter` pages (0: never cancels).
struct Receiver {
    // The handler sets cancel once the page count reaches cancelAfter. With the default of 1, the
    // first page asks the transfer to stop.
    QList<Page> pages;
    int cancelAfter = 1;

    void attach(Scanner &scanner)
    {
        // The scanner is the context object, so the connection goes away when that scanner is
        // destroyed. The handler runs in whatever thread emits the signal, which the tests check
        // through onUiThread.
        QObject::connect(&scanner, &Scanner::Acquired, &scanner,
                         [this](QObject *, int index, const QImage &image, bool &cancel) {
                             pages.append({index, image, QThread::currentThread() == qApp->thread()});
                             if (cancelAfter > 0 && pages.size() >= cancelAfter)
                                 cancel = true;
                         });
    }
};

bool waitDisabled(ScannerSource *source)
{
    // Both conditions are needed: a source can leave the enabled state before its reading thread
    // has finished. The wait gives up after 20 seconds.
    return QTest::qWaitFor([source] { return !source->IsEnabled() && !source->TransferRunning(); }, 20000);
}

} // namespace

class TestScanner : public QObject {
    Q_OBJECT

    std::unique_ptr<Scanner> scanner;
    Receiver receiver;

    ScannerSource *openSource(int index)
    {
        // Source can return null for a position outside the list, and a source that fails to open
        // is also returned as null.
        ScannerSource *source = scanner->Source(index);
        if (source && !source->OpenSource())
            return nullptr;
        return source;
    }

    // A page that takes the test backend about a quarter of a minute to hand over.
    static bool slowDown(ScannerSource *source)
    {
        // Options are set in order and stop at the first one the device rejects. The delay
        // settings make a page slow enough to cancel it or delete the scanner while it is still
        // being read.
        return source->SetOption("resolution", 600.0) && source->SetOption("read-delay", true) &&
               source->SetOption("read-delay-duration", 200000);
    }

private slots:
    void init()
    {
        scanner = std::make_unique<Scanner>();
        QVERIFY2(scanner->LoadLibrary(), qPrintable(scanner->LibraryError()));
        scanner->OpenSourceManager();
        // Listing runs asynchronously, so the device list is only complete once Listing turns
        // false.
        QTRY_VERIFY_WITH_TIMEOUT(!scanner->Listing(), 20000);
        // A fresh Receiver resets the pages and cancelAfter before it is attached to the new
        // scanner; the old connection went away with the old scanner.
        receiver = Receiver();
        receiver.attach(*scanner);
    }
    void cleanup() { scanner.reset(); }

    void listsTheDevices()
    {
        QVERIFY(scanner->SourceManagerOpen());
        QCOMPARE(scanner->SourceCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(scanner->ProductName(i), QStringLiteral("frontend-tester"));
            QCOMPARE(scanner->Source(i)->DeviceName(), QStringLiteral("test:%1").arg(i));
        }
        // Positions outside the list select nothing.
        for (int position : {-1, 3, 42}) {
            scanner->SetSelectedSourceIndex(position);
            QVERIFY(!scanner->SelectedSource());
        }
        scanner->SetSelectedSourceIndex(2);
        QCOMPARE(scanner->SelectedSource(), scanner->Source(2));
    }

    void refreshKeepsSourcesThatStay()
    {
        ScannerSource *source = openSource(1);
        QVERIFY(source);
        QVERIFY(source->SetOption("test-picture", QStringLiteral("Solid white")));
        // Refreshing keeps the same object for a device that is still present, along with its open
        // state and the option values set before.
        scanner->RefreshSources();
        QTRY_VERIFY_WITH_TIMEOUT(!scanner->Listing(), 20000);
        QCOMPARE(scanner->SourceCount(), 3);
        QCOMPARE(scanner->Source(1), source);
        QVERIFY(source->IsOpen());
        QCOMPARE(source->OptionValue(source->FindOption("test-picture")).toString(), QStringLiteral("Solid white"));
    }

    void productNames_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QByteArray("frontend-tester") << "frontend-tester";
        // The name is cut to 32 characters: "PerfectScan 9000 Document Station ..." keeps its
        // first 32, ending in "Statio". A model of exactly 32 stays whole, and a null model falls
        // back to the device name.
        QTest::newRow("exactly 32") << QByteArray(32, 'm') << QString(32, u'm');
        QTest::newRow("cut at 32") << QByteArray("PerfectScan 9000 Document Station Pro Duplex")
                                   << "PerfectScan 9000 Document Statio";
        QTest::newRow("no model") << QByteArray() << "net:host:test:0";
    }
    void productNames()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, name);
        QCOMPARE(ScannerProductName(model.isNull() ? nullptr : model.constData(), "net:host:test:0"), name);
    }

    void missingLibrary()
    {
        // The scanner from init is destroyed before loading fails, so the process-wide library
        // state belongs to the broken scanner alone.
        scanner.reset(); // the process shares one library: let it go first
        qputenv("TARVOK_SANE_LIBRARY", "/nonexistent/libsane-missing.so.1");
        Scanner broken;
        const bool loaded = broken.LoadLibrary();
        // Unset right after the load attempt so that no later library load in the process sees the
        // missing path.
        qunsetenv("TARVOK_SANE_LIBRARY");
        QVERIFY(!loaded);
        QVERIFY2(broken.LibraryError().contains("libsane-missing"), qPrintable(broken.LibraryError()));
        // After a failed load, opening the manager is a no-op: it stays closed and lists no
        // sources.
        broken.OpenSourceManager();
        QVERIFY(!broken.SourceManagerOpen());
        QCOMPARE(broken.SourceCount(), 0);
    }

    void framesBecomeImages_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("threePass");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("format");
        QTest::addColumn<QRgb>("pixel");
        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        QTest::newRow("grey 8 black") << "Gray" << 8 << false << "Solid black" << int(QImage::Format_Grayscale8)
                                      << black;
        QTest::newRow("grey 8 white") << "Gray" << 8 << false << "Solid white" << int(QImage::Format_Grayscale8)
                                      << white;
        QTest::newRow("grey 16 white") << "Gray" << 16 << false << "Solid white" << int(QImage::Format_Grayscale16)
                                       << white;
        // Each mode and depth maps to a QImage format. One-bit grey becomes Mono, while one-bit
        // and eight-bit colour both become RGB888, and 16 bits become Grayscale16 or RGBX64.
        QTest::newRow("line art black") << "Gray" << 1 << false << "Solid black" << int(QImage::Format_Mono) << black;
        QTest::newRow("line art white") << "Gray" << 1 << false << "Solid white" << int(QImage::Format_Mono) << white;
        QTest::newRow("colour 8 white") << "Color" << 8 << false << "Solid white" << int(QImage::Format_RGB888)
                                        << white;
        QTest::newRow("colour 16 white") << "Color" << 16 << false << "Solid white" << int(QImage::Format_RGBX64)
                                         << white;
        QTest::newRow("colour 1 white") << "Color" << 1 << false << "Solid white" << int(QImage::Format_RGB888)
                                        << white;
        QTest::newRow("colour 1 black") << "Color" << 1 << false << "Solid black" << int(QImage::Format_RGB888)
                                        << black;
        QTest::newRow("three-pass white")
            << "Color" << 8 << true << "Solid white" << int(QImage::Format_RGB888) << white;
    }
    void framesBecomeImages()
    {
        QFETCH(QString, mode);
        QFETCH(int, depth);
        QFETCH(bool, threePass);
        QFETCH(QString, picture);
        QFETCH(int, format);
        QFETCH(QRgb, pixel);
        ScannerSource *source = openSource(0);
        QVERIFY(source);
        QVERIFY(source->SetOption("mode", mode));
        QVERIFY(source->SetOption("depth", depth));
        if (threePass)
            QVERIFY(source->SetOption("three-pass", true));
        QVERIFY(source->SetOption("test-picture", picture));
        SANE_Parameters expected{};
        // Parameters read before the scan give the size the delivered image must have.
        QVERIFY(source->ScanParameters(expected));

        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(source->LastError(), QString());
        QCOMPARE(receiver.pages.size(), 1);
        const Page &page = receiver.pages.constFirst();
        QVERIFY(page.onUiThread);
        QCOMPARE(page.index, 0);
        QCOMPARE(int(page.image.format()), format);
        QCOMPARE(page.image.size(), QSize(expected.pixels_per_line, expected.lines));
        // The corner, centre and far corner must all hold the solid colour, which confirms that
        // bit unpacking and pass merging fill the whole frame.
        for (const QPoint at : {QPoint(0, 0), QPoint(page.image.width() / 2, page.image.height() / 2),
                                QPoint(page.image.width() - 1, page.image.height() - 1)})
            QCOMPARE(page.image.pixel(at), pixel);
    }

    void threePassMatchesSinglePass()
    {
        ScannerSource *source = openSource(0);
        QVERIFY(source);
        QVERIFY(source->SetOption("mode", QStringLiteral("Color")));
        QVERIFY(source->SetOption("test-picture", QStringLiteral("Color pattern")));
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        // The second scan of the same picture arrives as three separate colour passes in an
        // unusual order.
        QVERIFY(source->SetOption("three-pass", true));
        QVERIFY(source->SetOption("three-pass-order", QStringLiteral("GBR")));
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 2);
        const QImage single = receiver.pages.at(0).image, three = receiver.pages.at(1).image;
        QSet<QRgb> colours;
        for (int y = 0; y < single.height(); ++y)
            for (int x = 0; x < single.width(); ++x)
                colours.insert(single.pixel(x, y));
        // More than ten distinct colours show that the merged passes were compared on a real
        // pattern, not a solid page.
        QVERIFY(colours.size() > 10); // a real pattern, not a solid page
        QCOMPARE(three, single);
    }

    // The same page as SANE's own command-line frontend writes it.
    void matchesTheReferenceFrontend_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("picture");
        QTest::newRow("grey grid") << "Gray"
                                   << "Grid";
        QTest::newRow("colour pattern") << "Color"
                                        << "Color pattern";
    }
    void matchesTheReferenceFrontend()
    {
        QFETCH(QString, mode);
        QFETCH(QString, picture);
        QProcess scanimage;
        // scanimage writes PNM to standard output. A colour scan is a PPM, and a grey scan is read
        // here through the same format name.
        scanimage.start("scanimage", {"-d", "test:1", "--mode", mode, "--test-picture", picture, "--format=pnm"});
        QVERIFY2(scanimage.waitForFinished(20000), "scanimage did not finish");
        const QImage reference = QImage::fromData(scanimage.readAllStandardOutput(), "PPM");
        QVERIFY(!reference.isNull());

        ScannerSource *source = openSource(1);
        QVERIFY(source);
        QVERIFY(source->SetOption("mode", mode));
        QVERIFY(source->SetOption("test-picture", picture));
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 1);
        const QImage page = receiver.pages.constFirst().image;
        // Both images are converted to RGB32 so a grey page and its reference can be compared
        // pixel by pixel whatever format each was read in.
        QCOMPARE(page.size(), reference.size());
        QCOMPARE(page.convertToFormat(QImage::Format_RGB32), reference.convertToFormat(QImage::Format_RGB32));
    }

    void handScannerHeightComesFromTheData()
    {
        ScannerSource *source = openSource(0);
        QVERIFY(source);
        QVERIFY(source->SetOption("hand-scanner", true));
        SANE_Parameters p{};
        QVERIFY(source->ScanParameters(p));
        // A hand scanner reports -1 lines before scanning, so the image height can only come from
        // the data actually read, while the width is known beforehand.
        QCOMPARE(p.lines, -1);
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 1);
        QVERIFY(receiver.pages.constFirst().image.height() > 0);
        QCOMPARE(receiver.pages.constFirst().image.width(), p.pixels_per_line);
    }

    void feederSheets_data()
    {
        QTest::addColumn<int>("cancelAfter");
        QTest::addColumn<int>("pages");
        QTest::newRow("receiver cancels at once") << 1 << 1;
        QTest::newRow("receiver cancels after three") << 3 << 3;
        // cancelAfter 0 never cancels, so the transfer runs until the feeder runs out after ten
        // sheets and ends without an error.
        QTest::newRow("until the feeder is empty") << 0 << 10; // the test feeder holds ten sheets
    }
    void feederSheets()
    {
        QFETCH(int, cancelAfter);
        QFETCH(int, pages);
        receiver.cancelAfter = cancelAfter;
        ScannerSource *source = openSource(2);
        QVERIFY(source);
        QVERIFY(source->SetOption("source", QStringLiteral("Automatic Document Feeder")));
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(source->LastError(), QString());
        QCOMPARE(receiver.pages.size(), pages);
        // Every sheet carries the source's position, 2, as its index.
        for (const Page &p : std::as_const(receiver.pages))
            QCOMPARE(p.index, 2);
    }

    void flatbedGivesOnePageEvenWithoutCancel()
    {
        // A flatbed reads a single page even when the receiver never asks to stop.
        receiver.cancelAfter = 0;
        ScannerSource *source = openSource(1);
        QVERIFY(source);
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 1);
    }

    // Takes the ten sheets of the test feeder of source `index`, one transfer each. (A batch that
    // runs the feeder dry fills it again.)
    ScannerSource *emptyFeeder(int index)
    {
        ScannerSource *source = openSource(index);
        if (!source || !source->SetOption("source", QStringLiteral("Automatic Document Feeder")))
            return nullptr;
        // Each transfer stops after one page because cancelAfter is still 1, so ten transfers take
        // the ten sheets.
        for (int sheet = 0; sheet < 10; ++sheet) {
            source->EnableSource();
            if (!waitDisabled(source))
                return nullptr;
        }
        if (receiver.pages.size() != 10)
            return nullptr;
        // The pages are cleared so the caller counts only what later scans deliver.
        receiver.pages.clear();
        return source;
    }

    void emptyFeederDeliversNothing()
    {
        ScannerSource *source = emptyFeeder(0);
        QVERIFY(source);
        QSignalSpy failed(source, &ScannerSource::TransferFailed);
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 0);
        // An empty feeder delivers no page, sets the device's message as LastError, and raises
        // TransferFailed once.
        QCOMPARE(source->LastError(), QStringLiteral("Document feeder out of documents"));
        QCOMPARE(failed.size(), 1);
        // The same source scans again from its flatbed.
        QVERIFY(source->SetOption("source", QStringLiteral("Flatbed")));
        source->EnableSource();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 1);
    }

    void busyDeviceCannotBeOpened()
    {
        QVERIFY(openSource(1));
        // The device opened above is held by the first scanner list, so opening it through the
        // second fails with a message.
        Scanner other; // a second scanner list in the process, as another part of a program might hold
        QVERIFY(other.LoadLibrary());
        other.OpenSourceManager();
        QTRY_VERIFY_WITH_TIMEOUT(!other.Listing(), 20000);
        ScannerSource *again = other.Source(1);
        QVERIFY(again);
        QVERIFY(!again->OpenSource());
        QVERIFY(!again->LastError().isEmpty());
        again->EnableSource(); // not open: nothing starts
        QVERIFY(!again->IsEnabled());
    }

    void cancelStopsASlowTransfer()
    {
        ScannerSource *source = openSource(0);
        QVERIFY(source);
        QVERIFY(slowDown(source));
        source->EnableSource();
        QVERIFY(source->TransferRunning());
        // The progress window comes up for a transfer that takes a while.
        QWidget *progress = nullptr;
        // The progress window is found by object name among visible top-level windows, polling up
        // to 5 seconds until it appears.
        QTRY_VERIFY_WITH_TIMEOUT((progress =
                                      [] {
                                          for (QWidget *w : QApplication::topLevelWidgets())
                                              if (w->objectName() == "ScanProgressWindow" && w->isVisible())
                                                  return w;
                                          return static_cast<QWidget *>(nullptr);
                                      }()),
                                 5000);
        // The window's push button serves as Cancel.
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 0);
        // A cancelled transfer delivers no page and records the backend's cancel message.
        QCOMPARE(source->LastError(), QStringLiteral("Operation was canceled"));
    }

    void dialogOffersTheDeviceOptions()
    {
        ScannerSource *source = openSource(0);
        QVERIFY(source);
        // With the UI shown, EnableSource opens the option dialog and reads nothing until Scan is
        // clicked.
        source->SetShowUI(true);
        source->EnableSource();
        SourceDialog *dialog = source->Dialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(receiver.pages.size(), 0); // nothing is read before Scan
        for (const char *name :
             {"mode", "depth", "resolution", "source", "test-picture", "tl-x", "tl-y", "br-x", "br-y"})
            QVERIFY2(dialog->Editor(name), name);
        QVERIFY(qobject_cast<QComboBox *>(dialog->Editor("mode")));
        // Resolution is a fixed-point range on this backend.
        QVERIFY(qobject_cast<QDoubleSpinBox *>(dialog->Editor("resolution")));
        // Options that are inactive in the current mode get no editor.
        QVERIFY(!dialog->Editor("three-pass")); // inactive in grey mode

        // A new mode reloads the options: three-pass belongs to colour.
        auto *mode = qobject_cast<QComboBox *>(dialog->Editor("mode"));
        mode->setCurrentIndex(mode->findText("Color"));
        // setCurrentIndex does not emit activated, which fires only on user choice, so it is
        // emitted by hand to make the dialog apply the mode.
        emit mode->activated(mode->currentIndex());
        // The options are rebuilt asynchronously after the mode changes, so the test polls for the
        // new editor.
        QTRY_VERIFY(dialog->Editor("three-pass"));
        QCOMPARE(source->OptionValue(source->FindOption("mode")).toString(), QStringLiteral("Color"));

        // The resolution goes to the device as typed.
        auto *resolution = qobject_cast<QDoubleSpinBox *>(dialog->Editor("resolution"));
        resolution->setValue(30);
        QCOMPARE(source->OptionValue(source->FindOption("resolution")).toDouble(), 30.0);

        // A paper size sets the scan area, cut to what the device can scan (200 mm here).
        QVERIFY(dialog->Paper);
        const int a5 = dialog->Paper->findText("A5", Qt::MatchStartsWith);
        dialog->Paper->setCurrentIndex(a5);
        emit dialog->Paper->activated(a5);
        // A5 is 148 by 210 mm, and its height is cut to the 200 mm the device allows.
        QCOMPARE(source->OptionValue(source->FindOption("br-x")).toDouble(), 148.0);
        QCOMPARE(source->OptionValue(source->FindOption("br-y")).toDouble(), 200.0);
        // The size label reports pixels at the chosen resolution: int(148 / 25.4 * 30) =
        // int(174.8) = 174.
        QTRY_VERIFY(dialog->PageSize->text().contains(QString::number(int(148 / 25.4 * 30))));

        dialog->ScanButton->click();
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 1);
        const QImage page = receiver.pages.constFirst().image;
        QCOMPARE(page.format(), QImage::Format_RGB888);
        QCOMPARE(page.width(), int(148 / 25.4 * 30));
        // A successful scan closes the dialog, and the source drops it later, so the test polls.
        QTRY_VERIFY(!source->Dialog());
    }

    void dialogClosedWithoutScanning()
    {
        ScannerSource *source = openSource(1);
        QVERIFY(source);
        source->SetShowUI(true);
        source->EnableSource();
        // A QPointer becomes null once the dialog is deleted, which shows that closing frees it.
        QPointer<SourceDialog> dialog = source->Dialog();
        QVERIFY(dialog);
        QSignalSpy disabled(source, &ScannerSource::SourceDisabled);
        dialog->CloseButton->click();
        // The close button disables the source and emits SourceDisabled exactly once.
        QCOMPARE(disabled.size(), 1);
        QVERIFY(!source->IsEnabled());
        QTRY_VERIFY(!dialog);
        // A short wait makes sure no page arrives late from a transfer that never started.
        QTest::qWait(50);
        QCOMPARE(receiver.pages.size(), 0);
        // Enabling again opens a new dialog.
        source->EnableSource();
        QVERIFY(source->Dialog());
        // Rejecting the dialog also disables the source.
        source->Dialog()->reject();
        QVERIFY(!source->IsEnabled());
    }

    void dialogShowsWhyAScanFailed()
    {
        ScannerSource *source = emptyFeeder(0);
        QVERIFY(source);
        source->SetShowUI(true);
        source->EnableSource();
        SourceDialog *dialog = source->Dialog();
        QVERIFY(dialog);
        dialog->ScanButton->click();
        // A failed scan in the dialog keeps the source enabled and the dialog open, shows the
        // failure text in Status, and enables Scan again for another try.
        QTRY_VERIFY_WITH_TIMEOUT(!source->TransferRunning(), 10000);
        QCOMPARE(receiver.pages.size(), 0);
        QVERIFY(source->IsEnabled());
        QCOMPARE(source->Dialog(), dialog);
        QCOMPARE(dialog->Status->text(), QStringLiteral("Document feeder out of documents"));
        QVERIFY(dialog->ScanButton->isEnabled());
        dialog->CloseButton->click();
        QVERIFY(!source->IsEnabled());
        QCOMPARE(receiver.pages.size(), 0);
    }

    void enableNeedsAnOpenIdleSource()
    {
        ScannerSource *source = scanner->Source(0);
        // EnableSource on a source that is not open leaves it disabled, and a second OpenSource on
        // an open source still succeeds.
        source->EnableSource(); // not open: nothing happens
        QVERIFY(!source->IsEnabled());
        QVERIFY(source->OpenSource());
        QVERIFY(source->OpenSource()); // open already: no effect
        source->EnableSource();
        QVERIFY(source->IsEnabled());
        // A second EnableSource during a running transfer starts no other transfer: only one page
        // arrives.
        source->EnableSource(); // enabled already: no second transfer
        QVERIFY(waitDisabled(source));
        QCOMPARE(receiver.pages.size(), 1);
    }

    void deletingDuringATransferIsClean()
    {
        ScannerSource *source = openSource(0);
        QVERIFY(source);
        QVERIFY(slowDown(source));
        source->EnableSource();
        QVERIFY(source->TransferRunning());
        // Destroying the scanner mid-transfer cancels the reading and waits for its thread, so no
        // page is delivered afterwards, including after a short wait for late signals.
        scanner.reset(); // cancels the reading and waits for its thread
        QTest::qWait(50);
        QCOMPARE(receiver.pages.size(), 0);
    }
};

TARVOK_TEST_MAIN(TestScanner)
#include "tst_scanner.moc"
