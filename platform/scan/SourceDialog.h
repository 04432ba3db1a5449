#pragma once

#include <QDialog>
#include <QHash>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class ScannerSource;
struct ScanOption;

// The scanner's own dialog: one control per option that the device offers (scan mode,
// resolution, source, scan area and the rest, in the device's groups), a paper-size shortcut
// for the scan area, Scan and Close. Each change goes to the device at once; when the device
// says its options changed (a new mode, say) the controls are built anew. Close without scanning
// ends the acquisition with no page.
class SourceDialog : public QDialog {
    Q_OBJECT
public:
    SourceDialog(ScannerSource *source, QWidget *parent = nullptr);

    QPushButton *ScanButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QLabel *Status = nullptr;
    QLabel *PageSize = nullptr;
    QProgressBar *Progress = nullptr;
    QCheckBox *ShowAdvanced = nullptr;
    QComboBox *Paper = nullptr;

    // The control that shows an option, by the option's SANE name; null when it is not shown.
    QWidget *Editor(const QByteArray &optionName) const { return editors.value(optionName); }

    void reject() override;

private:
    void rebuild();
    void scheduleRebuild();
    QWidget *createEditor(const ScanOption &option);
    void apply(int index, const QVariant &value);
    void applyPaper(int entry);
    void updatePageSize();
    void setBusy(bool busy);

    ScannerSource *source;
    QScrollArea *area = nullptr;
    QHash<QByteArray, QWidget *> editors;
    bool rebuildPending = false;
};

// Shown while a page is read without the scanner's dialog, when the reading takes a while.
class ScanProgressWindow : public QWidget {
    Q_OBJECT
public:
    ScanProgressWindow(ScannerSource *source, QWidget *parent = nullptr);

    QProgressBar *Progress = nullptr;
    QPushButton *CancelButton = nullptr;
};
