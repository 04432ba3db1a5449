// SQL Server through Qt's QODBC driver and FreeTDS, without a DSN.
#include "SqlBackend.h"
#include "SqlTexts.h"

#include "platform/ui/Error.h"

#include <QSqlError>

namespace dac {

namespace {

class SqlServerBackend : public SqlBackend {
public:
    explicit SqlServerBackend(const ConnectSettings &s) : SqlBackend(QStringLiteral("QODBC"))
    {
        // FreeTDS waits for ever on a server that accepts and never answers: always bound the login.
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(std::max(1, s.loginTimeout)));
        db.setDatabaseName(sqlserver::ConnectText(s.server, s.database, s.username, s.password));
        open();
    }

    void useDatabase(const QString &name) override
    {
        run(QStringLiteral("USE ") + QuoteIdentifier(Provider::SqlServer, name)).finish();
    }

    QStringList databaseNames() override { return firstColumn(sqlserver::DatabaseNamesText()); }
    QStringList tableNames() override { return firstColumn(sqlserver::TableNamesText()); }
    QStringList columnNames(const QString &table) override
    {
        return firstColumn(sqlserver::ColumnNamesText(), {QuoteIdentifier(Provider::SqlServer, table)});
    }

    QStringList procedureParams(const QString &name) override
    {
        QSqlQuery query = run(sqlserver::ProcedureParamsText(), {name});
        bool exists = false;
        QStringList params;
        while (query.next()) {
            exists = true;
            if (!query.value(0).isNull())
                params << query.value(0).toString();
        }
        query.finish();
        if (!exists)
            throw Error(QStringLiteral("Stored procedure \"%1\" not found").arg(name));
        return params;
    }

    std::optional<ResultSet> execProcedure(const QString &name, const QList<QPair<QString, QString>> &params) override
    {
        QStringList names;
        QVariantList values;
        for (const auto &p : params) {
            names << p.first;
            values << p.second;
        }
        QSqlQuery exec = run(sqlserver::ExecText(name, names), values);
        // Row counts of the procedure's own statements come before its rows unless it sets
        // NOCOUNT itself; the first result that has columns is the answer.
        std::optional<ResultSet> result;
        bool more = true;
        while (more && !exec.isSelect())
            more = exec.nextResult();
        if (more && exec.isSelect())
            result = fetchAll(exec);
        exec.finish();
        return result;
    }
};

} // namespace

std::unique_ptr<Backend> OpenSqlServer(const ConnectSettings &settings)
{
    return std::make_unique<SqlServerBackend>(settings);
}

} // namespace dac
