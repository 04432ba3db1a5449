// The image view's painting and its mouse and keyboard input, which go to the current tool.

#include "AnnotatedImageView.h"

#include "ImageViewTools.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

constexpr int HandleSize = 7;

} // namespace

// ---------------------------------------------------------------------------------------------
// Painting

void AnnotatedImageView::paintEvent(QPaintEvent *event)
{
    // All painting is on the viewport widget, in its coordinates unless a transform is set.
    QPainter painter(viewport());
    // Clipping to the exposed region limits every fill and scale below to that area.
    painter.setClipRegion(event->region());
    painter.fillRect(viewport()->rect(), background);
    // The notice is centred when there is no picture; otherwise it is drawn top-left over the
    // picture.
    if (!notice.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8),
                         int(picture.isNull() ? Qt::AlignCenter : Qt::AlignTop | Qt::AlignLeft) | Qt::TextWordWrap,
                         notice);
    }
    // The reduced preview is stretched to previewPageSize in image coordinates, so it covers the
    // place where the full page will appear.
    if (picture.isNull() && !preview.isNull()) {
        // The quick first picture of a page on its way, drawn where the page will be.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(mapFromImage(QRectF(QPointF(0, 0), QSizeF(previewPageSize))), preview,
                          QRectF(preview.rect()));
    }
    if (!picture.isNull()) {
        const QRectF target = mapFromImage(QRectF(picture.rect()));
        // Fast linear resampling whenever the picture is not shown pixel for pixel.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, zoomPercent != 100);
        // Only the exposed part is scaled: the painter's clip limits the work to it.
        const QImage &shown = display.isNull() ? picture : display;
        // display, when set, is drawn in place of picture, stretched to the picture's mapped
        // rectangle.
        painter.drawImage(target, shown, QRectF(shown.rect()));

        painter.save();
        // Objects are drawn in image coordinates: a shift to the origin, then a scale by the zoom.
        // The painter state is restored afterwards.
        painter.translate(origin());
        painter.scale(zoomPercent / 100.0, zoomPercent / 100.0);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (int i = 0; i < objects.count(); ++i) {
            const vect::VectorObject *object = objects.at(i);
            if (object->handle() == editedMemo && memoEditor) {
                // The editor shows the text while it is typed.
                auto copy = object->clone();
                // The clone is drawn with its text removed, so the frame and fill show without a
                // second copy of the editor's text.
                static_cast<vect::MemoObject &>(*copy).text.clear();
                copy->paint(painter);
            } else {
                object->paint(painter);
            }
        }
        painter.restore();
    }
    // The overlays are layered in this order: selection, handles, guides, the tool's overlay, and
    // the measurement box on top.
    paintSelection(painter);
    paintHandles(painter);
    if (showGuides)
        paintGuides(painter);
    if (tool)
        tool->paintOverlay(painter);
    if (!measured.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        // The box is the bold text's bounds padded by 6 px across and 3 px down, placed 8 px from
        // the bottom-left corner of the viewport.
        const QRect box = painter.fontMetrics().boundingRect(measured).adjusted(-6, -3, 6, 3);
        const QRect at(QPoint(8, viewport()->height() - box.height() - 8), box.size());
        painter.fillRect(at, QColor(255, 255, 225, 230));
        painter.setPen(Qt::black);
        painter.drawRect(at.adjusted(0, 0, -1, -1));
        painter.drawText(at, Qt::AlignCenter, measured);
    }
}

