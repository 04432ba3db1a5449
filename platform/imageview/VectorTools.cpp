// The mouse modes that draw, select and edit annotation objects.

#include "ImageViewTools.h"

#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace imageview {

void Tool::repaint() const
{
    view.viewport()->update();
}

void Tool::pictureEdited() const
{
    view.pictureReplaced();
}

void Tool::pictureAreaEdited(const QRect &area) const
{
    view.pictureAreaChanged(area);
}

double Distance(const QPointF &a, const QPointF &b)
{
    // Plain Euclidean distance between two points.
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

void MapPainterToImage(QPainter &painter, const AnnotatedImageView &view)
{
    // Moves the origin to where image pixel (0,0) lies in the viewport, then scales by the zoom
    // percentage, so at 200 one image pixel covers two screen pixels.
    painter.translate(view.mapFromImage(QPointF(0, 0)));
    painter.scale(view.zoom() / 100.0, view.zoom() / 100.0);
}

namespace {

using Mode = AnnotatedImageView::MouseMode;

// The template's look, its sizes turned from screen pixels into image pixels at this zoom.
vect::ObjectStyle newObjectStyle(const AnnotatedImageView &view)
{
    vect::ObjectStyle style = view.layer().nextObject;
    // Example: a 2-pixel pen at zoom 50 becomes 4 image pixels, which show as 2 screen pixels at
    // the zoom it is drawn at.
    const double k = 100.0 / view.zoom();
    style.penWidth *= k;
    style.fontPixelSize *= k;
    return style;
}

// Paints an object that is being drawn, in the view's image coordinates.
void paintObject(QPainter &painter, const AnnotatedImageView &view, const vect::VectorObject &object)
{
    painter.save();
    // Objects paint in image pixels, so the painter is mapped first; save and restore keep the
    // mapping out of the rest of the overlay.
    MapPainterToImage(painter, view);
    painter.setRenderHint(QPainter::Antialiasing);
    object.paint(painter);
    painter.restore();
}

// ---------------------------------------------------------------------------------------------

class PolyLineTool : public Tool {
public:
    using Tool::Tool;

    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The stroke outlives one press: until it is committed, further presses add their points
        // to the same polyline.
        if (!stroke) {
            stroke = std::make_unique<vect::PolyLineObject>();
            stroke->style = newObjectStyle(view);
        }
        // Points are stored in image pixels, like those of committed objects.
        stroke->points << toImage(event->position());
        lastScreen = event->position();
        drawing = true;
        repaint();
    }
    void move(QMouseEvent *event) override
    {
        if (!drawing || !(event->buttons() & Qt::LeftButton))
            return;
        // Moves shorter than 1.5 screen pixels add no point, which keeps slow drags from piling up
        // points.
        if (Distance(event->position(), lastScreen) < 1.5)
            return;
        stroke->points << toImage(event->position());
        lastScreen = event->position();
        repaint();
    }
    void release(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !drawing)
            return;
        drawing = false;
        // With the mouse-up ending each press, drag and release is an object of its own; with the
        // double-click ending a release only pauses the stroke.
        if (stroke->style.polyLineEnding == vect::PolyLineEnding::MouseUp)
            commit();
    }
    void doubleClick(QMouseEvent *event) override
    {
        // A double click ends a pending stroke drawn for that ending; otherwise it counts as one
        // more press.
        if (stroke && stroke->style.polyLineEnding == vect::PolyLineEnding::DoubleClick) {
            drawing = false;
            commit();
        } else {
            press(event);
        }
    }
    void finish() override
    {
        drawing = false;
        // Commits whatever has been drawn, so a stroke left open is kept when the tool finishes.
        commit();
    }
    void paintOverlay(QPainter &painter) const override
    {
        if (stroke)
            paintObject(painter, view, *stroke);
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
    // Busy while a stroke is pending, including the pauses between the strokes of one double-click
    // polyline.
    bool busy() const override { return stroke != nullptr; }

private:
    void commit()
    {
        if (!stroke)
            return;
        // The stroke is moved out first, so the tool is idle afterwards even when nothing is
        // added.
        std::unique_ptr<vect::PolyLineObject> done = std::move(stroke);
        // A click without a drag leaves no stroke.
        if (done->points.size() >= 2 && done->shapeRect().width() + done->shapeRect().height() > 0) {
            // Undo is saved before the add, so undoing brings back the layer without the stroke.
            view.saveUndo();
            view.layer().add(std::move(done));
        }
        repaint();
    }

    std::unique_ptr<vect::PolyLineObject> stroke;
    QPointF lastScreen;
    bool drawing = false;
};

// ---------------------------------------------------------------------------------------------
// Line, box and text box: a drag from one corner to the other.

class DragShapeTool : public DragTool {
public:
    DragShapeTool(AnnotatedImageView &view, Mode mode) : DragTool(view), mode(mode) {}

    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // from and to stay in screen pixels, so the size limits in shape are screen pixels at any
        // zoom.
        from = to = event->position();
        dragging = true;
        repaint();
    }
    void move(QMouseEvent *event) override
    {
        if (!dragging)
            return;
        to = event->position();
        repaint();
    }
    void release(QMouseEvent *event) override
    {
        if (!endsDrag(event))
            return;
        to = event->position();
        dragging = false;
        // The final shape applies the minimum sizes; the preview does not.
        auto object = shape(true);
        repaint();
        if (!object)
            return;
        view.saveUndo();
        vect::VectorObject *added = view.layer().add(std::move(object));
        if (mode == Mode::PutMemo)
            view.editMemo(static_cast<vect::MemoObject *>(added));
    }
    void doubleClick(QMouseEvent *) override {}
    void paintOverlay(QPainter &painter) const override
    {
        if (!dragging)
            return;
        // The preview is drawn even for a drag too small to be kept on release.
        if (auto object = shape(false))
            paintObject(painter, view, *object);
    }
    QCursor cursor() const override { return mode == Mode::PutMemo ? Qt::IBeamCursor : Qt::CrossCursor; }

private:
    // The object the drag describes; null when it is too small to be meant (a click makes a text
    // box of a usual size, nothing else).
    std::unique_ptr<vect::VectorObject> shape(bool final) const
    {
        const QRectF screen = QRectF(from, to).normalized();
        const vect::ObjectStyle style = newObjectStyle(view);
        switch (mode) {
        case Mode::PutLine: {
            // Example: a release 2 screen pixels from the press adds no line.
            if (final && Distance(from, to) < 3)
                return nullptr;
            auto line = std::make_unique<vect::LineObject>();
            line->style = style;
            line->start = toImage(from);
            line->end = toImage(to);
            return line;
        }
        case Mode::PutBox: {
            if (final && (screen.width() < 3 || screen.height() < 3))
                return nullptr;
            auto box = std::make_unique<vect::BoxObject>();
            box->style = style;
            box->rect = QRectF(toImage(from), toImage(to)).normalized();
            return box;
        }
        case Mode::PutMemo: {
            auto memo = std::make_unique<vect::MemoObject>();
            memo->style = style;
            QRectF r = QRectF(toImage(from), toImage(to)).normalized();
            if (final && (screen.width() < 8 || screen.height() < 8))
                r = QRectF(toImage(from), QSizeF(imageLength(180), style.fontPixelSize * 3 + imageLength(8)));
            memo->rect = r;
            return memo;
        }
        default:
            return nullptr;
        }
    }

    Mode mode;
    QPointF from, to;
};

