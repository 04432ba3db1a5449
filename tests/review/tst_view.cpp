// The dossier image browser on the real windows: the View command's checks, the show steps and
// the sort that follows them, selection, adding a file to the dossier, the picture commands with
// and without autosave, the file commands, moving to another dossier and the hand-offs to the
// zoom window and custom printing.
#include "app/TF_Main.h"
#include "dossier/Dossier.h"
#include "platform/folderview/FolderActions.h"
#include "platform/folderview/FolderDialogs.h"
#include "platform/folderview/FolderView.h"
#include "platform/imaging/PageCodec.h"
#include "platform/options/IniFile.h"
#include "review/TF_PrintCustom.h"
#include "review/TF_View.h"
#include "review/TF_Zoom.h"
#include "support/Files.h"
#include "support/LocalDb.h"
#include "support/ModalAnswerer.h"
#include "support/Pictures.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include "ui_TF_Main.h"
#include "ui_TF_View.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The three warnings of the View command, compared word for word with the texts the answerer
// records.
const QString numberWarning = QStringLiteral("شماره پرونده را وارد کنید");
const QString baseWarning = QStringLiteral("فولدر ذخیره برنامه را تعیین نمایید");
const QString missingWarning = QStringLiteral("پوشه تعیین شده در مسیر مورد نظر قرار ندارد");
// The question asked when autosave is switched on; autosaveOption expects exactly this text.
const QString autosaveQuestion = QStringLiteral("در صورت فعال کردن این گزینه ، تصاویر اصلی بدون تأیید اصلاح می شوند. "
                                                "آیا مطمئنید که می خواهید این کار را انجام دهید؟");
// Thumbnails are made by worker threads, so waits for them are longer than the three-second waits
// for the sort.
const int thumbTimeout = 10000;

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // qFatal ends the whole run when the file cannot be opened or is written short. A test on a
    // half-written fixture would fail for some other reason.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Chooses a file or folder in Qt's own file dialog as the operator would: typed into its name
// field (selectFile leaves that field alone while it has the focus).
void choose(QFileDialog *dialog, const QString &path)
{
    const QFileInfo info(path);
    // A folder is opened itself. For a file, its parent folder is opened and its name is typed
    // below.
    dialog->setDirectory(info.isDir() ? path : info.absolutePath());
    // Only Qt's own widget-based dialog has fileNameEdit, so a native dialog stops the run here.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        qFatal("the file dialog has no name field");
    // An empty name with a folder shown makes accepting the dialog choose that folder.
    name->setText(info.isDir() ? QString() : info.fileName());
}

// The texts of a menu's items, "-" for a separator.
QStringList itemsOf(QMenu *menu)
{
    // Separators become "-" so that menu layouts compare as plain string lists.
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
}

} // namespace

// Each test gets a fresh base folder, main window, custom-print window and modal answerer in init,
// and cleanup tears them down. appDir and the local database placed in it last for the whole run.
class TestView : public QObject {
    Q_OBJECT
    QTemporaryDir appDir;
    // Emptied before each test. The dossiers and the files the tests choose all live here.
    QTemporaryDir baseDir;
    QString base;
    // Recreated in init. autosaveOption drops it so that a message box can be answered by hand.
    std::unique_ptr<ModalAnswerer> answerer;
    // What each other modal window gets; progress boxes are left to finish.
    std::function<void(QWidget *)> answer;
    // Filled by openFile while that method is the desktop's handler for file URLs.
    QList<QUrl> openedUrls;

    QLineEdit *number() { return F_Main->ui->E_Parvande; }
    QLineEdit *folderField() { return F_Main->ui->E_Dir; }
    // Right only for dossiers 0 to 99: "25" gives base/0-9999/0-99/25, while 250 lands under
    // 200-299.
    QString dossierFolder(const QString &n) { return base + "/0-9999/0-99/" + n; }

    // The other modal windows seen, but for progress boxes, which show only when work is slow.
    QStringList modals() const
    {
        // The class names of the modal windows seen, in order. Progress boxes are dropped, since
        // whether one appears depends on speed.
        QStringList list = answerer->classes;
        list.removeAll("QProgressDialog");
        return list;
    }

    // Only visible windows count, so a browser that is closing is not returned.
    static QList<TF_View *> browsers()
    {
        QList<TF_View *> list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<TF_View *>(w); v && v->isVisible())
                list << v;
        return list;
    }
    static QList<TF_Zoom *> zooms()
    {
        QList<TF_Zoom *> list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *z = qobject_cast<TF_Zoom *>(w); z && z->isVisible())
                list << z;
        return list;
    }

    // The View command with the given number and base folder; the browser it opened, if any.
    TF_View *view(const QString &dossier, const QString &baseFolder = QString())
    {
        // The fields are set as the operator types them. Btn_ViewClick runs to its end, with any
        // modals answered inside, before the lists are compared.
        number()->setText(dossier);
        // A null baseFolder means the test's base; an empty one is typed as empty.
        folderField()->setText(baseFolder.isNull() ? base : baseFolder);
        const QList<TF_View *> before = browsers();
        F_Main->Btn_ViewClick();
        // The first browser that was not open before is the new one. nullptr means the command
        // refused.
        for (TF_View *v : browsers())
            if (!before.contains(v))
                return v;
        return nullptr;
    }

    // Pages named <dossier>_<n>.jpg (or .png), made in the order given, each born after the last.
    void makePages(const QString &dossier, const QStringList &names, QSize size = QSize(64, 48))
    {
        // The folder comes from the number's toInt value, so "007" and "7" share one folder.
        const QString folder = MakeDossierDir(dossier.toInt(), base);
        QDateTime last;
        for (const QString &name : names) {
            // waitForClockPast holds the next page back until the clock has passed the last page's
            // birth time, so creation dates give a strict order.
            if (last.isValid())
                waitForClockPast(baseDir.path(), last);
            const QString path = folder + "/" + name;
            // The extension picks the format. Each page is the four-colour quadrant picture at the
            // given size.
            if (name.endsWith(".png"))
                PageCodec::SavePng(Pictures::Quadrants(size.width(), size.height()), path);
            else
                PageCodec::SaveJpeg(Pictures::Quadrants(size.width(), size.height()), path);
            // The birth time actually recorded is what the next page must pass.
            last = birthOf(path);
        }
    }

    static QStringList namesIn(TF_View *v)
    {
        QStringList list;
        FolderView *fv = v->ui->IEFolderMView1;
        for (int i = 0; i < fv->ImageCount(); ++i)
            list << QFileInfo(fv->ImageFileName(i)).fileName();
        return list;
    }

    static bool sorted(TF_View *v)
    {
        // The browser lists by name first and switches to creation date when Timer_Sort fires;
        // both conditions must hold.
        return v->ui->IEFolderMView1->GetSortKey() == FolderView::SortKey::CreateDate && !v->Timer_Sort->isActive();
    }

    // True for an empty view as well.
    static bool allThumbnails(TF_View *v)
    {
        FolderView *fv = v->ui->IEFolderMView1;
        for (int i = 0; i < fv->ImageCount(); ++i)
            if (!fv->ThumbnailReady(i))
                return false;
        return true;
    }

    static void click(TF_View *v, int idx, Qt::KeyboardModifiers modifiers = {})
    {
        FolderView *fv = v->ui->IEFolderMView1;
        // Clicks the centre of the thumbnail. customPrint passes Ctrl to add each page to the
        // selection.
        QTest::mouseClick(fv->viewport(), Qt::LeftButton, modifiers, fv->ThumbnailRect(idx).center());
    }

    static QString shownQuadrants(TF_View *v, int idx)
    {
        const QImage t = v->ui->IEFolderMView1->Thumbnail(idx);
        // An empty string while no thumbnail has been made, so QTRY comparisons keep waiting
        // instead of reading a null image.
        return t.isNull() ? QString() : Pictures::ReadQuadrants(t);
    }

public:
    // Q_INVOKABLE so that QDesktopServices can call it by the name given to setUrlHandler. It
    // records the URL instead of starting an editor.
    Q_INVOKABLE void openFile(const QUrl &url) { openedUrls << url; }

