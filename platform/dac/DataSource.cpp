/*
 * Table model that reads straight from a DataSet without copying it: counts come from RecordCount
 * and FieldCount, cells from Value. The data set's open, close and destruction each reset the
 * model whole, so views always re-read everything.
 */
#include "DataSource.h"

#include "DataSet.h"

namespace dac {

DataSource::DataSource(QObject *parent) : QAbstractTableModel(parent) {}

void DataSource::SetDataSet(DataSet *d)
{
    // The switch is one reset, so views drop the old data set's rows.
    beginResetModel();
    // Links to the previous data set are cut so its signals no longer reset this model.
    for (const auto &link : links)
        disconnect(link);
    links.clear();
    dataSet = d;
    if (d) {
        // A data set opens and closes as a whole: the model is reset each time.
        links << connect(d, &DataSet::AfterOpen, this, [this] {
            beginResetModel();
            endResetModel();
        });
        links << connect(d, &DataSet::AfterClose, this, [this] {
            beginResetModel();
            endResetModel();
        });
        // After the data set is destroyed, views re-read counts and find nothing.
        links << connect(d, &QObject::destroyed, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }
    endResetModel();
}

int DataSource::rowCount(const QModelIndex &parent) const
{
    // A valid parent gets 0: the table is flat.
    return parent.isValid() || !dataSet ? 0 : dataSet->RecordCount();
}

int DataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !dataSet ? 0 : dataSet->FieldCount();
}

QVariant DataSource::data(const QModelIndex &index, int role) const
{
    // Only display and edit roles carry values.
    if (!dataSet || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return dataSet->Value(index.row(), index.column());
}

QVariant DataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !dataSet)
        return {};
    if (orientation == Qt::Horizontal)
        return dataSet->FieldNames().value(section);
    // Row headers count from 1, like RecNo: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags DataSource::flags(const QModelIndex &index) const
{
    // Without ItemIsEditable no view can edit a cell.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace dac
