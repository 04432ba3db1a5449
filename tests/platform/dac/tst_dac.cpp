// The data-access layer against a real MariaDB server, real Access files, and FreeTDS failing fast.
#include "platform/core/Error.h"
#include "platform/dac/Connection.h"
#include "platform/dac/DataSet.h"
#include "platform/dac/DataSource.h"
#include "platform/dac/ServerLookup.h"
#include "platform/dac/StoredProc.h"
#include "support/MySqlFixture.h"
#include "support/SqlBrowserResponder.h"
#include "support/TdsLoginListener.h"
#include "support/TestMain.h"
#include "tools/jet4/Jet4Writer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <thread>

using namespace dac;

namespace {

// The message of the Error that f raises, or a null string when it raises none.
template <typename F> QString errorOf(F f)
{
    // Only dac Error and its subclasses are caught here; any other exception passes through to the
    // test framework and fails the test.
    try {
        f();
    } catch (const Error &e) {
        // A raised Error whose message is null comes back as an empty, non-null string, so callers
        // can still tell "raised with no text" apart from "raised nothing", which returns the
        // default null QString below.
        return e.message().isNull() ? QStringLiteral("") : e.message();
    }
    return {};
}

// The two procedures the program calls, with bodies of our own: the insert answers with the new
// record's id in s_result, the update answers with nothing.
bool createDossierSchema(MySqlFixture &db)
{
    // The three statements are chained with &&, so the first one the server refuses stops the rest
    // and the function returns false, leaving the cause in db.Error() for the caller's QVERIFY2.
    // Each procedure takes nine parameters, and storedProcInsertAndUpdate counts them. The table
    // is fresh in every fixture, so AUTO_INCREMENT makes the first insert answer 1 and the next
    // answer 2.
    return db.Exec("CREATE TABLE images (id INT AUTO_INCREMENT PRIMARY KEY, cp VARCHAR(50), c_insura VARCHAR(50),"
                   " cp_expert VARCHAR(50), cc VARCHAR(50), UR VARCHAR(50), UL VARCHAR(50), LL VARCHAR(50),"
                   " LR VARCHAR(50), descr VARCHAR(200), nfile VARCHAR(100))") &&
           db.Exec("CREATE PROCEDURE _2836_images_insert_from_tarvok(IN cp VARCHAR(50), IN c_insura VARCHAR(50),"
                   " IN cc VARCHAR(50), IN UR VARCHAR(50), IN UL VARCHAR(50), IN LL VARCHAR(50), IN LR "
                   "VARCHAR(50),"
                   " IN descr VARCHAR(200), IN nfile VARCHAR(100))"
                   " BEGIN INSERT INTO images (cp, c_insura, cc, UR, UL, LL, LR, descr, nfile)"
                   " VALUES (cp, c_insura, cc, UR, UL, LL, LR, descr, nfile); SELECT LAST_INSERT_ID() AS "
                   "s_result; END") &&
           db.Exec("CREATE PROCEDURE _2837_images_update_from_tarvok(IN id_images VARCHAR(20), IN c_insura "
                   "VARCHAR(50),"
                   " IN cp_expert VARCHAR(50), IN cc VARCHAR(50), IN UR VARCHAR(50), IN UL VARCHAR(50),"
                   " IN LL VARCHAR(50), IN LR VARCHAR(50), IN descr VARCHAR(200))"
                   " BEGIN UPDATE images SET c_insura = c_insura, cp_expert = cp_expert, cc = cc, UR = UR, "
                   "UL = UL,"
                   " LL = LL, LR = LR, descr = descr WHERE id = id_images; END");
}

// Connects as the fixture's user to its database. The server text is passed in so that a test can
// choose the TCP address or the socket path. Connect raises an Error on failure, so a refused
// connection ends the calling test with that message and needs no separate check.
void connectTo(Connection &c, const MySqlFixture &db, const QString &server)
{
    c.SetProviderName(QStringLiteral("MySQL"));
    c.SetServer(server);
    c.SetDatabase(db.Database);
    c.SetUsername(db.User);
    c.SetPassword(db.Password);
    c.Connect();
}

// Four rows exercise the reader in order: plain digits, non-Latin text, a null id, and a negative
// id whose text is null. accessFileThroughTheLayer reads them back by record numbers 1 to 4, so
// their order matters.
jet4::Table dossierTable(const QString &name)
{
    return {
        name,
        {{QStringLiteral("id"), jet4::ColumnType::Long}, {QStringLiteral("filenumber"), jet4::ColumnType::Text, 50}},
        {{qint32(1), QStringLiteral("1001")},
         {qint32(2), QStringLiteral("پرونده ۲")},
         {jet4::Value{}, QStringLiteral("no id")},
         {qint32(-7), jet4::Value{}}}};
}

} // namespace

// Every test function runs against the one temporary directory held in dir. Files written into it
// stay until the object is destroyed, and several tests reuse the default name "db.mdb", so each
// of those calls writes to the same path.
class TestDac : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Writes the given tables as a Jet 4 file under the temporary directory and returns its full
    // path, ready for Connection::SetDatabase.
    QString accessFile(const QList<jet4::Table> &tables, const QString &name = QStringLiteral("db.mdb"))
    {
        const QString path = dir.filePath(name);
        jet4::WriteFile(path, tables);
        return path;
    }

