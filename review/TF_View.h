#pragma once

#include <QMainWindow>
#include <QPointer>

class FolderActionList;
class PictureOpenDialog;
class QLabel;
class QTimer;

namespace Ui {
class TF_View;
}

// The dossier image browser: the pages of one dossier as thumbnails, with the ready-made file and
// image commands of the folder view, adding picture files to the dossier, moving to another
// dossier, the zoom window and custom printing. The View command creates one with no owner for
// each use; it deletes itself when closed.
class TF_View : public QMainWindow {
    Q_OBJECT
public:
    explicit TF_View(QWidget *parent = nullptr);
    ~TF_View() override;

    Ui::TF_View *ui;

    QString FileNumber;        // the dossier number as typed; its integer value picks the folder
    QString FileDir;           // the base folder
    int CurrentImageIndex = 0; // the thumbnail the operator selected last

    // Whether the eight image-changing commands write their result into the page file at once.
    bool GetAutoSaveChanges() const;
    void SetAutoSaveChanges(bool Value);
    int GetSelectedImageIndex() const;

    FolderActionList *ActionList1 = nullptr;
    PictureOpenDialog *OD = nullptr;
    QTimer *Timer_Sort = nullptr;
    QLabel *StatusPanel(int index) const { return panels[index]; }

    void FormCreate();
    void FormShow();
    void FormActivate();
    // Returns the key to pass on: 0 when the handler swallowed it.
    QChar FormKeyPress(QChar Key);
    void FormClose();
    void Timer_SortTimer();
    void IEFolderMView1ImageSelect(int idx);
    void IEFolderMView1DblClick();
    void muiAutosaveChangesClick();
    void NextFileClick();
    void AddImageClick();
    void N4Click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindMenu();
    // Panels 1 to 3: the dimensions, size and path of the image at idx.
    void ShowImageStatus(int idx);
    void RefreshImageStatus();
    QString statusFile; // the file that panels 1 to 3 describe
    QLabel *panels[4] = {};
    QLabel *damageNote = nullptr; // beside the panels: the selected file is damaged
    void showDamage(int idx);
    const QEvent *lastKey = nullptr;
    QPointer<QWidget> lastKeyWidget;
};

// "1.50 KB": the size in the largest unit that it reaches, with two decimals.
QString FormatFileSize(qint64 Size);
// Fixed notation with two decimals and "." as the point, whatever the locale.
QString FormatFixed2(double Value);
