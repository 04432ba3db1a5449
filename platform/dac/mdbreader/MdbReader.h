// Reading an Access file with mdbtools: what tarvok-mdbreader answers for one request.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <stdexcept>

namespace mdbreader {

// A request that cannot be answered; the message is for the operator.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// command: "open", "tables", "columns" (argument: the table) or "select" (input: the SQL text).
// Throws ReadError for a file, table or query that cannot be read.
QJsonObject Answer(const QByteArray &path, const QByteArray &command, const QByteArray &argument,
                   const QByteArray &input);

} // namespace mdbreader
