// The editing half of AnnotatedImageView: mouse modes and annotation objects, the in-place text
// editor, edits of the picture with undo, and the selection and cropping of the picture.

#include "AnnotatedImageView.h"

#include "ImageViewTools.h"
#include "ImageWork.h"
#include "platform/imaging/ImageEdits.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Mouse modes and objects

void AnnotatedImageView::setMouseMode(MouseMode newMode)
{
    // Any current drawing is ended and the memo text is committed before the tool that owns them
    // is replaced.
    finishInteraction();
    // The old tool is destroyed before the new one is built, so the two never exist at the same
    // time.
    tool.reset();
    mode = newMode;
    // The vector-object tools are tried first and the picture tools second. When neither factory
    // knows the mode, tool stays null, the cursor is an arrow and input goes nowhere.
    tool = imageview::CreateVectorTool(mode, *this);
    if (!tool)
        tool = imageview::CreateImageTool(mode, *this);
    viewport()->setCursor(tool ? tool->cursor() : QCursor(Qt::ArrowCursor));
    // The measurement text stays only while one of the four measuring modes is current.
    if (mode != MouseMode::MeasureLength && mode != MouseMode::MeasureArea && mode != MouseMode::MeasureCircle &&
        mode != MouseMode::MeasureAngle && !measured.isEmpty())
        setMeasurement(QString());
    viewport()->update();
    emit mouseModeChanged(mode);
}

void AnnotatedImageView::finishInteraction()
{
    finishMemoEdit();
    if (tool)
        tool->finish();
    viewport()->update();
}

void AnnotatedImageView::mergeObjects(bool antialias, bool adaptFormat)
{
    finishMemoEdit();
    picture = objects.merged(picture, antialias, adaptFormat);
    pictureReplaced();
}

void AnnotatedImageView::removeAllObjects()
{
    finishMemoEdit();
    objects.removeAll();
}

void AnnotatedImageView::removeSelectedObjects()
{
    const QList<vect::VectorObject *> chosen = objects.selected();
    if (chosen.isEmpty())
        return;
    // The undo step is saved before anything is removed, so undo brings the objects back. An empty
    // selection returns before this and leaves no step.
    saveUndo();
    // The last selected goes first.
    for (qsizetype i = chosen.size() - 1; i >= 0; --i)
        objects.remove(chosen[i]);
}

void AnnotatedImageView::editMemo(vect::MemoObject *memo)
{
    finishMemoEdit();
    if (!memo)
        return;
    // The memo is kept by its handle, not its pointer. Every later use looks it up with
    // objects.find and skips the work if the memo is gone.
    editedMemo = memo->handle();
    auto *editor = new QPlainTextEdit(viewport());
    editor->setObjectName(QStringLiteral("MemoEditor"));
    editor->setFrameShape(QFrame::NoFrame);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The background is transparent and the text colour comes from the memo, so the editor looks
    // like the memo itself. paintEvent draws that memo with empty text while the editor is open.
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; }")
                              .arg(memo->style.fontColor.name()));
    editor->document()->setDocumentMargin(0);
    editor->setPlainText(memo->text);
    editor->moveCursor(QTextCursor::End);
    // The filter catches Esc and focus loss, which end the edit.
    editor->installEventFilter(this);
    memoEditor = editor;
    placeMemoEditor();
    editor->show();
    editor->setFocus(Qt::MouseFocusReason);
    viewport()->update();
}

void AnnotatedImageView::placeMemoEditor()
{
    if (!memoEditor)
        return;
    auto *memo = dynamic_cast<vect::MemoObject *>(objects.find(editedMemo));
    if (!memo)
        return;
    QFont font(memo->style.fontFamily);
    // The font scales with the zoom, rounded and at least 1 px. For example, 12 px at 150% gives
    // 18; at 4% it gives 0.48, which rounds to 0 and is raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(memo->style.fontPixelSize * zoomPercent / 100.0))));
    memoEditor->setFont(font);
    memoEditor->setGeometry(mapFromImage(memo->textRect()).toAlignedRect());
}

