#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// A database of its own on the test MariaDB server that scripts/services/mariadb starts, with a
// user of its own who may use it over TCP (127.0.0.1) and the socket. Dropped again at the end.
//
//   TARVOK_REQUIRE_MYSQL();
//   MySqlFixture db;
//   QVERIFY2(db.Create(), qPrintable(db.Error()));
//   QVERIFY2(db.Exec("CREATE TABLE docs (id INT, cp VARCHAR(50))"), qPrintable(db.Error()));
//   connection.SetServer(db.Address); connection.SetDatabase(db.Database); ...
class MySqlFixture {
public:
    // The server's variables are set (scripts/test sets them; without them the test skips).
    static bool Available();

    MySqlFixture();
    ~MySqlFixture();

    // Makes the database and the user; false, with Error(), when the server refuses.
    bool Create();
    // Runs one statement as the server's root, in this database. Procedure bodies need no
    // DELIMITER: each call is one statement.
    bool Exec(const QString &sql);
    // The first column of every row of a query run as root in this database.
    QStringList Column(const QString &sql);
    QString Error() const { return error; }

    QString Database;
    QString User;
    QString Password; // holds quotes and a semicolon on purpose
    QString Address;  // "127.0.0.1:<port>"
    QString Socket;
    int Port = 0;

private:
    bool adminExec(const QString &sql);
    QSqlDatabase admin;
    QString connectionName;
    QString error;
    bool created = false;
};

#define TARVOK_REQUIRE_MYSQL()                                                                                         \
    do {                                                                                                               \
        if (!MySqlFixture::Available())                                                                                \
            QSKIP("TARVOK_TEST_MYSQL_PORT is not set: run scripts/test, or start scripts/services/mariadb");           \
    } while (false)
