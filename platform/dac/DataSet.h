#pragma once

#include "platform/dac/Connection.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

namespace dac {

struct ResultSet;

// One field of the current record, read by value.
class Field {
public:
    explicit Field(QVariant value) : value(std::move(value)) {}
    const QVariant &Value() const { return value; }
    bool IsNull() const { return value.isNull(); }
    // The value as text; NULL gives the empty text.
    QString AsString() const { return value.isNull() ? QString() : value.toString(); }

private:
    QVariant value;
};

// Rows of a result held in memory, with a current record. Closed at first: no fields, no records.
// Field names match without regard to letter case.
class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(QObject *parent = nullptr);

    bool Active() const { return active; }
    // Number of records; 0 while closed.
    int RecordCount() const { return int(rows.size()); }
    // Number of the current record, from 1; 0 when there is none (closed, or no records).
    int RecNo() const { return rows.isEmpty() ? 0 : current + 1; }
    // Makes record n (from 1) current; numbers outside 1..RecordCount() are brought inside.
    void SetRecNo(int n);
    void First() { SetRecNo(1); }
    void Last() { SetRecNo(RecordCount()); }
    void Next();
    void Prior();
    // True after Next() went past the last record, or when there are no records.
    bool Eof() const { return rows.isEmpty() || eof; }

    QStringList FieldNames() const { return names; }
    int FieldCount() const { return int(names.size()); }
    // The named field of the current record. Raises Error("Field 'name' not found") when the data
    // set is closed or has no such field; a data set without records gives a NULL value.
    Field FieldByName(const QString &name) const;
    // Index of the named field, or -1.
    int FieldIndex(const QString &name) const;
    // Value at record row and field column, both from 0.
    QVariant Value(int row, int column) const;

signals:
    void AfterOpen();
    void AfterClose();
    // The current record moved.
    void RecordChanged();

protected:
    void setResult(ResultSet result); // opens the data set on result
    void clearResult();               // closes it

private:
    bool active = false;
    bool eof = false;
    int current = 0;
    QStringList names;
    QList<QVariantList> rows;
};

// A query opened from an SQL text over a connection. The text goes to the database as it is, so
// it must never be built from values: names go in quoted (Connection::QuoteName).
class Query : public DataSet {
    Q_OBJECT
public:
    explicit Query(QObject *parent = nullptr);

    // The connection the query runs on. Closing that connection closes the query.
    void SetConnection(Connection *connection);
    Connection *GetConnection() const { return connection; }

    QString SQL() const { return sql; }
    void SetSQL(const QString &text);

    // Runs the SQL text and holds every row it returns, the first one current. Raises Error with
    // the database's message when the connection is not open or the text fails; the query is then
    // closed.
    void Open();
    void Close();

private:
    QPointer<Connection> connection;
    QMetaObject::Connection closeWithConnection;
    QString sql;
};

} // namespace dac
