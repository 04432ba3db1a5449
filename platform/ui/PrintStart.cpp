/*
 * Starts a painter on a printer and, when that fails, raises an Error whose text names the target
 * and a likely reason. The label prefers the output file, then the printer's name. The reason
 * either probes the output file or asks the print system about the named printer.
 */
#include "PrintStart.h"

#include "platform/core/Error.h"

#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Why a file cannot be written: the system's own words for the failed open.
QString FileReason(const QString &path)
{
    // Recorded before the probe, so that a file the probe itself creates can be removed again.
    const bool existed = QFileInfo::exists(path);
    const QByteArray native = QFile::encodeName(path);
    // Opening for append neither truncates nor changes an existing file; after a failed open,
    // errno supplies the system's wording.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return QString::fromLocal8Bit(strerror(errno));
    ::close(fd);
    if (!existed)
        ::unlink(native.constData());
    return QStringLiteral("the file cannot be written");
}

QString PrinterReason(const QPrinter &printer)
{
    if (!printer.outputFileName().isEmpty())
        return FileReason(printer.outputFileName());
    if (printer.printerName().isEmpty())
        return QStringLiteral("no printer is installed");
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer.printerName());
    if (info.isNull())
        return QStringLiteral("no such printer is installed");
    if (info.state() == QPrinter::Error)
        return QStringLiteral("the printer reports an error");
    return QStringLiteral("the print system did not accept the job");
}

} // namespace

QString PrinterLabel(const QPrinter &printer)
{
    if (!printer.outputFileName().isEmpty())
        return printer.outputFileName();
    if (!printer.printerName().isEmpty())
        return printer.printerName();
    return QStringLiteral("the default printer");
}

void BeginPrinting(QPainter &painter, QPrinter *printer)
{
    // On success the painter is active and nothing is thrown.
    if (painter.begin(printer))
        return;
    throw Error(
        QStringLiteral("Printing cannot start on \"%1\": %2.").arg(PrinterLabel(*printer), PrinterReason(*printer)));
}
