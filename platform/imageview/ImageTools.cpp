// The mouse modes that move about, select, measure, paint, turn and crop the picture.

#include "ImageViewTools.h"
#include "platform/imaging/ImageEdits.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <numbers>
#include <optional>

namespace imageview {

namespace {

using Mode = AnnotatedImageView::MouseMode;

// Paints a path given in image coordinates over the view.
void paintImagePath(QPainter &painter, const AnnotatedImageView &view, const QPainterPath &path, const QPen &pen)
{
    // save and restore keep the image mapping and the pen from leaking into later overlay
    // painting.
    painter.save();
    MapPainterToImage(painter, view);
    QPen cosmetic = pen;
    // A cosmetic pen keeps its width in device pixels whatever the transform, so the outline stays
    // the same thickness at every zoom.
    cosmetic.setCosmetic(true);
    painter.setPen(cosmetic);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPath(path);
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// Moving about

class ScrollZoomTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        // The right button zooms out one step at once, centred on the mouse. Only the left button
        // can start a drag.
        if (event->button() == Qt::RightButton) {
            view.zoomAt(view.nextZoomStep(false), event->position());
            return;
        }
        if (event->button() != Qt::LeftButton)
            return;
        pressedAt = last = event->position();
        pressed = true;
        dragged = false;
    }
    void move(QMouseEvent *event) override
    {
        if (!pressed)
            return;
        // A move of 3 viewport pixels separates a drag from a click. Until the mouse goes that far
        // nothing scrolls, so a shaky click still zooms in on release.
        if (!dragged && Distance(event->position(), pressedAt) > 3)
            dragged = true;
        if (dragged) {
            // Scrolls by the mouse's step reversed, so the picture moves with the hand. Updating
            // last each time makes the steps add up to the whole drag.
            view.scrollBy(last - event->position());
            last = event->position();
        }
    }
    void release(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !pressed)
            return;
        pressed = false;
        // A left click without a drag zooms in one step at the release point.
        if (!dragged)
            view.zoomAt(view.nextZoomStep(true), event->position());
    }
    // A double click is handled as another press, so its second click also zooms.
    void doubleClick(QMouseEvent *event) override { press(event); }
    // Finishing drops the press, and no zoom follows.
    void finish() override { pressed = false; }
    QCursor cursor() const override { return Qt::OpenHandCursor; }
    bool busy() const override { return pressed; }

private:
    QPointF pressedAt, last;
    bool pressed = false;
    bool dragged = false;
};

// The picture follows the mouse: the mouse's place in the view is the shown place in the picture.
class ScrollToCursorTool : public Tool {
public:
    using Tool::Tool;
    void move(QMouseEvent *event) override
    {
        const QSize port = view.viewport()->size();
        // An empty viewport would mean dividing by a zero width or height below.
        if (port.isEmpty())
            return;
        QScrollBar *h = view.horizontalScrollBar();
        QScrollBar *v = view.verticalScrollBar();
        // The mouse's fraction of the viewport becomes the scroll bar's fraction. At x = 300 in a
        // 600-wide viewport with maximum 1000, the value is 500. Positions outside the viewport
        // are clamped to the ends.
        h->setValue(int(std::lround(h->maximum() * std::clamp(event->position().x() / port.width(), 0.0, 1.0))));
        v->setValue(int(std::lround(v->maximum() * std::clamp(event->position().y() / port.height(), 0.0, 1.0))));
    }
    QCursor cursor() const override { return Qt::SizeAllCursor; }
};

// A drag from corner to corner, shown as a band; the subclass says what the band does.
class BandTool : public DragTool {
public:
    using DragTool::DragTool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        from = to = event->position();
        dragging = true;
        // The modifiers held at the press decide what the whole band does in done().
        modifiers = event->modifiers();
    }
    void move(QMouseEvent *event) override
    {
        if (!dragging)
            return;
        to = event->position();
        // changed lets a subclass follow the band as it is dragged; measuring and cropping use it.
        // Viewport coordinates are kept and converted only when used.
        changed();
        repaint();
    }
    void release(QMouseEvent *event) override
    {
        if (!endsDrag(event))
            return;
        to = event->position();
        dragging = false;
        // Both corners are mapped to image coordinates and normalized, so a drag in any direction
        // gives a positive size. A drag shorter than 3 viewport pixels counts as a click.
        done(QRectF(toImage(from), toImage(to)).normalized(), Distance(from, to) < 3);
        repaint();
    }
    void paintOverlay(QPainter &painter) const override
    {
        if (!dragging)
            return;
        painter.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // The band is drawn in viewport coordinates, without the image mapping.
        painter.drawRect(QRectF(from, to).normalized());
    }
    QCursor cursor() const override { return Qt::CrossCursor; }

