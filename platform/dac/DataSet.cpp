/*
 * Holds a whole result in memory with a current record kept as a 0-based index. A data set opens
 * and closes only through setResult and clearResult, which Query calls and which emit AfterOpen
 * and AfterClose. Every move goes through SetRecNo, which brings the number into range and emits
 * RecordChanged only when the index changes.
 */
#include "DataSet.h"

#include "Backend.h"
#include "Connection.h"
#include "platform/core/Error.h"

namespace dac {

DataSet::DataSet(QObject *parent) : QObject(parent) {}

void DataSet::SetRecNo(int n)
{
    if (rows.isEmpty())
        return;
    // With 3 rows: n = 0 gives index 0, n = 7 gives index 2.
    const int index = std::clamp(n, 1, RecordCount()) - 1;
    // Cleared even when the record stays, so First after running past the end makes Eof false
    // again.
    eof = false;
    if (index == current)
        return;
    current = index;
    emit RecordChanged();
}

void DataSet::Next()
{
    if (rows.isEmpty())
        return;
    if (current + 1 >= RecordCount()) {
        // At the last record Next only sets eof; the current record stays the last.
        eof = true;
        return;
    }
    // SetRecNo counts from 1: from index 1 this asks for record 3, which is index 2.
    SetRecNo(current + 2);
}

void DataSet::Prior()
{
    // From index 2 this asks for record 2 (index 1); at index 0 record 0 is brought up to 1, which
    // stays put and clears eof.
    if (!rows.isEmpty())
        SetRecNo(current);
}

int DataSet::FieldIndex(const QString &name) const
{
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Field DataSet::FieldByName(const QString &name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(name));
    return Field(rows.isEmpty() ? QVariant() : rows[current].value(index));
}

QVariant DataSet::Value(int row, int column) const
{
    if (row < 0 || row >= rows.size())
        return {};
    return rows[row].value(column);
}

void DataSet::setResult(ResultSet result)
{
    // Opening an open data set emits AfterClose before AfterOpen.
    clearResult();
    names = std::move(result.names);
    rows = std::move(result.rows);
    current = 0;
    eof = false;
    active = true;
    emit AfterOpen();
}

void DataSet::clearResult()
{
    if (!active)
        return;
    active = false;
    names.clear();
    rows.clear();
    current = 0;
    eof = false;
    emit AfterClose();
}

Query::Query(QObject *parent) : DataSet(parent) {}

void Query::SetConnection(Connection *c)
{
    if (connection == c)
        return;
    Close();
    // The old connection's BeforeDisconnect must no longer close this query.
    disconnect(closeWithConnection);
    connection = c;
    if (c)
        closeWithConnection = connect(c, &Connection::BeforeDisconnect, this, &Query::Close);
}

void Query::SetSQL(const QString &text)
{
    Close();
    sql = text;
}

void Query::Open()
{
    // Closed first, so a failed Open leaves the query closed; setResult runs only after select
    // returned.
    Close();
    if (!connection)
        throw Error(QStringLiteral("The query has no connection"));
    ResultSet result;
    connection->WithBackend([&](Backend &b) { result = b.select(sql); });
    setResult(std::move(result));
}

void Query::Close()
{
    clearResult();
}

} // namespace dac
