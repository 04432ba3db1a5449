/*
 * Turns menu commands into actions on an AnnotatedImageView and keeps the bound QActions' enabled
 * and checked states in step with the view. bind records each action in bound and sends its
 * triggered signal to run. run checks enabled and the optional BeforeRun hook, then either sets a
 * mouse mode or units through modeOf and unitsOf, or reaches one switch that opens dialogs,
 * prints, uses the clipboard or hands picture edits to view->applyEdit. Edits are given as a label
 * plus a function from the image and an atomic progress counter to the new image. updateStates
 * runs after every command and on the view's and vector layer's change signals, so menus also
 * follow changes made by the mouse.
 */
#include "ImageViewCommands.h"

#include "AnnotatedImageView.h"
#include "ImageDialogs.h"
#include "platform/imaging/ImageEdits.h"
#include "platform/imaging/ImageFile.h"
#include "platform/core/Error.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PrintStart.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

using Command = ImageViewCommands::Command;
using Mode = AnnotatedImageView::MouseMode;

namespace {

// The commands that put the mouse in a mode.
std::optional<Mode> modeOf(Command command)
{
    switch (command) {
    case Command::PaintBrush:
        return Mode::PaintBrush;
    case Command::SprayCan:
        return Mode::SprayCan;
    case Command::CloneBrush:
        return Mode::CloneBrush;
    case Command::FloodFill:
        return Mode::FloodFill;
    case Command::ColorPicker:
        return Mode::ColorPicker;
    case Command::Eraser:
        return Mode::Eraser;
    case Command::AlphaFill:
        return Mode::AlphaFill;
    case Command::DragRotate:
        return Mode::DragRotate;
    case Command::DragRotateCrop:
        return Mode::DragRotateCrop;
    case Command::EnableCropping:
        return Mode::Crop;
    case Command::RectSelect:
        return Mode::SelectRect;
    case Command::CircularSelect:
        return Mode::SelectEllipse;
    case Command::PolygonSelect:
        return Mode::SelectPolygon;
    case Command::LassoSelect:
        return Mode::SelectLasso;
    case Command::SelectByColor:
        return Mode::SelectColor;
    case Command::MeasureLength:
        return Mode::MeasureLength;
    case Command::MeasureArea:
        return Mode::MeasureArea;
    case Command::MeasureCircularArea:
        return Mode::MeasureCircle;
    case Command::MeasureAngle:
        return Mode::MeasureAngle;
    case Command::ScrollZoom:
        return Mode::ScrollZoom;
    case Command::ScrollToCursor:
        return Mode::ScrollToCursor;
    case Command::ZoomToSelection:
        return Mode::ZoomToRect;
    // Every other command gives nullopt, including tool commands such as SelectColor and
    // CancelCropping, so run sends them to its main switch.
    default:
        return std::nullopt;
    }
}

// Maps the four units commands to the view's measuring units and gives nullopt for any other
// command; checked uses it to tick the matching action and run uses it to set the units and stop.
std::optional<AnnotatedImageView::Units> unitsOf(Command command)
{
    switch (command) {
    case Command::UnitsPixels:
        return AnnotatedImageView::Units::Pixels;
    case Command::UnitsInches:
        return AnnotatedImageView::Units::Inches;
    case Command::UnitsMillimeters:
        return AnnotatedImageView::Units::Millimeters;
    case Command::UnitsCentimeters:
        return AnnotatedImageView::Units::Centimeters;
    default:
        return std::nullopt;
    }
}

using Edit = std::function<QImage(const QImage &, std::atomic<int> &)>;

} // namespace

// Each listed view signal refreshes every bound action. The connections use this object as
// context, so they end when it is destroyed; the view pointer is stored, not owned.
ImageViewCommands::ImageViewCommands(AnnotatedImageView *view, QObject *parent) : QObject(parent), view(view)
{
    for (auto signal : {&AnnotatedImageView::imageChanged, &AnnotatedImageView::selectionChanged,
                        &AnnotatedImageView::undoChanged, &AnnotatedImageView::framesChanged})
        connect(view, signal, this, &ImageViewCommands::updateStates);
    connect(view, &AnnotatedImageView::mouseModeChanged, this, &ImageViewCommands::updateStates);
    // Deselect also depends on the annotation layer's own selection, so changes there must refresh
    // states too.
    connect(&view->layer(), &vect::VectorLayer::selectionChanged, this, &ImageViewCommands::updateStates);
}

