#pragma once

// A stand-in for the SQL Server Browser (UDP 1434) on a loopback address of its own: it answers an
// instance query with a TCP port, or, when silent, takes the query and never answers. It runs on a
// thread of its own.

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class SqlBrowserResponder {
public:
    // port 0: silent.
    SqlBrowserResponder(QString instance, int port) : instance(std::move(instance)), tcpPort(port) {}
    SqlBrowserResponder(const SqlBrowserResponder &) = delete;
    SqlBrowserResponder &operator=(const SqlBrowserResponder &) = delete;
    ~SqlBrowserResponder()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            ::close(fd);
    }

    // Binds UDP 1434 on address (a loopback address such as 127.41.0.7); false when it is taken.
    bool Listen(const QString &address)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(1434);
        if (fd < 0 || ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        worker = std::thread([this] { serve(); });
        return true;
    }

    int Queries() const { return queries; }

private:
    void serve()
    {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[512];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
            if (n < 2 || buffer[0] != '\x04')
                continue;
            ++queries;
            if (tcpPort == 0 || QByteArray(buffer + 1, int(n) - 2) != instance.toLatin1())
                continue;
            const QByteArray text = QStringLiteral("ServerName;TEST;InstanceName;%1;IsClustered;No;Version;15.0.2000.5;"
                                                   "tcp;%2;;")
                                        .arg(instance)
                                        .arg(tcpPort)
                                        .toLatin1();
            QByteArray reply(1, '\x05');
            reply.append(char(text.size() & 0xff)).append(char(text.size() >> 8)).append(text);
            ::sendto(fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr *>(&from), size);
        }
    }

    QString instance;
    int tcpPort;
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> queries{0};
    std::thread worker;
};
