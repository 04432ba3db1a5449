// The ready-made commands of the zoom window's menus, run from their menu actions and shortcuts.

#include "ZoomFixture.h"
#include "platform/imageview/ImageViewCommands.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QSlider>
#include <QSpinBox>

#include <cerrno>
#include <cstring>

using namespace zoomtest;
using Mode = AnnotatedImageView::MouseMode;

// Tests the zoom window's menu commands by opening a generated page, firing the named QActions
// through queued triggers or keyboard shortcuts, and checking the view's image, layer objects,
// selection, zoom and mode. Every test gets a fresh session from init and closes it in cleanup, so
// nothing carries over between tests. Dialogs opened by a command are answered by an
// answers->onOtherModal callback, which must be set before the command runs. The answerer records
// the class of each modal it saw and the text and caption of each message box, and the tests check
// these records afterwards.
class TestZoomMenus : public QObject, ZoomWindowSession {
    Q_OBJECT

    QAction *action(const char *name)
    {
        // findChild matches on objectName. A missing action ends the whole run with qFatal rather
        // than failing one test, because every caller dereferences the result.
        auto *found = zoom->findChild<QAction *>(name);
        if (!found)
            qFatal("no action %s", name);
        return found;
    }
    // Runs a menu command as the operator would, so that an error reaches the error box.
    void choose(const char *name)
    {
        QAction *item = action(name);
        // A disabled action fails the test here. QVERIFY2 only returns from choose, so the calling
        // test goes on running, but it is already marked failed.
        QVERIFY2(item->isEnabled(), name);
        bool done = false;
        // The trigger is queued, so it runs from the event loop that QTRY_VERIFY spins, as a real
        // menu click would. Any modal the command opens then runs in a nested loop, where the
        // answerer can reach it.
        QMetaObject::invokeMethod(
            zoom,
            [item, &done] {
                // The destructor sets done however trigger leaves, whether it returns or unwinds,
                // so the wait below ends either way.
                struct Flag {
                    bool &done;
                    ~Flag() { done = true; }
                } flag{done};
                item->trigger();
            },
            Qt::QueuedConnection);
        // Events are processed until the queued call has finished, up to QTRY_VERIFY's default
        // timeout.
        QTRY_VERIFY(done);
    }

private slots:
    void init() { beginSession(); }
    void cleanup() { endSession(); }

