/*
 * Turns the bytes of a template file into a tree of Node elements, and a tree back into file
 * bytes. Reading first unpacks gzip data within a size limit, drops a UTF-8 byte order mark, and
 * runs RepairUtf8 unless the XML declaration says standalone="no". QXmlStreamReader then builds
 * the tree one element at a time, passing every attribute through WithinBounds and stopping after
 * the root's end tag. Writing goes through WriteNode, which escapes text with EscapeXml, writes
 * decimal commas as points through WrittenValue and ends lines with CRLF, and through Gzip when
 * asked. Gunzip and Gzip both drain zlib through StreamRound.
 */
#include "ReportFile.h"

#include "ReportValues.h"

#include "platform/core/Error.h"

#include <QSet>

#include <QXmlStreamReader>

#include <zlib.h>

#include <cmath>

namespace report {

namespace {

// Every read failure carries this message, so the user always sees which template failed; Gunzip
// errors are wrapped into it too.
Error ReadError(const QString &sourceName, const QString &reason)
{
    return Error(QStringLiteral("The report template \"%1\" cannot be read: %2").arg(sourceName, reason));
}

// Windows-1252 code points of bytes 0x80 to 0x9F; the rest of the page is Latin-1.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the valid UTF-8 sequence at `i`, or 0.
int Utf8SequenceAt(const QByteArray &b, qsizetype i)
{
    // Worked example: bytes C3 A9 give length 2 and min 0x80; cp starts as 0xC3 & 0x1F = 0x03,
    // then (0x03 << 6) | 0x29 = 0xE9, which passes the checks, so 2 is returned.
    const auto c = uchar(b[i]);
    int length = 0;
    char32_t min = 0;
    if (c < 0x80)
        return 1;
    // A lone continuation byte (0x80 to 0xBF) and the lead bytes 0xF8 to 0xFF match none of the
    // patterns and are invalid.
    if ((c & 0xE0) == 0xC0)
        length = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
        length = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
        length = 4, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the buffer is invalid, so its lead byte is repaired as a
    // single byte.
    if (i + length > b.size())
        return 0;
    // 0x7F >> length keeps the lead byte's payload bits: 5 bits for length 2, 4 for 3, 3 for 4.
    char32_t cp = c & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto d = uchar(b[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and UTF-16
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Only a declaration at byte 0 counts, so the caller strips the byte order mark before calling
// this.
bool DeclaresStandaloneNo(const QByteArray &bytes)
{
    if (!bytes.startsWith("<?xml"))
        return false;
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return false;
    // simplified() collapses runs of whitespace to one space and single quotes become double, so
    // standalone = 'no' turns into standalone = "no" and matches the second form.
    const QByteArray declaration = bytes.left(end).simplified().replace('\'', '"');
    return declaration.contains("standalone=\"no\"") || declaration.contains("standalone = \"no\"");
}

// In attribute mode, quotes, newlines and tabs become character references, because an XML parser
// turns literal newlines and tabs inside attribute values into spaces. A carriage return is always
// escaped, because line-end handling would turn it into a newline. Iteration is by UTF-16 unit, so
// surrogate pairs pass through unchanged.
QString EscapeXml(const QString &s, bool attribute)
{
    QString out;
    out.reserve(s.size() + 16);
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case u'\r':
            out += QLatin1String("&#13;");
            break;
        case u'\n':
            out += attribute ? QLatin1String("&#10;") : QLatin1String("\n");
            break;
        case u'\t':
            out += attribute ? QLatin1String("&#9;") : QLatin1String("\t");
            break;
        default:
            if (c.unicode() >= 0x20 && c.unicode() != 0xFFFE && c.unicode() != 0xFFFF)
                out += c; // XML cannot carry the other control characters at all
        }
    }
    return out;
}

// Numbers that files of other locales wrote with a decimal comma go out with a point; texts that
// merely look like numbers are left alone, so only properties known to be numbers are touched.
QString WrittenValue(const Attribute &a)
{
    static const QSet<QString> numeric = {QStringLiteral("Left"),
                                          QStringLiteral("Top"),
                                          QStringLiteral("Width"),
                                          QStringLiteral("Height"),
                                          QStringLiteral("PaperWidth"),
                                          QStringLiteral("PaperHeight"),
                                          QStringLiteral("LeftMargin"),
                                          QStringLiteral("RightMargin"),
                                          QStringLiteral("TopMargin"),
                                          QStringLiteral("BottomMargin"),
                                          QStringLiteral("ColumnWidth"),
                                          QStringLiteral("Frame.Width"),
                                          QStringLiteral("GapX"),
                                          QStringLiteral("GapY"),
                                          QStringLiteral("LineSpacing"),
                                          QStringLiteral("ArrowLength"),
                                          QStringLiteral("ArrowWidth"),
                                          QStringLiteral("PreviewOptions.Zoom"),
                                          QStringLiteral("ReportOptions.CreateDate"),
                                          QStringLiteral("ReportOptions.LastChange"),
                                          QStringLiteral("Frame.ShadowWidth"),
                                          QStringLiteral("CharSpacing"),
                                          QStringLiteral("ParagraphGap")};
    // A value without a comma is never parsed. A name outside the set keeps its comma even if it
    // looks numeric, so an attribute named Text with "1,5" is written as it is. A value ParseFloat
    // cannot read also stays as it is.
    if (!a.value.contains(u',') || !numeric.contains(a.name))
        return a.value;
    bool ok = false;
    const double value = ParseFloat(a.value, 0, &ok);
    return ok ? FormatFloat(value) : a.value;
}

// A size beyond its bound (ReportValues.h) cut to that bound; every other value as written.
QString WithinBounds(const QString &name, const QString &value)
{
    // Applied to every attribute on read. Names in neither set get bound 0, which leaves ok false,
    // so their value is returned untouched.
    static const QSet<QString> paper = {QStringLiteral("PaperWidth"), QStringLiteral("PaperHeight"),
                                        QStringLiteral("LeftMargin"), QStringLiteral("RightMargin"),
                                        QStringLiteral("TopMargin"),  QStringLiteral("BottomMargin"),
                                        QStringLiteral("ColumnWidth")};
    static const QSet<QString> object = {
        QStringLiteral("Left"),        QStringLiteral("Top"),         QStringLiteral("Width"),
        QStringLiteral("Height"),      QStringLiteral("Frame.Width"), QStringLiteral("Frame.ShadowWidth"),
        QStringLiteral("Font.Height"), QStringLiteral("GapX"),        QStringLiteral("GapY"),
        QStringLiteral("LineSpacing"), QStringLiteral("CharSpacing"), QStringLiteral("ParagraphGap"),
        QStringLiteral("ArrowLength"), QStringLiteral("ArrowWidth"),  QStringLiteral("Curve")};
    // Paper sizes are checked against MaxPaperMm and object measures against MaxObjectUnits.
    const double bound = paper.contains(name) ? MaxPaperMm : object.contains(name) ? MaxObjectUnits : 0;
    bool ok = false;
    const double number = bound > 0 ? ParseFloat(value, 0, &ok) : 0;
    if (!ok || std::abs(number) <= bound)
        return value;
    // copysign keeps the sign, so a Left far below -MaxObjectUnits becomes -MaxObjectUnits, not
    // +MaxObjectUnits.
    return FormatFloat(std::copysign(bound, number));
}

// Values are read through node.value() rather than a.value, so an attribute that holds a Graphic
// is hex-encoded here. Text follows '>' directly with no indent, because indenting it would add
// whitespace to the text.
void WriteNode(const Node &node, int depth, QString &out)
{
    const QString indent(depth * 2, u' ');
    out += indent + u'<' + node.tag;
    for (const Attribute &a : node.attributes)
        out +=
            u' ' + a.name + QLatin1String("=\"") + EscapeXml(WrittenValue({a.name, node.value(a.name)}), true) + u'"';
    // An element with neither children nor text is written self-closed.
    if (node.children.empty() && node.text.isEmpty()) {
        out += QLatin1String("/>\r\n");
        return;
    }
    out += u'>';
    out += EscapeXml(node.text, false);
    if (!node.children.empty()) {
        out += QLatin1String("\r\n");
        for (const auto &child : node.children)
            WriteNode(*child, depth + 1, out);
        // The closing tag of an element with children goes on its own line, indented like the
        // opening tag.
        out += indent;
    }
    out += QLatin1String("</") + node.tag + QLatin1String(">\r\n");
}

} // namespace

// Valid sequences are copied as they are. Each other byte is decoded alone: 0xA0 and up become the
// same code point, and 0x80 to 0x9F go through Cp1252High. A stray 0xE9 before ASCII becomes
// U+00E9 and is written as C3 A9. The extra eighth reserved covers repaired bytes growing to two
// or three bytes.
QByteArray RepairUtf8(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = Utf8SequenceAt(bytes, i);
        if (length > 0) {
            out.append(bytes.constData() + i, length);
            i += length;
            continue;
        }
        const auto c = uchar(bytes[i++]);
        const char16_t cp = c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c);
        out += QString(QChar(cp)).toUtf8();
    }
    return out;
}

