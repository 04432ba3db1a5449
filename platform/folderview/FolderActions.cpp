/*
 * Builds the folder window's actions and carries each one out against the FolderView: file
 * commands (refresh, open, copy, delete, cut and paste through the clipboard, properties), a
 * contact sheet, printing of the current picture, and picture turns and edits. Commands built by
 * make or makeImage with a slot are skipped while the shared busy flag is set, and turn checks
 * that flag itself. Long commands set the flag with BusyFlag and hand per-file steps to
 * RunWithProgress. Afterwards they refresh the view, emit FilesChanged where files changed, and
 * show the collected errors in one message. Sort actions mirror the view's order through
 * syncOrder.
 */
#include "FolderActions.h"

#include "BackgroundTask.h"
#include "FolderDialogs.h"
#include "FolderView.h"
#include "platform/imaging/PageCodec.h"
#include "platform/imaging/PageSource.h"
#include "platform/core/Error.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PrintStart.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QUrl>

#include <vector>

namespace {

// What file managers on the desktop put beside the URLs to tell a cut from a copy.
const QString cutMarkerFormat = QStringLiteral("x-special/gnome-copied-files");

// Sets a flag for the life of a command.
struct BusyFlag {
    // Holds a reference, so the flag must outlive the BusyFlag; the destructor clears it even when
    // the command unwinds through an exception.
    explicit BusyFlag(bool &flag) : flag(flag) { flag = true; }
    ~BusyFlag() { flag = false; }
    bool &flag;
};

} // namespace

// Makes a menu item follow an action: it starts with the action's checkable, checked and enabled
// state, triggering it triggers the action, and each change signal from the action copies enabled
// and checked back. Both connections end when either side is destroyed.
void BindMenuItem(QAction *item, QAction *action)
{
    item->setCheckable(action->isCheckable());
    item->setChecked(action->isChecked());
    item->setEnabled(action->isEnabled());
    QObject::connect(item, &QAction::triggered, action, [item, action] {
        action->trigger();
        // An item clicked while already checked unchecks itself; the action decides.
        item->setChecked(action->isChecked());
    });
    QObject::connect(action, &QAction::changed, item, [item, action] {
        item->setEnabled(action->isEnabled());
        item->setChecked(action->isChecked());
    });
}

