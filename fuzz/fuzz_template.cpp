// The report template loader, plain and gzip-compressed.
#include "platform/report/ReportFile.h"
#include "platform/core/Error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto root = report::ParseReportFile(bytes, QStringLiteral("fuzz.fr3"));
        report::WriteReportFile(*root);
    } catch (const Error &) {
        // a clear error is the right answer to a bad template
    }
    return 0;
}
