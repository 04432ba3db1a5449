// Access files (.mdb, .accdb), read by tarvok-mdbreader (mdbtools) in a process of its own: libmdb
// can crash on a damaged file, and that must never take the program down. Each request runs the
// reader once; the reader's death is a failed request. The file is only read.
#include "Backend.h"
#include "SqlTexts.h"

#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace dac {

namespace {

// Long enough for any dossier table; a reader caught in a loop by a damaged file is ended.
constexpr int ReaderTimeoutMs = 30000;

QString readerProgram()
{
    const QString chosen = qEnvironmentVariable("TARVOK_MDBREADER");
    if (!chosen.isEmpty())
        return chosen;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tarvok-mdbreader");
}

class AccessBackend : public Backend {
public:
    explicit AccessBackend(const ConnectSettings &s) : path(s.database)
    {
        if (path.isEmpty())
            throw Error(QStringLiteral("No Access database file is named"));
        const QFileInfo info(path);
        if (!info.exists())
            throw Error(QStringLiteral("The Access database file \"%1\" does not exist").arg(path));
        if (!info.isFile() || !info.isReadable())
            throw Error(QStringLiteral("The Access database file \"%1\" cannot be read").arg(path));
        read({QStringLiteral("open")});
    }

    void close() override {}
    void useDatabase(const QString &) override {}

    QStringList databaseNames() override { return {QFileInfo(path).completeBaseName()}; }

    QStringList tableNames() override { return names(read({QStringLiteral("tables")})); }

    QStringList columnNames(const QString &table) override { return names(read({QStringLiteral("columns"), table})); }

    ResultSet select(const QString &text) override
    {
        const QJsonObject answer = read({QStringLiteral("select")}, text.toUtf8());
        ResultSet result;
        result.names = names(answer);
        for (const QJsonValue &row : answer.value(QStringLiteral("rows")).toArray()) {
            QVariantList values;
            for (const QJsonValue &v : row.toArray()) {
                if (v.isNull())
                    values << QVariant();
                else if (v.isDouble())
                    values << qlonglong(v.toInteger());
                else
                    values << v.toString();
            }
            result.rows << values;
        }
        return result;
    }

    QStringList procedureParams(const QString &name) override
    {
        throw Error(QStringLiteral("An Access database has no stored procedures: \"%1\" cannot be run").arg(name));
    }

    std::optional<ResultSet> execProcedure(const QString &name, const QList<QPair<QString, QString>> &) override
    {
        procedureParams(name);
        return {};
    }

private:
    static QStringList names(const QJsonObject &answer)
    {
        QStringList list;
        for (const QJsonValue &v : answer.value(QStringLiteral("names")).toArray())
            list << v.toString();
        return list;
    }

    // Runs the reader on the file with the command; its JSON answer, or Error with its message, or
    // Error when it did not end normally.
    QJsonObject read(QStringList command, const QByteArray &input = {}) const
    {
        QProcess reader;
        command.prepend(path);
        reader.start(readerProgram(), command);
        if (!reader.waitForStarted())
            throw Error(QStringLiteral("The Access database reader cannot be started: %1").arg(reader.errorString()));
        reader.write(input);
        reader.closeWriteChannel();
        if (!reader.waitForFinished(ReaderTimeoutMs)) {
            reader.kill();
            reader.waitForFinished();
            throw Error(QStringLiteral("Reading the Access database \"%1\" took too long").arg(path));
        }
        if (reader.exitStatus() != QProcess::NormalExit)
            throw Error(
                QStringLiteral("The Access database \"%1\" cannot be read: the reader stopped (it may be damaged)")
                    .arg(path));
        if (reader.exitCode() != 0) {
            const QString message = QJsonDocument::fromJson(reader.readAllStandardOutput())
                                        .object()
                                        .value(QStringLiteral("error"))
                                        .toString()
                                        .trimmed();
            throw Error(message.isEmpty() ? QStringLiteral("The Access database \"%1\" cannot be read").arg(path)
                                          : message);
        }
        QJsonParseError error;
        const QJsonDocument answer = QJsonDocument::fromJson(reader.readAllStandardOutput(), &error);
        if (error.error != QJsonParseError::NoError || !answer.isObject())
            throw Error(QStringLiteral("The Access database reader gave no answer for \"%1\"").arg(path));
        return answer.object();
    }

    QString path;
};

} // namespace

std::unique_ptr<Backend> OpenAccess(const ConnectSettings &settings)
{
    return std::make_unique<AccessBackend>(settings);
}

} // namespace dac
