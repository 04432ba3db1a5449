#pragma once

#include "Report.h"

#include <QDialog>

class QAction;
class QComboBox;
class QFormLayout;
class QLabel;
class QScrollArea;

namespace report {

class DesignSurface;

// The report designer: one page of the template at a time, objects selected, moved and resized
// with the mouse or the keys, new memos, pictures, lines, shapes and gradients placed on it, their
// properties edited in the side panel, undo, and Save back to the template's file. Edits go into
// the report it was opened on.
class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    explicit ReportDesigner(Report &report, QWidget *parent = nullptr);
    ~ReportDesigner() override;

    DesignSurface *Surface() const { return surface; }
    bool IsModified() const { return modified; }

    // Writes the template to its file; false (after the error box) when it cannot be written.
    bool Save();
    void Undo();
    // Loads a picture file into a picture object (the panel's button asks for the file).
    void LoadPictureInto(Node *picture, const QString &path);
    void ShowPage(int index);

    QAction *saveAction = nullptr;
    QAction *undoAction = nullptr;
    QAction *memoAction = nullptr;
    QAction *pictureAction = nullptr;
    QAction *lineAction = nullptr;
    QAction *shapeAction = nullptr;
    QAction *gradientAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *closeAction = nullptr;
    QComboBox *pageBox = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    bool ConfirmClose();
    void Snapshot();
    void BeginEdit(const QString &field);
    void MarkModified();
    void UpdateTitle();
    void BuildPanel(Node *node);
    void RefreshGeometry();
    void ApplyName(Node *node, const QString &name);
    void ChoosePicture(Node *node);

    Report &report;
    DesignSurface *surface = nullptr;
    QScrollArea *panelScroll = nullptr;
    QWidget *panel = nullptr;
    QFormLayout *form = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    std::vector<std::unique_ptr<Node>> undoSteps;
    QString editField; // consecutive edits of one field make one undo step
    Node *editNode = nullptr;
    bool modified = false;
    bool refreshing = false;
};

// Opens the designer on the report, modally.
void DesignReport(Report &report, QWidget *parent = nullptr);

} // namespace report