    void pictureTurnsAndFlipsMoveThePixelsAlone_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("redAt");
        // The 60 x 40 quarters page: where the red quarter's middle lands.
        QTest::newRow("Rotate Left") << "RotateLeft1" << QSize(40, 60) << QPoint(10, 45);
        QTest::newRow("Rotate 180") << "Rotate1801" << QSize(60, 40) << QPoint(45, 30);
        QTest::newRow("Rotate Right") << "RotateRight1" << QSize(40, 60) << QPoint(30, 15);
        QTest::newRow("Flip Horizontal") << "FlipHorizontal1" << QSize(60, 40) << QPoint(45, 10);
        QTest::newRow("Flip Vertical") << "FlipVertical1" << QSize(60, 40) << QPoint(15, 30);
    }
    // Checks that each turn or flip changes only the pixels. The box drawn before the command
    // keeps its shapeRect (5, 5, 20, 10) in layer 0, and no message box is recorded.
    void pictureTurnsAndFlipsMoveThePixelsAlone()
    {
        QFETCH(QString, command);
        QFETCH(QSize, size);
        QFETCH(QPoint, redAt);
        open(page("12_1.png", QuarterPage(60, 40)));
        zoom->SpeedButton11Click();
        Drag(view, {5, 5}, {25, 15});
        choose(qPrintable(command));
        QCOMPARE(view->image().size(), size);
        QCOMPARE(view->image().pixelColor(redAt), QColor(255, 0, 0));
        QCOMPARE(view->layer().at(0)->shapeRect(), QRectF(5, 5, 20, 10));
        QVERIFY(answers->texts.isEmpty());
    }

    // Negative turns red (255, 0, 0) into (255 - 255, 255 - 0, 255 - 0) = cyan. Two undos restore
    // the opened page and disable Undo. Two redos re-apply both changes, so cyan is found where
    // Rotate Left puts the red quarter, at (10, 45).
    void undoAndRedoStepThroughTheChanges()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        QVERIFY(!action("Undo1")->isEnabled());
        choose("Negative1");
        QCOMPARE(view->image().pixelColor(10, 10), QColor(0, 255, 255));
        choose("RotateLeft1");
        QVERIFY(action("Undo1")->isEnabled());
        QVERIFY(!action("Redo1")->isEnabled());
        // Ctrl+Z is sent to the window handle, so this undo goes through the shortcut rather than
        // the menu.
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view->image().size(), QSize(60, 40));
        QCOMPARE(view->image().pixelColor(10, 10), QColor(0, 255, 255));
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view->image().pixelColor(10, 10), QColor(255, 0, 0));
        QVERIFY(!action("Undo1")->isEnabled());
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(zoom->windowHandle(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(view->image().size(), QSize(40, 60));
        QCOMPARE(view->image().pixelColor(10, 45), QColor(0, 255, 255));
        // Objects drawn and deleted are undone too.
        zoom->SpeedButton11Click();
        Drag(view, {5, 5}, {25, 15});
        QCOMPARE(view->layer().count(), 1);
        choose("Undo1");
        QCOMPARE(view->layer().count(), 0);
    }

    // Save writes the negated pixels but not the yellow box. Discarding the box empties the layer,
    // and the one recorded text is the question about the box.
    void saveWritesThePictureWithoutTheObjects()
    {
        const QString path = page("12_1.png", QuarterPage(60, 40));
        open(path);
        zoom->SpeedButton12Click(); // a yellow box that Save leaves out when it is discarded
        Drag(view, {5, 5}, {25, 15});
        choose("Negative1");
        answers->nextButtons = QStringList{"Discard"}; // asked about the box first
        QTest::keyClick(zoom->windowHandle(), Qt::Key_S, Qt::ControlModifier);
        const QImage saved = PageCodec::LoadPng(path);
        QCOMPARE(saved.pixelColor(10, 10), QColor(0, 255, 255));
        QCOMPARE(view->layer().count(), 0);
        QCOMPARE(answers->texts.size(), 1);
    }

    // Ctrl+Alt+S opens a file dialog, which the callback points at copy.png. The JPEG page is then
    // written in the chosen format, and reading it back as a PNG gives the same 60 x 40 size.
    // PathZoom keeps the path that was opened.
    void saveAsWritesTheChosenFileInItsFormat()
    {
        const QString path = page("12_1.jpg", QuarterPage(60, 40));
        open(path);
        const QString target = folder + "/copy.png";
        // The callback captures target by reference. This is safe here only because the dialog
        // runs and closes inside the keyClick below.
        answers->onOtherModal = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            dialog->selectFile(target);
            static_cast<QDialog *>(dialog)->accept();
        };
        QTest::keyClick(zoom->windowHandle(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(answers->classes, QStringList{"QFileDialog"});
        QCOMPARE(PageCodec::LoadPng(target).size(), QSize(60, 40));
        QCOMPARE(view->fileName(), target); // Save writes there from now on
        QCOMPARE(zoom->PathZoom, path);
    }

    // Ctrl+O replaces only the view's image and file name. The window's PathZoom, title, sl list
    // and index keep the values they had for the first page.
    void openLoadsAnotherFileAndLeavesTheWindowsFields()
    {
        const QString path = page("12_1.jpg", QuarterPage(60, 40));
        const QString other = base->path() + "/elsewhere.png";
        WritePage(other, Plain(Qt::blue, 30, 30));
        open(path);
        zoom->SpeedButton11Click();
        Drag(view, {5, 5}, {25, 15});
        const QString caption = zoom->windowTitle();
        const QStringList list = zoom->sl;
        answers->onOtherModal = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            dialog->selectFile(other);
            static_cast<QDialog *>(dialog)->accept();
        };
        QTest::keyClick(zoom->windowHandle(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(view->image().size(), QSize(30, 30));
        QCOMPARE(view->fileName(), other);
        QCOMPARE(zoom->PathZoom, path);
        QCOMPARE(zoom->windowTitle(), caption);
        QCOMPARE(zoom->sl, list);
        QCOMPARE(zoom->index, 0);
        QCOMPARE(view->layer().count(), 1); // the objects stay
    }

    // Starts with Cut and Crop disabled, because there is no selection yet.
    void selectionsCutCopyPasteCropAndClear()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        QVERIFY(!action("Cut1")->isEnabled());
        QVERIFY(!action("CroptoSelection1")->isEnabled());
        choose("RectangularSelect1");
        QVERIFY(action("RectangularSelect1")->isChecked());
        Drag(view, {5, 5}, {25, 15});
        QVERIFY(view->hasSelection());
        QCOMPARE(view->selection().boundingRect(), QRectF(5, 5, 20, 10));

        // The copy holds the 20 x 10 area that starts at (5, 5). Its pixel (3, 3) is the page's
        // (8, 8), which lies in the red quarter.
        choose("Copy1");
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(20, 10));
        QCOMPARE(copied.pixelColor(3, 3), QColor(255, 0, 0));
        // Cut blanks the selection to white. The pixel (2, 2) lies outside the selection and stays
        // red.
        choose("Cut1");
        QCOMPARE(view->image().pixelColor(10, 10), QColor(255, 255, 255));
        QCOMPARE(view->image().pixelColor(2, 2), QColor(255, 0, 0));

        // Pasted into the selection's corner.
        view->deselect();
        Drag(view, {35, 25}, {50, 35});
        choose("Paste1");
        QCOMPARE(view->image().pixelColor(37, 27), QColor(255, 0, 0));

        choose("Clear1");
        QCOMPARE(view->image().pixelColor(37, 27), QColor(255, 255, 255));
        QCOMPARE(view->image().pixelColor(55, 38), QColor(255, 255, 255));
        QCOMPARE(view->image().pixelColor(2, 2), QColor(255, 0, 0)); // outside the selection

        // Cropping to the 15 x 10 selection leaves a 15 x 10 picture and drops the selection.
        choose("CroptoSelection1");
        QCOMPARE(view->image().size(), QSize(15, 10));
        QVERIFY(!view->hasSelection());

        // Without a selection Clear blanks the whole picture and Paste replaces it.
        choose("Clear1");
        QCOMPARE(view->image().pixelColor(0, 0), QColor(255, 255, 255));
        choose("Paste1");
        // With no selection, Paste takes the clipboard's own 20 x 10 size.
        QCOMPARE(view->image().size(), QSize(20, 10));
    }

    // The crop tool's drag from (10, 5) to (40, 30) gives a 30 x 25 rectangle. Cancelling clears
    // it and leaves the page's size alone.
    void croppingWithTheCropTool()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        choose("EnableCropping1");
        QCOMPARE(view->mouseMode(), Mode::Crop);
        Drag(view, {10, 5}, {40, 30});
        QCOMPARE(view->cropRect(), QRectF(10, 5, 30, 25));
        QVERIFY(action("CancelCropping1")->isEnabled());
        choose("CancelCropping1");
        QVERIFY(view->cropRect().isEmpty());
        QCOMPARE(view->image().size(), QSize(60, 40));

        choose("EnableCropping1");
        Drag(view, {10, 5}, {40, 30});
        // CroptoSelection2 crops to the crop-tool rectangle. The new pixel (2, 2) was the page's
        // (12, 7), which is inside the red 30 x 20 quarter.
        choose("CroptoSelection2");
        QCOMPARE(view->image().size(), QSize(30, 25));
        QCOMPARE(view->image().pixelColor(2, 2), QColor(255, 0, 0));
    }

    void dialogsTakeTheirSettings()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        // Each dialog is told apart by its objectName. Any dialog not named here is rejected, and
        // that covers the Image Effects dialog.
        answers->onOtherModal = [](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (modal->objectName() == "ResizeDialog") {
                modal->findChild<QSpinBox *>("Width")->setValue(30); // proportions kept: 20 high
            } else if (modal->objectName() == "CustomRotateDialog") {
                modal->findChild<QDoubleSpinBox *>("Angle")->setValue(90);
            } else if (modal->objectName() == "AdjustColorsDialog") {
                modal->findChild<QSlider *>("Brightness")->setValue(-60);
            } else {
                dialog->reject();
                return;
            }
            dialog->accept();
        };
        // Setting a width of 30 on the 60 x 40 page gives 30 x 20 when proportions are kept.
        // Turning it by 90 degrees then gives 20 x 30.
        choose("ResizeImage1");
        QCOMPARE(view->image().size(), QSize(30, 20));
        choose("CustomRotate1");
        QCOMPARE(view->image().size(), QSize(20, 30));
        const QColor before = view->image().pixelColor(15, 25);
        choose("AdjustColors1");
        // A brightness of -60 must lower the lightness of the same pixel.
        QVERIFY(view->image().pixelColor(15, 25).lightness() < before.lightness());
        choose("ImageEffects1"); // cancelled: nothing changes
        // The answerer records Resize and Custom Rotate as plain QDialog, and Adjust Colors and
        // Image Effects as PreviewDialog.
        QCOMPARE(answers->classes,
                 QStringList({"QDialog", "QDialog", "ImageDialogs::PreviewDialog", "ImageDialogs::PreviewDialog"}));
        QCOMPARE(view->image().size(), QSize(20, 30));
    }

    // The mouse-mode actions form one exclusive group. After each choice, only the chosen action
    // may be checked.
    void mouseModesAreOneAtATime()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        const char *modes[] = {"PaintBrush1",     "SprayCan1",          "CloneBrush1",
                               "FloodFill1",      "ColorPicker1",       "Eraser1",
                               "AlphaFill1",      "DragtoRotate1",      "DragtoRotateandCrop1",
                               "EnableCropping1", "RectangularSelect1", "CircularSelect1",
                               "PolygonSelect1",  "LassoSelect1",       "SelectbyColor1",
                               "MeasureLength1",  "MeasureArea1",       "MeasureCircularArea1",
                               "MeasureAngle1",   "ScrollandZoom1",     "ScrolltoCursor1",
                               "ZoomtoSelection1"};
        // The other == chosen test compares pointers. This works because both loops walk the same
        // array.
        for (const char *chosen : modes) {
            choose(chosen);
            for (const char *other : modes)
                QCOMPARE(action(other)->isChecked(), other == chosen);
        }
        // A tool button leaves the menu's modes.
        zoom->SpeedButton10Click();
        for (const char *other : modes)
            QVERIFY(!action(other)->isChecked());
        // Choosing the mode that is on turns it off.
        choose("PaintBrush1");
        // Choosing the mode that is already on leaves Mode::None rather than checking it again.
        choose("PaintBrush1");
        QCOMPARE(view->mouseMode(), Mode::None);
    }

    void paintingToolsChangeThePixels()
    {
        // The page is a plain white 80 x 60 with blue as the primary colour. The brush stroke
        // along y = 30 turns (40, 30) blue and leaves (40, 5) white.
        open(page("12_1.png", Plain(Qt::white, 80, 60)));
        view->setPrimaryColor(QColor(0, 0, 255));
        choose("PaintBrush1");
        Drag(view, {10, 30}, {70, 30});
        QCOMPARE(view->image().pixelColor(40, 30), QColor(0, 0, 255));
        QCOMPARE(view->image().pixelColor(40, 5), QColor(255, 255, 255));
        // The stroke is undone, so the flood fill from (5, 5) reaches the whole white page,
        // including (70, 50).
        choose("Undo1");
        QCOMPARE(view->image().pixelColor(40, 30), QColor(255, 255, 255));

        choose("FloodFill1");
        Click(view, {5, 5});
        QCOMPARE(view->image().pixelColor(70, 50), QColor(0, 0, 255));

        // The eraser turns the blue pixels it crosses back to white on this page, which has no
        // alpha channel.
        choose("Eraser1");
        Drag(view, {10, 10}, {30, 10});
        QCOMPARE(view->image().pixelColor(20, 10), QColor(255, 255, 255));

        view->setPrimaryColor(Qt::black);
        choose("ColorPicker1");
        // The picker replaces the black primary colour with the blue it reads at (60, 50).
        Click(view, {60, 50});
        QCOMPARE(view->primaryColor(), QColor(0, 0, 255));

        choose("AlphaFill1");
        Drag(view, {40, 40}, {60, 40});
        // Alpha fill adds an alpha channel and makes the dragged pixels fully transparent.
        QVERIFY(view->image().hasAlphaChannel());
        QCOMPARE(view->image().pixelColor(50, 40).alpha(), 0);
    }

    // Four rows: a JPEG and a PNG page, each saved both by Save and by Save Layout.
    void savePropertiesResolutionIsWrittenBySaving_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        for (const char *name : {"12_1.jpg", "12_1.png"})
            for (const char *how : {"Save", "Save Layout"})
                QTest::addRow("%s, %s", name, how) << name << how;
    }
    void savePropertiesResolutionIsWrittenBySaving()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        const QString path = page(name, QuarterPage(60, 40));
        // A second page of the same type is written so that Btn_RightClick has a next page to
        // load.
        page(name.endsWith("jpg") ? "12_2.jpg" : "12_2.png", QuarterPage(60, 40));
        open(path);
        answers->onOtherModal = [](QWidget *modal) {
            QCOMPARE(modal->objectName(), QString("SavePropertiesDialog"));
            modal->findChild<QSpinBox *>("Resolution")->setValue(240);
            static_cast<QDialog *>(modal)->accept();
        };
        choose("SaveProperties1");
        if (how == "Save")
            choose("Save1");
        else
            zoom->SaveLayot1Click();
        const QImage saved(path); // Qt's own reader of JFIF density and pHYs
        // A value of 240 dpi is stored as about 9449 dots per metre, and 9449 x 0.0254 rounds back
        // to 240.
        QCOMPARE(qRound(saved.dotsPerMeterX() * 0.0254), 240);
        QCOMPARE(qRound(saved.dotsPerMeterY() * 0.0254), 240);
        QCOMPARE(saved.size(), QSize(60, 40));

        // The next page loaded has no resolution of its own set: saving it records none.
        zoom->Btn_RightClick();
        QVERIFY(PageArrived(zoom));
        const QString next = zoom->PathZoom;
        QVERIFY(next != path);
        choose("Save1");
        const QByteArray bytes = readAll(next);
        if (name.endsWith("jpg"))
            QCOMPARE(quint8(bytes[13]), quint8(0)); // JFIF units: none
        else
            QVERIFY(!bytes.contains("pHYs"));
        QVERIFY(answers->texts.isEmpty());
    }

    // On the white 300 x 200 page, a 100 px line measures "100.0 px".
    void measuringShowsTheResultInTheChosenUnits()
    {
        open(page("12_1.png", Plain(Qt::white, 300, 200)));
        choose("MeasureLength1");
        Drag(view, {10, 10}, {110, 10});
        QCOMPARE(view->measurement(), QString("100.0 px"));
        // The page's resolution, set in the properties: 100 dpi.
        answers->onOtherModal = [](QWidget *modal) {
            QCOMPARE(modal->objectName(), QString("SavePropertiesDialog"));
            modal->findChild<QSpinBox *>("Resolution")->setValue(100);
            static_cast<QDialog *>(modal)->accept();
        };
        choose("SaveProperties1");
        QCOMPARE(qRound(view->image().dotsPerMeterX() * 0.0254), 100);
        choose("Millimeters1");
        QVERIFY(action("Millimeters1")->isChecked());
        QVERIFY(!action("Pixels1")->isChecked());
        Drag(view, {10, 10}, {110, 10});
        // At 100 dpi, 100 px is one inch, which is 25.4 mm.
        QCOMPARE(view->measurement(), QString("25.4 mm"));
        choose("Inches1");
        choose("MeasureAngle1");
        // The second click, (10, 10), is the vertex. One arm runs along x and the other along y,
        // giving a right angle whatever units are chosen.
        Click(view, {100, 10});
        Click(view, {10, 10});
        Click(view, {10, 100});
        QCOMPARE(view->measurement(), QString("90.0°"));
        choose("Pixels1");
        choose("MeasureCircularArea1");
        Drag(view, {10, 10}, {30, 30});
        // 314 is pi x 10 squared, the area of a circle 20 px across, as wide as the 20 x 20 drag.
        QCOMPARE(view->measurement(), QString("314 px²"));
    }

    void zoomCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("zoom");
        QTest::newRow("25") << "Zoomto251" << 25.0;
        QTest::newRow("50") << "Zoomto501" << 50.0;
        QTest::newRow("75") << "Zoomto751" << 75.0;
        QTest::newRow("full size") << "ZoomtoFullSize1" << 100.0;
        QTest::newRow("150") << "Zoomto1501" << 150.0;
        QTest::newRow("200") << "Zoomto2001" << 200.0;
        // Zoom In steps from 100 to 125, and Zoom Out steps from 100 to 75. These rows assume the
        // page opens at 100%.
        QTest::newRow("in from 100") << "ZoomIn1" << 125.0;
        QTest::newRow("out from 100") << "ZoomOut1" << 75.0;
    }
    void zoomCommands()
    {
        QFETCH(QString, command);
        QFETCH(double, zoom);
        open(page("12_1.png", QuarterPage(600, 400)));
        choose(qPrintable(command));
        QCOMPARE(view->zoom(), zoom);
    }

    // The 3000 x 200 page is much wider than tall, so each fit picks a clearly different zoom.
    void fitCommands()
    {
        open(page("12_1.png", QuarterPage(3000, 200)));
        const QSize room = view->maximumViewportSize();
        choose("FitImage1");
        // Fit Image takes the smaller of the two ratios. For example, room of 800 x 600 gives
        // min(26.7, 300) = 26.7%.
        QCOMPARE(view->zoom(), std::min(100.0 * room.width() / 3000, 100.0 * room.height() / 200));
        choose("FitImagetoHeight1");
        // Within 1 px, allowing for rounding when the zoomed height is compared with the
        // viewport's.
        QVERIFY(std::abs(view->zoom() * 200 / 100 - view->viewport()->height()) <= 1);
        choose("FitImagetoWidth1");
        QVERIFY(std::abs(view->zoom() * 3000 / 100 - view->viewport()->width()) <= 1);
    }

    void autoShrinkFitsLargePagesAsTheyLoad()
    {
        const QString small = page("12_1.png", QuarterPage(60, 40));
        const QString large = base->path() + "/large.png";
        WritePage(large, QuarterPage(4000, 3000));
        open(small);
        choose("AutoShrink1");
        QVERIFY(action("AutoShrink1")->isChecked());
        // The zoom is reset to 100 before the large page loads. A lower zoom afterwards can then
        // only come from Auto Shrink.
        view->setZoom(100);
        view->loadFromFile(large);
        QVERIFY(view->zoom() < 100);
        QVERIFY(view->image().width() * view->zoom() / 100 <= view->maximumViewportSize().width());
    }

    // Showing rulers pushes the viewport right and down, and hiding them must restore its exact
    // geometry.
    void rulersAndGuides()
    {
        open(page("12_1.png", QuarterPage(300, 200)));
        const QRect before = view->viewport()->geometry();
        choose("ShowRulers1");
        QVERIFY(action("ShowRulers1")->isChecked());
        QVERIFY(view->viewport()->geometry().top() > before.top());
        QVERIFY(view->viewport()->geometry().left() > before.left());
        choose("ShowGuidelines1");
        QVERIFY(view->guidesShown());
        // A guide is dragged out of the top ruler.
        QWidget *ruler = nullptr;
        // The top ruler is taken to be the visible direct child that lies above the viewport and
        // is wider than it is tall.
        for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->y() < view->viewport()->y() && child->width() > child->height())
                ruler = child;
        QVERIFY(ruler);
        // The release point is image point (0, 50), mapped through global coordinates into the
        // ruler's own coordinates.
        const QPoint into = ruler->mapFromGlobal(view->viewport()->mapToGlobal(ViewPoint(view, {0, 50})));
        QTest::mousePress(ruler, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
        QTest::mouseMove(ruler, into);
        QTest::mouseRelease(ruler, Qt::LeftButton, Qt::NoModifier, into);
        QCOMPARE(view->guides().size(), size_t(1));
        QCOMPARE(view->guides()[0].orientation, Qt::Horizontal);
        // The dragged guide must end within 1 px of y = 50.
        QVERIFY(std::abs(view->guides()[0].position - 50) <= 1);
        choose("ShowRulers1");
        QCOMPARE(view->viewport()->geometry(), before);
    }

    void framesOfAnAnimatedFile()
    {
        // Three frames (red, green, blue), made by ImageMagick's command line: Qt writes no GIF.
        const QString path = folder + "/anim.gif";
        // An exit code other than 0 from convert fails the test here, before any frame is checked.
        QCOMPARE(QProcess::execute("/usr/bin/convert",
                                   {"-size", "4x4", "-delay", "2", "xc:red", "xc:lime", "xc:blue", "-loop", "0", path}),
                 0);
        const QString first = page("12_1.png", QuarterPage(60, 40));
        open(first);
        // The single-frame PNG leaves the frame commands disabled.
        QVERIFY(!action("NextFrame1")->isEnabled());
        QVERIFY(!action("Animate1")->isEnabled());
        view->loadFromFile(path);
        QCOMPARE(view->frameCount(), 3);
        // On the first frame, First Frame is disabled. On the last frame, Next Frame is disabled.
        QVERIFY(!action("FirstFrame1")->isEnabled());
        QCOMPARE(view->image().pixelColor(0, 0), QColor(255, 0, 0));
        choose("NextFrame1");
        QCOMPARE(view->image().pixelColor(0, 0), QColor(0, 255, 0));
        choose("LastFrame1");
        QCOMPARE(view->frameIndex(), 2);
        QVERIFY(!action("NextFrame1")->isEnabled());
        QCOMPARE(view->image().pixelColor(0, 0), QColor(0, 0, 255));
        choose("PreviousFrame1");
        QCOMPARE(view->frameIndex(), 1);
        choose("FirstFrame1");
        QCOMPARE(view->frameIndex(), 0);
        // Played once without the loop, it stops on the last frame.
        choose("LoopPlayback1");
        QVERIFY(!view->isLoopPlayback());
        choose("Animate1");
        QVERIFY(action("Animate1")->isChecked());
        // Without the loop, playback reaches frame 2, stops by itself and unchecks Animate.
        QTRY_COMPARE(view->frameIndex(), 2);
        QTRY_VERIFY(!view->isAnimating());
        QVERIFY(!action("Animate1")->isChecked());
    }

    void printPreviewShowsThePage()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        int pages = 0;
        // The preview's paintRequested is emitted into a PDF printer, so what the preview would
        // draw can be read back and must contain an image object.
        answers->onOtherModal = [&](QWidget *modal) {
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
                QPrinter printer;
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(folder + "/preview.pdf");
                emit preview->paintRequested(&printer); // what the preview draws
                QFile drawn(folder + "/preview.pdf");
                QVERIFY(drawn.open(QIODevice::ReadOnly));
                QVERIFY(drawn.readAll().contains("/Image"));
                pages = 1;
                preview->reject();
            } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                dialog->reject();
            }
        };
        QTest::keyClick(zoom->windowHandle(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(answers->classes, QStringList{"QPrintPreviewDialog"});
        QCOMPARE(pages, 1);
        choose("Print1"); // the print dialog, cancelled: nothing printed
        choose("PrinttoPage1");
        // The three dialogs are the preview and one dialog each for Print and Print to Page, all
        // rejected.
        QCOMPARE(answers->classes.size(), 3);
        QVERIFY(answers->texts.isEmpty());
    }

    void printingToAPrinterThatRefusesSaysSo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Print") << "Print1";
        QTest::newRow("Print to Page") << "PrinttoPage1";
    }
    // Both print commands are tested, with a printer that cannot open its output.
    void printingToAPrinterThatRefusesSaysSo()
    {
        QFETCH(QString, command);
        open(page("12_1.png", QuarterPage(60, 40)));
        // The printer chosen is a PDF file inside a file: it cannot be started, even by root.
        const QString blocker = folder + "/not-a-folder";
        WriteBytes(blocker, "x");
        const QString target = blocker + "/page.pdf";
        answers->onOtherModal = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            QVERIFY(dialog);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(target);
            dialog->done(QDialog::Accepted); // as chosen, without the dialog's own settings
        };
        choose(qPrintable(command));
        QCOMPARE(answers->classes, QStringList{"QPrintDialog"});
        // The expected error box quotes the target path and strerror(ENOTDIR), and carries the
        // caption "Error".
        QCOMPARE(answers->texts,
                 QStringList{QString("Printing cannot start on \"%1\": %2.").arg(target, strerror(ENOTDIR))});
        QCOMPARE(answers->captions, QStringList{"Error"});
    }

    // When the printer accepts the job, a PDF holding the page's image is written and no message
    // box appears.
    void printingToAPrinterThatTakesTheJobSaysNothing()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        const QString target = folder + "/page.pdf";
        answers->onOtherModal = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            QVERIFY(dialog);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(target);
            dialog->done(QDialog::Accepted);
        };
        choose("PrinttoPage1");
        QVERIFY(answers->texts.isEmpty());
        QFile pdf(target);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        QVERIFY(bytes.contains("/Image"));
    }

    void saveWithoutAFileNameIsOff()
    {
        open(page("12_1.png", QuarterPage(60, 40)));
        QVERIFY(action("Save1")->isEnabled());
        // An empty image disables Save and the turn commands. Paste stays enabled because it can
        // replace the whole picture.
        view->setImage(QImage());
        QVERIFY(!action("Save1")->isEnabled());
        QVERIFY(!action("RotateLeft1")->isEnabled());
        QVERIFY(action("Paste1")->isEnabled());
    }
};

// Q_OBJECT is declared in this .cpp, so its moc output is included at the end of the file.
TARVOK_TEST_MAIN(TestZoomMenus)
#include "tst_zoom_menus.moc"
