// How the folder view lays its thumbnails out: their size, the zoom and the display style.

#include "FolderView.h"

#include <algorithm>

// ---- display

QSize FolderView::ShownThumbnailSize() const
{
    // The configured thumbnail size is scaled by the zoom percent with integer division and never
    // drops below 8 pixels a side. For example, 160x120 at zoom 10 gives 16x12, and at zoom 400
    // gives 640x480.
    return QSize(std::max(8, look.thumbnail.width() * zoom / 100), std::max(8, look.thumbnail.height() * zoom / 100));
}

void FolderView::SetZoom(int percent)
{
    // The zoom is kept within 10..400 so the grid cell computed in applyStyle stays bounded.
    zoom = std::clamp(percent, 10, 400);
    applyStyle();
}

void FolderView::SetDisplayStyle(DisplayStyle value)
{
    style = value;
    // Each style brings its own preset zoom, except List, which keeps whatever zoom is current.
    switch (style) {
    case DisplayStyle::LargeThumbnails:
        zoom = 200;
        break;
    case DisplayStyle::Details:
        zoom = 50;
        break;
    case DisplayStyle::Thumbnails:
    case DisplayStyle::Column:
        zoom = 100;
        break;
    case DisplayStyle::List:
        break;
    }
    applyStyle();
}

void FolderView::ApplyLook()
{
    applyStyle();
}

void FolderView::applyStyle()
{
    // Only the two thumbnail styles use a wrapping left-to-right icon grid. The others are
    // top-to-bottom lists, and only List wraps them into columns.
    const bool grid = style == DisplayStyle::Thumbnails || style == DisplayStyle::LargeThumbnails;
    if (grid) {
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
    } else {
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(style == DisplayStyle::List);
    }
    // Rows as wide as the view need no horizontal scrolling.
    setHorizontalScrollBarPolicy(style == DisplayStyle::Details || style == DisplayStyle::Column
                                     ? Qt::ScrollBarAlwaysOff
                                     : Qt::ScrollBarAsNeeded);
    // setViewMode lets icons be dragged about; thumbnails keep their places.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    if (grid) {
        const QSize thumb = ShownThumbnailSize();
        // A grid cell is the scaled thumbnail plus a border on each side, the gaps, and the
        // caption strip under the picture.
        setGridSize(QSize(thumb.width() + 2 * look.outerBorder + look.horizontalGap,
                          thumb.height() + 2 * look.outerBorder + look.bottomTextHeight + look.verticalGap));
    } else if (style == DisplayStyle::Column) {
        setGridSize(QSize());
        setSpacing(look.verticalGap / 2);
    } else {
        setGridSize(QSize());
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Base, look.thumbnailBackground);
    setPalette(pal);
    // Layout is scheduled rather than run now, so several setting changes in a row cost one layout
    // pass.
    scheduleDelayedItemsLayout();
    viewport()->update();
}
