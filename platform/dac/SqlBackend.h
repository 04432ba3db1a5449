#pragma once

// Shared part of the providers that stand on Qt SQL (MySQL, SQL Server).

#include "Backend.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace dac {

class SqlBackend : public Backend {
public:
    // Adds a Qt SQL connection of the driver under a name of its own; Error when the driver is
    // not installed.
    explicit SqlBackend(const QString &driver);
    ~SqlBackend() override;

    void close() override;
    ResultSet select(const QString &sql) override;

protected:
    // While one lives, the statements of this backend run without a time limit of ours: they wait
    // as long as the server takes (the stored procedures, whose work must not be lost).
    class NoTimeLimit {
    public:
        explicit NoTimeLimit(SqlBackend &backend) : backend(backend), before(backend.unlimited)
        {
            backend.unlimited = true;
        }
        ~NoTimeLimit() { backend.unlimited = before; }
        NoTimeLimit(const NoTimeLimit &) = delete;
        NoTimeLimit &operator=(const NoTimeLimit &) = delete;

    private:
        SqlBackend &backend;
        bool before;
    };
    bool timeLimited() const { return !unlimited; }
    // Called before every statement of run(): makes the session's limits match timeLimited().
    virtual void applyTimeLimit() {}

    // Whether the query's error is the server abandoning its statement at the query timeout.
    virtual bool isTimeout(const QSqlQuery &query) const = 0;
    // Whether every statement goes through prepare (so that beforeExec can set up its handle).
    virtual bool alwaysPrepare() const { return false; }
    // Called with a prepared statement just before it runs.
    virtual void beforeExec(QSqlQuery &) {}

    // Opens db or raises Error with the driver's message.
    void open();
    // Runs text with the values bound, raising Error with the database's message when it fails
    // (QueryTimeoutError when the server abandoned it at the query timeout).
    QSqlQuery run(const QString &text, const QVariantList &values = {});
    QStringList firstColumn(const QString &text, const QVariantList &values = {});
    // Every row of the query's current result; the query is finished unless more results follow.
    static ResultSet fetchAll(QSqlQuery &query, bool finish = true);
    // Walks every result that a call gave: the first one with columns is its answer. An error in any
    // of them, a later one included, fails the whole call: a procedure that answers and then fails
    // has not done its work.
    std::optional<ResultSet> readAllResults(QSqlQuery &query);
    [[noreturn]] void fail(const QSqlError &error, const QString &doing) const;
    // Raises the query's error: QueryTimeoutError when it was abandoned at the query timeout.
    [[noreturn]] void failQuery(const QSqlQuery &query) const;

    QSqlDatabase db;

private:
    QString name;
    bool unlimited = false;
};

} // namespace dac
