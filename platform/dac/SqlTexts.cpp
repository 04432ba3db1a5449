/*
 * Builds, as plain string functions, the texts that the data-access layer sends to servers. It
 * picks a provider by name, splits a server field into a ServerAddress, and quotes identifiers and
 * dotted table names. It also builds the catalogue queries, MySQL's SET-then-CALL pair, and
 * FreeTDS's connection and EXEC texts. Bad input raises Error or NameError instead of producing
 * text. QuoteTableName quotes each plain part with QuoteIdentifier. ConnectText passes every
 * operator-given value through attribute before it enters the connection text.
 */
#include "SqlTexts.h"

#include "platform/core/Error.h"

#include <QRegularExpression>

namespace dac {

Provider ProviderByName(const QString &name)
{
    // The name is not trimmed, so "MySQL " with a trailing blank selects Provider::None.
    if (name.compare(u"SQL Server", Qt::CaseInsensitive) == 0)
        return Provider::SqlServer;
    if (name.compare(u"MySQL", Qt::CaseInsensitive) == 0)
        return Provider::MySql;
    if (name.compare(u"Access", Qt::CaseInsensitive) == 0)
        return Provider::Access;
    return Provider::None;
}

ServerAddress ParseServer(Provider provider, const QString &server)
{
    ServerAddress a;
    const QString text = server.trimmed();
    // A MySQL socket path is taken whole; nothing in it is read as a port.
    if (provider == Provider::MySql && text.startsWith(u'/')) {
        a.socket = text;
        return a;
    }
    // Accepts only 1 to 65535, so "0", "70000" and "x" all raise, and the message quotes the whole
    // server text. The host part is trimmed.
    auto takePort = [&](const QString &host, const QString &port) {
        bool ok = false;
        const int n = port.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 65535)
            throw Error(QStringLiteral("The server address \"%1\" has no valid port").arg(server));
        a.host = host.trimmed();
        a.port = n;
    };
    // Example: "[::1]:3306" gives host "::1" and port 3306. "[::1]" gives the host alone. For SQL
    // Server, "[::1],1433" also works. Any other text after "]" is refused.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            throw Error(QStringLiteral("The server address \"%1\" is not closed by \"]\"").arg(server));
        const QString rest = text.mid(close + 1);
        if (rest.isEmpty())
            a.host = text.mid(1, close - 1);
        else if (rest.front() == u':' || (provider == Provider::SqlServer && rest.front() == u','))
            takePort(text.mid(1, close - 1), rest.mid(1));
        else
            throw Error(QStringLiteral("The server address \"%1\" is not understood").arg(server));
        return a;
    }
    if (provider == Provider::SqlServer) {
        QString host = text;
        // The last comma wins, and the instance is split off only after the port. Example:
        // "db1\SQLEXPRESS,1500" gives port 1500, then host "db1" and instance "SQLEXPRESS".
        const qsizetype comma = host.lastIndexOf(u',');
        if (comma >= 0) {
            takePort(host.left(comma), host.mid(comma + 1));
            host = a.host;
        } else if (host.count(u':') == 1) {
            takePort(host.section(u':', 0, 0), host.section(u':', 1));
            host = a.host;
        }
        const qsizetype slash = host.indexOf(u'\\');
        if (slash >= 0) {
            a.instance = host.mid(slash + 1);
            host = host.left(slash);
        }
        a.host = host;
        return a;
    }
    // A single colon separates a port; more than one is a bare IPv6 address.
    if (text.count(u':') == 1)
        takePort(text.section(u':', 0, 0), text.section(u':', 1));
    else
        a.host = text;
    return a;
}

QString QuoteIdentifier(Provider provider, const QString &name)
{
    // The closing quote is doubled inside: MySQL "a`b" gives "`a``b`", and the others turn "a]b"
    // into "[a]]b]".
    if (provider == Provider::MySql)
        return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
    return u'[' + QString(name).replace(u']', QStringLiteral("]]")) + u']';
}

namespace {

// The quote pairs that a server reads around one part of a name.
QList<QPair<QChar, QChar>> quotesOf(Provider provider)
{
    if (provider == Provider::MySql)
        return {{u'`', u'`'}};
    // SQL Server reads both brackets and double quotes around a part. Access never reaches this
    // function, because QuoteTableName handles it before calling here.
    return {{u'[', u']'}, {u'"', u'"'}};
}

[[noreturn]] void refuseName(const QString &table, const QString &why)
{
    throw NameError(QStringLiteral("The table name \"%1\" cannot be used: %2").arg(table, why));
}

} // namespace

