/*
 * A main window that browses one dossier's folder of page images. A FolderView shows thumbnails, a
 * FolderActionList supplies the commands bound to the menu, and four status panels plus a damage
 * note describe the selected page. Each show made by the application calls FormShow, which loads
 * the folder for FileNumber and FileDir and starts Timer_Sort, and that timer then sorts newest
 * first. Activation refreshes the list, FilesChanged refreshes the status, and an application-wide
 * event filter lets Escape close the window.
 */
#include "TF_View.h"

#include "ui_TF_Main.h"
#include "ui_TF_View.h"

#include "app/TF_Main.h"
#include "dossier/Dossier.h"
#include "platform/folderview/FolderActions.h"
#include "platform/folderview/FolderDialogs.h"
#include "platform/folderview/FolderView.h"
#include "platform/storage/DurableFile.h"
#include "platform/core/Error.h"
#include "platform/core/NumberText.h"
#include "platform/ui/WindowMemory.h"
#include "review/TF_PrintCustom.h"
#include "review/TF_Zoom.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace {

const QString addImageFilter = QStringLiteral("All (*.png;*.jpg)|*.png;*.jpg");

// The extension of a file name as the name carries it: the last dot and what follows.
QString extensionOf(const QString &path)
{
    // Only the file name is searched, so a dot in a folder name is ignored. Example:
    // "/a.b/scan.JPG" gives ".JPG" with its case kept, and "/a.b/scan" gives an empty string.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

QString FormatFixed2(double Value)
{
    return QString::number(Value, 'f', 2);
}

QString FormatFileSize(qint64 Size)
{
    // Binary units with two decimals: 1536 gives "1.50 KB", 1073741824 gives "1.00 GB", and 500
    // gives "500.00 B".
    if (Size >= 1073741824)
        return FormatFixed2(double(Size) / 1073741824.0) + QStringLiteral(" GB");
    if (Size >= 1048576)
        return FormatFixed2(double(Size) / 1048576.0) + QStringLiteral(" MB");
    if (Size >= 1024)
        return FormatFixed2(double(Size) / 1024.0) + QStringLiteral(" KB");
    return FormatFixed2(double(Size)) + QStringLiteral(" B");
}

TF_View::TF_View(QWidget *parent) : QMainWindow(parent), ui(new Ui::TF_View)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // System menu and maximize only: no minimize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Panels 0 to 3 hold the page count, the dimensions, the file size and the file name. The
    // damage note after them takes the remaining width through stretch 1.
    const int widths[] = {180, 255, 180, 180};
    for (int i = 0; i < 4; ++i) {
        panels[i] = new QLabel(ui->StatusBar1);
        panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panels[i]->setFixedWidth(widths[i]);
        panels[i]->setAlignment(Qt::AlignCenter);
        panels[i]->setLayoutDirection(Qt::RightToLeft);
        panels[i]->setFrameShape(QFrame::StyledPanel);
        ui->StatusBar1->addWidget(panels[i]);
    }
    damageNote = new QLabel(ui->StatusBar1);
    damageNote->setObjectName(QStringLiteral("StatusDamage"));
    ui->StatusBar1->addWidget(damageNote, 1);

    ActionList1 = new FolderActionList(ui->IEFolderMView1, this);
    Timer_Sort = new QTimer(this);
    // FormShow starts the timer and its handler stops it at the first tick, so it fires once per
    // showing, 500 ms in.
    Timer_Sort->setInterval(500);
    connect(Timer_Sort, &QTimer::timeout, this, [this] { Timer_SortTimer(); });
    connect(ui->IEFolderMView1, &FolderView::ImageSelect, this, [this](int idx) { IEFolderMView1ImageSelect(idx); });
    // Whether a page is damaged is known once its thumbnail is made.
    connect(ui->IEFolderMView1, &FolderView::ThumbnailArrived, this, [this](int idx) {
        if (idx == CurrentImageIndex)
            showDamage(idx);
    });
    connect(ui->IEFolderMView1, &FolderView::DblClick, this, [this] { IEFolderMView1DblClick(); });
    connect(ActionList1, &FolderActionList::FilesChanged, this, &TF_View::RefreshImageStatus);
    bindMenu();

    // Restored size 746 x 492 in the middle of the screen; opens maximized.
    resize(746, 492);
    // The resize and centring set the geometry the window returns to when it leaves the maximized
    // state.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    setWindowState(Qt::WindowMaximized);
    // Key preview: the window sees each key before the focused control does.
    qApp->installEventFilter(this);
    FormCreate();
}

TF_View::~TF_View()
{
    // The filter is removed so the application stops routing events to a destroyed window.
    qApp->removeEventFilter(this);
    delete ui;
}

