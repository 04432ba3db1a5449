// tarvok-mdbreader: reads an Access file with mdbtools on behalf of the program, in a process of its
// own, so that a damaged file that brings libmdb down takes only this process with it.
//
//   tarvok-mdbreader <file> open            checks that the file and its catalogue can be read
//   tarvok-mdbreader <file> tables          {"names": [user table names]}
//   tarvok-mdbreader <file> columns <table> {"names": [column names]}
//   tarvok-mdbreader <file> select          runs the SQL text read from stdin:
//                                           {"names": [...], "rows": [[text, number or null], ...]}
//
// Answers go to stdout as JSON with exit code 0; a failure writes {"error": message} there and
// exits 1 (stderr carries libmdb's own warnings).
#include "MdbReader.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: tarvok-mdbreader <file> open|tables|columns <table>|select\n", stderr);
        return 1;
    }
    QByteArray input;
    if (QByteArray(argv[2]) == "select") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            std::fputs("The query text cannot be read", stderr);
            return 1;
        }
        input = in.readAll();
    }
    try {
        const QJsonObject answer =
            mdbreader::Answer(argv[1], argv[2], argc >= 4 ? QByteArray(argv[3]) : QByteArray(), input);
        const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        std::fflush(stdout);
    } catch (const mdbreader::ReadError &e) {
        // On stdout: libmdb writes its own warnings to stderr.
        const QJsonObject error{{QStringLiteral("error"), e.message()}};
        const QByteArray json = QJsonDocument(error).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 1;
    }
    // The process ends here; the operating system frees what libmdb holds.
    return 0;
}
