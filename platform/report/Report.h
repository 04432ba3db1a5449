#pragma once

#include "ReportNode.h"
#include "ReportObjects.h"

#include <QImage>

namespace report {

// One object placed on an output page; `node` stays valid however the report changes later.
struct PreparedObject {
    std::shared_ptr<const Node> node;
    QPointF offset; // of the object's band, inside the margins
    QString text;   // a memo's text with its expressions worked out
    int line = 1;   // the band's row, for [Line#]
};

// A line of the report's outline: a band's OutlineText, where the band was printed.
struct OutlineEntry {
    QString text;
    double top = 0; // units inside the margins
};

struct PreparedPage {
    PageSetup setup;
    std::shared_ptr<const Node> page; // colour, background picture and frame
    std::vector<PreparedObject> objects;
    std::vector<OutlineEntry> outline;
};

// The output pages of a prepared report, independent of the report that made them.
class PreparedReport {
public:
    std::vector<PreparedPage> pages;

    int Count() const { return int(pages.size()); }
    // Draws page `index` on a painter in template units (96-dpi pixels) whose origin is the
    // paper's top-left corner.
    // `screen` draws pictures smoothly from decodes no larger than what is shown.
    void RenderPage(QPainter &p, int index, bool screen = false) const;
    // The page as a picture at `dpi` dots per inch (white paper).
    QImage RenderImage(int index, double dpi = 96, bool screen = false) const;
};

// A report: the template's element tree, the operations the print window uses on it, and the
// output pages of its last preparation.
class Report {
public:
    Report(); // a blank A4 portrait report with 10 mm margins

    // Loads a template. A missing file returns false and leaves the report as it was; anything
    // there that cannot be read as a report (a folder too) raises Error with the reason.
    bool LoadFromFile(const QString &path);
    void LoadFromData(const QByteArray &bytes, const QString &sourceName);
    // Writes the template (replacing the file only when complete) and remembers the name.
    void SaveToFile(const QString &path);
    QByteArray SaveToData() const;
    QString FileName() const { return fileName; }

    Node *Root() const { return root.get(); }
    void SetRoot(std::unique_ptr<Node> newRoot);
    std::vector<Node *> Pages() const;

    // The page, band or object of that name, or nullptr.
    Node *FindObject(QStringView name) const;
    // A name no object has yet: `base` followed by the lowest free number from 1.
    QString UniqueName(const QString &base) const;

    // PrintOptions.ShowDialog: the print dialog comes before printing.
    bool ShowPrintDialog() const;
    void SetShowPrintDialog(bool show);
    double PreviewZoom() const; // PreviewOptions.Zoom, 1 = 100 %

    // Lays the report out into output pages; `clearLastReport` false appends to the pages of
    // the last preparation.
    void PrepareReport(bool clearLastReport = true);
    const PreparedReport &PreparedPages() const { return prepared; }

    static std::unique_ptr<Node> BlankReport();

private:
    std::unique_ptr<Node> root;
    QString fileName;
    bool compressed = false;
    PreparedReport prepared;
};

// Days since 1899-12-30 with the time as a fraction: the format's dates.
double ReportDate(const QDateTime &time);

} // namespace report
