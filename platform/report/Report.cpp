/*
 * Keeps a report template as a node tree: a blank one by default, or one loaded from a file or
 * from bytes and saved back in the same compression. PrepareReport lays each visible template page
 * out into PreparedReport pages through PageBuilder. Bands are stacked from top to bottom, page
 * headers and footers are added, and a new page starts when a band no longer fits. A second pass
 * then expands page numbers, dates and line numbers in memo and outline texts, because the total
 * page count is only known at that point. PreparedReport finally renders a page onto a painter or
 * into an image at a given resolution.
 */
#include "Report.h"

#include "ReportFile.h"
#include "ReportPainter.h"
#include "ReportValues.h"

#include "platform/storage/DurableFile.h"
#include "platform/core/Error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <map>

namespace report {

std::unique_ptr<Node> Report::BlankReport()
{
    auto report = std::make_unique<Node>(QStringLiteral("TfrxReport"));
    report->set(QStringLiteral("PreviewOptions.Buttons"), QStringLiteral("4095"));
    report->set(QStringLiteral("PreviewOptions.Zoom"), QStringLiteral("1"));
    report->set(QStringLiteral("PrintOptions.Printer"), QStringLiteral("Default"));
    report->set(QStringLiteral("ReportOptions.CreateDate"), FormatFloat(ReportDate(QDateTime::currentDateTime())));
    report->append(std::make_unique<Node>(QStringLiteral("Datasets")));
    report->append(std::make_unique<Node>(QStringLiteral("Variables")));
    report->append(std::make_unique<Node>(QStringLiteral("Styles")));
    auto page = std::make_unique<Node>(QStringLiteral("TfrxReportPage"));
    page->set(QStringLiteral("Name"), QStringLiteral("Page1"));
    page->set(QStringLiteral("PaperWidth"), QStringLiteral("210"));
    page->set(QStringLiteral("PaperHeight"), QStringLiteral("297"));
    page->set(QStringLiteral("PaperSize"), QStringLiteral("9"));
    for (const char *margin : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
        page->set(QString::fromLatin1(margin), QStringLiteral("10"));
    report->append(std::move(page));
    return report;
}

// Every report starts from the blank template, so root is never null after construction.
Report::Report() : root(BlankReport()) {}

bool Report::LoadFromFile(const QString &path)
{
    const QFileInfo info(path);
    // A missing file returns false, while a path that exists but cannot be read throws. fileName
    // changes only after a successful load.
    if (!info.exists())
        return false;
    QFile file(path);
    if (!info.isFile())
        throw Error(QStringLiteral("The report template \"%1\" cannot be opened: it is no file").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The report template \"%1\" cannot be opened: %2").arg(path, file.errorString()));
    LoadFromData(file.readAll(), path);
    fileName = path;
    return true;
}

void Report::LoadFromData(const QByteArray &bytes, const QString &sourceName)
{
    bool gz = false;
    // The tree is parsed into a local first, so a parse error or a rejected dot-matrix template
    // leaves the current template untouched.
    std::unique_ptr<Node> tree = ParseReportFile(bytes, sourceName, &gz);
    if (Flag(*tree, u"DotMatrixReport", false))
        throw Error(QStringLiteral("The report template \"%1\" is a character-mode (dot-matrix) report, which this "
                                   "program does not print.")
                        .arg(sourceName));
    root = std::move(tree);
    compressed = gz;
    fileName = sourceName;
}

QByteArray Report::SaveToData() const
{
    return WriteReportFile(*root, compressed);
}

void Report::SaveToFile(const QString &path)
{
    // A failed write is rethrown as Error with the path, and fileName keeps its old value.
    try {
        DurableFile::Write(path, SaveToData());
    } catch (const DurableFile::WriteFailure &failure) {
        throw Error(QStringLiteral("The report template \"%1\" cannot be saved: %2").arg(path, failure.reason()));
    }
    fileName = path;
}

void Report::SetRoot(std::unique_ptr<Node> newRoot)
{
    root = std::move(newRoot);
}

std::vector<Node *> Report::Pages() const
{
    std::vector<Node *> pages;
    // Only direct children of the root whose kind is Page are returned, in document order.
    for (const auto &child : root->children)
        if (KindOf(*child) == Kind::Page)
            pages.push_back(child.get());
    return pages;
}

Node *Report::FindObject(QStringView name) const
{
    if (name.isEmpty())
        return nullptr;
    Node *found = nullptr;
    // Pages and everything on them (dialog pages included); not datasets or variables.
    for (const auto &child : root->children) {
        // Only children whose tag ends in "Page" are searched, including dialog pages. The first
        // match in document order wins, and a page matches by its own name before its contents are
        // searched.
        if (!child->tag.endsWith(u"Page"))
            continue;
        if (child->name() == name)
            return child.get();
        ForEachDescendant(child.get(), [&](Node *node) {
            if (!found && node->name() == name)
                found = node;
        });
        if (found)
            return found;
    }
    return nullptr;
}

QString Report::UniqueName(const QString &base) const
{
    // Tries base1, base2 and so on until no object has the name, e.g. "Memo" gives "Memo1" when it
    // is free.
    for (int i = 1;; ++i) {
        const QString name = base + QString::number(i);
        if (!FindObject(name))
            return name;
    }
}

bool Report::ShowPrintDialog() const
{
    return Flag(*root, u"PrintOptions.ShowDialog", true);
}

void Report::SetShowPrintDialog(bool show)
{
    SetFlag(*root, QStringLiteral("PrintOptions.ShowDialog"), show, true);
}

double Report::PreviewZoom() const
{
    const double zoom = Num(*root, u"PreviewOptions.Zoom", 1);
    // Stored zooms outside (0.05, 20), including 0 and negative values, fall back to 1.
    return zoom > 0.05 && zoom < 20 ? zoom : 1;
}

double ReportDate(const QDateTime &time)
{
    // Counts days since 30 December 1899 plus the fraction of the day, e.g. 1 January 1900 at noon
    // gives 2 + 0.5 = 2.5.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return double(epoch.daysTo(time)) + time.time().msecsSinceStartOfDay() / 86400000.0;
}

namespace {

// Per-object values for the expansion pass: 1-based page number, page total and the band's row
// number.
struct Context {
    int page = 1, total = 1, line = 1;
};

// [Page#], [TotalPages#], [Date], [Time], [Line#]; what is not known stays as written.
QString Expand(const Node &memo, const QString &text, const Context &c)
{
    // ExpressionDelimiters is split at the comma and used only when it yields exactly two
    // non-empty parts; otherwise square brackets apply.
    if (!Flag(memo, u"AllowExpressions", true))
        return text;
    QString open = QStringLiteral("["), close = QStringLiteral("]");
    const QStringList delimiters = memo.value(u"ExpressionDelimiters", QStringLiteral("[,]")).split(u',');
    if (delimiters.size() == 2 && !delimiters[0].isEmpty() && !delimiters[1].isEmpty())
        open = delimiters[0], close = delimiters[1];
    QString out;
    qsizetype at = 0;
    // Example: "Page [Page#] of [TotalPages#]" on page 2 of 5 gives "Page 2 of 5". Unknown
    // expressions such as "[Foo]" are copied with their delimiters, and an unclosed opener copies
    // the rest of the text unchanged.
    while (true) {
        const qsizetype start = text.indexOf(open, at);
        const qsizetype end = start < 0 ? -1 : text.indexOf(close, start + open.size());
        if (start < 0 || end < 0) {
            out += text.mid(at);
            return out;
        }
        out += text.mid(at, start - at);
        const QString expression = text.mid(start + open.size(), end - start - open.size()).trimmed();
        const QString key = expression.toLower();
        if (key == u"page#" || key == u"page")
            out += QString::number(c.page);
        else if (key == u"totalpages#" || key == u"totalpages")
            out += QString::number(c.total);
        else if (key == u"line#" || key == u"line")
            out += QString::number(c.line);
        else if (key == u"date")
            out += QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        else if (key == u"time")
            out += QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        else
            out += text.mid(start, end + close.size() - start);
        at = end + close.size();
    }
}

// Lays the bands of one template page out into output pages.
class PageBuilder {
public:
    PageBuilder(const Node &templatePage, PreparedReport &out) : out(out)
    {
        // The template page is cloned into a shared_ptr. Prepared objects use the aliasing
        // constructor on that pointer, so the clone lives as long as any object points into it,
        // whatever later happens to the template.
        page = std::shared_ptr<const Node>(templatePage.clone());
        setup = PageSetupOf(*page);
        printable = setup.printableSize();
        titleBeforeHeader = Flag(*page, u"TitleBeforeHeader", true);
        std::vector<const Node *> bands;
        for (const auto &child : page->children) {
            if (KindOf(*child) == Kind::Band && Flag(*child, u"Visible", true))
                bands.push_back(child.get());
            else if (IsView(*child))
                pageObjects.push_back(child.get());
        }
        // A stable sort by Top keeps equal-Top bands in document order. Only the first band of
        // each special type is used, and Child bands are reached only through a band's Child
        // entry.
        std::stable_sort(bands.begin(), bands.end(),
                         [](const Node *a, const Node *b) { return Num(*a, u"Top") < Num(*b, u"Top"); });
        for (const Node *band : bands) {
            byName[band->name()] = band;
            const BandType type = BandTypeOf(*band);
            switch (type) {
            case BandType::ReportTitle:
            case BandType::ReportSummary:
            case BandType::PageHeader:
            case BandType::PageFooter:
            case BandType::ColumnHeader:
            case BandType::ColumnFooter:
            case BandType::Overlay:
                if (!special.count(type))
                    special[type] = band;
                break;
            case BandType::Child:
                break; // printed after the band that names it
            default:
                flow.push_back(band);
                break;
            }
        }
    }

