// The zoom window itself: how it looks, loading a page with its caption and file times, stepping
// through the folder, zooming, the keys, and what it does when a file or its times cannot be read.

#include "ZoomFixture.h"
#include "platform/core/Error.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include <QFutureWatcherBase>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QToolButton>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zoomtest;

namespace {

// Sets a file's access and modification times (UTC seconds).
void SetTimes(const QString &path, qint64 accessed, qint64 modified)
{
    // The first entry is the access time and the second the modification time, both with zero
    // nanoseconds. A path that is not absolute resolves against the working directory. If the call
    // fails, QCOMPARE returns from this helper only, and the running test is already marked
    // failed.
    timespec times[2] = {{time_t(accessed), 0}, {time_t(modified), 0}};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Builds an instant from UTC fields so that the expected local spellings depend only on TZ.
// Example: Utc(2021, 7, 1, 10, 30, 15) reads 12:30:15 in Berlin summer time.
qint64 Utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // The number of paint events seen so far, read by the test after it asks for an update.
    int paints = 0;
    // Installed on a viewport; it only observes, so the widget still paints as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes every event on, the paint included, to the widget.
        return false;
    }
};

// A page file whose bytes come only when the test lets them: a FIFO held open for writing here,
// so that a reader waits on it. Without a release the bytes come after a few seconds anyway, so
// that a window that reads it on its own thread of input is not stuck for good.
class SlowPage {
public:
    // Runs before the window lists the folder, so that the FIFO is already there when the list of
    // pages is made.
    SlowPage(const QString &path, const QByteArray &bytes)
    {
        // Creates the FIFO for the owner only. It fails if a file of that name already exists, so
        // the page must not have been written first.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // On Linux, opening a FIFO read-write does not wait for a peer. The open end also counts
        // as a writer, so a reader waits in read for data instead of getting end-of-file.
        fifo = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fifo >= 0);
        // The thread copies the bytes, so the caller's array may go away. It waits for the release
        // for at most 5000 ms, then writes anyway.
        feeder = std::thread([this, bytes] {
            released.tryAcquire(1, 5000);
            // Set before the write, so a test that sees it true knows the timeout or a release has
            // come. A step that blocked the GUI thread on the read would only return after the
            // timeout and find it true.
            sent = true;
            // Closing the only writer end after the write gives the reader end-of-file once it has
            // the bytes.
            [[maybe_unused]] const ssize_t n = ::write(fifo, bytes.constData(), size_t(bytes.size()));
            ::close(fifo);
        });
    }
    // Joins the thread before it is destroyed, since destroying a thread that can still be joined
    // ends the program.
    ~SlowPage() { send(); }
    // Lets the bytes go and waits until they have.
    void send()
    {
        // The joinable check makes a second call do nothing. The test may call send() and then the
        // destructor calls it again.
        if (feeder.joinable()) {
            released.release();
            feeder.join();
        }
    }
    // Atomic because the feeder thread writes it while the test thread reads it.
    std::atomic<bool> sent{false};

private:
    // Descriptor of the read-write end, closed by the feeder thread after writing.
    int fifo = -1;
    // Starts at zero, so the feeder waits until send() releases one.
    QSemaphore released;
    std::thread feeder;
};

// The loads of a view still on their way (each has its watcher while it runs).
bool LoadsRunning(AnnotatedImageView *view)
{
    // findChildren searches the whole subtree of the view. Any watcher found, at any depth, counts
    // as a running load.
    return !view->findChildren<QFutureWatcherBase *>().isEmpty();
}

QStringList Lines(const QString &text)
{
    // A trailing CR LF leaves an empty last entry. Three lines ending each with CR LF give four
    // entries.
    return text.split(QStringLiteral("\r\n"));
}

} // namespace

// ZoomSession supplies beginSession and endSession, which each test function uses through init and
// cleanup. boxesExpected is the number of message boxes the current test expects. It is handed to
// endSession and set back to zero before every test.
class TestZoomWindow : public QObject, ZoomSession {
    Q_OBJECT
    qsizetype boxesExpected = 0;

private slots:
    // Runs once before all tests, so every file time below is spelled for the Berlin zone.
    void initTestCase()
    {
        // Fixed zone and regional settings, so that the file times have one spelling.
        qputenv("TZ", "Europe/Berlin");
        // The C library reads TZ only when tzset runs. Without this call, the change of the
        // variable would not reach local-time conversions in this process.
        tzset();
    }

    // Runs before each test function and before each data row, so every row starts a fresh session
    // with no boxes expected.
    void init()
    {
        beginSession();
        boxesExpected = 0;
    }
    // Passes the expected box count of the test that just ran to the session's end.
    void cleanup() { endSession(boxesExpected); }