void TF_View::bindMenu()
{
    FolderActionList *a = ActionList1;
    const std::pair<QAction *, QAction *> bindings[] = {
        {ui->RefreshFileList1, a->RefreshFileList},
        {ui->OpenWithEditor1, a->OpenWithEditor},
        {ui->CopyToFolder1, a->CopyToFolder},
        {ui->FileProperties1, a->FileProperties},
        {ui->DeleteFiles1, a->DeleteFiles},
        {ui->SaveContactSheet1, a->SaveContactSheet},
        {ui->PrintPreview1, a->PrintPreview},
        {ui->PrintSelected1, a->PrintSelected},
        {ui->SelectAll1, a->SelectAll},
        {ui->Deselect1, a->Deselect},
        {ui->RotateLeft1, a->RotateLeft},
        {ui->Rotate1801, a->Rotate180},
        {ui->RotateRight1, a->RotateRight},
        {ui->FlipHorizontal1, a->FlipHorizontal},
        {ui->FlipVertical1, a->FlipVertical},
        {ui->DoAdjustPreviews1, a->DoAdjustPreviews},
        {ui->DoEditPreviews1, a->DoEditPreviews},
        {ui->DoEffectPreviews1, a->DoEffectPreviews},
        {ui->GoFirst1, a->GoFirst},
        {ui->GoPrevious1, a->GoPrevious},
        {ui->GoNext1, a->GoNext},
        {ui->GoLast1, a->GoLast},
        {ui->ShowList1, a->ShowList},
        {ui->ShowDetails1, a->ShowDetails},
        {ui->ShowThumbnails1, a->ShowThumbnails},
        {ui->ShowLargeThumbnails1, a->ShowLargeThumbnails},
        {ui->ShowColumn1, a->ShowColumn},
        {ui->SortByName1, a->SortByName},
        {ui->SortByType1, a->SortByType},
        {ui->SortBySize1, a->SortBySize},
        {ui->SortByCreateDate1, a->SortByCreateDate},
        {ui->SortByEditDate1, a->SortByEditDate},
        {ui->SortByImageSize1, a->SortByImageSize},
        {ui->SortAscending1, a->SortAscending},
        {ui->SortDescending1, a->SortDescending},
    };
    for (const auto &[item, action] : bindings)
        BindMenuItem(item, action);

    connect(ui->AddImage, &QAction::triggered, this, [this] { AddImageClick(); });
    connect(ui->N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(ui->NextFile, &QAction::triggered, this, [this] { NextFileClick(); });
    connect(ui->muiAutosaveChanges, &QAction::triggered, this, [this] { muiAutosaveChangesClick(); });

    // Two commands without a menu item answer their shortcuts only.
    auto *cut = new QAction(this);
    cut->setObjectName(QStringLiteral("CutFiles1"));
    cut->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    BindMenuItem(cut, a->CutFiles);
    // The actions are added to the window so their shortcuts work although no menu shows them.
    addAction(cut);
    auto *paste = new QAction(this);
    paste->setObjectName(QStringLiteral("PasteFiles1"));
    paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    BindMenuItem(paste, a->PasteFiles);
    addAction(paste);
}

// ---- autosave

bool TF_View::GetAutoSaveChanges() const
{
    // Only DoEffectPreviews is read. SetAutoSaveChanges writes every image action, so the two
    // agree as long as changes go through it.
    return ActionList1->DoEffectPreviews->SaveChanges;
}

void TF_View::SetAutoSaveChanges(bool Value)
{
    for (ImageAction *action : ActionList1->ImageActions())
        action->SaveChanges = Value;
}

int TF_View::GetSelectedImageIndex() const
{
    return ui->IEFolderMView1->SelectedImageIndex();
}

// ---- life of the window

void TF_View::FormCreate()
{
    // Autosave starts on for every window.
    SetAutoSaveChanges(true);
    FolderView *view = ui->IEFolderMView1;
    // The thumbnail background and both borders take the view's base colour, so the borders act as
    // spacing that blends in.
    const QColor window = view->palette().color(QPalette::Base);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("QListView { border: none; }")); // the style sheet would draw one
    view->look.thumbnailBackground = window;
    view->look.outerBorder = 5;
    view->look.outerBorderColour = window;
    view->look.innerBorder = true;
    view->look.innerBorderColour = window;
    view->look.thumbnail = QSize(140, 140);
    view->look.horizontalGap = 8;
    view->look.verticalGap = 8;
    view->SetImageCacheSize(100);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // ApplyLook runs after every look field is set.
    view->ApplyLook();
    ActionList1->LockPreview = true;
}

void TF_View::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Opened maximised, the browser gets its full size from the window manager just before it is
    // first drawn.
    PrepareWindowPicture(this);
}

