#include "AnnotatedImageView.h"

#include "ImageViewTools.h"
#include "platform/imaging/ImageFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr double MinZoom = 0.5;
constexpr double MaxZoom = 10000;

QImage oriented(const QImage &image, QImageIOHandler::Transformations how)
{
    if (how == QImageIOHandler::TransformationNone)
        return image;
    QImage out = image.mirrored(how & QImageIOHandler::TransformationMirror, how & QImageIOHandler::TransformationFlip);
    if (how & QImageIOHandler::TransformationRotate90)
        out = out.transformed(QTransform().rotate(90));
    return out;
}

} // namespace

AnnotatedImageView::AnnotatedImageView(QWidget *parent)
    : QAbstractScrollArea(parent), antsTimer(new QTimer(this)), animation(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    connect(&objects, &vect::VectorLayer::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&objects, &vect::VectorLayer::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&objects, &vect::VectorLayer::objectRemoved, this, [this](int handle) {
        if (handle == editedMemo) {
            // The text box under the editor is going: its text goes with it.
            editedMemo = -1;
            finishMemoEdit();
        }
    });

    antsTimer->setInterval(150);
    connect(antsTimer, &QTimer::timeout, this, [this] {
        antsOffset = (antsOffset + 1) % 8;
        viewport()->update();
    });
    animation->setSingleShot(true);
    connect(animation, &QTimer::timeout, this, &AnnotatedImageView::advanceAnimation);

    topRuler = new imageview::Ruler(Qt::Horizontal, *this);
    leftRuler = new imageview::Ruler(Qt::Vertical, *this);
    topRuler->hide();
    leftRuler->hide();
}

