/*
 * Draws a ruler along the top or left edge of the image view and turns drags that start on it into
 * guide lines. Positions are converted to image coordinates through the view, assuming the ruler
 * lies flush with the viewport along its length. Labels are in the view's units, using
 * pixelsPerUnit and the zoom. A press adds a guide at position 0, each move sets that guide's
 * position through setGuides, and a release inside the ruler removes the guide again. dragged
 * links these calls and is -1 when no drag is under way.
 */
#include "ImageViewTools.h"

#include <QPainter>
#include <cmath>

namespace imageview {

Ruler::Ruler(Qt::Orientation orientation, AnnotatedImageView &view)
    : QWidget(&view), orientation(orientation), view(view)
{
    // The top ruler makes horizontal guides, so its cursor is the vertical split cursor, and the
    // left ruler the other way round.
    setCursor(orientation == Qt::Horizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
    // paintEvent fills the whole rectangle first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double Ruler::imagePosition(const QPoint &rulerPoint) const
{
    // The ruler lies flush with the viewport along its length.
    const QPointF inViewport = orientation == Qt::Horizontal ? QPointF(rulerPoint.x(), 0) : QPointF(0, rulerPoint.y());
    // Only the coordinate along the ruler is meaningful; the other one is fixed at 0.
    const QPointF at = view.mapToImage(inViewport);
    return orientation == Qt::Horizontal ? at.x() : at.y();
}

void Ruler::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(246, 246, 246));
    painter.setPen(QColor(150, 150, 150));
    if (orientation == Qt::Horizontal)
        painter.drawLine(0, height() - 1, width(), height() - 1);
    else
        painter.drawLine(width() - 1, 0, width() - 1, height());
    if (view.image().isNull())
        return;

    // Units a label apart: 1, 2 or 5 times a power of ten, at least 60 screen pixels.
    const double screenPerUnit = view.pixelsPerUnit() * view.zoom() / 100.0;
    // Example: with 1 image pixel per unit at 100%, 60/1 gives log10 1.78, floor 1, so step starts
    // at 10. 10, 20 and 50 are all below 60 screen pixels, so k = 10 makes the step 100.
    double step = std::pow(10.0, std::floor(std::log10(60.0 / screenPerUnit)));
    for (double k : {1.0, 2.0, 5.0, 10.0}) {
        if (step * k * screenPerUnit >= 60) {
            step *= k;
            break;
        }
    }
    const double minor = step / 10;
    const int length = orientation == Qt::Horizontal ? width() : height();
    // The first and last unit currently visible bound the loop. The start is rounded down to a
    // minor tick, so the ticks line up with whole multiples of minor.
    const double firstUnit = imagePosition(QPoint(0, 0)) / view.pixelsPerUnit();
    const double lastUnit =
        imagePosition(orientation == Qt::Horizontal ? QPoint(length, 0) : QPoint(0, length)) / view.pixelsPerUnit();
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(QColor(60, 60, 60));
    // The index is rounded from u/minor rather than counted, so float drift from repeated
    // additions does not shift the 10 and 5 pattern. Every tenth minor tick is long (Thickness - 4
    // = 18 px) and carries a label, every fifth is 7 px, and the rest are 4 px.
    for (double u = std::floor(firstUnit / minor) * minor; u <= lastUnit; u += minor) {
        const QPointF at = view.mapFromImage(QPointF(u * view.pixelsPerUnit(), u * view.pixelsPerUnit()));
        const double pos = orientation == Qt::Horizontal ? at.x() : at.y();
        const long index = std::lround(u / minor);
        const int tick = index % 10 == 0 ? Thickness - 4 : index % 5 == 0 ? 7 : 4;
        if (orientation == Qt::Horizontal)
            painter.drawLine(QPointF(pos, height() - tick), QPointF(pos, height()));
        else
            painter.drawLine(QPointF(width() - tick, pos), QPointF(width(), pos));
        if (index % 10 == 0) {
            // The label is rounded to a multiple of step to hide the same drift, and printed with
            // at most 6 significant digits.
            const QString label = QString::number(std::lround(u / step) * step, 'g', 6);
            if (orientation == Qt::Horizontal) {
                painter.drawText(QPointF(pos + 2, 10), label);
            } else {
                painter.save();
                // Labels on the vertical ruler are drawn turned a quarter counter-clockwise,
                // reading upwards next to their tick.
                painter.translate(10, pos - 2);
                painter.rotate(-90);
                painter.drawText(QPointF(0, 0), label);
                painter.restore();
            }
        }
    }
}

// A drag out of the ruler makes a guide across the picture; a guide dragged back onto it goes.
void Ruler::mousePressEvent(QMouseEvent *event)
{
    // Presses do nothing while guides are hidden, and so do moves and releases, since dragged
    // stays -1.
    if (event->button() != Qt::LeftButton || !view.guidesShown())
        return;
    std::vector<AnnotatedImageView::Guide> lines = view.guides();
    const Qt::Orientation across = orientation == Qt::Horizontal ? Qt::Horizontal : Qt::Vertical;
    // The new guide starts at position 0 until the first move places it. The guide list is always
    // read back from the view and written whole.
    lines.push_back({across, 0});
    dragged = int(lines.size()) - 1;
    view.setGuides(lines);
}

void Ruler::mouseMoveEvent(QMouseEvent *event)
{
    if (dragged < 0)
        return;
    std::vector<AnnotatedImageView::Guide> lines = view.guides();
    // Through the view, which holds both the ruler and the viewport.
    const QPoint inViewport = view.viewport()->mapFrom(&view, mapTo(&view, event->position().toPoint()));
    // The ruler has the mouse grab for the whole drag, so positions outside its own rectangle
    // still arrive here.
    const QPointF at = view.mapToImage(inViewport);
    // A horizontal guide made from the top ruler follows the y coordinate; a vertical one follows
    // x.
    lines[size_t(dragged)].position = orientation == Qt::Horizontal ? at.y() : at.x();
    view.setGuides(lines);
}

void Ruler::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragged < 0)
        return;
    std::vector<AnnotatedImageView::Guide> lines = view.guides();
    // A release inside the ruler, either dragged back or never moved out, deletes the guide.
    if (rect().contains(event->position().toPoint()))
        lines.erase(lines.begin() + dragged);
    dragged = -1;
    view.setGuides(lines);
}

} // namespace imageview
