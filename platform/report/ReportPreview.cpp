/*
 * A modal preview dialog that shows a report's prepared pages and runs the commands on them:
 * printing, PDF and image export, saving and opening prepared files, page setup, editing one page
 * in the designer and copying to the clipboard. The constructor first creates the find bar,
 * navigator and page view, then `BuildActions` wires the toolbar and menus to them, and
 * `SetPrepared` hands the pages to the view, navigator and find bar. Every change of pages goes
 * through `SetPrepared`, and every change of place or zoom ends in `UpdateStatus`, which keeps the
 * page box, zoom label and navigation buttons in step. Commands that can fail run inside
 * `Guarded`, which turns an `Error` into a message box.
 */
#include "ReportPreview.h"

#include "PreparedReportFile.h"
#include "PreviewFind.h"
#include "PreviewNavigator.h"
#include "PreviewPageSetup.h"
#include "ReportDesigner.h"
#include "ReportPrinter.h"
#include "ReportWindow.h"

#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "platform/ui/MessageBoxes.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace report {

namespace {

// Resolution of exported pictures and clipboard copies; template units are 96 dpi, so each unit
// becomes 150 / 96 = 1.5625 image pixels.
const double ExportDpi = 150;

QIcon PreviewIcon(const char *name)
{
    // Qt's own preview pictures; a missing one leaves the text alone on the button.
    return QIcon(
        QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-24.png").arg(QString::fromLatin1(name)));
}

QString WithSuffix(const QString &path, const QString &suffix)
{
    // The suffix is compared without regard to case: "a.PDF" stays as it is, "a" becomes "a.pdf"
    // and "a.txt" becomes "a.txt.pdf".
    return path.endsWith(u'.' + suffix, Qt::CaseInsensitive) ? path : path + u'.' + suffix;
}

// The documents folder, or the home folder in an account that has none (a fresh account on a
// server): the documents folder's name alone is no folder to write into.
QString DefaultExportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A documents path is only used when it exists as a folder on disk.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so in `EditPage` an unreadable file
    // compares equal before and after and counts as unchanged.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The find bar, navigator and view must exist before `BuildActions`, which connects actions to
// them. `BuildActions` must run before `SetPrepared`, which fills the page box and labels that it
// creates.
PreviewDialog::PreviewDialog(const PreparedReport &pages, bool showPrintDialog, double zoom, QWidget *parent,
                             Report *source)
    : QDialog(parent), prepared(pages), showPrintDialog(showPrintDialog), source(source)
{
    setWindowTitle(QStringLiteral("پیش نمایش چاپ"));
    const auto [layout, toolbar] = FrameReportWindow(*this, Qt::ToolButtonTextBesideIcon);

    findBar = new FindBar(this);
    findBar->hide();
    layout->addWidget(findBar);
    splitter = new QSplitter(Qt::Horizontal, this);
    navigator = new PreviewNavigator(splitter);
    navigator->hide();
    view = new PreviewPages(splitter);
    // Index 1 is the page view, so extra width goes to the pages and the navigator keeps its own
    // width.
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    statusLabel = new QLabel(this);
    statusLabel->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(statusLabel);

    exportFolder = DefaultExportFolder();

    BuildActions(toolbar);
    connect(view, &PreviewPages::currentPageChanged, this, &PreviewDialog::UpdateStatus);
    connect(view, &PreviewPages::zoomChanged, this, &PreviewDialog::UpdateStatus);
    connect(navigator, &PreviewNavigator::pageChosen, this, &PreviewDialog::GoToPage);
    connect(findBar, &FindBar::found, view, &PreviewPages::SetHit);

    // The zoom is set before `SetPrepared`, so the first `UpdateStatus` shows it in the zoom
    // label.
    view->setZoomFactor(zoom);
    // The member is already initialised from `pages`. Passing it here copies it and moves the copy
    // back, and this is the call that gives the view, navigator and find bar their pointer to it.
    SetPrepared(prepared, false);
    SizeToScreen(*this);
}

PreviewDialog::~PreviewDialog() = default;

// Only `Error` is caught; any other exception passes on to the caller.
void PreviewDialog::Guarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const Error &e) {
        ShowError(e.message());
    }
}

