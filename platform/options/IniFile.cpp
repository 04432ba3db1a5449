#include "IniFile.h"

#include "platform/core/Error.h"
#include "platform/core/NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The encoding of a whole file. Notepad's "Unicode" is UTF-16 with a byte order mark; a file from
// the Windows system without one is Windows-1256 unless all of it is valid UTF-8.
enum class Encoding { Utf8, Windows1256, Utf16LE, Utf16BE };

QString nameOf(Encoding e)
{
    switch (e) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Windows1256:
        return QStringLiteral("Windows-1256");
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16");
    }
    return {};
}

// One line as the file holds it, with the text it reads as.
struct Line {
    QByteArray bytes;
    QByteArray eol; // empty on a last line without an end
    QString text;
};

struct Content {
    Encoding encoding = Encoding::Utf8;
    QByteArray bom;
    QList<Line> lines;
    QByteArray eol = QByteArrayLiteral("\n"); // the file's own line end, for added lines
};

QString decode(Encoding e, const QByteArray &bytes)
{
    switch (e) {
    case Encoding::Utf8:
        return QString::fromUtf8(bytes);
    case Encoding::Utf16LE:
        return QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless).decode(bytes);
    case Encoding::Utf16BE:
        return QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless).decode(bytes);
    case Encoding::Windows1256: {
        QStringDecoder arabic("windows-1256", QStringDecoder::Flag::Stateless);
        return arabic.isValid() ? arabic.decode(bytes) : QString::fromLatin1(bytes);
    }
    }
    return {};
}

// The text in the file's encoding, or nothing when a character of it has no place there.
std::optional<QByteArray> encode(Encoding e, const QString &text)
{
    QByteArray bytes;
    switch (e) {
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf16LE:
        return QByteArray(QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless).encode(text));
    case Encoding::Utf16BE:
        return QByteArray(QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::Stateless).encode(text));
    case Encoding::Windows1256: {
        QStringEncoder arabic("windows-1256", QStringEncoder::Flag::Stateless);
        bytes = arabic.isValid() ? QByteArray(arabic.encode(text)) : text.toLatin1();
        break;
    }
    }
    if (decode(e, bytes) != text) // a character without a place in the code page
        return std::nullopt;
    return bytes;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes); // decodes only when it becomes a string
    return !utf8.hasError();
}

Content parse(const QByteArray &bytes)
{
    Content content;
    if (bytes.startsWith("\xff\xfe")) {
        content.encoding = Encoding::Utf16LE;
        content.bom = bytes.left(2);
    } else if (bytes.startsWith("\xfe\xff")) {
        content.encoding = Encoding::Utf16BE;
        content.bom = bytes.left(2);
    } else if (bytes.startsWith("\xef\xbb\xbf")) {
        content.bom = bytes.left(3);
    } else if (!isUtf8(bytes)) {
        content.encoding = Encoding::Windows1256;
    }
    const bool wide = content.encoding == Encoding::Utf16LE || content.encoding == Encoding::Utf16BE;
    const qsizetype unit = wide ? 2 : 1;
    const QByteArray body = bytes.mid(content.bom.size());
    auto at = [&](qsizetype i) -> char16_t {
        if (!wide)
            return char16_t(uchar(body[i]));
        const char16_t a = uchar(body[i]), b = uchar(body[i + 1]);
        return content.encoding == Encoding::Utf16LE ? char16_t(a | b << 8) : char16_t(b | a << 8);
    };
    const qsizetype end = body.size() - body.size() % unit;
    if (wide)
        content.eol = *encode(content.encoding, QStringLiteral("\r\n")); // as Notepad writes
    qsizetype start = 0;
    bool eolSeen = false;
    for (qsizetype i = 0; i < end; i += unit) {
        const char16_t c = at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        const qsizetype eolLength = (c == u'\r' && i + unit < end && at(i + unit) == u'\n') ? 2 * unit : unit;
        Line line{body.mid(start, i - start), body.mid(i, eolLength), {}};
        if (!eolSeen) {
            content.eol = line.eol;
            eolSeen = true;
        }
        content.lines << line;
        i += eolLength - unit;
        start = i + unit;
    }
    if (start < body.size())
        content.lines << Line{body.mid(start), {}, {}};
    for (Line &line : content.lines)
        line.text = decode(content.encoding, line.bytes);
    return content;
}

