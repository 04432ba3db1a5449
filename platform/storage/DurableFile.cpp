#include "DurableFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DurableFile {

namespace {

const QByteArray tempPrefix = QByteArrayLiteral(".tarvok~");
const QByteArray rewriteSuffix = QByteArrayLiteral("~rewrite");
const QByteArray journalSuffix = QByteArrayLiteral("~journal");
const QByteArray journalMagic = QByteArrayLiteral("tarvok journal 1\n");
std::atomic<bool> forceLinkPublish{false};
std::atomic<int> flushes{0};

QByteArray encoded(const QString &s)
{
    return QFile::encodeName(s);
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    bool ok() const { return fd >= 0; }
    void reset(int other = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

struct Split {
    QString folder;
    QString name;
};

Split split(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {QStringLiteral("."), path};
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

int openDir(const QString &folder)
{
    return ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// 0 or the errno of the first failure; short writes are continued, EINTR retried.
int writeAllAt(int fd, const char *data, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

int readAllAt(int fd, qsizetype size, QByteArray *out)
{
    out->resize(size);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out->data() + done, size_t(size - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        done += n;
    }
    out->resize(done);
    return 0;
}

int syncFd(int fd)
{
    ++flushes;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Makes a rename or an unlink durable; file systems that cannot flush a folder say EINVAL.
void syncDir(int dirFd)
{
    ++flushes;
    ::fsync(dirFd);
}

QByteArray randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray s(6, 'x');
    for (char &c : s)
        c = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)];
    return s;
}

// A temporary file in the folder, open for writing and held by an flock so that Recover() leaves
// it alone while this process lives. -1 with errno set on failure.
int createTemp(int dirFd, const QByteArray &base, Access access, QByteArray *name)
{
    const QByteArray stem = tempPrefix + base.left(200) + '~';
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = stem + randomSuffix();
        Fd fd(::openat(dirFd, name->constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.ok()) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        struct stat st {};
        // A cleaner that took the name between our open and our lock has removed it: start over.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0 || st.st_nlink == 0)
            continue;
        if (access == Access::OwnerOnly && ::fchmod(fd.get(), 0600) != 0) {
            const int e = errno;
            ::unlinkat(dirFd, name->constData(), 0);
            errno = e;
            return -1;
        }
        return fd.release();
    }
    errno = EEXIST;
    return -1;
}

// Writes the whole of `bytes` to a fresh temporary file and flushes it. -1 with errno on failure
// (the temporary file is gone then).
int writeTemp(int dirFd, const QByteArray &base, Access access, const QByteArray &bytes, QByteArray *name,
              Sync sync = Sync::Now)
{
    Fd fd(createTemp(dirFd, base, access, name));
    if (!fd.ok())
        return -1;
    int e = writeAllAt(fd.get(), bytes.constData(), bytes.size(), 0);
    if (e == 0 && sync == Sync::Now)
        e = syncFd(fd.get());
    if (e != 0) {
        ::unlinkat(dirFd, name->constData(), 0);
        errno = e;
        return -1;
    }
    return fd.release();
}

QString linkRefusal()
{
    return QStringLiteral("it is a symbolic link, and the program does not write through links");
}

// Readers and a copying writer of one file exclude each other with open-file-description locks
// (they belong to the open file, so threads of one process exclude each other as processes do,
// and they are apart from the writers' flock). Two bytes serve: readers share the first while
// they read; a writer takes the second before the first, and a reader passes the second on its
// way in, so that a stream of readers cannot starve a writer.
constexpr off_t readerByte = 0;
constexpr off_t writerByte = 1;
// Writers queue on a third byte before they wait for the flock, so that one rewriting the file
// again and again cannot starve another that waits: it finds the byte held and lets it pass.
constexpr off_t queueByte = 2;

// Sets (F_RDLCK, F_WRLCK) or releases (F_UNLCK) the lock on one byte, polling until `deadline`.
// 0 or the errno; a file system without such locks has nothing to wait for: 0.
int lockByte(int fd, short type, off_t at, std::chrono::steady_clock::time_point deadline)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES)
            return errno == EBADF ? EBADF : 0;
        if (std::chrono::steady_clock::now() >= deadline)
            return EWOULDBLOCK;
        QThread::usleep(500);
    }
}

std::chrono::steady_clock::time_point after(int waitMs)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
}

