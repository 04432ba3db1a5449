#include "TF_Zoom.h"

#include "ui_TF_Zoom.h"

#include "platform/core/Error.h"
#include "platform/imageview/ImageViewCommands.h"
#include "platform/ui/MessageBoxes.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Mode = AnnotatedImageView::MouseMode;
const QColor Yellow(255, 255, 0); // the colour value 65535

[[noreturn]] void RaiseLastOSError(int code)
{
    throw Error(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(QString::fromLocal8Bit(strerror(code))));
}

// The folder part of a path, with its trailing delimiter (empty when the path names no folder).
QString ExtractFilePath(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// From the last full stop on, the full stop included; empty when there is none.
QString ExtractFileExt(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

QString GetFileTimesText(const QString &path)
{
    struct statx info {};
    const QByteArray native = QFile::encodeName(path);
    if (statx(AT_FDCWD, native.constData(), 0, STATX_BTIME | STATX_MTIME | STATX_ATIME, &info) != 0)
        RaiseLastOSError(errno);

    QString result;
    auto AppendFileTime = [&result](const QString &label, const struct statx_timestamp &time) {
        // The rules of the time zone on that date, not today's: summer time applies as it did then.
        tzset();
        const time_t seconds = time_t(time.tv_sec);
        struct tm local {};
        errno = 0;
        if (!localtime_r(&seconds, &local))
            RaiseLastOSError(errno ? errno : EOVERFLOW);
        const QDateTime when =
            QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::LocalTime);
        const QLocale locale = QLocale::system();
        QString text = locale.toString(when.date(), QLocale::ShortFormat);
        if (when.time() != QTime(0, 0))
            text += QLatin1Char(' ') + locale.toString(when, locale.timeFormat(QLocale::LongFormat));
        result += label + QStringLiteral(": ") + text + QStringLiteral("\r\n");
    };
    // Not every file system records the birth of a file; the last write stands in for it there.
    AppendFileTime(QStringLiteral("   Created"), (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime);
    AppendFileTime(QStringLiteral("   Modified"), info.stx_mtime);
    AppendFileTime(QStringLiteral("   Accessed"), info.stx_atime);
    return result;
}

int CompareFileNames(const QString &a, const QString &b)
{
    // Each UTF-16 unit upper-cased on its own, then compared by value: the order in which the
    // program's first file system lists a folder, so page 10 stands before page 2.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].toUpper().unicode(), y = b[i].toUpper().unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Names that differ by case alone can live side by side here; keep them in a fixed order.
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void ListFilesByExt(const QString &folder, const QString &ext, QStringList &list)
{
    // The folder keeps its letters as given: lowering them (harmless where names ignore case)
    // would name another folder here.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Every entry but folders, hidden and system files included.
    QStringList names;
    QDirIterator entries(prefix, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        const QString extension = ExtractFileExt(name).toLower();
        if (!extension.isEmpty() && ext.contains(extension))
            names.append(name);
    }
    // A directory read gives the entries in hash order here: put them in name order.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return CompareFileNames(a, b) < 0; });
    for (const QString &name : names)
        list.append(prefix + name);
}

// ---------------------------------------------------------------------------------------------

TF_Zoom::TF_Zoom(QWidget *parent) : QMainWindow(parent), ui(new Ui::TF_Zoom)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // System menu and maximize, no minimize; above the other windows.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowState(Qt::WindowMaximized);
    ui->ImageEnVect1->setBackgroundColor(QColor(235, 242, 255));

    connect(ui->Btn_ZoomIn, &QToolButton::clicked, this, &TF_Zoom::Btn_ZoomInClick);
    connect(ui->Btn_ZoomOut, &QToolButton::clicked, this, &TF_Zoom::Btn_ZoomOutClick);
    connect(ui->SpeedButton5, &QToolButton::clicked, this, &TF_Zoom::SpeedButton3Click);
    connect(ui->SpeedButton19, &QToolButton::clicked, this, &TF_Zoom::SpeedButton19Click);
    connect(ui->SpeedButton20, &QToolButton::clicked, this, &TF_Zoom::SpeedButton20Click);
    connect(ui->SpeedButton6, &QToolButton::clicked, this, &TF_Zoom::SpeedButton4Click);
    connect(ui->SpeedButton7, &QToolButton::clicked, this, &TF_Zoom::SpeedButton7Click);
    connect(ui->SpeedButton8, &QToolButton::clicked, this, &TF_Zoom::SpeedButton8Click);
    connect(ui->SpeedButton9, &QToolButton::clicked, this, &TF_Zoom::SpeedButton9Click);
    connect(ui->SpeedButton10, &QToolButton::clicked, this, &TF_Zoom::SpeedButton10Click);
    connect(ui->SpeedButton11, &QToolButton::clicked, this, &TF_Zoom::SpeedButton11Click);
    connect(ui->SpeedButton12, &QToolButton::clicked, this, &TF_Zoom::SpeedButton12Click);
    connect(ui->SpeedButton13, &QToolButton::clicked, this, &TF_Zoom::SpeedButton13Click);
    connect(ui->SpeedButton14, &QToolButton::clicked, this, &TF_Zoom::SpeedButton14Click);
    connect(ui->Btn_Del, &QToolButton::clicked, this, &TF_Zoom::Btn_DelClick);
    connect(ui->Btn_Left, &QToolButton::clicked, this, &TF_Zoom::Btn_LeftClick);
    connect(ui->Btn_Right, &QToolButton::clicked, this, &TF_Zoom::Btn_RightClick);

    // The key actions act whichever control holds the focus.
    for (QAction *action : {ui->Action1, ui->Action2, ui->Action3, ui->Open1}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(ui->Action1, &QAction::triggered, this, &TF_Zoom::Action1Execute);
    connect(ui->Action2, &QAction::triggered, this, &TF_Zoom::Action2Execute);
    connect(ui->Action3, &QAction::triggered, this, &TF_Zoom::Action3Execute);
    connect(ui->SaveLayot1, &QAction::triggered, this, &TF_Zoom::SaveLayot1Click);

    ActionList1 = new ImageViewCommands(ui->ImageEnVect1, this);
    // Save writes the picture without the layer.
    ActionList1->BeforeRun = [this](ImageViewCommands::Command command) {
        return command != ImageViewCommands::Command::Save ||
               UnmergedObjectsMayGo(QStringLiteral("Save writes the page without them."), Unmerged::KeepMerged);
    };
    BindCommands();
    FormCreate();
}

TF_Zoom::~TF_Zoom()
{
    delete ui;
}

void TF_Zoom::BindCommands()
{
    using C = ImageViewCommands::Command;
    const std::pair<QAction *, C> commands[] = {
        {ui->Open1, C::Open},
        {ui->Save1, C::Save},
        {ui->Saveas1, C::SaveAs},
        {ui->SaveProperties1, C::SaveProperties},
        {ui->PrintPreview1, C::PrintPreview},
        {ui->Print1, C::Print},
        {ui->PrinttoPage1, C::PrintToPage},
        {ui->Deselect1, C::Deselect},
        {ui->Cut1, C::Cut},
        {ui->Copy1, C::Copy},
        {ui->Paste1, C::Paste},
        {ui->CroptoSelection1, C::CropToSelection},
        {ui->Undo1, C::Undo},
        {ui->Redo1, C::Redo},
        {ui->Clear1, C::Clear},
        {ui->RotateLeft1, C::RotateLeft},
        {ui->Rotate1801, C::Rotate180},
        {ui->RotateRight1, C::RotateRight},
        {ui->CustomRotate1, C::CustomRotate},
        {ui->FlipHorizontal1, C::FlipHorizontal},
        {ui->FlipVertical1, C::FlipVertical},
        {ui->ResizeImage1, C::ResizeImage},
        {ui->AdjustColors1, C::AdjustColors},
        {ui->EditImage1, C::EditImage},
        {ui->ImageEffects1, C::ImageEffects},
        {ui->AutoEqualizeColors1, C::AutoEqualize},
        {ui->ConverttoGray1, C::ConvertToGray},
        {ui->Negative1, C::Negative},
        {ui->RemoveRedEyes1, C::RemoveRedEyes},
        {ui->Sharpen1, C::Sharpen},
        {ui->RemoveChromaKey1, C::RemoveChromaKey},
        {ui->PaintBrush1, C::PaintBrush},
        {ui->SprayCan1, C::SprayCan},
        {ui->CloneBrush1, C::CloneBrush},
        {ui->FloodFill1, C::FloodFill},
        {ui->SelectColor1, C::SelectColor},
        {ui->ColorPicker1, C::ColorPicker},
        {ui->Eraser1, C::Eraser},
        {ui->AlphaFill1, C::AlphaFill},
        {ui->DragtoRotate1, C::DragRotate},
        {ui->DragtoRotateandCrop1, C::DragRotateCrop},
        {ui->EnableCropping1, C::EnableCropping},
        {ui->CroptoSelection2, C::CropToSelection},
        {ui->CancelCropping1, C::CancelCropping},
        {ui->RectangularSelect1, C::RectSelect},
        {ui->CircularSelect1, C::CircularSelect},
        {ui->PolygonSelect1, C::PolygonSelect},
        {ui->LassoSelect1, C::LassoSelect},
        {ui->SelectbyColor1, C::SelectByColor},
        {ui->MeasureLength1, C::MeasureLength},
        {ui->MeasureArea1, C::MeasureArea},
        {ui->MeasureCircularArea1, C::MeasureCircularArea},
        {ui->MeasureAngle1, C::MeasureAngle},
        {ui->ScrollandZoom1, C::ScrollZoom},
        {ui->ScrolltoCursor1, C::ScrollToCursor},
        {ui->ZoomtoSelection1, C::ZoomToSelection},
        {ui->FirstFrame1, C::FirstFrame},
        {ui->PreviousFrame1, C::PreviousFrame},
        {ui->NextFrame1, C::NextFrame},
        {ui->LastFrame1, C::LastFrame},
        {ui->Animate1, C::Animate},
        {ui->LoopPlayback1, C::LoopPlayback},
        {ui->FitImage1, C::FitImage},
        {ui->FitImagetoHeight1, C::FitHeight},
        {ui->FitImagetoWidth1, C::FitWidth},
        {ui->Zoomto251, C::Zoom25},
        {ui->Zoomto501, C::Zoom50},
        {ui->Zoomto751, C::Zoom75},
        {ui->ZoomtoFullSize1, C::ZoomFull},
        {ui->Zoomto1501, C::Zoom150},
        {ui->Zoomto2001, C::Zoom200},
        {ui->ZoomIn1, C::ZoomIn},
        {ui->ZoomOut1, C::ZoomOut},
        {ui->AutoShrink1, C::AutoShrink},
        {ui->AutoStretch1, C::AutoStretch},
        {ui->AutoRotateDisplay1, C::AutoRotateDisplay},
        {ui->ShowGuidelines1, C::ShowGuidelines},
        {ui->ShowRulers1, C::ShowRulers},
        {ui->Pixels1, C::UnitsPixels},
        {ui->Inches1, C::UnitsInches},
        {ui->Millimeters1, C::UnitsMillimeters},
        {ui->Centimeters1, C::UnitsCentimeters},
    };
    for (const auto &[action, command] : commands)
        ActionList1->bind(action, command);
}

// ---------------------------------------------------------------------------------------------
// The window

void TF_Zoom::FormCreate()
{
    // Nothing to see yet: the work starts when the window is shown.
}

void TF_Zoom::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TF_Zoom::FormShow()
{
    sl.clear();
    LoadPage();
    ListFilesByExt(ExtractFilePath(PathZoom), QStringLiteral(".jpg;.png;"), sl);
    // The first entry that names the page whatever its letters; here names differ by case alone
    // (A.jpg beside a.jpg), so the page's own spelling goes first.
    qsizetype found = sl.indexOf(PathZoom);
    for (qsizetype i = 0; found < 0 && i < sl.size(); ++i)
        if (sl[i].compare(PathZoom, Qt::CaseInsensitive) == 0)
            found = i;
    if (found >= 0)
        index = int(found);
}

void TF_Zoom::closeEvent(QCloseEvent *event)
{
    // An edit still running on the worker holds on to the view.
    if (ui->ImageEnVect1->isWorking()) {
        event->ignore();
        return;
    }
    if (!UnmergedObjectsMayGo(QStringLiteral("Closing the window loses them."), Unmerged::WriteMerged)) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TF_Zoom::FormClose()
{
    sl.clear();
}

void TF_Zoom::keyPressEvent(QKeyEvent *event)
{
    // Only the keys that no control took arrive here, as typed characters.
    QChar key = event->key() == Qt::Key_Escape ? QChar(27) : event->text().isEmpty() ? QChar() : event->text()[0];
    if (!key.isNull())
        FormKeyPress(key);
    event->accept();
}

void TF_Zoom::FormKeyPress(QChar &Key)
{
    if (Key == QChar(27))
        close();
}

// Reads PathZoom into the view, fitted, with an empty layer, and names it in the caption.
void TF_Zoom::LoadPage()
{
    AnnotatedImageView *view = ui->ImageEnVect1;
    // Read and decoded on a worker: the window stays free while a slow file comes in. A file that
    // opens but holds no picture is shown empty.
    view->loadInBackground(PathZoom, true);
    view->removeAllObjects();
    // JPEG and PNG pages carry no annotation block: there are no stored objects to bring back.
    setWindowTitle(QStringLiteral(" Zoom in : ") + ExtractFileName(PathZoom) + QStringLiteral("  From File : ") +
                   ShomareParvandeZoom + QStringLiteral("  ") + GetFileTimesText(PathZoom));
}

// ---------------------------------------------------------------------------------------------
// Tool strip

void TF_Zoom::Btn_ZoomInClick()
{
    ui->ImageEnVect1->setZoom(ui->ImageEnVect1->zoom() * 2);
}

void TF_Zoom::Btn_ZoomOutClick()
{
    ui->ImageEnVect1->setZoom(ui->ImageEnVect1->zoom() / 2);
}

void TF_Zoom::SpeedButton3Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::ObjectSelect);
}

void TF_Zoom::RotateWithObjects(double angle)
{
    ui->ImageEnVect1->rotate(angle, true);
}

void TF_Zoom::SpeedButton19Click()
{
    RotateWithObjects(270);
}

void TF_Zoom::SpeedButton20Click()
{
    RotateWithObjects(90);
}

void TF_Zoom::SpeedButton4Click()
{
    ui->ImageEnVect1->fit(true);
}

void TF_Zoom::SpeedButton7Click()
{
    ui->ImageEnVect1->setZoom(100);
}

void TF_Zoom::SpeedButton8Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::PutPolyLine);
    ui->ImageEnVect1->layer().nextObject.polyLineEnding = vect::PolyLineEnding::MouseUp;
}

