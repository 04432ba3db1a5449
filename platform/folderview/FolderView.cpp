/*
 * Lists the picture files of one folder, sorts them and shows them through FolderModel, with
 * FolderDelegate drawing each cell in the current display style. Drawing a cell calls
 * thumbnailFor, which prefers an edited thumbnail, then the cache, and otherwise asks the loader
 * at the priority of the paint under way. The loader's Loaded signal comes back through
 * thumbnailLoaded, which fills the cache and repaints that row. Items, the path-to-row map rowOf
 * and the cache are keyed by path; a held thumbnail counts only while the file's size and
 * modification time match, and rowOf must be rebuilt after every change of order.
 */
#include "FolderView.h"

#include "FolderModel.h"
#include "ImageOps.h"
#include "ThumbnailLoader.h"

#include <QDir>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

// ---------------------------------------------------------------------------------------------

namespace {

QString sizeText(qint64 bytes)
{
    // The C locale makes sizes read the same everywhere; the traditional format counts in powers
    // of 1024, with two decimals.
    return QLocale::c().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

QString dimensionText(QSize size)
{
    // A size not yet read is invalid and gives an empty string; 1920 by 1080 gives "1920x1080".
    return size.isValid() ? QStringLiteral("%1x%2").arg(size.width()).arg(size.height()) : QString();
}

QString dateText(const QDateTime &time)
{
    // Converted to local time, then printed in a fixed pattern that no locale changes.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Sizes and draws each cell for the view's current display style, reading the look, the zoomed
// thumbnail size and the thumbnails from the view it was made for.
class FolderDelegate : public QStyledItemDelegate {
public:
    explicit FolderDelegate(FolderView *view) : QStyledItemDelegate(view), view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const FolderView::Look &look = view->look;
        const QSize thumb = view->ShownThumbnailSize();
        // One text line: the font height plus a margin above and below.
        const int line = option.fontMetrics.height() + 2 * look.textMargin;
        switch (view->GetDisplayStyle()) {
        case FolderView::DisplayStyle::Thumbnails:
        case FolderView::DisplayStyle::LargeThumbnails:
            // For a shown size of 140x140 and the default look this is 150 by 167.
            return {thumb.width() + 2 * look.outerBorder,
                    thumb.height() + 2 * look.outerBorder + look.bottomTextHeight};
        case FolderView::DisplayStyle::Column:
            return {thumb.width() + 2 * look.outerBorder,
                    thumb.height() + 2 * look.outerBorder + 2 * std::max(line, look.bottomTextHeight)};
        case FolderView::DisplayStyle::Details:
            // A row spans the viewport less one pixel, but never narrower than 320.
            return {std::max(320, view->viewport()->width() - 1), thumb.height() + 2 * look.textMargin};
        case FolderView::DisplayStyle::List:
            // Room for about 28 characters: with an 'x' 7 pixels wide the cell is 196 wide, never
            // under 180.
            return {std::max(180, option.fontMetrics.horizontalAdvance(QLatin1Char('x')) * 28), line + 4};
        }
        // Reached only for a style value outside the cases above; it gives an invalid size.
        return {};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A row with no item draws nothing.
        const FolderView::Item *item = view->ImageItem(index.row());
        if (!item)
            return;
        const FolderView::Look &look = view->look;
        const bool selected = option.state & QStyle::State_Selected;
        const bool hover = option.state & QStyle::State_MouseOver;
        // Saving the painter keeps this cell's clip and pens from spilling into the cells drawn
        // after it.
        p->save();
        p->setClipRect(option.rect);
        QRect cell = option.rect;
        if (view->GetDisplayStyle() == FolderView::DisplayStyle::Column) {
            // One column of thumbnails along the leading edge, not rows as wide as the view.
            const QSize block = sizeHint(option, index);
            // visualRect mirrors the block, so in a right-to-left layout the column hugs the right
            // edge.
            cell = QStyle::visualRect(option.direction, option.rect,
                                      QRect(option.rect.topLeft(), QSize(block.width(), option.rect.height())));
        }
        // Selection wins over hover, which wins over the plain background.
        const QColor back = selected ? look.selectedBackground
                            : hover  ? look.hoverBackground
                                     : look.thumbnailBackground;
        p->fillRect(cell, back);
        if (selected) {
            p->setPen(look.selection);
            p->drawRect(cell.adjusted(0, 0, -1, -1));
        }
        bool failed = false;
        // May queue a request as a side effect; failed tells a known unreadable file from one not
        // made yet.
        const QImage thumb = view->thumbnailFor(index.row(), &failed);
        const QFontMetrics &fm = option.fontMetrics;
        const QColor ink = view->palette().color(QPalette::Active, QPalette::Text);

        switch (view->GetDisplayStyle()) {
        case FolderView::DisplayStyle::Thumbnails:
        case FolderView::DisplayStyle::LargeThumbnails: {
            const QRect picture(cell.x() + look.outerBorder, cell.y() + look.outerBorder,
                                cell.width() - 2 * look.outerBorder,
                                cell.height() - 2 * look.outerBorder - look.bottomTextHeight);
            // A highlighted cell frames its picture in the highlight colour instead of the border
            // colour.
            drawPicture(p, picture, thumb, failed, selected || hover ? back : look.outerBorderColour);
            // The name band starts just below the picture and also takes the bottom border, less
            // one pixel.
            const QRect text(cell.x() + look.textMargin, picture.bottom() + 1, cell.width() - 2 * look.textMargin,
                             look.bottomTextHeight + look.outerBorder - 1);
            p->setPen(ink);
            p->drawText(text, Qt::AlignCenter, fm.elidedText(item->name, Qt::ElideMiddle, text.width()));
            break;
        }
        case FolderView::DisplayStyle::Column: {
            // The height left after the picture and its borders, split between the band above and
            // the one below: (184 - 10 - 140) / 2 = 17.
            const int line = (cell.height() - 2 * look.outerBorder - view->ShownThumbnailSize().height()) / 2;
            const QRect info(cell.x() + look.textMargin, cell.y(), cell.width() - 2 * look.textMargin, line);
            // With no image size known the text starts with two spaces, trimmed off when drawn.
            const QString infoText = dimensionText(item->imageSize) + QStringLiteral("  ") + sizeText(item->size);
            p->setPen(ink);
            p->drawText(info, Qt::AlignCenter, fm.elidedText(infoText.trimmed(), Qt::ElideRight, info.width()));
            const QRect picture(cell.x() + look.outerBorder, info.bottom() + 1 + look.outerBorder,
                                cell.width() - 2 * look.outerBorder, view->ShownThumbnailSize().height());
            drawPicture(p, picture, thumb, failed, selected || hover ? back : look.outerBorderColour);
            const QRect below(info.x(), picture.bottom() + 1 + look.outerBorder, info.width(), line);
            p->setPen(ink);
            p->drawText(below, Qt::AlignCenter, fm.elidedText(dateText(item->created), Qt::ElideRight, below.width()));
            break;
        }
        case FolderView::DisplayStyle::Details: {
            // A square thumbnail as tall as the row less its margins.
            const int side = cell.height() - 2 * look.textMargin;
            QRect r(cell.x() + look.textMargin, cell.y() + look.textMargin, side, side);
            drawPicture(p, QStyle::visualRect(option.direction, cell, r), thumb, failed, back);
            // Fixed widths for name, dimensions, size, created and modified; each text gets its
            // width less 6 pixels as a gap.
            const int widths[] = {220, 100, 90, 140, 140};
            const QString texts[] = {item->name, dimensionText(item->imageSize), sizeText(item->size),
                                     dateText(item->created), dateText(item->modified)};
            // The first column starts 8 pixels after the thumbnail.
            int x = r.right() + 8;
            for (int i = 0; i < 5; ++i) {
                const QRect column(x, cell.y(), widths[i] - 6, cell.height());
                p->setPen(ink);
                // Each column is laid out left to right, then mirrored for a right-to-left layout.
                p->drawText(QStyle::visualRect(option.direction, cell, column), Qt::AlignVCenter | Qt::AlignLeading,
                            fm.elidedText(texts[i], Qt::ElideRight, column.width()));
                x += widths[i];
            }
            break;
        }
        case FolderView::DisplayStyle::List: {
            // The icon is at most 16 pixels, smaller when the row is shorter.
            const int side = std::min(16, cell.height() - 2);
            const QRect icon(cell.x() + 2, cell.y() + (cell.height() - side) / 2, side, side);
            drawPicture(p, QStyle::visualRect(option.direction, cell, icon), thumb, failed, back);
            // Width left after the icon and its gaps: 2 before it, 6 after, 2 at the far end.
            const QRect text(icon.right() + 6, cell.y(), cell.width() - side - 10, cell.height());
            p->setPen(ink);
            p->drawText(QStyle::visualRect(option.direction, cell, text), Qt::AlignVCenter | Qt::AlignLeading,
                        fm.elidedText(item->name, Qt::ElideRight, text.width()));
            break;
        }
        }
        p->restore();
    }

private:
    void drawPicture(QPainter *p, const QRect &box, const QImage &thumb, bool failed, const QColor &frame) const
    {
        const FolderView::Look &look = view->look;
        if (look.innerBorder) {
            // On the plain background the frame is the darkened inner border colour; otherwise it
            // is the frame colour slightly darkened.
            p->setPen(frame == look.thumbnailBackground ? look.innerBorderColour.darker(112) : frame.darker(110));
            p->drawRect(box.adjusted(0, 0, -1, -1));
        }
        // The picture sits one pixel inside the frame.
        const QRect inside = box.adjusted(1, 1, -1, -1);
        // No picture: a file not made yet leaves the box blank, a failed one gets the cross.
        if (thumb.isNull()) {
            if (failed) {
                // A file that is no readable picture: a crossed box.
                p->setPen(QColor(190, 60, 60));
                // The cross spans the middle third of the box.
                const QRect cross =
                    inside.adjusted(inside.width() / 3, inside.height() / 3, -inside.width() / 3, -inside.height() / 3);
                p->drawLine(cross.topLeft(), cross.bottomRight());
                p->drawLine(cross.topRight(), cross.bottomLeft());
            }
            return;
        }
        // Small pictures keep their size; larger ones are fitted.
        QSize target = thumb.size();
        if (target.width() > inside.width() || target.height() > inside.height())
            target = target.scaled(inside.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Centred in the box; a smaller picture leaves equal margins around it.
        const QRect place(inside.x() + (inside.width() - target.width()) / 2,
                          inside.y() + (inside.height() - target.height()) / 2, target.width(), target.height());
        p->drawImage(place.topLeft(), fitted(thumb, target));
    }

    // The thumbnail at the size it is drawn, in the screen's own layout: made once, then every
    // drawing of the cell is a plain copy. Scaling a 24-bit picture at each drawing cost about a
    // millisecond a cell on the UI thread, a whole screen at every scroll.
    const QImage &fitted(const QImage &thumb, QSize target) const
    {
        // The key joins the image's cache key with the target size, so another image or another
        // size gets its own entry.
        const QString key = QStringLiteral("%1/%2x%3").arg(thumb.cacheKey()).arg(target.width()).arg(target.height());
        if (const QImage *made = ready.object(key))
            return *made;
        QImage image = thumb.convertToFormat(QImage::Format_RGB32);
        if (image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto *made = new QImage(std::move(image));
        // The cost is the byte size, at least 1, counted against the cache's 16 MiB.
        ready.insert(key, made, std::max<qsizetype>(1, made->sizeInBytes()));
        // The reference holds only until a later insertion evicts the entry, so the caller draws
        // it at once.
        return *ready.object(key);
    }

    FolderView *view;
    mutable QCache<QString, QImage> ready{16 << 20}; // bytes: about two hundred cells
};

// ---------------------------------------------------------------------------------------------

FolderView::FolderView(QWidget *parent) : QListView(parent), cache(100)
{
    // The thumbnail cache was built with a cost limit of 100; each thumbnail goes in at cost 1, so
    // this is a count.
    folderModel = new FolderModel(this);
    loader = new ThumbnailLoader(this);
    setModel(folderModel);
    setItemDelegate(new FolderDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionRectVisible(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setMouseTracking(true);
    // Uniform sizes let the view take one cell's size for all, which holds because sizeHint
    // ignores the index.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every finished thumbnail comes back through thumbnailLoaded.
    connect(loader, &ThumbnailLoader::Loaded, this, &FolderView::thumbnailLoaded);
    applyStyle();
}

FolderView::~FolderView() = default;

bool FolderView::IsPictureFile(const QString &fileName)
{
    // Built once: the JPEG names and PNG, plus every format Qt's image readers support, less SVG.
    static const QSet<QString> extensions = [] {
        QSet<QString> set{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jfif"),
                          QStringLiteral("png")};
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            set.insert(QString::fromLatin1(format).toLower());
        set.remove(QStringLiteral("svg"));
        set.remove(QStringLiteral("svgz"));
        return set;
    }();
    const int dot = fileName.lastIndexOf(u'.');
    // A name without a dot is no picture; "a.JPG" matches through "jpg", and a trailing dot gives
    // an empty suffix.
    return dot >= 0 && extensions.contains(fileName.mid(dot + 1).toLower());
}

QList<FolderView::Item> FolderView::readFolder() const
{
    QList<Item> fresh;
    // An empty path lists nothing, rather than letting QDir fall back to the current directory.
    if (folder.isEmpty())
        return fresh;
    // No sort here; sortItems sets the order afterwards.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &info : entries) {
        if (!IsPictureFile(info.fileName()))
            continue;
        Item item;
        item.path = info.absoluteFilePath();
        item.name = info.fileName();
        item.size = info.size();
        item.modified = info.lastModified();
        item.created = info.birthTime().isValid() ? info.birthTime() : item.modified;
        fresh << item;
    }
    return fresh;
}

void FolderView::SetFolder(const QString &path)
{
    // Pending loads and edited thumbnails of the old folder go before the items change.
    loader->Clear();
    edited.clear();
    folder = path;
    // The old selection is looked up by path, so in another folder it normally finds nothing.
    resetItems(readFolder());
    verticalScrollBar()->setValue(0);
    prefetchWhenDrawn();
    emit FolderListed();
}

void FolderView::RefreshFileList()
{
    QList<Item> fresh = readFolder();
    // Nothing changed: keep the view as it is (a refresh runs at every activation).
    auto key = [](const Item &i) { return std::tuple(i.path, i.size, i.modified); };
    QList<std::tuple<QString, qint64, QDateTime>> now, before;
    for (const Item &i : fresh)
        now << key(i);
    for (const Item &i : items)
        before << key(i);
    std::sort(now.begin(), now.end());
    std::sort(before.begin(), before.end());
    if (now == before)
        return;
    // Image sizes already read stay valid for files that did not change.
    QHash<QString, Item> old;
    for (const Item &i : items)
        old.insert(i.path, i);
    // A known image size is carried over only when the size and modification time both still
    // match.
    for (Item &i : fresh) {
        const auto o = old.constFind(i.path);
        if (o != old.constEnd() && o->size == i.size && o->modified == i.modified)
            i.imageSize = o->imageSize;
    }
    // The scroll position survives the reset, which would otherwise move it.
    const int scroll = verticalScrollBar()->value();
    resetItems(std::move(fresh));
    verticalScrollBar()->setValue(scroll);
    prefetchWhenDrawn();
    emit FolderListed();
}

void FolderView::resetItems(QList<Item> fresh)
{
    // Selection and current item are saved by path, because rows move in the reset.
    const QStringList selected = SelectedFiles();
    const QString current = ImageFileName(currentIndex().row());
    // Items change inside the model reset, so the view never sees a half-updated list; sortItems
    // also rebuilds rowOf.
    folderModel->reset([&] {
        items = std::move(fresh);
        sortItems();
    });
    // Runs after the reset, when rowOf already maps paths to their new rows.
    restoreSelection(selected, current);
}

void FolderView::showStart()
{
    // A new order starts at its beginning, whatever stood where: the current thumbnail of the old
    // order (often the first by name, now far down) would drag the view after it.
    if (!items.isEmpty())
        selectionModel()->setCurrentIndex(folderModel->index(0), QItemSelectionModel::NoUpdate);
    scrollToTop();
}

void FolderView::restoreSelection(const QStringList &selected, const QString &current)
{
    QItemSelection selection;
    for (const QString &path : selected) {
        const int row = IndexOf(path);
        // Paths no longer listed are skipped.
        if (row >= 0)
            selection.select(folderModel->index(row), folderModel->index(row));
    }
    const int currentRow = IndexOf(current);
    if (currentRow >= 0)
        selectionModel()->setCurrentIndex(folderModel->index(currentRow), QItemSelectionModel::NoUpdate);
    // Replaces the whole selection with the rebuilt one, which is empty when nothing survived.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void FolderView::sortItems()
{
    // Sorting by area needs every size, so headers not yet read are read here, before the sort and
    // on the calling thread.
    if (sortKey == SortKey::ImageSize)
        for (Item &i : items)
            if (!i.imageSize.isValid())
                i.imageSize = ImageOps::ReadPictureSize(i.path); // the header only
    auto suffix = [](const QString &name) {
        const int dot = name.lastIndexOf(u'.');
        return dot < 0 ? QString() : name.mid(dot + 1).toLower();
    };
    auto area = [](const Item &i) {
        // An unknown size counts as -1, before every known size in ascending order.
        return i.imageSize.isValid() ? qint64(i.imageSize.width()) * i.imageSize.height() : -1;
    };
    auto less = [&](const Item &a, const Item &b) {
        int c = 0;
        switch (sortKey) {
        case SortKey::FileName:
            break;
        case SortKey::FileType:
            c = suffix(a.name).compare(suffix(b.name));
            break;
        case SortKey::FileSize:
            c = a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
            break;
        case SortKey::CreateDate:
            c = a.created < b.created ? -1 : b.created < a.created ? 1 : 0;
            break;
        case SortKey::EditDate:
            c = a.modified < b.modified ? -1 : b.modified < a.modified ? 1 : 0;
            break;
        case SortKey::ImageSize:
            c = area(a) < area(b) ? -1 : area(a) > area(b) ? 1 : 0;
            break;
        }
        // Ties fall back to the name order, then to a plain case-sensitive comparison, so names
        // equal but for case or leading zeros still get a fixed order.
        if (c == 0)
            c = CompareNames(a.name, b.name);
        if (c == 0)
            c = a.name.compare(b.name);
        // Descending reverses the whole comparison, tie-breaks included.
        return descending ? c > 0 : c < 0;
    };
    // After the sort the rows changed, so reindex must follow.
    std::stable_sort(items.begin(), items.end(), less);
    reindex();
}

int FolderView::CompareNames(const QString &a, const QString &b)
{
    // Runs of digits compare by their value, so that page 2 comes before page 10; the rest
    // compares without regard to case.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            qsizetype si = i, sj = j;
            // Leading zeros are skipped but the last digit is kept, so "000" still has one digit.
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            // More significant digits means the larger number: in "p2" against "p10", 1 digit
            // against 2 gives -1.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            // At equal length the digits compare as text, which matches their value; "007" and "7"
            // are equal and the scan goes on.
            if (const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj)))
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Case folding makes "A" and "a" equal.
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the longer name sorts after.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void FolderView::reindex()
{
    // Maps each path to its row; any change to items or their order needs this.
    rowOf.clear();
    for (int i = 0; i < items.size(); ++i)
        rowOf.insert(items[i].path, i);
}

void FolderView::SetSortKey(SortKey key)
{
    // The same key again changes nothing and emits no OrderChanged.
    if (key == sortKey)
        return;
    sortKey = key;
    applyNewOrder();
}

void FolderView::SetSortDescending(bool value)
{
    if (value == descending)
        return;
    descending = value;
    applyNewOrder();
}

// A new order shows the start of the list, as a freshly sorted view does.
void FolderView::applyNewOrder()
{
    // A copy of the items goes through the reset and is sorted there by the new key.
    resetItems(items);
    showStart();
    // What the old order would have shown next is no longer wanted; the cells on the screen ask
    // for theirs when drawn, then the start of the new order is prefetched.
    loader->DropQueued();
    prefetchWhenDrawn();
    emit OrderChanged();
}

QString FolderView::ImageFileName(int idx) const
{
    return idx >= 0 && idx < items.size() ? items[idx].path : QString();
}

const FolderView::Item *FolderView::ImageItem(int idx) const
{
    return idx >= 0 && idx < items.size() ? &items[idx] : nullptr;
}

QSize FolderView::ImageSize(int idx)
{
    if (idx < 0 || idx >= items.size())
        return {};
    Item &item = items[idx];
    // Reads the header once on demand and keeps the size on the item.
    if (!item.imageSize.isValid())
        item.imageSize = ImageOps::ReadPictureSize(item.path);
    return item.imageSize;
}

int FolderView::IndexOf(const QString &path) const
{
    // A path not listed, the empty one included, gives -1.
    return rowOf.value(path, -1);
}

QRect FolderView::ThumbnailRect(int idx) const
{
    return visualRect(model()->index(idx, 0));
}

int FolderView::storedBox() const
{
    const QSize shown = ShownThumbnailSize();
    // Thumbnails are made at least 280 on a side, or the shown size when larger: 140x140 shown
    // gives 280, 400x400 gives 400.
    return std::max({280, shown.width(), shown.height()});
}

QImage FolderView::thumbnailFor(int row, bool *failed)
{
    if (failed)
        *failed = false;
    const Item *item = ImageItem(row);
    if (!item)
        return {};
    // An edited thumbnail comes first while the file's size and modification time match those
    // recorded with it.
    const auto e = edited.constFind(item->path);
    if (e != edited.constEnd() && e->size == item->size && e->modified == item->modified)
        return e->image;
    const Held *held = cache.object(item->path);
    // A held thumbnail is fresh only when it was made from the file as it is listed now.
    const bool fresh = held && held->size == item->size && held->modified == item->modified;
    // A known failure returns nothing and sends no new request.
    if (fresh && held->failed) {
        if (failed)
            *failed = true;
        return {};
    }
    // Each drawing asks above every drawing before it, and above the prefetch: whatever the last
    // change of order, scroll or size put on the screen is made first.
    if (!fresh || held->box < storedBox())
        loader->Request(item->path, storedBox(), paintRound);
    return held ? held->image : QImage(); // a stale one stands in until the new one comes
}

bool FolderView::IsDamaged(int idx) const
{
    const Item *item = ImageItem(idx);
    const Held *held = item ? cache.object(item->path) : nullptr;
    // Damage counts only for a thumbnail made from the file as listed now.
    return held && held->size == item->size && held->modified == item->modified && held->damaged;
}

QImage FolderView::Thumbnail(int idx) const
{
    // The same lookup as thumbnailFor without asking for anything; a stale thumbnail gives a null
    // image.
    const Item *item = ImageItem(idx);
    if (!item)
        return {};
    const auto e = edited.constFind(item->path);
    if (e != edited.constEnd() && e->size == item->size && e->modified == item->modified)
        return e->image;
    const Held *held = cache.object(item->path);
    return held && held->size == item->size && held->modified == item->modified ? held->image : QImage();
}

bool FolderView::ThumbnailReady(int idx) const
{
    return !Thumbnail(idx).isNull();
}

void FolderView::SetEditedThumbnail(int idx, const QImage &thumbnail)
{
    const Item *item = ImageItem(idx);
    if (!item)
        return;
    Held held;
    held.image = thumbnail;
    held.size = item->size;
    // Stamped with the file as listed, so the edit stops showing once the file's size or
    // modification time changes.
    held.modified = item->modified;
    held.box = storedBox();
    edited.insert(item->path, held);
    // Repaints only that cell.
    update(folderModel->index(idx));
}

void FolderView::InvalidateThumbnail(const QString &path)
{
    edited.remove(path);
    if (Held *held = cache.object(path))
        held->size = -1; // stale: still drawn until the new one arrives
    const int row = IndexOf(path);
    if (row >= 0)
        items[row].imageSize = QSize();
}

void FolderView::thumbnailLoaded(const QString &path, const QImage &thumbnail, QSize imageSize, const QString &error,
                                 bool damaged)
{
    const int row = IndexOf(path);
    // A result for a file no longer listed, say from a previous folder, is dropped.
    if (row < 0)
        return;
    Item &item = items[row];
    auto *held = new Held;
    held->image = thumbnail;
    // Stamped with the file as listed now, which later lookups compare against.
    held->size = item.size;
    held->modified = item.modified;
    // Records the box it was asked for, so a later zoom can tell it is too small.
    held->box = storedBox();
    // A non-empty error marks the file as unreadable; drawing then shows the cross.
    held->failed = !error.isEmpty();
    held->damaged = damaged;
    // Cost 1 each: the cache may evict other thumbnails to make room.
    cache.insert(path, held);
    // An invalid size from the loader leaves a size already known.
    if (imageSize.isValid())
        item.imageSize = imageSize;
    update(folderModel->index(row));
    emit ThumbnailArrived(row);
}

void FolderView::prefetchWhenDrawn()
{
    // Prefetches at once when the view has been drawn or is hidden; otherwise the first paintEvent
    // does it.
    if (drawn || !isVisible())
        prefetch();
    else
        prefetchOnDrawing = true;
}

void FolderView::paintEvent(QPaintEvent *event)
{
    // Raised before the base paint, so every request made while drawing this round ranks above all
    // earlier ones.
    ++paintRound;
    QListView::paintEvent(event);
    drawn = true;
    // exchange clears the flag, so a deferred prefetch runs only once.
    if (std::exchange(prefetchOnDrawing, false))
        prefetch();
}

void FolderView::prefetch()
{
    // The cache holds this many; asking for more would only push out the first ones again.
    const int count = std::min<int>(int(items.size()), int(cache.maxCost()));
    for (int i = 0; i < count; ++i) {
        const Held *held = cache.object(items[i].path);
        // Priority 0 puts these under any request made while drawing.
        if (!held || held->size != items[i].size || held->modified != items[i].modified)
            loader->Request(items[i].path, storedBox(), 0);
    }
}

void FolderView::SetImageCacheSize(int count)
{
    // Never below 1; a lower limit evicts thumbnails at once.
    cache.setMaxCost(std::max(1, count));
}