// Stores the action in bound so updateStates reaches it, captures the command by value for the
// triggered handler, and refreshes at once so the new action shows the current state.
void ImageViewCommands::bind(QAction *action, Command command)
{
    bound.insert(action, command);
    connect(action, &QAction::triggered, this, [this, command] { run(command); });
    updateStates();
}

// The default case enables a command only when a picture is loaded, so commands that need a
// picture need no case of their own.
bool ImageViewCommands::enabled(Command command) const
{
    const bool picture = !view->image().isNull();
    switch (command) {
    case Command::Open:
    case Command::Paste:
    case Command::UnitsPixels:
    case Command::UnitsInches:
    case Command::UnitsMillimeters:
    case Command::UnitsCentimeters:
    case Command::ShowGuidelines:
    case Command::ShowRulers:
    case Command::AutoShrink:
    case Command::AutoStretch:
    case Command::AutoRotateDisplay:
    case Command::LoopPlayback:
    // Opening, pasting, the colour dialog and the display options all work with no picture loaded.
    case Command::SelectColor:
        return true;
    case Command::Save:
        return picture && !view->fileName().isEmpty();
    case Command::Deselect:
        // Either the pixel selection or a vector layer selection enables Deselect, even with no
        // picture.
        return view->hasSelection() || !view->layer().selected().isEmpty();
    case Command::Cut:
        return picture && view->hasSelection();
    case Command::CropToSelection:
        // Cropping needs a picture plus either a selection or a pending crop rectangle.
        return picture && (view->hasSelection() || !view->cropRect().isEmpty());
    case Command::CancelCropping:
        return view->mouseMode() == Mode::Crop || !view->cropRect().isEmpty();
    case Command::Undo:
        return view->canUndo();
    case Command::Redo:
        return view->canRedo();
    case Command::FirstFrame:
    case Command::PreviousFrame:
        // With 5 frames at index 0, First and Previous are off and Next and Last are on; at index
        // 4 it is the reverse. A single frame disables all four.
        return view->frameCount() > 1 && view->frameIndex() > 0;
    case Command::NextFrame:
    case Command::LastFrame:
        return view->frameCount() > 1 && view->frameIndex() < view->frameCount() - 1;
    case Command::Animate:
        return view->frameCount() > 1;
    default:
        return picture;
    }
}

// Mode and unit commands compare with the view's current value; the bool results become 1 or 0, so
// -1 alone marks a command that is not checkable.
int ImageViewCommands::checked(Command command) const
{
    if (const auto mode = modeOf(command))
        return view->mouseMode() == *mode;
    if (const auto units = unitsOf(command))
        return view->units() == *units;
    switch (command) {
    case Command::Animate:
        return view->isAnimating();
    case Command::LoopPlayback:
        return view->isLoopPlayback();
    case Command::AutoShrink:
        return view->autoShrink();
    case Command::AutoStretch:
        return view->autoStretch();
    case Command::AutoRotateDisplay:
        return view->autoRotateDisplay();
    case Command::ShowGuidelines:
        return view->guidesShown();
    case Command::ShowRulers:
        return view->rulersShown();
    default:
        return -1;
    }
}

void ImageViewCommands::updateStates()
{
    for (auto it = bound.cbegin(); it != bound.cend(); ++it) {
        it.key()->setEnabled(enabled(it.value()));
        const int state = checked(it.value());
        // A -1 result leaves the action's checkable flag as it was, so only stateful commands are
        // forced checkable here.
        if (state >= 0) {
            it.key()->setCheckable(true);
            it.key()->setChecked(state == 1);
        }
    }
}