// The list is parented to the window, which deletes it; every action is a child of the list or of
// one of its groups.
FolderActionList::FolderActionList(FolderView *view, QWidget *window) : QObject(window), View(view), window(window)
{
    // Each of these goes through make, so its slot is skipped while a long command holds busy.
    RefreshFileList = make(QStringLiteral("Refresh"), "RefreshFileList", &FolderActionList::refresh);
    OpenWithEditor = make(QStringLiteral("Open with"), "OpenWithEditor", &FolderActionList::openWithEditor);
    CopyToFolder = make(QStringLiteral("Copy to folder..."), "CopyToFolder", &FolderActionList::copyToFolder);
    FileProperties = make(QStringLiteral("Properties"), "FileProperties", &FolderActionList::fileProperties);
    DeleteFiles = make(QStringLiteral("Delete"), "DeleteFiles", &FolderActionList::deleteFiles);
    CutFiles = make(QStringLiteral("Cut"), "CutFiles", &FolderActionList::cutFiles);
    PasteFiles = make(QStringLiteral("Paste"), "PasteFiles", &FolderActionList::pasteFiles);
    SaveContactSheet =
        make(QStringLiteral("Save contact sheet..."), "SaveContactSheet", &FolderActionList::saveContactSheet);
    PrintPreview = make(QStringLiteral("Print preview..."), "PrintPreview", &FolderActionList::printPreview);
    PrintSelected = make(QStringLiteral("Print..."), "PrintSelected", &FolderActionList::printSelected);

    // These call the view directly, without the busy check that make adds.
    SelectAll = new QAction(QStringLiteral("Select all"), this);
    connect(SelectAll, &QAction::triggered, View, &FolderView::SelectAllImages);
    Deselect = new QAction(QStringLiteral("Deselect"), this);
    connect(Deselect, &QAction::triggered, View, &FolderView::DeselectAll);
    GoFirst = new QAction(QStringLiteral("First"), this);
    connect(GoFirst, &QAction::triggered, View, &FolderView::GoFirst);
    GoPrevious = new QAction(QStringLiteral("Previous"), this);
    connect(GoPrevious, &QAction::triggered, View, &FolderView::GoPrevious);
    GoNext = new QAction(QStringLiteral("Next"), this);
    connect(GoNext, &QAction::triggered, View, &FolderView::GoNext);
    GoLast = new QAction(QStringLiteral("Last"), this);
    connect(GoLast, &QAction::triggered, View, &FolderView::GoLast);

    auto style = [this](const QString &text, FolderView::DisplayStyle s) {
        auto *a = new QAction(text, this);
        connect(a, &QAction::triggered, View, [this, s] { View->SetDisplayStyle(s); });
        return a;
    };
    ShowList = style(QStringLiteral("List"), FolderView::DisplayStyle::List);
    ShowDetails = style(QStringLiteral("Details"), FolderView::DisplayStyle::Details);
    ShowThumbnails = style(QStringLiteral("Thumbnails"), FolderView::DisplayStyle::Thumbnails);
    ShowLargeThumbnails = style(QStringLiteral("Large thumbnails"), FolderView::DisplayStyle::LargeThumbnails);
    ShowColumn = style(QStringLiteral("Column"), FolderView::DisplayStyle::Column);

    // A QActionGroup is exclusive by default, so checking one sort key unchecks the others; the
    // direction group below works the same way.
    SortKeys = new QActionGroup(this);
    auto key = [this](const QString &text, FolderView::SortKey k) {
        auto *a = new QAction(text, SortKeys);
        a->setCheckable(true);
        connect(a, &QAction::triggered, View, [this, k] { View->SetSortKey(k); });
        return a;
    };
    SortByName = key(QStringLiteral("By name"), FolderView::SortKey::FileName);
    SortByType = key(QStringLiteral("By type"), FolderView::SortKey::FileType);
    SortBySize = key(QStringLiteral("By size"), FolderView::SortKey::FileSize);
    SortByCreateDate = key(QStringLiteral("By creation date"), FolderView::SortKey::CreateDate);
    SortByEditDate = key(QStringLiteral("By modification date"), FolderView::SortKey::EditDate);
    SortByImageSize = key(QStringLiteral("By picture size"), FolderView::SortKey::ImageSize);
    SortDirections = new QActionGroup(this);
    SortAscending = new QAction(QStringLiteral("Ascending"), SortDirections);
    SortAscending->setCheckable(true);
    connect(SortAscending, &QAction::triggered, View, [this] { View->SetSortDescending(false); });
    SortDescending = new QAction(QStringLiteral("Descending"), SortDirections);
    SortDescending->setCheckable(true);
    connect(SortDescending, &QAction::triggered, View, [this] { View->SetSortDescending(true); });
    // syncOrder runs once now and again on every OrderChanged, so the checked key and direction
    // follow the view however its order changes.
    connect(View, &FolderView::OrderChanged, this, &FolderActionList::syncOrder);
    syncOrder();

    // Turn actions get no slot from makeImage; their lambdas call turn, which does its own busy
    // check.
    RotateLeft = makeImage(QStringLiteral("Rotate left"), "RotateLeft", nullptr);
    connect(RotateLeft, &QAction::triggered, this,
            [this] { turn(RotateLeft, ImageOps::Turn::RotateLeft, QStringLiteral("Rotating...")); });
    Rotate180 = makeImage(QStringLiteral("Rotate 180"), "Rotate180", nullptr);
    connect(Rotate180, &QAction::triggered, this,
            [this] { turn(Rotate180, ImageOps::Turn::Rotate180, QStringLiteral("Rotating...")); });
    RotateRight = makeImage(QStringLiteral("Rotate right"), "RotateRight", nullptr);
    connect(RotateRight, &QAction::triggered, this,
            [this] { turn(RotateRight, ImageOps::Turn::RotateRight, QStringLiteral("Rotating...")); });
    FlipHorizontal = makeImage(QStringLiteral("Flip horizontal"), "FlipHorizontal", nullptr);
    connect(FlipHorizontal, &QAction::triggered, this,
            [this] { turn(FlipHorizontal, ImageOps::Turn::FlipHorizontal, QStringLiteral("Mirroring...")); });
    FlipVertical = makeImage(QStringLiteral("Flip vertical"), "FlipVertical", nullptr);
    connect(FlipVertical, &QAction::triggered, this,
            [this] { turn(FlipVertical, ImageOps::Turn::FlipVertical, QStringLiteral("Mirroring...")); });
    DoAdjustPreviews =
        makeImage(QStringLiteral("Adjust colours..."), "DoAdjustPreviews", &FolderActionList::adjustColours);
    DoEditPreviews = makeImage(QStringLiteral("Edit image..."), "DoEditPreviews", &FolderActionList::editImage);
    DoEffectPreviews =
        makeImage(QStringLiteral("Image effects..."), "DoEffectPreviews", &FolderActionList::imageEffects);
}

