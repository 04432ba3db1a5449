#pragma once

#include "Report.h"

#include <QDialog>
#include <QPrinter>

class QAction;
class QLabel;
class QPrintPreviewWidget;
class QSpinBox;

namespace report {

// The report preview: the prepared pages with zoom and page commands, printing (through the print
// dialog when the report asks for it) and export to PDF. Laid out right to left, Persian texts.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    PreviewDialog(const PreparedReport &prepared, bool showPrintDialog, double zoom, QWidget *parent = nullptr);

    QPrintPreviewWidget *View() const { return view; }
    int PageCount() const { return prepared.Count(); }
    int CurrentPage() const;

    // The toolbar's commands.
    void Print();                          // the print dialog first when the report asks
    void ExportPdfTo(const QString &path); // Error when the file cannot be written
    void ChooseAndExportPdf();             // asks for the file name
    void GoToPage(int page);               // 1-based

    QAction *printAction = nullptr;
    QAction *exportPdfAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *fitWidthAction = nullptr;
    QAction *fitPageAction = nullptr;
    QAction *firstAction = nullptr;
    QAction *previousAction = nullptr;
    QAction *nextAction = nullptr;
    QAction *lastAction = nullptr;
    QAction *closeAction = nullptr;

    // The printer that printing uses (its dialog's settings are kept between prints).
    QPrinter &Printer() { return printer; }

private:
    void PaintOn(QPrinter *target);
    void UpdateStatus();

    PreparedReport prepared;
    bool showPrintDialog;
    QPrinter previewPrinter{QPrinter::HighResolution};
    QPrinter printer{QPrinter::HighResolution};
    QPrintPreviewWidget *view = nullptr;
    QSpinBox *pageBox = nullptr;
    QLabel *pageCountLabel = nullptr;
    QLabel *zoomLabel = nullptr;
};

// Shows the report's prepared pages in the preview, modally.
void ShowPreparedReport(const Report &report, QWidget *parent = nullptr);

} // namespace report