void ImageViewCommands::run(Command command)
{
    // run can also be called directly, so availability is checked again; a refused command still
    // refreshes the states.
    if (!enabled(command)) {
        updateStates();
        return;
    }
    // BeforeRun is optional; when it is empty every enabled command goes through, and when it
    // returns false nothing runs.
    if (BeforeRun && !BeforeRun(command)) {
        updateStates();
        return;
    }
    if (const auto mode = modeOf(command)) {
        // A second choice of the mode that is on turns it off.
        view->setMouseMode(view->mouseMode() == *mode ? Mode::None : *mode);
        updateStates();
        return;
    }
    // Units never toggle off: choosing the unit already in use sets it again.
    if (const auto units = unitsOf(command)) {
        view->setUnits(*units);
        updateStates();
        return;
    }
    QWidget *owner = view->window();
    // This snapshot only seeds the dialogs and size checks; each edit function works on the image
    // that applyEdit passes to it.
    const QImage picture = view->image();
    // Edits that report no progress ignore the counter argument.
    auto edit = [this](const QString &label, Edit work) { view->applyEdit(label, work); };

    switch (command) {
    case Command::Open: {
        const QString path = QFileDialog::getOpenFileName(owner, tr("Open"), QString(), ImageFile::OpenFilter());
        // A cancelled dialog gives an empty path and loads nothing.
        if (!path.isEmpty())
            view->loadFromFile(path);
        break;
    }
    case Command::Save:
        save();
        break;
    case Command::SaveAs:
        saveAs();
        break;
    case Command::SaveProperties:
        ImageDialogs::ShowProperties(owner, view);
        break;
    case Command::PrintPreview:
        // The arguments are dialog, preview and toPage: PrintPreview opens the preview window,
        // Print asks for a printer first, and PrintToPage also scales the picture to fill the
        // page.
        print(false, true, false);
        break;
    case Command::Print:
        print(true, false, false);
        break;
    case Command::PrintToPage:
        print(true, false, true);
        break;

    case Command::Deselect:
        view->deselect();
        break;
    case Command::Cut:
        copyToClipboard(true);
        break;
    case Command::Copy:
        copyToClipboard(false);
        break;
    case Command::Paste:
        paste();
        break;
    case Command::CropToSelection:
        view->cropToSelection();
        break;
    case Command::Undo:
        view->undo();
        break;
    case Command::Redo:
        view->redo();
        break;
    case Command::Clear:
        clear();
        break;

    case Command::RotateLeft:
        view->rotate(90);
        break;
    case Command::Rotate180:
        view->rotate(180);
        break;
    case Command::RotateRight:
        view->rotate(270);
        break;
    case Command::CustomRotate: {
        double angle = 0;
        // A cancelled dialog or a zero angle makes no edit.
        if (ImageDialogs::AskRotation(owner, angle) && angle != 0)
            edit(tr("Rotating the picture"), [angle](const QImage &image, std::atomic<int> &progress) {
                return ImageEdits::Rotate(image, angle, Qt::white, false, &progress);
            });
        break;
    }
    case Command::FlipHorizontal:
        view->flip(Qt::Horizontal);
        break;
    case Command::FlipVertical:
        view->flip(Qt::Vertical);
        break;
    case Command::ResizeImage: {
        QSize size;
        // Only a confirmed size that differs from the current one produces an edit.
        if (ImageDialogs::AskSize(owner, picture.size(), size) && size != picture.size())
            edit(tr("Resizing the picture"), [size](const QImage &image, std::atomic<int> &progress) {
                return ImageEdits::Resize(image, size, &progress);
            });
        break;
    }
    case Command::AdjustColors: {
        ImageEdits::ColorAdjustment adjustment;
        // An identity adjustment is skipped, so accepting an unchanged dialog adds no edit.
        if (ImageDialogs::AskColorAdjustment(owner, picture, adjustment) && !adjustment.isIdentity())
            edit(tr("Adjusting the colours"), [adjustment](const QImage &image, std::atomic<int> &progress) {
                return ImageEdits::AdjustColors(image, adjustment, &progress);
            });
        break;
    }
    case Command::EditImage: {
        ImageEdits::Retouch retouch;
        if (ImageDialogs::AskRetouch(owner, picture, retouch) && !retouch.isIdentity())
            edit(tr("Editing the picture"), [retouch](const QImage &image, std::atomic<int> &progress) {
                return ImageEdits::ApplyRetouch(image, retouch, &progress);
            });
        break;
    }
    case Command::ImageEffects: {
        // The effect and strength go to the dialog as Emboss and 50 and are applied as it leaves
        // them; there is no identity check, so any accepted choice makes an edit.
        ImageEdits::Effect effect = ImageEdits::Effect::Emboss;
        int strength = 50;
        if (ImageDialogs::AskEffect(owner, picture, effect, strength))
            edit(tr("Applying the effect"), [effect, strength](const QImage &image, std::atomic<int> &progress) {
                return ImageEdits::ApplyEffect(image, effect, strength, &progress);
            });
        break;
    }
    case Command::AutoEqualize:
        edit(tr("Equalizing the colours"),
             [](const QImage &image, std::atomic<int> &progress) { return ImageEdits::Equalize(image, &progress); });
        break;
    case Command::ConvertToGray:
        edit(tr("Converting to grey"),
             [](const QImage &image, std::atomic<int> &) { return ImageEdits::ToGray(image); });
        break;
    case Command::Negative:
        edit(tr("Inverting the colours"),
             [](const QImage &image, std::atomic<int> &) { return ImageEdits::Negative(image); });
        break;
    case Command::RemoveRedEyes: {
        // Without a selection an empty QRect is passed. Otherwise the bounds are widened to whole
        // pixels: a box at 10.5, 20.2 sized 30 by 40 becomes x 10, y 20, width 31 and height 41.
        const QRect area = view->hasSelection() ? view->selection().boundingRect().toAlignedRect() : QRect();
        edit(tr("Removing red eyes"),
             [area](const QImage &image, std::atomic<int> &) { return ImageEdits::RemoveRedEyes(image, area); });
        break;
    }
    case Command::Sharpen:
        edit(tr("Sharpening the picture"), [](const QImage &image, std::atomic<int> &progress) {
            // Sharpening always uses the fixed amount 1.0.
            return ImageEdits::Sharpen(image, 1.0, &progress);
        });
        break;
    case Command::RemoveChromaKey:
        edit(tr("Removing the backdrop"),
             [](const QImage &image, std::atomic<int> &) { return ImageEdits::RemoveChromaKey(image); });
        break;

    case Command::SelectColor: {
        // An invalid colour means the dialog was cancelled, and the primary colour stays as it
        // was.
        const QColor color = QColorDialog::getColor(view->primaryColor(), owner, tr("Select Color"));
        if (color.isValid())
            view->setPrimaryColor(color);
        break;
    }
    case Command::CancelCropping:
        view->cancelCropping();
        break;

    case Command::FirstFrame:
        view->showFrame(0);
        break;
    case Command::PreviousFrame:
        // enabled only allows this with an index above 0, so the step back stays in range;
        // NextFrame is bounded the same way.
        view->showFrame(view->frameIndex() - 1);
        break;
    case Command::NextFrame:
        view->showFrame(view->frameIndex() + 1);
        break;
    case Command::LastFrame:
        view->showFrame(view->frameCount() - 1);
        break;
    case Command::Animate:
        view->setAnimating(!view->isAnimating());
        break;
    case Command::LoopPlayback:
        view->setLoopPlayback(!view->isLoopPlayback());
        break;
    case Command::FitImage:
        view->fit(true);
        break;
    case Command::FitHeight:
        view->fitToHeight();
        break;
    case Command::FitWidth:
        view->fitToWidth();
        break;
    case Command::Zoom25:
        view->setZoom(25);
        break;
    case Command::Zoom50:
        view->setZoom(50);
        break;
    case Command::Zoom75:
        view->setZoom(75);
        break;
    case Command::ZoomFull:
        view->setZoom(100);
        break;
    case Command::Zoom150:
        view->setZoom(150);
        break;
    case Command::Zoom200:
        view->setZoom(200);
        break;
    case Command::ZoomIn:
        view->setZoom(view->nextZoomStep(true));
        break;
    case Command::ZoomOut:
        view->setZoom(view->nextZoomStep(false));
        break;
    case Command::AutoShrink:
        view->setAutoShrink(!view->autoShrink());
        break;
    case Command::AutoStretch:
        view->setAutoStretch(!view->autoStretch());
        break;
    case Command::AutoRotateDisplay:
        view->setAutoRotateDisplay(!view->autoRotateDisplay());
        break;
    case Command::ShowGuidelines:
        view->setGuidesShown(!view->guidesShown());
        break;
    case Command::ShowRulers:
        view->setRulersShown(!view->rulersShown());
        break;
    default:
        break;
    }
    // Refreshing after each branch keeps toggles such as Animate and the frame buttons current
    // even when the view emits no signal.
    updateStates();
}