// Creates a named action whose trigger calls the member only while busy is clear, so a trigger
// that arrives during a long command is dropped rather than queued.
QAction *FolderActionList::make(const QString &text, const char *name, void (FolderActionList::*slot)())
{
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, slot] {
        if (!busy)
            (this->*slot)();
    });
    return a;
}

// As make, but the action is an ImageAction, and with a null slot the trigger is left unconnected
// for the caller to wire.
ImageAction *FolderActionList::makeImage(const QString &text, const char *name, void (FolderActionList::*slot)())
{
    auto *a = new ImageAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    if (slot)
        connect(a, &QAction::triggered, this, [this, slot] {
            if (!busy)
                (this->*slot)();
        });
    return a;
}

QList<ImageAction *> FolderActionList::ImageActions() const
{
    return {FlipHorizontal, FlipVertical,     RotateLeft,       Rotate180,
            RotateRight,    DoAdjustPreviews, DoEffectPreviews, DoEditPreviews};
}

void FolderActionList::syncOrder()
{
    QAction *keys[] = {SortByName, SortByType, SortBySize, SortByCreateDate, SortByEditDate, SortByImageSize};
    // Indexes by the SortKey's integer value, so the SortKey values must run 0 to 5 in this
    // array's order.
    keys[int(View->GetSortKey())]->setChecked(true);
    (View->SortDescending() ? SortDescending : SortAscending)->setChecked(true);
}

QString FolderActionList::currentFile() const
{
    // Callers treat an empty name as nothing selected and do nothing.
    return View->ImageFileName(View->SelectedImageIndex());
}

void FolderActionList::reportErrors(const QStringList &errors)
{
    // All messages go into one box, one per line; an empty list shows nothing.
    if (!errors.isEmpty())
        ShowError(errors.join(u'\n'));
}

// ---- files

void FolderActionList::refresh()
{
    View->RefreshFileList();
}

void FolderActionList::openWithEditor()
{
    const QString path = currentFile();
    if (path.isEmpty())
        return;
    // openUrl hands the file to the desktop's default application and returns false when that
    // cannot be done.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowError(QStringLiteral("No application is set to open %1").arg(QDir::toNativeSeparators(path)));
}

// Copies or moves each file into folder under its own name and returns one message per failed
// file, going on past failures. A file already in folder is skipped silently, and an existing
// target is never overwritten. A move tries a rename first and falls back to copy then remove when
// the rename fails.
QStringList FolderActionList::CopyFiles(const QStringList &files, const QString &folder, bool move)
{
    QStringList errors;
    for (const QString &file : files) {
        const QFileInfo source(file);
        const QString target = QDir(folder).filePath(source.fileName());
        // Same absolute path, as when pasting into the file's own folder: nothing is done and no
        // error is reported.
        if (source.absoluteFilePath() == QFileInfo(target).absoluteFilePath())
            continue;
        if (QFileInfo::exists(target)) {
            errors << QStringLiteral("%1 is already in %2: not replaced").arg(source.fileName(), folder);
            continue;
        }
        if (move && QFile::rename(file, target))
            continue;
        QFile in(file);
        if (!in.copy(target)) {
            errors << QStringLiteral("Cannot copy %1 to %2: %3").arg(file, folder, in.errorString());
            continue;
        }
        // When the source cannot be removed the copy stays, so the file then exists in both
        // folders.
        if (move && !QFile::remove(file))
            errors << QStringLiteral("%1 was copied but cannot be removed").arg(file);
    }
    return errors;
}