protected:
    virtual void changed() {}
    virtual void done(const QRectF &imageRect, bool click) = 0;
    QPointF from, to;
    Qt::KeyboardModifiers modifiers;
};

class ZoomRectTool : public BandTool {
public:
    using BandTool::BandTool;

protected:
    void done(const QRectF &imageRect, bool click) override
    {
        // to is the release point in viewport coordinates, the same kind of point ScrollZoomTool
        // passes to zoomAt.
        if (click)
            view.zoomAt(view.nextZoomStep(true), to);
        else
            view.zoomToRect(imageRect);
    }
};

// ---------------------------------------------------------------------------------------------
// Selections of the picture. Shift adds to the selection.

void takeSelection(AnnotatedImageView &view, QPainterPath path, Qt::KeyboardModifiers modifiers)
{
    // Clips the path to the image rectangle, so a selection never reaches outside the picture.
    // With Shift it is joined to the existing selection; otherwise it replaces it.
    QPainterPath bounds;
    bounds.addRect(QRectF(view.image().rect()));
    path = path.intersected(bounds);
    if (modifiers & Qt::ShiftModifier)
        path = view.selection().united(path);
    view.setSelection(path);
}

class SelectShapeTool : public BandTool {
public:
    SelectShapeTool(AnnotatedImageView &view, bool ellipse) : BandTool(view), ellipse(ellipse) {}

    void paintOverlay(QPainter &painter) const override
    {
        if (!dragging)
            return;
        painter.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        const QRectF r = QRectF(from, to).normalized();
        if (ellipse)
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    }

protected:
    void done(const QRectF &imageRect, bool click) override
    {
        // A click without Shift clears the selection. With Shift, a click leaves the selection as
        // it was.
        if (click) {
            if (!(modifiers & Qt::ShiftModifier))
                view.deselect();
            return;
        }
        QPainterPath path;
        // toAlignedRect grows a rectangle to cover every pixel it touches, so rectangle selections
        // land on whole pixels. An ellipse keeps its fractional bounds.
        if (ellipse)
            path.addEllipse(imageRect);
        else
            path.addRect(imageRect.toAlignedRect());
        takeSelection(view, path, modifiers);
    }

private:
    bool ellipse;
};

// Clicks add corners, a double click closes the polygon; Esc closes it too when it has three.
class PolygonTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The modifiers at the first corner apply to the whole polygon.
        if (points.isEmpty())
            modifiers = event->modifiers();
        // Corners are stored in image coordinates. hover stays in viewport coordinates and is
        // converted when painting, so the rubber line follows zoom and scroll.
        points << toImage(event->position());
        hover = event->position();
        repaint();
    }
    void move(QMouseEvent *event) override
    {
        hover = event->position();
        if (!points.isEmpty())
            repaint();
    }
    void doubleClick(QMouseEvent *) override { close(); }
    void finish() override { close(); }
    void paintOverlay(QPainter &painter) const override
    {
        if (points.isEmpty())
            return;
        QPainterPath path;
        path.addPolygon(points);
        // The open edge runs from the last corner to the mouse.
        path.lineTo(toImage(hover));
        paintImagePath(painter, view, path, QPen(QColor(0, 90, 200), 1, Qt::DashLine));
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
    bool busy() const override { return !points.isEmpty(); }

protected:
    virtual void closed(const QPolygonF &polygon) = 0;
    Qt::KeyboardModifiers modifiers;

private:
    // Drops consecutive points within 0.01 image pixels of each other. points is cleared before
    // closed() is called, so the tool is already idle. A polygon with fewer than three distinct
    // corners is dropped without any result.
    void close()
    {
        // The double click's own press added its point twice.
        QPolygonF polygon;
        for (const QPointF &p : std::as_const(points))
            if (polygon.isEmpty() || Distance(polygon.last(), p) > 0.01)
                polygon << p;
        points.clear();
        repaint();
        if (polygon.size() >= 3)
            closed(polygon);
    }
    QPolygonF points;
    QPointF hover;
};