// Waits at most waitMs until no writer copies over the file, then holds it for reading until the
// fd is closed. 0 or the errno.
int lockForReading(int fd, int waitMs)
{
    const auto deadline = after(waitMs);
    if (const int e = lockByte(fd, F_RDLCK, writerByte, deadline); e != 0)
        return e;
    const int e = lockByte(fd, F_RDLCK, readerByte, deadline);
    lockByte(fd, F_UNLCK, writerByte, deadline);
    return e;
}

// Waits at most waitMs until the file's readers are done, keeping new ones out meanwhile, then
// holds it alone until the fd is closed. Holding it already is no wait. 0 or the errno.
int lockForCopying(int fd, int waitMs)
{
    const auto deadline = after(waitMs);
    if (const int e = lockByte(fd, F_WRLCK, writerByte, deadline); e != 0)
        return e;
    const int e = lockByte(fd, F_WRLCK, readerByte, deadline);
    if (e != 0)
        lockByte(fd, F_UNLCK, writerByte, deadline);
    return e;
}

void endCopying(int fd)
{
    const auto now = std::chrono::steady_clock::now();
    lockByte(fd, F_UNLCK, readerByte, now);
    lockByte(fd, F_UNLCK, writerByte, now);
}

// Copies `bytes` over the file at fd from its start and cuts it to their length, flushed. Readers
// are kept out from the first byte until the file is whole again (the lock goes with the fd).
int overwrite(int fd, const QByteArray &bytes)
{
    if (const int e = lockForCopying(fd, LockWaitMs); e != 0)
        return e;
    int e = writeAllAt(fd, bytes.constData(), bytes.size(), 0);
    if (e == 0 && ::ftruncate(fd, off_t(bytes.size())) != 0)
        e = errno;
    if (e == 0)
        e = syncFd(fd);
    return e;
}

QByteArray completeName(const QByteArray &name)
{
    return tempPrefix + name + rewriteSuffix;
}

