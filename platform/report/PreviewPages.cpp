/*
 * Shows prepared pages stacked vertically in a scroll area, with each page centred and Gap pixels
 * around it. Relayout computes every page's top from the zoomed paper sizes. PageRect and PageAt
 * map between content pixels and pages, and paper coordinates are obtained by dividing by the
 * zoom. Page pictures are rendered lazily by PageImage into the drawn cache, which every zoom
 * change or new page set clears, and paintEvent copies those pictures before overlaying the search
 * hit and the selection. The mouse handlers build the selection in three steps: press records the
 * page and start point, move may turn it into a region, and release either keeps the region or
 * selects the object clicked.
 */
#include "PreviewPages.h"

#include "ReportObjects.h"
#include "ReportValues.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace report {

namespace {

const int Gap = 12; // around and between the pages, logical pixels
const double MinZoom = 0.1, MaxZoom = 4;
// 256 MiB: at a device ratio of 2, a page of 1588 by 2245 pixels takes about 14 MB in RGB32, so
// roughly 18 such pictures fit.
const qint64 KeptBytes = 256 << 20; // drawn pages kept, those in sight and the nearest others

// Where an object stands on its paper, in units; lines get some width to be hit.
QRectF ObjectRect(const PreparedPage &page, const PreparedObject &object)
{
    // Object bounds are relative to the printable area, so the left and top margins are added to
    // place them on the whole paper.
    const QPointF origin(page.setup.marginsMm.left() * UnitsPerMm, page.setup.marginsMm.top() * UnitsPerMm);
    QRectF r = Bounds(*object.node).translated(object.offset + origin).normalized();
    // A thin line is widened by 3 units on each side so a click can hit it, e.g. a vertical line
    // of width 0 becomes 6 wide.
    if (r.width() < 6)
        r.adjust(-3, 0, 3, 0);
    if (r.height() < 6)
        r.adjust(0, -3, 0, 3);
    return r;
}

} // namespace

PreviewPages::PreviewPages(QWidget *parent) : QAbstractScrollArea(parent)
{
    setBackgroundRole(QPalette::Dark);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Pages keep their own left and right, whatever the window's direction.
    setLayoutDirection(Qt::LeftToRight);
}