    void Build()
    {
        // first marks the index of this builder's first output page, since pages from earlier
        // template pages may already be in out.
        first = int(out.pages.size());
        StartPage();
        for (const Node *band : flow) {
            const bool data = BandTypeOf(*band) == BandType::MasterData || BandTypeOf(*band) == BandType::DetailData ||
                              BandTypeOf(*band) == BandType::SubdetailData;
            // No data sources here: a band bound to a dataset prints once, a free one RowCount times.
            const int rows = data && band->value(u"DataSet").isEmpty() && band->value(u"DataSetName").isEmpty()
                                 ? std::clamp(Int(*band, u"RowCount", 1), 0, 10000)
                                 : 1;
            for (int row = 1; row <= rows; ++row)
                Put(band, row);
        }
        if (const Node *summary = Special(BandType::ReportSummary))
            Put(summary, 1);
        EndPage(true);
    }

private:
    const Node *Special(BandType type) const
    {
        const auto it = special.find(type);
        return it == special.end() ? nullptr : it->second;
    }

    // True while the newest output page is the first one this builder started.
    bool OnFirstPage() const { return int(out.pages.size()) - 1 == first; }

    void Place(const Node *band, double top, int line)
    {
        PreparedPage &target = out.pages.back();
        const QString outline = band->value(u"OutlineText");
        if (!outline.isEmpty())
            target.outline.push_back({outline, top});
        for (const auto &child : band->children) {
            if (!IsView(*child) || !Flag(*child, u"Visible", true))
                continue;
            // The object keeps the band's top as its offset, and line becomes the [Line#] value
            // during expansion.
            target.objects.push_back({std::shared_ptr<const Node>(page, child.get()), QPointF(0, top), {}, line});
        }
    }

