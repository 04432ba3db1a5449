// Annotations in the zoom window: the tools and their template settings, drawing, selecting,
// moving and deleting objects, turning page and objects, and merging them into the page file.

#include "ZoomFixture.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QToolButton>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace zoomtest;
using Mode = AnnotatedImageView::MouseMode;
using vect::BrushStyle;
using vect::ObjectKind;
using vect::ObjectStyle;

namespace {

// Expected colour of the filled box, the highlight and the note; saved PNG pixels are compared
// against it exactly, and JPEG pixels within a tolerance.
const QColor Yellow(255, 255, 0);

// One row per annotation button. The tests pick rows by position, so reordering the list would
// change which tools the hard-coded rows 3 and 6 in eachToolDrawsItsObjectWithTheTemplate_data
// mean.
struct ToolCase {
    const char *button;
    Mode mode;
    // Applied to a copy of the layer's current nextObject to predict the template after the click;
    // any field it leaves alone must keep its previous value.
    std::function<void(ObjectStyle &)> template_; // what the tool changes in a fresh template
    ObjectKind kind;                              // what a drag draws
};

// A function-local static, built on first use and then shared by the _data functions and the test
// bodies, which look a row up again from the int passed through QFETCH.
const std::vector<ToolCase> &toolCases()
{
    // Three rows share PutBox and two share PutMemo, so the mode alone cannot tell those tools
    // apart; only the template edits can.
    static const std::vector<ToolCase> cases = {
        {"SpeedButton8", Mode::PutPolyLine, [](ObjectStyle &s) { s.polyLineEnding = vect::PolyLineEnding::MouseUp; },
         ObjectKind::PolyLine},
        {"SpeedButton9", Mode::PutBox,
         [](ObjectStyle &s) {
             // boxHighlight is the only difference between this row and SpeedButton12, which also
             // sets a solid yellow brush.
             s.boxHighlight = true;
             s.brushColor = Yellow;
             s.brushStyle = BrushStyle::Solid;
         },
         ObjectKind::Box},
        {"SpeedButton10", Mode::PutLine, [](ObjectStyle &) {}, ObjectKind::Line},
        {"SpeedButton11", Mode::PutBox,
         [](ObjectStyle &s) {
             // This tool sets no brushColor, so a clear box keeps whatever colour an earlier tool
             // left; settingsNoToolNamesKeepTheirLastValue depends on this.
             s.boxHighlight = false;
             s.brushStyle = BrushStyle::Clear;
             s.memoCharsBrushStyle = BrushStyle::Clear;
         },
         ObjectKind::Box},
        {"SpeedButton12", Mode::PutBox,
         [](ObjectStyle &s) {
             s.boxHighlight = false;
             s.brushColor = Yellow;
             s.brushStyle = BrushStyle::Solid;
         },
         ObjectKind::Box},
        {"SpeedButton13", Mode::PutMemo,
         [](ObjectStyle &s) {
             s.brushStyle = BrushStyle::Clear;
             s.memoCharsBrushStyle = BrushStyle::Clear;
             s.memoBorderPenStyle = Qt::NoPen;
             // Only the text tool sets a font family, so a note drawn after it inherits Tahoma
             // rather than the default.
             s.fontFamily = "Tahoma";
         },
         ObjectKind::Memo},
        {"SpeedButton14", Mode::PutMemo,
         [](ObjectStyle &s) {
             s.brushColor = Yellow;
             s.brushStyle = BrushStyle::Solid;
             s.memoCharsBrushStyle = BrushStyle::Solid;
             s.memoBorderPenStyle = Qt::SolidLine;
         },
         ObjectKind::Memo},
    };
    return cases;
}

// Random pixels compress poorly, so the saved JPEG stays large.
// saveLayoutThatCannotWriteLeavesThePageWhole needs a file above 8192 bytes, twice the 4096-byte
// write limit it imposes.
QImage NoisyPage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, random->generate() | 0xFF000000u);
    return image;
}

} // namespace

// Qt Test runs each private slot as a test, calling init before it and cleanup after it. A slot
// named X_data supplies the rows for X.
class TestZoomAnnotations : public QObject, ZoomWindowSession {
    Q_OBJECT
    qsizetype boxesExpected = 0;

