#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

// Writing files so that a crash, a kill or a full disk never leaves a damaged or empty file in
// place of a good one, and never writes through a symbolic link.
//
// Every write is checked to its last byte and flushed to disk (fsync) before it is made visible.
// Temporary files live beside their target under names that begin with ".tarvok~"; their writer
// holds an flock on them, so that Recover() can tell an abandoned one from one being written.
namespace DurableFile {

// A write that failed: the file named and the system's reason ("No space left on device").
class WriteFailure : public Error {
public:
    WriteFailure(const QString &path, const QString &reason)
        : Error(QStringLiteral("Cannot write %1: %2").arg(path, reason)), file(path), why(reason)
    {
    }
    const QString &path() const { return file; }
    const QString &reason() const { return why; }

private:
    QString file;
    QString why;
};

// Who may read a file the program creates.
enum class Access {
    Umask,    // 0666 less the process's umask (and the folder's default ACL)
    OwnerOnly // 0600 when made; an existing file loses the read and write rights of others
};

// When a write reaches the disk: before it returns, or at a later Flush() of the file (a run of
// writes that needs one flush in all). A deferred write is complete in the file at once and safe
// from a killed process; only a power cut before the flush can lose it.
enum class Sync { Now, Later };

// The complete bytes of a new file, written and flushed under a temporary name in `folder` while
// the object lives, then published under a name that must not exist yet. Destroying it unpublished
// removes the temporary file.
class NewFile {
public:
    NewFile(const QString &folder, const QByteArray &bytes, Access access = Access::Umask, Sync sync = Sync::Now);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Gives the file the name `name` in its folder without ever replacing a file of that name
    // (renameat2 with RENAME_NOREPLACE, or link then unlink where the file system lacks it).
    // False when the name is taken (a file, a folder or a link); raises WriteFailure otherwise.
    bool PublishAs(const QString &name);

private:
    QString folder;
    QString tempName;
    int fd = -1;
    int dirFd = -1;
    bool published = false;
    Sync sync = Sync::Now;
};

// Creates `path` holding `bytes`, never replacing anything: false when the name is taken.
bool CreateNew(const QString &path, const QByteArray &bytes, Access access = Access::Umask, Sync sync = Sync::Now);

// Replaces the content of an existing file in place, so that it keeps its inode (birth time,
// owner, hard links, ACLs). The complete new content is first written to a temporary file beside
// it and flushed; only then is it copied over the file, which is flushed in turn; then the
// temporary file goes. A crash during the copy leaves the temporary file, and Recover() finishes
// the rewrite. When the copy fails (a full disk on a copy-on-write file system), the old content
// is put back. Refuses a symbolic link; waits at most LockWaitMs for another rewrite of the file.
void RewriteInPlace(const QString &path, const QByteArray &bytes);

// A rewrite in place that starts with reading the file: the file's writer lock is held from the
// read to the write, so that no other writer (another thread, another workstation) changes the
// file in between and no change is lost. Commit as RewriteInPlace; destroying the object without
// a commit leaves the file as it was.
class Rewrite {
public:
    // Opens and locks the file (waiting at most LockWaitMs) and reads it. A rewrite of it that a
    // crash interrupted is finished first. Raises WriteFailure.
    explicit Rewrite(const QString &path);
    ~Rewrite();
    Rewrite(const Rewrite &) = delete;
    Rewrite &operator=(const Rewrite &) = delete;

    const QByteArray &Content() const { return content; }
    // Writes `bytes` over the file in place, with the guarantees of RewriteInPlace. Once only.
    void Commit(const QByteArray &bytes);

private:
    QString path;
    QByteArray name;
    QByteArray content;
    int dirFd = -1;
    int fd = -1;
};

// Reads the whole of an existing file so that it is never seen in the middle of a rewrite in
// place: readers share a lock that a rewrite takes alone while it copies, and a rewrite that a
// crash interrupted is read as it will be finished. 0, or the errno of the failure.
int ReadWhole(const QString &path, QByteArray *bytes);

// A new file is created with CreateNew, an existing one rewritten in place.
void Write(const QString &path, const QByteArray &bytes);

// The new content of a small file, made from what it holds now; nothing to leave it as it is.
using Change = std::function<std::optional<QByteArray>(const QByteArray &current)>;

// Changes a small existing file (the options file, a folder counter) in place: it keeps its inode,
// owner, group and mode, so a shared or hard-linked file stays what it was. The current content is
// read under an exclusive flock (waiting at most LockWaitMs), so two writers never lose each other's
// change. The complete new content goes first to a journal that names the file and carries a
// checksum: beside the file, or in JournalFolder() when the file's folder cannot be written; then it
// is copied over the file, checked to its last byte; a failed copy puts the old bytes back. A kill
// during the copy leaves the journal, and Recover() (or the next change of the file) finishes it.
// `dropMode` bits are taken from the file's mode as it is written (a file that holds a secret loses
// the rights of others). A file without its owner's write permission is refused, also for root.
// Returns false, doing nothing, when the file does not exist.
bool ChangeInPlace(const QString &path, const Change &change, mode_t dropMode = 0, Sync sync = Sync::Now);

// Flushes a file written with Sync::Later, and its folder too when the write created it.
void Flush(const QString &path, bool folderToo);

// Where journals of files in folders the program cannot write are kept: $XDG_STATE_HOME/tarvok, or
// ~/.local/state/tarvok; readable by the account alone.
QString JournalFolder();

// Finishes the rewrites in `folder` that a crash interrupted (also those journalled in
// JournalFolder()) and removes the program's own temporary files whose writer is gone; no other
// file in the folder is opened, changed or removed. Run before anything in the folder is read.
// Returns the files it rewrote.
QStringList Recover(const QString &folder);

// Removes `path` when no live writer holds it (for temporary files of older writers).
bool RemoveIfAbandoned(const QString &path);

// Whether a name is one of the program's own temporary files: ".tarvok~" followed by the name of
// the file they belong to and "~" with six letters or digits, "~rewrite" or "~journal".
bool IsTemporaryName(const QString &fileName);

// How many times a file or folder was flushed to disk since the process began (for tests).
int FlushCount();

// The longest wait for a lock held by another process before giving up with a message.
inline constexpr int LockWaitMs = 4000;

// Takes an exclusive flock on fd, polling for at most waitMs. False (errno set) when it could not.
bool LockWithin(int fd, int waitMs);

// The system's text for an errno value.
QString SystemReason(int error);

// Tests force the link-then-unlink road that file systems without RENAME_NOREPLACE take.
void ForceLinkPublishForTesting(bool on);

} // namespace DurableFile
