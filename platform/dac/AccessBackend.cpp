// Access files (.mdb, .accdb) through mdbtools: libmdb for the catalogue, libmdbsql for queries.
// The file is opened read-only. libmdbsql's parser keeps global state: one thread only.
#include "Backend.h"
#include "SqlTexts.h"

#include "platform/ui/Error.h"

#include <QFileInfo>

#include <cstring>

// mdbtools.h opens an extern "C" block before it includes glib, whose C++ parts then fail.
#include <glib.h>
#include <mdbsql.h>
#include <mdbtools.h>

namespace dac {

namespace {

bool isIntegerColumn(int type)
{
    return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT;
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

class AccessBackend : public Backend {
public:
    explicit AccessBackend(const ConnectSettings &s) : path(s.database)
    {
        if (path.isEmpty())
            throw Error(QStringLiteral("No Access database file is named"));
        const QFileInfo info(path);
        if (!info.exists())
            throw Error(QStringLiteral("The Access database file \"%1\" does not exist").arg(path));
        if (!info.isFile() || !info.isReadable())
            throw Error(QStringLiteral("The Access database file \"%1\" cannot be read").arg(path));
        // Opened here rather than by mdb_sql_open, which runs the path through shell word expansion.
        MdbHandle *mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
        if (!mdb)
            throw Error(QStringLiteral("\"%1\" is not an Access database file").arg(path));
        if (!hasUsageMap(mdb, 2) || !mdb_read_catalog(mdb, MDB_TABLE)) {
            mdb_close(mdb);
            throw Error(QStringLiteral("The catalogue of the Access database \"%1\" cannot be read").arg(path));
        }
        sql = mdb_sql_init();
        sql->mdb = mdb;
    }

    ~AccessBackend() override { close(); }

    bool isOpen() const override { return sql != nullptr; }

    void close() override
    {
        if (!sql)
            return;
        mdb_sql_exit(sql); // closes the file and frees sql
        sql = nullptr;
    }

    void useDatabase(const QString &) override {}

    QStringList databaseNames() override { return {QFileInfo(path).completeBaseName()}; }

    QStringList tableNames() override
    {
        QStringList names;
        for (guint i = 0; i < sql->mdb->num_catalog; ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(sql->mdb->catalog, i));
            if (mdb_is_user_table(entry))
                names << QString::fromUtf8(entry->object_name);
        }
        return names;
    }

    QStringList columnNames(const QString &table) override
    {
        MdbTableDef *def = mdb_read_table_by_name(sql->mdb, table.toUtf8().data(), MDB_TABLE);
        if (!def)
            throw Error(QStringLiteral("Table \"%1\" not found").arg(table));
        QStringList names;
        if (mdb_read_columns(def)) {
            for (guint i = 0; i < def->num_cols; ++i)
                names << QString::fromUtf8(static_cast<MdbColumn *>(g_ptr_array_index(def->columns, i))->name);
        }
        mdb_free_tabledef(def);
        return names;
    }

    ResultSet select(const QString &text) override
    {
        const QByteArray utf8 = text.toUtf8();
        if (!mdb_sql_run_query(sql, utf8.constData())) {
            const QString message = QString::fromUtf8(mdb_sql_last_error(sql));
            mdb_sql_reset(sql);
            throw Error(message.isEmpty() ? QStringLiteral("The query failed: %1").arg(text) : message);
        }
        ResultSet result;
        QList<bool> integer;
        for (guint i = 0; i < sql->num_columns; ++i) {
            auto *column = static_cast<MdbSQLColumn *>(g_ptr_array_index(sql->columns, i));
            result.names << QString::fromUtf8(column->name);
            int type = MDB_TEXT;
            for (guint j = 0; j < sql->cur_table->num_cols; ++j) {
                auto *c = static_cast<MdbColumn *>(g_ptr_array_index(sql->cur_table->columns, j));
                if (g_ascii_strcasecmp(c->name, column->name) == 0)
                    type = c->col_type;
            }
            integer << isIntegerColumn(type);
        }
        if (!usable(sql->cur_table)) {
            mdb_sql_reset(sql);
            throw Error(QStringLiteral("The Access database \"%1\" is damaged: table pages cannot be found").arg(path));
        }
        while (mdb_fetch_row(sql->cur_table)) {
            QVariantList row;
            for (guint i = 0; i < sql->num_columns; ++i) {
                const char *value = static_cast<const char *>(g_ptr_array_index(sql->bound_values, i));
                if (!integer[i])
                    row << QString::fromUtf8(value);
                else if (!value || !*value)
                    row << QVariant(); // an empty number is a NULL one
                else
                    row << QByteArray(value).toLongLong();
            }
            result.rows << row;
        }
        mdb_sql_reset(sql);
        return result;
    }

    QStringList procedureParams(const QString &name) override
    {
        throw Error(QStringLiteral("An Access database has no stored procedures: \"%1\" cannot be run").arg(name));
    }

    std::optional<ResultSet> execProcedure(const QString &name, const QList<QPair<QString, QString>> &) override
    {
        procedureParams(name);
        return {};
    }

private:
    QString path;
    MdbSQL *sql = nullptr;
};

} // namespace

std::unique_ptr<Backend> OpenAccess(const ConnectSettings &settings)
{
    return std::make_unique<AccessBackend>(settings);
}

} // namespace dac