    // Uses a real mouse click on the button found by object name, so the button's own click path
    // is exercised, unlike tests that call SpeedButtonNClick directly. A failed QVERIFY2 returns
    // from this helper only.
    void clickButton(const char *name)
    {
        auto *button = zoom->findChild<QToolButton *>(name);
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Draws a clear box with the SpeedButton11 tool and returns the layer's newest object. Callers
    // rely on the drag adding exactly one object. The view stays in box mode afterwards, which is
    // why tests switch to a select button before clicking objects.
    vect::VectorObject *drawBox(const QRectF &r)
    {
        zoom->SpeedButton11Click();
        Drag(view, r.topLeft(), r.bottomRight());
        return view->layer().at(view->layer().count() - 1);
    }

private slots:
    // The reset keeps a message count set by one test from reaching the next test's cleanup.
    void init()
    {
        beginSession();
        boxesExpected = 0;
    }
    void cleanup() { endSession(boxesExpected); }

    // The row is named after the button, so a failure reports which tool it was.
    void toolsSetTheModeAndTheTemplate_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < toolCases().size(); ++i)
            QTest::newRow(toolCases()[i].button) << int(i);
    }
    void toolsSetTheModeAndTheTemplate()
    {
        QFETCH(int, row);
        const ToolCase &tool = toolCases()[size_t(row)];
        open(page("12_1.jpg", QuarterPage(200, 150)));
        ObjectStyle expected = view->layer().nextObject;
        // Checking the defaults first means the expected template below is exactly "defaults plus
        // this tool's edits".
        QCOMPARE(expected, ObjectStyle{}); // a fresh window starts from the defaults
        tool.template_(expected);
        clickButton(tool.button);
        QCOMPARE(view->mouseMode(), tool.mode);
        QCOMPARE(view->layer().nextObject, expected);
        QCOMPARE(view->layer().count(), 0); // setting the template draws nothing

        // Clicking the select tool after a drawing tool must change the mouse mode and leave the
        // template intact.
        clickButton("SpeedButton5");
        QCOMPARE(view->mouseMode(), Mode::ObjectSelect);
        QCOMPARE(view->layer().nextObject, expected); // selecting changes no setting
    }

    // Each tool at 100 %, plus row 3 (SpeedButton11, clear box) at 200 % and row 6 (SpeedButton14,
    // note) at 50 %. addRow takes a printf-style format, hence "%%" for a literal percent sign.
    void eachToolDrawsItsObjectWithTheTemplate_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("zoom");
        for (size_t i = 0; i < toolCases().size(); ++i)
            QTest::addRow("%s at 100 %%", toolCases()[i].button) << int(i) << 100.0;
        QTest::addRow("box at 200 %%") << 3 << 200.0;
        QTest::addRow("notes at 50 %%") << 6 << 50.0;
    }
    void eachToolDrawsItsObjectWithTheTemplate()
    {
        QFETCH(int, row);
        QFETCH(double, zoom);
        const ToolCase &tool = toolCases()[size_t(row)];
        open(page("12_1.jpg", QuarterPage(400, 300)));
        view->setZoom(zoom);
        clickButton(tool.button);
        // The points are in page units. The freehand check below needs at least three points, so
        // the drag has to deliver intermediate positions as well as its ends.
        const QPointF from(40, 30), to(140, 90);
        Drag(view, from, to, 6);

        QCOMPARE(view->layer().count(), 1);
        const vect::VectorObject *object = view->layer().at(0);
        QCOMPARE(object->kind(), tool.kind);
        // The look is the template's, its sizes drawn at this zoom.
        ObjectStyle expected = view->layer().nextObject;
        // Template sizes are screen sizes, so the object stores them in page units. At 200 % a pen
        // width w becomes w × 100/200 = w/2; at 50 % a font size doubles.
        expected.penWidth *= 100 / zoom;
        expected.fontPixelSize *= 100 / zoom;
        QCOMPARE(object->style, expected);

        // The same conversion sets the tolerance for positions: one screen pixel is 0.5 page units
        // at 200 % and 2 page units at 50 %.
        const double slack = 100 / zoom; // one screen pixel
        auto near = [slack](const QPointF &a, const QPointF &b) {
            return std::abs(a.x() - b.x()) <= slack && std::abs(a.y() - b.y()) <= slack;
        };
        switch (tool.kind) {
        case ObjectKind::PolyLine: {
            // The static_cast relies on kind() matching the object's real class, which the
            // QCOMPARE above has just checked.
            const QPolygonF &points = static_cast<const vect::PolyLineObject *>(object)->points;
            QVERIFY(points.size() >= 3);
            QVERIFY(near(points.first(), from));
            QVERIFY(near(points.last(), to));
            break;
        }
        case ObjectKind::Line: {
            auto *line = static_cast<const vect::LineObject *>(object);
            QVERIFY(near(line->start, from));
            QVERIFY(near(line->end, to));
            break;
        }
        // A box and a note share the same rectangle check: the drag's start and end become the
        // shape's corners.
        case ObjectKind::Box:
        case ObjectKind::Memo:
            QVERIFY(near(object->shapeRect().topLeft(), from));
            QVERIFY(near(object->shapeRect().bottomRight(), to));
            break;
        }
        // A text box opens for typing at once.
        QCOMPARE(view->isEditingMemo(), tool.kind == ObjectKind::Memo);
    }

    // Only tools whose object needs two distinct points are listed. A click without movement must
    // add nothing to the layer.
    void aClickDrawsNoLineOrBox_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("freehand") << "SpeedButton8";
        QTest::newRow("line") << "SpeedButton10";
        QTest::newRow("box") << "SpeedButton11";
    }
    void aClickDrawsNoLineOrBox()
    {
        QFETCH(QString, button);
        open(page("12_1.jpg", QuarterPage(200, 150)));
        clickButton(qPrintable(button));
        Click(view, {50, 50});
        QCOMPARE(view->layer().count(), 0);
    }

    // "Hello" is typed, Left moves the caret before the final o, and Delete removes it, leaving
    // "Hell". The keys are sent to the window, so they only reach the editor because the focus
    // check waits first.
    void typedTextGoesIntoTheNoteAndEscEndsTyping()
    {
        open(page("12_1.jpg", QuarterPage(400, 300)));
        zoom->SpeedButton14Click();
        Drag(view, {20, 20}, {200, 100});
        QVERIFY(view->isEditingMemo());
        QPlainTextEdit *editor = view->memoEditorWidget();
        // QTRY_VERIFY polls the event loop, because the editor gets focus only after queued events
        // are handled.
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClicks(editor, "Hello");
        // Arrows and Delete edit the text while it is typed.
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Left);
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Delete);
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape);
        QVERIFY(!view->isEditingMemo());
        // Escape must end the typing without closing the window.
        QVERIFY(zoom && zoom->isVisible()); // Esc ended the typing, not the window
        QCOMPARE(view->layer().count(), 1);
        QCOMPARE(static_cast<vect::MemoObject *>(view->layer().at(0))->text, QString("Hell"));
        QTRY_VERIFY(view->hasFocus());

        // A double click in the select mode opens it again.
        zoom->SpeedButton3Click();
        // The point (100, 60) lies inside the note drawn from (20, 20) to (200, 100).
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, ViewPoint(view, {100, 60}));
        QVERIFY(view->isEditingMemo());
        QTRY_VERIFY(view->memoEditorWidget()->hasFocus());
        // The text reopens with the caret at its end, so "o!" is appended, giving "Hello!".
        QTest::keyClicks(view->memoEditorWidget(), "o!");
        // The point (300, 250) lies outside the note, so this click ends the editing.
        Click(view, {300, 250}); // a click elsewhere ends it too
        QTRY_VERIFY(!view->isEditingMemo());
        QCOMPARE(static_cast<vect::MemoObject *>(view->layer().at(0))->text, QString("Hello!"));
    }

    void settingsNoToolNamesKeepTheirLastValue()
    {
        open(page("12_1.jpg", QuarterPage(400, 300)));
        // A note before any text annotation: the default font.
        zoom->SpeedButton14Click();
        Drag(view, {10, 10}, {100, 60});
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape);
        // Arial is what a default template yields for a note, because SpeedButton14 never sets a
        // font.
        QCOMPARE(view->layer().at(0)->style.fontFamily, QString("Arial"));
        // A text annotation sets Tahoma; a note after it keeps Tahoma and gets its own colours.
        zoom->SpeedButton13Click();
        Drag(view, {10, 100}, {100, 150});
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape);
        zoom->SpeedButton14Click();
        Drag(view, {150, 100}, {250, 150});
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape);
        // The order in the layer follows drawing order: index 0 is the first note, 1 the text
        // annotation, 2 the second note.
        QCOMPARE(view->layer().count(), 3);
        const ObjectStyle &text = view->layer().at(1)->style;
        const ObjectStyle &note = view->layer().at(2)->style;
        QCOMPARE(text.fontFamily, QString("Tahoma"));
        QCOMPARE(text.memoBorderPenStyle, Qt::NoPen);
        QCOMPARE(note.fontFamily, QString("Tahoma"));
        QCOMPARE(note.brushColor, Yellow);
        QCOMPARE(note.brushStyle, BrushStyle::Solid);
        QCOMPARE(note.memoBorderPenStyle, Qt::SolidLine);
        // A box after the filled box keeps the yellow brush colour, with a clear brush.
        zoom->SpeedButton11Click();
        // SpeedButton11 sets a clear brush but not a colour, so the yellow from SpeedButton14
        // survives in the template.
        QCOMPARE(view->layer().nextObject.brushColor, Yellow);
        QCOMPARE(view->layer().nextObject.brushStyle, BrushStyle::Clear);
    }

    void selectingMovesAndResizesObjects()
    {
        open(page("12_1.jpg", QuarterPage(400, 300)));
        // Box a covers (20, 20) to (80, 60); box b covers (200, 150) to (250, 200).
        vect::VectorObject *a = drawBox({20, 20, 60, 40});
        vect::VectorObject *b = drawBox({200, 150, 50, 50});
        clickButton("SpeedButton5");

        // The point (50, 40) is inside a only. The Shift-click at (225, 175) then adds b to the
        // selection without dropping a.
        Click(view, {50, 40});
        QCOMPARE(view->layer().selected(), QList<vect::VectorObject *>{a});
        Click(view, {225, 175}, Qt::ShiftModifier);
        QCOMPARE(view->layer().selected(), (QList<vect::VectorObject *>{a, b}));

        // Both move together.
        Drag(view, {50, 40}, {80, 50});
        // The drag's offset is (30, 10), and it is applied to every selected object: a's corner
        // moves from (20, 20) to (50, 30), and b's from (200, 150) to (230, 160).
        QCOMPARE(a->shapeRect(), QRectF(50, 30, 60, 40));
        QCOMPARE(b->shapeRect(), QRectF(230, 160, 50, 50));

        // A click on one alone selects it alone; its corner handle resizes it.
        Click(view, {80, 50});
        QCOMPARE(view->layer().selected(), QList<vect::VectorObject *>{a});
        // The point (110, 70) is a's moved bottom-right corner. Dragging it by (20, 30) gives a
        // size of 80 × 70 and leaves the top-left corner fixed.
        Drag(view, {110, 70}, {130, 100});
        QCOMPARE(a->shapeRect(), QRectF(50, 30, 80, 70));

        // A click on nothing clears the selection; a band selects what it touches.
        Click(view, {350, 20});
        QVERIFY(view->layer().selected().isEmpty());
        // The band (190, 140) to (300, 290) covers b at (230, 160) to (280, 210) but no part of a,
        // which ends at (130, 100).
        Drag(view, {190, 140}, {300, 290});
        QCOMPARE(view->layer().selected(), QList<vect::VectorObject *>{b});

        // Undo puts the moves back.
        QVERIFY(view->canUndo());
        // Two undos revert the resize and then the move. The test therefore expects that clicks
        // and band selections add no undo steps.
        view->undo();
        view->undo();
        QCOMPARE(view->layer().at(0)->shapeRect(), QRectF(20, 20, 60, 40));
    }

    void deleteRemovesTheLastSelectedFirst()
    {
        open(page("12_1.jpg", QuarterPage(400, 300)));
        vect::VectorObject *a = drawBox({10, 10, 40, 40});
        vect::VectorObject *b = drawBox({100, 10, 40, 40});
        vect::VectorObject *c = drawBox({200, 10, 40, 40});
        drawBox({300, 10, 40, 40}); // stays
        // The handles are read before deleting, since the objects themselves leave the layer.
        const int ha = a->handle(), hb = b->handle(), hc = c->handle();
        QList<int> removed;
        connect(&view->layer(), &vect::VectorLayer::objectRemoved, this, [&](int h) { removed << h; });

        // With nothing selected, Delete must remove none of the four boxes.
        zoom->Btn_DelClick(); // nothing selected: nothing goes
        QCOMPARE(view->layer().count(), 4);

        zoom->SpeedButton3Click();
        // The selection order is b, c, a. The expected removal order a, c, b is that order
        // reversed.
        Click(view, {120, 30});
        Click(view, {220, 30}, Qt::ShiftModifier);
        Click(view, {30, 30}, Qt::ShiftModifier);
        // Clicks the ui button itself rather than calling Btn_DelClick, so the wired click path is
        // also covered.
        QTest::mouseClick(zoom->ui->Btn_Del, Qt::LeftButton);
        QCOMPARE(removed, (QList<int>{ha, hc, hb}));
        QCOMPARE(view->layer().count(), 1);
        QCOMPARE(view->layer().at(0)->shapeRect(), QRectF(300, 10, 40, 40));
    }

    // The page is 60 × 40, and the box (5, 5) to (25, 15) lies in its red top-left quarter, whose
    // middle is (15, 10).
    void turningMovesPageAndObjectsTogether_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QRectF>("turnedBox");
        QTest::addColumn<QPoint>("redAt"); // where the red quarter's middle lands
        // 60 x 40 page, the box in its red top-left quarter.
        QTest::newRow("left (90)") << "SpeedButton20" << QRectF(5, 35, 10, 20) << QPoint(10, 45);
        // Turning right maps (x, y) to (40 − y, x). The box becomes x 25..35, y 5..25, and the red
        // middle lands at (30, 15).
        QTest::newRow("right (270)") << "SpeedButton19" << QRectF(25, 5, 10, 20) << QPoint(30, 15);
    }
    void turningMovesPageAndObjectsTogether()
    {
        QFETCH(QString, button);
        QFETCH(QRectF, turnedBox);
        QFETCH(QPoint, redAt);
        const QString path = page("12_1.png", QuarterPage(60, 40));
        const QByteArray file = readAll(path);
        open(path);
        // The view is zoomed to 400 % before drawing, so the box's page coordinates are reached
        // through a 4× view.
        view->setZoom(400);
        vect::VectorObject *box = drawBox({5, 5, 20, 10});
        const QImage before = view->image();

        clickButton(qPrintable(button));
        QCOMPARE(view->image().size(), QSize(40, 60));
        QCOMPARE(view->image().pixelColor(redAt), QColor(255, 0, 0));
        QCOMPARE(box->shapeRect(), turnedBox);
        // The box's centre must still be on red, showing that the object turned with the picture.
        QVERIFY(view->image().pixelColor(box->shapeRect().center().toPoint()) == QColor(255, 0, 0));

        // Three more turns the same way bring both back.
        for (int i = 0; i < 3; ++i)
            clickButton(qPrintable(button));
        // Four quarter turns make a full turn. Both images are converted to RGB32 first, so a
        // change of pixel format alone cannot fail the comparison.
        QCOMPARE(view->image().convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(box->shapeRect(), QRectF(5, 5, 20, 10));
        // Turning changes only what is shown; the file's bytes must stay exactly as they were.
        QCOMPARE(readAll(path), file); // nothing written
    }

    void menuTurnsLeaveTheObjectsWhereTheyAre()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        view->setZoom(400);
        vect::VectorObject *box = drawBox({5, 5, 20, 10});
        // The menu action turns the picture (red lands at (10, 45) as with the button) but leaves
        // the box's page coordinates untouched.
        zoom->ui->RotateLeft1->trigger();
        QCOMPARE(view->image().size(), QSize(40, 60));
        QCOMPARE(view->image().pixelColor(10, 45), QColor(255, 0, 0));
        QCOMPARE(box->shapeRect(), QRectF(5, 5, 20, 10));
    }

    void saveLayoutMergesTheObjectsIntoThePageFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tolerance");
        // JPEG is lossy, so its pixels get a much wider tolerance than PNG's.
        QTest::newRow("JPEG") << "12_1.jpg" << 40;
        QTest::newRow("PNG") << "12_1.png" << 2;
    }
    void saveLayoutMergesTheObjectsIntoThePageFile()
    {
        QFETCH(QString, name);
        QFETCH(int, tolerance);
        // Left half black, right half white.
        QImage original = Plain(Qt::white, 240, 160);
        QPainter(&original).fillRect(0, 0, 120, 160, Qt::black);
        const QString path = page(name, original);
        open(path);
        // The file list and the caption are saved so the checks below can show that saving does
        // not reload or rename anything.
        const QStringList list = zoom->sl;
        const QString caption = zoom->windowTitle();

        zoom->SpeedButton12Click(); // filled box, yellow
        Drag(view, {130, 10}, {200, 50});
        // None of the template edits in toolCases touches penWidth, so the line tool keeps this
        // width. The wide line makes the pixel sampled at (180, 120) lie clearly on it.
        view->layer().nextObject.penWidth = 8; // no tool names the pen: it keeps what it is given
        zoom->SpeedButton10Click();            // line, red
        Drag(view, {130, 120}, {230, 120});
        zoom->SpeedButton9Click(); // highlight across black and white
        // The highlight spans x 60..180 and so crosses the border between black and white at x
        // 120.
        Drag(view, {60, 70}, {180, 100});
        QCOMPARE(view->layer().count(), 3);

        // Ctrl+Shift+S saves the layout. Afterwards the layer must be empty, because its objects
        // are now part of the picture.
        QTest::keyClick(zoom->windowHandle(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);

        QCOMPARE(view->layer().count(), 0);
        QCOMPARE(zoom->windowTitle(), caption);
        QCOMPARE(zoom->sl, list);
        QCOMPARE(zoom->PathZoom, path);
        // The file is decoded again from disk, so the checks see what was written, not what is in
        // memory.
        const QImage saved = ImageFile::Decode(readAll(path), path);
        QCOMPARE(saved.size(), QSize(240, 160));
        const struct {
            QPoint at;
            QColor colour;
        } expected[] = {
            {{165, 30}, Yellow},                 // inside the filled box
            {{180, 120}, QColor(255, 0, 0)},     // on the line
            {{150, 85}, Yellow},                 // highlight over white
            {{90, 85}, QColor(0, 0, 0)},         // highlight over black: the print shows through
            {{200, 140}, QColor(255, 255, 255)}, // untouched
            {{30, 30}, QColor(0, 0, 0)},         // untouched
        };
        for (const auto &e : expected) {
            QVERIFY2(
                Near(saved.pixelColor(e.at), e.colour, tolerance),
                qPrintable(QString("%1,%2: %3").arg(e.at.x()).arg(e.at.y()).arg(Describe(saved.pixelColor(e.at)))));
            // The view shows the merged picture.
            QVERIFY(Near(view->image().pixelColor(e.at), e.colour, 2));
        }
        QVERIFY(answers->texts.isEmpty()); // no message on success
    }

    void anObjectPartlyOutsideThePageIsMergedAsFarAsItLiesOnIt_data()
    {
        QTest::addColumn<int>("tool"); // 12 filled box, 14 note
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        // The note from (150, 100) to (260, 190) keeps (150, 100, 50, 50) on the 200 × 150 page.
        // The sampled point is the midpoint of that part's centre and corner, about (188, 138).
        QTest::newRow("note over the right bottom corner") << 14 << QPointF(150, 100) << QPointF(260, 190);
        // The drag runs backwards, so the rectangle is normalized to (−40, −30, 90, 70); its
        // on-page part is (0, 0, 50, 40).
        QTest::newRow("note over the left top corner") << 14 << QPointF(50, 40) << QPointF(-40, -30);
        QTest::newRow("box over the right edge") << 12 << QPointF(150, 20) << QPointF(240, 60);
    }
    void anObjectPartlyOutsideThePageIsMergedAsFarAsItLiesOnIt()
    {
        QFETCH(int, tool);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        const QString path = page("12_1.png", Plain(Qt::white, 200, 150));
        open(path);
        // The 50 % zoom leaves room around the page, so the drags can end outside it.
        zoom->SpeedButton7Click();
        view->setZoom(50); // the whole page and room around it in the view
        tool == 14 ? zoom->SpeedButton14Click() : zoom->SpeedButton12Click();
        Drag(view, from, to);
        // Only a note opens for typing. It gets some text before Esc, and the sample point is
        // chosen away from that text and the border.
        if (view->isEditingMemo()) {
            QTest::keyClicks(view->memoEditorWidget(), "note");
            QTest::keyClick(zoom->windowHandle(), Qt::Key_Escape);
        }
        QCOMPARE(view->layer().count(), 1);
        zoom->SaveLayot1Click();
        const QImage saved = PageCodec::LoadPng(path);
        QCOMPARE(saved.size(), QSize(200, 150));
        const QRectF onPage = QRectF(from, to).normalized() & QRectF(0, 0, 200, 150);
        QVERIFY(!onPage.isEmpty());
        // The part on the page is yellow (away from the note's border and text).
        const QPoint inside = (onPage.center() + onPage.bottomRight()).toPoint() / 2;
        QVERIFY2(Near(saved.pixelColor(inside), Yellow, 2), qPrintable(Describe(saved.pixelColor(inside))));
        // The rest of the page keeps its white.
        for (const QPoint corner : {QPoint(2, 2), QPoint(197, 2), QPoint(2, 147), QPoint(197, 147)})
            if (!onPage.adjusted(-3, -3, 3, 3).contains(corner))
                QCOMPARE(saved.pixelColor(corner), QColor(Qt::white));
    }

    void aGreyPageTakesColouredAnnotations()
    {
        QImage grey(100, 80, QImage::Format_Grayscale8);
        grey.fill(200);
        const QString path = page("12_1.png", grey);
        // Confirms that the page starts as 8-bit grey, so the format change checked below comes
        // from the merge.
        QCOMPARE(PageCodec::LoadPng(path).format(), QImage::Format_Grayscale8);
        open(path);
        zoom->SpeedButton12Click();
        Drag(view, {10, 10}, {60, 50});
        zoom->SaveLayot1Click();
        const QImage saved = PageCodec::LoadPng(path);
        QVERIFY(saved.format() != QImage::Format_Grayscale8);
        // The yellow must survive exactly, which an 8-bit grey file could not hold. The untouched
        // area keeps its grey value of 200 in every channel.
        QCOMPARE(saved.pixelColor(35, 30), Yellow);
        QCOMPARE(saved.pixelColor(90, 70), QColor(200, 200, 200));
    }

    void saveLayoutWithoutObjectsStillRewritesThePage()
    {
        const QString path = page("12_1.jpg", QuarterPage(80, 60));
        // Sets both the access and the modification time well in the past, so any rewrite shows up
        // as a later modification time.
        timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
        open(path);
        zoom->SaveLayot1Click();
        // Saving with an empty layer still writes the file, at the same size.
        QVERIFY(QFileInfo(path).lastModified().toSecsSinceEpoch() > 1000000000);
        QCOMPARE(PageCodec::LoadJpeg(path).size(), QSize(80, 60));
    }

    // Save Layout rewrites the page in place: the inode, birth time and hard links stay.
    void saveLayoutKeepsThePageItsIdentity()
    {
        const QString path = page("12_1.jpg", QuarterPage(200, 150));
        // A hard link outside the page folder. Equal contents through it afterwards show that the
        // write went to the same file, not to a new one renamed into place.
        const QString alias = folder + "/../alias.jpg";
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(alias).constData()), 0);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        const QDateTime born = QFileInfo(path).birthTime();
        open(path);
        zoom->SpeedButton12Click();
        Drag(view, {20, 20}, {120, 100});
        zoom->SaveLayot1Click();
        QVERIFY(Near(PageCodec::LoadJpeg(path).pixelColor(70, 60), Yellow, 8));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(QFileInfo(path).birthTime(), born);
        QCOMPARE(readAll(alias), readAll(path));
        QFile::remove(alias);
    }

    // The expected message count of 1 matches the single write-error message checked below.
    void saveLayoutThatCannotWriteLeavesThePageWhole()
    {
        boxesExpected = 1;
        const QString path = page("12_1.jpg", NoisyPage(200, 150));
        const QByteArray before = readAll(path);
        // The file must be larger than the 4096-byte limit, so rewriting it is bound to hit that
        // limit.
        QVERIFY(before.size() > 8192);
        open(path);
        zoom->SpeedButton12Click();
        Drag(view, {20, 20}, {120, 100});
        // The folder listing is taken before saving, to show afterwards that no temporary file was
        // left behind.
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

        // A full disk: no file of this process may grow past 4 KB.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it
        // makes the oversized write fail with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QTest::keyClick(zoom->windowHandle(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // The limit and the handler are restored before any check, so a failing QCOMPARE cannot
        // leave them in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(answers->texts.size(), 1);
        QVERIFY2(answers->texts[0].startsWith("Cannot write picture " + path + ": "), qPrintable(answers->texts[0]));
        // The earlier bytes must still be intact, even though the write failed partway.
        QCOMPARE(readAll(path), before);                                                           // the page is whole
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), entries); // no leftovers
        // By then the objects were merged and left the layer.
        QCOMPARE(view->layer().count(), 0);
        // The merge into the shown picture happened before the write failed, so the yellow stays
        // visible and the layer stays empty.
        QVERIFY(Near(view->image().pixelColor(70, 60), Yellow, 2));
    }

    void steppingDropsAnUnsavedTurnWithoutAQuestion()
    {
        page("12_1.jpg", QuarterPage(200, 150));
        page("12_2.jpg", QuarterPage(200, 150));
        QStringList order;
        // The file order is taken from ListFilesByExt, so order[0] is whichever page it lists
        // first.
        ListFilesByExt(folder, ".jpg;.png;", order);
        const QByteArray before = readAll(order[0]);
        open(order[0]);
        // Turns the shown page but does not save it.
        zoom->SpeedButton20Click();
        zoom->Btn_RightClick();
        QVERIFY(PageArrived(zoom));
        QCOMPARE(view->image().size(), QSize(200, 150));
        // The next page arrives unturned and with no undo steps carried over from the previous
        // page.
        QVERIFY(!view->canUndo());
        zoom->Btn_LeftClick();
        QVERIFY(PageArrived(zoom));
        // Returning to the first page shows it unturned, 200 × 150, with its file unchanged.
        QCOMPARE(view->image().size(), QSize(200, 150)); // the turn was dropped
        QCOMPARE(readAll(order[0]), before);
    }

    void unmergedObjectsAreNotLostUnasked_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("answer");
        // Four ways to leave the page times three answers gives twelve rows.
        for (const char *way : {"Right", "Left", "close", "Ctrl+S"})
            for (const char *answer : {"Save Layout", "Discard", "Stay"})
                QTest::addRow("%s, %s", way, answer) << way << answer;
    }
    void unmergedObjectsAreNotLostUnasked()
    {
        QFETCH(QString, way);
        QFETCH(QString, answer);
        boxesExpected = 1;
        const QString first = page("12_1.png", Plain(Qt::white, 200, 150));
        const QString second = page("12_2.png", Plain(Qt::blue, 200, 150));
        // For "Left", the session starts on the second page, so that stepping left reaches the
        // first.
        const QString shown = way == "Left" ? second : first;
        const QString other = way == "Left" ? first : second;
        open(shown);
        zoom->SpeedButton12Click(); // a yellow filled box
        Drag(view, {20, 20}, {80, 60});
        QCOMPARE(view->layer().count(), 1);
        const QByteArray before = readAll(shown);
        const QColor pageColour = PageCodec::LoadPng(shown).pixelColor(50, 40);
        // The QPointer becomes null if the window is deleted after closing.
        QPointer<TF_Zoom> window = zoom;

        // Queues the button to press in the message that is about to appear.
        answers->nextButtons = QStringList{answer};
        if (way == "Right")
            zoom->Btn_RightClick();
        else if (way == "Left")
            QTest::keyClick(zoom->windowHandle(), Qt::Key_Left);
        else if (way == "close")
            zoom->close();
        else
            QTest::keyClick(zoom->windowHandle(), Qt::Key_S, Qt::ControlModifier);

        QCOMPARE(answers->texts.size(), 1);
        // Exactly one message is expected, and it names the shown page.
        QVERIFY2(answers->texts[0].contains(QFileInfo(shown).fileName() + " have not been merged"),
                 qPrintable(answers->texts[0]));
        const bool stays = answer == "Stay";
        // The page file: merged, written without the objects, or left alone.
        if (answer == "Save Layout")
            QCOMPARE(PageCodec::LoadPng(shown).pixelColor(50, 40), Yellow);
        else if (way == "Ctrl+S" && !stays)
            QCOMPARE(PageCodec::LoadPng(shown).pixelColor(50, 40), pageColour);
        else
            QCOMPARE(readAll(shown), before);
        // The window: went on, or stands where it stood with its objects.
        if (way == "close") {
            if (stays)
                QVERIFY(window && window->isVisible());
            else
                QTRY_VERIFY(window.isNull());
        } else if (way == "Ctrl+S") {
            // With Ctrl+S the window stays on the same page, so only the layer tells the outcomes
            // apart.
            QCOMPARE(view->layer().count(), stays ? 1 : 0);
        } else {
            // Stepping either moves on to the other page or, with Stay, remains on the shown one.
            QCOMPARE(zoom->PathZoom, stays ? shown : other);
        }
        if (stays)
            QCOMPARE(view->layer().count(), 1);
    }

    void aMergeThatCannotBeWrittenStays()
    {
        // Two messages are expected: the unmerged-objects question, then the write error.
        boxesExpected = 2;
        const QString first = page("12_1.png", Plain(Qt::white, 200, 150));
        page("12_2.png", Plain(Qt::blue, 200, 150));
        open(first);
        zoom->SpeedButton12Click();
        Drag(view, {20, 20}, {80, 60});
        // Points the window at a path inside a folder that does not exist, so writing the merged
        // page must fail.
        zoom->PathZoom = folder + "/gone/12_1.png"; // its folder is gone: the page cannot be written
        zoom->Btn_RightClick();                     // answered with its default, Save Layout
        QCOMPARE(answers->texts.size(), 2);
        QVERIFY2(answers->texts[1].startsWith("Cannot write picture " + zoom->PathZoom), qPrintable(answers->texts[1]));
        // After the failed write the window does not step, and index 0 still refers to the first
        // page.
        QCOMPARE(zoom->index, 0); // stays on the page, whose merged picture is still shown
        QCOMPARE(view->image().pixelColor(50, 40), Yellow);
    }
};

TARVOK_TEST_MAIN(TestZoomAnnotations)
#include "tst_zoom_annotations.moc"
