#pragma once

#include "ImageOps.h"

#include <QDialog>
#include <QFileDialog>
#include <QThreadPool>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;
class QSpinBox;

// The dialogs of the folder view's ready-made commands.

// Base of the three image dialogs: the picture before and after the change, side by side. The
// picture is a reduced copy made on a worker thread; so is every preview. With "Lock preview" on,
// the preview follows each change of a setting; off, it waits for the Preview button.
class ImagePreviewDialog : public QDialog {
    Q_OBJECT
public:
    ImagePreviewDialog(const QString &path, bool lockPreview, QWidget *parent = nullptr);
    ~ImagePreviewDialog() override;

    // The change that the settings describe now.
    virtual ImageOps::Operation Operation() const = 0;
    virtual bool IsIdentity() const = 0;
    QCheckBox *LockPreview = nullptr;
    QLabel *Original = nullptr;
    QLabel *Result = nullptr;
    // Count of previews drawn (for the tests: they wait on it).
    int PreviewsShown() const { return previewsShown; }

protected:
    QWidget *Settings = nullptr; // the subclass puts its controls here
    void SettingChanged();

private:
    void startPreview();
    void showPreview(quint64 ticket, const QImage &image, const QString &error);
    QThreadPool pool;
    QImage source;
    quint64 ticket = 0;
    int previewsShown = 0;
};

class AdjustColoursDialog : public ImagePreviewDialog {
    Q_OBJECT
public:
    AdjustColoursDialog(const QString &path, bool lockPreview, QWidget *parent = nullptr);
    ImageOps::ColourAdjust Values() const;
    ImageOps::Operation Operation() const override;
    bool IsIdentity() const override { return Values().IsIdentity(); }
    QSlider *Brightness, *Contrast, *Saturation, *Hue, *Gamma;
};

class EditImageDialog : public ImagePreviewDialog {
    Q_OBJECT
public:
    EditImageDialog(const QString &path, bool lockPreview, QWidget *parent = nullptr);
    ImageOps::Edit Values() const;
    ImageOps::Operation Operation() const override;
    bool IsIdentity() const override { return Values().IsIdentity(); }
    QDoubleSpinBox *Angle;
    QSpinBox *Scale;
    QCheckBox *Deskew, *Trim;
};

class ImageEffectsDialog : public ImagePreviewDialog {
    Q_OBJECT
public:
    ImageEffectsDialog(const QString &path, bool lockPreview, QWidget *parent = nullptr);
    ImageOps::Effect Values() const;
    ImageOps::Operation Operation() const override;
    bool IsIdentity() const override { return false; }
    QListWidget *Effects;
    QSlider *Strength;
};

// The file's name, folder, kind, size, picture size and times.
class FilePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    FilePropertiesDialog(const QString &path, QSize imageSize, QWidget *parent = nullptr);
};

// Where and how to save a contact sheet of the view's pictures. A typed name that names no folder
// lands in the folder the dialog shows (the one last browsed, at first the user's pictures); a
// name without an extension becomes a JPEG. Saving over an existing file asks first.
class ContactSheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit ContactSheetDialog(QWidget *parent = nullptr);
    QLineEdit *FileName;
    QLabel *FolderShown;
    QSpinBox *Columns;
    QSpinBox *CellWidth;
    QCheckBox *WithNames;

    QString Folder() const { return folder; }
    void SetFolder(const QString &path);
    // The file the sheet goes to: the typed name resolved against Folder(), ".jpg" added when the
    // name has no extension.
    QString Target() const;

    void accept() override;

private:
    void browse();
    QString folder;
    QString confirmed; // a file the file dialog has already asked to replace
};

// A file-open dialog for one picture, with a preview of the picture under the cursor.
class PictureOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit PictureOpenDialog(QWidget *parent = nullptr);
    ~PictureOpenDialog() override;
    // "Description|pattern;pattern|..." as the program writes it: each pair becomes one filter.
    void SetFilter(const QString &filter);

private:
    void showPreview(const QString &path);
    QLabel *preview = nullptr;
    QThreadPool pool;
    quint64 ticket = 0;
};