private slots:
    // --- provider names, server texts, quoting

    void providerByName_data()
    {
        // Matching ignores letter case but nothing else. "SqlServer" without its blank and "
        // MySQL" with a leading blank both give Provider::None. The enum travels through the table
        // as an int and is cast back in the test.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("provider");
        QTest::newRow("SQL Server") << "SQL Server" << int(Provider::SqlServer);
        QTest::newRow("Sql Server") << "Sql Server" << int(Provider::SqlServer);
        QTest::newRow("sql server") << "sql server" << int(Provider::SqlServer);
        QTest::newRow("MySQL") << "MySQL" << int(Provider::MySql);
        QTest::newRow("MySql") << "MySql" << int(Provider::MySql);
        QTest::newRow("MYSQL") << "MYSQL" << int(Provider::MySql);
        QTest::newRow("Access") << "Access" << int(Provider::Access);
        QTest::newRow("access") << "access" << int(Provider::Access);
        QTest::newRow("SqlServer") << "SqlServer" << int(Provider::None);
        QTest::newRow("Oracle") << "Oracle" << int(Provider::None);
        QTest::newRow("empty") << "" << int(Provider::None);
        QTest::newRow("blank around") << " MySQL" << int(Provider::None);
    }
    void providerByName()
    {
        QFETCH(QString, name);
        QFETCH(int, provider);
        // Both sides are compared as ints, so a failure prints the two numeric provider values.
        QCOMPARE(int(ProviderByName(name)), provider);
    }

    void parseServer_data()
    {
        // Port 0 in the expected column means the text gave no port. For MySQL a text starting
        // with "/" is a socket path, while for SQL Server the same text is an ordinary host. A
        // bare IPv6 address is not split at its colons; only the bracketed form carries a port.
        // SQL Server takes "," or ":" before the port, and a backslash introduces an instance name
        // that may itself be followed by ",port".
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("instance");
        // Short names for the two provider values, so that each row stays readable.
        const int my = int(Provider::MySql), ms = int(Provider::SqlServer);
        QTest::newRow("mysql host") << my << "db.example.org"
                                    << "db.example.org" << 0 << ""
                                    << "";
        QTest::newRow("mysql host:port") << my << "10.0.0.5:3307"
                                         << "10.0.0.5" << 3307 << ""
                                         << "";
        QTest::newRow("mysql blanks") << my << " 10.0.0.5 : 3307 "
                                      << "10.0.0.5" << 3307 << ""
                                      << "";
        QTest::newRow("mysql socket") << my << "/run/mysqld/mysqld.sock"
                                      << "" << 0 << "/run/mysqld/mysqld.sock"
                                      << "";
        QTest::newRow("mysql bare v6") << my << "::1"
                                       << "::1" << 0 << ""
                                       << "";
        QTest::newRow("mysql [v6]:port") << my << "[::1]:3310"
                                         << "::1" << 3310 << ""
                                         << "";
        QTest::newRow("mssql host,port") << ms << "srv,1444"
                                         << "srv" << 1444 << ""
                                         << "";
        QTest::newRow("mssql host:port") << ms << "srv:1444"
                                         << "srv" << 1444 << ""
                                         << "";
        QTest::newRow("mssql instance") << ms << "srv\\SQLEXPRESS"
                                        << "srv" << 0 << ""
                                        << "SQLEXPRESS";
        QTest::newRow("mssql instance,port") << ms << "srv\\INST,1500"
                                             << "srv" << 1500 << ""
                                             << "INST";
        QTest::newRow("mssql path is a host") << ms << "/tmp/x"
                                              << "/tmp/x" << 0 << ""
                                              << "";
    }
    void parseServer()
    {
        QFETCH(int, provider);
        QFETCH(QString, text);
        // ParseServer fills all four fields of ServerAddress. The host is compared with blanks
        // trimmed, as the "mysql blanks" row shows.
        const ServerAddress a = ParseServer(Provider(provider), text);
        QTEST(a.host, "host");
        QTEST(a.port, "port");
        QTEST(a.socket, "socket");
        QTEST(a.instance, "instance");
    }

    void parseServerRefusesBadPorts_data()
    {
        // A port must be digits in the range 1 to 65535: letters, 0 and 70000 are all refused, as
        // is an opening "[" with no matching "]".
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << int(Provider::MySql) << "host:abc";
        QTest::newRow("zero") << int(Provider::MySql) << "host:0";
        QTest::newRow("too large") << int(Provider::SqlServer) << "host,70000";
        QTest::newRow("unclosed v6") << int(Provider::MySql) << "[::1:3306";
    }
    void parseServerRefusesBadPorts()
    {
        QFETCH(int, provider);
        QFETCH(QString, text);
        // If ParseServer raises nothing, errorOf returns a null string, contains() fails, and the
        // row fails. The message has to quote the whole server text, not just the bad port.
        const QString message = errorOf([&] { ParseServer(Provider(provider), text); });
        QVERIFY2(message.contains(text), qPrintable(message));
    }

    void quoteIdentifier_data()
    {
        // MySQL wraps the name in backticks and doubles every backtick inside it. SQL Server and
        // Access wrap it in brackets and double only the closing bracket, so "a]b" becomes
        // "[a]]b]". An empty name is quoted to "``" and is not refused here.
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("mysql") << int(Provider::MySql) << "Tbl Tarvok"
                               << "`Tbl Tarvok`";
        QTest::newRow("mysql backtick") << int(Provider::MySql) << "a`b; DROP"
                                        << "`a``b; DROP`";
        QTest::newRow("mssql") << int(Provider::SqlServer) << "dossier table"
                               << "[dossier table]";
        QTest::newRow("mssql bracket") << int(Provider::SqlServer) << "a]b"
                                       << "[a]]b]";
        QTest::newRow("access") << int(Provider::Access) << "Tbl_Tarvok"
                                << "[Tbl_Tarvok]";
        QTest::newRow("empty") << int(Provider::MySql) << ""
                               << "``";
    }
    void quoteIdentifier()
    {
        QFETCH(int, provider);
        QFETCH(QString, name);
        // QuoteIdentifier treats the whole text as one name, dots included; SelectAllText below is
        // the one that splits at dots.
        QTEST(QuoteIdentifier(Provider(provider), name), "quoted");
    }

    // A schema-qualified table name names its schema; each part is quoted on its own.
    void quoteTableName_data()
    {
        // SelectAllText splits the table text at dots that lie outside quotes and quotes each part
        // with the provider's own quote. A part that is already correctly quoted is copied as
        // written, so one text can mix bracketed, double-quoted and bare parts.
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("select");
        QTest::newRow("mysql schema") << int(Provider::MySql) << "sales.dossiers"
                                      << "select * from `sales`.`dossiers`";
        QTest::newRow("mysql plain") << int(Provider::MySql) << "dossier table"
                                     << "select * from `dossier table`";
        QTest::newRow("mysql quote in a part") << int(Provider::MySql) << "a`b.c"
                                               << "select * from `a``b`.`c`";
        QTest::newRow("mssql schema") << int(Provider::SqlServer) << "dbo.Docs"
                                      << "select * from [dbo].[Docs]";
        QTest::newRow("mssql database and schema") << int(Provider::SqlServer) << "archive.dbo.Docs"
                                                   << "select * from [archive].[dbo].[Docs]";
        QTest::newRow("mssql bracket in a part") << int(Provider::SqlServer) << "d]x.Docs"
                                                 << "select * from [d]]x].[Docs]";
        QTest::newRow("access keeps one name") << int(Provider::Access) << "Tbl_Tarvok"
                                               << "select * from [Tbl_Tarvok]";
        // Parts the administrator quoted for the server are used as written.
        QTest::newRow("mssql bracketed") << int(Provider::SqlServer) << "[My Table]"
                                         << "select * from [My Table]";
        QTest::newRow("mssql bracketed with doubled close") << int(Provider::SqlServer) << "[a]]b]"
                                                            << "select * from [a]]b]";
        QTest::newRow("mssql double quoted") << int(Provider::SqlServer) << "\"My Table\""
                                             << "select * from \"My Table\"";
        // A double-quoted part stays double-quoted while the bare part before it gets brackets,
        // giving [dbo]."a""b".
        QTest::newRow("mssql double quoted with doubled quote") << int(Provider::SqlServer) << "dbo.\"a\"\"b\""
                                                                << "select * from [dbo].\"a\"\"b\"";
        QTest::newRow("mssql dot inside brackets") << int(Provider::SqlServer) << "[sales.2024].Docs"
                                                   << "select * from [sales.2024].[Docs]";
        QTest::newRow("mssql mixed parts") << int(Provider::SqlServer) << "archive.[dbo].\"Docs\""
                                           << "select * from [archive].[dbo].\"Docs\"";
        // For SQL Server an empty part between two dots stays empty, giving "[db]..[Docs]"; the
        // MySQL row further down quotes the same gap as "``" instead.
        QTest::newRow("mssql empty schema") << int(Provider::SqlServer) << "db..Docs"
                                            << "select * from [db]..[Docs]";
        QTest::newRow("mssql empty schema quoted") << int(Provider::SqlServer) << "[db]..[Docs]"
                                                   << "select * from [db]..[Docs]";
        QTest::newRow("mssql four parts") << int(Provider::SqlServer) << "srv.db..Docs"
                                          << "select * from [srv].[db]..[Docs]";
        // A "[" that does not open the part is an ordinary letter, so the whole part is bracketed
        // as "[a[b]".
        QTest::newRow("mssql bracket not at the start") << int(Provider::SqlServer) << "a[b"
                                                        << "select * from [a[b]";
        QTest::newRow("mysql backticked") << int(Provider::MySql) << "`dossiers`"
                                          << "select * from `dossiers`";
        QTest::newRow("mysql backticked with blank") << int(Provider::MySql) << "`dossier table`"
                                                     << "select * from `dossier table`";
        QTest::newRow("mysql backticked schema") << int(Provider::MySql) << "`sales`.dossiers"
                                                 << "select * from `sales`.`dossiers`";
        QTest::newRow("mysql doubled backtick") << int(Provider::MySql) << "`a``b`"
                                                << "select * from `a``b`";
        // Empty parts that name nothing are quoted as they are: the server refuses them.
        QTest::newRow("mssql empty name") << int(Provider::SqlServer) << ""
                                          << "select * from []";
        QTest::newRow("mssql empty table part") << int(Provider::SqlServer) << "dbo."
                                                << "select * from [dbo].[]";
        QTest::newRow("mssql leading dot") << int(Provider::SqlServer) << ".Docs"
                                           << "select * from [].[Docs]";
        QTest::newRow("mysql empty name") << int(Provider::MySql) << ""
                                          << "select * from ``";
        // MySQL has no ".." form, so the empty middle part is quoted like any other, giving three
        // parts.
        QTest::newRow("mysql has no empty schema") << int(Provider::MySql) << "db..Docs"
                                                   << "select * from `db`.``.`Docs`";
        // Brackets and double quotes are not MySQL's quotes: they are part of the name.
        QTest::newRow("mysql brackets are letters") << int(Provider::MySql) << "[x]"
                                                    << "select * from `[x]`";
        QTest::newRow("mysql double quotes are letters") << int(Provider::MySql) << "\"x\""
                                                         << "select * from `\"x\"`";
    }
    void quoteTableName()
    {
        QFETCH(int, provider);
        QFETCH(QString, table);
        // The expected text includes the "select * from " prefix, so each row checks the whole
        // statement and not just the quoted name.
        QTEST(SelectAllText(Provider(provider), table), "select");
    }

    // What cannot be quoted safely is refused, the name and the reason in the message.
    void quoteTableNameRefuses_data()
    {
        // Three reasons are checked. "not closed" means a quote was opened and never ended. "text
        // follows" means a closing quote is followed by something other than a dot or the end: in
        // "[a]b]" the first "]" is not doubled, so it closes the part and "b]" follows. "NUL"
        // means the text contains a zero character.
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unclosed bracket") << int(Provider::SqlServer) << "[My Table"
                                          << "not closed";
        QTest::newRow("lone close inside") << int(Provider::SqlServer) << "[a]b]"
                                           << "text follows";
        QTest::newRow("text after the quote") << int(Provider::SqlServer) << "[dbo]x.Docs"
                                              << "text follows";
        QTest::newRow("unclosed double quote") << int(Provider::SqlServer) << "dbo.\"Docs"
                                               << "not closed";
        // The name has a QChar(0) in its middle, built with QString concatenation so that it is
        // not cut off at the zero as a C literal would be.
        QTest::newRow("nul") << int(Provider::SqlServer) << QStringLiteral("Do") + QChar(0) + QStringLiteral("cs")
                             << "NUL";
        QTest::newRow("mysql unclosed backtick") << int(Provider::MySql) << "`dossiers"
                                                 << "not closed";
        QTest::newRow("mysql text after backtick") << int(Provider::MySql) << "`a`b`"
                                                   << "text follows";
        QTest::newRow("mysql quote closed inside a quote") << int(Provider::MySql) << "`a`.`b"
                                                           << "not closed";
    }
    // Only NameError is caught, so any other Error fails the test through QTest. If nothing is
    // raised, message stays empty and both checks fail.
    void quoteTableNameRefuses()
    {
        QFETCH(int, provider);
        QFETCH(QString, table);
        QFETCH(QString, reason);
        QString message;
        try {
            SelectAllText(Provider(provider), table);
        } catch (const NameError &e) {
            message = e.message();
        }
        // The refused name must appear in double quotes, so the check builds "\"<table>\"" with
        // arg().
        QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(table)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    // --- SQL Server: the texts sent, and failing fast

    void sqlServerConnectText_data()
    {
        // Every expected text ends in tail. PORT=1433 is added when no port is given, except for a
        // named instance, which sends SERVER=srv\SQLEXPRESS and no PORT at all. An empty database
        // leaves out the DATABASE attribute.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        const QString tail = ";TDS_Version=7.4;ClientCharset=UTF-8";
        QTest::newRow("default port") << "srv"
                                      << "archive"
                                      << "scan"
                                      << "secret"
                                      << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=archive;UID=scan;PWD=secret" +
                                             tail;
        QTest::newRow("comma port")
            << "10.1.1.9,1444"
            << "archive"
            << "scan"
            << "secret"
            << "DRIVER={FreeTDS};SERVER=10.1.1.9;PORT=1444;DATABASE=archive;UID=scan;PWD=secret" + tail;
        QTest::newRow("no database") << "srv:1500"
                                     << ""
                                     << "scan"
                                     << "secret"
                                     << "DRIVER={FreeTDS};SERVER=srv;PORT=1500;UID=scan;PWD=secret" + tail;
        QTest::newRow("instance") << "srv\\SQLEXPRESS"
                                  << "db"
                                  << "u"
                                  << "p"
                                  << "DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;DATABASE=db;UID=u;PWD=p" + tail;
        // The ";" would end PWD and start a new DATABASE attribute, so the value is braced and
        // stays one password.
        QTest::newRow("password cannot add attributes")
            << "srv"
            << "db"
            << "u"
            << "x;DATABASE=master"
            << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=db;UID=u;PWD={x;DATABASE=master}" + tail;
        // A "}" in a value that needs no braces is sent plain: it cannot end anything there.
        QTest::newRow("closing brace plain")
            << "srv"
            << "d}b"
            << "u}"
            << "a}b"
            << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=d}b;UID=u};PWD=a}b" + tail;
        // A leading "{" makes the value need braces; the content is then copied unchanged, so "{x"
        // becomes "{{x}".
        QTest::newRow("opening brace braced")
            << "srv"
            << "db"
            << "u"
            << "{x"
            << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=db;UID=u;PWD={{x}" + tail;
        // A leading or trailing blank also makes the value need braces, so that the blank is kept.
        QTest::newRow("blank kept") << "srv"
                                    << "db"
                                    << " u"
                                    << "p "
                                    << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=db;UID={ u};PWD={p }" + tail;
    }
    void sqlServerConnectText()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        // ConnectText is pure text building: it needs no driver and no server.
        QTEST(sqlserver::ConnectText(server, database, user, password), "text");
    }

    // FreeTDS ends a braced value at its first "}": a value that needs braces and holds one is
    // refused, naming the field and never showing the value.
    void sqlServerConnectTextRefuses_data()
    {
        // Each row holds a value that needs braces (because of ";", a blank at one end or a
        // leading "{") and also contains "}". The field column is the wording the refusal must use
        // for that value.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("field");
        QTest::newRow("password adding a port") << "srv"
                                                << "db"
                                                << "u"
                                                << "a};PORT=47622;X={b"
                                                << "password";
        QTest::newRow("password: brace and blank") << "srv"
                                                   << "db"
                                                   << "u"
                                                   << "a} "
                                                   << "password";
        QTest::newRow("user") << "srv"
                              << "db"
                              << "x};UID=sa"
                              << "p"
                              << "user name";
        QTest::newRow("database from a server") << "srv"
                                                << "x};SERVER=evil;PORT=1;{"
                                                << "u"
                                                << "p"
                                                << "database name";
        QTest::newRow("database: leading brace") << "srv"
                                                 << "{a}"
                                                 << "u"
                                                 << "p"
                                                 << "database name";
        QTest::newRow("server") << "ev}il;x"
                                << "db"
                                << "u"
                                << "p"
                                << "server address";
    }
    void sqlServerConnectTextRefuses()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, field);
        // The message must begin with "The <field> cannot be passed to SQL Server", where field is
        // the expected wording, such as "user name".
        const QString message = errorOf([&] { sqlserver::ConnectText(server, database, user, password); });
        QVERIFY2(message.startsWith("The " + field + " cannot be passed to SQL Server"), qPrintable(message));
        // Only database, user and password are checked for leaks, not the server text. Values
        // shorter than three characters are skipped, as the inline comment explains.
        for (const QString &value : {database, user, password}) {
            if (value.size() >= 3) // shorter ones are found in any text
                QVERIFY2(!message.contains(value), qPrintable(message));
        }
    }

    // What a SQL Server receives in the login packet: every value as typed, or nothing at all when a
    // value cannot be carried; never a setting smuggled in by a value.
    void sqlServerLoginArrivesAsTyped_data()
    {
        // "<smuggle>" is replaced at run time with the port of a second listener. A value that
        // managed to add its own PORT attribute would therefore send the login there, and the test
        // counts any connection that arrives on it.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("refused"); // the field named by the refusal, or empty
        QTest::newRow("plain") << "scan"
                               << "secret"
                               << "archive"
                               << "";
        QTest::newRow("closing brace") << "sc}an"
                                       << "a}b"
                                       << "d}b"
                                       << "";
        QTest::newRow("semicolons and equals") << "u;v"
                                               << "x;DATABASE=master"
                                               << "a;b=c"
                                               << "";
        QTest::newRow("leading braces") << "{u"
                                        << "{p"
                                        << "{db"
                                        << "";
        // "{p}" needs braces because it starts with "{" and holds a "}", so it is refused even
        // though it smuggles nothing.
        QTest::newRow("password in braces") << "scan"
                                            << "{p}"
                                            << "archive"
                                            << "password";
        QTest::newRow("blanks kept") << " u"
                                     << "p "
                                     << " d "
                                     << "";
        // Non-Latin text, including a password with a "}" that needs no braces, has to arrive
        // exactly as typed.
        QTest::newRow("persian") << "کاربر"
                                 << "رمز}۱"
                                 << "بایگانی"
                                 << "";
        QTest::newRow("password smuggling a port") << "scan"
                                                   << "a};PORT=<smuggle>;X={b"
                                                   << "archive"
                                                   << "password";
        QTest::newRow("database smuggling a server") << "scan"
                                                     << "secret"
                                                     << "x};SERVER=127.0.0.1;PORT=<smuggle>;{"
                                                     << "database name";
        QTest::newRow("user smuggling a port") << "a};PORT=<smuggle>;X={b"
                                               << "secret"
                                               << "archive"
                                               << "user name";
    }
    // Two listeners on loopback: server receives the real login, and smuggled would receive any
    // login steered by a PORT that a value added. Neither one completes a login, so every Connect
    // here fails.
    void sqlServerLoginArrivesAsTyped()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QString, refused);
        TdsLoginListener server, smuggled;
        QVERIFY(server.Listen());
        QVERIFY(smuggled.Listen());
        // The placeholder is replaced in the fetched copies, so the comparisons below use the same
        // text that was actually sent.
        for (QString *value : {&user, &password, &database})
            value->replace("<smuggle>", QString::number(smuggled.Port()));

        Connection c;
        c.SetProviderName("Sql Server");
        c.SetServer(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        c.SetDatabase(database);
        c.SetUsername(user);
        c.SetPassword(password);
        // The listener never finishes a login, so this 3-second login timeout is what ends
        // Connect.
        c.SetLoginTimeout(3);
        const QString message = errorOf([&] { c.Connect(); });
        QVERIFY2(!message.isNull(), "the listener does not finish a login");
        QVERIFY(!c.Connected());
        // Checked in every row, refused or not: no value may have redirected the connection.
        QCOMPARE(smuggled.Connections(), 0);
        // A refused value must stop the attempt before any packet goes out, so the real listener
        // also sees no connection.
        if (!refused.isEmpty()) {
            QVERIFY2(message.startsWith("The " + refused + " cannot be passed"), qPrintable(message));
            QCOMPARE(server.Connections(), 0);
            return;
        }
        // The login record may be stored after Connect has already returned, so the test polls for
        // up to 5 s until the one login appears.
        QTRY_COMPARE_WITH_TIMEOUT(server.Logins().size(), 1, 5000);
        const TdsLoginListener::Login login = server.Logins().constFirst();
        QCOMPARE(login.port, server.Port());
        QCOMPARE(login.user, user);
        QCOMPARE(login.password, password);
        QCOMPARE(login.database, database);
        // The driver's error text must not echo the password.
        QVERIFY2(!message.contains(password), qPrintable(message));
    }

    void sqlServerExecText()
    {
        // SET NOCOUNT ON comes first. Each parameter becomes "name = ?" in the order given, for
        // binding. The procedure name is quoted part by part, so "dbo.p]x" becomes "[dbo].[p]]x]".
        QCOMPARE(sqlserver::ExecText("_2836_images_insert_from_tarvok", {"@cp", "@nfile"}),
                 "SET NOCOUNT ON; EXEC [_2836_images_insert_from_tarvok] @cp = ?, @nfile = ?");
        QCOMPARE(sqlserver::ExecText("dbo.p]x", {}), "SET NOCOUNT ON; EXEC [dbo].[p]]x]");
        // A parameter name that is not a plain name is refused with "cannot be used" rather than
        // spliced into the EXEC text.
        const QString message = errorOf([] { sqlserver::ExecText("p", {"@a = 1; DROP TABLE x; --"}); });
        QVERIFY2(message.contains("cannot be used"), qPrintable(message));
        // Catalogue look-ups bind the name they look for.
        QCOMPARE(sqlserver::ProcedureParamsText().count(u'?'), 1);
        QVERIFY(sqlserver::ProcedureParamsText().contains("sys.parameters"));
        QCOMPARE(sqlserver::ColumnNamesText().count(u'?'), 1);
    }

    // A closed port fails at once; a server that accepts and never answers fails after the login
    // timeout instead of hanging.
    void sqlServerFailsFast_data()
    {
        // The expected text is a prefix of the FreeTDS message for each case.
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("closed port") << false << "[FreeTDS][SQL Server]Unable to connect";
        QTest::newRow("silent server") << true << "[FreeTDS][SQL Server]Timeout expired";
    }
    // For "closed port" the listener is closed right after its port is read, so nothing listens
    // there. For "silent server" it stays listening, so the operating system accepts the TCP
    // connection, but no event loop ever serves it and no answer is sent.
    void sqlServerFailsFast()
    {
        QFETCH(bool, silent);
        QFETCH(QString, expected);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const quint16 port = listener.serverPort();
        if (!silent)
            listener.close();
        Connection c;
        c.SetProviderName("Sql Server");
        c.SetServer(QStringLiteral("127.0.0.1,%1").arg(port));
        c.SetDatabase("archive");
        c.SetUsername("scan");
        c.SetPassword("secret");
        c.SetLoginTimeout(2);
        QElapsedTimer clock;
        clock.start();
        const QString message = errorOf([&] { c.Connect(); });
        const qint64 ms = clock.elapsed();
        QVERIFY2(!message.isNull(), "connecting did not fail");
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(!message.contains("secret"), qPrintable(message));
        QVERIFY(!c.Connected());
        // With a 2-second login timeout, a closed port must fail in under 1.5 s. A silent server
        // must take at least 1.5 s and under 8 s.
        QVERIFY2(ms < (silent ? 8000 : 1500), qPrintable(QString::number(ms)));
        if (silent)
            QVERIFY2(ms >= 1500, qPrintable(QString::number(ms))); // it did wait for the login timeout
    }

    // A named instance is asked of the SQL Server Browser within the login timeout, and the login
    // goes to the port it gives; a browser that never answers ends the attempt at the timeout.
    void sqlServerNamedInstance_data()
    {
        // In the "browser silent" row the responder is given 0 instead of the listener's port.
        QTest::addColumn<bool>("answering");
        QTest::newRow("browser answers") << true;
        QTest::newRow("browser silent") << false;
    }
    void sqlServerNamedInstance()
    {
        QFETCH(bool, answering);
        const QString address = QStringLiteral("127.41.%1.%2")
                                    .arg(QRandomGenerator::global()->bounded(1, 250))
                                    .arg(QRandomGenerator::global()->bounded(1, 250));
        TdsLoginListener server;
        QVERIFY(server.Listen(address.toLatin1().constData()));
        // The responder knows only the instance ARCHIVE and hands out the listener's port when
        // answering.
        SqlBrowserResponder browser(QStringLiteral("ARCHIVE"), answering ? server.Port() : 0);
        if (!browser.Listen(address))
            QSKIP("UDP port 1434 cannot be had on a loopback address here");
        Connection c;
        c.SetProviderName("Sql Server");
        // No port is given: the instance name after the backslash is the only way to reach the
        // listener.
        c.SetServer(address + QStringLiteral("\\ARCHIVE"));
        c.SetUsername("scan");
        c.SetPassword("secret");
        c.SetLoginTimeout(2);
        QElapsedTimer clock;
        clock.start();
        const QString message = errorOf([&] { c.Connect(); });
        const qint64 ms = clock.elapsed();
        QVERIFY2(!message.isNull(), "connecting did not fail");
        // At least one browser query must have been sent, in both rows.
        QVERIFY(browser.Queries() >= 1);
        // With a 2-second login timeout, the browser query and the login together must stay under
        // 4 s.
        QVERIFY2(ms < 4000, qPrintable(QString::number(ms)));
        if (answering) {
            // The login reaches the port the browser announced and carries the user name
            // unchanged.
            QTRY_COMPARE_WITH_TIMEOUT(server.Logins().size(), 1, 5000);
            QCOMPARE(server.Logins()[0].user, "scan");
        } else {
            // When the browser is silent, the message names the instance and says it "did not
            // answer", and no TCP connection is tried.
            QVERIFY2(message.contains("ARCHIVE") && message.contains("did not answer"), qPrintable(message));
            QCOMPARE(server.Connections(), 0);
        }
    }

    // The name of the server is looked up within the login timeout, for both server types, and the
    // driver is given the address found.
    void serverNameLookupIsBounded_data()
    {
        // Each provider writes its port after its own separator, as parseServer_data shows.
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("separator");
        QTest::newRow("MySQL") << "MySql"
                               << ":";
        QTest::newRow("SQL Server") << "Sql Server"
                                    << ",";
    }
    void serverNameLookupIsBounded()
    {
        QFETCH(QString, provider);
        QFETCH(QString, separator);
        TdsLoginListener server;
        QVERIFY(server.Listen());
        // A name server that never answers for one name and knows the other.
        SetHostResolver([](const QString &host) -> QStringList {
            if (host == "tarvok-test.example")
                return {QStringLiteral("127.0.0.1")};
            // Any name other than the known one sleeps 20 s, far past the 2-second login timeout,
            // so Connect must stop waiting for this lookup rather than wait for its answer.
            std::this_thread::sleep_for(std::chrono::seconds(20));
            return {};
        });
        const auto restore = qScopeGuard([] { SetHostResolver(nullptr); });
        Connection c;
        c.SetProviderName(provider);
        c.SetUsername("scan");
        c.SetPassword("secret");
        c.SetLoginTimeout(2);
        c.SetServer("black-hole.example" + separator + QString::number(server.Port()));
        QElapsedTimer clock;
        clock.start();
        const QString message = errorOf([&] { c.Connect(); });
        // Finishing in under 4 s while the resolver still sleeps shows that the login timeout
        // bounds the lookup.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(message.contains("\"black-hole.example\" could not be looked up"), qPrintable(message));
        // A failed lookup must not fall back to any address: nothing reaches the listener.
        QCOMPARE(server.Connections(), 0);

        c.SetServer("tarvok-test.example" + separator + QString::number(server.Port()));
        QVERIFY(!errorOf([&] { c.Connect(); }).isNull()); // the listener takes no login to the end
        // Exactly one connection must arrive, which shows the driver was given the address the
        // resolver found.
        QTRY_VERIFY_WITH_TIMEOUT(server.Connections() == 1, 5000);
    }

    // A SQL Server of our own that answers: a procedure that answers and then fails has failed, and
    // a statement that gets no answer is abandoned at the query timeout, the connection kept.
    void sqlServerLaterErrorsAndQueryTimeout()
    {
        using T = TdsLoginListener;
        // SetAnswers maps each request the listener receives to the bytes it sends back;
        // std::nullopt sends nothing, which leaves the client waiting. Every procedure is given
        // the same parameter list, holding only "@cp".
        T server;
        QVERIFY(server.Listen());
        server.SetAnswers([](const QByteArray &request) -> std::optional<QByteArray> {
            // This test comes first: the parameter look-up binds the procedure's name, so its
            // request can also carry "late_failing" or "answering".
            if (T::Carries(request, "sys.parameters")) // the procedure's parameter list
                return T::NVarCharColumn("name") + T::NVarCharRow("@cp") + T::Done(0x10, 1);
            if (T::Carries(request, "late_failing"))
                return T::IntColumn("s_result") + T::IntRow(5) + T::Done(0x11, 1) + T::ErrorToken("failed late") +
                       T::Done(0x02, 0);
            if (T::Carries(request, "answering"))
                return T::IntColumn("s_result") + T::IntRow(7) + T::Done(0x10, 1);
            if (T::Carries(request, "silent_table"))
                return std::nullopt;
            if (T::Carries(request, "sound_table"))
                return T::IntColumn("id") + T::IntRow(1) + T::IntRow(2) + T::Done(0x10, 2);
            // Any other request gets an empty completion, so statements this table does not name
            // still finish.
            return T::Done(0, 0);
        });
        Connection c;
        c.SetProviderName("Sql Server");
        c.SetServer(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        c.SetUsername("scan");
        c.SetPassword("secret");
        c.SetLoginTimeout(3);
        // The 1-second query timeout is what ends the wait on silent_table below.
        c.SetQueryTimeout(1);
        c.Connect();
        QVERIFY(c.Connected());

        StoredProc answering(&c);
        answering.SetStoredProcName("answering");
        // Written with "@" here and without it at the late call, so parameter names match in
        // either form.
        answering.ParamByName("@cp").SetAsString("7");
        answering.ExecProc();
        QCOMPARE(answering.FieldByName("s_result").AsString(), "7");

        StoredProc late(&c);
        late.SetStoredProcName("late_failing");
        late.ParamByName("cp").SetAsString("7");
        // The error after the first row still fails the call, and no result set is left open.
        const QString message = errorOf([&] { late.ExecProc(); });
        QVERIFY2(message.contains("failed late"), qPrintable(message));
        QVERIFY(!late.Active());

        // Query runs on the connection that the stored procedures have just used.
        Query q;
        q.SetConnection(&c);
        q.SetSQL("select * from [silent_table]");
        QElapsedTimer clock;
        clock.start();
        bool timedOut = false;
        try {
            q.Open();
        } catch (const QueryTimeoutError &) {
            timedOut = true;
        } catch (const Error &e) {
            QFAIL(qPrintable("not a timeout: " + e.message()));
        }
        QVERIFY(timedOut);
        // Under 4 s against the 1-second query timeout, and the connection must still be open
        // afterwards.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(c.Connected());
        // The same connection then returns both rows, so the abandoned statement does not block
        // the next one.
        q.SetSQL("select * from [sound_table]");
        q.Open();
        QCOMPARE(q.RecordCount(), 2);
    }

    // The listener accepts at the TCP level but never sends the server greeting. No credentials
    // are set, because the attempt never gets as far as a login.
    void mySqlSilentServerFailsAfterTimeout()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        Connection c;
        c.SetProviderName("MySql");
        c.SetServer(QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()));
        c.SetLoginTimeout(2);
        QElapsedTimer clock;
        clock.start();
        const QString message = errorOf([&] { c.Connect(); });
        const qint64 ms = clock.elapsed();
        QVERIFY2(!message.isNull(), "connecting did not fail");
        // With a 2-second login timeout, failure must come after at least 1.5 s and under 8 s.
        QVERIFY2(ms >= 1500 && ms < 8000, qPrintable(QString::number(ms)));
    }

    void unknownProviderFails_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("message");
        // An empty name and an unknown name get different messages; QTEST compares them exactly.
        QTest::newRow("none") << ""
                              << "No database provider is set";
        QTest::newRow("unknown") << "Oracle"
                                 << "There is no database provider named \"Oracle\"";
    }
    void unknownProviderFails()
    {
        QFETCH(QString, provider);
        Connection c;
        c.SetProviderName(provider);
        QTEST(errorOf([&] { c.Connect(); }), "message");
        QVERIFY(!c.Connected());
    }

    void clearConnectStringResetsSettings()
    {
        // Every connection setting is set first, so that the clearing below can be seen on each
        // one.
        Connection c;
        c.SetProviderName("MySQL");
        c.SetServer("s");
        c.SetDatabase("d");
        c.SetUsername("u");
        c.SetPassword("p");
        c.SetLoginPrompt(false);
        // ClearConnectString empties the provider, server, database, user name and password, but
        // leaves LoginPrompt as it was set.
        c.ClearConnectString();
        QCOMPARE(c.ProviderName(), QString());
        QCOMPARE(c.Server(), QString());
        QCOMPARE(c.Database(), QString());
        QCOMPARE(c.Username(), QString());
        QCOMPARE(c.Password(), QString());
        QCOMPARE(c.LoginPrompt(), false); // kept
    }

    // --- MySQL on the test server

    void mySqlCatalogueAndQuery_data()
    {
        QTest::addColumn<bool>("overSocket");
        QTest::newRow("tcp") << false;
        QTest::newRow("socket") << true;
    }
    void mySqlCatalogueAndQuery()
    {
        // Only the tests that start with TARVOK_REQUIRE_MYSQL use the MySqlFixture database
        // server; the Access and failing-fast tests run without it.
        TARVOK_REQUIRE_MYSQL();
        QFETCH(bool, overSocket);
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        // The table name has a blank, so it must be quoted; row 2 holds non-Latin text and a null
        // note, and row 3 has leading zeros.
        QVERIFY2(db.Exec("CREATE TABLE `dossier table` (id INT, filenumber VARCHAR(50), note VARCHAR(50))"),
                 qPrintable(db.Error()));
        QVERIFY2(db.Exec("INSERT INTO `dossier table` VALUES (1, '1001', 'a'), (2, 'پرونده ۲', NULL), (3, "
                         "'0042', 'c')"),
                 qPrintable(db.Error()));
        QVERIFY2(db.Exec("CREATE TABLE other (x INT)"), qPrintable(db.Error()));

        Connection c;
        // The "socket" row goes through the fixture's socket path instead of its TCP address,
        // covering both forms of the server text.
        connectTo(c, db, overSocket ? db.Socket : db.Address);
        QVERIFY(c.Connected());
        QVERIFY(c.GetDatabaseNames().contains(db.Database));
        QStringList tables = c.GetTableNames();
        // The table list is sorted before comparing because the test does not depend on the order
        // the server returns, while field names are compared in table-definition order.
        tables.sort();
        QCOMPARE(tables, QStringList({"dossier table", "other"}));
        QCOMPARE(c.GetFieldNames("dossier table"), QStringList({"id", "filenumber", "note"}));

        Query q;
        q.SetConnection(&c);
        // QuoteName quotes for the connection's provider, here with backticks.
        q.SetSQL("select * from " + c.QuoteName("dossier table") + " order by id");
        q.Open();
        QVERIFY(q.Active());
        QCOMPARE(q.RecordCount(), 3);
        // Record numbers start at 1 on the first record.
        QCOMPARE(q.RecNo(), 1);
        QCOMPARE(q.FieldByName("FILENUMBER").AsString(), "1001"); // names match in any letter case
        q.Next();
        QCOMPARE(q.RecNo(), 2);
        QCOMPARE(q.FieldByName("filenumber").AsString(), "پرونده ۲");
        QVERIFY(q.FieldByName("note").IsNull());
        // Three Next calls from record 1: the third moves past the last record and sets Eof, while
        // RecNo stays at 3.
        q.Next();
        q.Next();
        QVERIFY(q.Eof());
        QCOMPARE(q.RecNo(), 3);
        QCOMPARE(q.FieldByName("filenumber").AsString(), "0042"); // text stays text
        // Prior from the Eof state goes back to record 2.
        q.Prior();
        QCOMPARE(q.RecNo(), 2);
        const QString missing = errorOf([&] { q.FieldByName("nosuch"); });
        // A missing field raises an Error with this exact text rather than returning an empty
        // field.
        QCOMPARE(missing, "Field 'nosuch' not found");
    }

    void mySqlFailedQueryLeavesQueryClosed_data()
    {
        // Each row is an error raised by the server for a different reason: a syntax error, an
        // empty quoted name and an unknown table.
        QTest::addColumn<QString>("sql");
        QTest::newRow("empty table name") << "select * from ";
        QTest::newRow("quoted empty name") << "select * from ``";
        QTest::newRow("missing table") << "select * from `nosuch`";
    }
    void mySqlFailedQueryLeavesQueryClosed()
    {
        TARVOK_REQUIRE_MYSQL();
        QFETCH(QString, sql);
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        Connection c;
        connectTo(c, db, db.Address);
        Query q;
        q.SetConnection(&c);
        q.SetSQL(sql);
        // A message that is empty or null both count as "the query opened".
        const QString message = errorOf([&] { q.Open(); });
        QVERIFY2(!message.isEmpty(), "the query opened");
        QVERIFY(!q.Active());
        // A failed Open leaves no result behind: no records, record number 0 and no fields.
        QCOMPARE(q.RecordCount(), 0);
        QCOMPARE(q.RecNo(), 0);
        QCOMPARE(errorOf([&] { q.FieldByName("id"); }), "Field 'id' not found");
        QVERIFY(c.Connected()); // the connection survives a failed query
        // The same Query object, given new SQL, opens normally afterwards.
        q.SetSQL("select 1 as one");
        q.Open();
        QCOMPARE(q.FieldByName("one").AsString(), "1");
    }

    void mySqlRefusedLogin()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        Connection c;
        c.SetProviderName("MySQL");
        c.SetServer(db.Address);
        c.SetDatabase(db.Database);
        c.SetUsername(db.User);
        c.SetPassword("wrong");
        const QString message = errorOf([&] { c.Connect(); });
        // The server's own refusal text reaches the message.
        QVERIFY2(message.contains("Access denied"), qPrintable(message));
        QVERIFY(!c.Connected());
    }

    void disconnectClosesDataSetsAndModel()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        QVERIFY2(db.Exec("CREATE TABLE t (id INT, cp VARCHAR(10))"), qPrintable(db.Error()));
        QVERIFY2(db.Exec("INSERT INTO t VALUES (1, 'a'), (2, 'b')"), qPrintable(db.Error()));
        Connection c;
        connectTo(c, db, db.Address);
        Query q;
        q.SetConnection(&c);
        DataSource model;
        model.SetDataSet(&q);
        // Before the query opens, the model has no rows.
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        q.SetSQL("select * from t order by id");
        // Opening the query resets the model (the first reset counted), and its rows, columns and
        // headers then follow the query's fields.
        q.Open();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), "cp");
        QCOMPARE(model.data(model.index(1, 1)).toString(), "b");
        // The model's cells are read-only.
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QSignalSpy closed(&q, &DataSet::AfterClose);
        // Disconnect closes every data set open on the connection: AfterClose fires once, the
        // model empties, and a second model reset is counted.
        c.Disconnect();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!q.Active());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(resets.count(), 2);
        // A Query whose connection is closed cannot reopen; it gets this exact message.
        QCOMPARE(errorOf([&] { q.Open(); }), "The database connection is not open");
    }

    void mySqlSwitchDatabase()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        QVERIFY2(db.Exec("CREATE TABLE t (id INT)"), qPrintable(db.Error()));
        Connection c;
        c.SetProviderName("MySQL");
        c.SetServer(db.Address);
        c.SetUsername(db.User);
        c.SetPassword(db.Password);
        // After Connect, SetDatabase switches the open connection to the fixture's database, so
        // GetTableNames sees its table.
        c.Connect(); // no database, as the settings window connects
        c.SetDatabase(db.Database);
        QCOMPARE(c.GetTableNames(), QStringList{"t"});
        // A database name that does not exist, even one holding a backtick, raises an Error whose
        // message shows the name as typed.
        const QString message = errorOf([&] { c.SetDatabase("no_such_db`x"); });
        QVERIFY2(message.contains("no_such_db`x"), qPrintable(message));
    }

    // Values of every shape reach the procedure unchanged: they are bound, never spliced.
    void storedProcInsertAndUpdate()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        QVERIFY2(createDossierSchema(db), qPrintable(db.Error()));
        Connection c;
        connectTo(c, db, db.Address);

        // The value holds a single quote, a backslash, double quotes, a semicolon, a comment
        // marker and non-Latin text. All of them must come back unchanged.
        const QString nasty = QStringLiteral("O'Brien \\ \"x\"; DROP TABLE images; -- پرونده");
        StoredProc insert(&c);
        insert.SetStoredProcName("_2836_images_insert_from_tarvok");
        // Prepare reads the parameter list from the server; all nine parameters are found.
        insert.Prepare();
        QCOMPARE(insert.Params().size(), 9);
        // Parameter names match with or without "@" and in any letter case, as "cc" and "@ur" show
        // against the procedure's "cc" and "UR".
        insert.ParamByName("@cp").SetAsString("0042");
        insert.ParamByName("@c_insura").SetAsString("");
        insert.ParamByName("cc").SetAsString("");
        insert.ParamByName("@ur").SetAsString("");
        insert.ParamByName("@UL").SetAsString("");
        insert.ParamByName("@LL").SetAsString("");
        insert.ParamByName("@LR").SetAsString("");
        insert.ParamByName("@descr").SetAsString(nasty);
        insert.ParamByName("@nfile").SetAsString("0042_1.jpg");
        insert.ExecProc();
        // The insert procedure answers with LAST_INSERT_ID() in s_result; the fresh table gives 1.
        const QString id = insert.FieldByName("s_result").AsString();
        QCOMPARE(id, "1");
        // Running the same object again with the same values inserts a second row, and s_result
        // becomes 2.
        insert.ExecProc(); // the same object again
        QCOMPARE(insert.FieldByName("s_result").AsString(), "2");

        StoredProc update(&c);
        update.SetStoredProcName("_2837_images_update_from_tarvok");
        // The update has no Prepare call; ParamByName prepares it, and only three of its nine
        // parameters are set.
        update.ParamByName("@id_images").SetAsString(id); // prepares on first use
        update.ParamByName("@descr").SetAsString("second: " + nasty);
        update.ParamByName("@UR").SetAsString("ur");
        update.ExecProc();
        QVERIFY(!update.Active()); // no result set
        // A call with no result set has no fields, so asking for s_result raises the usual
        // not-found message.
        QCOMPARE(errorOf([&] { update.FieldByName("s_result"); }), "Field 's_result' not found");

        // The connection stays usable after calls with and without a result set.
        Query q;
        q.SetConnection(&c);
        // Ordered by id, record 1 is the updated row and record 2 keeps the original text.
        q.SetSQL("select cp, descr, nfile, UR from images order by id");
        q.Open();
        QCOMPARE(q.RecordCount(), 2);
        QCOMPARE(q.FieldByName("cp").AsString(), "0042");
        QCOMPARE(q.FieldByName("descr").AsString(), "second: " + nasty);
        QCOMPARE(q.FieldByName("UR").AsString(), "ur");
        q.Next();
        QCOMPARE(q.FieldByName("descr").AsString(), nasty);
        // The fixture's own session still counts two rows, so nothing in the value was run as SQL.
        QCOMPARE(db.Column("SELECT COUNT(*) FROM images"), QStringList{"2"});
    }

    void storedProcFailures()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        QVERIFY2(createDossierSchema(db), qPrintable(db.Error()));
        // SIGNAL raises a server error with the text "no dossier"; the call must report it.
        QVERIFY2(db.Exec("CREATE PROCEDURE failing(IN a VARCHAR(5)) BEGIN SIGNAL SQLSTATE '45000'"
                         " SET MESSAGE_TEXT = 'no dossier'; END"),
                 qPrintable(db.Error()));
        Connection c;

        StoredProc notConnected(&c);
        notConnected.SetStoredProcName("_2836_images_insert_from_tarvok");
        // Prepare on a connection that was never opened raises the same message a closed
        // connection gives.
        QCOMPARE(errorOf([&] { notConnected.Prepare(); }), "The database connection is not open");

        connectTo(c, db, db.Address);
        StoredProc missing(&c);
        missing.SetStoredProcName("no_such_proc");
        // An unknown procedure is reported by its name in double quotes.
        QCOMPARE(errorOf([&] { missing.Prepare(); }), "Stored procedure \"no_such_proc\" not found");

        StoredProc insert(&c);
        insert.SetStoredProcName("_2836_images_insert_from_tarvok");
        // ParamByName prepares the procedure and then reports a name it lacks, together with the
        // procedure's name; cp_expert belongs only to the update procedure.
        QCOMPARE(errorOf([&] { insert.ParamByName("@cp_expert"); }),
                 "Parameter '@cp_expert' not found in stored procedure \"_2836_images_insert_from_tarvok\"");

        StoredProc failing(&c);
        failing.SetStoredProcName("failing");
        failing.ParamByName("a").SetAsString("x");
        // The procedure's SIGNAL text reaches the message, and the failed call leaves no result
        // open.
        QCOMPARE(errorOf([&] { failing.ExecProc(); }).contains("no dossier"), true);
        QVERIFY(!failing.Active());

        // An error after the first result fails the call all the same, and its answer is not kept.
        QVERIFY2(db.Exec("CREATE PROCEDURE late_failing() BEGIN SELECT 5 AS s_result; SELECT 6 AS other;"
                         " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'failed late'; END"),
                 qPrintable(db.Error()));
        StoredProc late(&c);
        late.SetStoredProcName("late_failing");
        // The procedure returns two result sets and only then signals; ExecProc must still fail.
        const QString lateMessage = errorOf([&] { late.ExecProc(); });
        QVERIFY2(lateMessage.contains("failed late"), qPrintable(lateMessage));
        QVERIFY(!late.Active());

        // And the connection still answers.
        insert.ExecProc();
        QCOMPARE(insert.FieldByName("s_result").AsString(), "1");
    }

    // A statement that waits on a lock is abandoned at the query timeout with a message that says
    // so, and the connection stays usable.
    // A stored procedure is not cut short by the query timeout: it waits for a lock held longer,
    // and the statements after it are bounded again.
    void mySqlProcedureWaitsPastTheQueryTimeout()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        QVERIFY2(createDossierSchema(db), qPrintable(db.Error()));
        Connection c;
        // The timeout is set before Connect; that order is how every test here sets a query
        // timeout.
        c.SetQueryTimeout(1);
        connectTo(c, db, db.Address);
        StoredProc insert(&c);
        insert.SetStoredProcName("_2836_images_insert_from_tarvok");
        // Only @nfile is set; this is the value read back after the wait.
        insert.ParamByName("@nfile").SetAsString("7_1.jpg");
        QVERIFY2(db.Exec("LOCK TABLES images WRITE"), qPrintable(db.Error())); // held by the fixture's session
        // The unlock runs from this thread's event loop after 4 s, so it has to happen while
        // ExecProc is still waiting.
        QTimer::singleShot(4000, Qt::PreciseTimer, [&] { QVERIFY(db.Exec("UNLOCK TABLES")); });
        QElapsedTimer clock;
        clock.start();
        insert.ExecProc();
        // At least 3.5 s shows that the procedure waited past the 1-second query timeout until the
        // lock was released.
        QVERIFY2(clock.elapsed() >= 3500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(insert.FieldByName("s_result").AsString(), "1");
        QCOMPARE(db.Column("SELECT nfile FROM images"), QStringList{"7_1.jpg"});

        // A query after it still gives up at the query timeout.
        QVERIFY2(db.Exec("LOCK TABLES images WRITE"), qPrintable(db.Error()));
        Query q;
        q.SetConnection(&c);
        q.SetSQL("select * from images");
        clock.start();
        // A plain query on the same connection must raise QueryTimeoutError within the 1-second
        // bound again.
        QVERIFY_THROWS_EXCEPTION(QueryTimeoutError, q.Open());
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // The lock is released so that the fixture can clean up its database.
        QVERIFY(db.Exec("UNLOCK TABLES"));
    }

    // A table name the administrator wrote in backticks is used as written.
    void mySqlBacktickedTableName()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        QVERIFY2(db.Exec("CREATE TABLE `dossier table` (id INT, filenumber VARCHAR(20))"), qPrintable(db.Error()));
        QVERIFY2(db.Exec("INSERT INTO `dossier table` VALUES (1, '1001')"), qPrintable(db.Error()));
        Connection c;
        connectTo(c, db, db.Address);
        // Four spellings must reach the same table: backticked, bare with a blank, schema and
        // table both backticked, and a bare schema with a backticked table.
        for (const QString &table :
             QStringList{"`dossier table`", "dossier table", QStringLiteral("`%1`.`dossier table`").arg(db.Database),
                         QStringLiteral("%1.`dossier table`").arg(db.Database)}) {
            Query q;
            q.SetConnection(&c);
            // QuoteTable splits at dots outside backticks and keeps backticked parts as written,
            // unlike QuoteName, which quotes the whole text as one name.
            q.SetSQL("select * from " + c.QuoteTable(table));
            q.Open();
            QCOMPARE(q.RecordCount(), 1);
            QCOMPARE(q.FieldByName("filenumber").AsString(), "1001");
        }
    }

    void mySqlQueryTimeout()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        QVERIFY2(db.Exec("CREATE TABLE docs (id INT)"), qPrintable(db.Error()));
        Connection c;
        // A 2-second query timeout; the bound below allows up to 6 s.
        c.SetQueryTimeout(2);
        connectTo(c, db, db.Address);
        // The fixture's session holds the write lock, so the SELECT on the test's own connection
        // waits.
        QVERIFY2(db.Exec("LOCK TABLES docs WRITE"), qPrintable(db.Error())); // held by the fixture's session
        Query q;
        q.SetConnection(&c);
        q.SetSQL("select * from docs");
        QElapsedTimer clock;
        clock.start();
        bool timedOut = false;
        try {
            // Anything other than QueryTimeoutError, or no error at all, fails the test.
            q.Open();
        } catch (const QueryTimeoutError &) {
            timedOut = true;
        } catch (const Error &e) {
            QFAIL(qPrintable("not a timeout: " + e.message()));
        }
        QVERIFY(timedOut);
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(db.Exec("UNLOCK TABLES"));
        QVERIFY(c.Connected());
        // After the unlock, the same query reopens on the same connection, and the empty table
        // gives 0 records.
        q.Open();
        QCOMPARE(q.RecordCount(), 0);
    }

    // --- Access files

    void accessFileThroughTheLayer()
    {
        // Two tables from the same row set, one of them with a blank in its name.
        const QString path = accessFile({dossierTable("Tbl_Tarvok"), dossierTable("dossier table")});
        Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(path);
        // Access takes no login; the user name and password are set only to show they do no harm.
        c.SetUsername("ignored");
        c.SetPassword("ignored");
        c.Connect();
        QVERIFY(c.Connected());
        // The database name reported is the file's base name, "db" from "db.mdb".
        QCOMPARE(c.GetDatabaseNames(), QStringList{"db"});
        // Tables come back in the order they were written.
        QCOMPARE(c.GetTableNames(), QStringList({"Tbl_Tarvok", "dossier table"}));
        QCOMPARE(c.GetFieldNames("dossier table"), QStringList({"id", "filenumber"}));
        // Asking for the fields of a missing table raises an Error instead of returning an empty
        // list.
        QVERIFY(!errorOf([&] { c.GetFieldNames("nosuch"); }).isNull());

        Query q;
        q.SetConnection(&c);
        q.SetSQL("select * from " + c.QuoteName("dossier table"));
        q.Open();
        QCOMPARE(q.FieldNames(), QStringList({"id", "filenumber"}));
        QCOMPARE(q.RecordCount(), 4);
        // A Long column reads as a qlonglong QVariant.
        QCOMPARE(q.FieldByName("id").Value(), QVariant(qlonglong(1)));
        QCOMPARE(q.FieldByName("filenumber").AsString(), "1001");
        // SetRecNo moves directly to a 1-based record, here the non-Latin text.
        q.SetRecNo(2);
        QCOMPARE(q.FieldByName("filenumber").AsString(), "پرونده ۲");
        q.SetRecNo(3);
        QVERIFY(q.FieldByName("id").IsNull());
        q.SetRecNo(4);
        // Record 4: a negative id survives, and its null text reads as an empty string through
        // AsString.
        QCOMPARE(q.FieldByName("id").Value().toInt(), -7);
        QCOMPARE(q.FieldByName("filenumber").AsString(), "");

        // A failed Open leaves the query inactive.
        q.SetSQL("select * from [nosuch]");
        QVERIFY(!errorOf([&] { q.Open(); }).isNull());
        QVERIFY(!q.Active());
        // An empty name, an empty bracket and a second statement after ";" are all refused.
        for (const QString sql : {"select * from ", "select * from []", "select * from [Tbl_Tarvok]; drop"}) {
            q.SetSQL(sql);
            QVERIFY2(!errorOf([&] { q.Open(); }).isNull(), qPrintable(sql));
            QVERIFY(!q.Active());
        }
        // The file stays usable after failed queries.
        q.SetSQL("select * from Tbl_Tarvok");
        q.Open();
        QCOMPARE(q.RecordCount(), 4);
    }

    // After the application's event loop has ended, as at the program's shut-down, the connection
    // still works and closes instead of waiting for ever.
    void worksAfterTheEventLoopEnded()
    {
        Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(accessFile({dossierTable("Tbl_Tarvok")}, "late.mdb"));
        // The quit is queued before exec, so the loop starts and ends at once. From here on, no
        // event loop is running.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // Connect, the table list and Disconnect must all finish without a running loop.
        c.Connect();
        QCOMPARE(c.GetTableNames(), QStringList{"Tbl_Tarvok"});
        c.Disconnect();
        QVERIFY(!c.Connected());

        // And an application quit while a call waits does not keep the call from returning.
        c.Connect();
        // The quit is queued just before GetTableNames, so it is handled while that call waits;
        // the call must still return its result.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(c.GetTableNames(), QStringList{"Tbl_Tarvok"});
        // The quit marked the application as quitting: one more run of its loop clears that again.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    void accessHasNoStoredProcedures()
    {
        Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(accessFile({dossierTable("Tbl_Tarvok")}));
        c.Connect();
        // The connection is open, so the refusal comes from the provider and not from a missing
        // connection.
        StoredProc p(&c);
        p.SetStoredProcName("_2836_images_insert_from_tarvok");
        // Access has no stored procedures: Prepare refuses, naming the procedure and Access.
        const QString message = errorOf([&] { p.Prepare(); });
        QVERIFY2(message.contains("_2836_images_insert_from_tarvok") && message.contains("Access"),
                 qPrintable(message));
    }

    void accessOpenFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("message");
        // "missing" has no contents, so no file is written and the path does not exist.
        QTest::newRow("missing") << "gone.mdb"
                                 << ""
                                 << "does not exist";
        QTest::newRow("not a database") << "text.mdb"
                                        << "hello, this is no database\n"
                                        << "is not an Access database file";
        // An empty file name leaves the path empty, which gets its own message.
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "No Access database file is named";
    }
    void accessOpenFailures()
    {
        QFETCH(QString, file);
        QFETCH(QString, contents);
        QFETCH(QString, message);
        QString path;
        // A file is written only when the row names one and gives it contents.
        if (!file.isEmpty()) {
            path = dir.filePath(file);
            if (!contents.isEmpty()) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(contents.toUtf8());
            }
        }
        Connection c;
        // The provider is named in lower case, which ProviderByName accepts.
        c.SetProviderName("access");
        c.SetDatabase(path);
        const QString got = errorOf([&] { c.Connect(); });
        QVERIFY2(got.contains(message), qPrintable(got));
        QVERIFY(!c.Connected());
    }

    // A damaged file that brings libmdb down takes only the reader with it: the connection or its
    // query fails with a message, and this process goes on.
    void accessDamagedFileFails()
    {
        // QFINDTESTDATA returns an empty string when the file cannot be found, and the check below
        // catches that.
        const QString fixture = QFINDTESTDATA("../../support/fixtures/damaged-local_db.mdb");
        QVERIFY(!fixture.isEmpty());
        const QString path = dir.filePath("damaged.mdb");
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture, path));
        Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(path);
        QString message = errorOf([&] { c.Connect(); });
        // The damage may be noticed at Connect or only when a table is read; either way the
        // message must name the file.
        if (message.isNull()) {
            Query q;
            q.SetConnection(&c);
            q.SetSQL("select * from [Tbl_Tarvok]");
            message = errorOf([&] { q.Open(); });
            QVERIFY(!q.Active());
        }
        QVERIFY2(message.contains(path), qPrintable(message));
        // A sound file reads on afterwards.
        Connection sound;
        sound.SetProviderName("Access");
        sound.SetDatabase(accessFile({dossierTable("Tbl_Tarvok")}, "sound.mdb"));
        sound.Connect();
        QCOMPARE(sound.GetTableNames(), QStringList{"Tbl_Tarvok"});
    }

    // A reader that dies (as libmdb may on a file that no guard foresees) is a failed connection
    // with a message naming the file, and this process goes on.
    void accessReaderDeathIsAnError()
    {
        const QString script = dir.filePath("dying-reader");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The script kills itself with SIGSEGV, as a crashing reader would.
            f.write("#!/bin/sh\nkill -SEGV $$\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // TARVOK_MDBREADER points the Access reader at this script. The guard unsets it again on
        // every way out of the test.
        qputenv("TARVOK_MDBREADER", script.toLocal8Bit());
        const auto restore = qScopeGuard([] { qunsetenv("TARVOK_MDBREADER"); });
        const QString path = accessFile({dossierTable("Tbl_Tarvok")}, "dies.mdb");
        Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(path);
        const QString message = errorOf([&] { c.Connect(); });
        // The reader's death must fail Connect with a message that names the file and says it
        // "stopped".
        QVERIFY2(message.contains(path) && message.contains("stopped"), qPrintable(message));
        QVERIFY(!c.Connected());
    }

    // Damaged local databases on which libmdb crashed: 25 bytes changed, so that a table's pages
    // have no usage map; and one whose catalogue has none (found by the Access fuzzer).
    void damagedAccessFileIsAnError_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("table without usage map") << "../../support/fixtures/damaged-local_db.mdb"
                                                 << "is damaged";
        // This file name is relative to TARVOK_FIXTURES only, while the first row also reaches
        // upward from it.
        QTest::newRow("catalogue without usage map") << "catalogue-without-usage-map.mdb"
                                                     << "cannot be read";
    }
    void damagedAccessFileIsAnError()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(QStringLiteral(TARVOK_FIXTURES "/") + file);
        // Connect and the read share one errorOf, so the expected text may come from either step.
        const QString got = errorOf([&] {
            c.Connect();
            Query q;
            q.SetConnection(&c);
            q.SetSQL("select id, filenumber from Tbl_Tarvok");
            q.Open();
        });
        QVERIFY2(got.contains(message), qPrintable(got));
    }

    // A file written by Access 97 itself, when the Free Pascal database units' example is installed.
    void accessJet3Sample()
    {
        // The sample sits at a fixed installed path; without it the test is skipped.
        const QString sample = "/usr/share/doc/fp-units-db/3.2.2/examples/odbc/testodbc.mdb.gz";
        if (!QFileInfo::exists(sample))
            QSKIP("fp-units-db's sample database is not installed");
        const QString path = dir.filePath("testodbc.mdb");
        QProcess gunzip;
        // gzip writes the unpacked file to standard output, which is sent straight into the file
        // at path.
        gunzip.setStandardOutputFile(path);
        gunzip.start("gzip", {"-dc", sample});
        // The unpacking must finish within 10 s and exit with status 0 before the file is opened.
        QVERIFY(gunzip.waitForFinished(10000));
        QCOMPARE(gunzip.exitCode(), 0);
        Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(path);
        c.Connect();
        QCOMPARE(c.GetTableNames(), QStringList{"FPdev"});
        QCOMPARE(c.GetFieldNames("FPdev"), QStringList({"id", "UserName", "InstEmail"}));
        Query q;
        q.SetConnection(&c);
        q.SetSQL("select * from [FPdev]");
        q.Open();
        QCOMPARE(q.RecordCount(), 8);
        // Only types and emptiness are checked for the sample's rows, not their values.
        QVERIFY(q.FieldByName("id").Value().canConvert<qlonglong>());
        QVERIFY(!q.FieldByName("UserName").AsString().isEmpty());
    }
};

TARVOK_TEST_MAIN(TestDac)
#include "tst_dac.moc"
