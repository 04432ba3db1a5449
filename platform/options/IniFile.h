#pragma once

#include "platform/storage/DurableFile.h"

#include <QString>
#include <QStringList>

// An INI file that keeps no copy of its content: every read looks at the file and every write
// reaches it before returning.
//
// Sections and keys match without regard to letter case; blanks around keys and values are
// ignored. CR, LF and CR LF all end a line. A line holding bytes that are not UTF-8 (a file from
// the Windows system) reads as Windows-1256. Lines a write does not change keep their exact bytes,
// and so does a line whose value is written back unchanged.
//
// A write replaces the file in one step (a complete, flushed copy beside it, then a rename), so a
// crash or a full disk never leaves half a file behind. It never writes through a symbolic link,
// never rewrites a file that exists but cannot be read, and refuses a value holding a line break.
// An OwnerOnly file (it may hold a password) is left readable by its owner alone after every
// write; any other file takes the process's umask.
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

private:
    QString path;
    DurableFile::Access access;
};