void FolderActionList::copyToFolder()
{
    const QStringList files = View->SelectedFiles();
    if (files.isEmpty())
        return;
    QFileDialog dialog(window, QStringLiteral("Copy to folder"));
    dialog.setObjectName(QStringLiteral("CopyToFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLayoutDirection(Qt::LeftToRight);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().constFirst();
    // Set only after the chooser closes, so the dialog itself runs without holding busy.
    BusyFlag flag(busy);
    const TaskResult result =
        RunWithProgress(window, QStringLiteral("Copying files..."), int(files.size()), [&](int i) {
            const QStringList e = CopyFiles({files[i]}, folder, false);
            if (!e.isEmpty())
                throw Error(e.constFirst());
        });
    View->RefreshFileList(); // the target may be the view's own folder
    reportErrors(result.errors);
}

void FolderActionList::fileProperties()
{
    const int idx = View->SelectedImageIndex();
    const QString path = View->ImageFileName(idx);
    if (path.isEmpty())
        return;
    FilePropertiesDialog dialog(path, View->ImageSize(idx), window);
    dialog.setObjectName(QStringLiteral("FilePropertiesDialog"));
    dialog.exec();
}

void FolderActionList::deleteFiles()
{
    const QStringList files = View->SelectedFiles();
    if (files.isEmpty())
        return;
    // Names the file when there is one, as "Delete a.jpg?", else gives the count, as "Delete the 3
    // selected files?".
    const QString question = files.size() == 1
                                 ? QStringLiteral("Delete %1?").arg(QFileInfo(files.constFirst()).fileName())
                                 : QStringLiteral("Delete the %1 selected files?").arg(files.size());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Delete"), question, QMessageBox::Yes | QMessageBox::No,
                    window);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    // Deleted on this thread without a progress box; each failure is collected and the remaining
    // files are still deleted.
    QStringList errors;
    for (const QString &file : files) {
        QFile f(file);
        if (!f.remove())
            errors << QStringLiteral("Cannot delete %1: %2").arg(file, f.errorString());
    }
    View->RefreshFileList();
    emit FilesChanged();
    reportErrors(errors);
}

void FolderActionList::cutFiles()
{
    const QStringList files = View->SelectedFiles();
    if (files.isEmpty())
        return;
    QList<QUrl> urls;
    QByteArray marker("cut");
    for (const QString &file : files) {
        urls << QUrl::fromLocalFile(file);
        marker += '\n' + urls.constLast().toEncoded();
    }
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto *data = new QMimeData;
    data->setUrls(urls);
    data->setData(cutMarkerFormat, marker);
    QApplication::clipboard()->setMimeData(data);
}

void FolderActionList::pasteFiles()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls() || View->Folder().isEmpty())
        return;
    QStringList files;
    // Only local regular files are pasted; folders and non-local URLs are dropped silently.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    // Data without the marker, such as files copied in a file manager, is copied; only a "cut"
    // marker moves.
    const bool move = data->data(cutMarkerFormat).startsWith("cut");
    const QString folder = View->Folder();
    BusyFlag flag(busy);
    const TaskResult result =
        RunWithProgress(window, QStringLiteral("Pasting files..."), int(files.size()), [&](int i) {
            const QStringList e = CopyFiles({files[i]}, folder, move);
            if (!e.isEmpty())
                throw Error(e.constFirst());
        });
    // After any failure the clipboard keeps the cut, so pasting again retries; files already moved
    // no longer exist where their URLs point and are dropped.
    if (move && result.errors.isEmpty())
        QApplication::clipboard()->clear(); // the cut files are gone from where they were
    View->RefreshFileList();
    emit FilesChanged();
    reportErrors(result.errors);
}