void TF_View::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimizing. Only
    // shows made by the application reload the folder.
    if (!event->spontaneous())
        FormShow();
}

void TF_View::FormShow()
{
    setWindowTitle(QStringLiteral("نمایش پرونده شماره ") + FileNumber);
    const QString folder = MakeDossierDir(StrToIntDef0(FileNumber), FileDir);
    ui->IEFolderMView1->SetFolder(folder);
    panels[0]->setText(QStringLiteral("  تعداد عکس  : ") + QString::number(ui->IEFolderMView1->ImageCount()));
    for (int i = 1; i < 4; ++i)
        panels[i]->clear();
    // Clearing statusFile keeps RefreshImageStatus from looking up a page of the previous dossier.
    statusFile.clear();
    Timer_Sort->start();
}

void TF_View::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The file list is reread each time the window becomes active, for instance on returning from
    // a zoom window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TF_View::FormActivate()
{
    ActionList1->RefreshFileList->trigger();
}

bool TF_View::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the whole application, the filter sees events for every object; only key
    // presses to widgets are examined.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    // A key nobody took travels on to the parent of its widget: that is the same press again.
    if (event == lastKey && lastKeyWidget && widget == lastKeyWidget->parentWidget()) {
        lastKeyWidget = widget;
        return QMainWindow::eventFilter(watched, event);
    }
    // lastKey and lastKeyWidget remember this press, so the later passes Qt makes to each parent
    // with the same event object skip FormKeyPress.
    lastKey = event;
    lastKeyWidget = widget;
    // Keys sent to widgets of other windows, such as a zoom window, are left alone.
    if (widget->window() == this) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape maps to character 27. Keys with no text, such as arrows, give a null character
        // and pass on untouched.
        const QChar ch = key->key() == Qt::Key_Escape ? QChar(27) : key->text().isEmpty() ? QChar() : key->text().at(0);
        // A null result means the key was handled, and returning true keeps it from the focused
        // widget.
        if (!ch.isNull() && FormKeyPress(ch).isNull())
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

QChar TF_View::FormKeyPress(QChar Key)
{
    // Escape closes the window and swallows the key; every other character comes back unchanged.
    if (Key == QChar(27)) {
        close();
        return QChar();
    }
    return Key;
}

