#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <variant>

// Writes small Access (Jet 4) database files: tables of long-integer and text columns with their
// rows, no indexes, no memo fields. Enough for the local fall-back database and for test fixtures;
// mdbtools reads what it writes. Nothing on Linux creates such files, hence this writer.
namespace jet4 {

enum class ColumnType { Long, Text };

struct Column {
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 255; // text only: the most characters a value may hold (1 to 255)
};

// One field of a row: no value (NULL), a long integer or a text.
using Value = std::variant<std::monostate, qint32, QString>;

struct Table {
    QString name;
    QList<Column> columns;
    QList<QList<Value>> rows;
};

// The whole file. Raises Error naming the table, column or row at fault when a name is empty,
// too long or repeated, a row has the wrong number of fields, a value does not suit its column
// or the tables are too large for this writer.
QByteArray Build(const QList<Table> &tables);

// Writes Build(tables) to path in one step: the file is either complete or left as it was.
// Raises Error when the file cannot be written.
void WriteFile(const QString &path, const QList<Table> &tables);

} // namespace jet4