namespace {

// Points a zlib stream at all of `data`.
void FeedStream(z_stream &s, const QByteArray &data)
{
    // zlib's next_in is not const-qualified, hence the cast; inflate and deflate only read the
    // input.
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
}

// One round of a zlib stream through a fixed buffer; what it put out is added to `out`.
template <typename Step> int StreamRound(z_stream &s, QByteArray &out, Step step)
{
    // Each round gets a fresh 64 KiB stack buffer, and only the part step() filled, sizeof buffer
    // minus avail_out, is appended.
    char buffer[65536];
    s.next_out = reinterpret_cast<Bytef *>(buffer);
    s.avail_out = sizeof buffer;
    const int status = step();
    out.append(buffer, qsizetype(sizeof buffer - s.avail_out));
    return status;
}

} // namespace

// Window bits of 16 + MAX_WBITS make zlib expect a gzip header and trailer. inflateEnd runs on
// every exit path, including before each throw.
QByteArray Gunzip(const QByteArray &data, qsizetype limit)
{
    z_stream s{};
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK)
        throw Error(QStringLiteral("The decompressor could not be started"));
    FeedStream(s, data);
    QByteArray out;
    int status = Z_OK;
    do {
        status = StreamRound(s, out, [&] { return inflate(&s, Z_NO_FLUSH); });
        if (status != Z_OK && status != Z_STREAM_END) {
            // zlib leaves msg null for some failures, so the fallback reason covers those.
            const QString reason = s.msg ? QString::fromLatin1(s.msg) : QStringLiteral("the data ends too early");
            inflateEnd(&s);
            throw Error(QStringLiteral("its compressed data is damaged (%1)").arg(reason));
        }
        // The limit is checked after each round, so output can pass it by up to one buffer before
        // the throw. With the default limit the message says 64 MB.
        if (out.size() > limit) {
            inflateEnd(&s);
            throw Error(QStringLiteral("it unpacks to more than %1 MB").arg(limit / (1024 * 1024)));
        }
    } while (status != Z_STREAM_END && (s.avail_in > 0 || s.avail_out == 0));
    inflateEnd(&s);
    if (status != Z_STREAM_END)
        throw Error(QStringLiteral("its compressed data ends too early"));
    return out;
}