void ImageViewCommands::save()
{
    // Reached only through run, where enabled has already required a non-empty file name.
    view->saveToFile(view->fileName());
}

void ImageViewCommands::saveAs()
{
    // The dialog starts at the current file name; cancelling gives an empty path and nothing is
    // saved.
    const QString path =
        QFileDialog::getSaveFileName(view->window(), tr("Save as"), view->fileName(), ImageFile::SaveFilter());
    if (!path.isEmpty())
        view->saveToFile(path);
}

void ImageViewCommands::print(bool dialog, bool preview, bool toPage)
{
    QPrinter printer(QPrinter::HighResolution);
    // The picture is rendered once, and the paint function below reads it by reference; that holds
    // because every paint call happens before print returns.
    const QImage picture = view->renderedImage();
    auto paint = [&picture, toPage](QPrinter *target) {
        QPainter painter;
        BeginPrinting(painter, target);
        // Moving the page rectangle to the origin gives the printable area in painter coordinates,
        // whose origin is its top left corner.
        const QRectF page =
            target->pageRect(QPrinter::DevicePixel).translated(-target->pageRect(QPrinter::DevicePixel).topLeft());
        QSizeF size;
        if (toPage) {
            size = QSizeF(picture.size()).scaled(page.size(), Qt::KeepAspectRatio);
        } else {
            // The picture's own size at its resolution, shrunk when the page is smaller.
            const double dpi = picture.dotsPerMeterX() > 0 ? picture.dotsPerMeterX() * 0.0254 : 96.0;
            // A 600-pixel-wide picture at 300 dpi on a 1200 dpi printer becomes 2400 device
            // pixels, which is two inches.
            size = QSizeF(picture.size()) * (target->resolution() / dpi);
            if (size.width() > page.width() || size.height() > page.height())
                size = size.scaled(page.size(), Qt::KeepAspectRatio);
        }
        // Centres the picture on the printable area.
        const QRectF at(page.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(at, picture);
    };
    // A printer that does not take the job is named with the reason; the preview's own print
    // button paints through here too, so nothing unwinds through the dialog.
    auto paintOrReport = [&paint](QPrinter *target) {
        try {
            paint(target);
        } catch (const Error &e) {
            ShowError(e.message());
        }
    };
    // The preview emits paintRequested each time it needs pages, so the same rendered picture may
    // be painted several times.
    if (preview) {
        QPrintPreviewDialog box(&printer, view->window());
        connect(&box, &QPrintPreviewDialog::paintRequested, &box, paintOrReport);
        box.exec();
        return;
    }
    if (dialog) {
        QPrintDialog box(&printer, view->window());
        box.setObjectName(QStringLiteral("PrintDialog"));
        // A cancelled print dialog prints nothing.
        if (box.exec() != QDialog::Accepted)
            return;
    }
    paintOrReport(&printer);
}

void ImageViewCommands::copyToClipboard(bool cut)
{
    const QImage picture = view->image();
    QImage copy = picture;
    if (view->hasSelection()) {
        const QPainterPath area = view->selection();
        // Clipping to the picture's rectangle keeps a selection that reaches past the edges to
        // pixels that exist.
        const QRect bounds = area.boundingRect().toAlignedRect() & picture.rect();
        copy = ImageEdits::Paintable(picture.copy(bounds), true);
        // Outside the selected shape stays see-through.
        QImage mask(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            // This painter ends with the inner scope, so the mask is finished before it is drawn
            // onto the copy; the translation moves the selection from picture coordinates into
            // mask coordinates.
            QPainter painter(&mask);
            painter.translate(-bounds.topLeft());
            painter.fillPath(area, Qt::black);
        }
        QPainter painter(&copy);
        // DestinationIn keeps the copy's pixels only where the mask is opaque, so pixels outside
        // the selected shape become transparent.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    // With no selection the whole picture goes to the clipboard unchanged.
    QApplication::clipboard()->setImage(copy);
    // Cut fills the selection with white after copying; enabled allows Cut only with a selection,
    // so the area is not empty.
    if (cut) {
        const QPainterPath area = view->selection();
        view->applyEdit(tr("Cutting"), [area](const QImage &image, std::atomic<int> &) {
            return ImageEdits::FillRegion(image, area, Qt::white);
        });
    }
}

void ImageViewCommands::paste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // Nothing happens when the clipboard holds no image or its data converts to a null image.
    if (!data || !data->hasImage())
        return;
    const QImage pasted = qvariant_cast<QImage>(data->imageData());
    if (pasted.isNull())
        return;
    if (view->image().isNull() || !view->hasSelection()) {
        // Without a selection the clipboard's picture takes the place of the picture.
        view->saveUndo();
        view->setImage(pasted);
        return;
    }
    // The pasted picture goes at the top left of the selection's pixel-aligned bounds at its own
    // size; it is not clipped to the selection shape.
    const QPoint at = view->selection().boundingRect().toAlignedRect().topLeft();
    view->applyEdit(tr("Pasting"), [pasted, at](const QImage &image, std::atomic<int> &) {
        // The result keeps transparency only when both pictures have an alpha channel.
        QImage out = ImageEdits::Paintable(image, pasted.hasAlphaChannel() && image.hasAlphaChannel());
        QPainter painter(&out);
        painter.drawImage(at, pasted);
        return out;
    });
}

void ImageViewCommands::clear()
{
    // The selection, or the whole picture, becomes white.
    QPainterPath area = view->selection();
    // No selection gives an empty path, which becomes a rectangle over the whole picture, so Clear
    // always has an area to fill.
    if (area.isEmpty())
        area.addRect(QRectF(view->image().rect()));
    view->applyEdit(tr("Clearing"), [area](const QImage &image, std::atomic<int> &) {
        return ImageEdits::FillRegion(image, area, Qt::white);
    });
}