void PreviewPages::SetPages(const PreparedReport *newPages)
{
    // The cached pictures, search hit and selection all refer to the old pages and are dropped.
    // Relayout runs before scrolling so the scroll ranges already fit the new pages.
    pages = newPages;
    drawn.clear();
    hitPage = -1;
    ClearSelection();
    Relayout();
    current = 1;
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

int PreviewPages::pageCount() const
{
    return pages ? pages->Count() : 0;
}

QSize PreviewPages::PageSize(int index) const
{
    // The zoomed size is rounded and kept at least 1 pixel each way, e.g. 793.7 by 1122.5 at zoom
    // 0.5 gives 397 by 561.
    const QSizeF paper = pages->pages[size_t(index)].setup.paperSize96() * zoom;
    return QSize(std::max(1, int(std::lround(paper.width()))), std::max(1, int(std::lround(paper.height()))));
}

void PreviewPages::Relayout()
{
    tops.clear();
    // Pages stack from y = Gap, each followed by another Gap. Two pages 1123 high at zoom 1 get
    // tops 12 and 1147, and a content height of 2282.
    int y = Gap, widest = 0;
    for (int i = 0; i < pageCount(); ++i) {
        tops.push_back(y);
        const QSize size = PageSize(i);
        y += size.height() + Gap;
        widest = std::max(widest, size.width());
    }
    contentWidth = widest + 2 * Gap;
    contentHeight = y;
    const QSize view = viewport()->size();
    // The scroll ranges cover only what exceeds the viewport; content smaller than the view gives
    // a range of 0.
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

QRect PreviewPages::PageRect(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    const QSize size = PageSize(index);
    // Pages are centred in whichever is wider, the content or the viewport, so narrow pages sit in
    // the middle of a wide window.
    const int width = std::max(contentWidth, viewport()->width());
    return QRect(QPoint((width - size.width()) / 2, tops[size_t(index)]), size);
}

QPoint PreviewPages::ContentOffset() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

int PreviewPages::PageAt(const QPoint &viewportPoint, QPointF *units) const
{
    // This is a linear scan over all pages; the returned coordinates are unzoomed paper pixels
    // measured from the page's top-left corner.
    const QPoint content = viewportPoint + ContentOffset();
    for (int i = 0; i < pageCount(); ++i) {
        const QRect r = PageRect(i);
        if (r.contains(content)) {
            if (units)
                *units = QPointF(content - r.topLeft()) / zoom;
            return i;
        }
    }
    return -1;
}

void PreviewPages::setCurrentPage(int page)
{
    if (pageCount() == 0)
        return;
    page = std::clamp(page, 1, pageCount());
    {
        // Blocking valueChanged keeps scrollContentsBy, and with it UpdateCurrent, from running.
        // Without the block, the middle-of-view rule could pick another page, e.g. near the end of
        // the document. The viewport is therefore repainted by hand.
        const QSignalBlocker block(verticalScrollBar());
        verticalScrollBar()->setValue(tops[size_t(page - 1)] - Gap);
    }
    viewport()->update();
    if (page != current) {
        current = page;
        emit currentPageChanged(current);
    }
}

void PreviewPages::UpdateCurrent()
{
    if (pageCount() == 0)
        return;
    // The page across the middle of the view; at the very end, the last page.
    const int middle = verticalScrollBar()->value() + viewport()->height() / 2;
    int page = 1;
    for (int i = 0; i < pageCount(); ++i)
        if (tops[size_t(i)] - Gap <= middle)
            page = i + 1;
    // When scrolled to the very bottom, the last page counts as current even if its top never
    // reaches the middle. The maximum > 0 check keeps this from firing when everything fits in
    // view.
    if (verticalScrollBar()->value() >= verticalScrollBar()->maximum() && verticalScrollBar()->maximum() > 0)
        page = std::max(page, pageCount());
    if (page != current) {
        current = page;
        emit currentPageChanged(current);
    }
}

void PreviewPages::setZoomFactor(double factor)
{
    factor = std::clamp(factor, MinZoom, MaxZoom);
    if (std::abs(factor - zoom) < 1e-9)
        return;
    // The current page is remembered before the relayout and scrolled back into view afterwards,
    // since all tops move with the zoom.
    const int page = current;
    zoom = factor;
    drawn.clear(); // each page is drawn again, once, at the new size
    Relayout();
    if (pageCount() > 0)
        setCurrentPage(page);
    viewport()->update();
    emit zoomChanged(zoom);
}

void PreviewPages::fitToWidth()
{
    if (pageCount() == 0)
        return;
    const double width = pages->pages[size_t(current - 1)].setup.paperSize96().width();
    // Fits the current page's paper width between two gaps, e.g. a viewport 818 wide and paper
    // 793.7 wide give (818 - 24) / 793.7, about 1.0.
    setZoomFactor((viewport()->width() - 2 * Gap) / width);
}

void PreviewPages::fitInView()
{
    if (pageCount() == 0)
        return;
    const QSizeF paper = pages->pages[size_t(current - 1)].setup.paperSize96();
    setZoomFactor(
        std::min((viewport()->width() - 2 * Gap) / paper.width(), (viewport()->height() - 2 * Gap) / paper.height()));
}

QImage PreviewPages::PageImage(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    const auto found = drawn.find(index);
    if (found != drawn.end())
        return found->second;
    // The picture is rendered at device pixels and tagged with the ratio, so it paints at the
    // page's logical size without blurring on high-density screens.
    const double ratio = devicePixelRatioF();
    const QSize size = PageSize(index) * ratio;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The scale maps paper coordinates onto the rounded pixel size, so the rendered page fills
        // the picture exactly.
        p.scale(double(size.width()) / pages->pages[size_t(index)].setup.paperSize96().width(),
                double(size.height()) / pages->pages[size_t(index)].setup.paperSize96().height());
        pages->RenderPage(p, index, true);
    }
    image.setDevicePixelRatio(ratio);
    // The cache is const-callable (drawn is mutable). While the total including the new picture
    // exceeds KeptBytes, the cached page farthest from this index is evicted, so pages near the
    // one in view stay cached.
    qint64 bytes = image.sizeInBytes();
    for (const auto &[page, kept] : drawn)
        bytes += kept.sizeInBytes();
    while (bytes > KeptBytes && !drawn.empty()) {
        // Forget the page farthest from this one.
        auto farthest = std::max_element(drawn.begin(), drawn.end(), [index](const auto &a, const auto &b) {
            return std::abs(a.first - index) < std::abs(b.first - index);
        });
        bytes -= farthest->second.sizeInBytes();
        drawn.erase(farthest);
    }
    drawn[index] = image;
    return image;
}

void PreviewPages::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect visible = event->rect().translated(ContentOffset());
    for (int i = 0; i < pageCount(); ++i) {
        const QRect r = PageRect(i);
        if (!r.intersects(visible))
            continue;
        const QRect onView = r.translated(-ContentOffset());
        // A translucent rectangle offset 3 pixels down and right is drawn first as the page's
        // shadow, then the picture covers all but that offset.
        p.fillRect(onView.translated(3, 3), QColor(0, 0, 0, 70));
        p.drawImage(onView.topLeft(), PageImage(i));
        p.setPen(QColor(90, 90, 90));
        p.setBrush(Qt::NoBrush);
        p.drawRect(onView.adjusted(0, 0, -1, -1));
        PaintMarks(p, i, onView);
    }
    p.end();
    // This is emitted after every page intersecting the repainted area has been drawn, and with it
    // rendered into the cache.
    emit painted();
}

