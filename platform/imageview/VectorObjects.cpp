/*
 * Implements the geometry, hit tests and painting of four annotation kinds: freehand polylines,
 * straight lines, boxes and text memos, all in image pixels. Each paint saves and restores the
 * painter, so that one object's pen, brush, clip or composition mode does not carry over to the
 * next. The base class resizes through eight handles on shapeRect and turns a handle drag into a
 * scale-and-move transform, so a kind only needs transform to be moved, turned and resized; lines
 * replace this with their two end points. Hit tests widen the shape by the caller's tolerance, and
 * the stroked kinds add half the pen width.
 */
#include "VectorObjects.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace vect {

namespace {

QPen strokePen(const ObjectStyle &style)
{
    // A round cap and join keep sharp turns of a stroke free of spikes and make a single point a
    // round dot.
    QPen pen(style.penColor, style.penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

QRectF normalizedBounds(const QRectF &r)
{
    return r.normalized();
}

// The handles of a rectangle: corners and edge middles, clockwise from the top left.
QList<QPointF> rectHandles(const QRectF &r)
{
    const QPointF c = r.center();
    return {r.topLeft(),     QPointF(c.x(), r.top()),    r.topRight(),   QPointF(r.right(), c.y()),
            r.bottomRight(), QPointF(c.x(), r.bottom()), r.bottomLeft(), QPointF(r.left(), c.y())};
}

QRectF rectWithHandleAt(QRectF r, int index, const QPointF &to)
{
    // The index follows rectHandles: 0, 2, 4 and 6 are corners and move both coordinates, 1, 3, 5
    // and 7 are edge middles and move one.
    switch (index) {
    case 0:
        r.setTopLeft(to);
        break;
    case 1:
        r.setTop(to.y());
        break;
    case 2:
        r.setTopRight(to);
        break;
    case 3:
        r.setRight(to.x());
        break;
    case 4:
        r.setBottomRight(to);
        break;
    case 5:
        r.setBottom(to.y());
        break;
    case 6:
        r.setBottomLeft(to);
        break;
    case 7:
        r.setLeft(to.x());
        break;
    // An unknown index leaves the rectangle as it was.
    default:
        break;
    }
    // Normalizing lets a drag past the opposite side flip the rectangle instead of leaving a
    // negative size: (0,0,10,10) with handle 4 dragged to (-5,5) becomes x -5, y 0, 5 by 5.
    return r.normalized();
}

} // namespace

qreal DistanceToSegment(const QPointF &point, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const qreal length2 = QPointF::dotProduct(ab, ab);
    // t is the fraction along ab of the point's projection; clamping it measures points beyond an
    // end to that end point. A zero-length segment gives t = 0, the distance to a.
    qreal t = length2 > 0 ? QPointF::dotProduct(point - a, ab) / length2 : 0;
    t = std::clamp<qreal>(t, 0, 1);
    const QPointF nearest = a + t * ab;
    // Example: a (0,0), b (10,0), point (15,3): t = 1.5 clamps to 1, nearest is (10,0), distance
    // hypot(5,3) ≈ 5.83.
    return std::hypot(point.x() - nearest.x(), point.y() - nearest.y());
}

// ---------------------------------------------------------------------------------------------

QRectF VectorObject::boundingRect() const
{
    // Half the pen reaches past the geometry on each side, and one more pixel covers antialiasing;
    // a 4-pixel pen grows the rectangle by 3 on every side.
    const qreal grow = style.penWidth / 2 + 1;
    return shapeRect().adjusted(-grow, -grow, grow, grow);
}

QList<QPointF> VectorObject::handles() const
{
    return rectHandles(shapeRect());
}

void VectorObject::dragHandle(int index, const QPointF &to)
{
    const QRectF from = shapeRect();
    const QRectF target = rectWithHandleAt(from, index, to);
    // Scale about the handle's opposite side; a flat shape (a horizontal stroke) keeps its height.
    const qreal sx = from.width() > 0 ? target.width() / from.width() : 1;
    const qreal sy = from.height() > 0 ? target.height() / from.height() : 1;
    // Applied to a point, the last step runs first: the old top left moves to the origin, is
    // scaled, then moved to the new top left. Example: (0,0,10,10) with handle 3 dragged to x 20
    // gives sx 2 and sy 1, so (10,5) goes to (20,5).
    QTransform m;
    m.translate(target.left(), target.top());
    m.scale(sx, sy);
    m.translate(-from.left(), -from.top());
    // Goes through the kind's own transform, so each kind maps its own geometry.
    transform(m);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<VectorObject> PolyLineObject::clone() const
{
    return std::make_unique<PolyLineObject>(*this);
}

void PolyLineObject::paint(QPainter &painter) const
{
    painter.save();
    painter.setPen(strokePen(style));
    painter.setBrush(Qt::NoBrush);
    // A stroke of one point is drawn as a single dot with the round pen.
    if (points.size() == 1)
        painter.drawPoint(points.first());
    else
        painter.drawPolyline(points);
    painter.restore();
}

QRectF PolyLineObject::shapeRect() const
{
    // The bounds of the points alone, without the pen.
    return points.boundingRect();
}

bool PolyLineObject::contains(const QPointF &point, qreal tolerance) const
{
    const qreal reach = tolerance + style.penWidth / 2;
    if (points.size() == 1)
        return QLineF(point, points.first()).length() <= reach;
    // A hit on any segment between consecutive points counts; an empty stroke is never hit.
    for (qsizetype i = 1; i < points.size(); ++i)
        if (DistanceToSegment(point, points[i - 1], points[i]) <= reach)
            return true;
    return false;
}

void PolyLineObject::transform(const QTransform &matrix)
{
    // Every point is mapped, so a turn turns the stroke itself, unlike boxes, which take the
    // mapped bounds.
    points = matrix.map(points);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<VectorObject> LineObject::clone() const
{
    return std::make_unique<LineObject>(*this);
}

void LineObject::paint(QPainter &painter) const
{
    painter.save();
    painter.setPen(strokePen(style));
    painter.drawLine(start, end);
    painter.restore();
}

QRectF LineObject::shapeRect() const
{
    // Normalized because the end may lie left of or above the start, which would give a negative
    // width or height.
    return normalizedBounds(QRectF(start, end));
}

bool LineObject::contains(const QPointF &point, qreal tolerance) const
{
    return DistanceToSegment(point, start, end) <= tolerance + style.penWidth / 2;
}

void LineObject::transform(const QTransform &matrix)
{
    start = matrix.map(start);
    end = matrix.map(end);
}

QList<QPointF> LineObject::handles() const
{
    // Only the two end points are handles: index 0 moves the start and any other index the end.
    return {start, end};
}

void LineObject::dragHandle(int index, const QPointF &to)
{
    (index == 0 ? start : end) = to;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<VectorObject> BoxObject::clone() const
{
    return std::make_unique<BoxObject>(*this);
}

void BoxObject::paint(QPainter &painter) const
{
    painter.save();
    if (style.boxHighlight) {
        // A highlighter: darkens by the colour, so that dark print stays readable under it.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        // Fill only: a highlight box has no outline.
        painter.fillRect(rect, style.brushColor);
    } else {
        painter.setBrush(style.brushStyle == BrushStyle::Solid ? QBrush(style.brushColor) : QBrush(Qt::NoBrush));
        // A square cap and miter join keep the box corners sharp, unlike the round pen of strokes.
        QPen pen(style.penColor, style.penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(rect);
    }
    painter.restore();
}

bool BoxObject::contains(const QPointF &point, qreal tolerance) const
{
    const qreal reach = tolerance + style.penWidth / 2;
    // Every point inside the widened rectangle hits, whether the box is filled or not.
    return rect.adjusted(-reach, -reach, reach, reach).contains(point);
}

void BoxObject::transform(const QTransform &matrix)
{
    // mapRect gives the upright bounds of the mapped rectangle, so a 10 by 10 box turned by 45
    // degrees grows to about 14.1 by 14.1.
    rect = matrix.mapRect(rect).normalized();
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<VectorObject> MemoObject::clone() const
{
    return std::make_unique<MemoObject>(*this);
}

QRectF MemoObject::textRect() const
{
    // The margin grows with the font: a 30-pixel font gives 5, and any size below 12 gives the
    // minimum of 2.
    const qreal margin = std::max<qreal>(2, style.fontPixelSize / 6);
    return rect.adjusted(margin, margin, -margin, -margin);
}

void MemoObject::paint(QPainter &painter) const
{
    painter.save();
    if (style.brushStyle == BrushStyle::Solid)
        painter.fillRect(rect, style.brushColor);

    QFont font(style.fontFamily);
    // Rounded to whole pixels and kept at least 1, so a tiny scaled font size still makes a valid
    // font.
    font.setPixelSize(std::max(1, qRound(style.fontPixelSize)));
    const QRectF area = textRect();
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // Paragraphs: QTextLayout treats the line separator as a break.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(laidOut);
    const QFontMetricsF metrics(font);
    qreal y = 0;
    layout.beginLayout();
    // Creates lines until the text is used up, each as wide as the text area (at least 1) and
    // stacked at the font's line spacing from y 0.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(1, area.width()));
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
    }
    layout.endLayout();

    // Text that runs past the bottom of the box is cut off at the box edge.
    painter.setClipRect(rect);
    if (style.memoCharsBrushStyle == BrushStyle::Solid) {
        // The background goes only behind each line's characters, as wide as that line's text, so
        // empty lines get none.
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (line.naturalTextWidth() > 0)
                painter.fillRect(
                    QRectF(area.topLeft() + line.position(), QSizeF(line.naturalTextWidth(), line.height())),
                    style.brushColor);
        }
    }
    painter.setPen(style.fontColor);
    // Line positions are relative to the layout's origin, so drawing at the text area's corner
    // places them inside the margin.
    layout.draw(&painter, area.topLeft());
    // Clipping ends before the border, so the half of the border pen that lies outside the box is
    // drawn too.
    painter.setClipping(false);

    if (style.memoBorderPenStyle != Qt::NoPen) {
        QPen border(style.penColor, style.penWidth, style.memoBorderPenStyle, Qt::SquareCap, Qt::MiterJoin);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
    }
    painter.restore();
}

bool MemoObject::contains(const QPointF &point, qreal tolerance) const
{
    // The pen width is not added here: a memo hits anywhere inside its box widened by the
    // tolerance.
    return rect.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(point);
}

void MemoObject::transform(const QTransform &matrix)
{
    rect = matrix.mapRect(rect).normalized();
}

} // namespace vect
