#pragma once

#include "platform/core/Error.h"

#include <QString>
#include <QStringList>

// What the data-access layer sends to each kind of server, as plain functions so that the texts
// can be checked without a server. Values never appear in these texts: they travel as bound
// parameters. Names (tables, procedures) appear only quoted as identifiers.
namespace dac {

enum class Provider { None, SqlServer, MySql, Access };

// The provider a name selects, compared without regard to letter case: "SQL Server", "MySQL",
// "Access". Any other name, the empty one included, selects none.
Provider ProviderByName(const QString &name);

// A server text as the settings window stores it: "host", "host:port", for SQL Server also
// "host,port" (its own tools write it so) and "host\instance"; for MySQL a Unix socket path (it
// starts with "/"). "[v6 address]:port" gives an IPv6 address with a port.
struct ServerAddress {
    QString host;
    int port = 0; // 0: the provider's default
    QString socket;
    QString instance;
};
ServerAddress ParseServer(Provider provider, const QString &server);

constexpr int MySqlDefaultPort = 3306;
constexpr int SqlServerDefaultPort = 1433;

// name as an identifier of the provider: `name` for MySQL, [name] for SQL Server and Access, the
// closing quote character doubled inside. Provider::None quotes as SQL Server does.
QString QuoteIdentifier(Provider provider, const QString &name);

// A table name refused by QuoteTableName: it cannot be quoted safely.
class NameError : public Error {
public:
    using Error::Error;
};

// A table name as the settings give it, quoted: for MySQL and SQL Server each dot-separated part
// on its own ("sales.dossiers" is table dossiers of schema sales); an Access file has no schemas,
// so there the whole name is one identifier. A part already quoted for its server ([x] or "x" for
// SQL Server, `x` for MySQL, the closing quote doubled inside) is used as written, and SQL Server's
// empty schema ("db..Docs") is kept. Raises NameError for what cannot be quoted safely: a quote not
// closed, text after a closing quote, a NUL character.
QString QuoteTableName(Provider provider, const QString &table);

// "select * from " followed by the quoted table name.
QString SelectAllText(Provider provider, const QString &table);

namespace mysql {
// Catalogue look-ups; each binds the procedure or table name as its one value.
QString ProcedureExistsText();
QString ProcedureParamsText();
QString ColumnNamesText();
// Values are bound into user variables by a prepared SET, then the procedure runs as a plain CALL
// on those variables: Qt's MySQL driver cannot read the result of a prepared CALL.
QString SetVariablesText(int count);
QString CallText(const QString &procedure, int count);
} // namespace mysql

namespace sqlserver {
// A DSN-less ODBC connection text for FreeTDS. A value holding ";", a leading "{" or blanks at
// either end is braced; one that would need braces but holds "}" raises Error naming the field
// (FreeTDS ends a braced value at its first "}"), so that no value can add an attribute of its own. The login timeout
// is set apart, as a connection attribute (see Connection::SetLoginTimeout).
QString ConnectText(const QString &server, const QString &database, const QString &user, const QString &password);
// Raises the Error of ConnectText when value, for field, could not go into a connection text.
void CheckConnectValue(const QString &field, const QString &value);
QString ConnectText(const ServerAddress &address, const QString &database, const QString &user,
                    const QString &password);
// One row per parameter (its name with the "@"), or one row with a NULL name for a procedure
// without parameters; no row when there is no such procedure. Binds the procedure name.
QString ProcedureParamsText();
QString ColumnNamesText();
QString DatabaseNamesText();
QString TableNamesText();
// EXEC of the procedure with one "@name = ?" per parameter, in the order given.
QString ExecText(const QString &procedure, const QStringList &params);
} // namespace sqlserver

} // namespace dac