AnnotatedImageView::~AnnotatedImageView()
{
    tool.reset();
    if (memoEditor)
        memoEditor->removeEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// The picture

void AnnotatedImageView::setImage(const QImage &image)
{
    finishInteraction();
    picture = image;
    pictureReplaced();
}

// The screen draws from a 32-bit picture. One in that layout already is drawn from as it is;
// others get a converted copy, kept in step by pictureAreaChanged.
static bool drawnAsItIs(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

void AnnotatedImageView::pictureReplaced()
{
    if (picture.isNull() || drawnAsItIs(picture))
        display = QImage();
    else
        display = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
    if (fitKind != FitKind::None)
        refit();
    updateScrollBars();
    layoutRulers();
    placeMemoEditor();
    viewport()->update();
    emit imageChanged();
}

void AnnotatedImageView::pictureAreaChanged(const QRect &area)
{
    const QRect r = area & picture.rect();
    if (r.isEmpty())
        return;
    if (drawnAsItIs(picture)) {
        display = QImage();
        viewport()->update(mapFromImage(QRectF(r)).toAlignedRect().adjusted(-2, -2, 2, 2));
        return;
    }
    if (display.size() != picture.size() || display.isNull()) {
        pictureReplaced();
        return;
    }
    QPainter painter(&display);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(r.topLeft(), picture, r);
    painter.end();
    viewport()->update(mapFromImage(QRectF(r)).toAlignedRect().adjusted(-2, -2, 2, 2));
}

bool AnnotatedImageView::loadFromFile(const QString &path)
{
    finishInteraction();
    const QByteArray bytes = ImageFile::ReadAll(path); // raises when the file cannot be opened
    ImageFile::DecodeNote note;
    QImage loaded = ImageFile::DecodeForDisplay(bytes, path, &note);
    source.Loaded(path, bytes, loaded, note.damaged);
    if (loaded.isNull())
        notice = tr("This file cannot be shown: %1.").arg(note.reason);
    else if (note.damaged)
        notice = tr("The file is damaged: only the part that could be read is shown.");
    else
        notice.clear();

    // Every frame of a file that holds several.
    animation->stop();
    frameImages.clear();
    frameDelays.clear();
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (autoOrient && !loaded.isNull())
            loaded = oriented(loaded, reader.transformation());
        if (reader.supportsAnimation() && reader.imageCount() > 1) {
            QImage next;
            while (reader.read(&next)) {
                frameImages.push_back(next);
                frameDelays.push_back(std::max(20, reader.nextImageDelay()));
            }
            if (frameImages.size() < 2) {
                frameImages.clear();
                frameDelays.clear();
            }
        }
    }
    frames = frameImages.empty() ? 1 : int(frameImages.size());
    frame = 0;
    if (!frameImages.empty())
        loaded = frameImages.front();

    lastFile = path;
    savedResolution = 0;
    picture = loaded;
    selectedArea = QPainterPath();
    antsTimer->stop();
    cropArea = QRectF();
    clearUndo();
    pictureReplaced();
    autoFit();
    emit selectionChanged();
    emit framesChanged();
    return !loaded.isNull();
}

void AnnotatedImageView::saveToFile(const QString &path)
{
    source.Save(picture, path, savedResolution);
    lastFile = path;
}

void AnnotatedImageView::showFrame(int index)
{
    if (frameImages.empty() || index < 0 || index >= frames || index == frame || working)
        return;
    finishInteraction();
    frame = index;
    picture = frameImages[size_t(index)];
    pictureReplaced();
    emit framesChanged();
}

void AnnotatedImageView::setAnimating(bool on)
{
    if (on && frames > 1)
        animation->start(frameDelays[size_t(frame)]);
    else
        animation->stop();
    emit framesChanged();
}

bool AnnotatedImageView::isAnimating() const
{
    return animation->isActive();
}

void AnnotatedImageView::advanceAnimation()
{
    if (frames < 2)
        return;
    if (frame + 1 < frames)
        showFrame(frame + 1);
    else if (loopPlayback)
        showFrame(0);
    else {
        emit framesChanged();
        return; // played once: stop on the last frame
    }
    animation->start(frameDelays[size_t(frame)]);
}

// ---------------------------------------------------------------------------------------------
// Zoom and scrolling

void AnnotatedImageView::setBackgroundColor(const QColor &color)
{
    background = color;
    viewport()->update();
}

QSizeF AnnotatedImageView::contentSize() const
{
    return QSizeF(picture.size()) * (zoomPercent / 100.0);
}

QPointF AnnotatedImageView::origin() const
{
    const QSizeF content = contentSize();
    const QSize port = viewport()->size();
    const double x =
        content.width() <= port.width() ? (port.width() - content.width()) / 2 : -horizontalScrollBar()->value();
    const double y =
        content.height() <= port.height() ? (port.height() - content.height()) / 2 : -verticalScrollBar()->value();
    return QPointF(std::floor(x), std::floor(y));
}

QPointF AnnotatedImageView::mapToImage(const QPointF &viewportPoint) const
{
    return (viewportPoint - origin()) * (100.0 / zoomPercent);
}

QPointF AnnotatedImageView::mapFromImage(const QPointF &imagePoint) const
{
    return imagePoint * (zoomPercent / 100.0) + origin();
}

QRectF AnnotatedImageView::mapFromImage(const QRectF &imageRect) const
{
    return QRectF(mapFromImage(imageRect.topLeft()), mapFromImage(imageRect.bottomRight()));
}

void AnnotatedImageView::updateScrollBars()
{
    const QSizeF content = contentSize();
    const QSize port = viewport()->size();
    const int w = int(std::floor(content.width())), h = int(std::floor(content.height()));
    horizontalScrollBar()->setRange(0, std::max(0, w - port.width()));
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setRange(0, std::max(0, h - port.height()));
    verticalScrollBar()->setPageStep(port.height());
}

void AnnotatedImageView::applyZoom(double percent, const QPointF &anchor, bool keepFit)
{
    percent = std::clamp(percent, MinZoom, MaxZoom);
    if (!keepFit)
        fitKind = FitKind::None;
    if (percent == zoomPercent)
        return;
    const QPointF fixed = mapToImage(anchor);
    zoomPercent = percent;
    updateScrollBars();
    const QPointF now = mapFromImage(fixed);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(now.x() - anchor.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(now.y() - anchor.y())));
    placeMemoEditor();
    if (topRuler->isVisible()) {
        topRuler->update();
        leftRuler->update();
    }
    viewport()->update();
    emit zoomChanged(zoomPercent);
}

