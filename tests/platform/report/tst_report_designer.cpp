/*
 * Exercises the report designer and its print preview through the widgets a user touches. Each
 * test writes the fixture template to a fresh temporary folder, loads it into a Report and shows a
 * ReportDesigner on it. The test then drives the DesignSurface with simulated mouse and key input,
 * or sets the property-panel widgets found by object name. It checks the node tree, the modified
 * flag, the undo stack and the file that is saved. Positions handed to ToWidget are in the
 * surface's printable-area units, and pixel offsets are added after that conversion.
 */
#include "platform/imaging/PageCodec.h"
#include "platform/report/DesignSurface.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportValues.h"
#include "platform/core/Error.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>

using namespace report;

namespace {

// Two bands and an object on the page itself; things the designer does not know ride along.
const char *Fixture =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
    "<TfrxReport Version=\"6.9.3\" ReportOptions.Name=\"Fixture\" PropData=\"0102\">"
    "<Datasets/><Variables/>"
    "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
    "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
    "<TfrxPageHeader Name=\"PageHeader1\" Height=\"100\" Top=\"0\" Width=\"718,1107\" Odd.Setting=\"kept\">"
    "<TfrxMemoView Name=\"M1\" Left=\"20\" Top=\"20\" Width=\"200\" Height=\"40\" Text=\"Header\" Custom=\"1\"/>"
    "</TfrxPageHeader>"
    "<TfrxMasterData Name=\"MasterData1\" Height=\"400\" Top=\"120\" Width=\"718,1107\">"
    "<TfrxPictureView Name=\"Picture1\" Left=\"10\" Top=\"10\" Width=\"100\" Height=\"100\"/>"
    "<TfrxPictureView Name=\"Picture2\" Left=\"200\" Top=\"10\" Width=\"100\" Height=\"100\"/>"
    "<TfrxCheckBoxView Name=\"Check1\" Left=\"400\" Top=\"300\" Width=\"20\" Height=\"20\"/>"
    "</TfrxMasterData>"
    "<TfrxLineView Name=\"Line1\" Left=\"0\" Top=\"700\" Width=\"300\" Height=\"0\"/>"
    "</TfrxReportPage></TfrxReport>";

// Writes the bytes to P2.fr3 inside the given folder and returns the path, so the window title and
// save-error texts can be checked for that name. A file that cannot be opened aborts the whole run
// rather than failing one test.
QString WriteFixture(const QTemporaryDir &dir, const QByteArray &bytes = Fixture)
{
    const QString path = dir.filePath(QStringLiteral("P2.fr3"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture");
    file.write(bytes);
    return path;
}

// Centre of the node's on-screen rectangle, in widget pixels; pressing there starts a move rather
// than a handle resize.
QPoint Centre(DesignSurface *surface, Node *node)
{
    return surface->WidgetRect(*node).center().toPoint();
}

// The halfway move matters: the surface sees a real drag with intermediate motion, not a press and
// release at two points.
void Drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, from + (to - from) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// Counts page objects by subtracting the "/Type /Pages" tree entries, since each of those also
// matches "/Type /Page". Returns -1 when the file cannot be opened, which never equals an expected
// count.
int CountPdfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    return int(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}

// Presses one button of the next question box.
void AnswerNextBox(QMessageBox::StandardButton answer, QStringList *texts)
{
    // Polls every 5 ms because the modal box only exists once the code under test enters its event
    // loop, after this call returns. The timer deletes itself only after it has answered a box.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, texts] {
        // The box's text is recorded before clicking, so the caller can count how many questions
        // were asked and what they said.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *texts << box->text();
            box->button(answer)->click();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

} // namespace

// Each test function runs between init and cleanup, so edits and saves in one test never reach
// another.
class TestReportDesigner : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Loaded from the fixture path, so a save writes back over the same file that later checks
    // reload.
    std::unique_ptr<Report> report;
    // Built on *report and edits that tree directly; a Node pointer taken from find stays
    // comparable with the surface's selection.
    std::unique_ptr<ReportDesigner> designer;
    // Path of the template copy; later checks reload it or replace it with a folder.
    QString path;

    DesignSurface *surface() const { return designer->Surface(); }
    Node *find(QStringView name) const { return report->FindObject(name); }

private slots:
    // The window must be exposed before any synthetic mouse event, or WidgetRect and ToWidget may
    // map to a layout that is not final.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        path = WriteFixture(*dir);
        report = std::make_unique<Report>();
        QVERIFY(report->LoadFromFile(path));
        designer = std::make_unique<ReportDesigner>(*report);
        designer->show();
        QVERIFY(QTest::qWaitForWindowExposed(designer.get()));
    }
    // The designer goes first because it refers to the report, and the temporary folder goes last
    // so nothing is left with an open file in it.
    void cleanup()
    {
        designer.reset();
        report.reset();
        dir.reset();
    }

    void opensOnTheTemplatesFirstPage()
    {
        // The designer itself is right-to-left, while the drawing surface stays left-to-right so
        // page coordinates are not mirrored.
        QCOMPARE(surface()->Page(), find(u"Page1"));
        QVERIFY(designer->windowTitle().contains("P2.fr3"));
        QCOMPARE(designer->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(surface()->layoutDirection(), Qt::LeftToRight);
        QVERIFY(!designer->IsModified());
        QVERIFY(!surface()->Selected());
    }

    // Each point is chosen so exactly one object is topmost. (100,40) lies inside M1 at 20..220 by
    // 20..60, while (500,50) is in the header but right of M1. (60,180) is Picture1 at 130..230
    // once MasterData1's top of 120 is added. (150,701) shows that a zero-height line at 700 is
    // still hit one unit away.
    void clickSelectsTheTopmostObject_data()
    {
        QTest::addColumn<QPointF>("at"); // printable-area units
        QTest::addColumn<QString>("selected");
        QTest::newRow("memo on the header") << QPointF(100, 40) << "M1";
        QTest::newRow("header around it") << QPointF(500, 50) << "PageHeader1";
        QTest::newRow("picture on the data band") << QPointF(60, 180) << "Picture1";
        QTest::newRow("object on the page") << QPointF(150, 701) << "Line1";
        QTest::newRow("nothing") << QPointF(500, 900) << "";
    }
    // A click that only selects must leave the document unmodified.
    void clickSelectsTheTopmostObject()
    {
        QFETCH(QPointF, at);
        QFETCH(QString, selected);
        QTest::mouseClick(surface(), Qt::LeftButton, {}, surface()->ToWidget(at).toPoint());
        QCOMPARE(surface()->Selected() ? surface()->Selected()->name() : QString(), selected);
        QVERIFY(!designer->IsModified());
    }

    // The expected rectangles imply one widget pixel per design unit at the default zoom. The move
    // of (30,12) takes M1 from (20,20) to (50,32), and the corner drag of (40,20) grows 200x40 to
    // 240x60.
    void dragMovesAndHandlesResize()
    {
        Node *memo = find(u"M1");
        const QPoint centre = Centre(surface(), memo);
        Drag(surface(), centre, centre + QPoint(30, 12));
        QCOMPARE(surface()->Selected(), memo);
        QCOMPARE(Bounds(*memo), QRectF(50, 32, 200, 40));
        QVERIFY(designer->IsModified());
        QVERIFY(designer->windowTitle().endsWith("*"));
        // The panel shows millimetres, so 50 units divided by UnitsPerMm must match the spin box.
        QVERIFY(std::abs(designer->findChild<QDoubleSpinBox *>("Prop_Left")->value() - 50 / UnitsPerMm) < 0.01);

        // The bottom-right handle resizes; the top-left stays.
        const QPoint corner = surface()->WidgetRect(*memo).bottomRight().toPoint();
        Drag(surface(), corner, corner + QPoint(40, 20));
        QCOMPARE(Bounds(*memo), QRectF(50, 32, 240, 60));
        // The left handle cannot turn the object inside out.
        const QPoint left = QPoint(int(surface()->WidgetRect(*memo).left()), Centre(surface(), memo).y());
        // Dragging the left edge 400 pixels past the right edge of 290 clamps the width to 2
        // units, leaving the left at 288 and the right edge where it was.
        Drag(surface(), left, left + QPoint(400, 0));
        QCOMPARE(Bounds(*memo).width(), 2.0);

        // Arrow keys nudge, with Shift they resize.
        QTest::keyClick(surface(), Qt::Key_Down);
        QTest::keyClick(surface(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(Bounds(*memo), QRectF(288, 33, 3, 60));
    }

    // Dragging the bottom edge at its horizontal middle hits the band's resize handle rather than
    // any object inside it.
    void bandHeightChangesAndPushesBandsBelow()
    {
        Node *header = find(u"PageHeader1");
        QTest::mouseClick(surface(), Qt::LeftButton, {}, surface()->ToWidget(QPointF(500, 50)).toPoint());
        QCOMPARE(surface()->Selected(), header);
        const QPoint bottom = surface()->WidgetRect(*header).bottomLeft().toPoint() +
                              QPoint(int(surface()->WidgetRect(*header).width() / 2), 0);
        Drag(surface(), bottom, bottom + QPoint(0, 50));
        // Height 100 plus 50 pixels gives 150. MasterData1, which started at top 120, must then
        // sit at or below the header's new bottom.
        QCOMPARE(Bounds(*header).height(), 150.0);
        QCOMPARE(Bounds(*header).top(), 0.0); // a band is not moved by dragging
        QVERIFY(Num(*find(u"MasterData1"), u"Top") >= 150);
    }

    // DesignBounds is in the same printable-area units ToWidget takes. Picture2's centre is at
    // about y 180 on the data band, so moving it up 130 lands near y 50, inside the header that
    // spans 0..100.
    void droppedOnAnotherBandTheObjectMovesThere()
    {
        Node *picture = find(u"Picture2");
        const QRectF before = DesignBounds(*picture);
        const QPoint from = Centre(surface(), picture);
        const QPoint to = surface()->ToWidget(before.center() + QPointF(0, -130)).toPoint(); // into the header
        Drag(surface(), from, to);
        QCOMPARE(picture->parent, find(u"PageHeader1"));
        // After reparenting, the absolute position is kept exactly; only the parent-relative
        // coordinates change.
        QCOMPARE(DesignBounds(*picture).topLeft(), before.topLeft() + QPointF(0, -130));
        // And onto the page itself, below the bands.
        Drag(surface(), Centre(surface(), picture), surface()->ToWidget(QPointF(250, 800)).toPoint());
        QCOMPARE(picture->parent, find(u"Page1"));
    }

    // The expected names show numbering per tag, using the first number after those already taken.
    // Memo1 is free because the existing memo is M1, while Line1 and Picture1 and Picture2 already
    // exist.
    void toolsPlaceNewObjects_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QString>("parent");
        QTest::newRow("memo on the header") << 0 << "TfrxMemoView"
                                            << "Memo1" << QPointF(300, 30) << "PageHeader1";
        QTest::newRow("picture on the data band") << 1 << "TfrxPictureView"
                                                  << "Picture3" << QPointF(300, 200) << "MasterData1";
        QTest::newRow("line on the page") << 2 << "TfrxLineView"
                                          << "Line2" << QPointF(100, 800) << "Page1";
        QTest::newRow("shape") << 3 << "TfrxShapeView"
                               << "Shape1" << QPointF(400, 150) << "MasterData1";
        QTest::newRow("gradient") << 4 << "TfrxGradientView"
                                  << "Gradient1" << QPointF(400, 50) << "PageHeader1";
    }
    // The tool index maps onto the actions array below in the order of the data rows.
    void toolsPlaceNewObjects()
    {
        QFETCH(int, tool);
        QFETCH(QString, tag);
        QFETCH(QString, name);
        QFETCH(QPointF, at);
        QFETCH(QString, parent);
        QAction *actions[] = {designer->memoAction, designer->pictureAction, designer->lineAction,
                              designer->shapeAction, designer->gradientAction};
        actions[tool]->trigger();
        QCOMPARE(surface()->InsertTag(), tag);
        QTest::mouseClick(surface(), Qt::LeftButton, {}, surface()->ToWidget(at).toPoint());
        Node *added = find(name);
        QVERIFY(added);
        QCOMPARE(added->tag, tag);
        QCOMPARE(added->parent->name(), parent);
        QCOMPARE(surface()->Selected(), added);
        // Placement may round to a unit, hence the tolerance of 1 on both axes.
        QVERIFY(std::abs(DesignBounds(*added).left() - at.x()) <= 1);
        QVERIFY(std::abs(DesignBounds(*added).top() - at.y()) <= 1);
        // After one placement the tool unchecks itself and the insert tag clears, so the next
        // click selects instead of adding.
        QVERIFY(!actions[tool]->isChecked()); // one object per choice of the tool
        QVERIFY(surface()->InsertTag().isEmpty());
        QVERIFY(designer->IsModified());
    }

    void deleteAndUndo()
    {
        // Delete is offered only for a selected object that is not a band.
        QTest::mouseClick(surface(), Qt::LeftButton, {}, Centre(surface(), find(u"Picture1")));
        QVERIFY(designer->deleteAction->isEnabled());
        QTest::keyClick(surface(), Qt::Key_Delete);
        QVERIFY(!find(u"Picture1"));
        QVERIFY(!surface()->Selected());
        // Bands are not deleted.
        QTest::mouseClick(surface(), Qt::LeftButton, {}, surface()->ToWidget(QPointF(500, 50)).toPoint());
        QVERIFY(!designer->deleteAction->isEnabled());
        QTest::keyClick(surface(), Qt::Key_Delete);
        QVERIFY(find(u"PageHeader1"));

        // Only the first delete went onto the undo stack, so one undo empties it. The refused band
        // delete added nothing.
        QVERIFY(designer->undoAction->isEnabled());
        designer->undoAction->trigger();
        QVERIFY(find(u"Picture1"));
        QCOMPARE(find(u"Picture1")->parent, find(u"MasterData1"));
        // Undo restores the tree, and the surface must still show Page1 from the restored tree.
        QCOMPARE(surface()->Page(), find(u"Page1")); // the view follows the restored tree
        QVERIFY(!designer->undoAction->isEnabled());
    }

    void panelEditsTheSelectedObject()
    {
        // The answerer collects the texts of the refusal message boxes shown during renaming.
        ModalAnswerer answerer;
        Node *memo = find(u"M1");
        surface()->Select(memo);
        auto *text = designer->findChild<QPlainTextEdit *>("Prop_Text");
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), QString("Header"));
        text->setPlainText(QStringLiteral("Line one\nLine two"));
        QCOMPARE(MemoView(memo).Text(), QString("Line one\nLine two"));
        designer->findChild<QDoubleSpinBox *>("Prop_Left")->setValue(50);
        // The Left spin box takes millimetres, so 50 becomes 50 times UnitsPerMm design units.
        QVERIFY(std::abs(Bounds(*memo).left() - 50 * UnitsPerMm) < 0.01);
        designer->findChild<QComboBox *>("Prop_HAlign")->setCurrentIndex(1);
        QCOMPARE(memo->value(u"HAlign"), QString("haRight"));
        designer->findChild<QCheckBox *>("Prop_Frame")->setChecked(true);
        QCOMPARE(memo->value(u"Frame.Typ"), QString("15"));
        // A font size change also writes ParentFont as False, so the memo no longer inherits its
        // band's font.
        designer->findChild<QSpinBox *>("Prop_FontSize")->setValue(12);
        QCOMPARE(memo->value(u"Font.Height"), QString("-16"));
        QCOMPARE(memo->value(u"ParentFont"), QString("False"));

        // Renaming: a free name is taken, a used or unusable one refused.
        auto *name = designer->findChild<QLineEdit *>("Prop_Name");
        name->setText(QStringLiteral("Title"));
        emit name->editingFinished();
        QCOMPARE(memo->name(), QString("Title"));
        // Picture1 is already taken and "9 lives" is not a usable name. Each refusal puts the old
        // name back in the field and shows one box, hence two texts.
        name->setText(QStringLiteral("Picture1"));
        emit name->editingFinished();
        QCOMPARE(memo->name(), QString("Title"));
        QCOMPARE(name->text(), QString("Title"));
        name->setText(QStringLiteral("9 lives"));
        emit name->editingFinished();
        QCOMPARE(memo->name(), QString("Title"));
        QCOMPARE(answerer.texts.size(), 2);

        // Each field's run of edits is one undo step.
        for (int step = 0; step < 6; ++step)
            designer->undoAction->trigger();
        Node *back = find(u"M1");
        QVERIFY(back);
        QCOMPARE(MemoView(back).Text(), QString("Header"));
        QCOMPARE(Bounds(*back).left(), 20.0);
        QVERIFY(!back->has(u"HAlign"));
    }

    void picturesLoadIntoFrames()
    {
        const QString green = dir->filePath(QStringLiteral("green.png"));
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(QColor(20, 200, 40));
        PageCodec::SavePng(image, green);
        Node *picture = find(u"Picture1");
        // LoadPictureInto throws Error for a missing file and for a target that is not a picture,
        // and in both cases leaves the loaded image in place.
        designer->LoadPictureInto(picture, green);
        QCOMPARE(PictureView(picture).Image().pixelColor(5, 5), QColor(20, 200, 40));
        QVERIFY(designer->IsModified());
        // A file that cannot load changes nothing.
        QVERIFY_THROWS_EXCEPTION(Error, designer->LoadPictureInto(picture, dir->filePath(QStringLiteral("gone.jpg"))));
        QVERIFY_THROWS_EXCEPTION(Error, designer->LoadPictureInto(find(u"M1"), green));
        QCOMPARE(PictureView(picture).Image().pixelColor(5, 5), QColor(20, 200, 40));
    }

    // Every kind of edit is combined so one reload checks that all of them were written.
    void saveRoundTrip()
    {
        // Move, edit, add, delete, load a picture; then save and read the file back.
        Node *memo = find(u"M1");
        const QPoint centre = Centre(surface(), memo);
        Drag(surface(), centre, centre + QPoint(10, 5));
        surface()->Select(memo);
        designer->findChild<QPlainTextEdit *>("Prop_Text")->setPlainText(QString::fromUtf8("عنوان\nsecond"));
        designer->pictureAction->trigger();
        // The new picture gets the name Picture3 because Picture1 and Picture2 exist, and lands on
        // MasterData1 at (400,150).
        QTest::mouseClick(surface(), Qt::LeftButton, {}, surface()->ToWidget(QPointF(400, 150)).toPoint());
        const QString jpeg = dir->filePath(QStringLiteral("red.jpg"));
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(QColor(220, 30, 30));
        PageCodec::SaveJpeg(red, jpeg);
        designer->LoadPictureInto(find(u"Picture3"), jpeg);
        surface()->Select(find(u"Line1"));
        QTest::keyClick(surface(), Qt::Key_Delete);
        designer->saveAction->trigger();
        QVERIFY(!designer->IsModified());
        QVERIFY(!designer->windowTitle().endsWith("*"));

        Report saved;
        QVERIFY(saved.LoadFromFile(path));
        // A (10,5) pixel drag moves M1 from (20,20) to (30,25) with its size unchanged.
        QCOMPARE(Bounds(*saved.FindObject(u"M1")), QRectF(30, 25, 200, 40));
        QCOMPARE(AsMemo(saved.FindObject(u"M1")).Text(), QString::fromUtf8("عنوان\nsecond"));
        Node *added = saved.FindObject(u"Picture3");
        QVERIFY(added);
        QCOMPARE(added->parent->name(), QString("MasterData1"));
        // JPEG is lossy, so the red channel only has to come within 12 of 220.
        QVERIFY(std::abs(PictureView(added).Image().pixelColor(20, 15).red() - 220) < 12);
        QVERIFY(!saved.FindObject(u"Line1"));
        // What the designer does not know is kept.
        QCOMPARE(saved.Root()->value(u"PropData"), QString("0102"));
        QCOMPARE(saved.FindObject(u"PageHeader1")->value(u"Odd.Setting"), QString("kept"));
        QCOMPARE(saved.FindObject(u"M1")->value(u"Custom"), QString("1"));
        QCOMPARE(saved.FindObject(u"Check1")->tag, QString("TfrxCheckBoxView"));
        QVERIFY(saved.Root()->has(u"ReportOptions.LastChange"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"));
        // The fixture spelled the width "718,1107"; the saved file uses a decimal point.
        QVERIFY(bytes.contains("Width=\"718.1107\"")); // decimals written with a point
    }

    void saveThatCannotWriteKeepsTheChanges()
    {
        ModalAnswerer answerer;
        surface()->Select(find(u"M1"));
        designer->findChild<QPlainTextEdit *>("Prop_Text")->setPlainText(QStringLiteral("unsaved"));
        // A folder where the template was: no user can replace it with a file.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        // A failed save returns false, shows one box naming the file, and keeps both the edit and
        // the modified flag.
        QVERIFY(!designer->Save());
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts.first().contains("P2.fr3"));
        QVERIFY(designer->IsModified());
        QCOMPARE(MemoView(find(u"M1")).Text(), QString("unsaved"));
    }

    void closingWithChangesAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("fileText");
        QTest::newRow("save") << int(QMessageBox::Save) << true << "Changed";
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << "Header";
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << "Header";
    }
    // close blocks in the unsaved-changes question, so the answer is scheduled first. Save writes
    // "Changed", while Discard and Cancel leave "Header" on disk; only Cancel keeps the window
    // open.
    void closingWithChangesAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(QString, fileText);
        surface()->Select(find(u"M1"));
        designer->findChild<QPlainTextEdit *>("Prop_Text")->setPlainText(QStringLiteral("Changed"));
        QStringList texts;
        AnswerNextBox(QMessageBox::StandardButton(answer), &texts);
        designer->close();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(designer->isVisible(), !closes);
        Report saved;
        QVERIFY(saved.LoadFromFile(path));
        QCOMPARE(AsMemo(saved.FindObject(u"M1")).Text(), fileText);
    }

