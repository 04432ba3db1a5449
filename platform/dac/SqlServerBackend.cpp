// SQL Server through Qt's QODBC driver and FreeTDS, without a DSN.
#include "ServerLookup.h"
#include "SqlBackend.h"
#include "SqlTexts.h"

#include "platform/core/Error.h"

#include <QSqlError>
#include <QSqlResult>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

namespace dac {

namespace {

// An entry point of the ODBC driver manager, which Qt's ODBC driver loads when a SQL Server
// connection opens: looked up then, so that the program's start does not load the library.
template <typename Function> Function odbc(const char *name)
{
    static void *const library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    Function f = library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
    if (!f)
        throw Error(QStringLiteral("The ODBC driver manager (libodbc.so.2) has no %1").arg(QLatin1String(name)));
    return f;
}

class SqlServerBackend : public SqlBackend {
public:
    explicit SqlServerBackend(const ConnectSettings &s)
        : SqlBackend(QStringLiteral("QODBC")), queryTimeout(std::max(1, s.queryTimeout))
    {
        // Every wait of connecting ends within the login timeout: FreeTDS bounds neither the name
        // look-up nor the instance look-up, so both are done here first, and FreeTDS gets what is left.
        const QDeadlineTimer deadline(std::max(1, s.loginTimeout) * 1000);
        ServerAddress a = ParseServer(Provider::SqlServer, s.server);
        a.host = ResolveHost(a.host, deadline);
        if (!a.instance.isEmpty() && a.port == 0) {
            const QString address = a.host.isEmpty() || a.host.compare(u"localhost", Qt::CaseInsensitive) == 0
                                        ? QStringLiteral("127.0.0.1")
                                        : a.host;
            a.port = LookupInstancePort(address, a.instance, deadline);
        }
        const int left = int((deadline.remainingTime() + 999) / 1000);
        // FreeTDS waits for ever on a server that accepts and never answers: always bound the login.
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(std::max(1, left)));
        db.setDatabaseName(sqlserver::ConnectText(a, s.database, s.username, s.password));
        open();
    }

    bool isTimeout(const QSqlQuery &query) const override
    {
        // The timeout's SQLSTATE among the statement's diagnostics; Qt keeps only their texts.
        const SQLHANDLE statement = statementOf(query);
        if (!statement)
            return false;
        SQLCHAR state[6] = {};
        SQLCHAR message[512];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        static const auto getDiagRec = odbc<decltype(&SQLGetDiagRec)>("SQLGetDiagRec");
        for (SQLSMALLINT i = 1;
             SQL_SUCCEEDED(getDiagRec(SQL_HANDLE_STMT, statement, i, state, &native, message, sizeof message, &length));
             ++i) {
            // HYT00, or S1T00 as the driver manager reports it to an ODBC 2 caller.
            const char *text = reinterpret_cast<const char *>(state);
            if (qstrcmp(text, "HYT00") == 0 || qstrcmp(text, "S1T00") == 0)
                return true;
        }
        return false;
    }

    static SQLHANDLE statementOf(const QSqlQuery &query)
    {
        const QVariant handle = query.result()->handle();
        if (handle.metaType() != QMetaType::fromType<SQLHANDLE>())
            return nullptr;
        return *static_cast<const SQLHANDLE *>(handle.constData());
    }

    // Every statement is prepared, so that its handle takes the query timeout before it runs.
    bool alwaysPrepare() const override { return true; }
    void beforeExec(QSqlQuery &query) override
    {
        const SQLHANDLE statement = statementOf(query);
        if (!statement)
            throw Error(QStringLiteral("The SQL Server statement has no handle to set its timeout on"));
        static const auto setStmtAttr = odbc<decltype(&SQLSetStmtAttr)>("SQLSetStmtAttr");
        // 0: no limit, the statement waits as long as the server takes.
        const SQLULEN seconds = timeLimited() ? SQLULEN(queryTimeout) : 0;
        setStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
    }

    void useDatabase(const QString &name) override
    {
        // A database that the next login could not name is refused now, when the operator picks it.
        sqlserver::CheckConnectValue(QStringLiteral("database name"), name);
        run(QStringLiteral("USE ") + QuoteIdentifier(Provider::SqlServer, name)).finish();
    }

    QStringList databaseNames() override { return firstColumn(sqlserver::DatabaseNamesText()); }
    QStringList tableNames() override { return firstColumn(sqlserver::TableNamesText()); }
    QStringList columnNames(const QString &table) override
    {
        return firstColumn(sqlserver::ColumnNamesText(), {QuoteTableName(Provider::SqlServer, table)});
    }

    QStringList procedureParams(const QString &name) override
    {
        const NoTimeLimit unlimited(*this);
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
        const NoTimeLimit unlimited(*this);
        QStringList names;
        QVariantList values;
        for (const auto &p : params) {
            names << p.first;
            values << p.second;
        }
        QSqlQuery exec = run(sqlserver::ExecText(name, names), values);
        // Row counts of the procedure's own statements come before its rows unless it sets NOCOUNT
        // itself; the first result that has columns is the answer.
        return readAllResults(exec);
    }

private:
    int queryTimeout;
};

} // namespace

std::unique_ptr<Backend> OpenSqlServer(const ConnectSettings &settings)
{
    return std::make_unique<SqlServerBackend>(settings);
}

} // namespace dac
