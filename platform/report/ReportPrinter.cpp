/*
 * Sends prepared pages to a QPrinter, either a real printer or a PDF file. `PageLayoutFor` turns a
 * page's setup into a margin-free page layout. `PrintPrepared` chooses pages from the printer's
 * range and order, sets the first page's paper before the painter starts, and then draws each page
 * scaled from 96-dpi units to the device resolution. `ExportPdf` is `PrintPrepared` on a PDF
 * printer.
 */
#include "ReportPrinter.h"

#include "platform/core/Error.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>

namespace report {

QPageLayout PageLayoutFor(const PageSetup &setup)
{
    // The page is landscape only when it is wider than tall; a square page counts as portrait.
    const bool landscape = setup.widthMm > setup.heightMm;
    const QSizeF portrait(std::min(setup.widthMm, setup.heightMm), std::max(setup.widthMm, setup.heightMm));
    QPageSize size;
    const QPageSize::PageSizeId id = QPageSize::id(setup.paperSize);
    if (id != QPageSize::Custom) {
        const QSizeF standard = QPageSize::size(id, QPageSize::Millimeter);
        // The paper code's standard size is used only when both sides are within 1 mm of the
        // template. A 210 by 297 mm template with the A4 code matches; with a 5 mm difference it
        // falls back to a custom size.
        if (std::abs(standard.width() - portrait.width()) < 1 && std::abs(standard.height() - portrait.height()) < 1)
            size = QPageSize(id);
    }
    if (!size.isValid())
        size = QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

void PrintPrepared(const PreparedReport &prepared, QPrinter *printer)
{
    QList<int> pages;
    const QPageRanges ranges = printer->pageRanges();
    // Every page is printed unless the printer asks for a page range with ranges set. Ranges are
    // 1-based, so page index `i` is tested as `i + 1`.
    for (int i = 0; i < prepared.Count(); ++i)
        if (printer->printRange() != QPrinter::PageRange || ranges.isEmpty() || ranges.contains(i + 1))
            pages.append(i);
    if (printer->pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());
    // With no pages chosen the painter never starts, so no file and no print job are created.
    if (pages.isEmpty())
        return;

    // Full-page mode puts the device origin at the paper's corner, matching the zero margins of
    // the layout.
    printer->setFullPage(true);
    // The first chosen page's paper is set before `begin`, which starts the first page.
    printer->setPageLayout(PageLayoutFor(prepared.pages[size_t(pages.first())].setup));
    QPainter painter;
    if (!painter.begin(printer)) {
        const QString where = !printer->outputFileName().isEmpty() ? printer->outputFileName()
                              : !printer->printerName().isEmpty()  ? printer->printerName()
                                                                   : QStringLiteral("the default printer");
        throw Error(QStringLiteral("Printing cannot start on \"%1\".").arg(where));
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (qsizetype k = 0; k < pages.size(); ++k) {
        if (k > 0) {
            // Only PDF output can change its paper inside a document; printers keep the first.
            const QPageLayout layout = PageLayoutFor(prepared.pages[size_t(pages[k])].setup);
            if (!printer->pageLayout().isEquivalentTo(layout) && printer->outputFormat() == QPrinter::PdfFormat &&
                printer->paintEngine()->type() == QPaintEngine::Pdf)
                printer->setPageLayout(layout);
            printer->newPage();
        }
        painter.save();
        // Template units are 96-dpi pixels; the paper's corner is the device's origin.
        const double scale = printer->resolution() / 96.0;
        painter.scale(scale, scale);
        prepared.RenderPage(painter, pages[k]);
        painter.restore();
    }
    painter.end();
}

void ExportPdf(const PreparedReport &prepared, const QString &path)
{
    // High resolution gives the PDF's painter a fine device scale, as for printing.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setCreator(QStringLiteral("Tarvok"));
    PrintPrepared(prepared, &printer);
}

} // namespace report