    // With no changes, close must not raise any box for the answerer to catch.
    void closingUnchangedAsksNothing()
    {
        ModalAnswerer answerer;
        designer->close();
        QVERIFY(!designer->isVisible());
        QVERIFY(answerer.texts.isEmpty());
    }

    void previewPagesPrintsAndExports()
    {
        Report r;
        r.LoadFromData("<TfrxReport><TfrxReportPage Name=\"Page1\"><TfrxMasterData Name=\"D\" Height=\"400\" "
                       "RowCount=\"6\"><TfrxMemoView Name=\"M\" Width=\"200\" Height=\"20\" Text=\"[Line#]\"/>"
                       "</TfrxMasterData></TfrxReportPage></TfrxReport>",
                       QStringLiteral("rows.fr3"));
        r.PrepareReport();
        QCOMPARE(r.PreparedPages().Count(), 3);
        // The preview opens on page 1, so previous starts disabled; on the last page next is
        // disabled too.
        PreviewDialog preview(r.PreparedPages(), false, 1.0);
        preview.show();
        QCOMPARE(preview.View()->pageCount(), 3);
        QCOMPARE(preview.CurrentPage(), 1);
        QVERIFY(!preview.previousAction->isEnabled());
        preview.nextAction->trigger();
        QCOMPARE(preview.CurrentPage(), 2);
        preview.lastAction->trigger();
        QCOMPARE(preview.CurrentPage(), 3);
        QVERIFY(!preview.nextAction->isEnabled());
        preview.firstAction->trigger();
        QCOMPARE(preview.CurrentPage(), 1);
        preview.zoomInAction->trigger();
        // Starting from zoom 1.0, a single zoom-in must pass 1.2.
        QVERIFY(preview.View()->zoomFactor() > 1.2);

        const QString pdf = dir->filePath(QStringLiteral("export.pdf"));
        preview.ExportPdfTo(pdf);
        QCOMPARE(CountPdfPages(pdf), 3);

        // Without the dialog, Print goes straight to the printer: here a PDF file, pages 2 to 3.
        const QString printed = dir->filePath(QStringLiteral("printed.pdf"));
        // The printer is redirected to a PDF file with range 2-3, so printing without the dialog
        // yields two pages.
        preview.Printer().setOutputFormat(QPrinter::PdfFormat);
        preview.Printer().setOutputFileName(printed);
        preview.Printer().setPrintRange(QPrinter::PageRange);
        preview.Printer().setPageRanges(QPageRanges::fromString(QStringLiteral("2-3")));
        preview.printAction->trigger();
        QCOMPARE(CountPdfPages(printed), 2);
    }
};

TARVOK_TEST_MAIN(TestReportDesigner)
#include "tst_report_designer.moc"