void TF_Zoom::SpeedButton9Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::PutBox);
    vect::ObjectStyle &next = ui->ImageEnVect1->layer().nextObject;
    next.boxHighlight = true;
    next.brushColor = Yellow;
    next.brushStyle = vect::BrushStyle::Solid;
}

void TF_Zoom::SpeedButton10Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::PutLine);
}

void TF_Zoom::SpeedButton11Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::PutBox);
    vect::ObjectStyle &next = ui->ImageEnVect1->layer().nextObject;
    next.boxHighlight = false;
    next.brushStyle = vect::BrushStyle::Clear;
    next.memoCharsBrushStyle = vect::BrushStyle::Clear;
}

void TF_Zoom::SpeedButton12Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::PutBox);
    vect::ObjectStyle &next = ui->ImageEnVect1->layer().nextObject;
    next.boxHighlight = false;
    next.brushColor = Yellow;
    next.brushStyle = vect::BrushStyle::Solid;
}

void TF_Zoom::SpeedButton13Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::PutMemo);
    vect::ObjectStyle &next = ui->ImageEnVect1->layer().nextObject;
    next.brushStyle = vect::BrushStyle::Clear;
    next.memoCharsBrushStyle = vect::BrushStyle::Clear;
    next.memoBorderPenStyle = Qt::NoPen;
    next.fontFamily = QStringLiteral("Tahoma");
}