QByteArray serialise(const Content &content)
{
    QByteArray bytes = content.bom;
    for (const Line &line : content.lines)
        bytes += line.bytes + line.eol;
    return bytes;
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

// Reads the file; an existing file that cannot be read raises nothing here and reads as empty.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

IniFile::IniFile(QString path, DurableFile::Access access) : path(std::move(path)), access(access) {}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Content file = parse(readBytes(path));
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

// The file's bytes with the key set to the value, or nothing when it holds that value already.
static std::optional<QByteArray> withValue(const QByteArray &bytes, const QString &section, const QString &key,
                                           const QString &value, const QString &absolute)
{
    Content file = parse(bytes);
    QList<Line> &lines = file.lines;
    auto line = [&](const QString &text, const QByteArray &eol) {
        const std::optional<QByteArray> encoded = encode(file.encoding, text);
        if (!encoded)
            throw Error(QStringLiteral("The value of \"%1\" holds characters that %2 cannot keep in its encoding, %3; "
                                       "nothing was written.")
                            .arg(key, absolute, nameOf(file.encoding)));
        return Line{*encoded, eol, text};
    };
    // A line put after a last line without an end gives that line one.
    auto insert = [&](qsizetype at, const QString &text) {
        QByteArray eol = file.eol;
        if (at == lines.size() && !lines.isEmpty() && lines.last().eol.isEmpty()) {
            lines.last().eol = file.eol;
            eol.clear();
        }
        lines.insert(at, line(text, eol));
    };

    const QString entry = key + u'=' + value;
    const qsizetype header = findSection(lines, section);
    if (header < 0) {
        insert(lines.size(), u'[' + section + u']');
        insert(lines.size(), entry);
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
            insert(lastFilled + 1, entry);
        else if (current == value)
            return std::nullopt; // the line keeps its exact bytes
        else
            lines[found] = line(entry, lines[found].eol);
    }
    return serialise(file);
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    CheckValue(key, value);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A file that holds a secret is kept from other accounts; its owner and group keep their rights.
    const mode_t dropMode = access == DurableFile::Access::OwnerOnly ? S_IROTH | S_IWOTH : 0;
    const DurableFile::Sync sync = deferred > 0 ? DurableFile::Sync::Later : DurableFile::Sync::Now;
    try {
        for (;;) {
            struct stat st {};
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
                const auto change = [&](const QByteArray &current) {
                    return withValue(current, section, key, value, absolute);
                };
                if (DurableFile::ChangeInPlace(path, change, dropMode, sync)) {
                    unflushed = unflushed || sync == DurableFile::Sync::Later;
                    return;
                }
            } else {
                const std::optional<QByteArray> bytes = withValue({}, section, key, value, absolute);
                if (DurableFile::CreateNew(path, bytes.value_or(QByteArray()), access, sync)) {
                    unflushed = unflushed || sync == DurableFile::Sync::Later;
                    created = created || sync == DurableFile::Sync::Later;
                    return;
                }
            }
            // Made or removed by another program between the look and the write: once more.
        }
    } catch (const DurableFile::WriteFailure &failure) {
        throw Error(QStringLiteral("Unable to write to %1: %2").arg(absolute, failure.reason()));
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

IniFile::OneFlush::OneFlush(IniFile &file) : file(file)
{
    ++file.deferred;
}

void IniFile::OneFlush::Finish()
{
    if (finished)
        return;
    finished = true;
    if (--file.deferred > 0 || !file.unflushed)
        return;
    file.unflushed = false;
    const bool folderToo = std::exchange(file.created, false);
    try {
        DurableFile::Flush(file.path, folderToo);
    } catch (const DurableFile::WriteFailure &failure) {
        throw Error(
            QStringLiteral("Unable to write to %1: %2").arg(QFileInfo(file.path).absoluteFilePath(), failure.reason()));
    }
}

IniFile::OneFlush::~OneFlush()
{
    try {
        Finish();
    } catch (const Error &) {
        // Left by an error already on its way to the operator: the writes are in the file.
    }
}
