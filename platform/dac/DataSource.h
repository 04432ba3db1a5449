#pragma once

#include <QAbstractTableModel>
#include <QPointer>

namespace dac {

class DataSet;

// A read-only table model over a data set, for a grid: one row per record, one column per field,
// titled with the field names. It follows the data set as it opens and closes. The current record
// is the data set's (DataSet::RecNo, from 1); a view that moves should call DataSet::SetRecNo.
class DataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);

    void SetDataSet(DataSet *dataSet);
    DataSet *GetDataSet() const { return dataSet; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QPointer<DataSet> dataSet;
    QList<QMetaObject::Connection> links;
};

} // namespace dac
