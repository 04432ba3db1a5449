/*
 * Tests the custom print window by giving each test a fresh temporary application folder (assigned
 * to AppDir), a shown window and a ModalAnswerer that records every box and modal window. Each
 * test writes P<count>.fr3 templates into the folder's Report subfolder and coloured JPEG dossier
 * pages beside them. It then hands over a selection the way the browser's custom print command
 * does, clicks print or design, and checks the loaded template, the answerer's records and pixel
 * colours sampled from the first rendered prepared page. Colour checks depend on GridTemplate's
 * grid matching PictureCentre, with one rendered pixel taken as one report unit.
 */
#include "app/TF_Main.h"
#include "platform/imaging/PageCodec.h"
#include "platform/report/DesignSurface.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportValues.h"
#include "review/TF_PrintCustom.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include "ui_TF_PrintCustom.h"

#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QScopeGuard>
#include <QScrollBar>

using namespace report;

namespace {

// The templates' 10 mm left and top margins in report units; adding it to a design coordinate
// gives the pixel position on the rendered page.
const double Margin = 10 * UnitsPerMm;
// Page k is filled with PageColours[k - 1], so MakePages may ask for at most twelve pages; twelve
// distinct colours let the twelve-page row tell every picture apart.
const QList<QColor> PageColours = {QColor(220, 30, 30),  QColor(30, 180, 40),  QColor(30, 50, 210),
                                   QColor(230, 200, 20), QColor(200, 40, 200), QColor(20, 190, 200),
                                   QColor(120, 60, 20),  QColor(250, 130, 10), QColor(90, 90, 90),
                                   QColor(150, 200, 90), QColor(60, 20, 120),  QColor(240, 150, 170)};

// A template with a title holding M1 (when asked) and the named pictures in a grid below it:
// Picture<i> at ((i-1) % 5 * 120, 100 + (i-1) / 5 * 120), 100 x 100.
QByteArray GridTemplate(const QList<int> &pictures, bool withM1 = true, const QString &extra = {},
                        const QString &rootAttributes = {})
{
    // Pictures sit five to a row, 120 units apart. For example Picture7 gets Left (6 % 5) * 120 =
    // 120 and Top (6 / 5) * 120 = 120 inside the data band.
    QString objects;
    for (int i : pictures)
        objects += QStringLiteral("<TfrxPictureView Name=\"Picture%1\" Left=\"%2\" Top=\"%3\" Width=\"100\" "
                                  "Height=\"100\" KeepAspectRatio=\"False\"/>")
                       .arg(i)
                       .arg((i - 1) % 5 * 120)
                       .arg((i - 1) / 5 * 120);
    // The multi-argument arg() fills %1 to %4 in one pass, so placeholders inside the inserted XML
    // are not replaced again. %1 lets a test add root attributes such as print options, and %4
    // appends raw XML inside the data band.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
                          "<TfrxReport %1><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" "
                          "PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                          "<TfrxReportTitle Name=\"Title\" Height=\"100\" Top=\"0\">%2</TfrxReportTitle>"
                          "<TfrxMasterData Name=\"Data\" Height=\"800\" Top=\"120\">%3%4</TfrxMasterData>"
                          "</TfrxReportPage></TfrxReport>")
        .arg(rootAttributes,
             withM1 ? QStringLiteral("<TfrxMemoView Name=\"M1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"90\" "
                                     "Font.Height=\"-24\" ParentFont=\"False\"/>")
                    : QString(),
             objects, extra)
        .toUtf8();
}

QPointF PictureCentre(int i)
{
    // Adds the margin, the 100-unit title and half of the 100-unit picture. For Picture7 this
    // gives x = Margin + 120 + 50 and y = Margin + 100 + 120 + 50.
    return QPointF(Margin + (i - 1) % 5 * 120 + 50, Margin + 100 + (i - 1) / 5 * 120 + 50);
}

