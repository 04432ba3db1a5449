#pragma once

#include "AnnotatedImageView.h"

#include <QCursor>
#include <QMouseEvent>
#include <memory>

class QKeyEvent;
class QPainter;

// The mouse modes of AnnotatedImageView, one small class each. A tool sees the mouse in viewport
// coordinates and works on the view through its public interface; the view paints the tool's
// overlay (what is being drawn) over everything else.
namespace imageview {

class Tool {
public:
    explicit Tool(AnnotatedImageView &view) : view(view) {}
    virtual ~Tool() = default;

    virtual void press(QMouseEvent *) {}
    virtual void move(QMouseEvent *) {}
    virtual void release(QMouseEvent *) {}
    virtual void doubleClick(QMouseEvent *event) { press(event); }
    // Esc: ends what is being drawn (kept when it is complete enough, else dropped).
    virtual void finish() {}
    virtual void paintOverlay(QPainter &) const {}
    virtual QCursor cursor() const { return Qt::ArrowCursor; }
    // True while a drag or a drawing is under way.
    virtual bool busy() const { return false; }

protected:
    QPointF toImage(const QPointF &viewportPoint) const { return view.mapToImage(viewportPoint); }
    QPointF toView(const QPointF &imagePoint) const { return view.mapFromImage(imagePoint); }
    // Screen pixels in image pixels at the current zoom.
    double imageLength(double screenPixels) const { return screenPixels * 100.0 / view.zoom(); }
    void repaint() const;
    // The view's picture, replaced in place by painting tools (they saved an undo step first).
    QImage &picture() const { return view.picture; }
    // After a change of the whole picture, or of one area of it (a brush stroke under way).
    void pictureEdited() const;
    void pictureAreaEdited(const QRect &area) const;

    AnnotatedImageView &view;
};

// A tool whose work is one drag of the left button; Esc drops the drag under way.
class DragTool : public Tool {
public:
    using Tool::Tool;
    void finish() override
    {
        dragging = false;
        repaint();
    }
    bool busy() const override { return dragging; }

protected:
    // The left button's release that ends a drag under way.
    bool endsDrag(const QMouseEvent *event) const { return event->button() == Qt::LeftButton && dragging; }
    bool dragging = false;
};

// Straight-line distance between two points.
double Distance(const QPointF &a, const QPointF &b);
// Turns the painter from viewport coordinates to the view's image coordinates at its zoom.
void MapPainterToImage(QPainter &painter, const AnnotatedImageView &view);

std::unique_ptr<Tool> CreateVectorTool(AnnotatedImageView::MouseMode mode, AnnotatedImageView &view);
std::unique_ptr<Tool> CreateImageTool(AnnotatedImageView::MouseMode mode, AnnotatedImageView &view);

// The rulers along the top and the left of the view; guides are dragged out of them.
class Ruler : public QWidget {
public:
    Ruler(Qt::Orientation orientation, AnnotatedImageView &view);
    static constexpr int Thickness = 22;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double imagePosition(const QPoint &rulerPoint) const;
    Qt::Orientation orientation;
    AnnotatedImageView &view;
    int dragged = -1; // index of the guide being dragged
};

} // namespace imageview