void PreviewPages::PaintMarks(QPainter &p, int index, const QRect &pageRect)
{
    // Converts paper coordinates into viewport pixels for this page's rectangle at the current
    // zoom.
    const auto toView = [&](const QRectF &units) {
        return QRectF(pageRect.topLeft() + units.topLeft() * zoom, units.size() * zoom);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (index == hitPage) {
        p.setPen(QPen(QColor(230, 120, 0), 2));
        p.setBrush(QColor(255, 220, 0, 90));
        // The hit rectangle is grown by 2 pixels on each side so its outline does not cover the
        // found text.
        p.drawRect(toView(hitRect).adjusted(-2, -2, 2, 2));
    }
    if (index == selectionPage) {
        p.setPen(QPen(QColor(20, 90, 220), 1.5, Qt::DashLine));
        p.setBrush(QColor(40, 120, 255, 40));
        if (!selectedRegion.isEmpty())
            p.drawRect(toView(selectedRegion));
        const PreparedPage &page = pages->pages[size_t(index)];
        for (int object : selectedObjects)
            p.drawRect(toView(ObjectRect(page, page.objects[size_t(object)])).adjusted(-1, -1, 1, 1));
    }
    p.restore();
}

void PreviewPages::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Re-layout after every resize, because the scroll ranges and page steps depend on the
    // viewport size.
    Relayout();
}

// The deltas are unused: the whole viewport is repainted from cached pictures, and the current
// page is re-derived from the new scroll position.
void PreviewPages::scrollContentsBy(int, int)
{
    viewport()->update();
    UpdateCurrent();
}

