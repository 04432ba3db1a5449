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
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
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
            if (!send(client, options) || !readMessage(client, type, payload))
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
        Answer answer;
        {
            std::lock_guard lock(mutex);
            logins << login;
            answer = answers;
        }
        if (!answer)
            return;
        // Accepted: LOGINACK (TDS 7.4) and DONE; then every request gets what answer gives.
        QByteArray ack = QByteArray::fromHex("0174000004") + bVarChar(QStringLiteral("Tarvok test")) +
                         QByteArray::fromHex("0f000000");
        if (!send(client, QByteArray(1, char(0xAD)) + le16(int(ack.size())) + ack + Done(0, 0)))
            return;
        while (readMessage(client, type, payload)) {
            if (type == 0x06) { // attention: the client gave up on a request
                if (!send(client, Done(0x0020, 0)))
                    return;
                continue;
            }
            {
                std::lock_guard lock(mutex);
                requests << payload;
            }
            const std::optional<QByteArray> reply = answer(payload);
            if (reply && !send(client, *reply))
                return;
        }
    }

public:
    // What a request gets: a token stream, or nothing at all (the server stays silent).
    using Answer = std::function<std::optional<QByteArray>(const QByteArray &request)>;
    // Accepts every login and answers its requests with answer.
    void SetAnswers(Answer answer)
    {
        std::lock_guard lock(mutex);
        answers = std::move(answer);
    }
    QList<QByteArray> Requests() const
    {
        std::lock_guard lock(mutex);
        return requests;
    }

    // Whether a request carries text (its SQL text travels as UTF-16).
    static bool Carries(const QByteArray &request, const QString &text)
    {
        return request.contains(QByteArray(reinterpret_cast<const char *>(text.utf16()), int(text.size()) * 2));
    }

    // Tokens of an answer.
    static QByteArray Done(int status, qint64 rows)
    {
        QByteArray t(1, char(0xFD));
        t += le16(status) + le16(0);
        for (int i = 0; i < 8; ++i)
            t += char((rows >> (8 * i)) & 0xff);
        return t;
    }
    static QByteArray NVarCharColumn(const QString &name)
    {
        return QByteArray::fromHex("810100") + QByteArray::fromHex("000000000100") + QByteArray::fromHex("e7") +
               le16(512) + QByteArray::fromHex("0904d00034") + bVarChar(name);
    }
    static QByteArray NVarCharRow(const QString &value)
    {
        return QByteArray(1, char(0xD1)) + le16(int(value.size()) * 2) + utf16(value);
    }
    static QByteArray IntColumn(const QString &name)
    {
        return QByteArray::fromHex("810100") + QByteArray::fromHex("000000000100") + QByteArray::fromHex("2604") +
               bVarChar(name);
    }
    static QByteArray IntRow(qint32 value)
    {
        QByteArray t = QByteArray::fromHex("d104");
        for (int i = 0; i < 4; ++i)
            t += char((value >> (8 * i)) & 0xff);
        return t;
    }
    static QByteArray ErrorToken(const QString &message)
    {
        QByteArray body = QByteArray::fromHex("50c30000") + QByteArray::fromHex("0110"); // 50000, state 1, class 16
        body += le16(int(message.size())) + utf16(message) + bVarChar(QStringLiteral("TEST")) + bVarChar(QString()) +
                QByteArray::fromHex("01000000");
        return QByteArray(1, char(0xAA)) + le16(int(body.size())) + body;
    }

private:
    static QByteArray le16(int v) { return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff); }
    static QByteArray utf16(const QString &s)
    {
        return QByteArray(reinterpret_cast<const char *>(s.utf16()), int(s.size()) * 2);
    }
    static QByteArray bVarChar(const QString &s) { return QByteArray(1, char(s.size())) + utf16(s); }

    // One reply message of type 4 (tabular result), in one packet.
    static bool send(int client, const QByteArray &body)
    {
        QByteArray reply = QByteArray::fromHex("0401");
        const int length = 8 + int(body.size());
        reply.append(char(length >> 8)).append(char(length & 0xff));
        reply.append(QByteArray::fromHex("00000100"));
        reply.append(body);
        return ::write(client, reply.constData(), size_t(reply.size())) == reply.size();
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
    QList<QByteArray> requests;
    Answer answers;
    std::thread worker;
};