class SelectPolygonTool : public PolygonTool {
public:
    using PolygonTool::PolygonTool;

protected:
    void closed(const QPolygonF &polygon) override
    {
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        // Uses the modifiers recorded at the polygon's first corner.
        takeSelection(view, path, modifiers);
    }
};

class LassoTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        modifiers = event->modifiers();
        // Each press starts a new lasso, discarding any earlier points.
        points = {toImage(event->position())};
        drawing = true;
    }
    void move(QMouseEvent *event) override
    {
        if (!drawing)
            return;
        points << toImage(event->position());
        repaint();
    }
    void release(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !drawing)
            return;
        drawing = false;
        repaint();
        // A press and release with almost no movement leaves under three points. It acts like a
        // click: the selection is cleared unless Shift was held.
        if (points.size() < 3) {
            if (!(modifiers & Qt::ShiftModifier))
                view.deselect();
            return;
        }
        QPainterPath path;
        path.addPolygon(points);
        path.closeSubpath();
        takeSelection(view, path, modifiers);
    }
    // Finishing abandons the lasso without changing the selection.
    void finish() override
    {
        drawing = false;
        repaint();
    }
    void paintOverlay(QPainter &painter) const override
    {
        if (!drawing)
            return;
        QPainterPath path;
        path.addPolygon(points);
        paintImagePath(painter, view, path, QPen(QColor(0, 90, 200), 1, Qt::DashLine));
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
    bool busy() const override { return drawing; }

private:
    QPolygonF points;
    bool drawing = false;
    Qt::KeyboardModifiers modifiers;
};

class SelectColorTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // toPoint rounds to the nearest pixel. A click outside the picture does nothing.
        const QPoint at = toImage(event->position()).toPoint();
        if (!view.image().rect().contains(at))
            return;
        // The region reached from the clicked pixel within the view's colour tolerance becomes a
        // mask, then a path, and then goes through the usual Shift rule.
        const QImage mask = ImageEdits::FloodMask(view.image(), at, view.colorTolerance());
        takeSelection(view, ImageEdits::MaskToPath(mask), event->modifiers());
    }
    void doubleClick(QMouseEvent *) override {}
    QCursor cursor() const override { return Qt::PointingHandCursor; }
};

// ---------------------------------------------------------------------------------------------
// Measuring: the result stays on the view until the next measurement.

class MeasureLengthTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // A press starts a new measurement and shows zero length at once. shown stays true
        // afterwards, so the line stays on the view until the next press.
        a = b = toImage(event->position());
        dragging = shown = true;
        view.setMeasurement(view.lengthText(0));
    }
    void move(QMouseEvent *event) override
    {
        if (!dragging)
            return;
        b = toImage(event->position());
        // The length is measured in image pixels, so zoom does not affect it.
        view.setMeasurement(view.lengthText(Distance(a, b)));
    }
    void release(QMouseEvent *event) override
    {
        // Release only stops the end from following the mouse. The line and its text stay.
        if (event->button() == Qt::LeftButton)
            dragging = false;
    }
    void finish() override { dragging = false; }
    void paintOverlay(QPainter &painter) const override
    {
        if (!shown)
            return;
        QPainterPath path(a);
        path.lineTo(b);
        paintImagePath(painter, view, path, QPen(QColor(220, 0, 0), 2));
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
    bool busy() const override { return dragging; }

private:
    QPointF a, b;
    bool dragging = false;
    bool shown = false;
};

