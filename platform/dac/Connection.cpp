#include "Connection.h"

#include "Backend.h"
#include "platform/ui/Error.h"

namespace dac {

Connection::Connection(QObject *parent) : QObject(parent) {}

Connection::~Connection()
{
    Disconnect();
}

void Connection::SetDatabase(const QString &name)
{
    database = name;
    if (Connected() && ProviderKind() != Provider::Access)
        backend->useDatabase(name);
}

void Connection::ClearConnectString()
{
    Disconnect();
    providerName.clear();
    server.clear();
    database.clear();
    username.clear();
    password.clear();
}

void Connection::Connect()
{
    Disconnect();
    const ConnectSettings settings{server, database, username, password, loginTimeout};
    switch (ProviderKind()) {
    case Provider::MySql:
        backend = OpenMySql(settings);
        break;
    case Provider::SqlServer:
        backend = OpenSqlServer(settings);
        break;
    case Provider::Access:
        backend = OpenAccess(settings);
        break;
    case Provider::None:
        if (providerName.isEmpty())
            throw Error(QStringLiteral("No database provider is set"));
        throw Error(QStringLiteral("There is no database provider named \"%1\"").arg(providerName));
    }
}

void Connection::Disconnect()
{
    if (!backend)
        return;
    emit BeforeDisconnect();
    backend->close();
    backend.reset();
}

bool Connection::Connected() const
{
    return backend && backend->isOpen();
}

Backend &Connection::OpenBackend()
{
    if (!Connected())
        throw Error(QStringLiteral("The database connection is not open"));
    return *backend;
}

QStringList Connection::GetDatabaseNames()
{
    return OpenBackend().databaseNames();
}

QStringList Connection::GetTableNames()
{
    return OpenBackend().tableNames();
}

QStringList Connection::GetFieldNames(const QString &table)
{
    return OpenBackend().columnNames(table);
}

} // namespace dac
