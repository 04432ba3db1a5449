#pragma once

#include "ImageOps.h"

#include <QAction>
#include <QObject>

class FolderView;
class QActionGroup;
class QPrinter;

// An action that changes pictures. With SaveChanges on it writes each changed picture into its
// file at once, without asking; off, it changes only the thumbnail that the view holds.
class ImageAction : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
    bool SaveChanges = true;
};

// The ready-made commands of a folder view, as actions to put behind menu items (BindMenuItem).
// File commands act on the selected files, image commands on the selected pictures. None of them
// touches anything in the folder but the files they name.
class FolderActionList : public QObject {
    Q_OBJECT
public:
    // `window` owns the dialogs and progress boxes the commands show.
    FolderActionList(FolderView *view, QWidget *window);

    FolderView *const View;

    // ---- files
    QAction *RefreshFileList;
    QAction *OpenWithEditor;   // the desktop's application for the file's type
    QAction *CopyToFolder;     // the selected files into a folder chosen in a dialog
    QAction *FileProperties;   // of the current file
    QAction *DeleteFiles;      // after a question
    QAction *CutFiles;         // to the clipboard; a paste moves them
    QAction *PasteFiles;       // files on the clipboard into the view's folder
    QAction *SaveContactSheet; // every picture of the view on one sheet
    QAction *PrintPreview;     // the current picture fitted to the page
    QAction *PrintSelected;

    // ---- selection and moves
    QAction *SelectAll;
    QAction *Deselect;
    QAction *GoFirst;
    QAction *GoPrevious;
    QAction *GoNext;
    QAction *GoLast;

    // ---- display styles
    QAction *ShowList;
    QAction *ShowDetails;
    QAction *ShowThumbnails;
    QAction *ShowLargeThumbnails;
    QAction *ShowColumn;

    // ---- order: keys and directions are two radio groups that follow the view
    QAction *SortByName;
    QAction *SortByType;
    QAction *SortBySize;
    QAction *SortByCreateDate;
    QAction *SortByEditDate;
    QAction *SortByImageSize;
    QAction *SortAscending;
    QAction *SortDescending;
    QActionGroup *SortKeys;
    QActionGroup *SortDirections;

    // ---- pictures
    ImageAction *RotateLeft;
    ImageAction *Rotate180;
    ImageAction *RotateRight;
    ImageAction *FlipHorizontal;
    ImageAction *FlipVertical;
    ImageAction *DoAdjustPreviews;
    ImageAction *DoEditPreviews;
    ImageAction *DoEffectPreviews;
    QList<ImageAction *> ImageActions() const;

    // The three preview dialogs open with their lock-preview option set to this.
    bool LockPreview = false;

    // True while a command runs its work off the UI thread (its progress box may show). The
    // window must not close then.
    bool Busy() const { return busy; }

    // Applies `operation` to the selected pictures: written into their files when the action
    // saves changes, else to the thumbnails the view holds.
    // `rewrite`, when given, writes a file back in place of loading, changing and saving it.
    void ApplyToSelection(ImageAction *action, const ImageOps::Operation &operation, const QString &label,
                          const std::function<void(const QString &)> &rewrite = {});

    // Prints `image` fitted to the printable area of the page, centred. Raises Error naming the
    // printer and the reason when the printer does not take the job.
    static void PrintFitted(QPrinter *printer, const QImage &image);

    // Copies `files` into `folder`, never replacing a file there. Returns the failures.
    static QStringList CopyFiles(const QStringList &files, const QString &folder, bool move);

signals:
    // A command changed files of the view's folder: file commands, and picture commands that
    // write their result (after the view was refreshed).
    void FilesChanged();

private:
    QAction *make(const QString &text, const char *name, void (FolderActionList::*slot)());
    ImageAction *makeImage(const QString &text, const char *name, void (FolderActionList::*slot)());
    void refresh();
    void openWithEditor();
    void copyToFolder();
    void fileProperties();
    void deleteFiles();
    void cutFiles();
    void pasteFiles();
    void saveContactSheet();
    void printPreview();
    void printSelected();
    void turn(ImageAction *action, ImageOps::Turn how, const QString &label);
    void adjustColours();
    void editImage();
    void imageEffects();
    void syncOrder();
    QString currentFile() const;
    bool loadCurrent(QImage &image);
    void reportErrors(const QStringList &errors);

    QWidget *window;
    bool busy = false;
};

// Puts a command behind a menu item: triggering the item triggers the action, and the item shows
// the action's enabled and checked state.
void BindMenuItem(QAction *item, QAction *action);