class MeasureAreaTool : public PolygonTool {
public:
    using PolygonTool::PolygonTool;
    void paintOverlay(QPainter &painter) const override
    {
        // The base class draws the polygon being built. The last closed polygon stays drawn in red
        // next to it.
        PolygonTool::paintOverlay(painter);
        if (last.size() >= 3) {
            QPainterPath path;
            path.addPolygon(last);
            path.closeSubpath();
            paintImagePath(painter, view, path, QPen(QColor(220, 0, 0), 2));
        }
    }

protected:
    void closed(const QPolygonF &polygon) override
    {
        // The shoelace formula.
        double twice = 0;
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            const QPointF &p = polygon[i];
            // The modulo joins the last corner back to the first.
            const QPointF &q = polygon[(i + 1) % polygon.size()];
            twice += p.x() * q.y() - q.x() * p.y();
        }
        last = polygon;
        view.setMeasurement(view.areaText(std::abs(twice) / 2));
    }

private:
    QPolygonF last;
};

class MeasureCircleTool : public BandTool {
public:
    using BandTool::BandTool;
    void paintOverlay(QPainter &painter) const override
    {
        if (dragging || !last.isEmpty()) {
            QPainterPath path;
            // During a drag, the ellipse follows the band. Afterwards, the last measured ellipse
            // stays drawn.
            path.addEllipse(dragging ? QRectF(toImage(from), toImage(to)).normalized() : last);
            paintImagePath(painter, view, path, QPen(QColor(220, 0, 0), 2));
        }
    }

protected:
    void changed() override { report(QRectF(toImage(from), toImage(to)).normalized()); }
    // The click flag is ignored, so even a tiny drag is measured and kept.
    void done(const QRectF &imageRect, bool) override
    {
        last = imageRect;
        report(imageRect);
    }

private:
    void report(const QRectF &r)
    {
        // The ellipse area is π times the two half-axes. A 20x10 band gives π × 10 × 5 ≈ 157.1
        // square image pixels.
        view.setMeasurement(view.areaText(std::numbers::pi * r.width() / 2 * r.height() / 2));
    }
    QRectF last;
};