void FolderActionList::saveContactSheet()
{
    // Covers every file in the view, not just the selection: one step per file reads a thumbnail
    // into cells and a final step lays out and saves the sheet, hence files plus one steps.
    const int count = View->ImageCount();
    if (count == 0)
        return;
    ContactSheetDialog dialog(window);
    dialog.setObjectName(QStringLiteral("ContactSheetDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString target = dialog.Target(); // resolved and, when it exists, confirmed
    const int columns = dialog.Columns->value();
    const int cell = dialog.CellWidth->value();
    const bool names = dialog.WithNames->isChecked();
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << View->ImageFileName(i);

    // One slot per file, written by index from the worker; the final step reads them after every
    // earlier step has run, since steps run in order.
    std::vector<QImage> cells(size_t(files.size()));
    BusyFlag flag(busy);
    const TaskResult result =
        RunWithProgress(window, QStringLiteral("Making the contact sheet..."), int(files.size()) + 1, [&](int i) {
            if (i < files.size()) {
                cells[size_t(i)] = ImageOps::MakeThumbnail(files[i], cell).image;
                return;
            }
            const int gap = 10;
            const int nameHeight = names ? 24 : 0;
            // Rows are rounded up: 7 files in 3 columns give (7 + 2) / 3 = 3 rows.
            const int rows = (int(files.size()) + columns - 1) / columns;
            // Each cell takes cell plus gap across and cell plus name height plus gap down, with
            // one more gap at the far edges; 3 columns of 100 pixels make 3 × 110 + 10 = 340
            // pixels.
            QImage sheet(columns * (cell + gap) + gap, rows * (cell + nameHeight + gap) + gap, QImage::Format_RGB888);
            sheet.fill(Qt::white);
            QPainter p(&sheet);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QFont font = p.font();
            font.setPixelSize(14);
            p.setFont(font);
            p.setPen(Qt::black);
            // File n sits in column n % columns and row n / columns: with 3 columns, file 4 is in
            // column 1, row 1.
            for (int n = 0; n < files.size(); ++n) {
                const QRect box(gap + (n % columns) * (cell + gap), gap + (n / columns) * (cell + nameHeight + gap),
                                cell, cell);
                // A cell whose thumbnail step failed stays null and leaves its box blank; the size
                // passed is bounded by the box, so a small thumbnail is not enlarged past its own
                // size.
                if (!cells[size_t(n)].isNull())
                    p.drawImage(ImageOps::FittedRect(cells[size_t(n)].size().boundedTo(box.size()), box),
                                cells[size_t(n)]);
                // The name is elided in the middle to the cell width and centred in the strip
                // below its box.
                if (names)
                    p.drawText(QRect(box.x(), box.bottom() + 1, cell, nameHeight), Qt::AlignCenter,
                               p.fontMetrics().elidedText(QFileInfo(files[n]).fileName(), Qt::ElideMiddle, cell));
            }
            p.end();
            // A ".png" suffix in any letter case saves PNG; any other suffix, or none, saves JPEG.
            if (QFileInfo(target).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0)
                PageCodec::SavePng(sheet, target);
            else
                PageCodec::SaveJpeg(sheet, target);
        });
    View->RefreshFileList(); // the sheet may have been saved into the view's folder
    reportErrors(result.errors);
}

// ---- printing

void FolderActionList::PrintFitted(QPrinter *printer, const QImage &image)
{
    QPainter p;
    BeginPrinting(p, printer);
    // The printable area in device pixels at the printer's resolution; the image is fitted into it
    // from its top-left corner.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(ImageOps::FittedRect(image.size(), QRect(QPoint(0, 0), page.size())), image);
}

// Reads the current file's picture on the worker with a one-step progress box. Returns false when
// nothing is selected, when the read failed (its message is already shown) or when the picture is
// empty.
bool FolderActionList::loadCurrent(QImage &image)
{
    const QString path = currentFile();
    if (path.isEmpty())
        return false;
    BusyFlag flag(busy);
    const TaskResult result = RunWithProgress(window, QStringLiteral("Reading the picture..."), 1,
                                              [&](int) { image = PageSource::Read(path).picture; });
    reportErrors(result.errors);
    return result.errors.isEmpty() && !image.isNull();
}

void FolderActionList::printPreview()
{
    QImage image;
    if (!loadCurrent(image))
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, window);
    preview.setObjectName(QStringLiteral("PrintPreviewDialog"));
    // image is captured by reference; it outlives the dialog because exec returns before
    // printPreview does.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&image](QPrinter *p) {
        // The preview's own print button paints through here too: report, never unwind through it.
        try {
            PrintFitted(p, image);
        } catch (const Error &e) {
            ShowError(e.message());
        }
    });
    preview.exec();
}

