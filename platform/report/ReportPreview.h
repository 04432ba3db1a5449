#pragma once

#include "PreviewPages.h"
#include "Report.h"

#include <QDialog>
#include <QPrinter>

class QAction;
class QLabel;
class QMenu;
class QSpinBox;
class QSplitter;
class QToolBar;

namespace report {

class FindBar;
class PreviewNavigator;
struct PageSetup;

// The report preview: the prepared pages with zoom and page commands; printing (through the
// print dialog when the report asks for it); opening and saving prepared reports; export to PDF
// and to one PNG or JPEG picture a page, and a quick PDF export that asks nothing; finding text;
// the outline and page navigator panel; page setup (the report is prepared again); editing the
// shown page in the designer; copying the page or the selection to the clipboard. Laid out right
// to left, Persian texts.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // `source`, when given, is the report the pages come from: page setup prepares it again.
    PreviewDialog(const PreparedReport &prepared, bool showPrintDialog, double zoom, QWidget *parent = nullptr,
                  Report *source = nullptr);
    ~PreviewDialog() override;

    PreviewPages *View() const { return view; }
    const PreparedReport &Pages() const { return prepared; }
    int PageCount() const { return prepared.Count(); }
    int CurrentPage() const;

    // The commands. Those given a path raise Error when the file cannot be written or read; the
    // ones that ask for a file show the error instead.
    void Print(); // the print dialog first when the report asks
    void ExportPdfTo(const QString &path);
    void ChooseAndExportPdf();
    // One picture a page at 150 dpi, "png" or "jpg": `path` itself for a single page, else
    // <name>_<page>.<suffix> beside it. Returns the files written.
    QStringList ExportImagesTo(const QString &path, const QString &format);
    void ChooseAndExportImages(const QString &format);
    // The PDF, at once, into `exportFolder` under the report's name and the time; returns its path.
    QString QuickExport();
    void SaveTo(const QString &path); // a prepared report file
    void ChooseAndSave();
    void OpenFrom(const QString &path); // replaces the pages shown
    void ChooseAndOpen();
    void ChoosePageSetup();
    void ApplyPageSetup(const PageSetup &setup); // to every page of the source, then prepares it again
    void EditPage();                             // the designer on the shown page
    QImage CopyToClipboard();                    // the selection, or the page; returns the picture copied
    void GoToPage(int page);                     // 1-based

    QAction *printAction = nullptr;
    QAction *openAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *exportPdfAction = nullptr;
    QAction *exportPngAction = nullptr;
    QAction *exportJpegAction = nullptr;
    QAction *quickExportAction = nullptr;
    QAction *findAction = nullptr;
    QAction *outlineAction = nullptr;
    QAction *navigatorAction = nullptr;
    QAction *pageSetupAction = nullptr;
    QAction *editAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *selectAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *fitWidthAction = nullptr;
    QAction *fitPageAction = nullptr;
    QAction *firstAction = nullptr;
    QAction *previousAction = nullptr;
    QAction *nextAction = nullptr;
    QAction *lastAction = nullptr;
    QAction *closeAction = nullptr;
    QMenu *exportMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    FindBar *findBar = nullptr;
    PreviewNavigator *navigator = nullptr;
    QLabel *statusLabel = nullptr;

    // Where the quick export writes and the file dialogs open: the documents folder at first, or
    // the home folder when there is none.
    QString exportFolder;

    // The printer that printing uses (its dialog's settings are kept between prints).
    QPrinter &Printer() { return printer; }

private:
    void BuildActions(QToolBar *toolbar);
    void SetPrepared(PreparedReport pages, bool keepPlace);
    void UpdateStatus();
    void TogglePanel(bool outline);
    QString ReportName() const;
    QString ProposedFile(const QString &suffix) const; // the report's name in `exportFolder`
    void Guarded(const std::function<void()> &command);

    PreparedReport prepared;
    bool showPrintDialog;
    Report *source;
    std::unique_ptr<Report> opened; // the report behind an opened file
    QPrinter printer{QPrinter::HighResolution};
    PreviewPages *view = nullptr;
    QSplitter *splitter = nullptr;
    QSpinBox *pageBox = nullptr;
    QLabel *pageCountLabel = nullptr;
    QLabel *zoomLabel = nullptr;
};

// Shows the report's prepared pages in the preview, modally; page setup prepares `report` again.
void ShowPreparedReport(Report &report, QWidget *parent = nullptr);

} // namespace report
