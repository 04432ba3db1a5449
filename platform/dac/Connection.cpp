/*
 * Keeps one backend on a thread of the connection's own and makes every database call synchronous
 * for the owner's thread. Connect picks the opening function from the provider, builds the backend
 * on that thread, and only then stores it. WithBackend and the catalogue getters send jobs through
 * runOnThread, which waits and brings any exception back to the caller. Disconnect emits
 * BeforeDisconnect while the backend is still present, then closes and destroys it on the thread.
 */
#include "Connection.h"

#include "Backend.h"
#include "platform/core/Error.h"
#include "platform/ui/WorkWait.h"

#include <QCoreApplication>
#include <QThread>

namespace dac {

// The worker is moved to the thread so that a job invoked on it runs there.
Connection::Connection(QObject *parent) : QObject(parent), thread(new QThread), worker(new QObject)
{
    thread->setObjectName(QStringLiteral("tarvok-db"));
    worker->moveToThread(thread);
    thread->start();
}

Connection::~Connection()
{
    // Disconnect comes before quit, because closing the backend needs the thread still running.
    Disconnect();
    thread->quit();
    thread->wait();
    delete worker;
    delete thread;
}

void Connection::runOnThread(const std::function<void()> &job)
{
    std::exception_ptr failure;
    // An exception cannot leave the worker thread, so it is caught there, kept in failure and
    // rethrown on the caller's thread at the end.
    auto guarded = [&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    // A job that calls back into the connection is already on the thread: it runs directly, since
    // queueing to its own thread and waiting would never return.
    if (QThread::currentThread() == thread) {
        guarded();
    } else if (!QCoreApplication::instance()) {
        // No event loop to keep alive (a program without an application object).
        QMetaObject::invokeMethod(worker, guarded, Qt::BlockingQueuedConnection);
    } else {
        bool done = false;
        QObject caller; // on the caller's thread: only there is "done" read and written
        // The job ends by queueing "done = true" to caller, which lives on the calling thread, so
        // WorkWait sees the flag change only while it processes that thread's events.
        QMetaObject::invokeMethod(worker, [&] {
            guarded();
            QMetaObject::invokeMethod(
                &caller, [&] { done = true; }, Qt::QueuedConnection);
        });
        WorkWait().Until([&] { return done; });
    }
    if (failure)
        std::rethrow_exception(failure);
}

void Connection::SetDatabase(const QString &name)
{
    database = name;
    // An Access connection is not switched: its file changes only on reconnect.
    if (Connected() && ProviderKind() != Provider::Access)
        WithBackend([&](Backend &b) { b.useDatabase(name); });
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
    const ConnectSettings settings{server, database, username, password, loginTimeout, queryTimeout};
    std::unique_ptr<Backend> (*open)(const ConnectSettings &) = nullptr;
    switch (ProviderKind()) {
    case Provider::MySql:
        open = OpenMySql;
        break;
    case Provider::SqlServer:
        open = OpenSqlServer;
        break;
    case Provider::Access:
        open = OpenAccess;
        break;
    case Provider::None:
        // An empty provider name and an unknown one give different messages.
        if (providerName.isEmpty())
            throw Error(QStringLiteral("No database provider is set"));
        throw Error(QStringLiteral("There is no database provider named \"%1\"").arg(providerName));
    }
    // Made on the connection's thread, handed over here: the caller's thread alone reads backend.
    std::unique_ptr<Backend> made;
    // If open throws, made stays empty and backend is never set, so Connected() stays false after
    // a failed connect.
    runOnThread([&] { made = open(settings); });
    backend = std::move(made);
}

void Connection::Disconnect()
{
    if (!backend)
        return;
    // Emitted while backend is still set, so queries closing on this signal see an open
    // connection.
    emit BeforeDisconnect();
    std::unique_ptr<Backend> closing = std::move(backend);
    runOnThread([&] {
        // Both close and the destructor run on the thread, where the backend was made.
        closing->close();
        closing.reset();
    });
}

bool Connection::Connected() const
{
    // A backend exists only once its connect succeeded, and goes with Disconnect.
    return backend != nullptr;
}

void Connection::WithBackend(const std::function<void(Backend &)> &job)
{
    if (!Connected())
        throw Error(QStringLiteral("The database connection is not open"));
    runOnThread([&] { job(*backend); });
}

QStringList Connection::GetDatabaseNames()
{
    QStringList names;
    WithBackend([&](Backend &b) { names = b.databaseNames(); });
    return names;
}

QStringList Connection::GetTableNames()
{
    QStringList names;
    WithBackend([&](Backend &b) { names = b.tableNames(); });
    return names;
}

QStringList Connection::GetFieldNames(const QString &table)
{
    QStringList names;
    WithBackend([&](Backend &b) { names = b.columnNames(table); });
    return names;
}

} // namespace dac
