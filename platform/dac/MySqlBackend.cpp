// MySQL and MariaDB through Qt's QMYSQL driver.
#include "ServerLookup.h"
#include "SqlBackend.h"
#include "SqlTexts.h"

#include "platform/core/Error.h"

#include <QSqlError>

namespace dac {

namespace {

// A server that stops taking what is sent is given up this much after the query timeout. There is
// no read timeout: a statement may wait for the server as long as its own limits allow.
constexpr int ClientTimeoutMargin = 10;

class MySqlBackend : public SqlBackend {
public:
    explicit MySqlBackend(const ConnectSettings &s) : SqlBackend(QStringLiteral("QMYSQL"))
    {
        // Every wait of connecting ends within the login timeout: the client library does not bound
        // the name look-up, so it is done here first, and the connect gets what is left.
        const QDeadlineTimer deadline(std::max(1, s.loginTimeout) * 1000);
        ServerAddress a = ParseServer(Provider::MySql, s.server);
        if (a.socket.isEmpty())
            a.host = ResolveHost(a.host, deadline);
        const int left = std::max(1, int((deadline.remainingTime() + 999) / 1000));
        QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(left),
                            QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(queryTimeout(s) + ClientTimeoutMargin)};
        if (!a.socket.isEmpty()) {
            // Qt splits the options at ";": a socket path holding one cannot be passed.
            if (a.socket.contains(u';'))
                throw Error(QStringLiteral("The socket path \"%1\" cannot hold \";\"").arg(a.socket));
            options << QStringLiteral("UNIX_SOCKET=") + a.socket;
            db.setHostName(QStringLiteral("localhost"));
        } else {
            db.setHostName(a.host);
            db.setPort(a.port ? a.port : MySqlDefaultPort);
        }
        db.setConnectOptions(options.join(u';'));
        db.setDatabaseName(s.database);
        db.setUserName(s.username);
        db.setPassword(s.password);
        open();
        // The server abandons a statement that runs, or waits for a lock, longer than the query
        // timeout; MariaDB and MySQL name the limit on running differently.
        const int seconds = queryTimeout(s);
        const bool mariaDb = firstColumn(QStringLiteral("SELECT VERSION()")).value(0).contains(u"MariaDB");
        const QString runLimit = mariaDb ? QStringLiteral("max_statement_time") : QStringLiteral("max_execution_time");
        limitText = QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1, %2 = %3")
                        .arg(seconds)
                        .arg(runLimit)
                        .arg(mariaDb ? seconds : seconds * 1000);
        // Without our limits the server's own settings hold.
        noLimitText = QStringLiteral("SET SESSION lock_wait_timeout = DEFAULT, innodb_lock_wait_timeout = DEFAULT, "
                                     "%1 = DEFAULT")
                          .arg(runLimit);
        applyTimeLimit();
    }

    // The limits are session settings: changed only when the next statement wants others.
    void applyTimeLimit() override
    {
        if (limitText.isEmpty() || sessionLimited == timeLimited())
            return;
        QSqlQuery set(db);
        if (!set.exec(timeLimited() ? limitText : noLimitText))
            fail(set.lastError(), QStringLiteral("Setting the query timeout"));
        sessionLimited = timeLimited();
    }

    static int queryTimeout(const ConnectSettings &s) { return std::max(1, s.queryTimeout); }

    bool isTimeout(const QSqlQuery &query) const override
    {
        const QSqlError error = query.lastError();
        // MariaDB's max_statement_time, MySQL's max_execution_time, a lock wait (table or row).
        static const QStringList codes{QStringLiteral("1969"), QStringLiteral("3024"), QStringLiteral("1205")};
        return codes.contains(error.nativeErrorCode());
    }

    void useDatabase(const QString &name) override
    {
        run(QStringLiteral("USE ") + QuoteIdentifier(Provider::MySql, name)).finish();
    }

    QStringList databaseNames() override { return firstColumn(QStringLiteral("SHOW DATABASES")); }
    QStringList tableNames() override { return firstColumn(QStringLiteral("SHOW TABLES")); }
    QStringList columnNames(const QString &table) override { return firstColumn(mysql::ColumnNamesText(), {table}); }

    QStringList procedureParams(const QString &name) override
    {
        const NoTimeLimit unlimited(*this);
        const QStringList found = firstColumn(mysql::ProcedureExistsText(), {name});
        if (found.value(0).toInt() == 0)
            throw Error(QStringLiteral("Stored procedure \"%1\" not found").arg(name));
        return firstColumn(mysql::ProcedureParamsText(), {name});
    }

    std::optional<ResultSet> execProcedure(const QString &name, const QList<QPair<QString, QString>> &params) override
    {
        const NoTimeLimit unlimited(*this);
        if (!params.isEmpty()) {
            QVariantList values;
            for (const auto &p : params)
                values << p.second;
            run(mysql::SetVariablesText(int(params.size())), values).finish();
        }
        QSqlQuery call = run(mysql::CallText(name, int(params.size())));
        // A CALL always ends with a status result; reading up to it leaves the connection ready for
        // the next statement.
        return readAllResults(call);
    }

private:
    QString limitText, noLimitText; // empty until connected
    bool sessionLimited = false;
};

} // namespace

std::unique_ptr<Backend> OpenMySql(const ConnectSettings &settings)
{
    return std::make_unique<MySqlBackend>(settings);
}

} // namespace dac