void TF_Zoom::SpeedButton14Click()
{
    ui->ImageEnVect1->setMouseMode(Mode::PutMemo);
    vect::ObjectStyle &next = ui->ImageEnVect1->layer().nextObject;
    next.brushColor = Yellow;
    next.brushStyle = vect::BrushStyle::Solid;
    next.memoCharsBrushStyle = vect::BrushStyle::Solid;
    next.memoBorderPenStyle = Qt::SolidLine;
}

void TF_Zoom::Btn_DelClick()
{
    ui->ImageEnVect1->removeSelectedObjects();
}

// ---------------------------------------------------------------------------------------------
// Stepping through the folder. Annotations never merged are not lost without a question; other
// unsaved changes of the picture are.

void TF_Zoom::Btn_LeftClick()
{
    if (index > 0) {
        if (!UnmergedObjectsMayGo(QStringLiteral("Going to another page loses them."), Unmerged::WriteMerged))
            return;
        index = index - 1;
        PathZoom = sl[index];
        LoadPage();
    }
}

void TF_Zoom::Btn_RightClick()
{
    if (index < sl.size() - 1) {
        if (!UnmergedObjectsMayGo(QStringLiteral("Going to another page loses them."), Unmerged::WriteMerged))
            return;
        index = index + 1;
        PathZoom = sl[index];
        LoadPage();
    }
}

