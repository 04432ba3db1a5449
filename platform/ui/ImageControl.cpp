/*
 * Shows one QImage, scaled and placed by the Align, AutoSize, Stretch, Proportional and Center
 * settings, and reports mouse presses and moves as signals. Each setter stores its flag, then
 * either repaints or reruns applyAlign and applyAutoSize, which size the control. pictureRect
 * turns the flags into a target rectangle, and paintEvent draws into it, going through a cached
 * smooth-scaled pixmap when the sizes differ. Alignment follows reparenting through the
 * ParentChange event.
 */
#include "ImageControl.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

ImageControl::ImageControl(QWidget *parent) : QWidget(parent) {}

void ImageControl::setPicture(const QImage &picture)
{
    image = picture;
    // The cache is keyed by size alone, so it must be dropped here; otherwise an old picture of
    // the same drawn size would be shown.
    scaled = QPixmap();
    applyAutoSize();
    updateGeometry();
    update();
}

void ImageControl::setAlign(Align value)
{
    alignment = value;
    applyAlign();
    applyAutoSize();
}

void ImageControl::setAutoSize(bool on)
{
    autoSizing = on;
    applyAutoSize();
}

void ImageControl::setCenter(bool on)
{
    centred = on;
    update();
}

void ImageControl::setProportional(bool on)
{
    keepProportions = on;
    update();
}

void ImageControl::setStretch(bool on)
{
    stretched = on;
    update();
}

QScrollArea *ImageControl::scrollArea() const
{
    QWidget *viewport = parentWidget();
    auto *area = viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
    // The control counts as scrolled only when its parent is the area's own viewport, not just any
    // widget inside the area.
    return area && area->viewport() == viewport ? area : nullptr;
}

void ImageControl::applyAlign()
{
    if (QScrollArea *area = scrollArea()) {
        // The area keeps a resizable widget filling its viewport, and scrolls a fixed one.
        area->setWidgetResizable(alignment == AlignClient);
        return;
    }
    QWidget *parent = parentWidget();
    // Leaving a parent stops filtering its events; a client-aligned control then follows the new
    // parent's resizes through eventFilter.
    if (watchedParent && watchedParent != parent)
        watchedParent->removeEventFilter(this);
    watchedParent = nullptr;
    if (alignment == AlignClient && parent) {
        watchedParent = parent;
        parent->installEventFilter(this);
        setGeometry(parent->contentsRect());
    }
}

void ImageControl::applyAutoSize()
{
    if (autoSizing && alignment == AlignNone && hasPicture())
        resize(image.size());
}

bool ImageControl::event(QEvent *e)
{
    // Reparenting, also into or out of a scroll area, applies the alignment anew.
    if (e->type() == QEvent::ParentChange)
        applyAlign();
    return QWidget::event(e);
}

bool ImageControl::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == watchedParent && e->type() == QEvent::Resize && alignment == AlignClient)
        setGeometry(watchedParent->contentsRect());
    return QWidget::eventFilter(watched, e);
}

QRect ImageControl::pictureRect() const
{
    if (!hasPicture())
        return {};
    const QSize own = image.size();
    QSize drawn = own;
    if (stretched)
        drawn = keepProportions ? own.scaled(size(), Qt::KeepAspectRatio) : size();
    else if (keepProportions && (own.width() > width() || own.height() > height()))
        drawn = own.scaled(size(), Qt::KeepAspectRatio);
    QPoint at(0, 0);
    if (centred)
        at = QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
    return QRect(at, drawn);
}

QSize ImageControl::sizeHint() const
{
    return hasPicture() ? image.size() : QWidget::sizeHint();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    if (!hasPicture())
        return;
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    if (target.size() == image.size()) {
        painter.drawImage(target.topLeft(), image);
        return;
    }
    // Scaling a full page is slow: keep the result until the size changes.
    if (scaled.size() != target.size())
        scaled = QPixmap::fromImage(image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.drawPixmap(target.topLeft(), scaled);
}

void ImageControl::mousePressEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    e->accept();
    emit MouseDown(e->button(), e->modifiers(), at.x(), at.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    e->accept();
    emit MouseMove(e->buttons(), e->modifiers(), at.x(), at.y());
}
