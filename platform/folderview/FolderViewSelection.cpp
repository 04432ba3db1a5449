// The folder view's selection and the operator's mouse and keys.

#include "FolderView.h"

#include "FolderModel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

// ---- selection

int FolderView::SelectedCount() const
{
    return int(selectionModel()->selectedIndexes().size());
}

QList<int> FolderView::SelectedIndexes() const
{
    // The selection model gives rows in the order they were selected. Sorting makes them
    // ascending, so SelectedFiles lists files in view order.
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedIndexes())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList FolderView::SelectedFiles() const
{
    QStringList files;
    for (int row : SelectedIndexes())
        files << ImageFileName(row);
    return files;
}

int FolderView::SelectedImageIndex() const
{
    // Returns -1 with no selection. Otherwise the current row wins when it is itself selected,
    // else the lowest selected row.
    if (!selectionModel()->hasSelection())
        return -1;
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current))
        return current.row();
    return SelectedIndexes().value(0, -1);
}

void FolderView::SelectImage(int idx)
{
    // Out-of-range rows are ignored, so the Go helpers may pass -1 on an empty list without
    // effect.
    if (idx < 0 || idx >= items.size())
        return;
    // ClearAndSelect leaves this row as the only selection and the current index, which runs
    // currentChanged below and scrolls to it.
    selectionModel()->setCurrentIndex(folderModel->index(idx), QItemSelectionModel::ClearAndSelect);
}

void FolderView::SelectAllImages()
{
    selectAll();
}

void FolderView::DeselectAll()
{
    selectionModel()->clearSelection();
}

void FolderView::GoFirst()
{
    SelectImage(0);
}

void FolderView::GoPrevious()
{
    // With no current index, Previous lands on row 0. The result is clamped so row 0 stays on row
    // 0.
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    SelectImage(std::max(0, row - 1));
}

void FolderView::GoNext()
{
    // With no current index, row -1 + 1 makes Next land on row 0. On the last row it is clamped to
    // stay there, and on an empty list it becomes -1 and SelectImage ignores it.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    SelectImage(std::min(int(items.size()) - 1, row + 1));
}

void FolderView::GoLast()
{
    // On an empty list this passes -1, which SelectImage ignores.
    SelectImage(int(items.size()) - 1);
}

void FolderView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (current.isValid())
        scrollTo(current); // the selected thumbnail is always in view
}

// ---- input

void FolderView::mousePressEvent(QMouseEvent *event)
{
    // The hit is found from the press position and reported only when it lands on a thumbnail,
    // after the base handler has updated the selection.
    const QModelIndex hit = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
    if (hit.isValid())
        emit ImageSelect(hit.row());
}

void FolderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    emit DblClick();
}

void FolderView::keyPressEvent(QKeyEvent *event)
{
    // The current index is compared before and after the base handling, so ImageSelect fires only
    // when a key actually moved it.
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before)
        emit ImageSelect(after.row());
}

QModelIndex FolderView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // QListView mirrors Left and Right once more for right-to-left layouts that are already laid
    // out mirrored, so the arrows went the wrong way; they follow the screen here.
    if (isRightToLeft()) {
        if (action == MoveLeft)
            action = MoveRight;
        else if (action == MoveRight)
            action = MoveLeft;
    }
    return QListView::moveCursor(action, modifiers);
}

void FolderView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // One wheel notch is 120 units, so partial deltas give 0 and are ignored. Only the sign is
        // used: 100 goes to 111 on the way up and to 90 on the way down. The event is accepted so
        // the list does not also scroll.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0)
            SetZoom(steps > 0 ? zoom * 11 / 10 + 1 : zoom * 10 / 11);
        event->accept();
        return;
    }
    QListView::wheelEvent(event);
}