    void Put(const Node *band, int line, int depth = 0)
    {
        const double height = std::max(0.0, Num(*band, u"Height"));
        // The band breaks the page only when something already lies below the headers. A band
        // taller than a fresh page is placed there anyway, so the loop cannot start pages forever.
        const bool somethingPrinted = y > contentTop + 0.01;
        // Example: limit 1000, y at 950 and a band 80 high: 1030 exceeds the limit, so the page
        // ends and the band goes to the next one.
        if (somethingPrinted && (Flag(*band, u"StartNewPage", false) || y + height > limit + 0.01)) {
            EndPage(false);
            StartPage();
        }
        Place(band, y, line);
        y += height;
        const QString child = band->value(u"Child");
        // Child chains are followed at most 32 deep so a cycle of names cannot recurse forever.
        // Only bands of type Child are followed, and they inherit the parent's line number.
        if (!child.isEmpty() && depth < 32) {
            const auto it = byName.find(child);
            if (it != byName.end() && BandTypeOf(*it->second) == BandType::Child)
                Put(it->second, line, depth + 1);
        }
    }

    void StartPage()
    {
        out.pages.push_back({setup, page, {}, {}});
        const bool firstPage = OnFirstPage();
        y = 0;
        const Node *footer = Special(BandType::PageFooter);
        // The footer's height is reserved up front by lowering limit, unless it is suppressed on
        // the first page.
        footerHeight = footer && (!firstPage || Flag(*footer, u"PrintOnFirstPage", true))
                           ? std::max(0.0, Num(*footer, u"Height"))
                           : 0;
        limit = printable.height() - footerHeight;
        // The overlay is placed at 0 before anything else, without moving y.
        if (const Node *overlay = Special(BandType::Overlay))
            Place(overlay, 0, 1);
        // The title comes before or after the page header depending on TitleBeforeHeader; the
        // column header always follows the page header.
        const Node *title = firstPage ? Special(BandType::ReportTitle) : nullptr;
        if (title && titleBeforeHeader)
            Stack(title);
        if (const Node *header = Special(BandType::PageHeader))
            if (!firstPage || Flag(*header, u"PrintOnFirstPage", true))
                Stack(header);
        if (const Node *columnHeader = Special(BandType::ColumnHeader))
            Stack(columnHeader);
        if (title && !titleBeforeHeader)
            Stack(title);
        if (firstPage) {
            // Objects lying on the page itself form a band of the whole printable area.
            PreparedPage &target = out.pages.back();
            for (const Node *object : pageObjects)
                if (Flag(*object, u"Visible", true))
                    target.objects.push_back({std::shared_ptr<const Node>(page, object), QPointF(0, 0), {}, 1});
        }
        // contentTop records where bands may start, so Put can tell whether the page holds
        // anything beyond its headers.
        contentTop = y;
    }

