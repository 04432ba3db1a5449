#pragma once

#include "platform/dac/SqlTexts.h"
#include "platform/core/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QThread;

namespace dac {

class Backend;

// A statement that the server abandoned at the query timeout: the connection itself is sound.
class QueryTimeoutError : public Error {
public:
    using Error::Error;
};

// One connection to a database: SQL Server (through ODBC and FreeTDS), MySQL/MariaDB (Qt's QMYSQL
// driver) or an Access file (mdbtools). The provider is chosen by name, without regard to letter
// case (see ProviderByName).
//
// Settings and what each provider makes of them:
//   Server    SQL Server and MySQL: the server address, see ParseServer. Access: not used.
//   Database  SQL Server and MySQL: the database name (may be empty). Access: the file's path.
//   Username, Password: passed to the server; Access files opened here carry no password.
//
// Every failure raises Error with the driver's message. Calls are synchronous for the caller, but the
// driver works on a thread of the connection's own: while a call waits for the database, the
// calling thread waits as WorkWait says (the windows repaint under the busy cursor, no click starts
// anything, typed keys come after). The login timeout bounds every wait of connecting (name and instance
// look-ups included), the query timeout every statement but a stored procedure's: a procedure
// records work that must not be lost, so it waits as long as the server takes (the server's own
// limits still hold). All calls belong on one thread.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    QString ProviderName() const { return providerName; }
    void SetProviderName(const QString &name) { providerName = name; }
    Provider ProviderKind() const { return ProviderByName(providerName); }

    QString Server() const { return server; }
    void SetServer(const QString &text) { server = text; }

    // Setting the database while connected switches a server connection to it at once (it raises
    // Error when the server refuses); an Access connection stays on its file until reconnected.
    QString Database() const { return database; }
    void SetDatabase(const QString &name);

    QString Username() const { return username; }
    void SetUsername(const QString &name) { username = name; }
    QString Password() const { return password; }
    void SetPassword(const QString &text) { password = text; }

    // Whether a login prompt would be shown. There is none here; the setting is only kept.
    bool LoginPrompt() const { return loginPrompt; }
    void SetLoginPrompt(bool on) { loginPrompt = on; }

    // Seconds that connecting may take before it fails (5 unless set).
    void SetLoginTimeout(int seconds) { loginTimeout = seconds; }

    // Seconds that a statement other than a stored procedure may run before the server abandons it
    // (QueryTimeoutError). Taken at connect.
    int QueryTimeout() const { return queryTimeout; }
    void SetQueryTimeout(int seconds) { queryTimeout = seconds; }

    // Returns provider, server, database, user and password to their defaults, as an empty
    // connection string does. Disconnects first. The login prompt and timeout are not touched.
    void ClearConnectString();

    // Opens the connection; raises Error when it cannot. Connecting an open connection first
    // closes it.
    void Connect();
    // Closes the connection; the queries on it are closed first. Does nothing when closed.
    void Disconnect();
    bool Connected() const;

    // Catalogue lists, in the order the database gives them. Raise Error when not connected.
    QStringList GetDatabaseNames();
    QStringList GetTableNames();
    QStringList GetFieldNames(const QString &table);

    // name quoted as an identifier of this connection's provider.
    QString QuoteName(const QString &name) const { return QuoteIdentifier(ProviderKind(), name); }
    // A table name quoted for this connection's provider, a schema part on its own (QuoteTableName).
    QString QuoteTable(const QString &table) const { return QuoteTableName(ProviderKind(), table); }

    // For Query and StoredProc: runs job with the open backend on the connection's thread and
    // waits for it (see above); Error("... is not open") when not connected. Exceptions of the job
    // come back to the caller.
    void WithBackend(const std::function<void(Backend &)> &job);

signals:
    // Emitted just before the connection closes, so that the data sets on it close too.
    void BeforeDisconnect();

private:
    QString providerName, server, database, username, password;
    bool loginPrompt = true;
    int loginTimeout = 5;
    int queryTimeout = 20;
    // Runs job on thread and waits for it (WorkWait).
    void runOnThread(const std::function<void()> &job);
    QThread *thread = nullptr;
    QObject *worker = nullptr;        // lives on thread; the jobs run in its context
    std::unique_ptr<Backend> backend; // made, used and destroyed on thread only
};

} // namespace dac
