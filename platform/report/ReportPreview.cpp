#include "ReportPreview.h"

#include "ReportPrinter.h"

#include "ReportWindow.h"

#include "platform/ui/Error.h"
#include "platform/ui/MessageBoxes.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace report {

namespace {

QIcon PreviewIcon(const char *name)
{
    // Qt's own preview pictures; a missing one leaves the text alone on the button.
    return QIcon(
        QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-24.png").arg(QString::fromLatin1(name)));
}

} // namespace

PreviewDialog::PreviewDialog(const PreparedReport &prepared, bool showPrintDialog, double zoom, QWidget *parent)
    : QDialog(parent), prepared(prepared), showPrintDialog(showPrintDialog)
{
    setWindowTitle(QStringLiteral("پیش نمایش چاپ"));
    const auto [layout, toolbar] = FrameReportWindow(*this, Qt::ToolButtonTextBesideIcon);

    view = new QPrintPreviewWidget(&previewPrinter, this);
    // Pages keep their own left and right, whatever the window's direction.
    view->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(view, 1);
    connect(view, &QPrintPreviewWidget::paintRequested, this, &PreviewDialog::PaintOn);
    connect(view, &QPrintPreviewWidget::previewChanged, this, &PreviewDialog::UpdateStatus);

    printAction = toolbar->addAction(PreviewIcon("printer"), QStringLiteral("چاپ"), this, &PreviewDialog::Print);
    printAction->setShortcut(QKeySequence::Print);
    exportPdfAction = toolbar->addAction(QStringLiteral("ذخیره PDF"), this, &PreviewDialog::ChooseAndExportPdf);
    exportPdfAction->setShortcut(QKeySequence::Save);
    toolbar->addSeparator();
    zoomInAction = toolbar->addAction(PreviewIcon("zoom-in"), QStringLiteral("بزرگ‌نمایی"), this, [this] {
        view->zoomIn(1.25);
        UpdateStatus();
    });
    zoomInAction->setShortcut(QKeySequence::ZoomIn);
    zoomOutAction = toolbar->addAction(PreviewIcon("zoom-out"), QStringLiteral("کوچک‌نمایی"), this, [this] {
        view->zoomOut(1.25);
        UpdateStatus();
    });
    zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    fitWidthAction = toolbar->addAction(PreviewIcon("zoom-fit-width"), QStringLiteral("عرض صفحه"), this, [this] {
        view->fitToWidth();
        UpdateStatus();
    });
    fitPageAction = toolbar->addAction(PreviewIcon("zoom-fit-page"), QStringLiteral("تمام صفحه"), this, [this] {
        view->fitInView();
        UpdateStatus();
    });
    zoomLabel = new QLabel(this);
    zoomLabel->setMinimumWidth(48);
    zoomLabel->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(zoomLabel);
    toolbar->addSeparator();
    firstAction =
        toolbar->addAction(PreviewIcon("go-first"), QStringLiteral("صفحه اول"), this, [this] { GoToPage(1); });
    previousAction = toolbar->addAction(PreviewIcon("go-previous"), QStringLiteral("صفحه قبل"), this,
                                        [this] { GoToPage(CurrentPage() - 1); });
    pageBox = new QSpinBox(this);
    pageBox->setRange(1, std::max(1, prepared.Count()));
    pageBox->setLayoutDirection(Qt::LeftToRight);
    toolbar->addWidget(pageBox);
    connect(pageBox, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != CurrentPage())
            GoToPage(page);
    });
    pageCountLabel = new QLabel(QStringLiteral(" / %1 ").arg(prepared.Count()), this);
    toolbar->addWidget(pageCountLabel);
    nextAction = toolbar->addAction(PreviewIcon("go-next"), QStringLiteral("صفحه بعد"), this,
                                    [this] { GoToPage(CurrentPage() + 1); });
    lastAction =
        toolbar->addAction(PreviewIcon("go-last"), QStringLiteral("صفحه آخر"), this, [this] { GoToPage(PageCount()); });
    // In a right-to-left window "previous" points right and "next" left.
    previousAction->setIcon(PreviewIcon("go-next"));
    nextAction->setIcon(PreviewIcon("go-previous"));
    firstAction->setIcon(PreviewIcon("go-last"));
    lastAction->setIcon(PreviewIcon("go-first"));
    toolbar->addSeparator();
    closeAction = toolbar->addAction(QStringLiteral("بستن"), this, &QDialog::reject);

    view->setZoomMode(QPrintPreviewWidget::CustomZoom);
    view->setZoomFactor(zoom);
    SizeToScreen(*this);
    view->updatePreview();
    UpdateStatus();
}

int PreviewDialog::CurrentPage() const
{
    return view->currentPage();
}

void PreviewDialog::GoToPage(int page)
{
    page = std::clamp(page, 1, std::max(1, PageCount()));
    view->setCurrentPage(page);
    UpdateStatus();
}

void PreviewDialog::UpdateStatus()
{
    const QSignalBlocker block(pageBox);
    pageBox->setValue(view->currentPage());
    zoomLabel->setText(QStringLiteral("%1%").arg(qRound(view->zoomFactor() * 100)));
    const bool many = PageCount() > 1;
    firstAction->setEnabled(many && CurrentPage() > 1);
    previousAction->setEnabled(many && CurrentPage() > 1);
    nextAction->setEnabled(many && CurrentPage() < PageCount());
    lastAction->setEnabled(many && CurrentPage() < PageCount());
}

void PreviewDialog::PaintOn(QPrinter *target)
{
    // Called from inside the preview widget's own painting: an error must not unwind through it.
    try {
        PrintPrepared(prepared, target);
    } catch (const Error &e) {
        ShowError(e.message());
    }
}

void PreviewDialog::Print()
{
    if (PageCount() == 0)
        return;
    if (showPrintDialog) {
        QPrintDialog dialog(&printer, this);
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
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("ذخیره PDF"), QString(), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    ExportPdfTo(path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? path : path + QLatin1String(".pdf"));
}

void ShowPreparedReport(const Report &report, QWidget *parent)
{
    PreviewDialog dialog(report.PreparedPages(), report.ShowPrintDialog(), report.PreviewZoom(), parent);
    dialog.exec();
}

} // namespace report