void AnnotatedImageView::paintSelection(QPainter &painter) const
{
    // The crop preview darkens the viewport outside the crop rectangle by subtracting one path
    // from the other, then outlines the rectangle.
    if (!cropArea.isEmpty()) {
        const QRectF r = mapFromImage(cropArea);
        QPainterPath outside;
        outside.addRect(QRectF(viewport()->rect()));
        QPainterPath inside;
        inside.addRect(r);
        painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 110));
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.drawRect(r);
    }
    if (selectedArea.isEmpty())
        return;
    painter.save();
    painter.translate(origin());
    painter.scale(zoomPercent / 100.0, zoomPercent / 100.0);
    const QPainterPath path = selectedArea;
    // A width of 0 is a cosmetic pen, 1 device pixel at any zoom. White underneath and black
    // dashes on top keep the outline visible on any picture.
    QPen white(Qt::white, 0);
    painter.setPen(white);
    painter.drawPath(path);
    QPen ants(Qt::black, 0, Qt::CustomDashLine);
    ants.setDashPattern({4, 4});
    // Changing antsOffset shifts the 4-on, 4-off dashes along the path.
    ants.setDashOffset(antsOffset);
    painter.setPen(ants);
    painter.drawPath(path);
    painter.restore();
}

void AnnotatedImageView::paintHandles(QPainter &painter) const
{
    for (const vect::VectorObject *object : objects.selected()) {
        painter.setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Outlines and handles are mapped to the viewport one by one, so they keep a fixed screen
        // size at every zoom.
        painter.drawRect(mapFromImage(object->shapeRect()));
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        for (const QPointF &handle : object->handles()) {
            const QPointF at = mapFromImage(handle);
            // Each handle is a 7 px square centred on its point.
            painter.drawRect(QRectF(at.x() - HandleSize / 2.0, at.y() - HandleSize / 2.0, HandleSize, HandleSize));
        }
    }
}

void AnnotatedImageView::paintGuides(QPainter &painter) const
{
    painter.setPen(QPen(QColor(0, 160, 220), 1, Qt::DashLine));
    for (const Guide &guide : guideLines) {
        if (guide.orientation == Qt::Horizontal) {
            // A guide's image position is mapped to the viewport, and the line spans the whole
            // viewport width or height.
            const double y = mapFromImage(QPointF(0, guide.position)).y();
            painter.drawLine(QPointF(0, y), QPointF(viewport()->width(), y));
        } else {
            const double x = mapFromImage(QPointF(guide.position, 0)).x();
            painter.drawLine(QPointF(x, 0), QPointF(x, viewport()->height()));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Input

void AnnotatedImageView::mousePressEvent(QMouseEvent *event)
{
    // A middle-button drag scrolls in every mode.
    if (event->button() == Qt::MiddleButton) {
        // Panning bypasses the tool, and moves keep going to the pan until the middle button is
        // released.
        panning = true;
        panFrom = event->position().toPoint();
        return;
    }
    if (tool)
        tool->press(event);
}

void AnnotatedImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (panning) {
        const QPoint at = event->position().toPoint();
        // The view scrolls by the mouse's movement reversed. Moving 10 px right scrolls 10 px
        // left, so the picture follows the mouse.
        scrollBy(panFrom - at);
        panFrom = at;
        return;
    }
    if (tool)
        tool->move(event);
}

void AnnotatedImageView::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle release only ends panning and never reaches the tool.
    if (event->button() == Qt::MiddleButton) {
        panning = false;
        return;
    }
    if (tool)
        tool->release(event);
}

void AnnotatedImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A middle double click reaches neither the pan nor the tool.
    if (tool && event->button() != Qt::MiddleButton)
        tool->doubleClick(event);
}

void AnnotatedImageView::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms about the point under the mouse.
    const int delta = event->angleDelta().y();
    // With no vertical delta or no picture, the event is ignored so it can go to the parent.
    if (delta == 0 || picture.isNull()) {
        event->ignore();
        return;
    }
    // Each 120-unit notch multiplies the zoom by 1.25. From 100%, one notch up gives 125% and one
    // down gives 80%.
    zoomAt(zoomPercent * std::pow(1.25, delta / 120.0), event->position());
    event->accept();
}

void AnnotatedImageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Esc belongs to the view while it has the focus: it ends what is being drawn.
        finishInteraction();
        // Esc is accepted, so it does not travel on to the parent.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter crops only in crop mode and only with a crop rectangle set. Otherwise the key goes
        // to the base class.
        if (mode == MouseMode::Crop && !cropArea.isEmpty()) {
            cropToSelection();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