void FolderActionList::printSelected()
{
    QImage image;
    if (!loadCurrent(image))
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, window);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        PrintFitted(&printer, image);
    } catch (const Error &e) {
        ShowError(e.message());
    }
}

// ---- pictures

void FolderActionList::ApplyToSelection(ImageAction *action, const ImageOps::Operation &operation, const QString &label,
                                        const std::function<void(const QString &)> &rewrite)
{
    // Applies operation to every selected row. Without SaveChanges only the view's thumbnails
    // change. With it, each file is rewritten on the worker, by rewrite when given or else through
    // PageSource::Change; then the files' cached thumbnails are dropped and the view is refreshed
    // and repainted.
    const QList<int> rows = View->SelectedIndexes();
    if (rows.isEmpty())
        return;
    if (!action->SaveChanges) {
        // Only what the view holds changes; the files stay as they are.
        for (int row : rows) {
            const QImage thumb = View->Thumbnail(row);
            // Rows with no thumbnail yet are skipped.
            if (!thumb.isNull())
                View->SetEditedThumbnail(row, operation(thumb));
        }
        return;
    }
    QStringList files;
    for (int row : rows)
        files << View->ImageFileName(row);
    BusyFlag flag(busy);
    const TaskResult result = RunWithProgress(window, label, int(files.size()), [&](int i) {
        if (rewrite) {
            rewrite(files[i]);
            return;
        }
        // Read, changed and written under the page's lock; a damaged page is refused.
        PageSource::Change(files[i], operation);
    });
    // Invalidated for every file, failed ones too, so no thumbnail from before the change is kept.
    for (const QString &file : files)
        View->InvalidateThumbnail(file);
    View->RefreshFileList();
    View->viewport()->update();
    emit FilesChanged();
    reportErrors(result.errors);
}

void FolderActionList::turn(ImageAction *action, ImageOps::Turn how, const QString &label)
{
    // The constructor wires turn directly rather than through makeImage's busy check, so the check
    // is made here.
    if (busy)
        return;
    // Written back, a page is turned in its file (a JPEG without re-encoding).
    ApplyToSelection(
        action, [how](const QImage &image) { return ImageOps::Apply(image, how); }, label,
        [how](const QString &file) { ImageOps::TurnInPlace(file, how); });
}

void FolderActionList::adjustColours()
{
    const QString path = currentFile();
    if (path.isEmpty())
        return;
    AdjustColoursDialog dialog(path, LockPreview, window);
    dialog.setObjectName(QStringLiteral("AdjustColoursDialog"));
    // Settings that change nothing do no work even when accepted.
    if (dialog.exec() == QDialog::Accepted && !dialog.IsIdentity())
        ApplyToSelection(DoAdjustPreviews, dialog.Operation(), QStringLiteral("Adjusting colours..."));
}

void FolderActionList::editImage()
{
    const QString path = currentFile();
    if (path.isEmpty())
        return;
    EditImageDialog dialog(path, LockPreview, window);
    dialog.setObjectName(QStringLiteral("EditImageDialog"));
    if (dialog.exec() == QDialog::Accepted && !dialog.IsIdentity())
        ApplyToSelection(DoEditPreviews, dialog.Operation(), QStringLiteral("Editing..."));
}

void FolderActionList::imageEffects()
{
    const QString path = currentFile();
    if (path.isEmpty())
        return;
    ImageEffectsDialog dialog(path, LockPreview, window);
    dialog.setObjectName(QStringLiteral("ImageEffectsDialog"));
    // Unlike the other two dialogs, an accepted effect runs without an identity check.
    if (dialog.exec() == QDialog::Accepted)
        ApplyToSelection(DoEffectPreviews, dialog.Operation(), QStringLiteral("Applying the effect..."));
}