void AnnotatedImageView::finishMemoEdit()
{
    if (!memoEditor)
        return;
    // memoEditor is cleared first, so any reentrant call returns at once. This covers the deferred
    // call queued on focus loss and focus events raised by hiding the editor.
    QPlainTextEdit *editor = memoEditor;
    memoEditor = nullptr;
    // Focus is read before hide(), because hiding the editor takes the focus away from it.
    const bool hadFocus = editor->hasFocus();
    editor->removeEventFilter(this);
    if (auto *memo = dynamic_cast<vect::MemoObject *>(objects.find(editedMemo))) {
        const QString text = editor->toPlainText();
        if (text != memo->text) {
            memo->text = text;
            // The objects are touched only when the text really changed.
            objects.touch();
        }
    }
    editedMemo = -1;
    editor->hide();
    // deleteLater is used because this can run from inside the editor's own key event, through
    // eventFilter on Esc.
    editor->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

bool AnnotatedImageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == memoEditor) {
        // Esc is consumed so the view's own keyPressEvent does not also see it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            finishMemoEdit();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Losing focus to another window or to a popup keeps the edit open. Any other focus
            // loss ends it on the next pass of the event loop, after the focus change has
            // finished.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                QTimer::singleShot(0, this, &AnnotatedImageView::finishMemoEdit);
        }
    }
    // Every event, Esc excepted, still goes on to the normal handling.
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Changes to the picture and undo

void AnnotatedImageView::applyEdit(const QString &label,
                                   const std::function<QImage(const QImage &, std::atomic<int> &)> &edit,
                                   const std::function<void()> &alongside)
{
    // Ends the current drawing first, so it cannot refer to the picture that is about to change.
    finishInteraction();
    // While working is set, a second edit returns at once and does nothing, as it also does when
    // there is no picture.
    if (picture.isNull() || working)
        return;
    // The worker gets its own handle to the implicitly shared QImage. picture itself is not
    // touched until the edit succeeds.
    const QImage source = picture;
    QImage result;
    working = true;
    try {
        result = RunImageWork(this, label, [&](std::atomic<int> &progress) { return edit(source, progress); });
    } catch (...) {
        working = false;
        throw;
    }
    working = false;
    // The undo step is taken only after success and before alongside, so it holds the old objects
    // and turn.
    saveUndo();
    // alongside runs synchronously here, so callers can capture their locals by reference.
    if (alongside)
        alongside();
    picture = result;
    pictureReplaced();
}

void AnnotatedImageView::rotate(double angle, bool withObjects)
{
    // The size before the turn is kept, because rotateAll needs the old picture's size to move the
    // objects.
    const QSize before = picture.size();
    // Quarter turns (counter-clockwise angles) are recorded, so that a JPEG is written back turned
    // on its coefficients.
    const double quarters = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0) / 90.0;
    using Op = JpegTransform::Op;
    // Examples: -90 becomes 270 after both fmods, 3 quarters, RotateRight. 450 becomes 90,
    // RotateLeft. 45 gives 0.5, which is not a quarter turn, so None.
    const Op turn = quarters == 1   ? Op::RotateLeft
                    : quarters == 2 ? Op::Rotate180
                    : quarters == 3 ? Op::RotateRight
                                    : Op::None;
    applyEdit(
        tr("Rotating the picture"),
        [angle](const QImage &image, std::atomic<int> &progress) {
            return ImageEdits::Rotate(image, angle, Qt::white, false, &progress);
        },
        [&] {
            if (withObjects)
                objects.rotateAll(angle, before);
            source.Turned(turn);
        });
}

void AnnotatedImageView::flip(Qt::Orientation orientation)
{
    const auto op = orientation == Qt::Horizontal ? JpegTransform::Op::FlipHorizontal : JpegTransform::Op::FlipVertical;
    applyEdit(
        tr("Flipping the picture"),
        [orientation](const QImage &image, std::atomic<int> &) { return ImageEdits::Flip(image, orientation); },
        [&] { source.Turned(op); });
}

