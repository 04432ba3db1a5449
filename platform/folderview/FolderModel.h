/*
 * Presents the view's items to Qt as a flat list model, answering row counts and names straight
 * from the FolderView, which owns the data. A change to the view's item list runs inside reset, so
 * attached views drop their rows before the change and query them afresh after it.
 */
#pragma once

#include "FolderView.h"

#include <QAbstractListModel>

#include <functional>

// The folder view's items as a list model: one row per picture file, shown by its name.
class FolderModel : public QAbstractListModel {
public:
    explicit FolderModel(FolderView *view) : QAbstractListModel(view), view(view) {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : view->ImageCount(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // An out-of-range row yields no item, so a stale index gets an empty QVariant.
        const FolderView::Item *item = view->ImageItem(index.row());
        if (!item)
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return item->name;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void reset(const std::function<void()> &change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    FolderView *view;
};