void TF_View::closeEvent(QCloseEvent *event)
{
    // Work running off the UI thread still refers to the window.
    if (ActionList1->Busy()) {
        // Ignoring the event keeps the window open, so it must be closed again once the work is
        // done.
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TF_View::FormClose()
{
    // Released once the close has completed (WA_DeleteOnClose); zoom windows have no owner and stay.
}

void TF_View::Timer_SortTimer()
{
    // The sort key is set before the direction, and the result is newest created first.
    Timer_Sort->stop();
    ActionList1->SortByCreateDate->trigger();
    ActionList1->SortDescending->trigger();
}

// ---- thumbnails

void TF_View::IEFolderMView1ImageSelect(int idx)
{
    // The index is kept for the double-click and thumbnail handlers, which act on the last
    // selected page.
    CurrentImageIndex = idx;
    ShowImageStatus(idx);
}

void TF_View::ShowImageStatus(int idx)
{
    FolderView *view = ui->IEFolderMView1;
    const QSize size = view->ImageSize(idx);
    panels[1]->setText(QStringLiteral("ImageWidth*ImageHeight : %1*%2").arg(size.width()).arg(size.height()));
    const QString path = view->ImageFileName(idx);
    panels[2]->setText(QStringLiteral("ImageFileSize : ") + FormatFileSize(QFileInfo(path).size()));
    panels[3]->setText(QStringLiteral("ImageFileName : ") + path);
    panels[3]->setToolTip(path); // the panel is narrower than most paths
    // The path is remembered rather than the index, because sorting or a refresh can move the page
    // to another index.
    statusFile = path;
    showDamage(idx);
}

void TF_View::RefreshImageStatus()
{
    // A page written meanwhile (a turn, a mirror, an edit) has new dimensions and a new size.
    const int idx = statusFile.isEmpty() ? -1 : ui->IEFolderMView1->IndexOf(statusFile);
    // A page that is no longer found gives a negative index and leaves the panels as they were.
    if (idx >= 0)
        ShowImageStatus(idx);
}

void TF_View::showDamage(int idx)
{
    damageNote->setText(ui->IEFolderMView1->IsDamaged(idx)
                            ? QStringLiteral("The file is damaged: only the part that could be read is shown.")
                            : QString());
}

void TF_View::IEFolderMView1DblClick()
{
    // The zoom window has no parent: it is shown without blocking and outlives this window.
    auto *zoom = new TF_Zoom();
    zoom->PathZoom = ui->IEFolderMView1->ImageFileName(CurrentImageIndex);
    zoom->ShomareParvandeZoom = FileNumber;
    zoom->show();
}

// ---- own commands

void TF_View::muiAutosaveChangesClick()
{
    // Turning autosave off needs no confirmation; turning it on asks first.
    if (GetAutoSaveChanges()) {
        SetAutoSaveChanges(false);
    } else {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                        QStringLiteral("در صورت فعال کردن این گزینه ، تصاویر اصلی بدون تأیید اصلاح می شوند. آیا "
                                       "مطمئنید که می خواهید این کار را انجام دهید؟"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("MessageBox"));
        box.setLayoutDirection(Qt::RightToLeft);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        // Yes is the default and Escape gives No; any answer other than No enables autosave.
        if (box.exec() != QMessageBox::No)
            SetAutoSaveChanges(true);
    }
    // The check mark is set from the real state afterwards, so a declined switch ends unchecked.
    ui->muiAutosaveChanges->setChecked(GetAutoSaveChanges());
}

void TF_View::NextFileClick()
{
    QInputDialog box(this);
    box.setObjectName(QStringLiteral("InputBox"));
    box.setInputMode(QInputDialog::TextInput);
    box.setWindowTitle(QStringLiteral("انتخاب پرونده"));
    box.setLabelText(QStringLiteral("رفتن به شماره پرونده :"));
    box.setTextValue(QString());
    // Cancel gives the default text, which is empty.
    const QString answer = box.exec() == QDialog::Accepted ? box.textValue() : QString();
    // An empty answer, a cancel included, leaves the window on its dossier. The text is not
    // checked to be a number here.
    if (answer.isEmpty())
        return;
    FileNumber = answer;
    // The folder root is read from the main window's field at this moment.
    FileDir = F_Main->ui->E_Dir->text();
    // FormShow reloads the folder, resets the status panels and sorts again.
    FormShow();
}

void TF_View::AddImageClick()
{
    if (!OD) {
        // Made at its first use: a file dialog is the dearest part of a browser to build.
        OD = new PictureOpenDialog(this);
        OD->setObjectName(QStringLiteral("OD"));
        OD->SetFilter(addImageFilter);
    }
    // Only the first selected file is added.
    if (OD->exec() != QDialog::Accepted || OD->selectedFiles().isEmpty())
        return;
    const QString chosen = OD->selectedFiles().constFirst();
    const std::optional<int32_t> number = ParseInt32(FileNumber);
    // The dossier number must parse as a 32-bit integer before any folder is touched.
    if (!number)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(FileNumber));
    const QString folder = MakeDossierDir(*number, FileDir);
    const QString extension = extensionOf(chosen);
    // The counter gives the number; a page already on disk under that name is never replaced.
    const QString expected =
        folder + u'/' + PageFileName(FileNumber, NextFreePageNumber(folder, FileNumber, extension), extension);
    // expected serves only to name the target in the error message.
    try {
        StoreDossierPageInBackground(folder, FileNumber, extension, [chosen] {
            // The reader loads the whole chosen file and turns an open or read failure into
            // WriteFailure, so both are reported like a failed write.
            QFile source(chosen);
            if (!source.open(QIODevice::ReadOnly))
                throw DurableFile::WriteFailure(chosen, source.errorString());
            QByteArray bytes = source.readAll();
            if (source.error() != QFileDevice::NoError)
                throw DurableFile::WriteFailure(chosen, source.errorString());
            return bytes;
        });
    } catch (const DurableFile::WriteFailure &failure) {
        // The number is used up either way.
        const QString message =
            UseUpPageNumber(folder, QStringLiteral("Cannot copy %1 to %2: %3").arg(chosen, expected, failure.reason()));
        // The list is refreshed before the throw so it shows whatever reached the folder.
        ActionList1->RefreshFileList->trigger();
        throw Error(message);
    }
    ActionList1->RefreshFileList->trigger();
}

void TF_View::N4Click()
{
    FolderView *view = ui->IEFolderMView1;
    const int count = view->SelectedCount();
    // Nothing happens without a selection or when no print dialog exists.
    if (count == 0 || !F_PrintCustom)
        return;
    F_PrintCustom->SelectCount = count;
    const QList<int> selected = view->SelectedIndexes(); // ascending: the order of the view
    QString list;
    // The loop walks from last to first, so Picture1 gets the selected page that comes last in the
    // view. Example: indexes 2, 5, 7 give the files of 7, 5 and 2, each ended by CR LF.
    for (auto i = selected.size() - 1; i >= 0; --i)
        list += view->ImageFileName(selected[i]) + QStringLiteral("\r\n");
    F_PrintCustom->ListImageFile = list;
    // This call is modal and returns when the print dialog closes.
    F_PrintCustom->exec();
}