void AnnotatedImageView::setZoom(double percent)
{
    applyZoom(percent, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0), false);
}

void AnnotatedImageView::zoomAt(double percent, const QPointF &viewportPoint)
{
    applyZoom(percent, viewportPoint, false);
}

void AnnotatedImageView::refit()
{
    if (picture.isNull())
        return;
    const QSize room = maximumViewportSize();
    const double byWidth = 100.0 * room.width() / picture.width();
    const double byHeight = 100.0 * room.height() / picture.height();
    double z = zoomPercent;
    switch (fitKind) {
    case FitKind::Whole:
        z = std::min(byWidth, byHeight);
        break;
    case FitKind::Width:
        // The vertical scroll bar will take its room when the height does not fit.
        z = picture.height() * byWidth / 100.0 > room.height()
                ? 100.0 * (room.width() - verticalScrollBar()->sizeHint().width()) / picture.width()
                : byWidth;
        break;
    case FitKind::Height:
        z = picture.width() * byHeight / 100.0 > room.width()
                ? 100.0 * (room.height() - horizontalScrollBar()->sizeHint().height()) / picture.height()
                : byHeight;
        break;
    case FitKind::None:
        return;
    }
    if (!fitStretchSmall)
        z = std::min(z, 100.0);
    applyZoom(z, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0), true);
}

void AnnotatedImageView::fit(bool stretchSmall)
{
    fitKind = FitKind::Whole;
    fitStretchSmall = stretchSmall;
    refit();
}

void AnnotatedImageView::fitToWidth()
{
    fitKind = FitKind::Width;
    fitStretchSmall = true;
    refit();
}

void AnnotatedImageView::fitToHeight()
{
    fitKind = FitKind::Height;
    fitStretchSmall = true;
    refit();
}

void AnnotatedImageView::autoFit()
{
    if (picture.isNull() || fitKind != FitKind::None)
        return;
    const QSize room = maximumViewportSize();
    const bool larger = picture.width() > room.width() || picture.height() > room.height();
    if ((larger && shrinkLarge) || (!larger && stretchSmallOnes)) {
        fitKind = FitKind::Whole;
        fitStretchSmall = stretchSmallOnes;
        refit();
        fitKind = FitKind::None; // automatic fits do not stick
    }
}

void AnnotatedImageView::setAutoShrink(bool on)
{
    shrinkLarge = on;
    autoFit();
}

void AnnotatedImageView::setAutoStretch(bool on)
{
    stretchSmallOnes = on;
    autoFit();
}

void AnnotatedImageView::zoomToRect(const QRectF &imageRect)
{
    const QRectF r = imageRect.normalized();
    if (r.width() < 1 || r.height() < 1)
        return;
    const QSize room = viewport()->size();
    const double z = std::min(100.0 * room.width() / r.width(), 100.0 * room.height() / r.height());
    applyZoom(z, QPointF(room.width() / 2.0, room.height() / 2.0), false);
    centreOn(r.center());
}

double AnnotatedImageView::nextZoomStep(bool up) const
{
    static const double steps[] = {1,   2,   5,   10,  15,  20,  25,  33.33, 50,   66.67, 75,   100,  125,
                                   150, 200, 300, 400, 500, 600, 800, 1000,  1200, 1600,  2400, 3200, 6400};
    if (up) {
        for (double s : steps)
            if (s > zoomPercent + 0.01)
                return s;
        return zoomPercent * 2;
    }
    for (auto it = std::rbegin(steps); it != std::rend(steps); ++it)
        if (*it < zoomPercent - 0.01)
            return *it;
    return zoomPercent / 2;
}

