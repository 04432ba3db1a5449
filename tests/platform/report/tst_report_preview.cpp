/*
 * Tests the report preview dialog on a three-page report prepared from an inline template holding
 * a JPEG photo and a fine checker picture. init builds fresh pictures, report and dialog for each
 * test, and cleanup tears them down in reverse. Tests drive the dialog through its actions and
 * read the results back from files, the clipboard and the view. A ModalAnswerer handles dialogs
 * that open while an action runs: each test sets onOtherModal to pick a file, cancel, or fail on
 * any unexpected window. Its texts list is expected to stay empty unless a failure message is
 * checked.
 */
#include "platform/imaging/PageCodec.h"
#include "platform/report/DesignSurface.h"
#include "platform/report/PreparedReportFile.h"
#include "platform/report/PreviewFind.h"
#include "platform/report/PreviewNavigator.h"
#include "platform/report/PreviewPageSetup.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportValues.h"
#include "platform/core/Error.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>

using namespace report;

namespace {

// Ten millimetres in page units, the same as the template's margins, so every expected position is
// Margin plus the band's offset plus the object's own offset.
const double Margin = 10 * UnitsPerMm;
const QColor PhotoColour(200, 40, 30);

// Three pages: a header with the page number on each, and a data band printed three times, one
// to a page, with a memo naming its row, a JPEG photo, a PNG of a one-pixel checker pattern and
// an outline line.
QByteArray Template()
{
    return QByteArray(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
        "<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
        "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
        "<TfrxPageHeader Name=\"Header\" Height=\"40\" Top=\"0\">"
        "<TfrxMemoView Name=\"HeaderText\" Left=\"0\" Top=\"0\" Width=\"500\" Height=\"30\" "
        "Text=\"Dossier report, page [Page#] of [TotalPages#]\"/></TfrxPageHeader>"
        "<TfrxMasterData Name=\"Rows\" Height=\"600\" Top=\"60\" RowCount=\"3\" OutlineText=\"Section on page "
        "[Page#]\">"
        "<TfrxMemoView Name=\"Body\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"40\" Font.Height=\"-20\" "
        "ParentFont=\"False\" Text=\"Row [Line#] of the dossier\" Frame.Typ=\"15\"/>"
        "<TfrxPictureView Name=\"Photo\" Left=\"0\" Top=\"100\" Width=\"300\" Height=\"200\" "
        "KeepAspectRatio=\"False\"/>"
        "<TfrxPictureView Name=\"Checker\" Left=\"350\" Top=\"100\" Width=\"200\" Height=\"200\" "
        "KeepAspectRatio=\"False\"/>"
        "</TfrxMasterData></TfrxReportPage></TfrxReport>");
}

// Neighbouring pixels always differ in colour, along rows and along columns. Any scaled drawing
// therefore has to average them to mid grey, and sampling single pixels shows as black and white
// specks.
QImage Checker()
{
    QImage image(800, 800, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

// The largest difference of one colour channel between two pictures of one size.
int MaxDifference(const QImage &a, const QImage &b)
{
    // 256 is above any channel difference (0..255), so pictures of different sizes fail every
    // threshold the tests use.
    if (a.size() != b.size())
        return 256;
    // Both pictures are converted to one 32-bit format so scan lines can be read as QRgb arrays,
    // whatever format the decoder returned.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col]))});
    }
    return worst;
}

int PdfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    // The search for "/Type /Page" also matches inside each "/Type /Pages" entry, so those are
    // subtracted. With one page tree and three pages, 4 - 1 = 3.
    return int(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}

// Where a point of a page (paper units) stands in the view's viewport.
QPoint OnViewport(PreviewPages *view, int page, QPointF units)
{
    // PageRect is taken to be in content coordinates, so the scroll offset is subtracted to get a
    // viewport position before the zoomed paper offset is added.
    const QPoint scroll(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    return view->PageRect(page).topLeft() - scroll + (units * view->zoomFactor()).toPoint();
}

} // namespace

// Fixture for the report preview tests. Each test gets a new temporary folder, report and dialog
// from init, so state from one test never carries into the next.
class TestReportPreview : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Owns the template and its prepared pages; the preview shows those pages and gets a pointer
    // to this report.
    std::unique_ptr<Report> report;
    std::unique_ptr<PreviewDialog> preview;
    // Created after the dialog is shown, so only modals opened by a test's actions reach its
    // callbacks.
    std::unique_ptr<ModalAnswerer> answerer;

    // Answers the next file dialog with `path`.
    void AnswerFileDialog(const QString &path)
    {
        // Replaces any earlier callback. Windows that are not file dialogs are ignored here, so
        // message boxes still fall to the answerer's own handling.
        answerer->onOtherModal = [path](QWidget *modal) {
            if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                files->selectFile(path);
                static_cast<QDialog *>(files)->accept();
            }
        };
    }

private slots:
    void init()
    {
        // The pictures, the template's nominal path and the export folder all live in this folder,
        // so file checks never see another test's output.
        dir = std::make_unique<QTemporaryDir>();
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(PhotoColour);
        PageCodec::SaveJpeg(photo, dir->filePath("photo.jpg"));
        PageCodec::SavePng(Checker(), dir->filePath("checker.png"));
        report = std::make_unique<Report>();
        // The path gives the report its name, P3, and the tests expect exports named after it.
        report->LoadFromData(Template(), dir->filePath("P3.fr3"));
        // The pictures are loaded after the template and before preparing, so each of the three
        // prepared pages carries them.
        AsPicture(report->FindObject(u"Photo")).LoadFromFile(dir->filePath("photo.jpg"));
        AsPicture(report->FindObject(u"Checker")).LoadFromFile(dir->filePath("checker.png"));
        report->PrepareReport(true);
        QCOMPARE(report->PreparedPages().Count(), 3);
        // The report pointer lets the dialog prepare again (page setup, edit) and name files after
        // the report.
        preview = std::make_unique<PreviewDialog>(report->PreparedPages(), false, 1.0, nullptr, report.get());
        preview->exportFolder = dir->path();
        preview->resize(900, 800);
        preview->show();
        QVERIFY(QTest::qWaitForWindowExposed(preview.get()));
        answerer = std::make_unique<ModalAnswerer>();
    }
    void cleanup()
    {
        // Torn down in reverse order: the dialog goes before the report whose pages it shows, and
        // the folder goes last because files in it may still be open.
        answerer.reset();
        preview.reset();
        report.reset();
        dir.reset();
    }

