// tarvok-mkmdb: writes an Access (Jet 4) file with one table. The build uses it for the empty local
// database beside the program; tests use it for fixtures.
//
//   tarvok-mkmdb --table Tbl_Tarvok --column id:long --column filenumber:text:255 out.mdb
//   tarvok-mkmdb --table docs --column id:long --column cp:text:50 --rows rows.csv out.mdb
//
// Rows come as CSV (RFC 4180, no header line, "-" for standard input), fields in column order:
// an empty unquoted field is NULL, a quoted one is text. This is the form mdb-export writes.
#include "tools/jet4/Jet4Writer.h"

#include "platform/core/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

// quoted tells a quoted empty field (empty text) apart from an empty unquoted one (NULL).
struct CsvField {
    QString text;
    bool quoted = false;
};

// Splits CSV text into records; raises Error on an unterminated quote.
QList<QList<CsvField>> parseCsv(const QString &text)
{
    QList<QList<CsvField>> records;
    QList<CsvField> record;
    CsvField field;
    bool inQuotes = false;
    // Set by any comma, quote or character, so a record of only "" or "," is kept while a blank
    // line is dropped.
    bool any = false; // something seen on the current record
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                // A doubled quote inside quotes stands for one quote and consumes both characters.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field.text += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.text += c;
            }
            continue;
        }
        // A quote also opens quoting in the middle of a field. The text before it stays, and the
        // whole field counts as quoted.
        if (c == u'"') {
            inQuotes = true;
            field.quoted = true;
            any = true;
        } else if (c == u',') {
            record << field;
            field = {};
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            // CRLF counts as one line break; a lone CR ends a record as well.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            // Blank lines add no record. Skipping them shifts the record numbers that readRows
            // reports as lines.
            if (any || !field.text.isEmpty()) {
                record << field;
                records << record;
            }
            record.clear();
            field = {};
            any = false;
        } else {
            field.text += c;
            any = true;
        }
    }
    // Reaching the end of the text while still inside quotes is refused instead of being taken as
    // a field.
    if (inQuotes)
        throw Error(QStringLiteral("Rows: a quoted field is not closed"));
    // The last record is kept even without a final line break; "4," gives two fields, the second
    // empty.
    if (any || !field.text.isEmpty()) {
        record << field;
        records << record;
    }
    return records;
}

jet4::Column parseColumn(const QString &text)
{
    // Splitting on ':' means a name holding ':' gives too many parts and is refused with the usage
    // message.
    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        throw Error(QStringLiteral("Column \"%1\": write NAME:long or NAME:text[:SIZE]").arg(text));
    jet4::Column c;
    c.name = parts[0];
    const QString type = parts[1].toLower();
    // long takes no size, so id:long:4 falls to the error branch.
    if (type == u"long" && parts.size() == 2) {
        c.type = jet4::ColumnType::Long;
    } else if (type == u"text") {
        c.type = jet4::ColumnType::Text;
        if (parts.size() == 3) {
            bool ok = false;
            // Only the number is checked here. The range 1 to 255 and the name are checked later
            // by Build, which raises its own message.
            c.size = parts[2].toInt(&ok);
            if (!ok)
                throw Error(QStringLiteral("Column \"%1\": the size \"%2\" is not a number").arg(text, parts[2]));
        }
    } else {
        throw Error(QStringLiteral("Column \"%1\": write NAME:long or NAME:text[:SIZE]").arg(text));
    }
    return c;
}

QList<QList<jet4::Value>> readRows(const QString &source, const QList<jet4::Column> &columns)
{
    // "-" reads standard input, and any other value is a file path. The file is read whole and
    // decoded as UTF-8.
    QFile file;
    if (source == u"-" ? !file.open(stdin, QIODevice::ReadOnly)
                       : (file.setFileName(source), !file.open(QIODevice::ReadOnly)))
        throw Error(QStringLiteral("Unable to read %1: %2").arg(source, file.errorString()));
    const QList<QList<CsvField>> records = parseCsv(QString::fromUtf8(file.readAll()));
    QList<QList<jet4::Value>> rows;
    for (int r = 0; r < records.size(); ++r) {
        // Every record must have exactly one field per column. Otherwise the error names the
        // record, counted from 1.
        if (records[r].size() != columns.size())
            throw Error(QStringLiteral("Rows, line %1: %2 fields for %3 columns")
                            .arg(r + 1)
                            .arg(records[r].size())
                            .arg(columns.size()));
        QList<jet4::Value> row;
        for (int n = 0; n < columns.size(); ++n) {
            const CsvField &f = records[r][n];
            // An empty unquoted field is NULL in any column. A quoted empty field in a long column
            // reaches toInt and is refused.
            if (!f.quoted && f.text.isEmpty()) {
                row << jet4::Value{};
            } else if (columns[n].type == jet4::ColumnType::Long) {
                bool ok = false;
                // Surrounding blanks are allowed. toInt fails on any other character and on values
                // outside the qint32 range.
                const qint32 v = f.text.trimmed().toInt(&ok);
                if (!ok)
                    throw Error(QStringLiteral("Rows, line %1: \"%2\" is not a long integer for column \"%3\"")
                                    .arg(r + 1)
                                    .arg(f.text, columns[n].name));
                row << jet4::Value{v};
            } else {
                row << jet4::Value{f.text};
            }
        }
        rows << row;
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes an Access (Jet 4) database file with one table."));
    parser.addHelpOption();
    const QCommandLineOption table(QStringLiteral("table"), QStringLiteral("Name of the table."),
                                   QStringLiteral("name"));
    const QCommandLineOption column(
        QStringLiteral("column"),
        QStringLiteral("A column, in order: NAME:long or NAME:text[:SIZE] (SIZE 1-255, 255 by default)."),
        QStringLiteral("column"));
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("CSV file of rows, or - for standard input."),
                                  QStringLiteral("file"));
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("Replace an existing file."));
    const QCommandLineOption keep(QStringLiteral("keep-existing"),
                                  QStringLiteral("Leave an existing file as it is and succeed."));
    parser.addOptions({table, column, rows, force, keep});
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The database file to write."));
    parser.process(app);

    QTextStream err(stderr);
    const QStringList outputs = parser.positionalArguments();
    // Usage errors return 2 after printing the help text, unlike runtime errors, which return 1.
    if (outputs.size() != 1 || !parser.isSet(table) || !parser.isSet(column)) {
        err << parser.helpText();
        return 2;
    }
    const QString output = outputs.front();
    try {
        // The existing-file check runs before columns and rows are parsed, so --keep-existing
        // succeeds without checking the rest. When both options are given, --keep-existing wins
        // over --force.
        if (QFileInfo::exists(output)) {
            if (parser.isSet(keep))
                return 0;
            if (!parser.isSet(force))
                throw Error(QStringLiteral("%1 exists; give --force to replace it").arg(output));
        }
        jet4::Table t;
        t.name = parser.value(table);
        // Columns keep the order of the --column options, and CSV fields are matched to them in
        // that order.
        for (const QString &text : parser.values(column))
            t.columns << parseColumn(text);
        if (parser.isSet(rows))
            t.rows = readRows(parser.value(rows), t.columns);
        // Any parse or Build error is raised before this write, so a file being replaced with
        // --force stays as it was.
        jet4::WriteFile(output, {t});
    } catch (const Error &e) {
        err << "tarvok-mkmdb: " << e.message() << "\n";
        return 1;
    }
    return 0;
}
