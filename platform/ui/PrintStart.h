#pragma once

#include <QString>

class QPainter;
class QPrinter;

// What the operator knows the printer by: the output file, the printer's name, or "the default
// printer".
QString PrinterLabel(const QPrinter &printer);

// Starts `painter` on `printer`. Raises Error naming the printer and the reason when the printer
// does not take the job, so that nothing claims to have printed what never started.
void BeginPrinting(QPainter &painter, QPrinter *printer);
