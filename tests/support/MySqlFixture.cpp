/*
 * Makes a scratch database and user on the test MariaDB server through a root connection over the
 * Unix socket, runs statements and queries as that root, and drops both when destroyed. Create
 * must have opened the root connection before Exec or Column can succeed; each failure leaves its
 * statement and the server's message for Error.
 */
#include "MySqlFixture.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

namespace {
QString quoted(const QString &text)
{
    // Backslashes are doubled and single quotes doubled, then the whole is wrapped in quotes:
    // a\b'c becomes 'a\\b''c'.
    return u'\'' + QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''")) + u'\'';
}
} // namespace

bool MySqlFixture::Available()
{
    return !qEnvironmentVariableIsEmpty("TARVOK_TEST_MYSQL_PORT") &&
           !qEnvironmentVariableIsEmpty("TARVOK_TEST_MYSQL_SOCKET");
}

MySqlFixture::MySqlFixture()
{
    // A random 32-bit number in base 36 (35 gives "z"), shared by the database, user and
    // connection names so that fixtures do not collide.
    const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
    Database = QStringLiteral("tarvok_") + tag;
    User = QStringLiteral("tv_") + tag;
    Password = QStringLiteral("pa;ss\"w'rd");
    Port = qEnvironmentVariableIntValue("TARVOK_TEST_MYSQL_PORT");
    Socket = qEnvironmentVariable("TARVOK_TEST_MYSQL_SOCKET");
    Address = QStringLiteral("127.0.0.1:%1").arg(Port);
    connectionName = QStringLiteral("fixture_") + tag;
}

MySqlFixture::~MySqlFixture()
{
    // Set once root connected, so a Create that failed midway still cleans up; IF EXISTS covers
    // what never got made.
    if (created) {
        adminExec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(Database));
        adminExec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1', '%1'@'localhost'").arg(User));
    }
    admin.close();
    // The fixture's handle is released before removeDatabase, which expects no handle to still use
    // the connection.
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

bool MySqlFixture::adminExec(const QString &sql)
{
    QSqlQuery q(admin);
    if (!q.exec(sql)) {
        error = sql + QStringLiteral(": ") + q.lastError().text();
        return false;
    }
    return true;
}

bool MySqlFixture::Create()
{
    admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    admin.setHostName(QStringLiteral("localhost"));
    admin.setUserName(QStringLiteral("root"));
    admin.setConnectOptions(QStringLiteral("UNIX_SOCKET=%1;MYSQL_OPT_CONNECT_TIMEOUT=5").arg(Socket));
    if (!admin.open()) {
        error = QStringLiteral("Cannot reach the test server: ") + admin.lastError().text();
        return false;
    }
    // Set before the statements run, so the destructor drops whatever part they made.
    created = true;
    const QString pass = quoted(Password);
    // The && chain stops at the first refused statement, whose message stays in error; USE makes
    // later Exec and Column run in this database.
    return adminExec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(Database)) &&
           adminExec(QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY %2, '%1'@'localhost' IDENTIFIED BY %2")
                         .arg(User, pass)) &&
           adminExec(QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'127.0.0.1', '%2'@'localhost'").arg(Database, User)) &&
           adminExec(QStringLiteral("USE `%1`").arg(Database));
}

bool MySqlFixture::Exec(const QString &sql)
{
    return adminExec(sql);
}

QStringList MySqlFixture::Column(const QString &sql)
{
    QStringList values;
    QSqlQuery q(admin);
    if (!q.exec(sql)) {
        error = sql + QStringLiteral(": ") + q.lastError().text();
        return values;
    }
    while (q.next())
        values << q.value(0).toString();
    return values;
}
