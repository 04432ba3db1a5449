#include "Dossier.h"

#include "platform/ui/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString counterSection = QStringLiteral("counter");
const QString counterKey = QStringLiteral("num");

QString counterPath(const QString &folder)
{
    return folder + QStringLiteral("/db.db");
}

// Division that truncates toward zero, times the block size; wide enough for the bounds above the
// 32-bit range at the very top.
int64_t blockStart(int32_t n, int64_t block)
{
    return (static_cast<int64_t>(n) / block) * block;
}

void makeOneLevel(const QString &path)
{
    if (!QFileInfo(path).isDir())
        QDir().mkdir(path);
}

// Holds an exclusive lock on a folder while it lives. Locking the folder rather than db.db itself
// keeps the lock valid across the rename that replaces db.db on every write.
class FolderLock {
public:
    explicit FolderLock(const QString &folder)
    {
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (fd >= 0)
            ::close(fd); // closing releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int fd = -1;
};

} // namespace

QString MakeDossierDir(int32_t dossier, const QString &baseFolder)
{
    const int64_t t = blockStart(dossier, 10000);
    const int64_t h = blockStart(dossier, 100);
    const QString level1 = baseFolder + u'/' + QString::number(t) + u'-' + QString::number(t + 9999);
    const QString level2 = level1 + u'/' + QString::number(h) + u'-' + QString::number(h + 99);
    const QString level3 = level2 + u'/' + QString::number(dossier);
    makeOneLevel(level1);
    makeOneLevel(level2);
    makeOneLevel(level3);
    return level3;
}

int32_t GetDossierCounter(const QString &folder)
{
    return IniFile(counterPath(folder)).ReadInteger(counterSection, counterKey, 0);
}

int32_t IncDossierCounter(const QString &folder, int32_t atLeast)
{
    FolderLock lock(folder);
    IniFile counter(counterPath(folder));
    const int32_t next = std::max(counter.ReadInteger(counterSection, counterKey, 0) + 1, atLeast);
    counter.WriteInteger(counterSection, counterKey, next);
    return next;
}

QString PageFileName(const QString &dossierText, int32_t pageNumber, const QString &extension)
{
    return dossierText + u'_' + QString::number(pageNumber) + extension;
}

int32_t NextFreePageNumber(const QString &folder, const QString &dossierText, const QString &extension)
{
    int32_t n = GetDossierCounter(folder) + 1;
    while (QFileInfo::exists(folder + u'/' + PageFileName(dossierText, n, extension)))
        ++n;
    return n;
}