// Copies a complete rewrite left by an interrupted writer over its page. False when the page is
// busy (its writer is alive) or the copy failed; the temporary file then stays for next time.
bool finishRewrite(int dirFd, const QByteArray &page, const QByteArray &temp)
{
    Fd pageFd(::openat(dirFd, page.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!pageFd.ok()) {
        if (errno == ENOENT) // the page was removed since: nothing to finish
            ::unlinkat(dirFd, temp.constData(), 0);
        return false;
    }
    if (::flock(pageFd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    Fd tempFd(::openat(dirFd, temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!tempFd.ok() || ::fstat(tempFd.get(), &st) != 0)
        return false;
    QByteArray bytes;
    if (readAllAt(tempFd.get(), qsizetype(st.st_size), &bytes) != 0 || bytes.size() != st.st_size)
        return false;
    if (overwrite(pageFd.get(), bytes) != 0)
        return false;
    ::unlinkat(dirFd, temp.constData(), 0);
    syncDir(dirFd);
    return true;
}

} // namespace

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void ForceLinkPublishForTesting(bool on)
{
    forceLinkPublish = on;
}

bool LockWithin(int fd, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        QThread::msleep(15);
    }
}

bool IsTemporaryName(const QString &fileName)
{
    static const QRegularExpression own(QStringLiteral("^\\.tarvok~.+~([A-Za-z0-9]{6}|rewrite|journal)$"),
                                        QRegularExpression::DotMatchesEverythingOption);
    return own.match(fileName).hasMatch();
}

int FlushCount()
{
    return flushes;
}

// ---- NewFile

NewFile::NewFile(const QString &folder, const QByteArray &bytes, Access access, Sync sync) : folder(folder), sync(sync)
{
    dirFd = openDir(folder);
    if (dirFd < 0)
        throw WriteFailure(folder, SystemReason(errno));
    QByteArray name;
    fd = writeTemp(dirFd, QByteArrayLiteral("new"), access, bytes, &name, sync);
    if (fd < 0) {
        const int e = errno;
        ::close(dirFd);
        dirFd = -1;
        throw WriteFailure(folder, SystemReason(e));
    }
    tempName = QFile::decodeName(name);
}

NewFile::~NewFile()
{
    if (fd >= 0 && !published)
        ::unlinkat(dirFd, encoded(tempName).constData(), 0);
    if (fd >= 0)
        ::close(fd);
    if (dirFd >= 0)
        ::close(dirFd);
}

bool NewFile::PublishAs(const QString &name)
{
    if (published)
        throw WriteFailure(folder + u'/' + name, QStringLiteral("the file was already stored"));
    const QByteArray from = encoded(tempName);
    const QByteArray to = encoded(name);
    int e = 0;
    if (!forceLinkPublish) {
        if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0) {
            published = true;
            if (sync == Sync::Now)
                syncDir(dirFd);
            return true;
        }
        e = errno;
        if (e == EEXIST)
            return false;
    }
    // File systems without RENAME_NOREPLACE (some network shares): a hard link fails on a taken
    // name just the same.
    if (forceLinkPublish || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
        if (::linkat(dirFd, from.constData(), dirFd, to.constData(), 0) == 0) {
            published = true;
            ::unlinkat(dirFd, from.constData(), 0);
            if (sync == Sync::Now)
                syncDir(dirFd);
            return true;
        }
        e = errno;
        if (e == EEXIST)
            return false;
    }
    throw WriteFailure(folder + u'/' + name, SystemReason(e));
}

bool CreateNew(const QString &path, const QByteArray &bytes, Access access, Sync sync)
{
    const Split s = split(path);
    NewFile file(s.folder, bytes, access, sync);
    return file.PublishAs(s.name);
}

// ---- RewriteInPlace

Rewrite::Rewrite(const QString &path) : path(path)
{
    const Split s = split(path);
    name = encoded(s.name);
    Fd dir(openDir(s.folder));
    if (!dir.ok())
        throw WriteFailure(path, SystemReason(errno));
    Fd page(::openat(dir.get(), name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!page.ok())
        throw WriteFailure(path, errno == ELOOP ? linkRefusal() : SystemReason(errno));
    struct stat st {};
    if (::fstat(page.get(), &st) != 0)
        throw WriteFailure(path, SystemReason(errno));
    if (!S_ISREG(st.st_mode))
        throw WriteFailure(path, QStringLiteral("it is not a plain file"));
    const auto deadline = after(LockWaitMs);
    int e = lockByte(page.get(), F_WRLCK, queueByte, deadline);
    if (e == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!LockWithin(page.get(), int(std::max<qint64>(0, left.count()))))
            e = errno;
        lockByte(page.get(), F_UNLCK, queueByte, deadline);
    }
    if (e != 0)
        throw WriteFailure(path, e == EWOULDBLOCK
                                     ? QStringLiteral("another program is writing it; try again in a moment")
                                     : SystemReason(e));
    // Another writer may have changed the file between the look above and the lock.
    if (::fstat(page.get(), &st) != 0)
        throw WriteFailure(path, SystemReason(errno));
    // Holding the lock, a complete rewrite beside the file belongs to a writer that died while
    // copying: the file is made whole before anything starts from it.
    const QByteArray complete = completeName(name);
    Fd left(::openat(dir.get(), complete.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat leftSt {};
    if (left.ok() && ::fstat(left.get(), &leftSt) == 0 && S_ISREG(leftSt.st_mode)) {
        QByteArray finished;
        if (const int e = readAllAt(left.get(), qsizetype(leftSt.st_size), &finished); e != 0)
            throw WriteFailure(path, SystemReason(e));
        if (const int e = overwrite(page.get(), finished); e != 0)
            throw WriteFailure(path, SystemReason(e));
        ::unlinkat(dir.get(), complete.constData(), 0);
        syncDir(dir.get());
        endCopying(page.get()); // readers may come while the change is worked out
        if (::fstat(page.get(), &st) != 0)
            throw WriteFailure(path, SystemReason(errno));
    }
    // The old content: what the change starts from, and what is put back should the copy fail. A
    // file that cannot be read is not touched.
    if (const int e = readAllAt(page.get(), qsizetype(st.st_size), &content); e != 0)
        throw WriteFailure(path, SystemReason(e));
    dirFd = dir.release();
    fd = page.release();
}

Rewrite::~Rewrite()
{
    if (fd >= 0)
        ::close(fd);
    if (dirFd >= 0)
        ::close(dirFd);
}

void Rewrite::Commit(const QByteArray &bytes)
{
    if (fd < 0)
        throw WriteFailure(path, QStringLiteral("the file was already written"));
    Fd dir(std::exchange(dirFd, -1));
    Fd page(std::exchange(fd, -1));
    const QByteArray &old = content;

    QByteArray temp;
    Fd copy(writeTemp(dir.get(), name, Access::Umask, bytes, &temp));
    if (!copy.ok())
        throw WriteFailure(path, SystemReason(errno));
    // From here on the temporary file is complete: its final name tells Recover() to finish.
    const QByteArray complete = completeName(name);
    if (::renameat(dir.get(), temp.constData(), dir.get(), complete.constData()) != 0) {
        const int e = errno;
        ::unlinkat(dir.get(), temp.constData(), 0);
        throw WriteFailure(path, SystemReason(e));
    }
    syncDir(dir.get());
    // Readers are kept out while the copy runs; they hold the file only while reading it.
    if (const int e = lockForCopying(page.get(), LockWaitMs); e != 0) {
        ::unlinkat(dir.get(), complete.constData(), 0);
        syncDir(dir.get());
        throw WriteFailure(path, e == EWOULDBLOCK
                                     ? QStringLiteral("another program is reading it; try again in a moment")
                                     : SystemReason(e));
    }

    // Reserve the blocks first, so that a full disk shows before the old content is touched.
    int e = 0;
    if (bytes.size() > 0 && ::fallocate(page.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        e = errno;
    if (e == 0)
        e = overwrite(page.get(), bytes);
    if (e != 0) {
        if (overwrite(page.get(), old) == 0) {
            ::unlinkat(dir.get(), complete.constData(), 0);
            syncDir(dir.get());
            throw WriteFailure(path, SystemReason(e) + QStringLiteral("; the file keeps its old content"));
        }
        throw WriteFailure(path, SystemReason(e) +
                                     QStringLiteral("; the change will be finished when the folder is next opened"));
    }
    ::unlinkat(dir.get(), complete.constData(), 0);
    syncDir(dir.get());
}

void RewriteInPlace(const QString &path, const QByteArray &bytes)
{
    Rewrite(path).Commit(bytes);
}

int ReadWhole(const QString &path, QByteArray *bytes)
{
    bytes->clear();
    Fd fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return errno;
    if (const int e = lockForReading(fd.get(), LockWaitMs); e != 0)
        return e;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // A complete rewrite beside the file, while no writer holds the file, was left by a writer
    // that died while copying: the file may be half new, the rewrite is what it will hold.
    const Split s = split(path);
    const QByteArray complete = encoded(s.folder) + '/' + completeName(encoded(s.name));
    struct stat left {};
    if (S_ISREG(st.st_mode) && ::lstat(complete.constData(), &left) == 0 && S_ISREG(left.st_mode) &&
        ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
        Fd finished(::open(complete.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const bool read = finished.ok() && ::fstat(finished.get(), &left) == 0 &&
                          readAllAt(finished.get(), qsizetype(left.st_size), bytes) == 0;
        ::flock(fd.get(), LOCK_UN);
        if (read)
            return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        // Not a plain file (a pipe, a device): read to its end.
        QFile file;
        if (!file.open(fd.get(), QIODevice::ReadOnly))
            return EIO;
        *bytes = file.readAll();
        return file.error() == QFileDevice::NoError ? 0 : EIO;
    }
    return readAllAt(fd.get(), qsizetype(st.st_size), bytes);
}

void Write(const QString &path, const QByteArray &bytes)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) == 0) {
        RewriteInPlace(path, bytes);
        return;
    }
    // Another writer may create it between the look and the publish: then it is rewritten.
    if (!CreateNew(path, bytes))
        RewriteInPlace(path, bytes);
}

// ---- ChangeInPlace

namespace {

// A journal: the complete new content of one file, with the file's path and identity and a checksum,
// so that a journal cut short by a kill or a power cut is never copied over its file.
struct Journal {
    enum State { Unreadable, Damaged, Whole } state = Unreadable;
    QByteArray target; // the file's path
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray content;
};

QByteArray checksum(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray journalBytes(const QByteArray &target, const struct stat &st, const QByteArray &content)
{
    return journalMagic + target + '\n' + QByteArray::number(quint64(st.st_dev)) + ' ' +
           QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(content.size()) + ' ' + checksum(content) +
           '\n' + content;
}

Journal readJournal(int dirFd, const QByteArray &name)
{
    Journal j;
    Fd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return j;
    QByteArray bytes;
    if (readAllAt(fd.get(), qsizetype(st.st_size), &bytes) != 0)
        return j;
    j.state = Journal::Damaged;
    if (!bytes.startsWith(journalMagic))
        return j;
    const qsizetype pathEnd = bytes.indexOf('\n', journalMagic.size());
    const qsizetype headerEnd = pathEnd < 0 ? -1 : bytes.indexOf('\n', pathEnd + 1);
    if (headerEnd < 0)
        return j;
    const QList<QByteArray> fields = bytes.mid(pathEnd + 1, headerEnd - pathEnd - 1).split(' ');
    if (fields.size() != 4)
        return j;
    j.target = bytes.mid(journalMagic.size(), pathEnd - journalMagic.size());
    j.device = fields[0].toULongLong();
    j.inode = fields[1].toULongLong();
    j.content = bytes.mid(headerEnd + 1);
    if (fields[2].toLongLong() == j.content.size() && fields[3] == checksum(j.content) && !j.target.isEmpty())
        j.state = Journal::Whole;
    return j;
}

// Copies `bytes` over the file at fd from its start and cuts it to their length; flushed when asked.
int overwriteWith(int fd, const QByteArray &bytes, Sync sync)
{
    int e = writeAllAt(fd, bytes.constData(), bytes.size(), 0);
    if (e == 0 && ::ftruncate(fd, off_t(bytes.size())) != 0)
        e = errno;
    if (e == 0 && sync == Sync::Now)
        e = syncFd(fd);
    return e;
}

// Finishes the journal `name` in dirFd for the file open at targetFd, whose lock the caller holds:
// a whole journal of this very file is copied over it; one cut short, or of a file since replaced,
// goes. True when the file was rewritten.
bool settleJournal(int dirFd, const QByteArray &name, int targetFd)
{
    const Journal j = readJournal(dirFd, name);
    if (j.state == Journal::Unreadable)
        return false;
    struct stat st {};
    if (::fstat(targetFd, &st) != 0)
        return false;
    bool rewritten = false;
    if (j.state == Journal::Whole && j.device == quint64(st.st_dev) && j.inode == quint64(st.st_ino)) {
        QByteArray current;
        if (readAllAt(targetFd, qsizetype(st.st_size), &current) != 0)
            return false;
        if (current != j.content) {
            if (overwriteWith(targetFd, j.content, Sync::Now) != 0)
                return false; // the journal stays for the next attempt
            rewritten = true;
        }
    }
    ::unlinkat(dirFd, name.constData(), 0);
    return rewritten;
}

QByteArray besideJournalName(const QByteArray &name)
{
    return tempPrefix + name + journalSuffix;
}

QByteArray farJournalName(const QByteArray &name, const QByteArray &target)
{
    return tempPrefix + name + '~' + checksum(target).left(12) + journalSuffix;
}

// The journals in the journal folder and the files they name.
QList<std::pair<QByteArray, QByteArray>> farJournals(int farFd)
{
    QList<std::pair<QByteArray, QByteArray>> journals;
    if (DIR *d = ::fdopendir(::dup(farFd))) {
        while (const dirent *entry = ::readdir(d)) {
            const QByteArray n(entry->d_name);
            if (n.startsWith(tempPrefix) && n.endsWith(journalSuffix))
                journals.append({n, {}});
        }
        ::closedir(d);
    }
    for (auto &[name, target] : journals)
        target = readJournal(farFd, name).target;
    return journals;
}

QString canonicalFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical;
}

bool isPermissionError(int e)
{
    return e == EACCES || e == EPERM || e == EROFS;
}

// Where the journal of one change lies; removed (without a flush: a journal that outlives its
// change only ever repeats it) when the change is complete.
struct JournalPlace {
    Fd dir;
    Fd file; // held with an flock while the change lasts
    QByteArray name;
    void remove()
    {
        if (dir.ok())
            ::unlinkat(dir.get(), name.constData(), 0);
        dir.reset();
        file.reset();
    }
};

// Writes the whole journal to dirFd under `name`, keeping it open and locked in *held, so that
// Recover() tells it from one a killed writer left. 0, or the errno of the failure (nothing left).
int writeJournalIn(int dirFd, const QByteArray &name, const QByteArray &bytes, Sync sync, Fd *held)
{
    Fd fd;
    for (int attempt = 0; attempt < 3 && !fd.ok(); ++attempt) {
        fd.reset(::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.ok())
            return errno;
        struct stat st {};
        // A cleaner that took the name between our open and our lock has removed it: once more.
        if (!LockWithin(fd.get(), LockWaitMs) || ::fstat(fd.get(), &st) != 0 || st.st_nlink == 0)
            fd.reset();
    }
    if (!fd.ok())
        return EAGAIN;
    int e = writeAllAt(fd.get(), bytes.constData(), bytes.size(), 0);
    if (e == 0 && sync == Sync::Now)
        e = syncFd(fd.get());
    if (e != 0) {
        ::unlinkat(dirFd, name.constData(), 0);
        return e;
    }
    if (sync == Sync::Now)
        syncDir(dirFd);
    held->reset(fd.release());
    return 0;
}

} // namespace

QString JournalFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !state.startsWith(u'/'))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tarvok");
}

bool ChangeInPlace(const QString &path, const Change &change, mode_t dropMode, Sync sync)
{
    const Split s = split(path);
    const QByteArray name = encoded(s.name);
    Fd dir(openDir(s.folder));
    if (!dir.ok()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw WriteFailure(path, SystemReason(errno));
    }
    Fd file(::openat(dir.get(), name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.ok()) {
        if (errno == ENOENT)
            return false;
        throw WriteFailure(path, errno == ELOOP ? linkRefusal() : SystemReason(errno));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        throw WriteFailure(path, SystemReason(errno));
    if (!S_ISREG(st.st_mode))
        throw WriteFailure(path, QStringLiteral("it is not a plain file"));
    // A file without its owner's write permission counts as read-only, also for root, whom the
    // system would let through.
    if (!(st.st_mode & S_IWUSR))
        throw WriteFailure(path, SystemReason(EACCES));
    if (!LockWithin(file.get(), LockWaitMs))
        throw WriteFailure(path, errno == EWOULDBLOCK
                                     ? QStringLiteral("another program is writing it; try again in a moment")
                                     : SystemReason(errno));

    // A change that a kill interrupted is finished before this one reads the file.
    const QByteArray target = encoded(canonicalFolder(s.folder) + u'/' + s.name);
    settleJournal(dir.get(), besideJournalName(name), file.get());
    Fd far(openDir(JournalFolder()));
    if (far.ok()) {
        for (const auto &[journal, itsFile] : farJournals(far.get())) {
            if (itsFile == target)
                settleJournal(far.get(), journal, file.get());
        }
    }

    if (::fstat(file.get(), &st) != 0)
        throw WriteFailure(path, SystemReason(errno));
    QByteArray old;
    if (const int e = readAllAt(file.get(), qsizetype(st.st_size), &old); e != 0)
        throw WriteFailure(path, SystemReason(e));
    const std::optional<QByteArray> next = change(old);
    if (!next || *next == old)
        return true;

    // The journal: beside the file, or in the account's own folder when the file's folder is closed.
    JournalPlace journal;
    const QByteArray journalContent = journalBytes(target, st, *next);
    int e = writeJournalIn(dir.get(), besideJournalName(name), journalContent, sync, &journal.file);
    if (e == 0) {
        journal.dir.reset(::dup(dir.get()));
        journal.name = besideJournalName(name);
    } else if (isPermissionError(e)) {
        QDir().mkpath(JournalFolder());
        ::chmod(encoded(JournalFolder()).constData(), 0700);
        far.reset(openDir(JournalFolder()));
        e = far.ok() ? writeJournalIn(far.get(), farJournalName(name, target), journalContent, sync, &journal.file)
                     : errno;
        if (e == 0) {
            journal.dir.reset(far.release());
            journal.name = farJournalName(name, target);
        } else if (isPermissionError(e) || e == ENOENT) {
            e = 0; // no place for a journal: the change is made without one
        }
    }
    if (e != 0)
        throw WriteFailure(path, SystemReason(e) + QStringLiteral("; the file keeps its old content"));

    if (dropMode && (st.st_mode & dropMode))
        ::fchmod(file.get(), st.st_mode & 07777 & ~dropMode); // the owner alone may change it

    // Reserve the blocks first, so that a full disk shows before the old content is touched.
    if (next->size() > 0 && ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(next->size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        e = errno;
    if (e == 0)
        e = overwriteWith(file.get(), *next, sync);
    if (e == 0 && sync == Sync::Now && ::fstat(file.get(), &st) == 0 && st.st_size != next->size())
        e = EIO;
    if (e != 0) {
        if (overwriteWith(file.get(), old, Sync::Now) == 0) {
            journal.remove();
            throw WriteFailure(path, SystemReason(e) + QStringLiteral("; the file keeps its old content"));
        }
        // The journal stays and finishes the change at the next start.
        throw WriteFailure(path, SystemReason(e) +
                                     QStringLiteral("; the change will be finished when the program next starts"));
    }
    journal.remove();
    return true;
}

void Flush(const QString &path, bool folderToo)
{
    Fd fd(::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok())
        throw WriteFailure(path, SystemReason(errno));
    if (const int e = syncFd(fd.get()); e != 0)
        throw WriteFailure(path, SystemReason(e));
    if (folderToo) {
        Fd dir(openDir(split(path).folder));
        if (dir.ok())
            syncDir(dir.get());
    }
}

// ---- Recover

bool RemoveIfAbandoned(const QString &path)
{
    const QByteArray p = encoded(path);
    Fd fd(::open(p.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok())
        fd.reset(::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0 || ::lstat(p.constData(), &named) != 0)
        return false;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino || !S_ISREG(named.st_mode))
        return false;
    return ::unlink(p.constData()) == 0;
}

QStringList Recover(const QString &folder)
{
    QStringList rewritten;
    Fd dir(openDir(folder));
    if (!dir.ok())
        return rewritten;
    // Only names of the program's own temporary files are looked at: whatever else the folder
    // holds belongs to the operator.
    QList<QByteArray> names;
    if (DIR *d = ::fdopendir(::dup(dir.get()))) {
        while (const dirent *entry = ::readdir(d)) {
            const QByteArray n(entry->d_name);
            if (IsTemporaryName(QFile::decodeName(n)))
                names << n;
        }
        ::closedir(d);
    }
    // Complete rewrites first: their pages must be whole before anything reads them.
    for (const QByteArray &n : names) {
        if (!n.endsWith(rewriteSuffix))
            continue;
        const QByteArray page = n.mid(tempPrefix.size(), n.size() - tempPrefix.size() - rewriteSuffix.size());
        if (!page.isEmpty() && finishRewrite(dir.get(), page, n))
            rewritten << folder + u'/' + QFile::decodeName(page);
    }
    // Journalled changes of small files, beside them or in the account's journal folder.
    auto settle = [&](int journalDir, const QByteArray &journal, const QByteArray &file) {
        Fd target(::openat(dir.get(), file.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!target.ok()) {
            if (errno == ENOENT) // the file was removed since: nothing to finish
                ::unlinkat(journalDir, journal.constData(), 0);
            return;
        }
        if (::flock(target.get(), LOCK_EX | LOCK_NB) != 0)
            return; // its writer is at work
        if (settleJournal(journalDir, journal, target.get()))
            rewritten << folder + u'/' + QFile::decodeName(file);
    };
    for (const QByteArray &n : names) {
        if (n.endsWith(journalSuffix))
            settle(dir.get(), n, n.mid(tempPrefix.size(), n.size() - tempPrefix.size() - journalSuffix.size()));
    }
    if (Fd far(openDir(JournalFolder())); far.ok()) {
        const QByteArray here = encoded(canonicalFolder(folder)) + '/';
        for (const auto &[journal, itsFile] : farJournals(far.get())) {
            if (itsFile.startsWith(here) && !itsFile.mid(here.size()).contains('/'))
                settle(far.get(), journal, itsFile.mid(here.size()));
            if (itsFile.isEmpty()) { // cut short before it named its file: gone once its writer is
                Fd held(::openat(far.get(), journal.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
                struct stat st {};
                if (held.ok() && ::flock(held.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(held.get(), &st) == 0 &&
                    st.st_nlink > 0)
                    ::unlinkat(far.get(), journal.constData(), 0);
            }
        }
    }
    for (const QByteArray &n : names) {
        if (!n.endsWith(rewriteSuffix) && !n.endsWith(journalSuffix))
            RemoveIfAbandoned(folder + u'/' + QFile::decodeName(n));
    }
    return rewritten;
}

} // namespace DurableFile
