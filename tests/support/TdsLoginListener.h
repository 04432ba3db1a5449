#pragma once

// A small stand-in for a SQL Server on loopback that takes TDS 7 logins: it answers the client's
// pre-login (no encryption), decodes the LOGIN7 packet that follows and records what arrived, then
// drops the connection. It runs on a thread of its own, so that a client blocking the test's
// thread still reaches it.
//
//   TdsLoginListener server;
//   QVERIFY(server.Listen());
//   ... connect to 127.0.0.1,<server.Port()> ...
//   QTRY_COMPARE(server.Logins().size(), 1);
//   QCOMPARE(server.Logins()[0].password, typed);

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class TdsLoginListener {
public:
    struct Login {
        QString user, password, database, server, app;
        int port = 0; // the local port the login came in on
    };

    TdsLoginListener() = default;
    TdsLoginListener(const TdsLoginListener &) = delete;
    TdsLoginListener &operator=(const TdsLoginListener &) = delete;
    ~TdsLoginListener()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            ::close(fd);
    }

    // Listens on address (127.0.0.1 unless given) at a free port; false when no socket can be had.
    bool Listen(const char *address = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t size = sizeof a;
        if (::inet_pton(AF_INET, address, &a.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return false;
        port = ntohs(a.sin_port);
        worker = std::thread([this] { serve(); });
        return true;
    }

    int Port() const { return port; }
    int Connections() const { return connections; }
    QList<Login> Logins() const
    {
        std::lock_guard lock(mutex);
        return logins;
    }

private:
    void serve()
    {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++connections;
            session(client);
            ::close(client);
        }
    }

    // One TDS message: the packets up to the one marked as the last, payloads joined.
    bool readMessage(int client, quint8 &type, QByteArray &payload)
    {
        payload.clear();
        for (;;) {
            QByteArray header;
            if (!readExactly(client, 8, header))
                return false;
            type = quint8(header[0]);
            const int length = (quint8(header[2]) << 8) | quint8(header[3]);
            QByteArray body;
            if (length < 8 || !readExactly(client, length - 8, body))
                return false;
            payload += body;
            if (quint8(header[1]) & 0x01)
                return true;
        }
    }

    bool readExactly(int client, int count, QByteArray &out)
    {
        out.resize(count);
        int got = 0;
        while (got < count) {
            pollfd p{client, POLLIN, 0};
            if (stop || ::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::read(client, out.data() + got, count - got);
            if (n <= 0)
                return false;
            got += int(n);
        }
        return true;
    }

    void session(int client)
    {
        quint8 type = 0;
        QByteArray payload;
        if (!readMessage(client, type, payload))
            return;
        if (type == 0x12) { // pre-login: answer with a version and "encryption not supported"
            const QByteArray options = QByteArray::fromHex("00000b0006"   // VERSION at 11, 6 bytes
                                                           "0100110001"   // ENCRYPTION at 17, 1 byte
                                                           "ff"           // end of the options
                                                           "0f0007d00000" // version 15.0.2000.0
                                                           "02");         // ENCRYPT_NOT_SUP
            QByteArray reply = QByteArray::fromHex("0401");
            const int length = 8 + int(options.size());
            reply.append(char(length >> 8)).append(char(length & 0xff));
            reply.append(QByteArray::fromHex("00000100"));
            reply.append(options);
            if (::write(client, reply.constData(), size_t(reply.size())) != reply.size())
                return;
            if (!readMessage(client, type, payload))
                return;
        }
        if (type != 0x10 || payload.size() < 94)
            return;
        Login login;
        login.port = port;
        login.server = text(payload, 52);
        login.user = text(payload, 40);
        login.password = text(payload, 44, true);
        login.app = text(payload, 48);
        login.database = text(payload, 68);
        std::lock_guard lock(mutex);
        logins << login;
    }

    // A UTF-16 text of the LOGIN7 record, found by its offset and length in characters at field.
    static QString text(const QByteArray &login, int field, bool password = false)
    {
        const int offset = quint8(login[field]) | (quint8(login[field + 1]) << 8);
        const int chars = quint8(login[field + 2]) | (quint8(login[field + 3]) << 8);
        if (offset + chars * 2 > login.size())
            return QStringLiteral("<out of the packet>");
        QByteArray bytes = login.mid(offset, chars * 2);
        if (password) { // each byte is XORed with 0xA5 after its two halves were swapped
            for (char &c : bytes) {
                const quint8 b = quint8(c) ^ 0xA5;
                c = char(((b & 0x0F) << 4) | (b >> 4));
            }
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), chars);
    }

    int fd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    mutable std::mutex mutex;
    QList<Login> logins;
    std::thread worker;
};
