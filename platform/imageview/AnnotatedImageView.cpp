/*
 * Implements a scrollable picture viewer with vector annotations, rulers, guides, animation frames
 * and background page loading. The picture is held in `picture`, and `display` is a 32-bit copy
 * used for drawing only when the picture has another format. pictureReplaced must follow every
 * wholesale change so that copy, a sticky fit, the scroll bars, rulers and memo editor keep in
 * step. loadFromFile decodes at once, while loadInBackground decodes on a private thread pool and
 * delivers a quick preview and then the full page. Every load bumps loadTicket, so late results of
 * a superseded load are dropped. mapToImage and mapFromImage convert coordinates through origin,
 * which centres a small picture and otherwise follows the scroll bars.
 */
#include "AnnotatedImageView.h"

#include "ImageViewTools.h"
#include "platform/imaging/ImageFile.h"

#include "platform/core/Error.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>

namespace {

// Zoom limits in percent, enforced by applyZoom.
constexpr double MinZoom = 0.5;
constexpr double MaxZoom = 10000;

} // namespace

AnnotatedImageView::AnnotatedImageView(QWidget *parent)
    : QAbstractScrollArea(parent), antsTimer(new QTimer(this)), animation(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    // The scroll bars never take focus, so keys pressed after clicking the picture reach the view.
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The viewport is opaque and not auto-filled, so the paint code must cover its whole area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    // Any change to the vector layer or its selection repaints the viewport.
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
        // The marching-ants offset cycles through 0..7, one step every 150 ms, with a repaint each
        // step.
        antsOffset = (antsOffset + 1) % 8;
        viewport()->update();
    });
    // The animation timer is single-shot so advanceAnimation can re-arm it with each frame's own
    // delay.
    animation->setSingleShot(true);
    connect(animation, &QTimer::timeout, this, &AnnotatedImageView::advanceAnimation);

    // The rulers start hidden; setRulersShown reserves their margins and shows them.
    topRuler = new imageview::Ruler(Qt::Horizontal, *this);
    leftRuler = new imageview::Ruler(Qt::Vertical, *this);
    topRuler->hide();
    leftRuler->hide();
}