// ---------------------------------------------------------------------------------------------
// Selecting, moving, resizing and editing objects.

class SelectTool : public Tool {
public:
    using Tool::Tool;

    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        vect::VectorLayer &layer = view.layer();
        const QPointF at = toImage(event->position());
        // Each press starts a fresh undo step; keepUndo saves it at the first real change, so a
        // click that changes nothing leaves no undo entry.
        undoSaved = false;

        // A handle of a selected object resizes it.
        const QList<vect::VectorObject *> chosen = layer.selected();
        // The most recently selected object is tested first; handles are hit within 5 screen
        // pixels, at any zoom.
        for (qsizetype i = chosen.size() - 1; i >= 0; --i) {
            const QList<QPointF> handles = chosen[i]->handles();
            for (qsizetype h = 0; h < handles.size(); ++h) {
                if (Distance(toView(handles[h]), event->position()) <= 5) {
                    drag = Drag::Resize;
                    // The handle is kept instead of the pointer, and move looks the object up by
                    // it each time.
                    resized = chosen[i]->handle();
                    handleIndex = int(h);
                    return;
                }
            }
        }

        // Shift or Ctrl adds to or removes from the selection instead of replacing it.
        const bool adding = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (vect::VectorObject *object = layer.objectAt(at, imageLength(4))) {
            if (adding && layer.isSelected(object)) {
                layer.unselect(object);
                drag = Drag::None;
                return;
            }
            if (!adding && !layer.isSelected(object))
                layer.unselectAll();
            // Pressed on one of several selected: a drag moves them all, a click keeps it alone.
            aloneOnClick = !adding && layer.selected().size() > 1 ? object->handle() : -1;
            // select ignores an object already selected, so pressing on one of several keeps them
            // all selected for the move.
            layer.select(object);
            drag = Drag::Move;
            last = at;
            return;
        }
        if (!adding)
            layer.unselectAll();
        drag = Drag::Band;
        // The band corners are kept in screen pixels and turned into image pixels on release.
        bandFrom = bandTo = event->position();
        repaint();
    }
    void move(QMouseEvent *event) override
    {
        const QPointF at = toImage(event->position());
        switch (drag) {
        case Drag::Move: {
            // Moves by the step since the last event, in image pixels, so each event adds only its
            // own part of the drag.
            const QPointF delta = at - last;
            if (delta.isNull())
                return;
            keepUndo();
            // Any real movement makes the press a drag, so the release keeps the whole selection.
            aloneOnClick = -1;
            for (vect::VectorObject *object : view.layer().selected())
                object->transform(QTransform::fromTranslate(delta.x(), delta.y()));
            last = at;
            // touch sends changed, so the views repaint the moved objects.
            view.layer().touch();
            break;
        }
        case Drag::Resize:
            // find gives null when the object has left the layer meanwhile, and then nothing is
            // resized.
            if (vect::VectorObject *object = view.layer().find(resized)) {
                keepUndo();
                object->dragHandle(handleIndex, at);
                view.layer().touch();
            }
            break;
        case Drag::Band:
            bandTo = event->position();
            repaint();
            break;
        case Drag::None:
            break;
        }
    }
    void release(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        if (drag == Drag::Band) {
            const QRectF band = QRectF(toImage(bandFrom), toImage(bandTo)).normalized();
            // A band of zero width and zero height, a plain click, selects nothing; a thin band
            // still does.
            if (band.width() > 0 || band.height() > 0) {
                vect::VectorLayer &layer = view.layer();
                for (int i = 0; i < layer.count(); ++i)
                    if (band.intersects(layer.at(i)->shapeRect()) || band.contains(layer.at(i)->shapeRect()))
                        layer.select(layer.at(i));
            }
        }
        // A click without movement on one of several selected objects leaves just that one
        // selected.
        if (drag == Drag::Move && aloneOnClick >= 0) {
            vect::VectorLayer &layer = view.layer();
            vect::VectorObject *object = layer.find(aloneOnClick);
            layer.unselectAll();
            layer.select(object);
        }
        aloneOnClick = -1;
        drag = Drag::None;
        repaint();
    }
    void doubleClick(QMouseEvent *event) override
    {
        const QPointF at = toImage(event->position());
        // A double click on a memo opens its editor; anywhere else it counts as another press.
        auto *memo = dynamic_cast<vect::MemoObject *>(view.layer().objectAt(at, imageLength(4)));
        if (memo) {
            drag = Drag::None;
            view.editMemo(memo);
        } else {
            press(event);
        }
    }
    void finish() override
    {
        drag = Drag::None;
        repaint();
    }
    void paintOverlay(QPainter &painter) const override
    {
        if (drag != Drag::Band)
            return;
        // The band is drawn in viewport coordinates, without the image mapping.
        painter.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        painter.setBrush(QColor(0, 90, 200, 30));
        painter.drawRect(QRectF(bandFrom, bandTo).normalized());
    }
    bool busy() const override { return drag != Drag::None; }

private:
    enum class Drag { None, Move, Resize, Band };
    // The first change of a drag saves the undo step.
    void keepUndo()
    {
        // Only the first change of a drag saves, so a whole move or resize undoes as one step.
        if (!undoSaved) {
            view.saveUndo();
            undoSaved = true;
        }
    }

    Drag drag = Drag::None;
    QPointF last;
    int resized = -1;
    int handleIndex = -1;
    QPointF bandFrom, bandTo;
    bool undoSaved = false;
    int aloneOnClick = -1;
};

} // namespace

std::unique_ptr<Tool> CreateVectorTool(Mode mode, AnnotatedImageView &view)
{
    // Modes without a vector tool give null.
    switch (mode) {
    case Mode::PutPolyLine:
        return std::make_unique<PolyLineTool>(view);
    case Mode::PutLine:
    case Mode::PutBox:
    case Mode::PutMemo:
        return std::make_unique<DragShapeTool>(view, mode);
    case Mode::ObjectSelect:
        return std::make_unique<SelectTool>(view);
    default:
        return nullptr;
    }
}

} // namespace imageview
