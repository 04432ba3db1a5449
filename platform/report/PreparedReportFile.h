#pragma once

#include "Report.h"

namespace report {

// Prepared reports on disk (".tpr"): a report template, gzip-compressed like a compressed
// template, with one page per prepared page and every object lying on the page itself at its
// printed place, memos holding their worked-out text (expressions off) and their font written
// out, pictures embedded, the outline as TarvokOutline elements of the page. The root carries
// TarvokPrepared="1". Preparing such a file gives back the same pages, and the designer opens it
// like any template.
class PreparedReportFile {
public:
    static QString Suffix() { return QStringLiteral("tpr"); }

    // Writes the pages (replacing the file only once complete); Error with the reason otherwise.
    static void Save(const PreparedReport &pages, const QString &path);
    // Reads a file written by Save; Error when it cannot be read or is no prepared report.
    static PreparedReport Open(const QString &path);
    // The file as the template it is (Open prepares it); Error as for Open.
    static std::unique_ptr<Report> Load(const QString &path);

    // The prepared pages as a template (all pages, or only `onlyPage`).
    static std::unique_ptr<Node> AsTemplate(const PreparedReport &pages, int onlyPage = -1);
    // A template's pages prepared: what Open does after reading the file.
    static PreparedReport FromTemplate(Report &report);
};

} // namespace report
