// The INI reader over any file content: the options file and the dossier counters come from disk.
#include "platform/options/IniFile.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

// One file per process id, so fuzz workers on one machine never share an input; each input
// rewrites it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz-ini-%1.ini").arg(getpid()));
    {
        // The block closes the file, flushing the data before IniFile opens it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const IniFile ini(path);
    // One read per kind of value, over keys of the options file and the dossier counter.
    ini.ReadString(QStringLiteral("Option"), QStringLiteral("dir"), QStringLiteral("C:\\"));
    ini.ReadInteger(QStringLiteral("counter"), QStringLiteral("num"), 0);
    ini.ReadBool(QStringLiteral("Option"), QStringLiteral("savetodb"), false);
    ini.ReadString(QStringLiteral("db"), QStringLiteral("password"), QString());
    return 0;
}
