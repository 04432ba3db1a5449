/*
 * A side panel with two tabs, page thumbnails and an outline tree, each emitting pageChosen with a
 * 1-based page number. SetPages creates the labelled thumbnail items at once but renders their
 * images only while the panel is visible, or else on the next showEvent. The thumbnailsDrawn flag
 * limits rendering to once per set of pages. The outline shows one item per page with that page's
 * outline entries beneath it.
 */
#include "PreviewNavigator.h"

#include <QListWidget>
#include <QTreeWidget>

namespace report {

namespace {

const int ThumbnailWidth = 120;

} // namespace

PreviewNavigator::PreviewNavigator(QWidget *parent) : QTabWidget(parent)
{
    thumbnails = new QListWidget(this);
    thumbnails->setViewMode(QListView::IconMode);
    thumbnails->setFlow(QListView::TopToBottom);
    thumbnails->setWrapping(false);
    thumbnails->setMovement(QListView::Static);
    // The icon box is 120 by 180 pixels.
    thumbnails->setIconSize(QSize(ThumbnailWidth, ThumbnailWidth * 3 / 2));
    thumbnails->setSpacing(6);
    addTab(thumbnails, QStringLiteral("صفحه‌ها"));
    outline = new QTreeWidget(this);
    outline->setHeaderHidden(true);
    addTab(outline, QStringLiteral("فهرست"));
    setMinimumWidth(ThumbnailWidth + 60);

    // Row 0 is page 1, and row -1 (no current item) emits nothing.
    connect(thumbnails, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            emit pageChosen(row + 1);
    });
    // Page items and entry items both carry their 1-based page under UserRole, and either a click
    // or activation jumps to it.
    connect(outline, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { emit pageChosen(item->data(0, Qt::UserRole).toInt()); });
    connect(outline, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { emit pageChosen(item->data(0, Qt::UserRole).toInt()); });
}

void PreviewNavigator::SetPages(const PreparedReport *newPages)
{
    pages = newPages;
    thumbnailsDrawn = false;
    // Blocked so that clearing and refilling the list do not emit pageChosen.
    const QSignalBlocker block(thumbnails);
    thumbnails->clear();
    for (int i = 0; pages && i < pages->Count(); ++i)
        thumbnails->addItem(QString::number(i + 1));
    FillOutline();
    if (isVisible())
        FillThumbnails();
}

void PreviewNavigator::showEvent(QShowEvent *event)
{
    QTabWidget::showEvent(event);
    FillThumbnails();
}

void PreviewNavigator::FillThumbnails()
{
    if (thumbnailsDrawn || !pages)
        return;
    thumbnailsDrawn = true;
    for (int i = 0; i < pages->Count() && i < thumbnails->count(); ++i) {
        // The dpi is chosen so each page renders ThumbnailWidth pixels wide. For example a paper
        // 793.7 px wide at 96 dpi gives 96 * 120 / 793.7 ≈ 14.5 dpi.
        const double dpi = 96.0 * ThumbnailWidth / pages->pages[size_t(i)].setup.paperSize96().width();
        thumbnails->item(i)->setIcon(QIcon(QPixmap::fromImage(pages->RenderImage(i, dpi, true))));
    }
}

void PreviewNavigator::FillOutline()
{
    outline->clear();
    for (int i = 0; pages && i < pages->Count(); ++i) {
        auto *page = new QTreeWidgetItem(outline, {QStringLiteral("صفحه %1").arg(i + 1)});
        page->setData(0, Qt::UserRole, i + 1);
        for (const OutlineEntry &entry : pages->pages[size_t(i)].outline) {
            auto *line = new QTreeWidgetItem(page, {entry.text});
            line->setData(0, Qt::UserRole, i + 1);
        }
    }
    outline->expandAll();
}

void PreviewNavigator::SetCurrentPage(int page)
{
    // Blocked so that following the preview's current page does not echo back as pageChosen.
    const QSignalBlocker block(thumbnails);
    thumbnails->setCurrentRow(page - 1);
}

} // namespace report
