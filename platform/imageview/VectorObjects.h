#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <memory>

class QPainter;
class QTransform;

// The annotation objects that an image view draws over its picture. Geometry is in image pixels,
// so that what the view shows is what merging the objects into the picture writes.
namespace vect {

enum class ObjectKind { PolyLine, Line, Box, Memo };
enum class BrushStyle { Solid, Clear };
// How a freehand stroke ends: at the release of the mouse button, or at a double click (strokes
// drawn in between join the same polyline).
enum class PolyLineEnding { DoubleClick, MouseUp };

// The look of one object. The layer keeps one as the template for the next object drawn; there
// the two sizes are screen pixels, which the drawing tool turns into image pixels at the zoom the
// object is drawn at, so that a note looks the same on a small photo and on a fitted A4 scan.
struct ObjectStyle {
    QColor penColor = QColor(255, 0, 0);
    qreal penWidth = 2;
    QColor brushColor = QColor(255, 255, 255);
    BrushStyle brushStyle = BrushStyle::Clear;
    bool boxHighlight = false;                          // a box painted as a highlighter pen
    BrushStyle memoCharsBrushStyle = BrushStyle::Solid; // background behind a memo's characters
    Qt::PenStyle memoBorderPenStyle = Qt::SolidLine;
    QString fontFamily = QStringLiteral("Arial");
    qreal fontPixelSize = 16;
    QColor fontColor = QColor(0, 0, 0);
    PolyLineEnding polyLineEnding = PolyLineEnding::DoubleClick;

    bool operator==(const ObjectStyle &) const = default;
};

class VectorObject {
public:
    virtual ~VectorObject() = default;
    virtual ObjectKind kind() const = 0;
    virtual std::unique_ptr<VectorObject> clone() const = 0;

    // Paints in image coordinates.
    virtual void paint(QPainter &painter) const = 0;
    // The geometry that the selection handles frame.
    virtual QRectF shapeRect() const = 0;
    // Everything that painting may touch.
    virtual QRectF boundingRect() const;
    virtual bool contains(const QPointF &point, qreal tolerance) const = 0;
    // Moves, turns or scales the geometry (boxes stay upright: they take the mapped bounds).
    virtual void transform(const QTransform &matrix) = 0;

    // Handles for resizing: by default the corners and edge middles of shapeRect, clockwise
    // from the top left.
    virtual QList<QPointF> handles() const;
    virtual void dragHandle(int index, const QPointF &to);

    int handle() const { return objectHandle; }
    ObjectStyle style;

protected:
    VectorObject() = default;
    VectorObject(const VectorObject &) = default;

private:
    friend class VectorLayer;
    int objectHandle = -1;
};

class PolyLineObject : public VectorObject {
public:
    ObjectKind kind() const override { return ObjectKind::PolyLine; }
    std::unique_ptr<VectorObject> clone() const override;
    void paint(QPainter &painter) const override;
    QRectF shapeRect() const override;
    bool contains(const QPointF &point, qreal tolerance) const override;
    void transform(const QTransform &matrix) override;

    QPolygonF points;
};

class LineObject : public VectorObject {
public:
    ObjectKind kind() const override { return ObjectKind::Line; }
    std::unique_ptr<VectorObject> clone() const override;
    void paint(QPainter &painter) const override;
    QRectF shapeRect() const override;
    bool contains(const QPointF &point, qreal tolerance) const override;
    void transform(const QTransform &matrix) override;
    QList<QPointF> handles() const override;
    void dragHandle(int index, const QPointF &to) override;

    QPointF start, end;
};

class BoxObject : public VectorObject {
public:
    ObjectKind kind() const override { return ObjectKind::Box; }
    std::unique_ptr<VectorObject> clone() const override;
    void paint(QPainter &painter) const override;
    QRectF shapeRect() const override { return rect; }
    bool contains(const QPointF &point, qreal tolerance) const override;
    void transform(const QTransform &matrix) override;

    QRectF rect;
};

// A text box: the text wraps inside the box.
class MemoObject : public VectorObject {
public:
    ObjectKind kind() const override { return ObjectKind::Memo; }
    std::unique_ptr<VectorObject> clone() const override;
    void paint(QPainter &painter) const override;
    QRectF shapeRect() const override { return rect; }
    bool contains(const QPointF &point, qreal tolerance) const override;
    void transform(const QTransform &matrix) override;

    // Where the text stands inside the box (the editor over the view uses the same margin).
    QRectF textRect() const;

    QRectF rect;
    QString text;
};

// Distance from a point to a segment, for hit tests.
qreal DistanceToSegment(const QPointF &point, const QPointF &a, const QPointF &b);

} // namespace vect