    void toolsMenuHoldsTheCommands()
    {
        // Every command has to be reachable from the Tools menu. Export is a submenu, so its menu
        // action is checked instead of its entries.
        const QList<QAction *> tools = preview->toolsMenu->actions();
        for (QAction *command : {preview->findAction, preview->outlineAction, preview->navigatorAction,
                                 preview->selectAction, preview->copyAction, preview->pageSetupAction,
                                 preview->editAction, preview->quickExportAction, preview->exportMenu->menuAction()})
            QVERIFY2(tools.contains(command), qPrintable(command->text()));
        QCOMPARE(preview->exportMenu->actions(),
                 QList<QAction *>({preview->exportPdfAction, preview->exportPngAction, preview->exportJpegAction}));
        for (QAction *command : {preview->printAction, preview->openAction, preview->saveAction})
            QVERIFY(command->isEnabled());
    }

    void pagesAreDrawnSmoothlyAtEveryZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("50%") << 0.5;
        QTest::newRow("100%") << 1.0;
        QTest::newRow("160%") << 1.6;
    }
    void pagesAreDrawnSmoothlyAtEveryZoom()
    {
        QFETCH(double, zoom);
        PreviewPages *view = preview->View();
        view->setZoomFactor(zoom);
        const QImage page = view->PageImage(0);
        // The page picture is the paper size in units scaled by the zoom. At 50% that is
        // qRound(105 * UnitsPerMm) by qRound(148.5 * UnitsPerMm).
        QCOMPARE(page.size(), QSize(qRound(210 * UnitsPerMm * zoom), qRound(297 * UnitsPerMm * zoom)));
        // The checker (800 pixels in 200 units) comes out as grey, not as black and white specks.
        const QRectF checker(Margin + 350 + 10, Margin + 40 + 100 + 10, 180, 180);
        // The probe keeps 10 units inside each edge of the 200-unit checker (180 = 200 - 2 * 10),
        // so blending with the white paper at the edges cannot skew the range.
        const QRect inside = QRectF(checker.topLeft() * zoom, checker.size() * zoom).toRect();
        int lightest = 0, darkest = 255;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                lightest = std::max(lightest, qGray(page.pixel(x, y)));
                darkest = std::min(darkest, qGray(page.pixel(x, y)));
            }
        // Any point sampled without smoothing would be near 0 or 255, so requiring a range inside
        // 60..195 proves the pixels were averaged.
        QVERIFY2(darkest > 60 && lightest < 195, qPrintable(QStringLiteral("%1..%2").arg(darkest).arg(lightest)));
        // The JPEG photo, decoded at a fraction of its size for the screen, keeps its colour.
        const QColor photo = page.pixelColor((QPointF(Margin + 150, Margin + 40 + 200) * zoom).toPoint());
        QVERIFY(std::abs(photo.red() - PhotoColour.red()) < 12 && std::abs(photo.green() - PhotoColour.green()) < 12);
        // Drawn once for this zoom: repainting and scrolling reuse the picture.
        const qint64 drawnOnce = view->PageImage(0).cacheKey();
        view->viewport()->repaint();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 50);
        view->viewport()->repaint();
        QCOMPARE(view->PageImage(0).cacheKey(), drawnOnce);
        view->zoomIn();
        QVERIFY(view->PageImage(0).cacheKey() != drawnOnce);
    }

    void savedReportReopensPageByPage()
    {
        const QString path = dir->filePath("saved.tpr");
        std::vector<QImage> before;
        for (int i = 0; i < preview->PageCount(); ++i)
            before.push_back(preview->Pages().RenderImage(i));
        AnswerFileDialog(path);
        preview->saveAction->trigger();
        QVERIFY(QFileInfo::exists(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The first two bytes must be the gzip magic number, 1F 8B.
        QVERIFY(saved.read(2) == QByteArray("\x1F\x8B")); // gzip, like a compressed template

        // A fresh preview of other pages opens the file.
        Report other;
        // The second dialog starts from an empty prepared report, so three pages after opening can
        // only come from the file.
        other.PrepareReport(true);
        PreviewDialog reopened(other.PreparedPages(), false, 1.0);
        reopened.show();
        AnswerFileDialog(path);
        reopened.openAction->trigger();
        QCOMPARE(answerer->texts, QStringList());
        QCOMPARE(reopened.PageCount(), 3);
        for (int i = 0; i < 3; ++i) {
            // A tolerance of 2 per channel allows for small differences in redrawing the reopened
            // pages.
            const int difference = MaxDifference(reopened.Pages().RenderImage(i), before[size_t(i)]);
            QVERIFY2(difference <= 2, qPrintable(QStringLiteral("page %1 differs by %2").arg(i + 1).arg(difference)));
            // Each page keeps one outline entry, whose text was expanded with its own page number
            // when it was prepared.
            QCOMPARE(reopened.Pages().pages[size_t(i)].outline.size(), size_t(1));
            QCOMPARE(reopened.Pages().pages[size_t(i)].outline[0].text,
                     QStringLiteral("Section on page %1").arg(i + 1));
        }
        QCOMPARE(reopened.View()->pageCount(), 3);
        // The opened report is prepared again by page setup, like the one it was saved from.
        QVERIFY(reopened.pageSetupAction->isEnabled());
    }

    void openRefusesWhatIsNoPreparedReport_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("a template") << Template() << "no prepared report";
        // Twelve bytes: a gzip header followed by junk. The failure message is expected to name
        // the file.
        QTest::newRow("damaged") << QByteArray("\x1F\x8B\x08\x00garbage", 12) << "saved.tpr";
    }
    void openRefusesWhatIsNoPreparedReport()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = dir->filePath("saved.tpr");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        AnswerFileDialog(path);
        preview->openAction->trigger();
        // Exactly one message is shown, and the pages already in the dialog are not replaced.
        QCOMPARE(answerer->texts.size(), 1);
        QVERIFY2(answerer->texts.first().contains(message), qPrintable(answerer->texts.first()));
        QCOMPARE(preview->PageCount(), 3); // the pages shown stay
        // The same file read directly makes the loader throw Error.
        QVERIFY_THROWS_EXCEPTION(Error, PreparedReportFile::Open(path));
    }

    void exportWritesPdfAndOnePicturePerPage()
    {
        AnswerFileDialog(dir->filePath("out.pdf"));
        preview->exportPdfAction->trigger();
        QCOMPARE(PdfPages(dir->filePath("out.pdf")), 3);

        AnswerFileDialog(dir->filePath("pages.png"));
        preview->exportPngAction->trigger();
        for (int i = 0; i < 3; ++i) {
            // Picture export numbers the pages: pages.png becomes pages_1.png through pages_3.png.
            const QImage png = PageCodec::LoadPng(dir->filePath(QStringLiteral("pages_%1.png").arg(i + 1)));
            // At 150 dpi an A4 page is qRound(210 / 25.4 * 150) = 1240 by qRound(297 / 25.4 * 150)
            // = 1754 pixels.
            QCOMPARE(png.size(), QSize(qRound(210 / 25.4 * 150), qRound(297 / 25.4 * 150)));
            // PNG is lossless, so each file must equal the page rendered at 150 dpi exactly.
            QCOMPARE(MaxDifference(png, preview->Pages().RenderImage(i, 150, true)), 0);
        }
        AnswerFileDialog(dir->filePath("pages.jpg"));
        preview->exportJpegAction->trigger();
        for (int i = 0; i < 3; ++i) {
            const QImage jpeg = PageCodec::LoadJpeg(dir->filePath(QStringLiteral("pages_%1.jpg").arg(i + 1)));
            // JPEG is lossy, and the single-pixel checker is the worst case for it, so only a
            // loose bound is checked.
            QVERIFY(MaxDifference(jpeg, preview->Pages().RenderImage(i, 150, true)) < 120);
        }
        QCOMPARE(answerer->texts, QStringList());

        // Quick export asks nothing and names the file after the report.
        answerer->onOtherModal = [](QWidget *modal) { QFAIL(modal->metaObject()->className()); };
        preview->quickExportAction->trigger();
        const QStringList quick = QDir(dir->path()).entryList({"P3 *.pdf"});
        QCOMPARE(quick.size(), 1);
        QCOMPARE(PdfPages(dir->filePath(quick.first())), 3);
        QVERIFY(preview->statusLabel->text().contains(quick.first()));
        preview->quickExportAction->trigger();
        // The second quick export picks a new name, so the first PDF stays and two files match.
        QCOMPARE(QDir(dir->path()).entryList({"P3 *.pdf"}).size(), 2); // never over the first
    }

    // A fresh account on a server has a home and no documents folder.
    void exportsGoHomeWhenThereIsNoDocumentsFolder_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("no documents folder") << false;
        QTest::newRow("documents folder") << true;
    }
    void exportsGoHomeWhenThereIsNoDocumentsFolder()
    {
        QFETCH(bool, documents);
        // A temporary home directory, set through HOME, decides which export folder the new dialog
        // picks.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (documents)
            QVERIFY(QDir(home.path()).mkdir("Documents"));
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The scope guard puts the environment back on every exit, including a failed QVERIFY. A
        // variable that was not set before is unset rather than set to an empty value.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8()); // no user-dirs.dirs there
        const QString folder = documents ? home.filePath("Documents") : home.path();

        // Built after the environment change because the export folder is chosen when the dialog
        // is constructed.
        PreviewDialog fresh(report->PreparedPages(), false, 1.0, nullptr, report.get());
        QCOMPARE(fresh.exportFolder, folder);
        answerer->onOtherModal = [](QWidget *modal) { QFAIL(modal->metaObject()->className()); };
        fresh.quickExportAction->trigger();
        QCOMPARE(answerer->texts, QStringList());
        const QStringList quick = QDir(folder).entryList({"P3 *.pdf"});
        QCOMPARE(quick.size(), 1);
        QCOMPARE(PdfPages(QDir(folder).filePath(quick.first())), 3);

        // The file dialogs propose a file named after the report, in that folder.
        const QList<QPair<QAction *, QString>> dialogs = {
            {fresh.exportPdfAction, "P3.pdf"}, {fresh.exportPngAction, "P3.png"}, {fresh.saveAction, "P3.tpr"}};
        for (const auto &[action, name] : dialogs) {
            QStringList proposed;
            // Records the path the file dialog proposes and cancels it, so no file is written. The
            // lambda captures `proposed` by reference, so it is rebound on each loop pass.
            answerer->onOtherModal = [&proposed](QWidget *modal) {
                if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                    proposed = files->selectedFiles();
                    files->reject();
                }
            };
            action->trigger();
            QCOMPARE(proposed, QStringList(QDir(folder).filePath(name)));
        }
    }

    void findMarksEachHitInTurn()
    {
        preview->findAction->trigger();
        FindBar *bar = preview->findBar;
        QVERIFY(bar->isVisible());
        // Search ignores case: "ROW" finds the "Row ..." memo on each of the three pages.
        QTest::keyClicks(bar->textField, "ROW");
        QTest::keyClick(bar->textField, Qt::Key_Return);
        PreviewPages *view = preview->View();
        QCOMPARE(view->HitPage(), 0);
        // The count label shows the position of the current hit and the total number of hits, here
        // the first of three.
        QCOMPARE(bar->countLabel->text(), QString("1 از 3"));
        // The hit is marked where the memo is.
        const QImage shown = view->viewport()->grab().toImage();
        // A point inside the Body memo, 250 units across and 25 units below the band's top, taken
        // from the grabbed viewport rather than the cached page image.
        const QColor mark = shown.pixelColor(OnViewport(view, 0, QPointF(Margin + 250, Margin + 40 + 25)));
        QVERIFY2(mark.blue() < mark.red() - 40, qPrintable(mark.name())); // yellow over white paper

        // Next moves forward and wraps from the last hit back to the first; Previous wraps from
        // the first hit to the last. CurrentPage is counted from 1 while HitPage is counted from
        // 0.
        const QList<QPair<QToolButton *, int>> steps = {
            {bar->nextButton, 1}, {bar->nextButton, 2}, {bar->nextButton, 0}, {bar->previousButton, 2}};
        for (const auto &[button, page] : steps) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(view->HitPage(), page);
            QCOMPARE(preview->CurrentPage(), page + 1);
        }
        // Only the second row's memo contains "row 2 of", so the search finds one hit on page
        // index 1.
        bar->textField->setText("row 2 of");
        QTest::keyClick(bar->textField, Qt::Key_Return);
        QCOMPARE(view->HitPage(), 1);
        QCOMPARE(bar->countLabel->text(), QString("1 از 1"));
        bar->textField->setText("nowhere in it");
        QTest::keyClick(bar->textField, Qt::Key_Return);
        // With no match, HitPage is -1 and the label reports that nothing was found.
        QCOMPARE(view->HitPage(), -1);
        QCOMPARE(bar->countLabel->text(), QString("یافت نشد"));
    }

    void navigatorShowsPagesAndOutline()
    {
        PreviewNavigator *panel = preview->navigator;
        QVERIFY(!panel->isVisible());
        preview->navigatorAction->trigger();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->currentWidget(), panel->thumbnails);
        QCOMPARE(panel->thumbnails->count(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!panel->thumbnails->item(i)->icon().isNull());
        QListWidgetItem *third = panel->thumbnails->item(2);
        QTest::mouseClick(panel->thumbnails->viewport(), Qt::LeftButton, {},
                          panel->thumbnails->visualItemRect(third).center());
        QCOMPARE(preview->CurrentPage(), 3);

        preview->outlineAction->trigger();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->currentWidget(), panel->outline);
        // The outline has one top-level item per page, and each page's section is its child.
        QCOMPARE(panel->outline->topLevelItemCount(), 3);
        QTreeWidgetItem *section = panel->outline->topLevelItem(1)->child(0);
        QCOMPARE(section->text(0), QString("Section on page 2"));
        QTest::mouseClick(panel->outline->viewport(), Qt::LeftButton, {},
                          panel->outline->visualItemRect(section).center());
        QCOMPARE(preview->CurrentPage(), 2);
        // The outline and navigator actions switch the one panel between its two views, so showing
        // the outline unchecks the navigator action.
        QVERIFY(!preview->navigatorAction->isChecked());
        // Triggering the outline action while the outline is shown hides the panel.
        preview->outlineAction->trigger();
        QVERIFY(!panel->isVisible());
    }

    void pageSetupPreparesTheReportAgain()
    {
        answerer->onOtherModal = [](QWidget *modal) {
            auto *setup = qobject_cast<PageSetupDialog *>(modal);
            QVERIFY(setup);
            // The dialog opens on the template's PaperSize 9, and the callback picks 11.
            QCOMPARE(setup->paperBox->currentData().toInt(), 9);
            setup->paperBox->setCurrentIndex(setup->paperBox->findData(11)); // A5
            setup->orientationBox->setCurrentIndex(1);
            setup->leftMargin->setValue(25);
            setup->accept();
        };
        preview->pageSetupAction->trigger();
        const PageSetup setup = preview->Pages().pages[0].setup;
        QCOMPARE(setup.paperSize, 11);
        // In landscape A5 the width and height swap: 210 by 148 mm.
        QCOMPARE(qRound(setup.widthMm), 210);
        QCOMPARE(qRound(setup.heightMm), 148);
        QCOMPARE(setup.marginsMm.left(), 25.0);
        Node *page = report->Pages().front();
        // The orientation is written back to the report's page node, so preparing again uses it.
        QCOMPARE(page->value(u"Orientation"), QString("poLandscape"));
        // 128 mm of paper below the margins holds the header and no 600-unit row beside another.
        QCOMPARE(preview->PageCount(), 3);
        const QRect shown = preview->View()->PageRect(0);
        // A page wider than it is tall confirms that the view took the new paper.
        QVERIFY(shown.width() > shown.height());
    }

    void editPutsTheDesignersPageBack()
    {
        // Page 2 is current, so the designer is expected to open on the layout that produced it.
        preview->GoToPage(2);
        answerer->onOtherModal = [](QWidget *modal) {
            auto *designer = qobject_cast<ReportDesigner *>(modal);
            QVERIFY(designer);
            Node *page = designer->Surface()->Page();
            Node *body = nullptr;
            for (const auto &child : page->children)
                if (child->name() == u"Body")
                    body = child.get();
            QVERIFY(body);
            // The designer's Body memo shows the text as printed on the current page, so it reads
            // "Row 2".
            QCOMPARE(MemoView(body).Text(), QString("Row 2 of the dossier"));
            designer->Surface()->Select(body);
            // Deletes the selected memo, and Save applies the change to the preview.
            QTest::keyClick(designer->Surface(), Qt::Key_Delete);
            QVERIFY(designer->Save());
            designer->close();
        };
        preview->editAction->trigger();
        QCOMPARE(answerer->texts, QStringList());
        TextFinder finder;
        // After the edit, page 2 no longer contains its row text while the other two still do. The
        // page count and the current page are kept.
        QCOMPARE(finder.Find(preview->Pages(), "Row 2"), 0);
        QCOMPARE(finder.Find(preview->Pages(), "Row "), 2);
        QCOMPARE(preview->PageCount(), 3);
        QCOMPARE(preview->CurrentPage(), 2);

        // Closed without saving: the page stays.
        const QImage before = preview->Pages().RenderImage(0);
        preview->GoToPage(1);
        // A designer closed without Save leaves the pages as they were, checked here on page index
        // 0 after moving to page 1.
        answerer->onOtherModal = [](QWidget *modal) {
            auto *designer = qobject_cast<ReportDesigner *>(modal);
            QVERIFY(designer);
            designer->close();
        };
        preview->editAction->trigger();
        QCOMPARE(MaxDifference(preview->Pages().RenderImage(0), before), 0);
    }

    void copyTakesThePageOrTheSelection()
    {
        // Copies are rendered at 150 dpi. From the expected sizes, a page unit is 1/96 inch, so a
        // 300-unit width copies as 300 * 150 / 96 ≈ 469 pixels.
        const double scale = 150 / 96.0;
        QGuiApplication::clipboard()->clear();
        preview->copyAction->trigger();
        // With no selection, the copy is the whole current page at 150 dpi.
        QCOMPARE(QGuiApplication::clipboard()->image().size(),
                 QSize(qRound(210 / 25.4 * 150), qRound(297 / 25.4 * 150)));

        PreviewPages *view = preview->View();
        preview->selectAction->trigger();
        QVERIFY(view->Selecting());
        const QRectF body(Margin, Margin + 40 + 20, 300, 40);
        // In select mode a click on an object selects that object, and its bounds equal the memo's
        // rectangle in paper units.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, OnViewport(view, 0, body.center()));
        QCOMPARE(view->SelectionPage(), 0);
        QCOMPARE(view->SelectedObjects().size(), size_t(1));
        QCOMPARE(view->SelectionBounds(), body);
        preview->copyAction->trigger();
        QSize copied = QGuiApplication::clipboard()->image().size();
        QVERIFY2(std::abs(copied.width() - 300 * scale) <= 2 && std::abs(copied.height() - 40 * scale) <= 2,
                 qPrintable(QStringLiteral("%1x%2").arg(copied.width()).arg(copied.height())));

        // A region dragged out.
        const QPoint from = OnViewport(view, 0, QPointF(100, 300)), to = OnViewport(view, 0, QPointF(300, 400));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        // QTest has no mouse move with a held button, so a move event with the left button down is
        // sent by hand to drag out a region.
        QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        // Dragging selects a region instead of objects. A 200 by 100 unit region copies as about
        // 312 by 156 pixels.
        QVERIFY(view->SelectedObjects().empty());
        const QRectF region = view->SelectedRegion();
        QVERIFY2(std::abs(region.width() - 200) < 2 && std::abs(region.height() - 100) < 2,
                 qPrintable(QStringLiteral("%1x%2").arg(region.width()).arg(region.height())));
        preview->copyAction->trigger();
        copied = QGuiApplication::clipboard()->image().size();
        QVERIFY(std::abs(copied.width() - 200 * scale) <= 3 && std::abs(copied.height() - 100 * scale) <= 3);

        // Escape clears the selection (SelectionPage becomes -1), and a second trigger of the
        // select action leaves select mode.
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(view->SelectionPage(), -1);
        preview->selectAction->trigger();
        QVERIFY(!view->Selecting());
    }
};

TARVOK_TEST_MAIN(TestReportPreview)
#include "tst_report_preview.moc"
