/*
 * Reads and edits INI files line by line without holding them in memory. Each call rereads the
 * file through readLines, finds the section with findSection and sectionEnd, and finds the key
 * with isKeyLine. WriteString changes only the line it needs, then saves all lines through
 * QSaveFile. Reads never fail: a missing or unreadable file yields the default.
 */
#include "IniFile.h"

#include "Error.h"
#include "NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

struct Lines {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool endsWithEol = true;
};

// Returns no lines for a missing, unreadable or empty file. Lines are split on LF; CRLF anywhere
// in the file makes CRLF the line end used when writing back. Example: "a=1\r\n" splits into
// ["a=1", ""], and the trailing empty element is dropped with endsWithEol true.
Lines readLines(const QString &path)
{
    Lines result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty())
        return result;
    if (text.contains(QStringLiteral("\r\n")))
        result.eol = QStringLiteral("\r\n");
    result.endsWithEol = text.endsWith(u'\n');
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.lines = normalised.split(u'\n');
    if (result.endsWithEol)
        result.lines.removeLast();
    return result;
}

// The section name of a "[name]" line, or a null string for any other line.
QString sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.front() == u'[' && t.back() == u']')
        return t.mid(1, t.size() - 2).trimmed();
    return {};
}

bool isKeyLine(const QString &line, const QString &key, QString *value = nullptr)
{
    // The key is what stands before the first '=', so a value may itself contain '=' signs.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

// Index of the section's header line, or -1.
qsizetype findSection(const QStringList &lines, const QString &section)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = sectionOf(lines[i]);
        if (!name.isNull() && name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// One past the section's last line (the next header or the end of the file).
qsizetype sectionEnd(const QStringList &lines, qsizetype header)
{
    qsizetype i = header + 1;
    while (i < lines.size() && sectionOf(lines[i]).isNull())
        ++i;
    return i;
}

} // namespace

IniFile::IniFile(QString path) : path(std::move(path)) {}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Lines file = readLines(path);
    const qsizetype header = findSection(file.lines, section);
    if (header < 0)
        return defaultValue;
    const qsizetype end = sectionEnd(file.lines, header);
    QString value;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (isKeyLine(file.lines[i], key, &value))
            return value.left(MaxValueLength);
    }
    return defaultValue;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    QString text = ReadString(section, key, QString());
    // A "0x" prefix is rewritten to the '$' form before ParseInt32; a bare "0x" is left alone.
    // Text that yields no number gives the default.
    if (text.size() > 2 && text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        text = u'$' + text.mid(2);
    return ParseInt32(text).value_or(defaultValue);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any non-zero integer reads as true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString unableToWrite = QStringLiteral("Unable to write to %1").arg(QFileInfo(path).absoluteFilePath());

    Lines file = readLines(path);
    QStringList &lines = file.lines;
    const QString entry = key + u'=' + value;
    const qsizetype header = findSection(lines, section);
    // A missing section is appended, with its entry, after the file's last line.
    if (header < 0) {
        lines.append(u'[' + section + u']');
        lines.append(entry);
    } else {
        const qsizetype end = sectionEnd(lines, header);
        qsizetype found = -1;
        qsizetype lastFilled = header;
        for (qsizetype i = header + 1; i < end; ++i) {
            if (found < 0 && isKeyLine(lines[i], key))
                found = i;
            if (!lines[i].trimmed().isEmpty())
                lastFilled = i;
        }
        // The first matching line is replaced. A new key goes after the section's last non-blank
        // line, so blank lines before the next header stay there: ["[a]", "x=1", "", "[b]"] with
        // y=2 becomes ["[a]", "x=1", "y=2", "", "[b]"].
        if (found >= 0)
            lines[found] = entry;
        else
            lines.insert(lastFilled + 1, entry);
    }

    const QFileInfo info(path);
    // A file without its owner's write permission counts as read-only, also for a program run as
    // root, which the system would otherwise let through.
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)))
        throw Error(unableToWrite);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(unableToWrite);
    QString text = lines.join(file.eol);
    // A new file always ends with a line end; an existing one keeps or lacks its final line end as
    // before.
    if (file.endsWithEol || !info.exists())
        text += file.eol;
    const QByteArray bytes = text.toUtf8();
    // A short write throws before commit, so the old file stays as it was.
    if (out.write(bytes) != bytes.size())
        throw Error(unableToWrite);
    // Only a newly created file is limited to owner read and write.
    if (!info.exists())
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!out.commit())
        throw Error(unableToWrite);
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