void PreviewDialog::BuildActions(QToolBar *toolbar)
{
    // Turns a member function into a slot that runs inside `Guarded`. Open, save and the export
    // commands are connected directly because they call `Guarded` themselves around the part that
    // can fail.
    const auto guarded = [this](void (PreviewDialog::*command)()) {
        return [this, command] { Guarded([this, command] { (this->*command)(); }); };
    };
    printAction =
        toolbar->addAction(PreviewIcon("printer"), QStringLiteral("چاپ"), this, guarded(&PreviewDialog::Print));
    printAction->setShortcut(QKeySequence::Print);
    openAction = toolbar->addAction(QStringLiteral("باز کردن"), this, &PreviewDialog::ChooseAndOpen);
    openAction->setShortcut(QKeySequence::Open);
    saveAction = toolbar->addAction(QStringLiteral("ذخیره"), this, &PreviewDialog::ChooseAndSave);
    saveAction->setShortcut(QKeySequence::Save);

    exportMenu = new QMenu(QStringLiteral("صدور"), this);
    exportPdfAction = exportMenu->addAction(QStringLiteral("PDF ..."), this, &PreviewDialog::ChooseAndExportPdf);
    exportPngAction = exportMenu->addAction(QStringLiteral("PNG (هر صفحه یک تصویر) ..."), this,
                                            [this] { ChooseAndExportImages(QStringLiteral("png")); });
    exportJpegAction = exportMenu->addAction(QStringLiteral("JPEG (هر صفحه یک تصویر) ..."), this,
                                             [this] { ChooseAndExportImages(QStringLiteral("jpg")); });
    auto *exportButton = new QToolButton(this);
    exportButton->setText(exportMenu->title());
    exportButton->setMenu(exportMenu);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(exportButton);
    // On success the status label shows the written path with the platform's separators; on
    // `Error` it keeps its old text and a message box appears instead.
    quickExportAction = toolbar->addAction(QStringLiteral("صدور سریع PDF"), this, [this] {
        Guarded(
            [this] { statusLabel->setText(QStringLiteral("ذخیره شد: ") + QDir::toNativeSeparators(QuickExport())); });
    });
    toolbar->addSeparator();

    findAction = new QAction(QStringLiteral("جستجو"), this);
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, findBar, &FindBar::Start);
    outlineAction = new QAction(QStringLiteral("فهرست"), this);
    outlineAction->setCheckable(true);
    connect(outlineAction, &QAction::triggered, this, [this] { TogglePanel(true); });
    navigatorAction = new QAction(QStringLiteral("تصاویر صفحه‌ها"), this);
    navigatorAction->setCheckable(true);
    connect(navigatorAction, &QAction::triggered, this, [this] { TogglePanel(false); });
    pageSetupAction = new QAction(QStringLiteral("تنظیم صفحه ..."), this);
    connect(pageSetupAction, &QAction::triggered, this, guarded(&PreviewDialog::ChoosePageSetup));
    editAction = new QAction(QStringLiteral("ویرایش صفحه ..."), this);
    connect(editAction, &QAction::triggered, this, guarded(&PreviewDialog::EditPage));
    copyAction = new QAction(QStringLiteral("کپی"), this);
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, [this] { CopyToClipboard(); });
    selectAction = new QAction(QStringLiteral("انتخاب"), this);
    selectAction->setCheckable(true);
    // `toggled` rather than `triggered`, so that a `setChecked` call also switches the view's
    // selection mode.
    connect(selectAction, &QAction::toggled, view, &PreviewPages::SetSelecting);
    for (QAction *action :
         {findAction, outlineAction, navigatorAction, pageSetupAction, editAction, copyAction, selectAction})
        toolbar->addAction(action);
    toolsMenu = new QMenu(QStringLiteral("ابزار"), this);
    // The tools menu reuses the toolbar's QAction objects, so the checked state, enabled state and
    // shortcuts are shared between the two places.
    toolsMenu->addActions({findAction, outlineAction, navigatorAction});
    toolsMenu->addSeparator();
    toolsMenu->addActions({selectAction, copyAction});
    toolsMenu->addSeparator();
    toolsMenu->addActions({pageSetupAction, editAction});
    toolsMenu->addSeparator();
    toolsMenu->addMenu(exportMenu);
    toolsMenu->addAction(quickExportAction);
    auto *toolsButton = new QToolButton(this);
    toolsButton->setText(toolsMenu->title());
    toolsButton->setMenu(toolsMenu);
    toolsButton->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(toolsButton);
    toolbar->addSeparator();

    zoomInAction = toolbar->addAction(PreviewIcon("zoom-in"), QStringLiteral("بزرگ‌نمایی"), this,
                                      [this] { view->zoomIn(); });
    zoomInAction->setShortcut(QKeySequence::ZoomIn);
    zoomOutAction = toolbar->addAction(PreviewIcon("zoom-out"), QStringLiteral("کوچک‌نمایی"), this,
                                       [this] { view->zoomOut(); });
    zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    fitWidthAction =
        toolbar->addAction(PreviewIcon("zoom-fit-width"), QStringLiteral("عرض صفحه"), view, &PreviewPages::fitToWidth);
    fitPageAction =
        toolbar->addAction(PreviewIcon("zoom-fit-page"), QStringLiteral("تمام صفحه"), view, &PreviewPages::fitInView);
    zoomLabel = new QLabel(this);
    zoomLabel->setMinimumWidth(48);
    zoomLabel->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(zoomLabel);
    toolbar->addSeparator();
    // In a right-to-left window "previous" points right and "next" left.
    firstAction = toolbar->addAction(PreviewIcon("go-last"), QStringLiteral("صفحه اول"), this, [this] { GoToPage(1); });
    previousAction = toolbar->addAction(PreviewIcon("go-next"), QStringLiteral("صفحه قبل"), this,
                                        [this] { GoToPage(CurrentPage() - 1); });
    pageBox = new QSpinBox(this);
    // The spin box is laid out left to right, whatever the direction of the window around it.
    pageBox->setLayoutDirection(Qt::LeftToRight);
    toolbar->addWidget(pageBox);
    // When the value already equals the current page, this handler does nothing. Values set from
    // `UpdateStatus` never arrive here, because the box is blocked there.
    connect(pageBox, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != CurrentPage())
            GoToPage(page);
    });
    pageCountLabel = new QLabel(this);
    toolbar->addWidget(pageCountLabel);
    nextAction = toolbar->addAction(PreviewIcon("go-previous"), QStringLiteral("صفحه بعد"), this,
                                    [this] { GoToPage(CurrentPage() + 1); });
    lastAction = toolbar->addAction(PreviewIcon("go-first"), QStringLiteral("صفحه آخر"), this,
                                    [this] { GoToPage(PageCount()); });
    toolbar->addSeparator();
    closeAction = toolbar->addAction(QStringLiteral("بستن"), this, &QDialog::reject);
}