// Three clicks: one arm's end, the vertex, the other arm's end.
class MeasureAngleTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // A fourth click starts a new angle, discarding the finished one.
        if (points.size() == 3)
            points.clear();
        points << toImage(event->position());
        hover = event->position();
        if (points.size() == 3)
            report(points[2]);
        repaint();
    }
    void move(QMouseEvent *event) override
    {
        hover = event->position();
        // Once the vertex is placed, the angle follows the mouse until the third click fixes it.
        if (points.size() == 2)
            report(toImage(hover));
        if (!points.isEmpty() && points.size() < 3)
            repaint();
    }
    void doubleClick(QMouseEvent *) override {}
    void finish() override
    {
        // Finishing drops an unfinished angle but keeps a complete one on the view.
        if (points.size() < 3)
            points.clear();
        repaint();
    }
    void paintOverlay(QPainter &painter) const override
    {
        if (points.isEmpty())
            return;
        QPainterPath path(points[0]);
        for (qsizetype i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        if (points.size() < 3)
            path.lineTo(toImage(hover));
        paintImagePath(painter, view, path, QPen(QColor(220, 0, 0), 2));
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
    bool busy() const override { return !points.isEmpty() && points.size() < 3; }

private:
    void report(const QPointF &end)
    {
        // Both arms start at the vertex. angleTo gives 0..360 from the first arm to the second,
        // and values above 180 are folded to the inner angle: 270 becomes 90.
        const QLineF first(points[1], points[0]);
        const QLineF second(points[1], end);
        double degrees = first.angleTo(second);
        if (degrees > 180)
            degrees = 360 - degrees;
        view.setMeasurement(QStringLiteral("%1°").arg(degrees, 0, 'f', 1));
    }
    QPolygonF points;
    QPointF hover;
};

// ---------------------------------------------------------------------------------------------
// Painting into the picture. Each stroke is one undo step.

class BrushTool : public Tool {
public:
    BrushTool(AnnotatedImageView &view, Mode mode) : Tool(view), mode(mode) {}

    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || view.image().isNull())
            return;
        const QPointF at = toImage(event->position());
        // Ctrl+click with the clone brush only sets the source and clears the offset, so the next
        // stroke measures a new offset. It paints nothing.
        if (mode == Mode::CloneBrush && (event->modifiers() & Qt::ControlModifier)) {
            source = at;
            offset.reset();
            return;
        }
        if (mode == Mode::CloneBrush && !source)
            return; // nothing to clone from yet: Ctrl+click sets the source
        // The undo step is saved before the format conversion below, so the conversion and the
        // stroke are undone together.
        view.saveUndo();
        const bool alpha = mode == Mode::AlphaFill;
        // The picture is converted only when ImageEdits::Paintable would give a different format.
        // AlphaFill asks for the alpha variant.
        if (picture().format() != ImageEdits::Paintable(picture(), alpha).format()) {
            picture() = ImageEdits::Paintable(picture(), alpha);
            pictureEdited();
        }
        if (mode == Mode::CloneBrush) {
            // detach forces a deep copy, so painting into the picture cannot change the pixels
            // being copied from.
            before = picture();
            before.detach();
            // The offset is set on the first stroke after a new source and then kept, so later
            // strokes stay aligned. Source (100,100) and a stroke at (300,120) give offset
            // (-200,-20).
            if (!offset)
                offset = *source - at;
        }
        last = at;
        painting = true;
        // A press alone paints a dot at its own point.
        paintSegment(at, at);
    }
    void move(QMouseEvent *event) override
    {
        if (!painting)
            return;
        const QPointF at = toImage(event->position());
        // Each move paints the segment from the previous point, so fast moves leave no gaps.
        paintSegment(last, at);
        last = at;
    }
    void release(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !painting)
            return;
        painting = false;
        // imageChanged is emitted once per stroke, when the stroke ends.
        emit view.imageChanged();
    }
    void doubleClick(QMouseEvent *) override {}
    void finish() override
    {
        if (painting) {
            painting = false;
            emit view.imageChanged();
        }
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
    bool busy() const override { return painting; }

private:
    void paintSegment(const QPointF &a, const QPointF &b)
    {
        // The view's brush size is converted to image pixels, with at least one pixel.
        const double width = std::max(1.0, imageLength(view.brushSize()));
        QPainterPath line(a);
        line.lineTo(b);
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        QPainterPath area = stroker.createStroke(line);
        // The disc at b gives a round dot even when a equals b, as on the first press.
        area.addEllipse(b, width / 2, width / 2);

        QPainter painter(&picture());
        painter.setRenderHint(QPainter::Antialiasing);
        switch (mode) {
        case Mode::PaintBrush:
            painter.fillPath(area, view.primaryColor());
            break;
        case Mode::Eraser:
            // The eraser paints opaque white and not transparency.
            painter.fillPath(area, Qt::white);
            break;
        case Mode::AlphaFill:
            // Source mode replaces pixels together with their alpha. Filling with transparent in
            // the default mode would leave them unchanged.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillPath(area, Qt::transparent);
            break;
        case Mode::CloneBrush:
            painter.setClipPath(area);
            // Clips to the brush area and draws the stroke-start copy moved by the negated offset,
            // so source pixels land under the brush. Pixels cloned during this stroke are not
            // cloned again.
            painter.drawImage(-*offset, before);
            break;
        default:
            break;
        }
        painter.end();
        // The changed area is widened by a pixel on each side to include antialiased edges.
        pictureAreaEdited(area.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    }

    Mode mode;
    QPointF last;
    bool painting = false;
    std::optional<QPointF> source; // clone brush: where copying starts
    std::optional<QPointF> offset; // from the painted place to the copied one
    QImage before;                 // clone brush: the picture as the stroke began
};

class SprayTool : public Tool {
public:
    explicit SprayTool(AnnotatedImageView &view) : Tool(view)
    {
        // The spray repeats every 30 ms while the button is held, even if the mouse stays still.
        timer.setInterval(30);
        QObject::connect(&timer, &QTimer::timeout, &view, [this] { spray(); });
    }
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || view.image().isNull())
            return;
        view.saveUndo();
        if (picture().format() != ImageEdits::Paintable(picture()).format()) {
            picture() = ImageEdits::Paintable(picture());
            pictureEdited();
        }
        at = toImage(event->position());
        // Sprays once at once, so even a short click leaves dots.
        spray();
        timer.start();
    }
    void move(QMouseEvent *event) override
    {
        // A move only moves the target. The timer does the painting.
        if (timer.isActive())
            at = toImage(event->position());
    }
    void release(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            finish();
    }
    void doubleClick(QMouseEvent *) override {}
    void finish() override
    {
        if (timer.isActive()) {
            timer.stop();
            emit view.imageChanged();
        }
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
    bool busy() const override { return timer.isActive(); }

private:
    void spray()
    {
        // The spray radius is twice the brush size in image pixels, and at least 2.
        const double radius = std::max(2.0, imageLength(view.brushSize() * 2));
        QPainter painter(&picture());
        const QColor color = view.primaryColor();
        auto *random = QRandomGenerator::global();
        // Each tick paints one dot per pixel of radius, with at least 8: a radius of 40 gives 40
        // dots.
        const int dots = std::max(8, int(radius));
        for (int i = 0; i < dots; ++i) {
            // The square root spreads dots evenly over the disc's area instead of crowding them at
            // the centre.
            const double r = radius * std::sqrt(random->generateDouble());
            const double t = 2 * std::numbers::pi * random->generateDouble();
            const QPoint p = (at + QPointF(r * std::cos(t), r * std::sin(t))).toPoint();
            if (picture().rect().contains(p))
                painter.fillRect(QRect(p, QSize(1, 1)), color);
        }
        painter.end();
        // The changed area is the square around the disc.
        pictureAreaEdited(QRectF(at.x() - radius, at.y() - radius, 2 * radius, 2 * radius).toAlignedRect());
    }
    QTimer timer;
    QPointF at;
};

class FloodFillTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint seed = toImage(event->position()).toPoint();
        if (!view.image().rect().contains(seed))
            return;
        const QColor color = view.primaryColor();
        const int tolerance = view.colorTolerance();
        // Seed, colour and tolerance are copied into the lambda, so later changes to the view do
        // not affect this fill. This edit ignores the progress counter.
        view.applyEdit(QObject::tr("Filling"), [=](const QImage &image, std::atomic<int> &) {
            return ImageEdits::FloodFill(image, seed, color, tolerance);
        });
    }
    void doubleClick(QMouseEvent *) override {}
    QCursor cursor() const override { return Qt::PointingHandCursor; }
};

class ColorPickerTool : public Tool {
public:
    using Tool::Tool;
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = toImage(event->position()).toPoint();
        // Clicks outside the picture leave the primary colour as it was.
        if (view.image().rect().contains(at))
            view.setPrimaryColor(view.image().pixelColor(at));
    }
    QCursor cursor() const override { return Qt::CrossCursor; }
};

// ---------------------------------------------------------------------------------------------
// Turning by dragging about the picture's centre; with `crop` the picture keeps its size.

class DragRotateTool : public DragTool {
public:
    DragRotateTool(AnnotatedImageView &view, bool crop) : DragTool(view), crop(crop) {}
    void press(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || view.image().isNull())
            return;
        // The start angle is taken at the press, and turned is measured from it.
        startAngle = angleAt(event->position());
        turned = 0;
        dragging = true;
    }
    void move(QMouseEvent *event) override
    {
        if (!dragging)
            return;
        turned = angleAt(event->position()) - startAngle;
        // The sign is reversed so the text reads counter-clockwise positive, as in the Custom
        // Rotate dialog.
        view.setMeasurement(QStringLiteral("%1°").arg(-turned, 0, 'f', 1));
        repaint();
    }
    void release(QMouseEvent *event) override
    {
        if (!endsDrag(event))
            return;
        dragging = false;
        view.setMeasurement(QString());
        repaint();
        // A turn under 0.05° is treated as a click and changes nothing.
        if (std::abs(turned) < 0.05)
            return;
        const double angle = -turned; // the drag turns clockwise on screen for positive `turned`
        // crop is copied to a local so the lambda captures a plain value rather than the tool.
        const bool keep = crop;
        view.applyEdit(QObject::tr("Rotating the picture"), [=](const QImage &image, std::atomic<int> &progress) {
            // Corners uncovered by the turn are filled with white. keep asks Rotate to keep the
            // picture's size.
            return ImageEdits::Rotate(image, angle, Qt::white, keep, &progress);
        });
    }
    void doubleClick(QMouseEvent *) override {}
    void paintOverlay(QPainter &painter) const override
    {
        if (!dragging)
            return;
        // The preview draws the picture at 60% opacity, turned by turned about its shown centre.
        // The dashed rectangle outlines its bounds.
        const QRectF shown = view.mapFromImage(QRectF(view.image().rect()));
        painter.save();
        painter.translate(shown.center());
        painter.rotate(turned);
        painter.translate(-shown.center());
        painter.setOpacity(0.6);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(shown, view.image());
        painter.setOpacity(1);
        painter.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        painter.drawRect(shown);
        painter.restore();
    }
    QCursor cursor() const override { return Qt::SizeAllCursor; }

