/*
 * Does the network look-ups of connecting, each bounded by a deadline. ResolveHost returns empty
 * names, "localhost" and numeric addresses as they are, and otherwise runs the resolver, the one
 * set by SetHostResolver or the system's, on a detached thread and waits for it only until the
 * deadline. LookupInstancePort asks the SQL Server Browser over UDP for an instance's TCP port,
 * sending the request again each second. Both raise Error on every failure, timeout included.
 */
#include "ServerLookup.h"

#include "platform/core/Error.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace dac {

namespace {

// Guards customResolver; ResolveHost copies it under the lock, so a later SetHostResolver does not
// change a look-up already started.
std::mutex resolverMutex;
HostResolver customResolver;

QStringList systemResolve(const QString &host)
{
    addrinfo hints{};
    // AF_UNSPEC returns IPv4 and IPv6 addresses alike; SOCK_STREAM keeps one entry per address.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found);
    if (rc != 0)
        throw Error(QStringLiteral("The server name \"%1\" is not known: %2")
                        .arg(host, QString::fromLocal8Bit(::gai_strerror(rc))));
    QStringList addresses;
    for (addrinfo *a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void *bytes = a->ai_family == AF_INET6
                                ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr)
                                : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr);
        // Repeated addresses are skipped, keeping the resolver's order, whose first entry
        // ResolveHost uses.
        if (::inet_ntop(a->ai_family, bytes, text, sizeof text) && !addresses.contains(QString::fromLatin1(text)))
            addresses << QString::fromLatin1(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Fills address with the numeric address text and port; false when the text is not numeric.
bool numericAddress(const QString &text, int port, sockaddr_storage &address, socklen_t &size)
{
    const QByteArray latin = text.toLatin1();
    // Zeroed so fields not set here, such as the IPv6 scope, are 0.
    address = {};
    auto *a4 = reinterpret_cast<sockaddr_in *>(&address);
    if (::inet_pton(AF_INET, latin.constData(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(quint16(port));
        size = sizeof *a4;
        return true;
    }
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (::inet_pton(AF_INET6, latin.constData(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(quint16(port));
        size = sizeof *a6;
        return true;
    }
    return false;
}

} // namespace

void SetHostResolver(HostResolver resolver)
{
    std::lock_guard lock(resolverMutex);
    customResolver = std::move(resolver);
}

QString ResolveHost(const QString &host, QDeadlineTimer deadline)
{
    sockaddr_storage numeric;
    socklen_t size = 0;
    // A numeric address needs no look-up; the port 0 passed is not used.
    if (host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
        numericAddress(host, 0, numeric, size))
        return host;
    HostResolver resolve;
    {
        std::lock_guard lock(resolverMutex);
        // Without a resolver set, the system's is used.
        resolve = customResolver ? customResolver : HostResolver(systemResolve);
    }
    // The system's resolver cannot be interrupted: it runs on a thread of its own, left to finish
    // on its own when the deadline passes first.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        QStringList addresses;
        QString failure;
    };
    // Shared with the thread, which may still write the outcome after this function has thrown on
    // timeout and returned.
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, resolve, host] {
        QStringList addresses;
        QString failure;
        try {
            addresses = resolve(host);
        } catch (const Error &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        // The outcome is written under the lock, then waiters are woken.
        std::lock_guard lock(outcome->mutex);
        outcome->addresses = addresses;
        outcome->failure = failure;
        outcome->finished = true;
        outcome->done.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline.remainingTime());
    // The predicate covers a result that came before the wait began and wakeups without one.
    if (!outcome->done.wait_until(lock, until, [&] { return outcome->finished; }))
        throw Error(QStringLiteral("The server name \"%1\" could not be looked up within the login timeout").arg(host));
    // A resolver's failure comes back as its own message.
    if (!outcome->failure.isEmpty())
        throw Error(outcome->failure);
    if (outcome->addresses.isEmpty())
        throw Error(QStringLiteral("The server name \"%1\" has no address").arg(host));
    return outcome->addresses.constFirst();
}

int LookupInstancePort(const QString &address, const QString &instance, QDeadlineTimer deadline, int browserPort)
{
    const auto notFound = [&](const QString &why) {
        return Error(QStringLiteral("The SQL Server instance \"%1\" on \"%2\" %3").arg(instance, address, why));
    };
    sockaddr_storage to{};
    socklen_t toSize = 0;
    // Only a numeric address can be asked, so the host is resolved first.
    if (!numericAddress(address, browserPort, to, toSize))
        throw notFound(QStringLiteral("cannot be asked for: the address is not numeric"));
    const int fd = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw notFound(QStringLiteral("cannot be asked for: no socket"));
    // The socket is closed on every return and throw.
    const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *f) {
        ::close(*f);
        delete f;
    });
    // CLNT_UCAST_INST: 0x04, then the instance name, ended by a zero byte.
    const QByteArray request = QByteArray(1, '\x04') + instance.toLocal8Bit() + QByteArray(1, '\0');
    // A lost datagram is sent again each second until the deadline.
    while (!deadline.hasExpired()) {
        if (::sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr *>(&to), toSize) < 0)
            throw notFound(QStringLiteral("cannot be asked for: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        QDeadlineTimer resend(1000);
        while (!resend.hasExpired() && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            const int wait = int(std::min(resend.remainingTime(), deadline.remainingTime()));
            // A poll timeout or error just loops: the timers decide whether to wait more, resend
            // or give up.
            if (::poll(&p, 1, std::max(0, wait)) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // SVR_RESP: 0x05, the length (two bytes, little-endian), then "key;value;" pairs.
            if (n < 3 || buffer[0] != '\x05')
                continue;
            // The text is split into alternating keys and values: "a;b;tcp;1433;;" gives a, b,
            // tcp, 1433, "", "", so the loop matches "tcp" at i = 2 and returns 1433.
            const QStringList fields = QString::fromLocal8Bit(buffer + 3, int(n) - 3).split(u';');
            for (int i = 0; i + 1 < fields.size(); i += 2) {
                if (fields[i].compare(u"tcp", Qt::CaseInsensitive) == 0) {
                    bool ok = false;
                    const int port = fields[i + 1].toInt(&ok);
                    // A value that is not a number from 1 to 65535 is skipped.
                    if (ok && port > 0 && port < 65536)
                        return port;
                }
            }
            // A response without a usable TCP port fails at once; no later answer is waited for.
            throw notFound(QStringLiteral("has no TCP port"));
        }
    }
    // The deadline passed with no response, after the last sending.
    throw notFound(QStringLiteral("was not found: the SQL Server Browser did not answer within the login timeout"));
}

} // namespace dac
