// The report template loader, plain and gzip-compressed, and what the preview does next with a
// template it read: the layout into output pages and their drawing.
#include "platform/core/Error.h"
#include "platform/report/Report.h"
#include "platform/report/ReportFile.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Drawing texts needs the fonts of a GUI application; no display is needed for pictures.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        report::Report report;
        report.LoadFromData(bytes, QStringLiteral("fuzz.fr3"));
        report::WriteReportFile(*report.Root());
        report.PrepareReport();
        // A few pages at a tenth of the screen's resolution: the road of the export, kept fast.
        const report::PreparedReport &pages = report.PreparedPages();
        for (int i = 0; i < std::min(pages.Count(), 3); ++i)
            pages.RenderImage(i, 9.6, i % 2 == 0);
    } catch (const Error &) {
        // a clear error is the right answer to a bad template
    }
    return 0;
}