void TF_Zoom::Action1Execute()
{
    Btn_RightClick();
}

void TF_Zoom::Action2Execute()
{
    Btn_LeftClick();
}

void TF_Zoom::Action3Execute()
{
    Btn_DelClick();
}

// ---------------------------------------------------------------------------------------------

// Merges the annotations into the page file. The objects are painted into the pixels and leave
// the layer before the file is written: when writing fails the view keeps the merged picture.
void TF_Zoom::SaveLayot1Click()
{
    AnnotatedImageView *view = ui->ImageEnVect1;
    // A JPEG or PNG page keeps no annotation block: the objects reach it only as pixels.
    view->mergeObjects(true, true);
    view->removeAllObjects();
    view->saveToFile(PathZoom);
}

bool TF_Zoom::UnmergedObjectsMayGo(const QString &losing, Unmerged merge)
{
    AnnotatedImageView *view = ui->ImageEnVect1;
    if (view->layer().count() == 0)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zoom"),
                    QStringLiteral("The annotations on %1 have not been merged into the page. %2\n\n"
                                   "Merge them into the page (Save Layout), discard them, or stay?")
                        .arg(ExtractFileName(PathZoom), losing),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("UnmergedQuestion"));
    QPushButton *mergeButton = box.addButton(QStringLiteral("Save Layout"), QMessageBox::AcceptRole);
    QPushButton *discardButton = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton *stayButton = box.addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
    box.setDefaultButton(mergeButton);
    box.setEscapeButton(stayButton);
    box.exec();
    if (box.clickedButton() == discardButton) {
        view->removeAllObjects();
        return true;
    }
    if (box.clickedButton() != mergeButton)
        return false;
    if (merge == Unmerged::KeepMerged) {
        view->mergeObjects(true, true);
        view->removeAllObjects();
        return true;
    }
    try {
        SaveLayot1Click();
    } catch (const Error &e) {
        // The page was not written: stay, so that the merged picture is not lost as well.
        ShowError(e.message());
        return false;
    }
    return true;
}