void PreviewPages::wheelEvent(QWheelEvent *event)
{
    // Ctrl plus wheel zooms in steps of 1.1 and consumes the event; any other wheel event scrolls
    // as usual.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0)
            zoomIn(1.1);
        else if (event->angleDelta().y() < 0)
            zoomOut(1.1);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PreviewPages::SetHit(int page, const QRectF &rect)
{
    // A page outside the range clears the mark, but the rectangle is stored anyway.
    hitPage = page >= 0 && page < pageCount() ? page : -1;
    hitRect = rect;
    if (hitPage >= 0) {
        // Bring the hit into sight without moving more than needed.
        const QRect r = PageRect(hitPage);
        // The hit is mapped into content pixels and padded by 20 pixels. Each axis scrolls only
        // when that padded box is not fully in view, and then it centres the hit.
        const QRect hit =
            QRectF(r.topLeft() + rect.topLeft() * zoom, rect.size() * zoom).toAlignedRect().adjusted(-20, -20, 20, 20);
        QScrollBar *v = verticalScrollBar();
        if (hit.top() < v->value() || hit.bottom() > v->value() + viewport()->height())
            v->setValue(hit.center().y() - viewport()->height() / 2);
        QScrollBar *h = horizontalScrollBar();
        if (hit.left() < h->value() || hit.right() > h->value() + viewport()->width())
            h->setValue(hit.center().x() - viewport()->width() / 2);
        if (current != hitPage + 1) {
            current = hitPage + 1;
            emit currentPageChanged(current);
        }
    }
    viewport()->update();
}

void PreviewPages::SetSelecting(bool on)
{
    selecting = on;
    viewport()->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    if (!on)
        ClearSelection();
}

void PreviewPages::ClearSelection()
{
    // selectionChanged is emitted only when something was selected, so clearing an empty selection
    // stays silent.
    const bool had = selectionPage >= 0;
    selectionPage = -1;
    selectedObjects.clear();
    selectedRegion = QRectF();
    dragging = false;
    viewport()->update();
    if (had)
        emit selectionChanged();
}

QRectF PreviewPages::SelectionBounds() const
{
    if (selectionPage < 0)
        return {};
    if (!selectedRegion.isEmpty())
        return selectedRegion;
    QRectF bounds;
    const PreparedPage &page = pages->pages[size_t(selectionPage)];
    // Without a region, the result is the union of the selected objects' hit rectangles, including
    // the widening given to thin lines.
    for (int object : selectedObjects)
        bounds = bounds.united(ObjectRect(page, page.objects[size_t(object)]));
    return bounds;
}

void PreviewPages::SelectAt(int page, const QPointF &units, bool add)
{
    // A plain click, or a click on another page, starts a new pick; Shift on the same page keeps
    // the earlier objects. Any dragged region is always dropped.
    if (!add || page != selectionPage) {
        selectedObjects.clear();
        selectedRegion = QRectF();
    }
    selectedRegion = QRectF();
    const PreparedPage &prepared = pages->pages[size_t(page)];
    // The object drawn last lies on top.
    for (int i = int(prepared.objects.size()) - 1; i >= 0; --i) {
        if (!ObjectRect(prepared, prepared.objects[size_t(i)]).contains(units))
            continue;
        // Only the topmost object under the point is considered. A new one is added; with Shift an
        // already picked one is removed, and without Shift it simply stays picked.
        const auto at = std::find(selectedObjects.begin(), selectedObjects.end(), i);
        if (at == selectedObjects.end())
            selectedObjects.push_back(i);
        else if (add)
            selectedObjects.erase(at);
        break;
    }
    // If the click toggled the last object off or hit nothing, the selection page falls back to
    // -1.
    selectionPage = selectedObjects.empty() ? -1 : page;
    viewport()->update();
    emit selectionChanged();
}

void PreviewPages::mousePressEvent(QMouseEvent *event)
{
    if (!selecting || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    QPointF units;
    const int page = PageAt(event->position().toPoint(), &units);
    if (page < 0) {
        ClearSelection();
        return;
    }
    // selectionPage is set at once, even with nothing picked yet, because mouseMoveEvent needs it
    // to measure the drag. ClearSelection resets dragging, which is why dragging is set again
    // afterwards.
    dragging = true;
    dragStart = units;
    if (page != selectionPage)
        ClearSelection();
    selectionPage = page;
    dragging = true;
}

void PreviewPages::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging || selectionPage < 0)
        return;
    const QRect r = PageRect(selectionPage).translated(-ContentOffset());
    const QPointF units = (event->position() - QPointF(r.topLeft())) / zoom;
    const QRectF paper(QPointF(0, 0), pages->pages[size_t(selectionPage)].setup.paperSize96());
    const QRectF region = QRectF(dragStart, units).normalized().intersected(paper);
    // Movements whose zoomed width plus height stay under 4 pixels are treated as a click, e.g. 2
    // by 1 units at zoom 1 gives 3.
    if ((region.width() + region.height()) * zoom < 4)
        return; // still a click
    selectedObjects.clear();
    selectedRegion = region;
    viewport()->update();
}

void PreviewPages::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragging = false;
    // With no region, the press was a click, so the object under the start point is picked, with
    // Shift adding to or toggling the pick.
    if (selectedRegion.isEmpty())
        SelectAt(selectionPage, dragStart, event->modifiers() & Qt::ShiftModifier);
    else
        emit selectionChanged();
}

void PreviewPages::keyPressEvent(QKeyEvent *event)
{
    // Esc clears only an existing selection; otherwise the key goes to the scroll area, e.g. for
    // scrolling.
    if (event->key() == Qt::Key_Escape && selectionPage >= 0) {
        ClearSelection();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace report
