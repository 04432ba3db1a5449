#include "IniFile.h"

#include "platform/core/Error.h"
#include "platform/core/NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One line as the file holds it, with the text it reads as.
struct Line {
    QByteArray bytes;
    QByteArray eol; // empty on a last line without an end
    QString text;
    bool windows1256 = false; // not UTF-8: read as Windows-1256
};

struct Content {
    bool exists = false;
    int error = 0; // why an existing file could not be read
    QList<Line> lines;
    QByteArray eol = QByteArrayLiteral("\n"); // the file's own line end, for added lines
};

void decodeLine(Line &line)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    line.text = utf8.decode(line.bytes);
    if (utf8.hasError()) {
        QStringDecoder arabic("windows-1256");
        line.text = arabic.isValid() ? arabic.decode(line.bytes) : QString::fromLatin1(line.bytes);
        line.windows1256 = true;
    }
}

QByteArray readBytes(const QString &path, Content *content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        content->exists = errno != ENOENT && errno != ENOTDIR;
        content->error = errno;
        return {};
    }
    content->exists = true;
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            content->error = errno;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

Content readContent(const QString &path)
{
    Content content;
    const QByteArray bytes = readBytes(path, &content);
    if (content.error)
        return content;
    qsizetype start = 0;
    bool eolSeen = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        const qsizetype eolLength = (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        Line line{bytes.mid(start, i - start), bytes.mid(i, eolLength), {}};
        if (!eolSeen) {
            content.eol = line.eol;
            eolSeen = true;
        }
        content.lines << line;
        i += eolLength - 1;
        start = i + 1;
    }
    if (start < bytes.size())
        content.lines << Line{bytes.mid(start), {}, {}};
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        Line &line = content.lines[i];
        decodeLine(line);
        if (i == 0 && line.text.startsWith(QChar(0xFEFF))) // a byte order mark
            line.text.remove(0, 1);
    }
    return content;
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
qsizetype findSection(const QList<Line> &lines, const QString &section)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = sectionOf(lines[i].text);
        if (!name.isNull() && name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// One past the section's last line (the next header or the end of the file).
qsizetype sectionEnd(const QList<Line> &lines, qsizetype header)
{
    qsizetype i = header + 1;
    while (i < lines.size() && sectionOf(lines[i].text).isNull())
        ++i;
    return i;
}

Line newLine(const QString &text, const QByteArray &eol)
{
    return Line{text.toUtf8(), eol, text, false};
}

// Inserts a line at `at`; a line put after a last line without an end gives that line one.
void insertLine(Content &content, qsizetype at, const QString &text)
{
    QList<Line> &lines = content.lines;
    QByteArray eol = content.eol;
    if (at == lines.size() && !lines.isEmpty() && lines.last().eol.isEmpty()) {
        lines.last().eol = content.eol;
        eol.clear();
    }
    lines.insert(at, newLine(text, eol));
}

QByteArray serialise(const QList<Line> &lines)
{
    QByteArray bytes;
    for (const Line &line : lines)
        bytes += line.bytes + line.eol;
    return bytes;
}

} // namespace

IniFile::IniFile(QString path, DurableFile::Access access) : path(std::move(path)), access(access) {}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Content file = readContent(path);
    const qsizetype header = findSection(file.lines, section);
    if (header < 0)
        return defaultValue;
    const qsizetype end = sectionEnd(file.lines, header);
    QString value;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (isKeyLine(file.lines[i].text, key, &value))
            return value.left(MaxValueLength);
    }
    return defaultValue;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    QString text = ReadString(section, key, QString());
    if (text.size() > 2 && text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        text = u'$' + text.mid(2);
    return ParseInt32(text).value_or(defaultValue);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::CheckValue(const QString &key, const QString &value) const
{
    // A line break would end the line early and put the rest of the value in as a line of its own.
    if (value.contains(u'\r') || value.contains(u'\n'))
        throw Error(QStringLiteral("The value of \"%1\" holds a line break, which %2 cannot keep; nothing was written.")
                        .arg(key, QFileInfo(path).absoluteFilePath()));
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    CheckValue(key, value);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    auto unableToWrite = [&absolute](const QString &reason) {
        return Error(QStringLiteral("Unable to write to %1: %2").arg(absolute, reason));
    };

    Content file = readContent(path);
    if (file.exists && file.error) // what it holds would be lost
        throw unableToWrite(DurableFile::SystemReason(file.error));
    QList<Line> &lines = file.lines;
    const QString entry = key + u'=' + value;
    const qsizetype header = findSection(lines, section);
    if (header < 0) {
        insertLine(file, lines.size(), u'[' + section + u']');
        insertLine(file, lines.size(), entry);
    } else {
        const qsizetype end = sectionEnd(lines, header);
        qsizetype found = -1;
        qsizetype lastFilled = header;
        QString current;
        for (qsizetype i = header + 1; i < end; ++i) {
            if (found < 0 && isKeyLine(lines[i].text, key, &current))
                found = i;
            if (!lines[i].text.trimmed().isEmpty())
                lastFilled = i;
        }
        if (found < 0)
            insertLine(file, lastFilled + 1, entry);
        else if (current != value || !lines[found].windows1256)
            lines[found] = newLine(entry, lines[found].eol);
        // else: a Windows-1256 value is written back as read, in the bytes it was read from
    }

    const QFileInfo info(path);
    // A file without its owner's write permission counts as read-only, also for a program run as
    // root, which the system would otherwise let through.
    if (info.exists() && !info.isSymLink() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)))
        throw unableToWrite(DurableFile::SystemReason(EACCES));
    try {
        DurableFile::Replace(path, serialise(lines), access);
    } catch (const DurableFile::WriteFailure &failure) {
        throw unableToWrite(failure.reason());
    }
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
