// Files of the Jet 4 writer, read back by mdbtools' own programs and by the data-access layer.
#include "platform/dac/Connection.h"
#include "platform/dac/DataSet.h"
#include "platform/core/Error.h"
#include "support/TestMain.h"
#include "tools/jet4/Jet4Writer.h"

#include <QProcess>

using jet4::Column;
using jet4::ColumnType;
using jet4::Table;
using jet4::Value;

namespace {

// Result of one child process. code stays -1 when the process did not finish within the wait or
// did not exit normally, so a comparison with 0 or 1 then fails.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Starts the program and writes input to its standard input. It then closes the write channel even
// when input is empty, so a tool reading "-" sees end of input instead of waiting. It waits up to
// 30 seconds and returns both outputs decoded as UTF-8.
Run run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    Run r;
    // On timeout r keeps code -1 and empty outputs.
    if (!p.waitForFinished(30000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// What mdb-export prints for the rows: CSV, text quoted, NULL and the empty text as nothing.
QString exported(const QList<QList<Value>> &rows, const QStringList &header)
{
    // The header comes first, then one line per row. For example, {7, "a\"b", NULL} becomes
    // 7,"a""b", with an empty last field.
    QString out = header.join(u',') + u'\n';
    for (const QList<Value> &row : rows) {
        QStringList fields;
        for (const Value &v : row) {
            // An empty QString falls through to the last branch together with monostate, because
            // mdb-export prints both as nothing.
            if (std::holds_alternative<qint32>(v))
                fields << QString::number(std::get<qint32>(v));
            else if (std::holds_alternative<QString>(v) && !std::get<QString>(v).isEmpty())
                fields << u'"' + QString(std::get<QString>(v)).replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                fields << QString();
        }
        out += fields.join(u',') + u'\n';
    }
    return out;
}

// Returns the message of the Error that Build raises, or an empty string when Build accepts the
// tables. Callers test the result with contains(), so an accepted input fails their check.
QString errorOf(const QList<Table> &tables)
{
    try {
        jet4::Build(tables);
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

} // namespace

// dir lives as long as the test object, so every .mdb file written here lands in one temporary
// directory that QTemporaryDir removes at the end.
class TestJet4Writer : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Path of the command-line tool, fixed at build time through TARVOK_MKMDB and started through
    // run().
    const QString mkmdb = QStringLiteral(TARVOK_MKMDB);

private slots:
    void initTestCase()
    {
        // Every later test runs mdbtools programs, so a missing mdb-export fails the run once
        // instead of failing every comparison.
        if (QStandardPaths::findExecutable("mdb-export").isEmpty())
            QFAIL("mdbtools is not installed (scripts/install-deps installs it)");
    }

    void readByMdbtools_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rowCount");
        QTest::newRow("no rows") << "Tbl_Tarvok" << 0;
        QTest::newRow("a few") << "docs" << 5;
        QTest::newRow("name with a blank") << "dossier table" << 3;
        // 2500 rows cannot fit on one 4096-byte data page, so the writer must spread them over
        // several pages and the reader must follow them all.
        QTest::newRow("several pages") << "big" << 2500;
    }
    void readByMdbtools()
    {
        QFETCH(QString, table);
        QFETCH(int, rowCount);
        const QList<Column> columns{
            {"id", ColumnType::Long}, {"cp", ColumnType::Text, 40}, {"nfile", ColumnType::Text}};
        // The five samples cover Persian text, an embedded comma and quotes, a NULL text, a NULL
        // id with an empty text, the smallest qint32, and texts that fill their declared sizes (40
        // for cp, the default 255 for nfile).
        const QList<QList<Value>> samples{{qint32(1), QString("CP-1"), QString("file one")},
                                          {qint32(2), QString("شماره پرونده"), QString("a, \"quoted\" text")},
                                          {qint32(3), QString("CP-3"), Value{}},
                                          {Value{}, QString(""), QString("id is null")},
                                          {qint32(-2147483647 - 1), QString(40, u'x'), QString(255, u'ی')}};
        QList<QList<Value>> rows;
        for (int i = 0; i < rowCount; ++i) {
            // Samples repeat in a cycle. After the first five rows the id is replaced by the row
            // index: i = 7 reuses sample 2 with id 7, and i = 8 gives the NULL-id sample the id 8.
            QList<Value> row = samples[i % samples.size()];
            if (i >= samples.size())
                row[0] = qint32(i);
            rows << row;
        }
        const QString path = dir.filePath(table + ".mdb");
        jet4::WriteFile(path, {{table, columns, rows}});

        // Each mdbtools program reads the file on its own: the version, the table list (one name
        // per line with -1), the row count, and then the full CSV export, compared with what
        // exported() predicts.
        const Run ver = run("mdb-ver", {path});
        QCOMPARE(ver.out.trimmed(), "JET4");
        const Run tables = run("mdb-tables", {"-1", path});
        QCOMPARE(tables.out, table + u'\n');
        const Run count = run("mdb-count", {path, table});
        QCOMPARE(count.out.trimmed(), QString::number(rowCount));
        const Run csv = run("mdb-export", {path, table});
        QCOMPARE(csv.code, 0);
        QCOMPARE(csv.out, exported(rows, {"id", "cp", "nfile"}));
    }

    // Two tables, one of them without rows, must come back through the data-access layer in order,
    // with their field names and the single row's values.
    void readByTheLayer()
    {
        const QString path = dir.filePath("two.mdb");
        jet4::WriteFile(path, {{"Tbl_Tarvok",
                                {{"id", ColumnType::Long}, {"filenumber", ColumnType::Text}},
                                {{qint32(7), QString("1007")}}},
                               {"other", {{"x", ColumnType::Text, 10}}, {}}});
        dac::Connection c;
        c.SetProviderName("Access");
        c.SetDatabase(path);
        c.Connect();
        QCOMPARE(c.GetTableNames(), QStringList({"Tbl_Tarvok", "other"}));
        QCOMPARE(c.GetFieldNames("Tbl_Tarvok"), QStringList({"id", "filenumber"}));
        dac::Query q;
        q.SetConnection(&c);
        q.SetSQL("select * from [Tbl_Tarvok]");
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(q.FieldByName("id").Value().toInt(), 7);
        QCOMPARE(q.FieldByName("filenumber").AsString(), "1007");
        q.SetSQL("select * from other");
        q.Open();
        QCOMPARE(q.RecordCount(), 0);
        QCOMPARE(q.FieldNames(), QStringList{"x"});
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QList<Table>>("tables");
        QTest::addColumn<QString>("message");
        const QList<Column> one{{"id", ColumnType::Long}};
        // Each row pairs an input that must be refused with a fragment of the message Build must
        // raise.
        QTest::newRow("no table name") << QList<Table>{{"", one, {}}} << "Table has no name";
        QTest::newRow("bracket in name") << QList<Table>{{"a]b", one, {}}} << "cannot hold the character ']'";
        QTest::newRow("dot in column") << QList<Table>{{"t", {{"a.b", ColumnType::Long}}, {}}}
                                       << "cannot hold the character '.'";
        QTest::newRow("leading blank") << QList<Table>{{" t", one, {}}} << "cannot start with a blank";
        QTest::newRow("long name") << QList<Table>{{QString(65, u'n'), one, {}}} << "at most 64 characters";
        QTest::newRow("no columns") << QList<Table>{{"t", {}, {}}} << "Table \"t\" has no columns";
        QTest::newRow("same column twice")
            << QList<Table>{{"t", {{"ID", ColumnType::Long}, {"id", ColumnType::Text}}, {}}}
            << "two columns named \"id\"";
        // Table names are compared case-insensitively, so "t" and "T" clash, and the message names
        // the later one.
        QTest::newRow("same table twice")
            << QList<Table>{{"t", one, {}}, {"T", one, {}}} << "Two tables are named \"T\"";
        // The catalog's own name is reserved in that same set, so using it gives the
        // duplicate-table message.
        QTest::newRow("catalogue name") << QList<Table>{{"MSysObjects", one, {}}}
                                        << "Two tables are named \"MSysObjects\"";
        QTest::newRow("text size 0") << QList<Table>{{"t", {{"c", ColumnType::Text, 0}}, {}}}
                                     << "1 to 255 characters, not 0";
        QTest::newRow("text size 256") << QList<Table>{{"t", {{"c", ColumnType::Text, 256}}, {}}}
                                       << "1 to 255 characters, not 256";
        // Row numbers in messages count from 1.
        QTest::newRow("short row") << QList<Table>{{"t",
                                                    {{"a", ColumnType::Long}, {"b", ColumnType::Long}},
                                                    {{qint32(1)}}}}
                                   << "Row 1 of table \"t\" has 1 values for 2 columns";
        QTest::newRow("text in long")
            << QList<Table>{{"t", one, {{qint32(1)}, {QString("x")}}}}
            << "Row 2 of table \"t\": the value \"x\" does not suit column \"id\" (long integer)";
        QTest::newRow("text too long") << QList<Table>{{"t", {{"c", ColumnType::Text, 3}}, {{QString("abcd")}}}}
                                       << "(text of at most 3 characters)";
        QTest::newRow("column without a name")
            << QList<Table>{{"t", {Column{}}, {}}} << "A column of table \"t\" has no name";
    }
    void refusesBadInput()
    {
        QFETCH(QList<Table>, tables);
        QFETCH(QString, message);
        const QString got = errorOf(tables);
        QVERIFY2(got.contains(message), qPrintable(got));
    }

    // Each column entry costs 25 + 2 + 2 × name length. These names have 25 or 26 characters, so
    // an entry costs 77 or 79 bytes. Sixty columns plus the 73-byte fixed part come to 4793 bytes,
    // more than one 4096-byte definition page.
    void refusesTooManyColumnsForOnePage()
    {
        QList<Column> columns;
        for (int i = 0; i < 60; ++i)
            columns << Column{QStringLiteral("column_with_a_long_name_%1").arg(i), ColumnType::Long};
        const QString got = errorOf({{"wide", columns, {}}});
        QVERIFY2(got.contains("too many columns"), qPrintable(got));
    }

    // --- the tool

    void toolWritesRowsFromCsv()
    {
        const QString path = dir.filePath("tool.mdb");
        // The input mixes LF and CRLF endings and has a quoted field holding a comma and doubled
        // quotes. It also has an empty unquoted id (NULL) beside "" (empty text), and a last line
        // whose text field is empty (NULL).
        const QByteArray csv = "1,\"1001\"\n2,\"پرونده, \"\"دو\"\"\"\r\n,\"\"\n4,\n";
        const Run r =
            run(mkmdb,
                {"--table", "Tbl_Tarvok", "--column", "id:long", "--column", "filenumber:text:50", "--rows", "-", path},
                csv);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const Run out = run("mdb-export", {path, "Tbl_Tarvok"});
        // Line three exports as a bare comma: a NULL id and an empty text both print as nothing.
        QCOMPARE(out.out, "id,filenumber\n1,\"1001\"\n2,\"پرونده, \"\"دو\"\"\"\n,\n4,\n");
    }

    void toolLeavesExistingFiles_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("replaced");
        // Without an option the tool exits 1 and leaves the file alone. --keep-existing exits 0
        // without writing, and --force replaces the file.
        QTest::newRow("refuses") << QStringList{} << 1 << false;
        QTest::newRow("keep-existing") << QStringList{"--keep-existing"} << 0 << false;
        QTest::newRow("force") << QStringList{"--force"} << 0 << true;
    }
    void toolLeavesExistingFiles()
    {
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(bool, replaced);
        const QString path = dir.filePath("existing.mdb");
        // Removing first lets every data row start from the same known contents, whatever the
        // previous row did.
        QFile::remove(path);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("records of a real database");
        }
        const Run r = run(mkmdb, options + QStringList{"--table", "t", "--column", "id:long", path});
        QCOMPARE(r.code, code);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // replaced is judged only by whether the bytes differ from the text written above.
        QCOMPARE(f.readAll() != "records of a real database", replaced);
    }