void AnnotatedImageView::scrollBy(const QPointF &delta)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(delta.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(delta.y())));
}

void AnnotatedImageView::centreOn(const QPointF &imagePoint)
{
    const QPointF at = mapFromImage(imagePoint);
    scrollBy(at - QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void AnnotatedImageView::scrollContentsBy(int, int)
{
    placeMemoEditor();
    if (topRuler->isVisible()) {
        topRuler->update();
        leftRuler->update();
    }
    viewport()->update();
}

void AnnotatedImageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (fitKind != FitKind::None)
        refit();
    updateScrollBars();
    layoutRulers();
    placeMemoEditor();
}

// ---------------------------------------------------------------------------------------------
// Rulers, guides and units

void AnnotatedImageView::setRulersShown(bool on)
{
    showRulers = on;
    setViewportMargins(on ? imageview::Ruler::Thickness : 0, on ? imageview::Ruler::Thickness : 0, 0, 0);
    topRuler->setVisible(on);
    leftRuler->setVisible(on);
    layoutRulers();
}

void AnnotatedImageView::layoutRulers()
{
    if (!showRulers)
        return;
    const QRect port = viewport()->geometry();
    const int t = imageview::Ruler::Thickness;
    topRuler->setGeometry(port.left(), port.top() - t, port.width(), t);
    leftRuler->setGeometry(port.left() - t, port.top(), t, port.height());
    topRuler->update();
    leftRuler->update();
}

void AnnotatedImageView::setGuidesShown(bool on)
{
    showGuides = on;
    viewport()->update();
}

void AnnotatedImageView::setGuides(const std::vector<Guide> &lines)
{
    guideLines = lines;
    viewport()->update();
}

void AnnotatedImageView::setUnits(Units units)
{
    measureUnits = units;
    topRuler->update();
    leftRuler->update();
}

double AnnotatedImageView::pixelsPerUnit() const
{
    const double dpi = picture.dotsPerMeterX() > 0 ? picture.dotsPerMeterX() * 0.0254 : 96.0;
    switch (measureUnits) {
    case Units::Pixels:
        return 1;
    case Units::Inches:
        return dpi;
    case Units::Millimeters:
        return dpi / 25.4;
    case Units::Centimeters:
        return dpi / 2.54;
    }
    return 1;
}

QString AnnotatedImageView::lengthText(double pixels) const
{
    const double value = pixels / pixelsPerUnit();
    switch (measureUnits) {
    case Units::Pixels:
        return QStringLiteral("%1 px").arg(value, 0, 'f', 1);
    case Units::Inches:
        return QStringLiteral("%1 in").arg(value, 0, 'f', 2);
    case Units::Millimeters:
        return QStringLiteral("%1 mm").arg(value, 0, 'f', 1);
    case Units::Centimeters:
        return QStringLiteral("%1 cm").arg(value, 0, 'f', 2);
    }
    return QString();
}

QString AnnotatedImageView::areaText(double squarePixels) const
{
    const double ppu = pixelsPerUnit();
    const double value = squarePixels / (ppu * ppu);
    switch (measureUnits) {
    case Units::Pixels:
        return QStringLiteral("%1 px²").arg(value, 0, 'f', 0);
    case Units::Inches:
        return QStringLiteral("%1 in²").arg(value, 0, 'f', 2);
    case Units::Millimeters:
        return QStringLiteral("%1 mm²").arg(value, 0, 'f', 1);
    case Units::Centimeters:
        return QStringLiteral("%1 cm²").arg(value, 0, 'f', 2);
    }
    return QString();
}

void AnnotatedImageView::setMeasurement(const QString &text)
{
    measured = text;
    viewport()->update();
    emit measurementChanged(text);
}
