#include "Dossier.h"

#include "platform/core/Error.h"
#include "platform/options/IniFile.h"
#include "platform/storage/DurableFile.h"
#include "platform/ui/WorkWait.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString counterSection = QStringLiteral("counter");
const QString counterKey = QStringLiteral("num");
constexpr int32_t highestNumber = std::numeric_limits<int32_t>::max();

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

// Whether anything holds the name: a file, a folder or a link, dangling or not.
bool nameTaken(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

Error counterAtItsHighest(const QString &folder)
{
    return Error(QStringLiteral("The page counter of %1 has reached its highest value, %2: no page can be stored in "
                                "this dossier folder. Nothing was stored.")
                     .arg(counterPath(folder))
                     .arg(highestNumber));
}

// Holds an exclusive lock on a dossier folder while it lives, waiting for it a few seconds at
// most. Locking the folder rather than db.db keeps the lock apart from the one its writer takes
// for each change of the file. File systems that cannot lock a folder (network shares) lock a file in it.
class FolderLock {
public:
    explicit FolderLock(const QString &folder)
    {
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return; // no folder: the write that follows says so
        if (DurableFile::LockWithin(fd, DurableFile::LockWaitMs))
            return;
        if (errno == EWOULDBLOCK)
            throw busy(folder);
        ::close(fd);
        fd = ::open(QFile::encodeName(folder + QStringLiteral("/.tarvok-lock")).constData(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 && !DurableFile::LockWithin(fd, DurableFile::LockWaitMs) && errno == EWOULDBLOCK)
            throw busy(folder);
    }
    ~FolderLock()
    {
        if (fd >= 0)
            ::close(fd); // closing releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    static Error busy(const QString &folder)
    {
        return Error(QStringLiteral("The dossier folder %1 is busy: another workstation has held it for %2 seconds. "
                                    "Nothing was stored; try again.")
                         .arg(folder)
                         .arg(DurableFile::LockWaitMs / 1000));
    }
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
    DurableFile::Recover(level3);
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
    const int32_t current = counter.ReadInteger(counterSection, counterKey, 0);
    if (current == highestNumber)
        throw counterAtItsHighest(folder);
    const int32_t next = std::max(current + 1, atLeast);
    counter.WriteInteger(counterSection, counterKey, next);
    return next;
}

QString UseUpPageNumber(const QString &folder, const QString &failure)
{
    try {
        IncDossierCounter(folder);
        return failure;
    } catch (const Error &e) {
        return failure + u'\n' + e.message();
    }
}

QString PageFileName(const QString &dossierText, int32_t pageNumber, const QString &extension)
{
    return dossierText + u'_' + QString::number(pageNumber) + extension;
}

int32_t NextFreePageNumber(const QString &folder, const QString &dossierText, const QString &extension)
{
    const int32_t counter = GetDossierCounter(folder);
    if (counter == highestNumber)
        return highestNumber;
    int32_t n = counter + 1;
    while (n < highestNumber && QFileInfo::exists(folder + u'/' + PageFileName(dossierText, n, extension)))
        ++n;
    return n;
}

DossierPage StoreDossierPage(const QString &folder, const QString &dossierText, const QString &extension,
                             const QByteArray &bytes)
{
    std::optional<DurableFile::NewFile> page;
    try {
        page.emplace(folder, bytes);
    } catch (const DurableFile::WriteFailure &failure) {
        const QString name = PageFileName(dossierText, NextFreePageNumber(folder, dossierText, extension), extension);
        throw DurableFile::WriteFailure(folder + u'/' + name, failure.reason());
    }

    FolderLock lock(folder);
    // A counter that could not be written must stop the page before it is stored.
    if (QFileInfo(counterPath(folder)).isSymLink())
        throw Error(QStringLiteral("Unable to write to %1: it is a symbolic link, and the program does not write "
                                   "through links. Nothing was stored.")
                        .arg(counterPath(folder)));
    IniFile counter(counterPath(folder));
    int32_t n = counter.ReadInteger(counterSection, counterKey, 0);
    for (;;) {
        QString name;
        do {
            if (n == highestNumber)
                throw counterAtItsHighest(folder);
            ++n;
            name = PageFileName(dossierText, n, extension);
        } while (nameTaken(folder + u'/' + name));
        // The counter is raised before the page appears, so that a crash in between can leave a
        // number unused but never a page above the counter. A counter that cannot be written
        // does not keep the page from being stored; its error follows.
        std::optional<Error> counterFailure;
        try {
            counter.WriteInteger(counterSection, counterKey, n);
        } catch (const Error &e) {
            counterFailure = e;
        }
        if (page->PublishAs(name)) {
            if (counterFailure)
                throw *counterFailure;
            return {n, name};
        }
        // Taken since the look above (a writer that does not lock): on to the next number.
    }
}

DossierPage StoreDossierPageInBackground(const QString &folder, const QString &dossierText, const QString &extension,
                                         std::function<QByteArray()> produce)
{
    struct Outcome {
        DossierPage page;
        std::exception_ptr failure;
    };
    QFutureWatcher<Outcome> watcher;
    bool ended = false;
    QObject::connect(&watcher, &QFutureWatcher<Outcome>::finished, [&] { ended = true; });
    watcher.setFuture(QtConcurrent::run([=]() -> Outcome {
        try {
            return {StoreDossierPage(folder, dossierText, extension, produce()), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    }));
    WorkWait().Until([&] { return ended; });
    const Outcome outcome = watcher.result();
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    return outcome.page;
}
