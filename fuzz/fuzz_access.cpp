// The Access reader (libmdb) over any file: open, list the tables and columns, read the local
// database's table.
#include "platform/dac/Backend.h"
#include "platform/ui/Error.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz-access-%1.mdb").arg(getpid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        dac::ConnectSettings settings;
        settings.database = path;
        const auto backend = dac::OpenAccess(settings);
        for (const QString &table : backend->tableNames())
            backend->columnNames(table);
        backend->select(QStringLiteral("SELECT id, filenumber FROM Tbl_Tarvok"));
    } catch (const Error &) {
        // a failed connection is the right answer to a bad file
    }
    return 0;
}
