/*
 * Writes prepared pages as a report template and reads them back. AsTemplate starts from a blank
 * report with its pages removed, marks the root, and adds one flat page per prepared page. Save
 * serializes the whole tree and hands it to DurableFile. Load requires the marker, and
 * FromTemplate prepares the loaded template and rebuilds each page's outline from the outline
 * elements saved on it.
 */
#include "PreparedReportFile.h"

#include "platform/storage/DurableFile.h"

#include "ReportFile.h"
#include "ReportValues.h"

#include "platform/core/Error.h"

#include <set>

namespace report {

namespace {

// Load rejects any file whose root does not have this attribute set to 1.
const QString Marker = QStringLiteral("TarvokPrepared");
const QString OutlineTag = QStringLiteral("TarvokOutline");

// Copies the page element without its children, then adds each prepared object at its printed
// place by shifting its bounds by the object's offset. Memos get the prepared text fixed in and
// their resolved font written out, so preparing the file again shows the same text.
std::unique_ptr<Node> FlatPage(const PreparedPage &page, int number)
{
    std::unique_ptr<Node> out = page.page->clone();
    out->children.clear();
    out->set(QStringLiteral("Name"), QStringLiteral("Page%1").arg(number));
    std::set<QString> names;
    for (const PreparedObject &object : page.objects) {
        std::unique_ptr<Node> copy = object.node->clone();
        SetBounds(*copy, Bounds(*object.node).translated(object.offset));
        if (KindOf(*copy) == Kind::Memo) {
            SetFont(*copy, FontOf(*object.node)); // the band it inherited from is not written
            MemoView(copy.get()).SetText(object.text);
            SetFlag(*copy, QStringLiteral("AllowExpressions"), false, true);
        }
        // A band printed several times repeats its objects' names on one page.
        QString name = copy->name();
        // Repeated names get numbered suffixes; for example three copies of Memo1 become Memo1,
        // Memo1_2 and Memo1_3. Unnamed objects stay unnamed.
        for (int k = 2; !name.isEmpty() && names.count(name); ++k)
            name = copy->name() + QStringLiteral("_%1").arg(k);
        names.insert(name);
        if (!name.isEmpty())
            copy->set(QStringLiteral("Name"), name);
        out->append(std::move(copy));
    }
    // Each outline entry becomes an extra child element holding its text and top, which
    // FromTemplate reads back.
    for (const OutlineEntry &entry : page.outline) {
        auto line = std::make_unique<Node>(OutlineTag);
        line->set(QStringLiteral("Text"), entry.text);
        line->set(QStringLiteral("Top"), FormatFloat(entry.top));
        out->append(std::move(line));
    }
    return out;
}

} // namespace

// onlyPage selects one 0-based page, and any negative value keeps all pages. Page names count from
// 1.
std::unique_ptr<Node> PreparedReportFile::AsTemplate(const PreparedReport &pages, int onlyPage)
{
    std::unique_ptr<Node> root = Report::BlankReport();
    std::erase_if(root->children, [](const std::unique_ptr<Node> &child) { return KindOf(*child) == Kind::Page; });
    root->set(Marker, QStringLiteral("1"));
    for (int i = 0; i < pages.Count(); ++i)
        if (onlyPage < 0 || onlyPage == i)
            root->append(FlatPage(pages.pages[size_t(i)], i + 1));
    return root;
}

void PreparedReportFile::Save(const PreparedReport &pages, const QString &path)
{
    // The whole file is built and serialized before anything is written. A write failure becomes
    // an Error naming the path and the reason.
    const QByteArray bytes = WriteReportFile(*AsTemplate(pages), true);
    try {
        DurableFile::Write(path, bytes);
    } catch (const DurableFile::WriteFailure &failure) {
        throw Error(QStringLiteral("The prepared report \"%1\" cannot be saved: %2").arg(path, failure.reason()));
    }
}

PreparedReport PreparedReportFile::FromTemplate(Report &report)
{
    report.PrepareReport(true);
    PreparedReport pages = report.PreparedPages();
    // The outline was written out with the pages; the objects carry no outline of their own.
    for (PreparedPage &page : pages.pages) {
        page.outline.clear();
        for (const auto &child : page.page->children)
            if (child->tag == OutlineTag)
                page.outline.push_back({child->value(u"Text"), Num(*child, u"Top")});
    }
    return pages;
}

std::unique_ptr<Report> PreparedReportFile::Load(const QString &path)
{
    auto report = std::make_unique<Report>();
    if (!report->LoadFromFile(path))
        throw Error(QStringLiteral("The prepared report \"%1\" does not exist.").arg(path));
    // A file that loads but lacks the marker is refused rather than treated as prepared pages.
    if (report->Root()->value(Marker) != u"1")
        throw Error(QStringLiteral("\"%1\" is no prepared report of this program.").arg(path));
    return report;
}

PreparedReport PreparedReportFile::Open(const QString &path)
{
    return FromTemplate(*Load(path));
}

} // namespace report