    void Stack(const Node *band)
    {
        Place(band, y, 1);
        y += std::max(0.0, Num(*band, u"Height"));
    }

    void EndPage(bool last)
    {
        // The column footer follows directly below the last band. The page footer sits at the
        // bottom of the printable area, and only when its height was reserved on this page.
        if (const Node *columnFooter = Special(BandType::ColumnFooter))
            Stack(columnFooter);
        const Node *footer = Special(BandType::PageFooter);
        if (footer && footerHeight > 0 && (!last || Flag(*footer, u"PrintOnLastPage", true)))
            Place(footer, printable.height() - footerHeight, 1);
    }

    // Layout state for the page being filled: y is the next free top, limit the lowest bottom a
    // band may reach, and contentTop the top below the headers.
    PreparedReport &out;
    std::shared_ptr<const Node> page;
    PageSetup setup;
    QSizeF printable;
    bool titleBeforeHeader = true;
    std::vector<const Node *> pageObjects, flow;
    std::map<BandType, const Node *> special;
    std::map<QString, const Node *> byName;
    int first = 0;
    double y = 0, contentTop = 0, limit = 0, footerHeight = 0;
};

} // namespace

void Report::PrepareReport(bool clearLastReport)
{
    // Without clearing, new pages are appended after those prepared before, and only the new ones
    // are expanded.
    if (clearLastReport)
        prepared.pages.clear();
    const int start = prepared.Count();
    for (Node *page : Pages())
        if (Flag(*page, u"Visible", true))
            PageBuilder(*page, prepared).Build();
    // Second pass: the page numbers are known now.
    Context c;
    // The total covers every prepared page, including pages kept from an earlier run.
    c.total = prepared.Count();
    for (int i = start; i < prepared.Count(); ++i) {
        c.page = i + 1;
        c.line = 1;
        // Outline texts have no memo of their own, so they are expanded against an empty Node.
        static const Node plain;
        for (OutlineEntry &entry : prepared.pages[size_t(i)].outline)
            entry.text = Expand(plain, entry.text, c);
        for (PreparedObject &object : prepared.pages[size_t(i)].objects) {
            if (KindOf(*object.node) != Kind::Memo)
                continue;
            c.line = object.line;
            // Each memo's text is expanded with its own delimiters and its band row as [Line#];
            // RenderPage draws this text instead of the template's.
            object.text = Expand(*object.node, MemoView(const_cast<Node *>(object.node.get())).Text(), c);
        }
    }
}

void PreparedReport::RenderPage(QPainter &p, int index, bool screen) const
{
    if (index < 0 || index >= Count())
        return;
    const PreparedPage &page = pages[size_t(index)];
    // Object positions are relative to the printable area, so the painter moves by the left and
    // top margins first; save and restore keep the caller's transform.
    const QPointF origin(page.setup.marginsMm.left() * UnitsPerMm, page.setup.marginsMm.top() * UnitsPerMm);
    p.save();
    p.translate(origin);
    DrawPageBackground(p, *page.page, QRectF(QPointF(0, 0), page.setup.printableSize()));
    for (const PreparedObject &object : page.objects) {
        DrawOptions options;
        options.memoText = &object.text;
        options.screen = screen;
        DrawView(p, *object.node, Bounds(*object.node).translated(object.offset), options);
    }
    p.restore();
}

QImage PreparedReport::RenderImage(int index, double dpi, bool screen) const
{
    if (index < 0 || index >= Count())
        return {};
    // The image size is the 96-dpi paper size scaled by dpi / 96, e.g. at 300 dpi a paper 793.7
    // pixels wide becomes 2480 pixels wide. Antialiasing of shapes is turned on only for the
    // screen.
    const QSizeF paper = pages[size_t(index)].setup.paperSize96() * (dpi / 96.0);
    QImage image(paper.toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing, screen);
    p.scale(dpi / 96.0, dpi / 96.0);
    RenderPage(p, index, screen);
    return image;
}

} // namespace report
