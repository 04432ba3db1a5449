// tarvok-mdbreader: reads an Access file with mdbtools on behalf of the program, in a process of its
// own, so that a damaged file that brings libmdb down takes only this process with it.
//
//   tarvok-mdbreader <file> open            checks that the file and its catalogue can be read
//   tarvok-mdbreader <file> tables          {"names": [user table names]}
//   tarvok-mdbreader <file> columns <table> {"names": [column names]}
//   tarvok-mdbreader <file> select          runs the SQL text read from stdin:
//                                           {"names": [...], "rows": [[text, number or null], ...]}
//
// Answers go to stdout as JSON with exit code 0; a failure writes its message to stderr and exits 1.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>

// mdbtools.h opens an extern "C" block before it includes glib, whose C++ parts then fail.
#include <glib.h>
#include <mdbsql.h>
#include <mdbtools.h>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fputs(message.toUtf8().constData(), stderr);
    std::exit(1);
}

void answer(const QJsonObject &object)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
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

QJsonObject select(MdbHandle *mdb, const QByteArray &text)
{
    MdbSQL *sql = mdb_sql_init();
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

int main(int argc, char **argv)
{
    if (argc < 3)
        fail(QStringLiteral("usage: tarvok-mdbreader <file> open|tables|columns <table>|select"));
    const QByteArray path = argv[1];
    const QByteArray command = argv[2];
    // Opened here rather than by mdb_sql_open, which runs the path through shell word expansion.
    MdbHandle *mdb = mdb_open(path.constData(), MDB_NOFLAGS);
    if (!mdb)
        fail(QStringLiteral("\"%1\" is not an Access database file").arg(QFile::decodeName(path)));
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        fail(QStringLiteral("The catalogue of the Access database \"%1\" cannot be read").arg(QFile::decodeName(path)));

    if (command == "open") {
        answer({});
    } else if (command == "tables") {
        answer({{QStringLiteral("names"), tableNames(mdb)}});
    } else if (command == "columns" && argc >= 4) {
        answer({{QStringLiteral("names"), columnNames(mdb, argv[3])}});
    } else if (command == "select") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            fail(QStringLiteral("The query text cannot be read"));
        answer(select(mdb, in.readAll()));
    } else {
        fail(QStringLiteral("Unknown command \"%1\"").arg(QString::fromUtf8(command)));
    }
    // The process ends here; the operating system frees what libmdb holds.
    return 0;
}
