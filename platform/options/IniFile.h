#pragma once

#include "platform/storage/DurableFile.h"

#include <QString>
#include <QStringList>

// An INI file that keeps no copy of its content: every read looks at the file and every write
// reaches it before returning.
//
// Sections and keys match without regard to letter case; blanks around keys and values are
// ignored. CR, LF and CR LF all end a line, and added lines take the file's own. The encoding is
// the whole file's: UTF-16 of either byte order after a byte order mark (Notepad's "Unicode"),
// else UTF-8 when all of the file is, else Windows-1256 (a file from the Windows system). Changed
// and added lines are written in that encoding; a value it cannot hold is refused, the file
// unchanged. Lines a write does not change keep their exact bytes, and a value written back
// unchanged leaves the file as it was.
//
// An existing file is written in place (DurableFile::ChangeInPlace): it keeps its inode, owner,
// group and mode, so a group-shared file stays shared and a folder the operator cannot write is no
// obstacle; a kill or a full disk never leaves half a file behind. An OwnerOnly file (it holds a
// password) is made new readable by its owner alone, and an existing one loses the rights of other
// accounts. A write never goes through a symbolic link, never rewrites a file that exists but
// cannot be read, and refuses a value holding a line break.
class IniFile {
public:
    explicit IniFile(QString path, DurableFile::Access access = DurableFile::Access::Umask);

    const QString &fileName() const { return path; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    // Each raises Error("Unable to write to <path>: <reason>") when the file cannot be written.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Raises the error a write of this value would give, before anything is written; for callers
    // that write several keys and must write all of them or none.
    void CheckValue(const QString &key, const QString &value) const;

    static constexpr int MaxValueLength = 2047;

    // While one lives, the writes of this file reach it at once as always but are flushed to disk
    // together, once, at Finish() or at its end: for a run of writes such as the first showing's.
    class OneFlush {
    public:
        explicit OneFlush(IniFile &file);
        ~OneFlush();
        OneFlush(const OneFlush &) = delete;
        OneFlush &operator=(const OneFlush &) = delete;
        // Raises the write error when the flush fails.
        void Finish();

    private:
        IniFile &file;
        bool finished = false;
    };

private:
    QString path;
    DurableFile::Access access;
    int deferred = 0;       // OneFlush scopes alive
    bool unflushed = false; // written since the last flush
    bool created = false;   // the file was made by a deferred write
};