void PreviewDialog::SetPrepared(PreparedReport pages, bool keepPlace)
{
    // The page number is read before the pages are replaced, so `keepPlace` returns to the same
    // page number in the new pages.
    const int page = CurrentPage();
    prepared = std::move(pages);
    // The view, navigator and find bar keep the address of `prepared`, so it is only replaced
    // here, and each of them is handed that address again.
    view->SetPages(&prepared);
    navigator->SetPages(&prepared);
    findBar->SetPages(&prepared);
    // The lower bound of 1 gives an empty report a valid range of 1..1.
    pageBox->setRange(1, std::max(1, prepared.Count()));
    pageCountLabel->setText(QStringLiteral(" / %1 ").arg(prepared.Count()));
    if (keepPlace)
        view->setCurrentPage(page);
    UpdateStatus();
}

int PreviewDialog::CurrentPage() const
{
    return view->currentPage();
}

void PreviewDialog::GoToPage(int page)
{
    // Out-of-range pages are clamped: with 10 pages, 0 goes to 1 and 12 goes to 10. With no pages
    // the target is 1.
    view->setCurrentPage(std::clamp(page, 1, std::max(1, PageCount())));
    UpdateStatus();
}

void PreviewDialog::UpdateStatus()
{
    // Without the blocker, `setValue` would emit `valueChanged` and call back into `GoToPage` and
    // `UpdateStatus`.
    const QSignalBlocker block(pageBox);
    pageBox->setValue(view->currentPage());
    zoomLabel->setText(QStringLiteral("%1%").arg(qRound(view->zoomFactor() * 100)));
    // With a single page, or none, all four navigation actions are disabled.
    const bool many = PageCount() > 1;
    firstAction->setEnabled(many && CurrentPage() > 1);
    previousAction->setEnabled(many && CurrentPage() > 1);
    nextAction->setEnabled(many && CurrentPage() < PageCount());
    lastAction->setEnabled(many && CurrentPage() < PageCount());
    // Page setup needs a report to prepare again: the caller's source, or the report behind an
    // opened file.
    pageSetupAction->setEnabled(source != nullptr);
    navigator->SetCurrentPage(CurrentPage());
}

