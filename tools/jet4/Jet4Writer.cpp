/*
 * Turns a list of tables into the bytes of a Jet 4 database and writes them to disk. Build checks
 * each table and packs its rows (layoutOf, packRow), then spreads the rows over data pages
 * (paginate). It sizes the MSysObjects catalog, whose rows hold each table's definition page,
 * before any page number is handed out. Page 1 holds two usage-map rows per table, and
 * definitionOf points at them through mapRow, so maps are numbered before definitions are written.
 * Pages are appended in the order they were numbered, so a page's position in the byte array
 * matches its number.
 */
#include "Jet4Writer.h"

#include "platform/core/Error.h"

#include <QSaveFile>
#include <QSet>
#include <array>

// Layout written (4 KB pages), after the page formats of mdbtools' HACKING.md:
//   0  database definition page
//   1  page-usage maps of every table, two rows per table (owned pages, pages with free space)
//   2  table definition of the catalog MSysObjects (readers look for it there)
//   .. catalog data pages, then for each table its definition page and its data pages
// No indexes: Access rebuilds what it misses, mdbtools needs none.

namespace jet4 {
namespace {

constexpr int PageSize = 4096;
constexpr int DataPageHeader = 14;
constexpr int MaxNameLength = 64;
// 24 tables plus the catalog make 25 × 2 map rows. At 69 bytes plus a 2-byte slot each, that is
// 3550 bytes, within the 4082 bytes page 1 offers after its header.
constexpr int MaxTables = 24;   // their usage maps share page 1
// 512 bits, so one table can own at most 512 data pages; paginate enforces this.
constexpr int MapBits = 64 * 8; // pages one usage map row can describe
constexpr int ColumnEntrySize = 25;

// Type codes written into column entries. Int and Ole appear only in the catalog's columns; user
// columns are Long or Text.
enum Kind : quint8 { Int = 0x03, Long = 0x04, Text = 0x0A, Ole = 0x0B };

struct Col {
    QString name;
    Kind kind;
    // For text this is twice the character limit because values are stored as UCS-2: a
    // 40-character column gives 80.
    int bytes; // length in the row: fixed size, or the largest text in bytes
    bool fixed() const { return kind == Int || kind == Long; }
};

struct Layout {
    QString name;
    QList<Col> cols;
    QList<QByteArray> rows; // packed
    // Chooses the table-type byte written at offset 40 of the definition page.
    bool system = false;
    int tdefPage = 0;
    int firstDataPage = 0;
    QList<QList<QByteArray>> pages; // rows per data page
    // Assigned in Build before definitionOf runs, because the definition page stores a reference
    // to these rows.
    int mapRow = 0;                 // row of its owned-pages map on page 1; the free map follows
};

// Little-endian; the caller must make sure at and at + 1 lie inside b.
void put16(QByteArray &b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    put16(b, 0, v);
    return b;
}

// Each UTF-16 code unit becomes two little-endian bytes, with no terminator. A character outside
// the BMP stays as its two surrogates.
QByteArray ucs2(const QString &s)
{
    QByteArray b;
    b.reserve(s.size() * 2);
    for (QChar c : s)
        b += le16(c.unicode());
    return b;
}

// Plain RC4: the key schedule followed by the keystream XORed into the data, so the same key both
// masks and unmasks.
QByteArray rc4(const QByteArray &key, const QByteArray &data)
{
    std::array<quint8, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + quint8(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), 0);
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = char(quint8(data[n]) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

QByteArray definitionPage()
{
    // Page 0 is built at full page size with zeros, so every field not set here reads as 0.
    QByteArray p(PageSize, 0);
    p.replace(0, 4, QByteArray("\x00\x01\x00\x00", 4));
    p.replace(4, 16, QByteArray("Standard Jet DB\0", 16));
    p[0x14] = 0x01; // Jet 4
    // The 128 bytes from 0x18 are stored RC4-masked. A database key of 0 leaves every other page plain.
    QByteArray plain(128, 0);
    // Offsets are relative to 0x18 because plain starts there: the code page at 0x3c lands at
    // index 0x24.
    put16(plain, 0x3c - 0x18, 1252);  // code page
    put32(plain, 0x3e - 0x18, 0);     // database key
    put16(plain, 0x6e - 0x18, 0x409); // sort order: General
    // The whole 128-byte block is masked with the fixed 4-byte key before it is stored.
    p.replace(0x18, 128, rc4(QByteArray("\xC7\xDA\x39\x6B", 4), plain));
    return p;
}

// Rows are placed from the end of the page backwards, and slot i at 14 + 2i holds each row's
// start. For rows of 20 and 30 bytes the starts are 4076 and 4046, and the free count at offset 2
// is 4046 - 18 = 4028.
QByteArray dataPage(quint32 owner, const QList<QByteArray> &rows)
{
    QByteArray p(PageSize, 0);
    p[0] = 0x01;
    p[1] = 0x01;
    put32(p, 4, owner);
    put16(p, 12, quint16(rows.size()));
    int end = PageSize;
    for (int i = 0; i < rows.size(); ++i) {
        const int start = end - int(rows[i].size());
        p.replace(start, rows[i].size(), rows[i]);
        put16(p, DataPageHeader + 2 * i, quint16(start));
        end = start;
    }
    put16(p, 2, quint16(end - (DataPageHeader + 2 * int(rows.size()))));
    return p;
}

// The map is 69 bytes: byte 0 stays 0, bytes 1–4 hold the first page, and 512 bits follow, where
// bit i stands for page firstPage + i. For firstPage 5 and 3 pages, byte 5 becomes 0x07.
QByteArray usageMap(int firstPage, int pageCount)
{
    QByteArray m(1 + 4 + MapBits / 8, 0);
    put32(m, 1, quint32(firstPage));
    for (int i = 0; i < pageCount; ++i)
        m[5 + i / 8] = char(quint8(m[5 + i / 8]) | (1 << (i % 8)));
    return m;
}

QByteArray definitionOf(const Layout &t, quint32 rowCount)
{
    // The size is checked before anything is built: 63 header bytes, the 2-byte terminator and 8
    // spare, plus per column an entry, a length and the UCS-2 name.
    int size = 63 + 2 + 8;
    for (const Col &c : t.cols)
        size += ColumnEntrySize + 2 + int(c.name.size()) * 2;
    if (size > PageSize)
        throw Error(QStringLiteral("Table \"%1\" has too many columns for one definition page").arg(t.name));
    QByteArray p(PageSize, 0);
    p[0] = 0x02;
    p[1] = 0x01;
    int nvar = 0;
    for (const Col &c : t.cols)
        nvar += c.fixed() ? 0 : 1;
    // Row count of the table, as given by the caller.
    put32(p, 16, rowCount);
    p[40] = char(t.system ? 0x53 : 0x4E);
    put16(p, 41, quint16(t.cols.size()));
    put16(p, 43, quint16(nvar));
    put16(p, 45, quint16(t.cols.size()));
    put32(p, 47, 0); // logical indexes
    put32(p, 51, 0); // index entries
    // Low byte is the map row and the next byte page 1. With mapRow 2 the owned-pages map is 0x102
    // and the free-pages map 0x103.
    put32(p, 55, quint32((1 << 8) | t.mapRow));
    put32(p, 59, quint32((1 << 8) | (t.mapRow + 1)));
    int pos = 63;
    int fixedOffset = 0;
    int varNo = 0;
    for (int n = 0; n < t.cols.size(); ++n) {
        const Col &c = t.cols[n];
        QByteArray e(ColumnEntrySize, 0);
        e[0] = char(c.kind);
        put16(e, 5, quint16(n));
        put16(e, 9, quint16(n));
        if (c.fixed()) {
            // Fixed columns get consecutive offsets in the row's fixed part; a Long followed by an
            // Int sits at 0 and 4.
            put16(e, 21, quint16(fixedOffset));
            fixedOffset += c.bytes;
            e[15] = 0x03; // fixed length, may be null
        } else {
            // Variable columns are numbered among themselves in column order, the same order
            // packRow writes them in.
            put16(e, 7, quint16(varNo++));
            e[15] = 0x02; // may be null
            if (c.kind == Text)
                put16(e, 11, 0x409);
        }
        put16(e, 23, quint16(c.bytes));
        p.replace(pos, ColumnEntrySize, e);
        pos += ColumnEntrySize;
    }
    for (const Col &c : t.cols) {
        const QByteArray name = ucs2(c.name);
        put16(p, pos, quint16(name.size()));
        p.replace(pos + 2, name.size(), name);
        pos += 2 + int(name.size());
    }
    put16(p, pos, 0xFFFF);
    pos += 2;
    // Offset 8 holds the length of the definition after its first 8 bytes, and offset 2 holds what
    // remains free of the page.
    put32(p, 8, quint32(pos - 8));
    put16(p, 2, quint16(PageSize - pos - 8));
    return p;
}

// Jet 4 row: column count, fixed columns, variable columns, end of data, the variable columns'
// offsets last to first, their count, and the null mask (a set bit means "has a value").
QByteArray packRow(const QList<Col> &cols, const QList<Value> &values)
{
    // Example: a Long 1 and a Text "ab" give the count (2 bytes), 01 00 00 00, then "ab" at offset
    // 6 (4 bytes), end 10, offset 6, count 1, and the mask 0x03. That makes 17 bytes.
    QByteArray row = le16(quint16(cols.size()));
    QList<int> offsets;
    QByteArray mask((cols.size() + 7) / 8, 0);
    for (int n = 0; n < cols.size(); ++n) {
        // values must have at least cols.size() entries; layoutOf checks this for user rows.
        if (!std::holds_alternative<std::monostate>(values[n]))
            mask[n / 8] = char(quint8(mask[n / 8]) | (1 << (n % 8)));
        if (!cols[n].fixed())
            continue;
        // A NULL fixed column still takes its full width, filled with zeros; only its mask bit
        // tells it apart from 0.
        const qint32 v = std::holds_alternative<qint32>(values[n]) ? std::get<qint32>(values[n]) : 0;
        QByteArray f(cols[n].bytes, 0);
        if (cols[n].kind == Long)
            put32(f, 0, quint32(v));
        else
            put16(f, 0, quint16(v));
        row += f;
    }
    for (int n = 0; n < cols.size(); ++n) {
        if (cols[n].fixed())
            continue;
        // An offset is recorded even for a NULL or non-text value, which adds no bytes, so its
        // length reads as zero against the next offset.
        offsets << int(row.size());
        if (std::holds_alternative<QString>(values[n]))
            row += ucs2(std::get<QString>(values[n]));
    }
    // End of data, which also closes the last variable column.
    row += le16(quint16(row.size()));
    for (int i = int(offsets.size()) - 1; i >= 0; --i)
        row += le16(quint16(offsets[i]));
    row += le16(quint16(offsets.size()));
    return row + mask;
}

// Access refuses these in object names; mdbtools' SQL could not quote them either.
void checkName(const QString &name, const QString &what)
{
    // A name made only of blanks counts as no name.
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("%1 has no name").arg(what));
    if (name.size() > MaxNameLength)
        throw Error(QStringLiteral("%1 \"%2\": a name has at most %3 characters").arg(what, name).arg(MaxNameLength));
    if (name.front() == u' ')
        throw Error(QStringLiteral("%1 \"%2\": a name cannot start with a blank").arg(what, name));
    for (QChar c : name) {
        // Control characters are shown in the message as \x and two hex digits: a tab appears as
        // \x09.
        if (c.unicode() < 0x20 || QStringLiteral(".![]`").contains(c))
            throw Error(QStringLiteral("%1 \"%2\": a name cannot hold the character '%3'")
                            .arg(what, name,
                                 c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'))
                                                    : QString(c)));
    }
}

// Text form of a value for error messages; monostate prints as NULL.
QString valueText(const Value &v)
{
    if (std::holds_alternative<qint32>(v))
        return QString::number(std::get<qint32>(v));
    if (std::holds_alternative<QString>(v))
        return std::get<QString>(v);
    return QStringLiteral("NULL");
}

Layout layoutOf(const Table &table)
{
    const QString tableWhat = QStringLiteral("Table");
    // Checks run in order: table name, at least one column, each column name, column uniqueness
    // ignoring case, text sizes, then each row's length and values. The first failure is raised
    // and the rows are packed only if all pass.
    checkName(table.name, tableWhat);
    if (table.columns.isEmpty())
        throw Error(QStringLiteral("Table \"%1\" has no columns").arg(table.name));
    Layout t;
    t.name = table.name;
    QSet<QString> seen;
    for (const Column &c : table.columns) {
        checkName(c.name, QStringLiteral("A column of table \"%1\"").arg(table.name));
        if (seen.contains(c.name.toLower()))
            throw Error(QStringLiteral("Table \"%1\" has two columns named \"%2\"").arg(table.name, c.name));
        seen.insert(c.name.toLower());
        if (c.type == ColumnType::Long) {
            t.cols << Col{c.name, Long, 4};
        } else {
            if (c.size < 1 || c.size > 255)
                throw Error(
                    QStringLiteral("Column \"%1\" of table \"%2\": a text column holds 1 to 255 characters, not %3")
                        .arg(c.name, table.name)
                        .arg(c.size));
            // A size of 255 gives 510 bytes, the same width the catalog's Name column uses.
            t.cols << Col{c.name, Text, c.size * 2};
        }
    }
    for (int r = 0; r < table.rows.size(); ++r) {
        const QList<Value> &row = table.rows[r];
        if (row.size() != table.columns.size())
            throw Error(QStringLiteral("Row %1 of table \"%2\" has %3 values for %4 columns")
                            .arg(r + 1)
                            .arg(table.name)
                            .arg(row.size())
                            .arg(table.columns.size()));
        for (int n = 0; n < row.size(); ++n) {
            const Column &c = table.columns[n];
            const Value &v = row[n];
            // NULL always fits. A text's length is counted in UTF-16 code units against c.size, so
            // it fits exactly when it has c.size units.
            const bool fits = std::holds_alternative<std::monostate>(v) ||
                              (c.type == ColumnType::Long
                                   ? std::holds_alternative<qint32>(v)
                                   : std::holds_alternative<QString>(v) && std::get<QString>(v).size() <= c.size);
            if (!fits)
                throw Error(QStringLiteral("Row %1 of table \"%2\": the value \"%3\" does not suit column \"%4\" (%5)")
                                .arg(r + 1)
                                .arg(table.name, valueText(v), c.name,
                                     c.type == ColumnType::Long
                                         ? QStringLiteral("long integer")
                                         : QStringLiteral("text of at most %1 characters").arg(c.size)));
        }
        t.rows << packRow(t.cols, row);
    }
    return t;
}

// Fills data pages in row order; a table without rows still owns one empty page.
void paginate(Layout &t)
{
    // Starts with one empty page, so a table without rows still has a data page for its map and
    // definition to point to.
    t.pages = {{}};
    int used = DataPageHeader;
    for (int r = 0; r < t.rows.size(); ++r) {
        // Each row also needs its 2-byte slot, so the longest row that fits alone is 4096 - 14 - 2
        // = 4080 bytes.
        const int need = int(t.rows[r].size()) + 2;
        if (need > PageSize - DataPageHeader)
            throw Error(QStringLiteral("Row %1 of table \"%2\" is too long for one page").arg(r + 1).arg(t.name));
        // Greedy: a row that does not fit opens a new page, and pages are never revisited.
        if (used + need > PageSize) {
            t.pages.append(QList<QByteArray>());
            used = DataPageHeader;
        }
        t.pages.last() << t.rows[r];
        used += need;
    }
    if (t.pages.size() > MapBits)
        throw Error(
            QStringLiteral("Table \"%1\" is too large: it would need more than %2 pages").arg(t.name).arg(MapBits));
}

} // namespace

QByteArray Build(const QList<Table> &tables)
{
    // Checked first because page 1 has room for only MaxTables tables' maps; see MaxTables.
    if (tables.size() > MaxTables)
        throw Error(QStringLiteral("At most %1 tables fit in one file").arg(MaxTables));
    QList<Layout> user;
    // Seeded with the catalog's name in lower case, so a user table called MSysObjects, in any
    // case, is refused as a duplicate.
    QSet<QString> names{QStringLiteral("msysobjects")};
    for (const Table &table : tables) {
        // layoutOf runs before the duplicate check, so a bad name or row in a table is reported
        // before a clash of table names.
        user << layoutOf(table);
        if (names.contains(table.name.toLower()))
            throw Error(QStringLiteral("Two tables are named \"%1\"").arg(table.name));
        names.insert(table.name.toLower());
    }
    for (Layout &t : user)
        paginate(t);

    // The catalog lists itself and every table by the page of its definition.
    Layout catalog;
    catalog.name = QStringLiteral("MSysObjects");
    catalog.system = true;
    catalog.cols = {{QStringLiteral("Id"), Long, 4},
                    {QStringLiteral("Type"), Int, 2},
                    {QStringLiteral("Flags"), Long, 4},
                    {QStringLiteral("Name"), Text, 510},
                    {QStringLiteral("LvProp"), Ole, 0}};
    catalog.tdefPage = 2;
    int next = 3;
    // The catalog's rows hold page numbers, so its size is known before the pages are numbered.
    const int catalogPages = [&] {
        Layout probe = catalog;
        for (const Layout &t : user)
            probe.rows << packRow(catalog.cols, {qint32(0), qint32(1), qint32(0), t.name, {}});
        probe.rows << packRow(catalog.cols, {qint32(2), qint32(1), qint32(0), catalog.name, {}});
        paginate(probe);
        return int(probe.pages.size());
    }();
    // Example: with one catalog page and one user table of 2 data pages, the catalog's data is at
    // 3, the table's definition at 4 and its data at 5 and 6.
    catalog.firstDataPage = next;
    next += catalogPages;
    for (Layout &t : user) {
        t.tdefPage = next++;
        t.firstDataPage = next;
        next += int(t.pages.size());
    }
    // Flags 0x80000002 mark a system table.
    catalog.rows << packRow(catalog.cols, {qint32(2), qint32(1), qint32(0x80000002u), catalog.name, {}});
    for (const Layout &t : user)
        catalog.rows << packRow(catalog.cols, {qint32(t.tdefPage), qint32(1), qint32(0), t.name, {}});
    // Repaginating fills in catalog.pages; only catalog.rows was set before.
    paginate(catalog);

    QList<QByteArray> maps;
    // The catalog comes first so its definition page lands at page 2, where catalog.tdefPage says
    // it is.
    QList<Layout *> all{&catalog};
    for (Layout &t : user)
        all << &t;
    for (Layout *t : all) {
        // mapRow is the index of the owned-pages row; the free-pages copy goes right after it at
        // mapRow + 1.
        t->mapRow = int(maps.size());
        const QByteArray map = usageMap(t->firstDataPage, int(t->pages.size()));
        maps << map << map; // every page of ours has room left as far as a writer is concerned
    }

    QByteArray file = definitionPage();
    // Page 1 carries the maps as the rows of a data page, with owner 0.
    file += dataPage(0, maps);
    for (Layout *t : all) {
        // The order here must match the numbering above: for each table its definition page, then
        // its data pages.
        file += definitionOf(*t, quint32(t->rows.size()));
        for (const QList<QByteArray> &rows : t->pages)
            file += dataPage(quint32(t->tdefPage), rows);
    }
    return file;
}

void WriteFile(const QString &path, const QList<Table> &tables)
{
    // Build runs before the file is opened, so invalid tables raise their Error without touching
    // path.
    const QByteArray bytes = Build(tables);
    QSaveFile out(path);
    // If QSaveFile fails to open, to write every byte or to commit, the target keeps its old
    // contents and the Error carries QSaveFile's reason.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Error(QStringLiteral("Unable to write %1: %2").arg(path, out.errorString()));
}

} // namespace jet4