private slots:
    void initTestCase()
    {
        // Set before the first main window is made, so the program finds its database in appDir.
        qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
        PlaceLocalDb(appDir.path());
    }

    void init()
    {
        // Removes the folder and makes it again, leaving an empty base at the same path.
        QDir(baseDir.path()).removeRecursively();
        QDir().mkpath(baseDir.path());
        base = baseDir.path();
        QFile::remove(appDir.filePath("Option.ini"));
        answerer = std::make_unique<ModalAnswerer>();
        answer = nullptr;
        // Progress dialogs finish on their own. A test's answer gets every other modal; without
        // one, each dialog is cancelled.
        answerer->onOtherModal = [this](QWidget *modal) {
            if (qobject_cast<QProgressDialog *>(modal))
                return; // runs to its end by itself
            if (answer)
                answer(modal);
            else if (auto *d = qobject_cast<QDialog *>(modal))
                d->reject();
        };
        MainFormShown = false;
        // The tests reach this window through F_Main from here on.
        new TF_Main;
        // Parented to the main window, so deleting F_Main deletes it too. The tests reach it
        // through F_PrintCustom.
        new TF_PrintCustom(F_Main);
        F_Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(F_Main));
    }

    void cleanup()
    {
        // Browsers and zoom windows have no parent, so deleting the main window would not take
        // them. They go first.
        for (TF_View *v : browsers())
            delete v;
        for (TF_Zoom *z : zooms())
            delete z;
        answerer.reset();
        delete F_Main;
        // Runs the pending deleteLater calls now, so no window of this test lingers into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- the View command

    void viewChecks_data()
    {
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<QString>("folder"); // "<base>", "<missing>" or the text itself
        QTest::addColumn<bool>("folderShown");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Zero, empty, letters, and 2^32 = 4294967296 (one past the 32-bit range) all count as no
        // number.
        QTest::newRow("zero") << "0"
                              << "<base>" << false << numberWarning << "E_Parvande";
        QTest::newRow("empty") << ""
                               << "<base>" << false << numberWarning << "E_Parvande";
        QTest::newRow("letters") << "abc"
                                 << "<base>" << false << numberWarning << "E_Parvande";
        QTest::newRow("beyond 32 bits") << "4294967296"
                                        << "<base>" << false << numberWarning << "E_Parvande";
        // Both inputs are wrong here, and the number warning comes first.
        QTest::newRow("number checked before folder") << "0"
                                                      << "C:\\" << false << numberWarning << "E_Parvande";
        QTest::newRow("base folder not set") << "25"
                                             << "C:\\" << false << baseWarning << "E_Parvande";
        QTest::newRow("base folder not set, field shown") << "25"
                                                          << "C:\\" << true << baseWarning << "E_Parvande";
        QTest::newRow("lower-case c: passes, then is missing") << "25"
                                                               << "c:\\" << false << missingWarning << "";
        QTest::newRow("missing folder, field hidden") << "25"
                                                      << "<missing>" << false << missingWarning << "";
        // With the field shown, a missing folder moves the focus to it.
        QTest::newRow("missing folder, field shown") << "25"
                                                     << "<missing>" << true << missingWarning << "E_Dir";
        // "$19" is read as hexadecimal 0x19 = 25. The browser opens, keeps "$19" as its number,
        // and the folder for 25 is made.
        QTest::newRow("hexadecimal number") << "$19"
                                            << "<base>" << false << ""
                                            << "";
    }
    void viewChecks()
    {
        QFETCH(QString, dossier);
        QFETCH(QString, folder);
        QFETCH(bool, folderShown);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        if (folderShown) {
            // The folder field shows only after the option is ticked and the panel is
            // double-clicked.
            F_Main->ui->CH_EnableTake->setChecked(true);
            F_Main->Panel2DblClick();
            QVERIFY(folderField()->isVisible());
        }
        // Turns the placeholders into paths: <base> is the empty base folder, and <missing> is a
        // folder under it that is never made.
        const QString baseFolder = folder == "<base>" ? base : folder == "<missing>" ? base + "/not-there" : folder;
        // The focus starts on the checkbox, so any move of the focus can be seen.
        F_Main->ui->CH_EnableTake->setFocus();
        TF_View *v = view(dossier, baseFolder);
        // Exactly the expected warning, or no message at all.
        QCOMPARE(answerer->texts, message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) {
            QCOMPARE(answerer->captions, QStringList{"Warning"});
            QVERIFY(!v);
            QCOMPARE(browsers().size(), 0);
            // A refused command makes no folder under the base.
            QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            const QString focused = F_Main->focusWidget() ? F_Main->focusWidget()->objectName() : QString();
            // An empty focus column means the focus did not move.
            QCOMPARE(focused, focus.isEmpty() ? QString("CH_EnableTake") : focus);
            QVERIFY(!modals().contains("QFileDialog")); // no folder picker here
        } else {
            QVERIFY(v);
            // The number is kept as typed, so "$19" stays "$19".
            QCOMPARE(v->FileNumber, dossier);
            QVERIFY(QFileInfo(dossierFolder("25")).isDir());
        }
    }

    void browserOpensOnTheDossier()
    {
        // Made in this order, so the birth times run 25_2.jpg, 25_10.jpg, 25_1.png, with the PNG
        // newest.
        makePages("25", {"25_2.jpg", "25_10.jpg", "25_1.png"});
        TF_View *v = view("25");
        QVERIFY(v);
        QCOMPARE(v->FileNumber, QString("25"));
        QCOMPARE(v->FileDir, base);
        QCOMPARE(v->windowTitle(), QString("نمایش پرونده شماره 25"));
        QCOMPARE(v->objectName(), QString("F_View"));
        QCOMPARE(v->layoutDirection(), Qt::RightToLeft);
        QVERIFY(v->windowState() & Qt::WindowMaximized);
        QVERIFY(!(v->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(v->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!v->parent());
        // The count panel shows the three pages. The other three panels stay empty until a page is
        // selected.
        QCOMPARE(v->StatusPanel(0)->text(), QString("  تعداد عکس  : 3"));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(v->StatusPanel(i)->text(), QString());
        QVERIFY(v->GetAutoSaveChanges());
        QVERIFY(v->ui->muiAutosaveChanges->isChecked());
        QCOMPARE(v->CurrentImageIndex, 0);
        QCOMPARE(v->ui->IEFolderMView1->look.thumbnail, QSize(140, 140));
        QVERIFY(v->ActionList1->LockPreview);

        // By file name until the sort timer fires, then newest first.
        QVERIFY(v->Timer_Sort->isActive());
        // The name order compares the numbers inside the names: 1, then 2, then 10, where plain
        // text order would put 10 before 2.
        QCOMPARE(namesIn(v), QStringList({"25_1.png", "25_2.jpg", "25_10.jpg"}));
        QVERIFY(v->ui->SortByName1->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), 3000);
        // Newest first: the PNG made last, then 25_10.jpg, then 25_2.jpg, made first.
        QCOMPARE(namesIn(v), QStringList({"25_1.png", "25_10.jpg", "25_2.jpg"}));
        QVERIFY(v->ui->SortByCreateDate1->isChecked());
        QVERIFY(v->ui->SortDescending1->isChecked());
        QVERIFY(!v->ui->SortAscending1->isChecked());

        // Thumbnails come from the workers.
        QTRY_VERIFY_WITH_TIMEOUT(allThumbnails(v), thumbTimeout);
        // Index 0 is now the PNG, whose thumbnail reads the quadrants in their original order.
        QCOMPARE(shownQuadrants(v, 0), QString("RGBW"));
        QCOMPARE(answerer->texts, QStringList());
    }

    void menus()
    {
        TF_View *v = view("5");
        QVERIFY(v);
        Ui::TF_View *ui = v->ui;
        // File, Edit, Image, View and Sort.
        QCOMPARE(ui->MainMenu1->actions().size(), 5);
        QCOMPARE(ui->File1->title(), QString("فایل"));
        QCOMPARE(ui->Edit1->title(), QString("ویرایش"));
        QCOMPARE(ui->Image1->title(), QString("عکس"));
        QCOMPARE(ui->View1->title(), QString("نمایش"));
        QCOMPARE(ui->Sort1->title(), QString("مرتب سازی"));
        QCOMPARE(itemsOf(ui->File1),
                 QStringList({"نوسازی", "-", "اضافه کردن عکس به پرونده", "-", "باز شدن در ادیتورهای دیگر", "-",
                              "کپی فایل در شاخه دیگر", "خصوصیات فایل", "حذف فایل", "-", "ذخیره تصاویر در یک شیت", "-",
                              "پیش نمایش چاپ", "چاپ عکس انتخاب شده", "چاپ سفارشی", "-", "رفتن به پرونده شماره ..."}));
        QCOMPARE(itemsOf(ui->Edit1), QStringList({"انتخاب همه", "خارج شدن از انتخاب"}));
        QCOMPARE(itemsOf(ui->Image1),
                 QStringList({"چرخش به چپ", "°چرخش  180", "چرخش به راست", "-", "آینه افقی", "آینه عمودی", "-",
                              "تنظیم رنگها", "ویرایش عکس", "افکت روی عکس", "-", "ذخیره اتوماتیک تغییرات"}));
        QCOMPARE(itemsOf(ui->View1), QStringList({"رفتن به اولین عکس", "رفتن به عکس قبلی", "رفتن به عکس بعدی",
                                                  "رفتن به آخرین عکس", "-", "نمایش بصورت لیست", "نمایش با جزییات",
                                                  "نمایش در نمای کوچک", "نمایش در نمای بزرگ", "نمایش بصورت خطی"}));
        QCOMPARE(itemsOf(ui->Sort1),
                 QStringList({"بر اساس اسم فایل", "بر اساس نوع فایل", "بر اساس سایز فایل", "بر اساس تاریخ ساخت فایل",
                              "بر اساس تاریخ ویرایش فایل", "بر اساس سایز عکس", "-", "صعودی", "نزولی"}));

        // An empty key text means the item has no shortcut.
        const std::pair<QAction *, const char *> shortcuts[] = {
            {ui->RefreshFileList1, "F5"},
            {ui->AddImage, "Ctrl+O"},
            {ui->OpenWithEditor1, "Ctrl+Alt+O"},
            {ui->CopyToFolder1, "Ctrl+C"},
            {ui->FileProperties1, "Ctrl+F"},
            {ui->DeleteFiles1, "Ctrl+Del"},
            {ui->SaveContactSheet1, "Ctrl+Alt+S"},
            {ui->PrintPreview1, "Ctrl+P"},
            {ui->PrintSelected1, "Ctrl+Alt+P"},
            {ui->N4, "Ctrl+Shift+P"},
            {ui->NextFile, "Ctrl+N"},
            {ui->SelectAll1, "Ctrl+A"},
            {ui->DoAdjustPreviews1, "F7"},
            {ui->DoEditPreviews1, "F8"},
            {ui->DoEffectPreviews1, "F9"},
            {ui->Deselect1, ""},
            {ui->RotateLeft1, ""},
            {ui->muiAutosaveChanges, ""},
            {ui->SortByName1, ""},
        };
        for (const auto &[action, keys] : shortcuts)
            QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(keys)));
        auto *cut = v->findChild<QAction *>("CutFiles1");
        auto *paste = v->findChild<QAction *>("PasteFiles1");
        QVERIFY(cut && paste);
        QCOMPARE(cut->shortcut(), QKeySequence("Ctrl+X"));
        QCOMPARE(paste->shortcut(), QKeySequence("Ctrl+V"));
        // Cut and paste are in none of the menus above. They sit on the window itself, so Ctrl+X
        // and Ctrl+V still reach them.
        QVERIFY(v->actions().contains(cut) && v->actions().contains(paste));
    }

    void enterAndMoreBrowsersForOneDossier()
    {
        makePages("25", {"25_1.jpg"});
        number()->setText("25");
        folderField()->setText(base);
        // Return in the number field runs the View command like the button, and leaves the number
        // in place.
        QTest::keyClick(number(), Qt::Key_Return);
        QCOMPARE(number()->text(), QString("25"));
        QCOMPARE(browsers().size(), 1);
        QVERIFY(view("25"));
        // Each further View command opens one more browser on the same folder instead of raising
        // the first.
        QVERIFY(view("25"));
        const QList<TF_View *> open = browsers();
        QCOMPARE(open.size(), 3);
        for (TF_View *v : open)
            QCOMPARE(v->ui->IEFolderMView1->Folder(), dossierFolder("25"));
    }

    void newDossierGetsItsFolders()
    {
        TF_View *v = view("250");
        QVERIFY(v);
        // Dossier 250 falls in the 200-299 hundred within 0-9999, and opening made the whole path.
        QVERIFY(QFileInfo(base + "/0-9999/200-299/250").isDir());
        QCOMPARE(v->ui->IEFolderMView1->ImageCount(), 0);
        QCOMPARE(v->StatusPanel(0)->text(), QString("  تعداد عکس  : 0"));
        // Opening alone writes no counter file.
        QVERIFY(!QFileInfo::exists(base + "/0-9999/200-299/250/db.db"));
    }

    void activationRereadsTheFolder()
    {
        makePages("25", {"25_1.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        // Written after the browser listed the folder, without its knowledge.
        PageCodec::SaveJpeg(Pictures::Quadrants(), dossierFolder("25") + "/25_2.jpg");
        QCOMPARE(v->ui->IEFolderMView1->ImageCount(), 1);
        // Activation reads the folder again and lists the new page.
        v->FormActivate();
        QCOMPARE(v->ui->IEFolderMView1->ImageCount(), 2);
        QCOMPARE(v->StatusPanel(0)->text(), QString("  تعداد عکس  : 1")); // the show steps' count
    }

    // ---- selection

    void theSortShowsTheStartOfTheNewOrder()
    {
        QStringList names;
        // Eighty pages, so the view needs a scroll bar. Each waits for the clock, so 26_80 is the
        // newest.
        for (int i = 1; i <= 80; ++i)
            names << QString("26_%1.jpg").arg(i);
        makePages("26", names);
        TF_View *v = view("26");
        QVERIFY(v);
        v->Timer_Sort->stop(); // fired by hand below, once the view holds the focus
        // The window must be active before the view can hold the focus.
        QVERIFY(QTest::qWaitForWindowActive(v));
        FolderView *fv = v->ui->IEFolderMView1;
        fv->setFocus();
        QTRY_VERIFY(fv->currentIndex().isValid()); // the view made its first thumbnail current
        QCOMPARE(fv->ImageFileName(fv->currentIndex().row()), dossierFolder("26") + "/26_1.jpg");
        // There is scrolling to undo.
        QVERIFY(fv->verticalScrollBar()->maximum() > 0);

        // Fired by hand instead of waiting for the timer.
        v->Timer_SortTimer();
        QCOMPARE(namesIn(v).constFirst(), QString("26_80.jpg")); // newest first
        QCOMPARE(fv->currentIndex().row(), 0);
        // The sort leaves the first item current and nothing selected.
        QCOMPARE(fv->SelectedCount(), 0);
        QCoreApplication::processEvents(); // the delayed layout of the new order
        QCOMPARE(fv->verticalScrollBar()->value(), 0);
        // After the scroll back, the first thumbnail lies wholly inside the viewport.
        QVERIFY(fv->viewport()->rect().contains(fv->ThumbnailRect(0)));
    }

    void selectionShowsThePicture()
    {
        makePages("25", {"25_1.jpg"});
        // Made after 25_1.jpg and at 100 x 50, so the PNG sorts first and its size tells the two
        // pages apart in the panels.
        makePages("25", {"25_2.png"}, QSize(100, 50));
        TF_View *v = view("25");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), 3000); // newest (the PNG) first
        FolderView *fv = v->ui->IEFolderMView1;
        const QString png = dossierFolder("25") + "/25_2.png";
        QCOMPARE(fv->ImageFileName(0), png);

        // Index 1 is the JPEG. The panels show its 64 x 48 size, its file size as FormatFileSize
        // writes it, and its full path.
        click(v, 1);
        QCOMPARE(v->CurrentImageIndex, 1);
        QCOMPARE(v->GetSelectedImageIndex(), 1);
        QCOMPARE(v->StatusPanel(1)->text(), QString("ImageWidth*ImageHeight : 64*48"));
        const qint64 jpegSize = QFileInfo(dossierFolder("25") + "/25_1.jpg").size();
        QCOMPARE(v->StatusPanel(2)->text(), "ImageFileSize : " + FormatFileSize(jpegSize));
        QCOMPARE(v->StatusPanel(3)->text(), "ImageFileName : " + dossierFolder("25") + "/25_1.jpg");

        QTest::keyClick(fv->viewport(), Qt::Key_Right); // right to left: Right goes back to the first
        QCOMPARE(v->CurrentImageIndex, 0);
        QCOMPARE(v->StatusPanel(1)->text(), QString("ImageWidth*ImageHeight : 100*50"));
        QCOMPARE(v->StatusPanel(3)->text(), "ImageFileName : " + png);

        // Commands select without telling the browser.
        v->ui->GoLast1->trigger();
        v->ui->SelectAll1->trigger();
        // CurrentImageIndex stays 0 through GoLast and SelectAll, though both pages end up
        // selected.
        QCOMPARE(v->CurrentImageIndex, 0);
        QCOMPARE(fv->SelectedCount(), 2);
        v->ui->Deselect1->trigger();
        QCOMPARE(fv->SelectedCount(), 0);
        // With nothing selected, the selected index is -1.
        QCOMPARE(v->GetSelectedImageIndex(), -1);
        // A new order leaves the index as it was.
        v->ui->SortByName1->trigger();
        QVERIFY(v->ui->SortByName1->isChecked());
        QCOMPARE(namesIn(v), QStringList({"25_2.png", "25_1.jpg"})); // still descending
        QCOMPARE(v->CurrentImageIndex, 0);
    }

    void formatFileSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        // Below 1024 the size stays in bytes. From there it is divided by 1024 at each step, so
        // 1536 / 1024 gives 1.50 KB.
        QTest::newRow("0") << qint64(0) << "0.00 B";
        QTest::newRow("500") << qint64(500) << "500.00 B";
        QTest::newRow("1023") << qint64(1023) << "1023.00 B";
        QTest::newRow("1024") << qint64(1024) << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << "1.50 KB";
        // 1048575 / 1024 = 1023.999, which stays in KB and rounds to 1024.00 there. The unit
        // changes only at 1048576.
        QTest::newRow("1048575") << qint64(1048575) << "1024.00 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
        QTest::newRow("1 GB less a byte") << qint64(1073741823) << "1024.00 MB";
        QTest::newRow("1 GB") << qint64(1073741824) << "1.00 GB";
        // 3 * 1073741824 is beyond the 32-bit range, hence the qint64 arithmetic.
        QTest::newRow("3 GB") << qint64(3) * 1073741824 << "3.00 GB";
    }
    void formatFileSize()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        // The point is "." whatever the locale says.
        const QLocale before;
        // German writes a decimal comma, so the check runs once under it and once after the old
        // default is restored.
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(FormatFileSize(size), text);
        QLocale::setDefault(before);
        QCOMPARE(FormatFileSize(size), text);
    }

    // ---- adding a file

    void addImage_data()
    {
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("counter"); // in db.db before, -1 for no file
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("counterAfter");
        // A counter of 4 gives page 5, and the extension keeps its case.
        QTest::newRow("extension in its own case") << "123"
                                                   << "photo.PNG" << 4 << QStringList() << "123_5.PNG" << 5;
        QTest::newRow("first page of a dossier") << "123"
                                                 << "scan.jpg" << -1 << QStringList() << "123_1.jpg" << 1;
        // Only the text after the last dot counts as the extension.
        QTest::newRow("last dot only") << "123"
                                       << "page.v2.jpg" << 0 << QStringList() << "123_1.jpg" << 1;
        // A name without a dot gets no extension at all.
        QTest::newRow("no extension") << "123"
                                      << "noext" << 2 << QStringList() << "123_3" << 3;
        // 123_5.PNG already exists, so the number moves on to 6 and the counter follows.
        QTest::newRow("number taken on disk") << "123"
                                              << "photo.PNG" << 4 << QStringList{"123_5.PNG"} << "123_6.PNG" << 6;
        // The file name keeps the number as typed, leading zeros and all, while the folder is made
        // from its integer value 7.
        QTest::newRow("dossier text kept") << "007"
                                           << "a.jpg" << 0 << QStringList() << "007_1.jpg" << 1;
    }
    void addImage()
    {
        QFETCH(QString, dossier);
        QFETCH(QString, source);
        QFETCH(int, counter);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QFETCH(int, counterAfter);
        const QString folder = MakeDossierDir(dossier.toInt(), base);
        // The counter lives in db.db, under section counter and key num.
        if (counter >= 0)
            IniFile(folder + "/db.db").WriteInteger("counter", "num", counter);
        // The pages already present hold marker text, so any overwrite would show.
        for (const QString &name : present)
            writeBytes(folder + "/" + name, "a page already there");
        const QString sources = baseDir.filePath("sources");
        QDir().mkpath(sources);
        const QString chosen = sources + "/" + source;
        // The chosen file is a PNG whatever its name, since only its bytes are compared.
        PageCodec::SavePng(Pictures::Quadrants(), chosen);

        TF_View *v = view(dossier);
        QVERIFY(v);
        const int listed = v->ui->IEFolderMView1->ImageCount();
        QString filter;
        // Captured by reference: the dialog runs and closes within the trigger call, while these
        // locals still exist. A QVERIFY inside the lambda returns from the lambda only, but its
        // failure is still recorded.
        answer = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            filter = dialog->nameFilters().join(";;");
            choose(dialog, chosen);
            static_cast<QDialog *>(dialog)->accept();
        };
        v->ui->AddImage->trigger();

        // Exactly one modal, the picture dialog, and no message box.
        QCOMPARE(modals(), QStringList{"PictureOpenDialog"});
        QCOMPARE(filter, QString("All (*.png *.jpg)"));
        QCOMPARE(answerer->texts, QStringList());
        // The copy, under its new name, has the chosen file's bytes.
        QCOMPARE(readAll(folder + "/" + expected), readAll(chosen));
        QCOMPARE(GetDossierCounter(folder), counterAfter);
        for (const QString &name : present)
            QCOMPARE(readAll(folder + "/" + name), QByteArray("a page already there"));
        // The camera and scanner roads go on from the same counter.
        QCOMPARE(NextFreePageNumber(folder, dossier), counterAfter + 1);
        // The view lists the new page at once, unless the page has no extension; such a file is
        // not shown.
        QCOMPARE(v->ui->IEFolderMView1->ImageCount(), listed + (expected.contains('.') ? 1 : 0));
        // The count panel still shows the count from when the browser opened.
        QCOMPARE(v->StatusPanel(0)->text(), "  تعداد عکس  : " + QString::number(listed));
        QVERIFY(QFileInfo::exists(chosen)); // copied, not moved
    }

    void addImageCancelled()
    {
        TF_View *v = view("123");
        QVERIFY(v);
        v->ui->AddImage->trigger(); // the answerer cancels the dialog
        QCOMPARE(modals(), QStringList{"PictureOpenDialog"});
        // A cancelled dialog writes neither a page nor a counter file.
        QCOMPARE(QDir(dossierFolder("123")).entryList(QDir::Files), QStringList());
    }

    void addImageOfAFileThatCannotBeCopied()
    {
        const QString folder = MakeDossierDir(123, base);
        const QString chosen = baseDir.filePath("gone.jpg");
        PageCodec::SaveJpeg(Pictures::Quadrants(), chosen);
        TF_View *v = view("123");
        QVERIFY(v);
        answer = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            choose(dialog, chosen);
            QFile::remove(chosen); // gone between the choice and the copy
            // done() rather than accept(), because QFileDialog::accept refuses a file that no
            // longer exists.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        };
        // Queued, so the command runs from the event loop as the operator's Ctrl+O would. Its
        // error then goes to the error box instead of into the test.
        QMetaObject::invokeMethod(
            v, [v] { v->ui->AddImage->trigger(); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(answerer->texts.size(), 1, 5000);
        // The message names the page it tried to write.
        QVERIFY2(answerer->texts[0].contains("123_1.jpg"), qPrintable(answerer->texts[0]));
        QCOMPARE(GetDossierCounter(folder), 1); // the number is used up all the same
        // Only the counter file is left, and no partial page.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"db.db"});
    }

    void addImageOnAFullDiskNamesTheReason()
    {
        // A 256 KiB file system. Where it cannot be mounted, the test is skipped with the reason.
        SmallDisk disk(256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString folder = MakeDossierDir(123, disk.path());
        // The counter is 4, so the page to write is 123_5.jpg.
        writeBytes(folder + "/db.db", "[counter]\nnum=4\n");
        // The chosen file lies outside the small disk, so filling the disk later leaves the source
        // readable.
        const QString chosen = baseDir.filePath("chosen.jpg");
        PageCodec::SaveJpeg(Pictures::Quadrants(), chosen);
        // Filled only now, after the dossier folder and the counter file are written.
        disk.fill();
        TF_View *v = view("123", disk.path());
        QVERIFY(v);
        answer = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            choose(dialog, chosen);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        };
        QMetaObject::invokeMethod(
            v, [v] { v->ui->AddImage->trigger(); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(answerer->texts.size(), 1, 5000);
        // The message carries the path and the system's own text for ENOSPC.
        QVERIFY2(answerer->texts[0].contains(folder + "/123_5.jpg: No space left on device"),
                 qPrintable(answerer->texts[0]));
        // Hidden files are listed too, so the check also shows that no partial or temporary file
        // is left.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"db.db"});
    }

    // ---- moving to another dossier

    void nextFile_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("fileNumber");
        QTest::addColumn<QString>("folder");
        // Cancel keeps the dossier even though a reply was typed.
        QTest::newRow("cancel") << false << "26"
                                << "25"
                                << "/0-9999/0-99/25";
        // Accepting an empty reply changes nothing either.
        QTest::newRow("empty answer") << true << ""
                                      << "25"
                                      << "/0-9999/0-99/25";
        QTest::newRow("another dossier") << true << "26"
                                         << "26"
                                         << "/0-9999/0-99/26";
        // 10250 lands in the 10000-19999 range and the 10200-10299 hundred.
        QTest::newRow("far dossier") << true << "10250"
                                     << "10250"
                                     << "/10000-19999/10200-10299/10250";
        // Letters are kept as the number text, but the folder is made for dossier 0.
        QTest::newRow("letters give dossier 0") << true << "abc"
                                                << "abc"
                                                << "/0-9999/0-99/0";
    }
    void nextFile()
    {
        QFETCH(bool, accept);
        QFETCH(QString, reply);
        QFETCH(QString, fileNumber);
        QFETCH(QString, folder);
        makePages("25", {"25_1.jpg", "25_2.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), 3000);
        // Index 1 is selected before the move, so it can be checked whether the index survives.
        click(v, 1);
        QCOMPARE(v->CurrentImageIndex, 1);
        // The base folder is read anew at the move.
        const QString otherBase = baseDir.filePath("other");
        QDir().mkpath(otherBase);
        // Rows that move type a new base first, and the move picks it up. The rows that stay keep
        // the old base.
        if (fileNumber != "25")
            folderField()->setText(otherBase);
        QString caption, prompt;
        answer = [&](QWidget *modal) {
            auto *box = qobject_cast<QInputDialog *>(modal);
            QVERIFY(box);
            caption = box->windowTitle();
            prompt = box->labelText();
            // The input box starts empty.
            QCOMPARE(box->textValue(), QString());
            box->setTextValue(reply);
            accept ? box->accept() : box->reject();
        };
        v->ui->NextFile->trigger();
        QCOMPARE(caption, QString("انتخاب پرونده"));
        QCOMPARE(prompt, QString("رفتن به شماره پرونده :"));
        const QString expectedBase = fileNumber == "25" ? base : otherBase;
        QCOMPARE(v->FileNumber, fileNumber);
        QCOMPARE(v->FileDir, expectedBase);
        QCOMPARE(v->windowTitle(), "نمایش پرونده شماره " + fileNumber);
        QCOMPARE(v->ui->IEFolderMView1->Folder(), expectedBase + folder);
        QVERIFY(QFileInfo(expectedBase + folder).isDir());
        // A move does not reset the current index, even when the new dossier is empty.
        QCOMPARE(v->CurrentImageIndex, 1);
        if (fileNumber != "25") {
            QCOMPARE(v->StatusPanel(0)->text(), QString("  تعداد عکس  : 0"));
            // The sort timer starts again for the new listing.
            QVERIFY(v->Timer_Sort->isActive());
        } else {
            QCOMPARE(v->StatusPanel(1)->text(), QString("ImageWidth*ImageHeight : 64*48")); // untouched
        }
    }

    void addAfterMovingToLettersStopsWithTheConversionError()
    {
        TF_View *v = view("25");
        QVERIFY(v);
        // Answers both modals in turn: the move box with abc, then the picture dialog with a fresh
        // JPEG.
        answer = [&](QWidget *modal) {
            if (auto *box = qobject_cast<QInputDialog *>(modal)) {
                box->setTextValue("abc");
                box->accept();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                const QString chosen = baseDir.filePath("x.jpg");
                PageCodec::SaveJpeg(Pictures::Quadrants(), chosen);
                choose(dialog, chosen);
                static_cast<QDialog *>(dialog)->accept();
            }
        };
        v->ui->NextFile->trigger();
        QCOMPARE(v->FileNumber, QString("abc"));
        // Ctrl+O, as the operator gives it; the error goes to the error box.
        QMetaObject::invokeMethod(
            v, [v] { v->ui->AddImage->trigger(); }, Qt::QueuedConnection);
        // The text abc reaches an integer conversion when the page is added. That conversion's
        // error text is the only message.
        QTRY_COMPARE_WITH_TIMEOUT(answerer->texts, QStringList{"'abc' is not a valid integer value"}, 5000);
        QCOMPARE(modals(), (QStringList{"QInputDialog", "PictureOpenDialog"}));
        // Nothing reaches the folder of dossier 0 that the move made.
        QCOMPARE(QDir(dossierFolder("0")).entryList(QDir::Files), QStringList());
    }

    // ---- picture commands

    void turns_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("autosave");
        QTest::addColumn<QString>("quadrants");
        // The page reads R G over B W, with quadrants given top-left, top-right, bottom-left,
        // bottom-right. A left turn gives G W over R B, a right turn B R over W G, and 180 degrees
        // W B over G R.
        QTest::newRow("rotate left, saved") << "RotateLeft1" << true << "GWRB";
        QTest::newRow("rotate 180, saved") << "Rotate1801" << true << "WBGR";
        QTest::newRow("rotate right, saved") << "RotateRight1" << true << "BRWG";
        // The horizontal mirror swaps the columns to G R over W B; the vertical mirror swaps the
        // rows to B W over R G.
        QTest::newRow("mirror horizontally, saved") << "FlipHorizontal1" << true << "GRWB";
        QTest::newRow("mirror vertically, saved") << "FlipVertical1" << true << "BWRG";
        // Without autosave the thumbnail turns but the file does not.
        QTest::newRow("rotate right, not saved") << "RotateRight1" << false << "BRWG";
        QTest::newRow("mirror vertically, not saved") << "FlipVertical1" << false << "BWRG";
    }
    void turns()
    {
        QFETCH(QString, item);
        QFETCH(bool, autosave);
        QFETCH(QString, quadrants);
        makePages("25", {"25_1.jpg", "25_2.jpg"});
        const QString folder = dossierFolder("25");
        // A counter is written so the test can see it untouched after the turn.
        IniFile(folder + "/db.db").WriteInteger("counter", "num", 2);
        const QByteArray counterBefore = readAll(folder + "/db.db");
        TF_View *v = view("25");
        QVERIFY(v);
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v) && allThumbnails(v), thumbTimeout);
        // Set directly, without the question the menu item asks.
        v->SetAutoSaveChanges(autosave);
        FolderView *fv = v->ui->IEFolderMView1;
        const int idx = fv->IndexOf(folder + "/25_1.jpg");
        // Only 25_1.jpg is selected. It is found by path, since the sort decides its index.
        fv->SelectImage(idx);
        const QByteArray before = readAll(folder + "/25_1.jpg");
        const QByteArray other = readAll(folder + "/25_2.jpg");

        v->findChild<QAction *>(item)->trigger();

        QCOMPARE(answerer->texts, QStringList());
        // The index is looked up again at each try. The thumbnail must show the turn whether or
        // not the file is saved.
        QTRY_COMPARE_WITH_TIMEOUT(shownQuadrants(v, fv->IndexOf(folder + "/25_1.jpg")), quadrants, thumbTimeout);
        if (autosave) {
            QCOMPARE(Pictures::ReadQuadrants(PageCodec::LoadJpeg(folder + "/25_1.jpg")), quadrants);
        } else {
            // Unsaved, the file keeps every byte.
            QCOMPARE(readAll(folder + "/25_1.jpg"), before);
        }
        QCOMPARE(readAll(folder + "/25_2.jpg"), other);
        QCOMPARE(readAll(folder + "/db.db"), counterBefore);
        // No temporary file is left beside the pages.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"25_1.jpg", "25_2.jpg", "db.db"}));
    }

    // A page written back keeps its identity: its inode and birth time, its hard links, and so
    // its place in the creation-date order.
    void aWrittenBackPageKeepsItsIdentity()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg"});
        const QString folder = dossierFolder("25");
        const QString page = folder + "/25_1.jpg";
        const QString alias = baseDir.filePath("alias.jpg");
        // A hard link outside the dossier; link returns 0 on success.
        QCOMPARE(::link(QFile::encodeName(page).constData(), QFile::encodeName(alias).constData()), 0);
        struct stat before {};
        // Taken before opening, so the inode numbers can be compared after the turn.
        QCOMPARE(::stat(QFile::encodeName(page).constData(), &before), 0);
        const QDateTime born = birthOf(page);
        TF_View *v = view("25");
        QVERIFY(v);
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v) && allThumbnails(v), thumbTimeout);
        const QStringList order = namesIn(v);
        v->SetAutoSaveChanges(true);
        FolderView *fv = v->ui->IEFolderMView1;
        fv->SelectImage(fv->IndexOf(page));

        v->ui->Rotate1801->trigger();

        QCOMPARE(answerer->texts, QStringList());
        QCOMPARE(Pictures::ReadQuadrants(PageCodec::LoadJpeg(page)), QString("WBGR"));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(page).constData(), &after), 0);
        // The same inode: the new bytes went into the existing file rather than into a new file
        // renamed over it.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(birthOf(page), born);
        // The link sees the turned bytes too, which a replaced file would not give it.
        QCOMPARE(readAll(alias), readAll(page));
        // A fresh listing and sort must give the same order, since the birth time did not change.
        v->ActionList1->RefreshFileList->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), thumbTimeout);
        QCOMPARE(namesIn(v), order);
        // Hidden files are listed as well, so no leftover escapes the check. No db.db was made
        // either.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"25_1.jpg", "25_2.jpg"}));
    }

    // A write-back killed while it copied left the page half new and the complete copy beside it:
    // opening the dossier finishes it before any thumbnail is read.
    void openingADossierFinishesAnInterruptedWriteBack()
    {
        makePages("25", {"25_1.jpg"});
        const QString folder = dossierFolder("25");
        const QString page = folder + "/25_1.jpg";
        // The page as a finished write-back would leave it: the quadrants turned 180 degrees.
        const QByteArray turned = PageCodec::EncodeJpeg(Pictures::Quadrants().transformed(QTransform().rotate(180)));
        QByteArray halfDone = readAll(page);
        // The first half of the page is replaced by the first half of the turned file, as with a
        // copy cut off midway. For a 2000-byte turned file, bytes 0 to 999 are new and the rest
        // stay old.
        halfDone.replace(0, turned.size() / 2, turned.left(turned.size() / 2));
        struct stat before {};
        // Taken before the rewrite below. Writing through QFile truncates the same file, so the
        // inode still holds.
        QCOMPARE(::stat(QFile::encodeName(page).constData(), &before), 0);
        writeBytes(page, halfDone);
        // The complete copy beside the page, under the hidden name the browser looks for.
        writeBytes(folder + "/.tarvok~25_1.jpg~rewrite", turned);

        TF_View *v = view("25");
        QVERIFY(v);
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v) && allThumbnails(v), thumbTimeout);

        // The page now holds the complete copy's bytes.
        QCOMPARE(readAll(page), turned);
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(page).constData(), &after), 0);
        // The copy was finished by copying into the page, which keeps its inode.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(shownQuadrants(v, 0), QString("WBGR"));
        // The hidden copy is gone once it has been used.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"25_1.jpg"});
    }

    void turnsActOnEverySelectedPage()
    {
        makePages("25", {"25_1.jpg", "25_2.png", "25_3.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), 3000);
        // All three pages are selected, one of them a PNG.
        v->ui->SelectAll1->trigger();
        v->ui->Rotate1801->trigger();
        const QString folder = dossierFolder("25");
        // Each page, whatever its format, is turned 180 degrees: W B over G R.
        QCOMPARE(Pictures::ReadQuadrants(PageCodec::LoadJpeg(folder + "/25_1.jpg")), QString("WBGR"));
        QCOMPARE(Pictures::ReadQuadrants(PageCodec::LoadPng(folder + "/25_2.png")), QString("WBGR"));
        QCOMPARE(Pictures::ReadQuadrants(PageCodec::LoadJpeg(folder + "/25_3.jpg")), QString("WBGR"));
    }

    void statusPanelsFollowATurnOfTheShownPage()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg"});
        // The PNG is 100 x 50, so a quarter turn shows as 50 x 100 in the panels.
        makePages("25", {"25_3.png"}, QSize(100, 50));
        const QString folder = dossierFolder("25");
        TF_View *v = view("25");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), 3000);
        FolderView *fv = v->ui->IEFolderMView1;
        click(v, fv->IndexOf(folder + "/25_3.png"));
        QCOMPARE(v->StatusPanel(1)->text(), QString("ImageWidth*ImageHeight : 100*50"));

        v->ui->RotateRight1->trigger();
        // Panel 1 swaps the dimensions, and panel 2 reads the new file size after the write-back.
        QCOMPARE(v->StatusPanel(1)->text(), QString("ImageWidth*ImageHeight : 50*100"));
        QCOMPARE(v->StatusPanel(2)->text(),
                 "ImageFileSize : " + FormatFileSize(QFileInfo(folder + "/25_3.png").size()));
        QCOMPARE(v->StatusPanel(3)->text(), "ImageFileName : " + folder + "/25_3.png");

        // A turn of other pages leaves the panels on the page they describe.
        fv->DeselectAll();
        fv->SelectImage(fv->IndexOf(folder + "/25_1.jpg"));
        v->ui->Rotate1801->trigger();
        QCOMPARE(v->StatusPanel(1)->text(), QString("ImageWidth*ImageHeight : 50*100"));
        QCOMPARE(v->StatusPanel(3)->text(), "ImageFileName : " + folder + "/25_3.png");
        QCOMPARE(answerer->texts, QStringList());
    }

    void dialogCommands_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("dialogClass");
        QTest::addColumn<bool>("autosave");
        // Each dialog runs once with autosave and once without.
        QTest::newRow("colours, saved") << "DoAdjustPreviews1"
                                        << "AdjustColoursDialog" << true;
        QTest::newRow("colours, not saved") << "DoAdjustPreviews1"
                                            << "AdjustColoursDialog" << false;
        QTest::newRow("edit, saved") << "DoEditPreviews1"
                                     << "EditImageDialog" << true;
        QTest::newRow("edit, not saved") << "DoEditPreviews1"
                                         << "EditImageDialog" << false;
        QTest::newRow("effect, saved") << "DoEffectPreviews1"
                                       << "ImageEffectsDialog" << true;
        QTest::newRow("effect, not saved") << "DoEffectPreviews1"
                                           << "ImageEffectsDialog" << false;
    }
    void dialogCommands()
    {
        QFETCH(QString, item);
        QFETCH(QString, dialogClass);
        QFETCH(bool, autosave);
        makePages("25", {"25_1.jpg"});
        const QString page = dossierFolder("25") + "/25_1.jpg";
        const QByteArray before = readAll(page);
        TF_View *v = view("25");
        QVERIFY(v);
        QTRY_VERIFY_WITH_TIMEOUT(allThumbnails(v), thumbTimeout);
        v->SetAutoSaveChanges(autosave);
        v->ui->IEFolderMView1->SelectImage(0);
        const QImage thumbBefore = v->ui->IEFolderMView1->Thumbnail(0);
        bool locked = false;
        answer = [&](QWidget *modal) {
            // Each dialog opens with its LockPreview box ticked.
            locked = modal->findChild<QCheckBox *>("LockPreview")->isChecked();
            // Brightness 60, half scale or the Negative effect, each visible in the result.
            if (auto *d = qobject_cast<AdjustColoursDialog *>(modal))
                d->Brightness->setValue(60);
            else if (auto *d = qobject_cast<EditImageDialog *>(modal))
                d->Scale->setValue(50);
            else if (auto *d = qobject_cast<ImageEffectsDialog *>(modal))
                d->Effects->setCurrentRow(int(ImageOps::EffectKind::Negative));
            qobject_cast<QDialog *>(modal)->accept();
        };
        v->findChild<QAction *>(item)->trigger();
        QCOMPARE(modals(), QStringList{dialogClass});
        QVERIFY(locked);
        QCOMPARE(answerer->texts, QStringList());

        auto check = [&](const QImage &changed, const QImage &original) {
            if (dialogClass == "AdjustColoursDialog")
                QVERIFY(Pictures::MeanLevel(changed) > Pictures::MeanLevel(original) + 20);
            else if (dialogClass == "EditImageDialog")
                QCOMPARE(changed.size(), original.size() / 2);
            else
                QCOMPARE(Pictures::ReadQuadrants(changed), QString("????"));
        };
        if (autosave) {
            // The saved file is compared with the decode of the original bytes.
            check(PageCodec::LoadJpeg(page), PageCodec::DecodeJpeg(before));
        } else {
            QCOMPARE(readAll(page), before);
            // Unsaved, the change shows only in the thumbnail.
            check(v->ui->IEFolderMView1->Thumbnail(0), thumbBefore);
        }
    }

    void autosaveOption_data()
    {
        QTest::addColumn<QString>("reply"); // to the question when switching on
        QTest::addColumn<bool>("onAfter");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("no") << "no" << false;
        // Escape counts as No.
        QTest::newRow("escape") << "escape" << false;
    }
    void autosaveOption()
    {
        QFETCH(QString, reply);
        QFETCH(bool, onAfter);
        TF_View *v = view("25");
        QVERIFY(v);
        // Switching off asks nothing.
        v->ui->muiAutosaveChanges->trigger();
        QCOMPARE(answerer->texts, QStringList());
        QVERIFY(!v->GetAutoSaveChanges());
        QVERIFY(!v->ui->muiAutosaveChanges->isChecked());
        // The SaveChanges of every image action follows the option.
        for (ImageAction *a : v->ActionList1->ImageActions())
            QVERIFY(!a->SaveChanges);

        // Switching on asks; this reply is given by hand.
        answerer.reset();
        // With the answerer gone, nothing answers the question automatically.
        QStringList asked;
        QTimer replier;
        // Polled every 5 ms; while trigger waits, this runs inside the message box's own event
        // loop. Ticks with no visible box are ignored.
        connect(&replier, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            asked << box->text();
            // Yes is the default button, so Enter would agree.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
            if (reply == "yes")
                box->button(QMessageBox::Yes)->click();
            else if (reply == "no")
                box->button(QMessageBox::No)->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        replier.start(5);
        v->ui->muiAutosaveChanges->trigger();
        // Stopped once trigger has returned and the box is closed.
        replier.stop();
        // Exactly one question, with this text.
        QCOMPARE(asked, QStringList{autosaveQuestion});
        QCOMPARE(v->GetAutoSaveChanges(), onAfter);
        QCOMPARE(v->ui->muiAutosaveChanges->isChecked(), onAfter);
        for (ImageAction *a : v->ActionList1->ImageActions())
            QCOMPARE(a->SaveChanges, onAfter);
    }

    // ---- file commands

    void deleteLeavesTheCounter()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg", "25_3.jpg"});
        const QString folder = dossierFolder("25");
        IniFile(folder + "/db.db").WriteInteger("counter", "num", 3);
        const QByteArray counter = readAll(folder + "/db.db");
        TF_View *v = view("25");
        QVERIFY(v);
        FolderView *fv = v->ui->IEFolderMView1;
        fv->SelectImage(fv->IndexOf(folder + "/25_1.jpg"));
        // The second page is added to the selection through the selection model, which keeps the
        // first.
        fv->selectionModel()->select(fv->model()->index(fv->IndexOf(folder + "/25_3.jpg"), 0),
                                     QItemSelectionModel::Select);
        v->ui->DeleteFiles1->trigger(); // the answerer says Yes
        // The question counts the selected files.
        QCOMPARE(answerer->texts, QStringList{"Delete the 2 selected files?"});
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"25_2.jpg", "db.db"}));
        QCOMPARE(readAll(folder + "/db.db"), counter);
        // The view drops the two pages, while the count panel keeps the opening count of 3.
        QCOMPARE(namesIn(v), QStringList{"25_2.jpg"});
        QCOMPARE(v->StatusPanel(0)->text(), QString("  تعداد عکس  : 3"));
        // A deleted number is never handed out again.
        QCOMPARE(NextFreePageNumber(folder, "25"), 4);
    }

    void copyToAnotherFolder()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg"});
        const QString folder = dossierFolder("25");
        IniFile(folder + "/db.db").WriteInteger("counter", "num", 2);
        const QByteArray counter = readAll(folder + "/db.db");
        const QString target = baseDir.filePath("copies");
        QDir().mkpath(target);
        TF_View *v = view("25");
        QVERIFY(v);
        v->ui->SelectAll1->trigger();
        answer = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            // Copying uses its own folder dialog object.
            QCOMPARE(dialog->objectName(), QString("CopyToFolderDialog"));
            choose(dialog, target);
            static_cast<QDialog *>(dialog)->accept();
        };
        v->ui->CopyToFolder1->trigger();
        QCOMPARE(answerer->texts, QStringList());
        // Both pages are copied under their own names; the counter file is not copied.
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList({"25_1.jpg", "25_2.jpg"}));
        QCOMPARE(readAll(target + "/25_1.jpg"), readAll(folder + "/25_1.jpg"));
        QCOMPARE(readAll(folder + "/db.db"), counter);
        // The source dossier keeps both pages and its counter.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"25_1.jpg", "25_2.jpg", "db.db"}));

        // A second copy replaces nothing and says so.
        writeBytes(target + "/25_1.jpg", "mine");
        v->ui->CopyToFolder1->trigger();
        // One message for the clash.
        QCOMPARE(answerer->texts.size(), 1);
        QVERIFY2(answerer->texts[0].contains("25_1.jpg") && answerer->texts[0].contains("not replaced"),
                 qPrintable(answerer->texts[0]));
        // The file in the target keeps its own bytes.
        QCOMPARE(readAll(target + "/25_1.jpg"), QByteArray("mine"));
    }

    void cutAndPasteIntoAnotherDossier()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg"});
        const QString from = dossierFolder("25");
        IniFile(from + "/db.db").WriteInteger("counter", "num", 2);
        const QByteArray counter = readAll(from + "/db.db");
        TF_View *first = view("25");
        QVERIFY(first);
        first->ui->IEFolderMView1->SelectImage(first->ui->IEFolderMView1->IndexOf(from + "/25_1.jpg"));
        const QByteArray page = readAll(from + "/25_1.jpg");
        // The cut only marks the page.
        first->findChild<QAction *>("CutFiles1")->trigger();
        QVERIFY(QFileInfo::exists(from + "/25_1.jpg")); // a cut moves nothing yet

        TF_View *second = view("26");
        QVERIFY(second);
        // Paste in the second browser moves the page into its dossier.
        second->findChild<QAction *>("PasteFiles1")->trigger();
        const QString to = dossierFolder("26");
        QCOMPARE(QDir(to).entryList(QDir::Files), QStringList{"25_1.jpg"}); // no number, no counter
        QCOMPARE(readAll(to + "/25_1.jpg"), page);
        // The page leaves the first dossier, and its counter is untouched.
        QCOMPARE(QDir(from).entryList(QDir::Files), QStringList({"25_2.jpg", "db.db"}));
        QCOMPARE(readAll(from + "/db.db"), counter);
        // The second browser lists the pasted page straight away.
        QCOMPARE(namesIn(second), QStringList{"25_1.jpg"});
        QCOMPARE(answerer->texts, QStringList());
    }

    void openWithTheDesktopsEditor()
    {
        makePages("25", {"25_1.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        openedUrls.clear();
        // File URLs go to openFile while the command runs.
        QDesktopServices::setUrlHandler("file", this, "openFile");
        v->ui->OpenWithEditor1->trigger(); // nothing selected: nothing opened
        v->ui->IEFolderMView1->SelectImage(0);
        v->ui->OpenWithEditor1->trigger();
        QDesktopServices::unsetUrlHandler("file");
        // One URL, for the selected page only.
        QCOMPARE(openedUrls, QList<QUrl>{QUrl::fromLocalFile(dossierFolder("25") + "/25_1.jpg")});
    }

    void fileProperties()
    {
        makePages("25", {"25_1.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        v->ui->IEFolderMView1->SelectImage(0);
        QString name, picture;
        answer = [&](QWidget *modal) {
            // The labels are read while the dialog is up, then the dialog is closed.
            name = modal->findChild<QLabel *>("Name")->text();
            picture = modal->findChild<QLabel *>("Picture")->text();
            qobject_cast<QDialog *>(modal)->reject();
        };
        v->ui->FileProperties1->trigger();
        QCOMPARE(modals(), QStringList{"FilePropertiesDialog"});
        QCOMPARE(name, QString("25_1.jpg"));
        // The picture label gives the pixel size of the 64 x 48 page.
        QCOMPARE(picture, QString("64 x 48 pixels"));
    }

    void contactSheet()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg", "25_3.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        const QString sheet = baseDir.filePath("sheet.jpg");
        answer = [&](QWidget *modal) {
            auto *d = qobject_cast<ContactSheetDialog *>(modal);
            QVERIFY(d);
            // Full path typed, two columns, cells 100 wide.
            d->FileName->setText(sheet);
            d->Columns->setValue(2);
            d->CellWidth->setValue(100);
            d->accept();
        };
        v->ui->SaveContactSheet1->trigger();
        QCOMPARE(answerer->texts, QStringList());
        const QImage image = PageCodec::LoadJpeg(sheet);
        // Three pictures in two columns make two rows: width 2 * 110 + 10 = 230, height 2 * (100 +
        // 24 + 10) + 10 = 278. The 64 x 48 picture sits (100 - 64) / 2 = 18 in and (100 - 48) / 2
        // = 26 down inside the first cell, which starts 10 from the corner.
        QCOMPARE(image.size(), QSize(2 * 110 + 10, 2 * (100 + 24 + 10) + 10));
        // The first picture, not enlarged, in the middle of its cell.
        QCOMPARE(Pictures::ReadQuadrants(image.copy(10 + 18, 10 + 26, 64, 48)), QString("RGBW"));
        // The dossier gains no file.
        QCOMPARE(QDir(dossierFolder("25")).entryList(QDir::Files).size(), 3);
    }

    void contactSheetTypedNameGoesToTheDialogsFolder()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        const QString chosen = baseDir.filePath("sheets");
        QDir().mkpath(chosen);
        answer = [&](QWidget *modal) {
            auto *d = qobject_cast<ContactSheetDialog *>(modal);
            QVERIFY(d);
            d->SetFolder(chosen); // as the file dialog left it
            // A bare name: .jpg is added, and the file goes to the dialog's folder.
            d->FileName->setText("sheet");
            d->accept();
        };
        v->ui->SaveContactSheet1->trigger();
        QCOMPARE(answerer->texts, QStringList());
        const QString sheet = chosen + "/sheet.jpg";
        QVERIFY(!PageCodec::LoadJpeg(sheet).isNull());
        // Nothing lands in the current directory.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("sheet.jpg")));

        // The same name again: asked, and the answer No replaces nothing.
        const QByteArray first = readAll(sheet);
        answer = [&](QWidget *modal) {
            auto *d = qobject_cast<ContactSheetDialog *>(modal);
            QVERIFY(d);
            d->SetFolder(chosen);
            d->FileName->setText("sheet.jpg");
            // A different cell width, so a replaced sheet would differ in bytes.
            d->CellWidth->setValue(60);
            // Queued, so accept runs after this answer has returned, from the dialog's own event
            // loop.
            QTimer::singleShot(0, d, [d] {
                d->accept(); // the question comes and is answered with its default, No
                if (d->isVisible())
                    d->reject();
            });
        };
        v->ui->SaveContactSheet1->trigger();
        QCOMPARE(answerer->texts.size(), 1);
        // The question names the existing sheet.
        QVERIFY(answerer->texts[0].contains(sheet));
        // The first sheet keeps its bytes.
        QCOMPARE(readAll(sheet), first);
    }

    void printing()
    {
        makePages("25", {"25_1.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        v->ui->PrintPreview1->trigger(); // nothing selected: nothing to print
        QCOMPARE(modals(), QStringList());
        v->ui->IEFolderMView1->SelectImage(0);
        // The preview and print dialogs each come once and are cancelled by the default answer.
        v->ui->PrintPreview1->trigger();
        v->ui->PrintSelected1->trigger();
        QCOMPARE(modals(), (QStringList{"QPrintPreviewDialog", "QPrintDialog"}));

        // What reaches the printer: the picture fitted to the page.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = baseDir.filePath("page.pdf");
        printer.setOutputFileName(pdf);
        // PrintFitted is called directly with a PDF printer, since the dialogs above were
        // cancelled.
        FolderActionList::PrintFitted(&printer, PageCodec::LoadJpeg(dossierFolder("25") + "/25_1.jpg"));
        QVERIFY(readAll(pdf).startsWith("%PDF"));
        // The PDF holds an image object, so the picture was drawn.
        QVERIFY(readAll(pdf).contains("/Image"));
    }

    void printingToAPrinterThatRefusesSaysSo()
    {
        makePages("25", {"25_1.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        v->ui->IEFolderMView1->SelectImage(0);
        // A PDF file inside a file: the printer cannot be started, even by root.
        const QString blocker = baseDir.filePath("not-a-folder");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A path through a plain file fails with ENOTDIR whatever the user's rights.
        const QString target = blocker + "/page.pdf";
        answer = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            QVERIFY(dialog);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(target);
            dialog->done(QDialog::Accepted); // as chosen, without the dialog's own settings
        };
        v->ui->PrintSelected1->trigger();
        QCOMPARE(modals(), QStringList{"QPrintDialog"});
        // The message quotes the target path and the system text for ENOTDIR.
        QCOMPARE(answerer->texts,
                 QStringList{QString("Printing cannot start on \"%1\": %2.").arg(target, strerror(ENOTDIR))});
        QCOMPARE(answerer->captions, QStringList{"Error"});

        // A printer that takes the job gets the page and no box.
        answerer->texts.clear();
        const QString pdf = baseDir.filePath("printed.pdf");
        answer = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            QVERIFY(dialog);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            dialog->done(QDialog::Accepted);
        };
        v->ui->PrintSelected1->trigger();
        // A printer that takes the job brings no box.
        QCOMPARE(answerer->texts, QStringList());
        QVERIFY(readAll(pdf).startsWith("%PDF"));
    }

    // ---- hand-offs

    void doubleClickOpensZoomWindows()
    {
        makePages("25", {"25_1.jpg", "25_2.jpg", "25_3.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), 3000);
        // The point near the bottom-left of the viewport, used below, lies beyond the three
        // thumbnails.
        FolderView *fv = v->ui->IEFolderMView1;

        // Before any selection: the first picture of the view's order.
        QTest::mouseDClick(fv->viewport(), Qt::LeftButton, {}, QPoint(5, fv->viewport()->height() - 5));
        QCOMPARE(zooms().size(), 1);
        QCOMPARE(zooms()[0]->PathZoom, fv->ImageFileName(0));
        QCOMPARE(zooms()[0]->ShomareParvandeZoom, QString("25"));
        // Zoom windows have no parent.
        QVERIFY(!zooms()[0]->parent());

        // A double-click on a thumbnail selects it and opens that page.
        QTest::mouseDClick(fv->viewport(), Qt::LeftButton, {}, fv->ThumbnailRect(2).center());
        QCOMPARE(v->CurrentImageIndex, 2);
        QCOMPARE(zooms().size(), 2);
        const QString third = fv->ImageFileName(2);
        QList<QString> paths;
        for (TF_Zoom *z : zooms())
            paths << z->PathZoom;
        QVERIFY(paths.contains(third));

        // Empty space: the picture selected last.
        QTest::mouseDClick(fv->viewport(), Qt::LeftButton, {}, QPoint(5, fv->viewport()->height() - 5));
        QCOMPARE(zooms().size(), 3);
        paths.clear();
        for (TF_Zoom *z : zooms())
            paths << z->PathZoom;
        // The third page now has two zoom windows.
        QCOMPARE(paths.count(third), 2);

        // Zoom windows outlive the browser.
        QPointer<TF_View> browser(v);
        // The browser deletes itself on close; the zoom windows, having no parent, stay.
        v->close();
        QTRY_VERIFY(browser.isNull());
        QCOMPARE(zooms().size(), 3);
    }

    void doubleClickInAnEmptyView()
    {
        TF_View *v = view("40");
        QVERIFY(v);
        // Called directly on the empty view.
        v->IEFolderMView1DblClick();
        QCOMPARE(zooms().size(), 1);
        // With no pages, the zoom window gets an empty path but still the dossier number.
        QCOMPARE(zooms()[0]->PathZoom, QString());
        QCOMPARE(zooms()[0]->ShomareParvandeZoom, QString("40"));
    }

    void customPrint_data()
    {
        QTest::addColumn<QList<int>>("clicks");    // in this order, with Ctrl
        QTest::addColumn<bool>("oldestFirst");     // the operator sorted ascending first
        QTest::addColumn<QStringList>("expected"); // lines of ListImageFile
        // Pages born 1, 2, 3, 4: newest first the view reads 4 3 2 1.
        QTest::newRow("one page") << QList<int>{1} << false << QStringList{"25_3.jpg"};
        // Index 1 is 25_3.jpg. Clicks 0, 1 and 3 pick 25_4, 25_3 and 25_1, and the list gives them
        // in the reverse of the view order.
        QTest::newRow("three, newest first")
            << QList<int>{0, 1, 3} << false << QStringList{"25_1.jpg", "25_3.jpg", "25_4.jpg"};
        // The order of the clicks does not matter.
        QTest::newRow("three, other click order")
            << QList<int>{3, 0, 1} << false << QStringList{"25_1.jpg", "25_3.jpg", "25_4.jpg"};
        // Ascending, the view reads 1 2 3 4. Clicks 0, 2 and 3 pick 25_1, 25_3 and 25_4, and the
        // list reverses them to 25_4, 25_3, 25_1.
        QTest::newRow("three, oldest first")
            << QList<int>{0, 2, 3} << true << QStringList{"25_4.jpg", "25_3.jpg", "25_1.jpg"};
    }
    void customPrint()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(bool, oldestFirst);
        QFETCH(QStringList, expected);
        makePages("25", {"25_1.jpg", "25_2.jpg", "25_3.jpg", "25_4.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QTRY_VERIFY_WITH_TIMEOUT(sorted(v), 3000);
        // Chosen after the timer's sort, which sets descending.
        if (oldestFirst)
            v->ui->SortAscending1->trigger();
        for (int idx : clicks)
            click(v, idx, Qt::ControlModifier);
        int count = -1;
        QString list;
        answer = [&](QWidget *modal) {
            // The modal must be the custom print window itself.
            QCOMPARE(modal, static_cast<QWidget *>(F_PrintCustom));
            count = F_PrintCustom->SelectCount;
            list = F_PrintCustom->ListImageFile;
            // The values are read before the window is closed.
            F_PrintCustom->reject();
        };
        v->ui->N4->trigger();
        QCOMPARE(modals(), QStringList{"TF_PrintCustom"});
        QCOMPARE(count, expected.size());
        QString lines;
        for (const QString &name : expected)
            lines += dossierFolder("25") + "/" + name + "\r\n";
        QCOMPARE(list, lines);
    }

    void customPrintWithNothingSelected()
    {
        makePages("25", {"25_1.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        // 7 is only a marker value, which must survive untouched.
        F_PrintCustom->SelectCount = 7;
        v->ui->N4->trigger();
        QCOMPARE(modals(), QStringList());
        QCOMPARE(F_PrintCustom->SelectCount, 7);
    }

    void escapeClosesTheBrowser()
    {
        makePages("25", {"25_1.jpg"});
        TF_View *v = view("25");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        // A zoom window opens first, so Esc can be seen to close only the browser.
        v->IEFolderMView1DblClick();
        QPointer<TF_View> browser(v);
        // Keys before it (each press built where the last one was) do not hide the Esc.
        QTest::keyClick(v->ui->IEFolderMView1, Qt::Key_A);
        QTest::keyClick(v->ui->IEFolderMView1, Qt::Key_B);
        QVERIFY(v->isVisible());
        QTest::keyClick(v->ui->IEFolderMView1, Qt::Key_Escape);
        // Esc closes the browser, which deletes itself.
        QTRY_VERIFY(browser.isNull());
        QCOMPARE(zooms().size(), 1);
        // Other keys pass on to the view.
        TF_View *w = view("25");
        QVERIFY(w);
        // FormKeyPress hands other keys back unchanged.
        QCOMPARE(w->FormKeyPress(u'a'), QChar(u'a'));
        QVERIFY(w->isVisible());
    }
};

TARVOK_TEST_MAIN(TestView)
#include "tst_view.moc"
