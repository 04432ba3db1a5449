#pragma once

#include "Report.h"

#include <QPageLayout>

class QPrinter;

namespace report {

// The paper of an output page for a printer: the paper code's standard size where it matches the
// template's millimetres, else a custom size; no margins (the report places everything itself).
QPageLayout PageLayoutFor(const PageSetup &setup);

// Prints the pages that the printer's range selects, each on its own paper, at the printer's
// resolution. Raises Error when the printer (or the PDF file) cannot be started.
void PrintPrepared(const PreparedReport &prepared, QPrinter *printer);

// The prepared pages as a PDF file.
void ExportPdf(const PreparedReport &prepared, const QString &path);

} // namespace report
