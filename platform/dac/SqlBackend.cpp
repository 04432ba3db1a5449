/*
 * Keeps one named Qt SQL connection per backend and sends every statement through run(). run()
 * applies the session's time limit, runs the text directly or prepared with bound values, and
 * turns any failure into Error or QueryTimeoutError. firstColumn, fetchAll, readAllResults and
 * select read what run returns. The virtual hooks applyTimeLimit, alwaysPrepare, beforeExec and
 * isTimeout let each provider shape every call.
 */
#include "SqlBackend.h"

#include "Connection.h"
#include "platform/core/Error.h"

#include <QSqlError>
#include <QSqlRecord>
#include <atomic>

namespace dac {

namespace {
// Shared by all backends and atomic, so two backends built at once still get different connection
// names.
std::atomic<int> serial{0};
}

// Pre-increment, so the first backend's connection is named "tarvok_dac_1".
SqlBackend::SqlBackend(const QString &driver) : name(QStringLiteral("tarvok_dac_%1").arg(++serial))
{
    db = QSqlDatabase::addDatabase(driver, name);
    // The throw means the destructor never runs, so this branch drops its copy of the connection
    // and removes the name itself.
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw Error(QStringLiteral("The database driver %1 is not installed").arg(driver));
    }
}

SqlBackend::~SqlBackend()
{
    // db is emptied before removeDatabase so that no handle to the named connection is still held
    // when its name is removed.
    close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void SqlBackend::close()
{
    if (db.isValid())
        db.close();
}

void SqlBackend::open()
{
    if (!db.open())
        fail(db.lastError(), QString());
}

void SqlBackend::fail(const QSqlError &error, const QString &doing) const
{
    // Example: doing "Reading tables" with driver text "Login failed" gives "Reading tables: Login
    // failed"; an empty driver text becomes "Unknown database error".
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    if (!doing.isEmpty())
        text = doing + QStringLiteral(": ") + text;
    throw Error(text);
}

void SqlBackend::failQuery(const QSqlQuery &query) const
{
    // The timeout is checked first so that callers can catch QueryTimeoutError apart from every
    // other failure.
    if (isTimeout(query)) {
        const QString text = query.lastError().text().trimmed();
        throw QueryTimeoutError(text.isEmpty() ? QStringLiteral("The query timed out") : text);
    }
    fail(query.lastError(), QString());
}

QSqlQuery SqlBackend::run(const QString &text, const QVariantList &values)
{
    applyTimeLimit();
    QSqlQuery query(db);
    // Callers read each result once with next(), so the driver need not keep rows for going back.
    query.setForwardOnly(true);
    bool ok;
    // With no values, the text runs directly unless the provider asks for prepare. Otherwise
    // values bind by position in list order, and beforeExec sees the prepared handle just before
    // exec.
    if (values.isEmpty() && !alwaysPrepare()) {
        ok = query.exec(text);
    } else {
        ok = query.prepare(text);
        if (ok) {
            for (const QVariant &v : values)
                query.addBindValue(v);
            beforeExec(query);
            ok = query.exec();
        }
    }
    // A failed prepare and a failed exec both end here.
    if (!ok)
        failQuery(query);
    return query;
}

QStringList SqlBackend::firstColumn(const QString &text, const QVariantList &values)
{
    QSqlQuery query = run(text, values);
    QStringList list;
    while (query.next())
        list << query.value(0).toString();
    // Finishing releases the result so that the connection is free for the next statement.
    query.finish();
    return list;
}

ResultSet SqlBackend::fetchAll(QSqlQuery &query, bool finish)
{
    ResultSet result;
    // Names come from the record, so a result without rows still carries its columns.
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        result.names << record.fieldName(i);
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row << query.value(i);
        result.rows << row;
    }
    // readAllResults passes false, because finishing here would drop the results that follow.
    if (finish)
        query.finish();
    return result;
}

std::optional<ResultSet> SqlBackend::readAllResults(QSqlQuery &query)
{
    std::optional<ResultSet> result;
    do {
        // Only the first result with columns is kept, but the loop still steps through every later
        // result so that an error in one of them is seen. If no result has columns, the answer
        // stays empty.
        if (!result && query.isSelect())
            result = fetchAll(query, false);
    } while (query.nextResult());
    // nextResult() answers false both at the end and on an error.
    if (query.lastError().type() != QSqlError::NoError)
        failQuery(query);
    query.finish();
    return result;
}

ResultSet SqlBackend::select(const QString &sql)
{
    QSqlQuery query = run(sql);
    // A statement that produced no result set is refused, and the message quotes its text.
    if (!query.isSelect())
        throw Error(QStringLiteral("The query returned no rows: %1").arg(sql));
    return fetchAll(query);
}

} // namespace dac