// Maximum compression with a gzip wrapper. Under Z_FINISH, deflate returns Z_OK while output is
// still pending and Z_STREAM_END when done; any other status also ends the loop.
QByteArray Gzip(const QByteArray &data)
{
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error(QStringLiteral("The compressor could not be started"));
    FeedStream(s, data);
    QByteArray out;
    int status = Z_OK;
    do {
        status = StreamRound(s, out, [&] { return deflate(&s, Z_FINISH); });
    } while (status == Z_OK);
    deflateEnd(&s);
    return out;
}

// A file is treated as gzip when it starts with the two gzip magic bytes. *compressed reports
// this, and WriteReportFile can repeat it.
std::unique_ptr<Node> ParseReportFile(const QByteArray &fileBytes, const QString &sourceName, bool *compressed)
{
    QByteArray bytes = fileBytes;
    const bool gz = bytes.startsWith("\x1F\x8B");
    if (compressed)
        *compressed = gz;
    if (gz) {
        try {
            bytes = Gunzip(bytes);
        } catch (const Error &e) {
            throw ReadError(sourceName, e.message());
        }
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A file of only whitespace is refused here, before the XML reader sees it.
    if (bytes.trimmed().isEmpty())
        throw ReadError(sourceName, QStringLiteral("the file is empty"));
    // Files of non-Unicode builds say nothing of standalone; only their memo texts are UTF-8.
    if (!DeclaresStandaloneNo(bytes))
        bytes = RepairUtf8(bytes);

    // current walks down on each start tag (append returns the new child) and up through parent on
    // each end tag. depth counts open elements against MaxTemplateNesting. Once the root closes,
    // current becomes null and the loop stops, so nothing after the root is read.
    QXmlStreamReader xml(QString::fromUtf8(bytes));
    std::unique_ptr<Node> root;
    Node *current = nullptr;
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > MaxTemplateNesting)
                throw ReadError(sourceName, QStringLiteral("line %1: its elements nest more than %2 levels deep")
                                                .arg(xml.lineNumber())
                                                .arg(MaxTemplateNesting));
            auto node = std::make_unique<Node>(xml.name().toString());
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                const QString name = a.qualifiedName().toString();
                node->attributes.append({name, WithinBounds(name, a.value().toString())});
            }
            if (!root) {
                // The first element decides: anything but TfrxReport is refused before any
                // children are read.
                if (node->tag != u"TfrxReport")
                    throw ReadError(
                        sourceName,
                        QStringLiteral("it is no report template (its root element is <%1>)").arg(node->tag));
                root = std::move(node);
                current = root.get();
            } else {
                current = current->append(std::move(node));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            current = current->parent;
            if (!current)
                break; // the designer may keep its own state after the report: not ours to read
        } else if (token == QXmlStreamReader::Characters && current && !xml.isWhitespace()) {
            current->text += xml.text();
        }
    }
    // A syntax error while an element is still open is reported with line and column.
    if (xml.hasError() && current)
        throw ReadError(sourceName, QStringLiteral("line %1, column %2: %3")
                                        .arg(xml.lineNumber())
                                        .arg(xml.columnNumber())
                                        .arg(xml.errorString()));
    // No root at all: the reader's own error, or a document without elements.
    if (!root)
        throw ReadError(sourceName, xml.hasError() ? xml.errorString() : QStringLiteral("it holds no report"));
    // An element never closed is reported by its tag.
    if (current)
        throw ReadError(sourceName, QStringLiteral("the file ends inside <%1>").arg(current->tag));
    return root;
}

// Always writes standalone="no", so reading this file back skips RepairUtf8 and keeps its UTF-8 as
// written.
QByteArray WriteReportFile(const Node &root, bool compress)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n");
    WriteNode(root, 0, out);
    const QByteArray bytes = out.toUtf8();
    return compress ? Gzip(bytes) : bytes;
}

} // namespace report
