#pragma once

#include <QString>
#include <QStringList>

// An INI file that keeps no copy of its content: every read looks at the file and every write
// reaches it before returning. Lines the program does not touch stay exactly as they were.
//
// Sections and keys match without regard to letter case; blanks around keys and values are
// ignored. A write replaces the file in one step (a temporary file beside it, then a rename), so
// a crash or a full disk never leaves half a file behind. A new file is readable by its owner only,
// since it may come to hold a database password; an existing file keeps its mode.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString &fileName() const { return path; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    // Each raises Error("Unable to write to <path>") when the file cannot be written.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    static constexpr int MaxValueLength = 2047;

private:
    QString path;
};
