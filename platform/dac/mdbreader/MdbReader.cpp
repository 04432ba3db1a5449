// Reading an Access file with mdbtools, one request at a time.
#include "MdbReader.h"

#include <QFile>
#include <QJsonArray>

#include <cstring>
#include <memory>

// mdbtools.h opens an extern "C" block before it includes glib, whose C++ parts then fail.
#include <glib.h>
#include <mdbsql.h>
#include <mdbtools.h>

namespace mdbreader {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw ReadError(message);
}

// libmdb walks a table's usage map without looking at it: a damaged file may have none.
bool usable(const MdbTableDef *table)
{
    return table && table->usage_map && table->map_sz >= 5;
}

// Whether the table whose definition starts on page `page` (the catalogue's is on page 2) can be
// read row by row.
bool hasUsageMap(MdbHandle *mdb, unsigned long page)
{
    MdbCatalogEntry entry{};
    entry.mdb = mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = page;
    std::strcpy(entry.object_name, "MSysObjects");
    MdbTableDef *table = mdb_read_table(&entry);
    const bool ok = usable(table);
    if (table)
        mdb_free_tabledef(table);
    return ok;
}

bool isIntegerColumn(int type)
{
    return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT;
}

QJsonArray tableNames(MdbHandle *mdb)
{
    QJsonArray names;
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (mdb_is_user_table(entry))
            names << QString::fromUtf8(entry->object_name);
    }
    return names;
}

QJsonArray columnNames(MdbHandle *mdb, const QByteArray &table)
{
    QByteArray name = table;
    MdbTableDef *def = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
    if (!def)
        fail(QStringLiteral("Table \"%1\" not found").arg(QString::fromUtf8(table)));
    QJsonArray names;
    if (mdb_read_columns(def)) {
        for (guint i = 0; i < def->num_cols; ++i)
            names << QString::fromUtf8(static_cast<MdbColumn *>(g_ptr_array_index(def->columns, i))->name);
    }
    mdb_free_tabledef(def);
    return names;
}

QJsonObject select(MdbHandle *mdb, const QByteArray &path, const QByteArray &text)
{
    // Freed on every way out; the file itself is closed by the caller.
    const auto release = [](MdbSQL *s) {
        s->mdb = nullptr;
        mdb_sql_exit(s);
    };
    const std::unique_ptr<MdbSQL, decltype(release)> owned(mdb_sql_init(), release);
    MdbSQL *sql = owned.get();
    sql->mdb = mdb;
    if (!mdb_sql_run_query(sql, text.constData())) {
        const QString message = QString::fromUtf8(mdb_sql_last_error(sql));
        fail(message.isEmpty() ? QStringLiteral("The query failed: %1").arg(QString::fromUtf8(text)) : message);
    }
    QJsonArray names;
    QList<bool> integer;
    for (guint i = 0; i < sql->num_columns; ++i) {
        auto *column = static_cast<MdbSQLColumn *>(g_ptr_array_index(sql->columns, i));
        names << QString::fromUtf8(column->name);
        int type = MDB_TEXT;
        for (guint j = 0; j < sql->cur_table->num_cols; ++j) {
            auto *c = static_cast<MdbColumn *>(g_ptr_array_index(sql->cur_table->columns, j));
            if (g_ascii_strcasecmp(c->name, column->name) == 0)
                type = c->col_type;
        }
        integer << isIntegerColumn(type);
    }
    if (!usable(sql->cur_table))
        fail(QStringLiteral("The Access database \"%1\" is damaged: table pages cannot be found")
                 .arg(QFile::decodeName(path)));
    QJsonArray rows;
    while (mdb_fetch_row(sql->cur_table)) {
        QJsonArray row;
        for (guint i = 0; i < sql->num_columns; ++i) {
            const char *value = static_cast<const char *>(g_ptr_array_index(sql->bound_values, i));
            if (!integer[int(i)])
                row << QString::fromUtf8(value);
            else if (!value || !*value)
                row << QJsonValue(); // an empty number is a NULL one
            else
                row << QByteArray(value).toLongLong();
        }
        rows << row;
    }
    return {{QStringLiteral("names"), names}, {QStringLiteral("rows"), rows}};
}

} // namespace

QJsonObject Answer(const QByteArray &path, const QByteArray &command, const QByteArray &argument,
                   const QByteArray &input)
{
    // Opened here rather than by mdb_sql_open, which runs the path through shell word expansion.
    MdbHandle *opened = mdb_open(path.constData(), MDB_NOFLAGS);
    if (!opened)
        fail(QStringLiteral("\"%1\" is not an Access database file").arg(QFile::decodeName(path)));
    const std::unique_ptr<MdbHandle, void (*)(MdbHandle *)> mdb(opened, mdb_close);
    if (!hasUsageMap(opened, 2) || !mdb_read_catalog(opened, MDB_TABLE))
        fail(QStringLiteral("The catalogue of the Access database \"%1\" cannot be read").arg(QFile::decodeName(path)));

    if (command == "open")
        return {};
    if (command == "tables")
        return {{QStringLiteral("names"), tableNames(opened)}};
    if (command == "columns" && !argument.isEmpty())
        return {{QStringLiteral("names"), columnNames(opened, argument)}};
    if (command == "select")
        return select(opened, path, input);
    fail(QStringLiteral("Unknown command \"%1\"").arg(QString::fromUtf8(command)));
}

} // namespace mdbreader