private:
    // Returns degrees in the viewport, where y points down, so an increasing angle means a
    // clockwise turn on screen.
    double angleAt(const QPointF &viewportPoint) const
    {
        const QPointF c = view.mapFromImage(QRectF(view.image().rect()).center());
        return std::atan2(viewportPoint.y() - c.y(), viewportPoint.x() - c.x()) * 180 / std::numbers::pi;
    }
    bool crop;
    double startAngle = 0;
    double turned = 0;
};

class CropTool : public BandTool {
public:
    using BandTool::BandTool;
    void doubleClick(QMouseEvent *) override
    {
        // A double click crops only when a crop rectangle is set.
        if (!view.cropRect().isEmpty())
            view.cropToSelection();
    }
    // No band is drawn here. The rectangle goes to the view through setCropRect as the drag goes.
    void paintOverlay(QPainter &) const override {}

protected:
    // While dragging, the rectangle is passed as dragged, not normalized. done() passes the
    // normalized one.
    void changed() override { view.setCropRect(QRectF(toImage(from), toImage(to))); }
    // A click clears the crop rectangle.
    void done(const QRectF &imageRect, bool click) override { view.setCropRect(click ? QRectF() : imageRect); }
};

} // namespace

// Makes a new tool for the mode. The four painting modes share BrushTool, which branches on the
// mode. Modes not listed give nullptr.
std::unique_ptr<Tool> CreateImageTool(Mode mode, AnnotatedImageView &view)
{
    switch (mode) {
    case Mode::ScrollZoom:
        return std::make_unique<ScrollZoomTool>(view);
    case Mode::ScrollToCursor:
        return std::make_unique<ScrollToCursorTool>(view);
    case Mode::ZoomToRect:
        return std::make_unique<ZoomRectTool>(view);
    case Mode::SelectRect:
        return std::make_unique<SelectShapeTool>(view, false);
    case Mode::SelectEllipse:
        return std::make_unique<SelectShapeTool>(view, true);
    case Mode::SelectPolygon:
        return std::make_unique<SelectPolygonTool>(view);
    case Mode::SelectLasso:
        return std::make_unique<LassoTool>(view);
    case Mode::SelectColor:
        return std::make_unique<SelectColorTool>(view);
    case Mode::MeasureLength:
        return std::make_unique<MeasureLengthTool>(view);
    case Mode::MeasureArea:
        return std::make_unique<MeasureAreaTool>(view);
    case Mode::MeasureCircle:
        return std::make_unique<MeasureCircleTool>(view);
    case Mode::MeasureAngle:
        return std::make_unique<MeasureAngleTool>(view);
    case Mode::PaintBrush:
    case Mode::Eraser:
    case Mode::AlphaFill:
    case Mode::CloneBrush:
        return std::make_unique<BrushTool>(view, mode);
    case Mode::SprayCan:
        return std::make_unique<SprayTool>(view);
    case Mode::FloodFill:
        return std::make_unique<FloodFillTool>(view);
    case Mode::ColorPicker:
        return std::make_unique<ColorPickerTool>(view);
    case Mode::DragRotate:
        return std::make_unique<DragRotateTool>(view, false);
    case Mode::DragRotateCrop:
        return std::make_unique<DragRotateTool>(view, true);
    case Mode::Crop:
        return std::make_unique<CropTool>(view);
    default:
        return nullptr;
    }
}

} // namespace imageview