    void windowLooksAsDesigned()
    {
        // Created with new and deleted on close, as checked below.
        auto *zoom = new TF_Zoom();
        QCOMPARE(zoom->windowTitle(), QString("Zoom"));
        QCOMPARE(zoom->index, 0);
        // No folder list is made before the window is shown.
        QVERIFY(zoom->sl.isEmpty());
        QVERIFY(zoom->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(zoom->parent() == nullptr);
        const Qt::WindowFlags flags = zoom->windowFlags();
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(zoom->windowState() & Qt::WindowMaximized);
        QCOMPARE(zoom->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(zoom->font().family(), QString("Tahoma"));
        QCOMPARE(zoom->font().pointSize(), 8);
        QCOMPARE(zoom->ui->ImageEnVect1->backgroundColor(), QColor(235, 242, 255));
        QCOMPARE(zoom->ui->ImageEnVect1->frameShape(), QFrame::NoFrame);

        // The tool strip: 36 pixels along the bottom, the button panel 673 wide and centred.
        zoom->PathZoom = page("12_1.jpg");
        zoom->resize(1000, 500);
        // The window starts maximised. Leaving that state lets the size of 1000 by 500 hold, so
        // the geometry below does not depend on the screen.
        zoom->setWindowState(Qt::WindowNoState);
        zoom->show();
        QVERIFY(QTest::qWaitForWindowExposed(zoom));
        // QTRY waits for the layout to settle after the first exposure.
        QTRY_COMPARE(zoom->ui->Panel_Tools->height(), 36);
        // geometry().bottom() is y + height - 1, so the strip's last row is the central widget's
        // last row.
        QCOMPARE(zoom->ui->Panel_Tools->geometry().bottom(), zoom->centralWidget()->height() - 1);
        // The view ends on the row just above the strip, with no gap or overlap.
        QCOMPARE(zoom->ui->ImageEnVect1->geometry().bottom() + 1, zoom->ui->Panel_Tools->y());
        QCOMPARE(zoom->ui->Panel4->width(), 673);
        const int left = zoom->ui->Panel4->x();
        const int right = zoom->ui->Panel_Tools->width() - zoom->ui->Panel4->geometry().right() - 1;
        // When the room left beside the 673-pixel panel is odd, the two margins cannot be equal. A
        // difference of one pixel is allowed.
        QVERIFY2(std::abs(left - right) <= 1, qPrintable(QString("%1 %2").arg(left).arg(right)));

        // Buttons left to right with their hints.
        const QStringList hints = {"Zoom In",
                                   "Zoom Out",
                                   "Select Annotations",
                                   "Rotate right",
                                   "Rotate left",
                                   "Fit to window",
                                   "Effective size",
                                   "New freehand annotation",
                                   "New highlight annotation",
                                   "New line annotation",
                                   "New box annotation",
                                   "New filled box annotation",
                                   "New text annotation",
                                   "New notes annotation",
                                   "Delete annotation"};
        // Listed in the same order as the hints. The loop pairs them by index and checks that x
        // grows, so the hints also follow the order on screen.
        const QList<QToolButton *> buttons = {zoom->ui->Btn_ZoomIn,    zoom->ui->Btn_ZoomOut,   zoom->ui->SpeedButton5,
                                              zoom->ui->SpeedButton19, zoom->ui->SpeedButton20, zoom->ui->SpeedButton6,
                                              zoom->ui->SpeedButton7,  zoom->ui->SpeedButton8,  zoom->ui->SpeedButton9,
                                              zoom->ui->SpeedButton10, zoom->ui->SpeedButton11, zoom->ui->SpeedButton12,
                                              zoom->ui->SpeedButton13, zoom->ui->SpeedButton14, zoom->ui->Btn_Del};
        // Starting at -1 lets a first button at x = 0 pass the strictly-greater check.
        int x = -1;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->toolTip(), hints[i]);
            QCOMPARE(buttons[i]->size(), QSize(26, 29));
            QVERIFY(buttons[i]->autoRaise());
            QVERIFY(!buttons[i]->isCheckable()); // none stays pressed
            QVERIFY(!buttons[i]->icon().isNull());
            QVERIFY(buttons[i]->x() > x);
            x = buttons[i]->x();
        }
        // x is not updated here, so each arrow is compared only with the Delete button: both
        // arrows lie to the right of every tool button.
        for (QToolButton *arrow : {zoom->ui->Btn_Left, zoom->ui->Btn_Right}) {
            QCOMPARE(arrow->size(), QSize(45, 22));
            QCOMPARE(arrow->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(arrow->toolTip().isEmpty());
            QVERIFY(arrow->x() > x);
        }
        // Separators before Zoom In, after Select, after Rotate left, after Effective size and
        // before Delete.
        QList<int> separators;
        // findChildren returns frames in creation order, not by position. Only vertical lines
        // count, and they are sorted by x before being matched to the gaps between buttons.
        for (QFrame *frame : zoom->ui->Panel4->findChildren<QFrame *>())
            if (frame->frameShape() == QFrame::VLine)
                separators << frame->x();
        std::sort(separators.begin(), separators.end());
        QCOMPARE(separators.size(), 5);
        QVERIFY(separators[0] < zoom->ui->Btn_ZoomIn->x());
        QVERIFY(separators[1] > zoom->ui->SpeedButton5->x() && separators[1] < zoom->ui->SpeedButton19->x());
        QVERIFY(separators[2] > zoom->ui->SpeedButton20->x() && separators[2] < zoom->ui->SpeedButton6->x());
        QVERIFY(separators[3] > zoom->ui->SpeedButton7->x() && separators[3] < zoom->ui->SpeedButton8->x());
        QVERIFY(separators[4] > zoom->ui->SpeedButton14->x() && separators[4] < zoom->ui->Btn_Del->x());

        // Nothing takes the focus by tabbing; only the view takes it, by a click.
        for (QWidget *child : zoom->findChildren<QWidget *>()) {
            // The view alone may take focus, and only by a click. The test then checks every other
            // descendant for the absence of the tab-focus bit.
            if (child == zoom->ui->ImageEnVect1)
                QCOMPARE(child->focusPolicy(), Qt::ClickFocus);
            else
                QVERIFY2(!(child->focusPolicy() & Qt::TabFocus), qPrintable(child->objectName()));
        }
    }

    void menusHoldTheReadyMadeCommands()
    {
        // On the stack, so deletion on close is turned off. A close would otherwise schedule a
        // delete of an object the stack already owns.
        TF_Zoom zoom;
        zoom.setAttribute(Qt::WA_DeleteOnClose, false);
        // Each menu's items, "-" for a separator, with the shortcut after a tab.
        const QList<QPair<QString, QString>> expected = {
            {"File", "Save\tCtrl+S|Save as...\tCtrl+Alt+S|Save Layout\tCtrl+Shift+S|-|Save Properties...|-|"
                     "Print Preview...\tCtrl+P|Print|Print to Page|-"},
            {"Edit", "Deselect|-|Cut\tCtrl+X|Copy\tCtrl+C|Paste\tCtrl+V|-|Crop to Selection|-|Undo\tCtrl+Z|"
                     "Redo\tCtrl+Y|-|Clear"},
            {"Image", "Rotate Left|Rotate 180°|Rotate Right|Custom Rotate...|-|Flip Horizontal|Flip Vertical|-|"
                      "Resize Image|-|Adjust Colors...\tF7|Edit Image...\tF8|Image Effects...\tF9|-|"
                      "Auto Equalize Colors|Convert to Gray|Negative|Remove Red-Eyes|Sharpen|Remove Chroma-Key"},
            {"Tools", "Paint Brush|Spray Can|Clone Brush|Flood Fill|-|Select Color...|Color Picker|-|Eraser|"
                      "Alpha Fill|-|Drag to Rotate|Drag to Rotate and Crop|-|Enable Cropping|Crop to Selection|"
                      "Cancel Cropping"},
            {"Mouse", "Rectangular Select|Circular Select|Polygon Select|Lasso Select|Select by Color|-|"
                      "Measure Length|Measure Area|Measure Circular Area|Measure Angle|-|Scroll and Zoom|"
                      "Scroll to Cursor|Zoom to Selection"},
            {"View", "First Frame|Previous Frame|Next Frame|Last Frame|-|Animate|Loop Playback|-|Fit Image|"
                     "Fit Image to Height|Fit Image to Width|-|Zoom to 25%|Zoom to 50%|Zoom to 75%|"
                     "Zoom to Full Size|Zoom to 150%|Zoom to 200%|-|Zoom In|Zoom Out|-|Auto-Shrink|"
                     "Auto-Stretch|Auto-Rotate Display|-|Show Guidelines|Show Rulers|Measurement Units"},
        };
        // The menu bar's actions are the top-level menus. Each one's menu() holds that menu's
        // items.
        const QList<QAction *> menus = zoom.ui->MainMenu1->actions();
        QCOMPARE(menus.size(), expected.size());
        for (qsizetype m = 0; m < menus.size(); ++m) {
            QCOMPARE(menus[m]->text(), expected[m].first);
            QStringList items;
            for (QAction *item : menus[m]->menu()->actions()) {
                // Each item becomes "-", its text, or its text, a tab and the portable shortcut
                // text. For example, Save with Ctrl+S gives "Save\tCtrl+S".
                if (item->isSeparator())
                    items << "-";
                else if (item->shortcut().isEmpty())
                    items << item->text();
                else
                    items << item->text() + u'\t' + item->shortcut().toString();
            }
            // Joined with "|", a whole menu is one string, so any extra, missing or moved item
            // shows as one difference.
            QCOMPARE(items.join(u'|'), expected[m].second);
        }
        QStringList units;
        // The items of the Measurement Units submenu, in order.
        for (QAction *item : zoom.ui->MeasurementUnits1->actions())
            units << item->text();
        QCOMPARE(units, QStringList({"Pixels", "Inches", "Millimeters", "Centimeters"}));

        // Open works by its shortcut although no menu shows it; the arrows and Delete are the
        // window's own keys.
        QVERIFY(zoom.actions().contains(zoom.ui->Open1));
        QCOMPARE(zoom.ui->Open1->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(zoom.ui->Action1->shortcut(), QKeySequence(Qt::Key_Right));
        QCOMPARE(zoom.ui->Action2->shortcut(), QKeySequence(Qt::Key_Left));
        QCOMPARE(zoom.ui->Action3->shortcut(), QKeySequence(Qt::Key_Delete));
        // The window-wide context lets these keys work whichever child has focus, as the test with
        // the focused view checks.
        for (QAction *key : {zoom.ui->Action1, zoom.ui->Action2, zoom.ui->Action3})
            QCOMPARE(key->shortcutContext(), Qt::WindowShortcut);
    }

    void showingLoadsFitsAndNamesThePage()
    {
        const QString path = page("12_1.jpg", QuarterPage(60, 40));
        // QPointer turns null if the window is deleted, so the checks below would fail instead of
        // reading freed memory.
        QPointer<TF_Zoom> zoom = OpenZoom(path, "12");
        QVERIFY(QTest::qWaitForWindowExposed(zoom));
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;

        QCOMPARE(view->image().size(), QSize(60, 40));
        QCOMPARE(view->fileName(), path);
        QCOMPARE(view->layer().count(), 0);
        // Fitted, the small page enlarged: one side fills the view.
        const QSize room = view->maximumViewportSize();
        // Fitting takes the smaller of the two ratios, in percent. A room of 960 by 440 gives 1600
        // and 1100, so the zoom is 1100. QCOMPARE on doubles compares fuzzily.
        const double fit = std::min(100.0 * room.width() / 60, 100.0 * room.height() / 40);
        QVERIFY(fit > 100);
        QCOMPARE(view->zoom(), fit);
        // A maximum of zero on both bars means the fitted page needs no scrolling.
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);

        const QString caption = zoom->windowTitle();
        // Two spaces follow the number, and the times text begins with three more spaces. That
        // gives the five spaces before "Created:".
        const QString head = " Zoom in : 12_1.jpg  From File : 12     Created: ";
        QVERIFY2(caption.startsWith(head), qPrintable(caption));
        QCOMPARE(caption, " Zoom in : 12_1.jpg  From File : 12  " + GetFileTimesText(path));
        QVERIFY(caption.endsWith("\r\n"));
        const QStringList lines = Lines(caption);
        QCOMPARE(lines.size(), 4); // three lines and the empty rest after the last CR LF
        QVERIFY(lines[1].startsWith("   Modified: "));
        QVERIFY(lines[2].startsWith("   Accessed: "));
        QVERIFY(lines[3].isEmpty());

        // The list holds the shown page itself, its only page here.
        QCOMPARE(zoom->sl, QStringList{path});
        QCOMPARE(zoom->index, 0);
    }

    // The rows give the modified time first and the accessed time second, while SetTimes takes the
    // accessed time first.
    void fileTimesInLocalTimeOfThatDate_data()
    {
        QTest::addColumn<qint64>("modified");
        QTest::addColumn<qint64>("accessed");
        QTest::addColumn<QString>("modifiedText");
        QTest::addColumn<QString>("accessedText");
        // Berlin: summer time (UTC+2) in July, standard time (UTC+1) in January, whatever today is.
        QTest::newRow("summer and winter")
            << Utc(2021, 7, 1, 10, 30, 15) << Utc(2021, 1, 15, 10, 30, 15) << "1 Jul 2021 12:30:15 CEST"
            << "15 Jan 2021 11:30:15 CET";
        QTest::newRow("local midnight shows the date alone")
            << Utc(2021, 6, 30, 22, 0, 0) << Utc(2020, 12, 31, 23, 0, 0) << "1 Jul 2021"
            << "1 Jan 2021";
        QTest::newRow("one second after midnight")
            << Utc(2021, 6, 30, 22, 0, 1) << Utc(2021, 6, 30, 21, 59, 59) << "1 Jul 2021 00:00:01 CEST"
            << "30 Jun 2021 23:59:59 CEST";
    }
    void fileTimesInLocalTimeOfThatDate()
    {
        QFETCH(qint64, modified);
        QFETCH(qint64, accessed);
        QFETCH(QString, modifiedText);
        QFETCH(QString, accessedText);
        const QString path = page("12_1.jpg");
        // Arguments follow SetTimes' order, accessed before modified.
        SetTimes(path, accessed, modified);

        const QStringList lines = Lines(GetFileTimesText(path));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[1], "   Modified: " + modifiedText);
        QCOMPARE(lines[2], "   Accessed: " + accessedText);
        // Created: the birth time where the file system records it, else the modification time.
        struct statx info {};
        // Asks only for the birth time. stx_mask tells whether the file system supplied one.
        QCOMPARE(statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &info), 0);
        if (info.stx_mask & STATX_BTIME) {
            // Only the date at the head of the line is compared, in the system locale's short
            // format, because the rest of the spelling of an unfixed time cannot be predicted
            // here.
            const QDateTime born = QDateTime::fromSecsSinceEpoch(info.stx_btime.tv_sec, Qt::LocalTime)
                                       .addMSecs(info.stx_btime.tv_nsec / 1000000);
            QVERIFY2(
                lines[0].startsWith("   Created: " + QLocale::system().toString(born.date(), QLocale::ShortFormat)),
                qPrintable(lines[0]));
            // The file was just written, so its birth is today while its modification time was set
            // back to 2021 or 2020.
            QVERIFY(lines[0] != "   Created: " + modifiedText); // not the modification time
        } else {
            QCOMPARE(lines[0], "   Created: " + modifiedText);
        }
    }

    void fileTimesOfAMissingFileRaiseTheSystemError()
    {
        try {
            // QFAIL runs only if no exception was thrown.
            GetFileTimesText(folder + "/nothing.jpg");
            QFAIL("no error");
        } catch (const Error &e) {
            // The message carries the numeric errno ENOENT and its strerror text, with two spaces
            // after "Error." and a line break before the text.
            QCOMPARE(e.message(), QString("System Error.  Code: %1.\n%2").arg(ENOENT).arg(strerror(ENOENT)));
        }
    }

    void siblingListTakesTheExtensionTestInNameOrder()
    {
        // By the expected list, an extension passes if it occurs within ".jpg;.png;", matched
        // without regard to case: ".jp", ".pn", ".j" and ".p" pass, while ".jpeg", ".tif" and
        // ".bmp" do not. A name with no extension is also left out.
        const QStringList files = {"A.JPG", "b.Png",       "c.jp", "d.pn", "e.jpeg", "noext",
                                   "g.tif", ".hidden.jpg", "h.j",  "i.p",  "k.bmp",  "l.jpg"};
        for (const QString &name : files)
            WriteBytes(folder + u'/' + name, "x");
        QDir(folder).mkdir("f.jpg"); // a folder is no page
        QStringList expected;
        // Upper-cased and ordered by code, "." (46) comes before "A" (65), so the hidden file
        // leads.
        for (const char *name : {".hidden.jpg", "A.JPG", "b.Png", "c.jp", "d.pn", "h.j", "i.p", "l.jpg"})
            expected << folder + u'/' + name;
        QStringList sl;
        // The list is appended to, never cleared.
        ListFilesByExt(folder, ".jpg;.png;", sl);
        QCOMPARE(sl, expected);
        // The folder may come with its trailing delimiter, and the list only grows.
        ListFilesByExt(folder + u'/', ".jpg;.png;", sl);
        QCOMPARE(sl, expected + expected);
    }

    void namesCompareUpperCasedByCode_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // "5_1.JPG" against "5_10.JPG": at the fourth character, "." (46) is less than "0" (48).
        QTest::newRow("case ignored") << "5_1.JPG"
                                      << "5_10.jpg";
        // "1" (49) is less than "2" (50), so 10 sorts before 2.
        QTest::newRow("digits by code, not by value") << "5_10.jpg"
                                                      << "5_2.jpg";
        QTest::newRow("a dot before a digit") << "5_1.jpg"
                                              << "5_10.jpg";
        // Upper-cased, "B" (66) is less than "_" (95). In lower case, "b" (98) would sort after
        // it, so the upper-casing decides this row.
        QTest::newRow("letters upper-cased before the underscore") << "ab.jpg"
                                                                   << "a_b.jpg";
        // When one name is the start of the other, the shorter comes first.
        QTest::newRow("a shorter name first") << "page"
                                              << "page.jpg";
        // Equal when upper-cased, the names are then told apart by their own codes: "A" (65)
        // before "a" (97).
        QTest::newRow("case alone: capitals first") << "A.jpg"
                                                    << "a.jpg";
        // U+00E9 upper-cases to U+00C9, which is less than U+00CA. Left in lower case, U+00E9
        // would come after it.
        QTest::newRow("non-Latin letters upper-cased too") << "\u00e9.jpg"
                                                           << "\u00ca.jpg";
    }

    void namesCompareUpperCasedByCode()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // The result is exactly -1, 1 or 0, and swapping the arguments flips its sign.
        QCOMPARE(CompareFileNames(first, second), -1);
        QCOMPARE(CompareFileNames(second, first), 1);
        QCOMPARE(CompareFileNames(first, first), 0);
    }

    void steppingGoesThroughTheFolderInNameOrder()
    {
        // Enough pages that a directory read in hash order would not give name order by chance.
        const QStringList names = {"5_2.jpg", "5_10.jpg", "5_1.JPG", "5_11.jpg", "5_3.png", "5_20.Jpg",
                                   "5_4.jpg", "5_12.jpg", "5_9.jpg", "5_5.PNG",  "5_6.jpg", "5_7.jpg"};
        for (const QString &name : names)
            page(name, Plain(Qt::green, 20, 20));
        const QStringList expected = {"5_1.JPG", "5_10.jpg", "5_11.jpg", "5_12.jpg", "5_2.jpg", "5_20.Jpg",
                                      "5_3.png", "5_4.jpg",  "5_5.PNG",  "5_6.jpg",  "5_7.jpg", "5_9.jpg"};
        TF_Zoom *zoom = OpenZoom(folder + "/5_2.jpg");
        // "5_2.jpg" is fifth in name order, after "5_1.JPG" and the three names that start with
        // "5_1".
        QCOMPARE(zoom->index, 4);
        // Steps left to the start, so the walk below covers the whole list from index zero.
        while (zoom->index > 0)
            zoom->Btn_LeftClick();
        QStringList visited{QFileInfo(zoom->PathZoom).fileName()};
        for (int i = 1; i < expected.size(); ++i) {
            zoom->Btn_RightClick();
            visited << QFileInfo(zoom->PathZoom).fileName();
        }
        QCOMPARE(visited, expected);
        // Right at the last index does nothing, so the page stays on "5_9.jpg".
        zoom->Btn_RightClick(); // the end
        QCOMPARE(QFileInfo(zoom->PathZoom).fileName(), QString("5_9.jpg"));
    }

    void showingFindsThePageInTheList()
    {
        for (const char *name : {"12_1.jpg", "12_2.jpg", "12_3.png", "12_4.jpg"})
            page(name);
        QStringList expected;
        for (const char *name : {"12_1.jpg", "12_2.jpg", "12_3.png", "12_4.jpg"})
            expected << folder + u'/' + name;
        TF_Zoom *zoom = OpenZoom(folder + "/12_3.png");
        QCOMPARE(zoom->sl, expected);
        // The index is the shown page's position in the sorted list, here the third.
        QCOMPARE(zoom->index, 2);
    }

    void steppingWalksTheListToItsEndsWithoutWrapping()
    {
        for (const QString name : {"12_1.jpg", "12_2.jpg", "12_3.png"})
            page(name, Plain(name.contains('3') ? Qt::blue : Qt::green, 30 + int(name[3].digitValue()) * 10));
        // The expected order comes from the same listing the window uses, not from a fixed list.
        const QStringList order = [&] {
            QStringList list;
            ListFilesByExt(folder, ".jpg;.png;", list);
            return list;
        }();
        QCOMPARE(order.size(), 3);
        TF_Zoom *zoom = OpenZoom(order[0]);
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        QCOMPARE(zoom->index, 0);

        zoom->Btn_LeftClick(); // at the start: nothing
        QCOMPARE(zoom->index, 0);
        QCOMPARE(zoom->PathZoom, order[0]);
        for (int i = 1; i < 3; ++i) {
            zoom->Btn_RightClick();
            // The image is compared only after PageArrived returns true.
            QVERIFY(PageArrived(zoom));
            QCOMPARE(zoom->index, i);
            QCOMPARE(zoom->PathZoom, order[i]);
            QCOMPARE(view->fileName(), order[i]);
            // Expects the size that decoding the file's own bytes gives.
            QCOMPARE(view->image().size(), ImageFile::Decode(readAll(order[i]), order[i]).size());
            QVERIFY(zoom->windowTitle().startsWith(" Zoom in : " + QFileInfo(order[i]).fileName() + "  From File"));
        }
        const QString lastCaption = zoom->windowTitle();
        zoom->Btn_RightClick(); // at the end: nothing, no wrap
        QCOMPARE(zoom->index, 2);
        QCOMPARE(zoom->windowTitle(), lastCaption);
        zoom->Btn_LeftClick();
        zoom->Btn_LeftClick();
        QCOMPARE(zoom->index, 0);
        QCOMPARE(zoom->PathZoom, order[0]);
        // Stepping only moves the index; the list made at show stays as it was.
        QCOMPARE(zoom->sl, order); // never rebuilt
    }

    void aSlowPageLeavesTheWindowFreeAndArrivesInItsPlace()
    {
        const QString first = page("12_1.jpg", Plain(Qt::red, 60, 40));
        const QString slow = folder + "/12_2.jpg";
        // Made before the window opens, so the FIFO is listed as the second page.
        SlowPage coming(slow, PageCodec::EncodeJpeg(Plain(Qt::green, 70, 50)));
        TF_Zoom *zoom = OpenZoom(first);
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        QVERIFY(Near(view->image().pixelColor(5, 5), Qt::red));

        zoom->Btn_RightClick();
        // A step that read the file on the GUI thread would have held the test until the feeder's
        // timeout set sent.
        QVERIFY2(!coming.sent, "the step waited for the file's bytes");
        QCOMPARE(zoom->PathZoom, slow);
        QVERIFY(zoom->windowTitle().startsWith(" Zoom in : 12_2.jpg  From File"));
        // Nothing of the page before is left under the new name; the view says what it waits for.
        QVERIFY(view->isLoading());
        QVERIFY(view->image().isNull());
        QVERIFY2(view->loadNotice().contains("12_2.jpg"), qPrintable(view->loadNotice()));
        // It repaints and takes input meanwhile.
        PaintCounter counter;
        view->viewport()->installEventFilter(&counter);
        // update() only schedules a paint, so QTRY runs the event loop until one arrives.
        view->viewport()->update();
        QTRY_VERIFY(counter.paints > 0);
        const double zoomBefore = view->zoom();
        QTest::mouseClick(zoom->ui->Btn_ZoomIn, Qt::LeftButton);
        // Zoom In still doubles the zoom while the page is loading.
        QCOMPARE(view->zoom(), zoomBefore * 2);
        view->viewport()->removeEventFilter(&counter);
        QVERIFY(!coming.sent);

        // Releases the bytes and joins the feeder. The window's load can then finish.
        coming.send();
        QTRY_VERIFY(!view->isLoading());
        QCOMPARE(view->image().size(), QSize(70, 50));
        QVERIFY(Near(view->image().pixelColor(5, 5), Qt::green));
        QVERIFY(view->loadNotice().isEmpty());
        QCOMPARE(view->fileName(), slow);
    }

    void aSlowPageLeftBehindNeverReplacesTheNextOne()
    {
        const QString first = page("12_1.jpg", Plain(Qt::red, 60, 40));
        const QString slow = folder + "/12_2.jpg";
        const QString third = page("12_3.jpg", Plain(Qt::blue, 80, 40));
        // The FIFO is the second of the three listed pages.
        SlowPage coming(slow, PageCodec::EncodeJpeg(Plain(Qt::green, 70, 50)));
        TF_Zoom *zoom = OpenZoom(first);
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        zoom->Btn_RightClick();
        QVERIFY(view->isLoading());
        // The second step starts the third page's load while the slow one still waits.
        zoom->Btn_RightClick(); // on before the slow page came
        QCOMPARE(zoom->PathZoom, third);
        QTRY_VERIFY(!view->isLoading());
        QCOMPARE(view->image().size(), QSize(80, 40));

        coming.send();
        // Waits until no watcher is left, so the late result has been handled before the checks.
        QTRY_VERIFY(!LoadsRunning(view)); // the slow page has come in, late
        QCOMPARE(view->image().size(), QSize(80, 40));
        QVERIFY(Near(view->image().pixelColor(5, 5), Qt::blue));
        QCOMPARE(view->fileName(), third);
        QVERIFY(zoom->windowTitle().startsWith(" Zoom in : 12_3.jpg  From File"));
    }

    void theArrowButtonsStep()
    {
        page("12_1.jpg");
        page("12_2.jpg");
        QStringList order;
        ListFilesByExt(folder, ".jpg;.png;", order);
        TF_Zoom *zoom = OpenZoom(order[0]);
        // Real clicks on the arrow buttons go through their connections, not through the click
        // methods directly.
        QTest::mouseClick(zoom->ui->Btn_Right, Qt::LeftButton);
        QCOMPARE(zoom->PathZoom, order[1]);
        QTest::mouseClick(zoom->ui->Btn_Left, Qt::LeftButton);
        QCOMPARE(zoom->PathZoom, order[0]);
    }

    void aFolderWithOnePageStepsNowhere()
    {
        const QString path = page("12_1.jpg");
        TF_Zoom *zoom = OpenZoom(path);
        const QString caption = zoom->windowTitle();
        // With a list of one, both steps do nothing; the caption is unchanged too.
        zoom->Btn_RightClick();
        zoom->Btn_LeftClick();
        QCOMPARE(zoom->sl.size(), 1);
        QCOMPARE(zoom->index, 0);
        QCOMPARE(zoom->PathZoom, path);
        QCOMPARE(zoom->windowTitle(), caption);
    }

    void aBaseFolderWithCapitalsIsFoundAndStepped()
    {
        // A base folder with capitals and a space. The pages below are written there, and the list
        // is read from it.
        folder = base->path() + "/Scans/Base DIR/0-9999/0-99/12";
        page("12_1.jpg");
        page("12_2.jpg");
        QStringList order;
        ListFilesByExt(folder, ".jpg;.png;", order);
        QVERIFY(order[1].contains("/Scans/Base DIR/")); // the list keeps the folder's capitals
        TF_Zoom *zoom = OpenZoom(order[1]);
        QCOMPARE(zoom->index, 1);
        zoom->Btn_LeftClick();
        QVERIFY(PageArrived(zoom));
        QCOMPARE(zoom->PathZoom, order[0]);
        QCOMPARE(zoom->ui->ImageEnVect1->image().size(), QSize(60, 40)); // the capitals still load
    }

    void namesThatDifferByCaseAloneAreToldApart()
    {
        page("A.jpg", Plain(Qt::red, 30, 20));
        page("a.jpg", Plain(Qt::green, 40, 20));
        QStringList order;
        ListFilesByExt(folder, ".jpg;.png;", order);
        QCOMPARE(order.size(), 2);
        for (const QString &shown : order) {
            TF_Zoom *zoom = OpenZoom(shown);
            // indexOf returns qsizetype, cast for the comparison with the int index.
            QCOMPARE(zoom->index, int(order.indexOf(shown)));
            // The names differ only by case, so each must load its own file: A is 30 wide and a is
            // 40 wide.
            QCOMPARE(zoom->ui->ImageEnVect1->image().width(), shown.endsWith("A.jpg") ? 30 : 40);
            zoom->Btn_RightClick();
            // From index 0, Right goes to 1. From index 1, the last index, Right leaves it at 1.
            QCOMPARE(zoom->index, 1); // from the first, Right goes on to the other
            delete zoom;
        }
    }

    void aPageThatFailsTheExtensionTestStartsTheListAtZero()
    {
        const QString tif = page("scan.tif", Plain(Qt::red, 20, 20));
        page("12_1.jpg", Plain(Qt::green, 30, 20));
        page("12_2.jpg", Plain(Qt::blue, 40, 20));
        TF_Zoom *zoom = OpenZoom(tif);
        QCOMPARE(zoom->ui->ImageEnVect1->image().size(), QSize(20, 20)); // the TIFF itself shows
        // The TIFF fails the extension test and is not in the list. Only the two JPEGs are.
        QCOMPARE(zoom->sl.size(), 2);
        // A page missing from the list leaves the index at zero.
        QCOMPARE(zoom->index, 0);
        // Left at index zero does nothing, so the TIFF stays shown.
        zoom->Btn_LeftClick();
        QCOMPARE(zoom->PathZoom, tif);
        // Right moves the index from 0 to 1, so sl[0] is skipped.
        zoom->Btn_RightClick(); // the second listed file
        QCOMPARE(zoom->PathZoom, zoom->sl[1]);
    }

    void aFolderWithoutPagesLeavesTheArrowsIdle()
    {
        const QString tif = page("scan.tif", Plain(Qt::red, 20, 20));
        TF_Zoom *zoom = OpenZoom(tif);
        // No file in the folder passes the extension test.
        QVERIFY(zoom->sl.isEmpty());
        zoom->Btn_RightClick();
        zoom->Btn_LeftClick();
        QCOMPARE(zoom->PathZoom, tif);
        QCOMPARE(zoom->index, 0);
    }

    void anEmptyPathShowsTheOpenErrorAndStaysOpen()
    {
        // Tells cleanup that this test raises exactly one message box.
        boxesExpected = 1;
        page("12_1.jpg");
        QPointer<TF_Zoom> zoom = OpenZoom(QString());
        // The box text is recorded; QTRY waits until it appears.
        QTRY_COMPARE(answers->texts.size(), 1);
        QVERIFY2(answers->texts[0].startsWith("Cannot open file \"\"."), qPrintable(answers->texts[0]));
        QVERIFY(zoom && zoom->isVisible());
        // The title stays as designed, and no list is made.
        QCOMPARE(zoom->windowTitle(), QString("Zoom"));
        QVERIFY(zoom->sl.isEmpty());
        zoom->Btn_RightClick();
        zoom->Btn_LeftClick();
        QCOMPARE(zoom->index, 0);
        QVERIFY(zoom->PathZoom.isEmpty());
        // The arrows raised no further box.
        QCOMPARE(answers->texts.size(), 1);
    }

    void aFileThatCannotBeOpenedNamesItsPathAndReason()
    {
        boxesExpected = 1;
        const QString first = page("12_1.jpg");
        const QString second = page("12_2.jpg");
        QStringList order;
        ListFilesByExt(folder, ".jpg;.png;", order);
        TF_Zoom *zoom = OpenZoom(order[0]);
        const QString caption = zoom->windowTitle();
        // The file is removed after the window has listed it, so the next step finds it gone.
        QFile::remove(order[1]); // gone since the list was made
        // The window must be active for the key to reach it.
        QVERIFY(QTest::qWaitForWindowActive(zoom));
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Right);
        QCOMPARE(answers->texts.size(), 1);
        // The box names the full path in quotes and then gives the reason text.
        QCOMPARE(answers->texts[0], "Cannot open file \"" + order[1] + "\". No such file or directory");
        // The step had already moved; the caption did not.
        QCOMPARE(zoom->index, 1);
        QCOMPARE(zoom->PathZoom, order[1]);
        QCOMPARE(zoom->windowTitle(), caption);
        Q_UNUSED(first);
        Q_UNUSED(second);
    }

    void aFileThatIsNoPictureStillShowsItsCaption()
    {
        const QString path = folder + "/12_1.jpg";
        WriteBytes(path, "not a picture at all");
        TF_Zoom *zoom = OpenZoom(path);
        // No box is raised; the view only stays empty.
        QVERIFY(answers->texts.isEmpty());
        QVERIFY(zoom->ui->ImageEnVect1->image().isNull());
        // The caption is still set and the list still made for a file that does not decode.
        QVERIFY(zoom->windowTitle().startsWith(" Zoom in : 12_1.jpg  From File : 12     Created: "));
        QCOMPARE(zoom->sl, QStringList{path});
    }

    void aFileWhoseContentIsAnotherFormatIsStillRead()
    {
        // A PNG named .jpg: the content decides.
        const QString path = folder + "/12_1.jpg";
        // PNG bytes under a .jpg name. The expected size shows they decode by content.
        WriteBytes(path, PageCodec::EncodePng(Plain(Qt::red, 25, 15)));
        TF_Zoom *zoom = OpenZoom(path);
        QCOMPARE(zoom->ui->ImageEnVect1->image().size(), QSize(25, 15));
    }

    void timesThatCannotBeReadAtShowLeaveTheCaptionAndListEmpty()
    {
        boxesExpected = 1;
        const QString path = page("12_1.jpg", Plain(Qt::red, 30, 20));
        page("12_2.jpg");
        auto *zoom = new TF_Zoom();
        zoom->PathZoom = path;
        // Set directly rather than through OpenZoom, so the connection below is made before show
        // starts the load. The value is the number the caption shows after "From File :".
        zoom->ShomareParvandeZoom = "12";
        // The file goes right after it was read: its times are gone too.
        connect(zoom->ui->ImageEnVect1, &AnnotatedImageView::imageChanged, zoom, [path] { QFile::remove(path); });
        zoom->show();
        QTRY_COMPARE(answers->texts.size(), 1);
        // The box shows the system error for the missing file.
        QCOMPARE(answers->texts[0], QString("System Error.  Code: %1.\n%2").arg(ENOENT).arg(strerror(ENOENT)));
        QVERIFY(zoom->isVisible());
        // The times failed, so the title stays as designed.
        QCOMPARE(zoom->windowTitle(), QString("Zoom"));
        QVERIFY(PageArrived(zoom));
        QCOMPARE(zoom->ui->ImageEnVect1->image().size(), QSize(30, 20)); // loaded and fitted all the same
        // The list is not made when the times fail at show, so Right does nothing.
        QVERIFY(zoom->sl.isEmpty());
        zoom->Btn_RightClick();
        QCOMPARE(zoom->index, 0);
    }

    void timesThatCannotBeReadWhenSteppingKeepTheOldCaption()
    {
        boxesExpected = 1;
        page("12_1.jpg", Plain(Qt::red, 30, 20));
        page("12_2.jpg", Plain(Qt::green, 50, 20));
        QStringList order;
        ListFilesByExt(folder, ".jpg;.png;", order);
        TF_Zoom *zoom = OpenZoom(order[0]);
        const QString caption = zoom->windowTitle();
        const QString next = order[1];
        // Removes the next page as soon as its image arrives in the view.
        connect(zoom->ui->ImageEnVect1, &AnnotatedImageView::imageChanged, zoom, [next] { QFile::remove(next); });
        QTest::mouseClick(zoom->ui->Btn_Right, Qt::LeftButton);
        QCOMPARE(answers->texts.size(), 1);
        QVERIFY(answers->texts[0].startsWith(QString("System Error.  Code: %1.").arg(ENOENT)));
        // The index and path moved before the times were read.
        QCOMPARE(zoom->index, 1);
        QCOMPARE(zoom->PathZoom, next);
        QVERIFY(PageArrived(zoom));
        // The expected size comes from decoding the same encoded page. The name "x.jpg" only
        // labels it.
        QCOMPARE(zoom->ui->ImageEnVect1->image().size(),
                 ImageFile::Decode(PageCodec::EncodeJpeg(Plain(Qt::green, 50, 20)), "x.jpg").size());
        // The failed times leave the caption of the page before.
        QCOMPARE(zoom->windowTitle(), caption);
    }

    void zoomButtons()
    {
        TF_Zoom *zoom = OpenZoom(page("12_1.jpg", QuarterPage(200, 150)));
        QVERIFY(QTest::qWaitForWindowExposed(zoom));
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        const double fitted = view->zoom();
        // Effective size sets the zoom to 100 percent.
        zoom->SpeedButton7Click(); // Effective size
        QCOMPARE(view->zoom(), 100.0);
        zoom->Btn_ZoomInClick();
        // Each Zoom In doubles: 100, 200, 400.
        zoom->Btn_ZoomInClick();
        QCOMPARE(view->zoom(), 400.0);
        zoom->SpeedButton7Click();
        // Zoom Out halves: from 100 to 50.
        zoom->Btn_ZoomOutClick();
        QCOMPARE(view->zoom(), 50.0);
        QTest::mouseClick(zoom->ui->SpeedButton6, Qt::LeftButton); // Fit to window
        // Fit to window returns to the zoom the page had when it was shown.
        QCOMPARE(view->zoom(), fitted);
        QTest::mouseClick(zoom->ui->Btn_ZoomIn, Qt::LeftButton);
        // Doubling and halving apply to the fitted zoom too.
        QCOMPARE(view->zoom(), fitted * 2);
        QTest::mouseClick(zoom->ui->Btn_ZoomOut, Qt::LeftButton);
        QCOMPARE(view->zoom(), fitted);
        QTest::mouseClick(zoom->ui->SpeedButton7, Qt::LeftButton);
        QCOMPARE(view->zoom(), 100.0);
        // At 400 % the page is larger than the view: scroll bars appear.
        zoom->Btn_ZoomInClick();
        zoom->Btn_ZoomInClick();
        // At 400 percent the 200-pixel-wide page is 800 pixels wide, wider than the view here.
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
    }

    void theWheelZoomsAboutTheMouse()
    {
        TF_Zoom *zoom = OpenZoom(page("12_1.jpg", QuarterPage(200, 150)));
        QVERIFY(QTest::qWaitForWindowExposed(zoom));
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        // At 800 percent, the page overflows the view in both directions.
        view->setZoom(800); // larger than the view, so that nothing centres it
        view->centreOn(QPointF(150, 40));
        // Puts the mouse 37 pixels right of and 21 pixels above the centred point, so zooming
        // about the view's centre would move the point under it.
        const QPointF under = view->mapFromImage(QPointF(150, 40)) + QPointF(37, -21);
        const QPointF target = view->mapToImage(under);
        const double before = view->zoom();
        // An angle delta of 120 is one notch of the wheel up.
        QWheelEvent up(under, view->viewport()->mapToGlobal(under), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &up);
        QVERIFY(view->zoom() > before);
        // The picture point under the mouse stays under it (to a pixel).
        const QPointF again = view->mapToImage(under);
        // The point is compared to half a pixel in picture coordinates.
        QVERIFY2(std::abs(again.x() - target.x()) < 0.5 && std::abs(again.y() - target.y()) < 0.5,
                 qPrintable(QString("%1,%2").arg(again.x()).arg(again.y())));
        QWheelEvent down(under, view->viewport()->mapToGlobal(under), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &down);
        // One notch down returns to the zoom before, compared after rounding.
        QCOMPARE(qRound(view->zoom()), qRound(before));
    }

    void escClosesWhileTheWindowHoldsTheKeys()
    {
        QPointer<TF_Zoom> zoom = OpenZoom(page("12_1.jpg"));
        QVERIFY(QTest::qWaitForWindowActive(zoom));
        // No child of the window has focus. The keys go to the window itself.
        QVERIFY(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == zoom);
        QTest::keyClick(zoom->windowHandle(), Qt::Key_A);
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Return);
        // The A and Return keys neither close nor hide the window.
        QVERIFY(zoom && zoom->isVisible());
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape);
        // A close deletes the window later, so QTRY waits until the pointer turns null.
        QTRY_VERIFY(zoom.isNull()); // closed and freed
    }

    void escGoesToTheViewOnceItWasClicked()
    {
        QPointer<TF_Zoom> zoom = OpenZoom(page("12_1.jpg"));
        QVERIFY(QTest::qWaitForWindowActive(zoom));
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The view takes focus only by a click.
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape);
        // Runs any pending deletion now. A close would have freed the window and nulled the
        // pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a close would free it
        QVERIFY(zoom && zoom->isVisible());
    }

    void escEndsAStrokeBeingDrawnAndTheWindowStays()
    {
        QPointer<TF_Zoom> zoom = OpenZoom(page("12_1.jpg", QuarterPage(200, 150)));
        QVERIFY(QTest::qWaitForWindowActive(zoom));
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        // The line annotation tool.
        zoom->SpeedButton10Click(); // line
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, ViewPoint(view, {20, 20}));
        QTest::mouseMove(view->viewport(), ViewPoint(view, {120, 90}));
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape); // cancels the line under way
        // The release after Esc does not complete the cancelled line, so no annotation is left.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, ViewPoint(view, {120, 90}));
        QCOMPARE(view->layer().count(), 0);
        QVERIFY(zoom && zoom->isVisible());
    }

    void arrowsAndDeleteActWhereverTheFocusIs_data()
    {
        // Runs the keys once with no focused child and once with the view focused.
        QTest::addColumn<bool>("viewFocused");
        QTest::newRow("window") << false;
        QTest::newRow("image view") << true;
    }
    void arrowsAndDeleteActWhereverTheFocusIs()
    {
        QFETCH(bool, viewFocused);
        page("12_1.jpg", QuarterPage(200, 150));
        page("12_2.jpg", QuarterPage(200, 150));
        QStringList order;
        ListFilesByExt(folder, ".jpg;.png;", order);
        TF_Zoom *zoom = OpenZoom(order[0]);
        QVERIFY(QTest::qWaitForWindowActive(zoom));
        AnnotatedImageView *view = zoom->ui->ImageEnVect1;
        if (viewFocused) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
            QTRY_VERIFY(view->hasFocus());
        }
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Right);
        QCOMPARE(zoom->PathZoom, order[1]);
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Left);
        QCOMPARE(zoom->PathZoom, order[0]);

        // The box annotation tool. The drag below draws one box.
        zoom->SpeedButton11Click();
        Drag(view, {20, 20}, {80, 60});
        QCOMPARE(view->layer().count(), 1);
        // Delete removes the selected annotation, so one is selected first.
        view->layer().select(view->layer().at(0));
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Delete);
        QCOMPARE(view->layer().count(), 0);
    }

    void closingDropsAnUnsavedTurnWithoutAQuestion()
    {
        // Annotations never merged are asked about (see the annotation tests); a turn is not.
        const QString path = page("12_1.jpg", QuarterPage(200, 150));
        const QByteArray before = readAll(path);
        QPointer<TF_Zoom> zoom = OpenZoom(path);
        // Rotate left turns the shown page.
        zoom->SpeedButton20Click();
        zoom->close();
        QTRY_VERIFY(zoom.isNull());
        // The close asked nothing and raised no box.
        QVERIFY(answers->texts.isEmpty());
        QVERIFY(answers->classes.isEmpty());
        // The turn was dropped: the file's bytes are unchanged.
        QCOMPARE(readAll(path), before);
    }

    void windowsOpenedTogetherShareNothing()
    {
        page("12_1.jpg", QuarterPage(60, 40));
        page("12_2.jpg", QuarterPage(80, 40));
        QStringList order;
        ListFilesByExt(folder, ".jpg;.png;", order);
        // Two windows on the same page, each with its own list, index and annotations.
        TF_Zoom *one = OpenZoom(order[0], "12");
        TF_Zoom *two = OpenZoom(order[0], "12");
        one->Btn_RightClick();
        QCOMPARE(one->index, 1);
        QCOMPARE(two->index, 0);
        QCOMPARE(two->PathZoom, order[0]);
        one->SpeedButton11Click();
        Drag(one->ui->ImageEnVect1, {5, 5}, {30, 30});
        QCOMPARE(one->ui->ImageEnVect1->layer().count(), 1);
        // The box drawn in the first window does not appear in the second.
        QCOMPARE(two->ui->ImageEnVect1->layer().count(), 0);
    }
};

TARVOK_TEST_MAIN(TestZoomWindow)
#include "tst_zoom_window.moc"
