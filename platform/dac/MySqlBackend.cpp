// MySQL and MariaDB through Qt's QMYSQL driver.
#include "SqlBackend.h"
#include "SqlTexts.h"

#include "platform/ui/Error.h"

#include <QSqlError>

namespace dac {

namespace {

// A server that stops answering mid-query fails after this long instead of freezing the window.
constexpr int ReadWriteTimeout = 30;

class MySqlBackend : public SqlBackend {
public:
    explicit MySqlBackend(const ConnectSettings &s) : SqlBackend(QStringLiteral("QMYSQL"))
    {
        const ServerAddress a = ParseServer(Provider::MySql, s.server);
        QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(std::max(1, s.loginTimeout)),
                            QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(ReadWriteTimeout),
                            QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(ReadWriteTimeout)};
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
        const QStringList found = firstColumn(mysql::ProcedureExistsText(), {name});
        if (found.value(0).toInt() == 0)
            throw Error(QStringLiteral("Stored procedure \"%1\" not found").arg(name));
        return firstColumn(mysql::ProcedureParamsText(), {name});
    }

    std::optional<ResultSet> execProcedure(const QString &name, const QList<QPair<QString, QString>> &params) override
    {
        if (!params.isEmpty()) {
            QVariantList values;
            for (const auto &p : params)
                values << p.second;
            run(mysql::SetVariablesText(int(params.size())), values).finish();
        }
        QSqlQuery call = run(mysql::CallText(name, int(params.size())));
        std::optional<ResultSet> result;
        if (call.isSelect())
            result = fetchAll(call, false);
        // A CALL always ends with a status result; reading past it leaves the connection ready for
        // the next statement.
        while (call.nextResult()) {
        }
        call.finish();
        return result;
    }
};

} // namespace

std::unique_ptr<Backend> OpenMySql(const ConnectSettings &settings)
{
    return std::make_unique<MySqlBackend>(settings);
}

} // namespace dac