QString QuoteTableName(Provider provider, const QString &table)
{
    // An Access name is one identifier, dots included: "sales.docs" gives "[sales.docs]".
    if (provider == Provider::Access)
        return QuoteIdentifier(provider, table);
    if (table.contains(QChar(0)))
        refuseName(table, QStringLiteral("it holds a NUL character"));
    const QList<QPair<QChar, QChar>> quotes = quotesOf(provider);
    QStringList parts;
    qsizetype i = 0;
    // i is where the current part starts. Each pass consumes one part and, if more text follows,
    // the dot after it.
    for (;;) {
        // One part: quoted as the server reads it (the closing quote doubled inside), or plain up to
        // the next dot.
        QString part;
        const auto quote = std::find_if(quotes.begin(), quotes.end(), [&](const QPair<QChar, QChar> &q) {
            // The bound check matters when a trailing dot leaves i at the end. No quote matches
            // then, and an empty plain part follows.
            return i < table.size() && table[i] == q.first;
        });
        if (quote != quotes.end()) {
            const QChar close = quote->second;
            qsizetype j = i + 1;
            // A doubled closing quote is part of the name. Example "[a]]b].t": j skips the "]]" at
            // 2 and 3 and stops at the "]" at 5, which is followed by ".". The part is "[a]]b]"
            // and i becomes 6.
            for (;;) {
                if (j >= table.size())
                    refuseName(table, QStringLiteral("a quote opened at character %1 is not closed").arg(i + 1));
                if (table[j] == close) {
                    if (j + 1 < table.size() && table[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            part = table.mid(i, j + 1 - i); // as written
            i = j + 1;
            // i here is the 1-based position of the closing quote, so "[a]x" is refused as text
            // after the quote closed at character 3.
            if (i < table.size() && table[i] != u'.')
                refuseName(table, QStringLiteral("text follows the quote closed at character %1").arg(i));
        } else {
            const qsizetype dot = table.indexOf(u'.', i);
            const QString plain = table.mid(i, dot < 0 ? -1 : dot - i);
            // An empty part between two others is SQL Server's default schema ("db..table"). Any
            // other empty part is quoted as it is, and the server then says that it names nothing.
            const bool defaultSchema = plain.isEmpty() && provider != Provider::MySql && i > 0 && dot >= 0;
            if (!defaultSchema)
                part = QuoteIdentifier(provider, plain);
            // i now sits on the dot or at the end of the name.
            i += plain.size();
        }
        parts << part;
        // The loop ends only right after a part, so a trailing dot always produces one more,
        // empty, part.
        if (i >= table.size())
            break;
        ++i; // the dot
    }
    return parts.join(u'.');
}

QString SelectAllText(Provider provider, const QString &table)
{
    return QStringLiteral("select * from ") + QuoteTableName(provider, table);
}

namespace mysql {

QString ProcedureExistsText()
{
    return QStringLiteral("SELECT COUNT(*) FROM information_schema.ROUTINES"
                          " WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME = ? AND ROUTINE_TYPE = 'PROCEDURE'");
}

QString ProcedureParamsText()
{
    return QStringLiteral("SELECT PARAMETER_NAME FROM information_schema.PARAMETERS"
                          " WHERE SPECIFIC_SCHEMA = DATABASE() AND SPECIFIC_NAME = ? AND ROUTINE_TYPE = 'PROCEDURE'"
                          " ORDER BY ORDINAL_POSITION");
}

QString ColumnNamesText()
{
    return QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS"
                          " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION");
}

static QString variable(int i)
{
    // Numbered from 1, the same way in SetVariablesText and CallText, so the CALL reads exactly
    // what the SET bound. For count 2: "SET @tarvok_p1 = ?, @tarvok_p2 = ?" and "CALL
    // `p`(@tarvok_p1, @tarvok_p2)".
    return QStringLiteral("@tarvok_p%1").arg(i + 1);
}

QString SetVariablesText(int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << variable(i) + QStringLiteral(" = ?");
    return QStringLiteral("SET ") + parts.join(QStringLiteral(", "));
}

QString CallText(const QString &procedure, int count)
{
    QStringList vars;
    for (int i = 0; i < count; ++i)
        vars << variable(i);
    return QStringLiteral("CALL ") + QuoteIdentifier(Provider::MySql, procedure) + u'(' +
           vars.join(QStringLiteral(", ")) + u')';
}

} // namespace mysql

namespace sqlserver {

// A value as FreeTDS reads it back unchanged: plain up to the next ";", or braced up to the first
// "}" (FreeTDS has no escape for "}", doubling included). A value that fits neither form is refused,
// so that no value can end early and add a setting of its own. field names it for the operator; the
// value itself never goes into the message.
static QString attribute(const QString &field, const QString &value)
{
    // Braces are needed for a ";" anywhere, a leading "{", or a blank at either end. "a;b" becomes
    // "{a;b}". "pa}ss" needs no braces and passes as is. "{x}" needs braces but holds "}", so it
    // is refused.
    static const QRegularExpression needsBraces(QStringLiteral("[;]|^\\{|^\\s|\\s$"));
    if (!value.contains(needsBraces))
        return value;
    if (!value.contains(u'}'))
        return u'{' + value + u'}';
    throw Error(QStringLiteral("The %1 cannot be passed to SQL Server: a value holding \"}\" may not also hold "
                               "\";\", begin with \"{\" or begin or end with a blank")
                    .arg(field));
}

void CheckConnectValue(const QString &field, const QString &value)
{
    // The quoted text is dropped; only whether attribute raises matters.
    attribute(field, value);
}

QString ConnectText(const QString &server, const QString &database, const QString &user, const QString &password)
{
    // Errors from ParseServer, such as a bad port, surface from here as well.
    return ConnectText(ParseServer(Provider::SqlServer, server), database, user, password);
}

QString ConnectText(const ServerAddress &a, const QString &database, const QString &user, const QString &password)
{
    const QString address = QStringLiteral("server address");
    QStringList parts{QStringLiteral("DRIVER={FreeTDS}")};
    // With an instance and no port, FreeTDS receives "host\instance" as a single SERVER value and
    // no PORT.
    if (!a.instance.isEmpty() && a.port == 0) {
        // The instance is found through the SQL Server Browser (UDP 1434): slower than a port.
        parts << QStringLiteral("SERVER=") + attribute(address, a.host + u'\\' + a.instance);
    } else {
        // An empty host becomes "localhost", and port 0 becomes 1433.
        parts << QStringLiteral("SERVER=") +
                     attribute(address, a.host.isEmpty() ? QStringLiteral("localhost") : a.host);
        parts << QStringLiteral("PORT=%1").arg(a.port ? a.port : SqlServerDefaultPort);
    }
    // An empty database name is left out, so the connection text names no database.
    if (!database.isEmpty())
        parts << QStringLiteral("DATABASE=") + attribute(QStringLiteral("database name"), database);
    // UID and PWD are always written, even when empty.
    parts << QStringLiteral("UID=") + attribute(QStringLiteral("user name"), user);
    parts << QStringLiteral("PWD=") + attribute(QStringLiteral("password"), password);
    parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    return parts.join(u';');
}

QString ProcedureParamsText()
{
    // OBJECT_ID resolves the bound name as the server does, so a schema-qualified name such as
    // "dbo.Save" works.
    return QStringLiteral("SELECT p.name FROM sys.objects o LEFT JOIN sys.parameters p ON p.object_id = o.object_id"
                          " WHERE o.object_id = OBJECT_ID(?) AND o.type IN ('P', 'PC') ORDER BY p.parameter_id");
}

QString ColumnNamesText()
{
    return QStringLiteral("SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(?) ORDER BY column_id");
}

QString DatabaseNamesText()
{
    return QStringLiteral("SELECT name FROM sys.databases ORDER BY name");
}

QString TableNamesText()
{
    return QStringLiteral("SELECT name FROM sys.tables ORDER BY name");
}

QString ExecText(const QString &procedure, const QStringList &params)
{
    // Parameter names come from the server's catalogue; anything else than a plain name is refused
    // rather than put into the text.
    static const QRegularExpression plainName(QStringLiteral("^@[\\w@#$]+$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    QStringList assignments;
    for (const QString &p : params) {
        // Example: "@Amount" and "@p#1" pass; "@a b" and "a" are refused.
        if (!plainName.match(p).hasMatch())
            throw Error(
                QStringLiteral("The parameter name \"%1\" of procedure \"%2\" cannot be used").arg(p, procedure));
        assignments << p + QStringLiteral(" = ?");
    }
    // The procedure name is quoted like a table name, so its schema is kept. ExecText("dbo.Save",
    // {"@a", "@b"}) gives "SET NOCOUNT ON; EXEC [dbo].[Save] @a = ?, @b = ?".
    QString text = QStringLiteral("SET NOCOUNT ON; EXEC ") + QuoteTableName(Provider::SqlServer, procedure);
    if (!assignments.isEmpty())
        text += u' ' + assignments.join(QStringLiteral(", "));
    return text;
}

} // namespace sqlserver

} // namespace dac