AnnotatedImageView::~AnnotatedImageView()
{
    // The tool is released first, and the memo editor stops filtering its events through this
    // view.
    tool.reset();
    if (memoEditor)
        memoEditor->removeEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// The picture

void AnnotatedImageView::setImage(const QImage &image)
{
    // Any ongoing interaction is finished before the picture it works on is swapped.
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
    // `display` stays null for an empty picture or one drawn as it is. Otherwise the whole
    // converted copy is rebuilt here.
    if (picture.isNull() || drawnAsItIs(picture))
        display = QImage();
    else
        display = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
    // A sticky fit is recomputed for the new page before the scroll ranges are set from it.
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
    // The area is clipped to the picture; nothing outside it needs work.
    const QRect r = area & picture.rect();
    if (r.isEmpty())
        return;
    if (drawnAsItIs(picture)) {
        display = QImage();
        // Only a repaint is needed here. The area is grown by 2 viewport pixels on each side so
        // partly covered pixels at the zoomed edges are redrawn.
        viewport()->update(mapFromImage(QRectF(r)).toAlignedRect().adjusted(-2, -2, 2, 2));
        return;
    }
    // A missing copy, or one of another size, is rebuilt whole through pictureReplaced instead of
    // patched.
    if (display.size() != picture.size() || display.isNull()) {
        pictureReplaced();
        return;
    }
    QPainter painter(&display);
    // Source mode copies the area, alpha included, instead of blending it over the old pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(r.topLeft(), picture, r);
    painter.end();
    viewport()->update(mapFromImage(QRectF(r)).toAlignedRect().adjusted(-2, -2, 2, 2));
}

bool AnnotatedImageView::loadFromFile(const QString &path)
{
    finishInteraction();
    pageload::Request request;
    request.path = path;
    request.autoOrient = autoOrient;
    // If ReadAll raises, loadTicket is not bumped, so a background load still in progress is still
    // shown.
    pageload::Result page = pageload::Decode(ImageFile::ReadAll(path), request); // ReadAll raises
    ++loadTicket; // a page still on its way is no longer wanted
    loadingFile.clear();
    // The return value says whether a picture came out. An undecodable file still goes through
    // showLoaded, so its notice appears.
    const bool shown = !page.picture.isNull();
    showLoaded(std::move(page));
    return shown;
}

namespace {

// Page loads get threads of their own, so that they never queue behind other work; a read that
// never ends (a dead network share) holds one of them, not the program's exit.
QThreadPool &loadThreads()
{
    // The pool is created once on first use and never deleted, so exit never waits for a stuck
    // read. Up to 4 loads run at once, and an expiry of -1 keeps idle threads alive.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace

void AnnotatedImageView::loadInBackground(const QString &path, bool fitWhole)
{
    // Opening is quick and says at once when the file is missing; reading may not be.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A failure to open is raised at once, with the system's reason, before anything in the view
    // has changed.
    if (fd < 0)
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    finishInteraction();
    // The ticket is captured now; any later load bumps loadTicket, and results carrying an older
    // ticket are ignored.
    const quint64 ticket = ++loadTicket;
    loadingFile = path;
    lastFile = path;
    // Nothing of the page shown before stays under the new one's name.
    animation->stop();
    frameImages.clear();
    frameDelays.clear();
    frames = 1;
    frame = 0;
    // The page source is reset to the new path with no bytes and no picture, so nothing of the
    // previous page is saved under this name.
    source.Loaded(path, QByteArray(), QImage(), false);
    display = QImage();
    // The next page is decoded into this one's memory when it has the same size: a fresh page of
    // memory costs the system more than the decode's own work.
    QImage recycle = std::move(picture);
    picture = QImage();
    preview = QImage();
    reduction = 1;
    reducedFile.clear();
    selectedArea = QPainterPath();
    antsTimer->stop();
    cropArea = QRectF();
    clearUndo();
    notice = tr("Loading %1 ...").arg(QFileInfo(path).fileName());
    // fitWhole makes a sticky whole-page fit that also enlarges small pages.
    if (fitWhole) {
        fitKind = FitKind::Whole;
        fitStretchSmall = true;
    }
    pictureReplaced();
    emit selectionChanged();
    emit framesChanged();

    pageload::Request request;
    request.path = path;
    request.autoOrient = autoOrient;
    // Only a whole fit passes the largest viewport room to the decoder as fitRoom.
    if (fitKind == FitKind::Whole)
        request.fitRoom = maximumViewportSize();
    auto *watcher = new QFutureWatcher<pageload::Result>(this);
    // resultReadyAt fires once per addResult. That is the optional preview and then the full page,
    // or a single result carrying openError.
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, ticket](int at) {
        if (ticket != loadTicket)
            return;
        pageload::Result page = watcher->resultAt(at);
        if (page.preview) {
            // A preview is used only while no full picture is present. It replaces the loading
            // notice and keeps the page's declared full size.
            if (!picture.isNull())
                return;
            preview = std::move(page.picture);
            previewPageSize = page.fullSize;
            notice.clear();
            pictureReplaced();
            return;
        }
        loadingFile.clear();
        const bool shown = !page.picture.isNull();
        showLoaded(std::move(page));
        emit pageLoaded(shown);
    });
    // The watcher deletes itself once the task has finished delivering all its results.
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(QtConcurrent::run(
        &loadThreads(), [fd, request, recycle = std::move(recycle)](QPromise<pageload::Result> &promise) mutable {
            pageload::Result page;
            QByteArray bytes;
            try {
                // A read error becomes a result with openError, so it reaches the viewer through
                // showLoaded rather than as an exception on the worker.
                bytes = pageload::ReadOpened(fd, request.path);
            } catch (const Error &e) {
                page.path = request.path;
                page.openError = e.message();
                promise.addResult(std::move(page));
                return;
            }
            // The quick first picture, then the whole page.
            pageload::Result first;
            first.picture = pageload::Preview(bytes, request);
            // A null preview is not sent, leaving the full page as the only result.
            if (!first.picture.isNull()) {
                first.preview = true;
                first.fullSize = PageCodec::DeclaredSize(bytes);
                promise.addResult(std::move(first));
            }
            // The recycled picture goes to Decode, which may decode into its memory.
            promise.addResult(pageload::Decode(std::move(bytes), request, std::move(recycle)));
        }));
}

void AnnotatedImageView::showLoaded(pageload::Result &&page)
{
    ImageFile::DecodeNote &note = page.note;
    // The source is told about the bytes, picture and damage before the picture is moved out of
    // `page`.
    source.Loaded(page.path, page.bytes, page.picture, note.damaged);
    reduction = page.denominator;
    // reducedFile remembers which file is shown reduced, so saveToFile can refuse to write it
    // back. For example, a denominator of 4 gives the notice "1/4 of its size".
    reducedFile = reduction > 1 ? page.path : QString();
    QStringList notes;
    // The notices are joined with spaces in this order: the open error or undecodable reason, then
    // the reduction, then the damage.
    if (!page.openError.isEmpty())
        notes << page.openError;
    else if (page.picture.isNull())
        notes << tr("This file cannot be shown: %1.").arg(note.reason);
    if (reduction > 1)
        notes << tr("The page is too large to be shown whole (%1 x %2 pixels): it is shown at 1/%3 of its size.")
                     .arg(page.fullSize.width())
                     .arg(page.fullSize.height())
                     .arg(reduction);
    if (note.damaged)
        notes << tr("The file is damaged: only the part that could be read is shown.");
    notice = notes.join(QLatin1Char(' '));

    animation->stop();
    frameImages = std::move(page.frames);
    frameDelays = std::move(page.delays);
    // A still picture has no frame list but counts as one frame.
    frames = frameImages.empty() ? 1 : int(frameImages.size());
    frame = 0;

    lastFile = page.path;
    // savedResolution starts at 0 for every new page.
    savedResolution = 0;
    picture = std::move(page.picture);
    preview = QImage();
    selectedArea = QPainterPath();
    antsTimer->stop();
    cropArea = QRectF();
    clearUndo();
    pictureReplaced();
    // autoFit runs after pictureReplaced, so it sees the new picture's size.
    autoFit();
    emit selectionChanged();
    emit framesChanged();
}

void AnnotatedImageView::saveToFile(const QString &path)
{
    // A damaged page is refused by the page source, with its own reason.
    if (reduction > 1 && !source.Damaged() && QFileInfo(path) == QFileInfo(reducedFile))
        throw Error(QStringLiteral("Cannot write picture %1: the page is shown reduced to 1/%2 of its size, and "
                                   "writing it back would lose the rest")
                        .arg(path)
                        .arg(reduction));
    source.Save(picture, path, savedResolution);
    lastFile = path;
}

void AnnotatedImageView::showFrame(int index)
{
    // The call is ignored for a still picture, an out-of-range or unchanged index, or while
    // `working` is set.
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
    // Playback starts with the current frame's own delay.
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
    // If showFrame refuses while `working` is set, the frame stays and its delay is simply
    // repeated.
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
    // For example, a 2000x1000 page at 50% is 1000x500.
    return QSizeF(pageSize()) * (zoomPercent / 100.0);
}

QPointF AnnotatedImageView::origin() const
{
    const QSizeF content = contentSize();
    const QSize port = viewport()->size();
    // An axis narrower than the viewport is centred; a wider one follows its scroll bar, negated.
    // Flooring puts the picture on whole viewport pixels: content 1000 wide in a 1200 port gives x
    // = 100.
    const double x =
        content.width() <= port.width() ? (port.width() - content.width()) / 2 : -horizontalScrollBar()->value();
    const double y =
        content.height() <= port.height() ? (port.height() - content.height()) / 2 : -verticalScrollBar()->value();
    return QPointF(std::floor(x), std::floor(y));
}

QPointF AnnotatedImageView::mapToImage(const QPointF &viewportPoint) const
{
    // This is the inverse of mapFromImage. At zoom 200 with origin (100,0), viewport point
    // (300,50) maps to image (100,25).
    return (viewportPoint - origin()) * (100.0 / zoomPercent);
}

QPointF AnnotatedImageView::mapFromImage(const QPointF &imagePoint) const
{
    return imagePoint * (zoomPercent / 100.0) + origin();
}

QRectF AnnotatedImageView::mapFromImage(const QRectF &imageRect) const
{
    // Only the two corners are mapped, which is exact since the mapping is a scale plus an offset.
    return QRectF(mapFromImage(imageRect.topLeft()), mapFromImage(imageRect.bottomRight()));
}

void AnnotatedImageView::updateScrollBars()
{
    const QSizeF content = contentSize();
    const QSize port = viewport()->size();
    // The scroll range is content minus viewport, or zero when the picture fits; the page step is
    // one viewport.
    const int w = int(std::floor(content.width())), h = int(std::floor(content.height()));
    horizontalScrollBar()->setRange(0, std::max(0, w - port.width()));
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setRange(0, std::max(0, h - port.height()));
    verticalScrollBar()->setPageStep(port.height());
}

void AnnotatedImageView::applyZoom(double percent, const QPointF &anchor, bool keepFit)
{
    percent = std::clamp(percent, MinZoom, MaxZoom);
    // Without keepFit, a sticky fit is cleared even when the zoom is unchanged.
    if (!keepFit)
        fitKind = FitKind::None;
    if (percent == zoomPercent)
        return;
    // The image point under the anchor is recorded, and the scroll bars then move by how far it
    // drifted. For example, zooming 100 to 200 at viewport x=100 from scroll 0 moves that point to
    // 200, so the scroll bar moves by 100.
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
    const QSize page = pageSize();
    if (page.isEmpty())
        return;
    const QSize room = maximumViewportSize();
    // For example, room 800x600 and page 1600x900 give byWidth 50 and byHeight 66.67, so a whole
    // fit takes 50.
    const double byWidth = 100.0 * room.width() / page.width();
    const double byHeight = 100.0 * room.height() / page.height();
    double z = zoomPercent;
    switch (fitKind) {
    case FitKind::Whole:
        z = std::min(byWidth, byHeight);
        break;
    case FitKind::Width:
        // The vertical scroll bar will take its room when the height does not fit.
        z = page.height() * byWidth / 100.0 > room.height()
                ? 100.0 * (room.width() - verticalScrollBar()->sizeHint().width()) / page.width()
                : byWidth;
        break;
    case FitKind::Height:
        // The height fit likewise leaves room for the horizontal scroll bar when the width will
        // overflow.
        z = page.width() * byHeight / 100.0 > room.width()
                ? 100.0 * (room.height() - horizontalScrollBar()->sizeHint().height()) / page.height()
                : byHeight;
        break;
    case FitKind::None:
        return;
    }
    // Without stretching, a fit never enlarges past 100%.
    if (!fitStretchSmall)
        z = std::min(z, 100.0);
    // keepFit is true, so the fit kind stays sticky through this zoom.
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
    // The automatic fit happens only with a picture present and no sticky fit chosen.
    if (picture.isNull() || fitKind != FitKind::None)
        return;
    const QSize room = maximumViewportSize();
    const bool larger = picture.width() > room.width() || picture.height() > room.height();
    // Pictures larger than the room follow shrinkLarge, and the others follow stretchSmallOnes.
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
    // A region under one image pixel in either direction is ignored.
    if (r.width() < 1 || r.height() < 1)
        return;
    const QSize room = viewport()->size();
    // For example, room 800x600 and a 200x100 region give min(400, 600), so 400%.
    const double z = std::min(100.0 * room.width() / r.width(), 100.0 * room.height() / r.height());
    applyZoom(z, QPointF(room.width() / 2.0, room.height() / 2.0), false);
    centreOn(r.center());
}

double AnnotatedImageView::nextZoomStep(bool up) const
{
    static const double steps[] = {1,   2,   5,   10,  15,  20,  25,  33.33, 50,   66.67, 75,   100,  125,
                                   150, 200, 300, 400, 500, 600, 800, 1000,  1200, 1600,  2400, 3200, 6400};
    if (up) {
        // The 0.01 tolerance keeps a zoom sitting on a step from returning that same step. Past
        // the last step zoom doubles (6400 to 12800), and below the first it halves (1 to 0.5).
        // applyZoom clamps either result.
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
    // QScrollBar keeps the value within its range, so scrolling past an edge stops there.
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
    // Nothing is moved here: origin reads the scroll bar values at paint time. So a full repaint
    // plus moving the memo editor and rulers is enough.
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
    // The fit is recomputed before the scroll ranges, since both depend on the new viewport size.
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
    // The margins reserve the ruler thickness on the top and left, where layoutRulers places the
    // rulers outside the viewport.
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
    // Dots per metre times 0.0254 gives dpi, with 96 when the picture has no resolution. For
    // example, 3780 gives about 96 dpi, or 3.78 pixels per millimetre.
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
    // For example, 300 pixels at 96 dpi in centimetres is 300 / (96 / 2.54), about 7.94 cm.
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
    // An area is divided by the square of the pixels per unit.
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
