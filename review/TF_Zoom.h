#pragma once

#include <QMainWindow>
#include <QStringList>

class ImageViewCommands;

namespace Ui {
class TF_Zoom;
}

// The zoom and annotation window: one page of a dossier over the whole screen, with its
// annotations, turns and zoom, stepping through the pages of the page's folder. The image browser
// creates one with no owner for each double click, sets the two fields and shows it; it frees
// itself when closed.
class TF_Zoom : public QMainWindow {
    Q_OBJECT
public:
    explicit TF_Zoom(QWidget *parent = nullptr);
    ~TF_Zoom() override;

    Ui::TF_Zoom *ui;

    QString PathZoom;            // full path of the page shown
    QString ShomareParvandeZoom; // the dossier number text, as the browser holds it
    QStringList sl;              // the JPEG and PNG files of the page's folder, as listed
    int index = 0;               // position in sl of the page shown

    // The ready-made commands of the menus, bound to the image view.
    ImageViewCommands *ActionList1;

    void FormCreate();
    void FormShow();
    void FormClose();
    void FormKeyPress(QChar &Key);

    void Btn_ZoomInClick();
    void Btn_ZoomOutClick();
    void SpeedButton3Click();  // Select Annotations
    void SpeedButton19Click(); // Rotate right
    void SpeedButton20Click(); // Rotate left
    void SpeedButton4Click();  // Fit to window
    void SpeedButton7Click();  // Effective size
    void SpeedButton8Click();  // freehand
    void SpeedButton9Click();  // highlight
    void SpeedButton10Click(); // line
    void SpeedButton11Click(); // box
    void SpeedButton12Click(); // filled box
    void SpeedButton13Click(); // text
    void SpeedButton14Click(); // notes
    void Btn_DelClick();
    void Btn_LeftClick();
    void Btn_RightClick();
    void Action1Execute(); // Right arrow
    void Action2Execute(); // Left arrow
    void Action3Execute(); // Delete
    void SaveLayot1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // What goes on after asking about annotations that were never merged.
    enum class Unmerged {
        WriteMerged, // merge them and write the page (Save Layout), then go on
        KeepMerged,  // merge them into the picture; the command that follows writes it
    };
    // Before objects that were never merged would be lost: asks whether to merge them, discard
    // them or stay. True when the action may go on. `losing` says how the action would lose them.
    bool UnmergedObjectsMayGo(const QString &losing, Unmerged merge);
    void LoadPage();
    void RotateWithObjects(double angle);
    void BindCommands();
};

// The three file-time lines of a file ("   Created: ...", "   Modified: ...", "   Accessed: ...",
// each ending with CR LF), in local time. Raises "System Error.  Code: <errno>." when the times
// cannot be read.
QString GetFileTimesText(const QString &path);

// Orders file names as a folder is listed where names ignore case: each character upper-cased,
// then compared by its code ("5_1.JPG" < "5_10.jpg" < "5_2.jpg"). Negative, zero or positive.
int CompareFileNames(const QString &a, const QString &b);

// Adds to `list` the files (not folders) of `folder` whose extension, in lower case, is not empty
// and occurs in `ext`, in name order (CompareFileNames), as the folder followed by the name.
void ListFilesByExt(const QString &folder, const QString &ext, QStringList &list);