void PreviewDialog::TogglePanel(bool outline)
{
    // Navigator index 1 holds the outline and index 0 the thumbnails. Pressing the button of the
    // panel already showing hides it; pressing the other button switches panels.
    const bool showing = navigator->isVisible() && navigator->currentIndex() == (outline ? 1 : 0);
    if (showing) {
        navigator->hide();
    } else {
        if (outline)
            navigator->ShowOutline();
        else
            navigator->ShowThumbnails();
        navigator->show();
    }
    // Both check marks are recomputed from the navigator, so at most one is checked and a hidden
    // panel leaves both unchecked.
    outlineAction->setChecked(navigator->isVisible() && navigator->currentIndex() == 1);
    navigatorAction->setChecked(navigator->isVisible() && navigator->currentIndex() == 0);
}

void PreviewDialog::Print()
{
    // An empty report prints nothing and shows no dialog.
    if (PageCount() == 0)
        return;
    if (showPrintDialog) {
        // The dialog edits the member printer, so the printer and range chosen carry over to the
        // next print.
        QPrintDialog dialog(&printer, this);
        // The pages offered are 1..count and all of them are preselected; `PrintPrepared` reads
        // the chosen range back from the printer.
        dialog.setMinMax(1, PageCount());
        dialog.setFromTo(1, PageCount());
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    PrintPrepared(prepared, &printer);
}

void PreviewDialog::ExportPdfTo(const QString &path)
{
    ExportPdf(prepared, path);
}

void PreviewDialog::ChooseAndExportPdf()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("صدور PDF"), ProposedFile(QStringLiteral("pdf")), QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty())
        Guarded([&] { ExportPdfTo(WithSuffix(path, QStringLiteral("pdf"))); });
}

QStringList PreviewDialog::ExportImagesTo(const QString &path, const QString &format)
{
    const QFileInfo info(path);
    QStringList written;
    for (int i = 0; i < PageCount(); ++i) {
        // A single page goes to `path` itself. Otherwise "out/rep.png" with 3 pages gives
        // "out/rep_1.png", "out/rep_2.png" and "out/rep_3.png". `completeBaseName` keeps inner
        // dots, so "a.b.png" gives "a.b_1.png".
        const QString file =
            PageCount() == 1
                ? path
                : info.dir().filePath(
                      QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(i + 1).arg(info.suffix()));
        const QImage page = prepared.RenderImage(i, ExportDpi, true);
        // Any format other than "png" is written as JPEG.
        if (format == u"png")
            PageCodec::SavePng(page, file);
        else
            PageCodec::SaveJpeg(page, file);
        written << file;
    }
    return written;
}

void PreviewDialog::ChooseAndExportImages(const QString &format)
{
    const QString filter = format == u"png" ? QStringLiteral("PNG (*.png)") : QStringLiteral("JPEG (*.jpg *.jpeg)");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("صدور تصویر"), ProposedFile(format), filter);
    if (path.isEmpty())
        return;
    // A name typed with ".jpeg" is kept as typed, because `WithSuffix` only knows the format's own
    // suffix: "scan" becomes "scan.jpg" and "scan.JPG" stays as it is.
    const bool hasSuffix = path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
    Guarded([&] { ExportImagesTo(hasSuffix ? path : WithSuffix(path, format), format); });
}

QString PreviewDialog::ReportName() const
{
    // After `OpenFrom`, the opened file's report names the files; otherwise the caller's source
    // does. Without either, or when the file name is empty, the name is "report".
    const Report *report = opened ? opened.get() : source;
    const QString name = report ? QFileInfo(report->FileName()).completeBaseName() : QString();
    return name.isEmpty() ? QStringLiteral("report") : name;
}

QString PreviewDialog::ProposedFile(const QString &suffix) const
{
    return QDir(exportFolder).filePath(ReportName() + u'.' + suffix);
}

QString PreviewDialog::QuickExport()
{
    const QDir folder(exportFolder);
    // Time is written with dashes, since colons are not allowed in Windows file names.
    const QString stem =
        ReportName() + u' ' + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString path = folder.filePath(stem + QStringLiteral(".pdf"));
    // When "<stem>.pdf" already exists, the loop tries "<stem> (2).pdf", then "<stem> (3).pdf",
    // and so on until it finds a free name.
    for (int k = 2; QFileInfo::exists(path); ++k)
        path = folder.filePath(QStringLiteral("%1 (%2).pdf").arg(stem).arg(k));
    ExportPdfTo(path);
    return path;
}

void PreviewDialog::SaveTo(const QString &path)
{
    PreparedReportFile::Save(prepared, path);
}

void PreviewDialog::ChooseAndSave()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("ذخیره گزارش آماده"),
                                     ProposedFile(PreparedReportFile::Suffix()), QStringLiteral("گزارش آماده (*.tpr)"));
    if (!path.isEmpty())
        Guarded([&] { SaveTo(WithSuffix(path, PreparedReportFile::Suffix())); });
}