bool Near(QColor a, QColor b, int tolerance = 14)
{
    // Compares only red, green and blue, each within the tolerance, which absorbs the colour drift
    // from JPEG saving and scaling; alpha is ignored.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int DarkPixels(const QImage &page, const QRect &area)
{
    int dark = 0;
    // The loops include right() and bottom(), which QRect places one pixel inside its far edges,
    // so each pixel of the area is counted once; a grey level under 110 counts as ink.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(page.pixel(x, y)) < 110)
                ++dark;
    return dark;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, which is what the build check below
    // tests for.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPrintCustom : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> appDir;
    // Created anew in init and destroyed in cleanup, so no state carries over from one test to the
    // next.
    std::unique_ptr<TF_PrintCustom> window;
    std::unique_ptr<ModalAnswerer> answerer;
    // Rebuilt by each MakePages call; Choose receives this list (or a part of it) and reverses it.
    QStringList viewOrder; // page files as the browser shows them, newest first
    // Set to -1 in init and overwritten by the answerer when a preview appears, so -1 means no
    // preview was shown.
    int previewPages = -1;

    // AppDir is set to this directory's path plus a slash, so AppDir + "Report/..." and this path
    // name the same files.
    QString ReportDir() const { return appDir->filePath(QStringLiteral("Report")); }

    void PlaceTemplate(int count, const QByteArray &bytes)
    {
        // The folder is created first because the window only finds templates under Report. A
        // QVERIFY failure here returns from this helper, not from the test.
        QDir().mkpath(ReportDir());
        // The name carries the count with no leading zero, e.g. P3.fr3 for three pages.
        QFile file(ReportDir() + QStringLiteral("/P%1.fr3").arg(count));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // `count` dossier pages, page k in PageColours[k - 1]; the view shows the newest first.
    void MakePages(int count)
    {
        viewOrder.clear();
        for (int k = 1; k <= count; ++k) {
            // Each page is a solid 64 x 48 fill, so any point of a picture that shows it carries
            // the page's colour.
            QImage page(64, 48, QImage::Format_RGB32);
            page.fill(PageColours[k - 1]);
            const QString path = appDir->filePath(QStringLiteral("25_%1.jpg").arg(k));
            PageCodec::SaveJpeg(page, path);
            // Prepending puts page k before the older ones, so after the loop the list runs count,
            // ..., 1, newest first.
            viewOrder.prepend(path);
        }
    }

    // What the browser's custom print command hands over for a selection in view order.
    void Choose(const QStringList &selectedInViewOrder)
    {
        // ListImageFile receives the selection reversed, one path per CRLF-ended line. A view
        // order of 25_3, 25_2, 25_1 becomes 25_1, 25_2 and then 25_3, so Picture1 receives the
        // oldest page.
        window->SelectCount = int(selectedInViewOrder.size());
        window->ListImageFile.clear();
        for (auto it = selectedInViewOrder.crbegin(); it != selectedInViewOrder.crend(); ++it)
            window->ListImageFile += *it + QStringLiteral("\r\n");
    }

    QColor PrintedColour(int picture) const
    {
        // Only meaningful after a print has prepared pages; it samples page 0 at the picture's
        // centre.
        const QImage page = window->frxReport1.PreparedPages().RenderImage(0);
        return page.pixelColor(PictureCentre(picture).toPoint());
    }

private slots:
    // Text ink counts below depend on this font being installed, so the run stops early without
    // it.
    void initTestCase() { QVERIFY(QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))); }

    void init()
    {
        appDir = std::make_unique<QTemporaryDir>();
        // Assigned before the window is created, so the window sees this test's folder.
        AppDir = appDir->path() + u'/';
        window = std::make_unique<TF_PrintCustom>();
        window->show();
        answerer = std::make_unique<ModalAnswerer>();
        previewPages = -1;
        // The preview is looked at and closed; nothing else is expected to be modal.
        answerer->onOtherModal = [this](QWidget *modal) {
            // The page count is read while the preview is open. Reject is queued, so the preview
            // closes from the event loop after this handler returns.
            if (auto *preview = qobject_cast<PreviewDialog *>(modal)) {
                previewPages = preview->PageCount();
                QMetaObject::invokeMethod(preview, &QDialog::reject, Qt::QueuedConnection);
            } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                // Any other dialog is rejected at once so that no test blocks on it.
                dialog->reject();
            }
        };
    }
    void cleanup()
    {
        // The answerer goes first so it stops handling boxes while the window closes, and the
        // directory goes last, after everything that used its files.
        answerer.reset();
        window.reset();
        appDir.reset();
    }

    void windowLooksAsDesigned()
    {
        TF_PrintCustom &w = *window;
        // F_PrintCustom is the global the window registers, and it must point to this instance.
        QCOMPARE(F_PrintCustom, &w);
        QCOMPARE(w.windowTitle(), QString("پیش نمایش چاپ سفارشی"));
        QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w.size(), QSize(564, 309));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(w.font().family(), QString("Tahoma"));

        QCOMPARE(w.ui->RichEdit1->geometry(), QRect(0, 0, 564, 268));
        QCOMPARE(w.ui->RichEdit1->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w.ui->RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.ui->RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(w.ui->RichEdit1->toPlainText().isEmpty());
        QCOMPARE(w.ui->Panel1->geometry(), QRect(0, 268, 564, 41));
        QCOMPARE(w.ui->Btn_Print->parentWidget(), w.ui->Panel1);
        QCOMPARE(w.ui->Btn_Print->geometry(), QRect(8, 6, 75, 25));
        QCOMPARE(w.ui->Btn_Print->text(), QString("چاپ"));
        QCOMPARE(w.ui->Btn_DesignReport->geometry(), QRect(89, 6, 75, 25));
        QCOMPARE(w.ui->Btn_DesignReport->text(), QString("ویرایش چاپ"));
        // The panel's buttons come first in the tab order, then the text.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.ui->Btn_Print->setFocus();
        // Tab from Print must reach Design and then the text, which proves the panel comes before
        // RichEdit1 in the tab order.
        QTest::keyClick(w.ui->Btn_Print, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.ui->Btn_DesignReport);
        QTest::keyClick(w.ui->Btn_DesignReport, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.ui->RichEdit1);

        // Centred on the screen at its first showing; later showings open where it last stood.
        const QRect work = w.screen()->availableGeometry();
        // Two pixels of slack allow for rounding when the frame is centred in the available screen
        // area.
        QVERIFY(std::abs(w.frameGeometry().center().x() - work.center().x()) <= 2);
        QVERIFY(std::abs(w.frameGeometry().center().y() - work.center().y()) <= 2);
        // The window is moved so that the show after close can prove the position is kept rather
        // than centred again.
        w.move(w.pos() + QPoint(40, 30));
        const QPoint moved = w.pos();

        // Closing only hides it.
        w.close();
        QVERIFY(w.isHidden());
        QCOMPARE(F_PrintCustom, &w);
        w.show();
        QCOMPARE(w.pos(), moved);
    }

    void componentCarriesTheModelLayout()
    {
        // Checks the layout the component carries before any template file is loaded, which is why
        // FileName is still empty.
        Report &r = window->frxReport1;
        QVERIFY(r.FileName().isEmpty());
        const PageSetup setup = PageSetupOf(*r.FindObject(u"Page1"));
        QCOMPARE(setup.widthMm, 210.0);
        QCOMPARE(setup.heightMm, 297.0);
        QCOMPARE(setup.marginsMm, QMarginsF(10, 10, 10, 10));
        Node *header = r.FindObject(u"PageHeader1");
        QVERIFY(header);
        // Lengths are divided by UnitsPerMm and rounded to whole millimetres, so small unit
        // rounding does not fail the comparison.
        QCOMPARE(std::round(Bounds(*header).height() / UnitsPerMm), 48.0);
        Node *memo = r.FindObject(u"M1");
        QCOMPARE(memo->parent, header);
        QCOMPARE(std::round(Bounds(*memo).width() / UnitsPerMm), 187.0);
        for (int i = 1; i <= 10; ++i) {
            Node *picture = r.FindObject(QString("Picture%1").arg(i));
            QVERIFY(picture);
            QCOMPARE(KindOf(*picture), Kind::Picture);
            QCOMPARE(std::round(Bounds(*picture).width() / UnitsPerMm), 35.0);
            QCOMPARE(std::round(Bounds(*picture).height() / UnitsPerMm), 27.0);
        }
        // The built-in layout has exactly ten pictures.
        QVERIFY(!r.FindObject(u"Picture11"));
    }

    void templateIsChosenByPageCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("templates"); // the counts that have a template
        QTest::addColumn<bool>("printed");
        // templates lists which P<n>.fr3 files exist. The "no P12" row shows that twelve pages do
        // not fall back to P10 or any other template.
        QTest::newRow("one page") << 1 << QList<int>{1, 2, 3} << true;
        QTest::newRow("three pages") << 3 << QList<int>{1, 2, 3} << true;
        QTest::newRow("twelve pages, no cap at ten") << 12 << QList<int>{1, 12} << true;
        QTest::newRow("twelve pages, no P12") << 12 << QList<int>{1, 2, 10} << false;
        QTest::newRow("no leading zero") << 2 << QList<int>{} << false; // only P02.fr3 exists
    }
    void templateIsChosenByPageCount()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, templates);
        QFETCH(bool, printed);
        // Template t holds Picture1 to Picture t, one picture per page.
        for (int t : templates) {
            QList<int> pictures;
            for (int i = 1; i <= t; ++i)
                pictures << i;
            PlaceTemplate(t, GridTemplate(pictures));
        }
        QDir().mkpath(ReportDir());
        QFile::copy(ReportDir() + "/P1.fr3", ReportDir() + "/P02.fr3");
        MakePages(count);
        Choose(viewOrder);

        // The real button is clicked, so the click goes through the button's connection and not
        // only through the slot.
        QTest::mouseClick(window->ui->Btn_Print, Qt::LeftButton);
        if (!printed) {
            // Without a matching template nothing loads, no preview opens and no box is raised.
            QCOMPARE(previewPages, -1);
            QVERIFY(window->frxReport1.FileName().isEmpty());
            QVERIFY(answerer->texts.isEmpty());
            return;
        }
        QCOMPARE(previewPages, 1);
        // The preview is the only modal window seen, so printing raised no error box.
        QCOMPARE(answerer->classes, QStringList{"report::PreviewDialog"});
        QCOMPARE(window->frxReport1.FileName(), AppDir + QString("Report/P%1.fr3").arg(count));
        // Picture1 gets the page that stands last in the view (the oldest), Picture<N> the first.
        for (int i = 1; i <= count; ++i)
            QVERIFY2(Near(PrintedColour(i), PageColours[i - 1]), qPrintable(QString("Picture%1").arg(i)));
        // Printing leaves the window open.
        QVERIFY(window->isVisible());
    }

    void missingTemplateDoesNothing_data()
    {
        QTest::addColumn<bool>("design");
        QTest::addColumn<bool>("reportFolder");
        // Both buttons are tried, once with no Report folder and once with only P1 and P3 for a
        // two-page selection.
        QTest::newRow("print, no Report folder") << false << false;
        QTest::newRow("print, other counts only") << false << true;
        QTest::newRow("design, no Report folder") << true << false;
        QTest::newRow("design, other counts only") << true << true;
    }
    void missingTemplateDoesNothing()
    {
        QFETCH(bool, design);
        QFETCH(bool, reportFolder);
        if (reportFolder) {
            PlaceTemplate(1, GridTemplate({1}));
            PlaceTemplate(3, GridTemplate({1, 2, 3}));
        }
        MakePages(2);
        Choose(viewOrder);
        // Text typed beforehand must survive untouched when no template is found.
        window->ui->RichEdit1->setPlainText(QStringLiteral("kept"));
        QTest::mouseClick(design ? window->ui->Btn_DesignReport : window->ui->Btn_Print, Qt::LeftButton);
        // Lets any queued work from the click run before the checks.
        QCoreApplication::processEvents();
        QVERIFY(answerer->classes.isEmpty());
        QVERIFY(answerer->texts.isEmpty());
        QVERIFY(window->frxReport1.FileName().isEmpty()); // nothing loaded
        QCOMPARE(window->frxReport1.PreparedPages().Count(), 0);
        QVERIFY(window->isVisible());
        QCOMPARE(window->ui->RichEdit1->toPlainText(), QString("kept"));
    }

    void picturesFollowTheReverseOfTheViewOrder_data()
    {
        // "two of four": the view shows pages 4 and 2, so ListImageFile lists 25_2 and then 25_4,
        // giving Picture1 page 2 and Picture2 page 4.
        QTest::addColumn<QList<int>>("view");     // page numbers (1 oldest) as the view shows the selection
        QTest::addColumn<QList<int>>("expected"); // page number in Picture1, Picture2, ...
        QTest::newRow("newest first (as opened)") << QList<int>{3, 2, 1} << QList<int>{1, 2, 3};
        QTest::newRow("oldest first (sorted)") << QList<int>{1, 2, 3} << QList<int>{3, 2, 1};
        QTest::newRow("two of four") << QList<int>{4, 2} << QList<int>{2, 4};
    }
    void picturesFollowTheReverseOfTheViewOrder()
    {
        QFETCH(QList<int>, view);
        QFETCH(QList<int>, expected);
        MakePages(4);
        QStringList selected;
        for (int page : view)
            selected << appDir->filePath(QStringLiteral("25_%1.jpg").arg(page));
        // The template is named for the selection size but always holds three pictures. Only the
        // first expected.size() pictures are checked, so an unfilled Picture3 does not matter.
        PlaceTemplate(int(view.size()), GridTemplate({1, 2, 3}));
        Choose(selected);
        // The slot is called directly; the click path is covered by templateIsChosenByPageCount.
        window->Btn_PrintClick();
        QCOMPARE(previewPages, 1);
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(Near(PrintedColour(int(i + 1)), PageColours[expected[i] - 1]), qPrintable(QString::number(i + 1)));
    }

    void memoGetsTheTypedTextAndKeepsIt()
    {
        PlaceTemplate(1, GridTemplate({1}));
        MakePages(1);
        Choose(viewOrder);
        // The memo must receive the text without the bold and italic markup, with the line break
        // kept as a newline.
        window->ui->RichEdit1->setHtml(QStringLiteral("<b>Dossier</b> <i>twenty</i><br>five"));
        window->Btn_PrintClick();
        QCOMPARE(previewPages, 1);
        QCOMPARE(AsMemo(window->frxReport1.FindObject(u"M1")).Text(), QString("Dossier twenty\nfive"));
        const QImage page = window->frxReport1.PreparedPages().RenderImage(0);
        // The memo's rectangle on the page: its 700 x 90 design size offset by the margins.
        const QRect memo = QRectF(Margin, Margin, 700, 90).toRect();
        QVERIFY(DarkPixels(page, memo) > 150);
        // The ink across the full width from the top down to the memo's bottom must all lie inside
        // the memo, so nothing else prints in that strip.
        QCOMPARE(DarkPixels(page, QRect(0, 0, page.width(), memo.bottom() + 1)), DarkPixels(page, memo));

        // The text stays for the next print, of another dossier too.
        QCOMPARE(window->ui->RichEdit1->toPlainText(), QString("Dossier twenty\nfive"));
        // Closing only hides the window. Fresh pages and a new selection are then handed over, and
        // the typed text must still fill M1.
        window->close();
        MakePages(1);
        Choose(viewOrder);
        window->show();
        window->Btn_PrintClick();
        QCOMPARE(AsMemo(window->frxReport1.FindObject(u"M1")).Text(), QString("Dossier twenty\nfive"));
    }

    void namedObjectsAreOptional_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("pictures");
        QTest::addColumn<bool>("withM1");
        // A 0 in expected means that picture gets no page and keeps the grey picture stored in the
        // template.
        QTest::addColumn<QList<int>>("expected"); // page number in each listed picture; 0 = its own
        QTest::newRow("no M1") << 2 << QList<int>{1, 2} << false << QList<int>{1, 2};
        QTest::newRow("no Picture2") << 3 << QList<int>{1, 3} << true << QList<int>{1, 3};
        QTest::newRow("no pictures at all") << 2 << QList<int>{} << true << QList<int>{};
        QTest::newRow("more pictures than pages") << 2 << QList<int>{1, 2, 3} << true << QList<int>{1, 2, 0};
    }
    void namedObjectsAreOptional()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, pictures);
        QFETCH(bool, withM1);
        QFETCH(QList<int>, expected);
        // Picture3, when there, stores a grey picture of its own.
        QImage grey(10, 10, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        // A separate grey picture named Stored is added in every row, so a stored PNG elsewhere in
        // the template must not disturb loading.
        const QString stored =
            QStringLiteral("<TfrxPictureView Name=\"Stored\" Left=\"600\" Top=\"600\" Width=\"10\" Height=\"10\" "
                           "Picture.PropData=\"%1\"/>")
                .arg(EncodePropData({GraphicKind::Png, PageCodec::EncodePng(grey)}));
        QByteArray xml = GridTemplate(pictures, withM1, stored);
        // When Picture3 is listed, it receives the same grey PNG as its stored picture. In the
        // "more pictures than pages" row it has no page, so the grey must show.
        if (pictures.contains(3)) // move the stored picture into Picture3
            xml.replace("Name=\"Picture3\"", QStringLiteral("Name=\"Picture3\" Picture.PropData=\"%1\"")
                                                 .arg(EncodePropData({GraphicKind::Png, PageCodec::EncodePng(grey)}))
                                                 .toUtf8());
        PlaceTemplate(count, xml);
        MakePages(count);
        Choose(viewOrder);
        // Known text, so that ink in the memo area shows whether M1 exists and was filled.
        window->ui->RichEdit1->setPlainText(QStringLiteral("XXXX XXXX XXXX"));
        window->Btn_PrintClick();
        QCOMPARE(previewPages, 1);
        QVERIFY(answerer->texts.isEmpty());
        for (qsizetype k = 0; k < pictures.size(); ++k) {
            const QColor want = expected[k] ? PageColours[expected[k] - 1] : QColor(128, 128, 128);
            QVERIFY2(Near(PrintedColour(pictures[k]), want), qPrintable(QString::number(pictures[k])));
        }
        const QImage page = window->frxReport1.PreparedPages().RenderImage(0);
        const int ink = DarkPixels(page, QRectF(Margin, Margin, 700, 90).toRect());
        // Without M1 the title band holds nothing, so its area must stay free of ink.
        QVERIFY(withM1 ? ink > 0 : ink == 0);
    }

    void faultsReachTheErrorBox_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("deletePage2");
        QTest::addColumn<int>("listLines");
        QTest::addColumn<QString>("message");
        // Columns: the template, the page count, whether 25_2.jpg is deleted after the selection,
        // how many ListImageFile lines are kept, and a fragment the single error box must contain.
        QTest::newRow("page file deleted meanwhile") << GridTemplate({1, 2}) << 2 << true << 2 << "25_2.jpg";
        // The second picture is renamed M1 and the real memo is left out, so M1 names a picture
        // view.
        QTest::newRow("M1 is no memo") << QByteArray(
                                              GridTemplate({1, 2}, false).replace("Name=\"Picture2\"", "Name=\"M1\""))
                                       << 2 << false << 2 << "not a memo";
        QTest::newRow("Picture2 is no picture")
            << GridTemplate({1}, true,
                            "<TfrxMemoView Name=\"Picture2\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\"/>")
            << 2 << false << 2 << "not a picture";
        QTest::newRow("template that cannot be read")
            << QByteArray("<TfrxReport><TfrxReportPage>") << 2 << false << 2 << "cannot be read";
        QTest::newRow("fewer files than pages") << GridTemplate({1, 2}) << 2 << false << 1 << "Picture2";
    }
    void faultsReachTheErrorBox()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, count);
        QFETCH(bool, deletePage2);
        QFETCH(int, listLines);
        QFETCH(QString, message);
        PlaceTemplate(count, xml);
        MakePages(count);
        Choose(viewOrder);
        if (deletePage2)
            QVERIFY(QFile::remove(appDir->filePath(QStringLiteral("25_2.jpg"))));
        if (listLines < count)
            window->ListImageFile = window->ListImageFile.section(QStringLiteral("\r\n"), 0, listLines - 1);
        QTest::mouseClick(window->ui->Btn_Print, Qt::LeftButton);
        // Waits up to five seconds because the box may appear only after queued work.
        QTRY_COMPARE_WITH_TIMEOUT(answerer->texts.size(), 1, 5000);
        QVERIFY2(answerer->texts.first().contains(message), qPrintable(answerer->texts.first()));
        // A failed print must stop before the preview.
        QCOMPARE(previewPages, -1); // no preview
        QVERIFY(window->isVisible());
    }

    void previewPrintsThroughThePrintDialog()
    {
        // The template says no dialog; the print command switches it on.
        PlaceTemplate(1, GridTemplate({1}, true, {}, QStringLiteral("PrintOptions.ShowDialog=\"False\"")));
        MakePages(1);
        Choose(viewOrder);
        QStringList seen;
        // The handler records every modal window's class in the order it appears, so the final
        // check proves the preview came first and the print dialog second.
        answerer->onOtherModal = [&](QWidget *modal) {
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (auto *preview = qobject_cast<PreviewDialog *>(modal)) {
                QCOMPARE(preview->windowTitle(), QString("پیش نمایش چاپ"));
                QCOMPARE(preview->layoutDirection(), Qt::RightToLeft);
                QCOMPARE(preview->View()->pageCount(), 1);
                // The preview must open at 100 % zoom showing one page.
                QCOMPARE(qRound(preview->View()->zoomFactor() * 100), 100);
                // Print, then close the preview once the print dialog has been answered.
                QMetaObject::invokeMethod(
                    preview,
                    [preview] {
                        // The guard rejects the preview when the lambda leaves, even if triggering
                        // print throws, so the test cannot hang on an open preview.
                        const auto close = qScopeGuard([preview] { preview->reject(); }); // also if printing raises
                        preview->printAction->trigger();
                    },
                    Qt::QueuedConnection);
            } else if (auto *print = qobject_cast<QPrintDialog *>(modal)) {
                // Rejecting the print dialog sends nothing to a printer.
                print->reject();
            }
        };
        window->Btn_PrintClick();
        // The template set ShowDialog to False; after printing the report's option is on, and that
        // is why a QPrintDialog appeared.
        QVERIFY(window->frxReport1.ShowPrintDialog());
        QCOMPARE(seen, QStringList({"report::PreviewDialog", "QPrintDialog"}));
    }

    void designOpensTheTemplateAndSavesIt()
    {
        PlaceTemplate(2, GridTemplate({1, 2}));
        MakePages(2);
        Choose(viewOrder);
        const QString path = ReportDir() + QStringLiteral("/P2.fr3");
        QString designerTitle;
        answerer->onOtherModal = [&](QWidget *modal) {
            // Only the designer is handled here; any other modal window is left as it is.
            auto *designer = qobject_cast<ReportDesigner *>(modal);
            if (!designer)
                return;
            designerTitle = designer->windowTitle();
            // The node is taken from the window's own report, so the designer works on that report
            // and not on a copy.
            Node *memo = window->frxReport1.FindObject(u"M1");
            designer->Surface()->Select(memo);
            auto *text = designer->findChild<QPlainTextEdit *>(QStringLiteral("Prop_Text"));
            text->setPlainText(QStringLiteral("Heading of our own"));
            // Save and close are queued so that they run once the designer is in its own event
            // loop, after this handler returns.
            QMetaObject::invokeMethod(
                designer,
                [designer] {
                    designer->saveAction->trigger();
                    designer->close();
                },
                Qt::QueuedConnection);
        };
        QTest::mouseClick(window->ui->Btn_DesignReport, Qt::LeftButton);
        // The title is set only inside the handler, so this waits until the designer has really
        // opened.
        QTRY_VERIFY_WITH_TIMEOUT(!designerTitle.isEmpty(), 5000);
        QVERIFY(designerTitle.contains("P2.fr3"));
        QCOMPARE(window->frxReport1.FileName(), path);
        // A fresh Report reads the file from disk, proving the edit was saved rather than only
        // held in memory.
        Report saved;
        QVERIFY(saved.LoadFromFile(path));
        QCOMPARE(AsMemo(saved.FindObject(u"M1")).Text(), QString("Heading of our own"));
        // Because the designer was saved before closing, closing asked no question.
        QVERIFY(answerer->texts.isEmpty()); // saved, so closing asked nothing
    }

    void shippedTemplatesTakeTheirPages_data()
    {
        QTest::addColumn<int>("count");
        for (int n = 1; n <= 4; ++n)
            QTest::newRow(qPrintable(QString("P%1").arg(n))) << n;
    }
    void shippedTemplatesTakeTheirPages()
    {
        QFETCH(int, count);
        QDir().mkpath(ReportDir());
        const QString name = QStringLiteral("P%1.fr3").arg(count);
        // TARVOK_TEMPLATES gives the folder of the templates shipped with the program; each one is
        // copied into this test's Report folder.
        QVERIFY(QFile::copy(QStringLiteral(TARVOK_TEMPLATES) + u'/' + name, ReportDir() + u'/' + name));
        MakePages(count);
        Choose(viewOrder);
        // Text for M1, so the memo area must show ink.
        window->ui->RichEdit1->setPlainText(QString::fromUtf8("پرونده ۲۵"));
        window->Btn_PrintClick();
        QCOMPARE(previewPages, 1);
        QVERIFY(answerer->texts.isEmpty());
        Report &r = window->frxReport1;
        const QImage page = r.PreparedPages().RenderImage(0);
        for (int i = 1; i <= count; ++i) {
            Node *picture = r.FindObject(QString("Picture%1").arg(i));
            QVERIFY(picture);
            // Design bounds plus the margins give the picture's rectangle on the rendered page,
            // since the shipped templates do not use the grid that PictureCentre assumes.
            const QRectF where = DesignBounds(*picture).translated(Margin, Margin);
            QVERIFY2(Near(page.pixelColor(where.center().toPoint()), PageColours[i - 1]),
                     qPrintable(QString("Picture%1").arg(i)));
        }
        // Each shipped template holds exactly as many pictures as its page count.
        QVERIFY(!r.FindObject(QString("Picture%1").arg(count + 1)));
        const QRectF memo = DesignBounds(*r.FindObject(u"M1")).translated(Margin, Margin);
        QVERIFY(DarkPixels(page, memo.toRect()) > 50);
    }

    void buildPlacesTheTemplatesBesideTheProgram()
    {
        for (int n = 1; n <= 4; ++n) {
            const QString name = QStringLiteral("P%1.fr3").arg(n);
            // The build must place each shipped template in a Report folder beside the executable,
            // byte for byte equal to its source; an empty read means the file is missing.
            const QByteArray placed =
                ReadAll(QCoreApplication::applicationDirPath() + QStringLiteral("/Report/") + name);
            QVERIFY2(!placed.isEmpty(), qPrintable(name));
            QCOMPARE(placed, ReadAll(QStringLiteral(TARVOK_TEMPLATES) + u'/' + name));
        }
    }
};

// The generated moc file is included after this because the Q_OBJECT test class is defined in this
// .cpp file.
TARVOK_TEST_MAIN(TestPrintCustom)
#include "tst_printcustom.moc"
