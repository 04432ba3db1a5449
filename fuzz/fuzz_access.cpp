// The Access reader (libmdb) over any file: open, list the tables and columns, read the local
// database's table. In the program these run in a reader process of their own; here in process, so
// that a fault shows as a report instead of a dead reader.
#include "platform/dac/mdbreader/MdbReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray path =
        QFile::encodeName(QDir::temp().filePath(QStringLiteral("fuzz-access-%1.mdb").arg(getpid())));
    {
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        mdbreader::Answer(path, "open", {}, {});
        const QJsonArray tables = mdbreader::Answer(path, "tables", {}, {}).value(QStringLiteral("names")).toArray();
        for (const QJsonValue &table : tables)
            mdbreader::Answer(path, "columns", table.toString().toUtf8(), {});
        mdbreader::Answer(path, "select", {}, "SELECT id, filenumber FROM Tbl_Tarvok");
    } catch (const mdbreader::ReadError &) {
        // a failed connection is the right answer to a bad file
    }
    return 0;
}