void PreviewDialog::OpenFrom(const QString &path)
{
    // Loading and preparing happen before any member changes, so if either raises `Error` the
    // dialog keeps its current report and pages.
    std::unique_ptr<Report> report = PreparedReportFile::Load(path);
    PreparedReport pages = PreparedReportFile::FromTemplate(*report);
    opened = std::move(report);
    source = opened.get(); // page setup now prepares the opened pages again
    SetPrepared(std::move(pages), false);
}

void PreviewDialog::ChooseAndOpen()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("باز کردن گزارش آماده"), exportFolder,
                                                      QStringLiteral("گزارش آماده (*.tpr)"));
    if (!path.isEmpty())
        Guarded([&] { OpenFrom(path); });
}

void PreviewDialog::ChoosePageSetup()
{
    // Without a source, or with a source that has no pages, nothing happens. The dialog starts
    // from the first page's setup.
    if (!source || source->Pages().empty())
        return;
    PageSetupDialog dialog(PageSetupOf(*source->Pages().front()), this);
    if (dialog.exec() == QDialog::Accepted)
        ApplyPageSetup(dialog.Value());
}

void PreviewDialog::ApplyPageSetup(const PageSetup &setup)
{
    if (!source)
        return;
    // When the pages came from an opened file, they are rebuilt from that file's template;
    // otherwise the source report runs its preparation again and its prepared pages replace the
    // shown ones. Either way the view stays on the same page number.
    report::ApplyPageSetup(*source, setup);
    if (opened)
        SetPrepared(PreparedReportFile::FromTemplate(*source), true);
    else {
        source->PrepareReport(true);
        SetPrepared(source->PreparedPages(), true);
    }
}

void PreviewDialog::EditPage()
{
    // `CurrentPage` is 1-based; `index` is 0-based into `prepared.pages`.
    const int index = CurrentPage() - 1;
    if (index < 0 || index >= PageCount())
        return;
    // The page goes to the designer as a template of its own; what the designer saves comes back.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw Error(QStringLiteral("No temporary folder for editing the page: %1").arg(folder.errorString()));
    const QString path = folder.filePath(QStringLiteral("page.fr3"));
    Report page;
    page.SetRoot(PreparedReportFile::AsTemplate(prepared, index));
    page.SaveToFile(path);
    // A change is detected by comparing the file's bytes before and after the designer. Saving
    // identical content therefore also counts as unchanged.
    const QByteArray before = ReadAll(path);
    DesignReport(page, this);
    if (ReadAll(path) == before)
        return; // not saved: the page stays as it was
    Report edited;
    edited.LoadFromFile(path);
    PreparedReport pages = PreparedReportFile::FromTemplate(edited);
    // An edited template that yields no pages leaves the preview as it was.
    if (pages.Count() == 0)
        return;
    // Only the edited page is replaced in a copy of all pages. If the edit produced several pages,
    // only the first one is used.
    PreparedReport all = prepared;
    all.pages[size_t(index)] = pages.pages.front();
    SetPrepared(std::move(all), true);
}

QImage PreviewDialog::CopyToClipboard()
{
    // A selection's page (0-based) takes precedence; otherwise the current page, converted from
    // 1-based to 0-based.
    const int page = view->SelectionPage() >= 0 ? view->SelectionPage() : CurrentPage() - 1;
    if (page < 0 || page >= PageCount())
        return {};
    QImage image = prepared.RenderImage(page, ExportDpi, true);
    const QRectF selection = view->SelectionBounds();
    if (!selection.isEmpty()) {
        // The selection is in template units. A selection at (96, 192) of size 96 by 48 becomes
        // (150, 300) of size 150 by 75 in the image. `toAlignedRect` rounds outward, and the
        // intersection keeps the cut inside the image.
        const double scale = ExportDpi / 96.0;
        const QRect cut = QRectF(selection.topLeft() * scale, selection.size() * scale).toAlignedRect();
        image = image.copy(cut.intersected(image.rect()));
    }
    QGuiApplication::clipboard()->setImage(image);
    return image;
}

void ShowPreparedReport(Report &report, QWidget *parent)
{
    // `&report` becomes the dialog's source, so page setup can prepare it again. `exec` blocks
    // until the dialog closes.
    PreviewDialog dialog(report.PreparedPages(), report.ShowPrintDialog(), report.PreviewZoom(), parent, &report);
    dialog.exec();
}

} // namespace report