void AnnotatedImageView::pushStep(std::vector<UndoStep> &stack, UndoStep step)
{
    stack.push_back(std::move(step));
    // Beyond UndoLimit the oldest step, at the front, is dropped.
    if (int(stack.size()) > UndoLimit)
        stack.erase(stack.begin());
}

void AnnotatedImageView::saveUndo()
{
    pushStep(undoSteps, UndoStep{picture, objects.snapshot(), source.Turn()});
    // A new edit starts a fresh branch, so the redo steps can no longer apply.
    redoSteps.clear();
    emit undoChanged();
}

void AnnotatedImageView::restoreLastStep(std::vector<UndoStep> &stack)
{
    // The stack must not be empty; undo and redo check this before calling.
    UndoStep step = std::move(stack.back());
    stack.pop_back();
    picture = step.picture;
    objects.restore(step.objects);
    source.SetTurn(step.turn);
    pictureReplaced();
    emit undoChanged();
}

void AnnotatedImageView::undo()
{
    finishInteraction();
    if (undoSteps.empty())
        return;
    // The current state becomes the redo step before the undo step replaces it.
    pushStep(redoSteps, UndoStep{picture, objects.snapshot(), source.Turn()});
    restoreLastStep(undoSteps);
}

void AnnotatedImageView::redo()
{
    finishInteraction();
    if (redoSteps.empty())
        return;
    // Not through saveUndo: that would forget the other redo steps.
    undoSteps.push_back(UndoStep{picture, objects.snapshot(), source.Turn()});
    // The undo stack grows here without the UndoLimit trim that pushStep applies.
    restoreLastStep(redoSteps);
}

void AnnotatedImageView::clearUndo()
{
    undoSteps.clear();
    redoSteps.clear();
    emit undoChanged();
}

// ---------------------------------------------------------------------------------------------
// Selection of the picture and cropping

void AnnotatedImageView::setSelection(const QPainterPath &path)
{
    selectedArea = path;
    // The ants timer runs only while there is a selection path.
    if (path.isEmpty())
        antsTimer->stop();
    else
        antsTimer->start();
    viewport()->update();
    emit selectionChanged();
}

void AnnotatedImageView::deselect()
{
    // This clears both the object selection and the area selection. The area signal is sent only
    // when there was an area.
    objects.unselectAll();
    if (!selectedArea.isEmpty())
        setSelection(QPainterPath());
}

void AnnotatedImageView::setCropRect(const QRectF &rect)
{
    // The rectangle is normalized first, so a drag up or to the left works, and then clipped to
    // the picture.
    cropArea = rect.normalized() & QRectF(picture.rect());
    viewport()->update();
    emit selectionChanged();
}

bool AnnotatedImageView::cropToSelection()
{
    QRect area;
    // The crop rectangle wins over the selection path. For a path, its bounding box is widened to
    // whole pixels: for example 10.5..20.2 becomes 10..21. With neither set, area stays empty and
    // false is returned.
    if (!cropArea.isEmpty())
        area = cropArea.toAlignedRect();
    else if (!selectedArea.isEmpty())
        area = selectedArea.boundingRect().toAlignedRect();
    area &= picture.rect();
    if (area.isEmpty())
        return false;
    applyEdit(tr("Cropping the picture"),
              [area](const QImage &image, std::atomic<int> &) { return ImageEdits::Crop(image, area); });
    // Both the crop rectangle and the selection are cleared once the crop has run.
    cropArea = QRectF();
    setSelection(QPainterPath());
    return true;
}

void AnnotatedImageView::cancelCropping()
{
    cropArea = QRectF();
    // Cancelling in crop mode also leaves crop mode.
    if (mode == MouseMode::Crop)
        setMouseMode(MouseMode::None);
    viewport()->update();
    emit selectionChanged();
}

void AnnotatedImageView::setPrimaryColor(const QColor &color)
{
    // No signal is sent when the colour does not change.
    if (color == paintColor)
        return;
    paintColor = color;
    emit primaryColorChanged(color);
}

QImage AnnotatedImageView::renderedImage() const
{
    // The objects are merged into a copy with antialiasing and format adaptation. The view's
    // picture and objects stay as they are.
    return objects.merged(picture, true, true);
}