    void toolErrorsLoseNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad column type") << QStringList{"--column", "id:date"} << QByteArray() << "write NAME:long";
        QTest::newRow("bad size") << QStringList{"--column", "c:text:big"} << QByteArray() << "is not a number";
        // Line numbers in these messages count CSV records, starting at 1.
        QTest::newRow("not a number") << QStringList{"--column", "id:long", "--rows", "-"} << QByteArray("12x\n")
                                      << "line 1: \"12x\" is not a long integer";
        QTest::newRow("field count") << QStringList{"--column", "id:long", "--rows", "-"} << QByteArray("1\n2,3\n")
                                     << "line 2: 2 fields for 1 columns";
        QTest::newRow("open quote") << QStringList{"--column", "c:text", "--rows", "-"} << QByteArray("\"abc\n")
                                    << "not closed";
        QTest::newRow("too long") << QStringList{"--column", "c:text:2", "--rows", "-"} << QByteArray("\"abc\"\n")
                                  << "at most 2 characters";
    }
    void toolErrorsLoseNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, csv);
        QFETCH(QString, message);
        const QString path = dir.filePath("kept.mdb");
        jet4::WriteFile(path, {{"t", {{"c", ColumnType::Text}}, {{QString("kept")}}}});
        // --force is always given, so only the bad column or rows can stop the write. The export
        // afterwards proves that the previous file and its single row survived.
        const Run r = run(mkmdb, QStringList{"--force", "--table", "t"} + args + QStringList{path}, csv);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(run("mdb-export", {path, "t"}).out, "c\n\"kept\"\n");
    }
};

TARVOK_TEST_MAIN(TestJet4Writer)
#include "tst_jet4writer.moc"
