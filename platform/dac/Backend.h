#pragma once

// What each provider implements for Connection, Query and StoredProc. Not for use elsewhere.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace dac {

struct ConnectSettings {
    QString server, database, username, password;
    int loginTimeout = 5;
    int queryTimeout = 20;
};

// Rows fetched in full: the data sets of this program are small and the grid wants any row.
struct ResultSet {
    QStringList names;
    QList<QVariantList> rows;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual void close() = 0;
    virtual void useDatabase(const QString &name) = 0;
    virtual QStringList databaseNames() = 0;
    virtual QStringList tableNames() = 0;
    virtual QStringList columnNames(const QString &table) = 0;
    virtual ResultSet select(const QString &sql) = 0;
    // The procedure's parameter names as the database gives them; Error when there is no such
    // procedure.
    virtual QStringList procedureParams(const QString &name) = 0;
    // Runs the procedure with the values bound; returns its first result set, if it gave one.
    virtual std::optional<ResultSet> execProcedure(const QString &name,
                                                   const QList<QPair<QString, QString>> &params) = 0;
};

// Each raises Error with the driver's message when it cannot connect.
std::unique_ptr<Backend> OpenMySql(const ConnectSettings &settings);
std::unique_ptr<Backend> OpenSqlServer(const ConnectSettings &settings);
std::unique_ptr<Backend> OpenAccess(const ConnectSettings &settings);

} // namespace dac
