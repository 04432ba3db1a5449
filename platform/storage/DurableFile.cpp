#include "DurableFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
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
std::atomic<bool> forceLinkPublish{false};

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
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Makes a rename or an unlink durable; file systems that cannot flush a folder say EINVAL.
void syncDir(int dirFd)
{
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
int writeTemp(int dirFd, const QByteArray &base, Access access, const QByteArray &bytes, QByteArray *name)
{
    Fd fd(createTemp(dirFd, base, access, name));
    if (!fd.ok())
        return -1;
    int e = writeAllAt(fd.get(), bytes.constData(), bytes.size(), 0);
    if (e == 0)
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

// Why a name cannot be written as a plain file, or empty when it can (or does not exist).
QString refusalOf(int dirFd, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return linkRefusal();
    if (S_ISDIR(st.st_mode))
        return SystemReason(EISDIR);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a plain file");
    return {};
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

// ---- NewFile

NewFile::NewFile(const QString &folder, const QByteArray &bytes, Access access) : folder(folder)
{
    dirFd = openDir(folder);
    if (dirFd < 0)
        throw WriteFailure(folder, SystemReason(errno));
    QByteArray name;
    fd = writeTemp(dirFd, QByteArrayLiteral("new"), access, bytes, &name);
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
            syncDir(dirFd);
            return true;
        }
        e = errno;
        if (e == EEXIST)
            return false;
    }
    throw WriteFailure(folder + u'/' + name, SystemReason(e));
}

bool CreateNew(const QString &path, const QByteArray &bytes, Access access)
{
    const Split s = split(path);
    NewFile file(s.folder, bytes, access);
    return file.PublishAs(s.name);
}

// ---- Replace

void Replace(const QString &path, const QByteArray &bytes, Access access)
{
    const Split s = split(path);
    const QByteArray name = encoded(s.name);
    Fd dir(openDir(s.folder));
    if (!dir.ok())
        throw WriteFailure(path, SystemReason(errno));
    const QString refusal = refusalOf(dir.get(), name);
    if (!refusal.isEmpty())
        throw WriteFailure(path, refusal);
    QByteArray temp;
    Fd fd(writeTemp(dir.get(), name, access, bytes, &temp));
    if (!fd.ok())
        throw WriteFailure(path, SystemReason(errno));
    if (::renameat(dir.get(), temp.constData(), dir.get(), name.constData()) != 0) {
        const int e = errno;
        ::unlinkat(dir.get(), temp.constData(), 0);
        throw WriteFailure(path, SystemReason(e));
    }
    syncDir(dir.get());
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
    QList<QByteArray> names;
    if (DIR *d = ::fdopendir(::dup(dir.get()))) {
        while (const dirent *entry = ::readdir(d)) {
            const QByteArray n(entry->d_name);
            if (n.startsWith(tempPrefix))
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
    for (const QByteArray &n : names) {
        if (!n.endsWith(rewriteSuffix))
            RemoveIfAbandoned(folder + u'/' + QFile::decodeName(n));
    }
    return rewritten;
}

} // namespace DurableFile
