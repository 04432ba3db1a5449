/*
 * Builds the folder view's dialogs: three picture-change dialogs on a shared ImagePreviewDialog
 * base, a file-properties sheet, a contact-sheet save dialog and a picture-open dialog with a
 * thumbnail preview. The preview dialogs and the open dialog load and process pictures on a
 * private one-thread pool and hand each result back to the UI thread with a queued call. A ticket
 * counter is raised before each job, and a result is drawn only while its ticket is still the
 * newest. Subclasses put their controls into Settings, call SettingChanged on every change, and
 * supply Operation(), which captures the current values by copy so the worker reads no widget.
 * ContactSheetDialog keeps a cleaned absolute folder and the file the file dialog already
 * confirmed, so accept() asks about replacing only when nobody has asked yet.
 */
#include "FolderDialogs.h"

#include "platform/core/Error.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Side in pixels of each picture label; pictures are scaled to fit inside it, and the source is
// read against twice this side.
const int previewBox = 360;

// Holds the label at least previewBox square whatever it shows (nothing, a picture or error text),
// with the content centred.
QLabel *pictureLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setMinimumSize(previewBox, previewBox);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    return label;
}

// A null image gives an empty pixmap, so the label shows nothing; otherwise keeps the aspect
// ratio, e.g. 720x480 becomes 360x240.
QPixmap fitted(const QImage &image)
{
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(previewBox, previewBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Horizontal slider over low..high inclusive, starting at value and carrying the given object
// name.
QSlider *slider(int low, int high, int value, const char *name, QWidget *parent)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    s->setValue(value);
    s->setMinimumWidth(180);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ImagePreviewDialog::ImagePreviewDialog(const QString &path, bool lockPreview, QWidget *parent) : QDialog(parent)
{
    setLayoutDirection(Qt::LeftToRight);
    // One thread runs jobs one at a time in start order, so a queued job can still be dropped by
    // pool.clear() before it begins.
    pool.setMaxThreadCount(1);
    auto *layout = new QVBoxLayout(this);
    auto *pictures = new QHBoxLayout;
    Original = pictureLabel(this);
    Original->setObjectName(QStringLiteral("Original"));
    Result = pictureLabel(this);
    Result->setObjectName(QStringLiteral("Result"));
    pictures->addWidget(Original);
    pictures->addWidget(Result);
    layout->addLayout(pictures);
    Settings = new QWidget(this);
    layout->addWidget(Settings);

    auto *bottom = new QHBoxLayout;
    LockPreview = new QCheckBox(QStringLiteral("Lock preview"), this);
    LockPreview->setObjectName(QStringLiteral("LockPreview"));
    LockPreview->setChecked(lockPreview);
    auto *previewButton = new QPushButton(QStringLiteral("Preview"), this);
    previewButton->setObjectName(QStringLiteral("PreviewButton"));
    previewButton->setEnabled(!lockPreview);
    // Checking the box previews at once so the result catches up with settings changed while
    // unlocked; the button is disabled while locked because each change already previews.
    connect(LockPreview, &QCheckBox::toggled, this, [this, previewButton](bool on) {
        previewButton->setEnabled(!on);
        if (on)
            startPreview();
    });
    connect(previewButton, &QPushButton::clicked, this, [this] { startPreview(); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(LockPreview);
    bottom->addWidget(previewButton);
    bottom->addStretch();
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // The picture itself is read on a worker; the dialog shows at once.
    const quint64 mine = ++ticket;
    // The load takes its own ticket, so if a preview job were started meanwhile, the plain source
    // would not overwrite its result.
    pool.start([this, path, mine] {
        QImage image;
        QString error;
        try {
            // Asks ImageOps for a copy sized against 720 pixels, twice the label side; an Error
            // becomes text for the Original label.
            image = ImageOps::MakeThumbnail(path, 2 * previewBox).image;
        } catch (const Error &e) {
            error = e.message();
        }
        // Queued with the dialog as context, so the lambda runs on the dialog's thread and Qt
        // drops it if the dialog is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, image, error, mine] {
                // On a failed load source stays null, so startPreview returns at once and neither
                // the button nor the lock draws anything.
                source = image;
                Original->setPixmap(fitted(source));
                // setText after setPixmap replaces the empty picture with the reason.
                if (!error.isEmpty())
                    Original->setText(error);
                // Result starts as the unchanged picture, and this counts as a drawn preview in
                // previewsShown.
                showPreview(mine, source, QString());
                if (LockPreview->isChecked())
                    startPreview();
            },
            Qt::QueuedConnection);
    });
}

// clear drops jobs not yet begun and waitForDone blocks until the running one ends, so no worker
// still uses this object while it is torn down.
ImagePreviewDialog::~ImagePreviewDialog()
{
    pool.clear();
    pool.waitForDone();
}

// With the lock off a change does nothing here; the Preview button picks up the new values later.
void ImagePreviewDialog::SettingChanged()
{
    if (LockPreview->isChecked())
        startPreview();
}

// A null source means nothing is loaded yet or the load failed; there is nothing to change.
void ImagePreviewDialog::startPreview()
{
    if (source.isNull())
        return;
    // A job still running keeps its older ticket, so showPreview discards its result when it
    // arrives.
    const quint64 mine = ++ticket;
    pool.clear(); // only the newest settings matter
    // Operation and the input copy are taken on the UI thread; QImage copies share data until
    // written, so copying source is cheap and the worker never reads the member.
    const ImageOps::Operation op = Operation();
    const QImage input = source;
    pool.start([this, op, input, mine] {
        QImage image;
        QString error;
        try {
            image = op(input);
        } catch (const Error &e) {
            error = e.message();
        }
        QMetaObject::invokeMethod(
            this, [this, image, error, mine] { showPreview(mine, image, error); }, Qt::QueuedConnection);
    });
}

// Example: two quick slider moves start jobs with tickets 3 and 4; if job 3 finishes after job 4
// was started, 3 != 4 and its image is dropped.
void ImagePreviewDialog::showPreview(quint64 mine, const QImage &image, const QString &error)
{
    if (mine != ticket)
        return;
    if (!error.isEmpty())
        Result->setText(error);
    else
        Result->setPixmap(fitted(image));
    // Counts only results actually drawn, error text included.
    ++previewsShown;
}

// ---------------------------------------------------------------------------------------------

AdjustColoursDialog::AdjustColoursDialog(const QString &path, bool lockPreview, QWidget *parent)
    : ImagePreviewDialog(path, lockPreview, parent)
{
    setWindowTitle(QStringLiteral("Adjust Colors"));
    auto *form = new QFormLayout(Settings);
    Brightness = slider(-100, 100, 0, "Brightness", Settings);
    Contrast = slider(-100, 100, 0, "Contrast", Settings);
    Saturation = slider(-100, 100, 0, "Saturation", Settings);
    Hue = slider(-180, 180, 0, "Hue", Settings);
    // Gamma is kept in hundredths; Values divides by 100, so 100 means 1.0 and 250 means 2.5.
    Gamma = slider(10, 500, 100, "Gamma", Settings);
    form->addRow(QStringLiteral("Brightness"), Brightness);
    form->addRow(QStringLiteral("Contrast"), Contrast);
    form->addRow(QStringLiteral("Saturation"), Saturation);
    form->addRow(QStringLiteral("Hue"), Hue);
    form->addRow(QStringLiteral("Gamma (x100)"), Gamma);
    // Every slider movement goes through SettingChanged, so with the lock on each step starts a
    // preview and pool.clear drops the ones not yet begun.
    for (QSlider *s : {Brightness, Contrast, Saturation, Hue, Gamma})
        connect(s, &QSlider::valueChanged, this, [this] { SettingChanged(); });
}

ImageOps::ColourAdjust AdjustColoursDialog::Values() const
{
    ImageOps::ColourAdjust a;
    a.brightness = Brightness->value();
    a.contrast = Contrast->value();
    a.saturation = Saturation->value();
    a.hue = Hue->value();
    a.gamma = Gamma->value() / 100.0;
    return a;
}

ImageOps::Operation AdjustColoursDialog::Operation() const
{
    const ImageOps::ColourAdjust a = Values();
    return [a](const QImage &image) { return ImageOps::Apply(image, a); };
}

// ---------------------------------------------------------------------------------------------

EditImageDialog::EditImageDialog(const QString &path, bool lockPreview, QWidget *parent)
    : ImagePreviewDialog(path, lockPreview, parent)
{
    setWindowTitle(QStringLiteral("Edit Image"));
    auto *form = new QFormLayout(Settings);
    Angle = new QDoubleSpinBox(Settings);
    Angle->setObjectName(QStringLiteral("Angle"));
    Angle->setRange(-180, 180);
    Angle->setDecimals(1);
    Angle->setSuffix(QStringLiteral("°"));
    Scale = new QSpinBox(Settings);
    Scale->setObjectName(QStringLiteral("Scale"));
    // Resize in percent of the source, 5 to 400.
    Scale->setRange(5, 400);
    Scale->setValue(100);
    Scale->setSuffix(QStringLiteral(" %"));
    Deskew = new QCheckBox(QStringLiteral("Straighten (deskew)"), Settings);
    Deskew->setObjectName(QStringLiteral("Deskew"));
    Trim = new QCheckBox(QStringLiteral("Trim plain borders"), Settings);
    Trim->setObjectName(QStringLiteral("Trim"));
    form->addRow(QStringLiteral("Rotate"), Angle);
    form->addRow(QStringLiteral("Resize"), Scale);
    form->addRow(Deskew);
    form->addRow(Trim);
    connect(Angle, &QDoubleSpinBox::valueChanged, this, [this] { SettingChanged(); });
    connect(Scale, &QSpinBox::valueChanged, this, [this] { SettingChanged(); });
    connect(Deskew, &QCheckBox::toggled, this, [this] { SettingChanged(); });
    connect(Trim, &QCheckBox::toggled, this, [this] { SettingChanged(); });
}

ImageOps::Edit EditImageDialog::Values() const
{
    ImageOps::Edit e;
    e.angle = Angle->value();
    e.scalePercent = Scale->value();
    e.deskew = Deskew->isChecked();
    e.trimBorders = Trim->isChecked();
    return e;
}

ImageOps::Operation EditImageDialog::Operation() const
{
    const ImageOps::Edit e = Values();
    return [e](const QImage &image) { return ImageOps::Apply(image, e); };
}

// ---------------------------------------------------------------------------------------------

ImageEffectsDialog::ImageEffectsDialog(const QString &path, bool lockPreview, QWidget *parent)
    : ImagePreviewDialog(path, lockPreview, parent)
{
    setWindowTitle(QStringLiteral("Image Effects"));
    auto *form = new QFormLayout(Settings);
    Effects = new QListWidget(Settings);
    Effects->setObjectName(QStringLiteral("Effects"));
    // Rows follow EffectKind order, so Values turns the current row back into a kind with
    // EffectKind(row).
    for (int i = 0; i < ImageOps::EffectCount; ++i)
        Effects->addItem(ImageOps::EffectName(ImageOps::EffectKind(i)));
    Effects->setCurrentRow(0);
    Effects->setMaximumHeight(120);
    Strength = slider(1, 100, 50, "Strength", Settings);
    form->addRow(QStringLiteral("Effect"), Effects);
    form->addRow(QStringLiteral("Strength"), Strength);
    connect(Effects, &QListWidget::currentRowChanged, this, [this] { SettingChanged(); });
    connect(Strength, &QSlider::valueChanged, this, [this] { SettingChanged(); });
}

ImageOps::Effect ImageEffectsDialog::Values() const
{
    ImageOps::Effect e;
    // currentRow is -1 when no item is current; clamping to 0 picks the first effect.
    e.kind = ImageOps::EffectKind(std::max(0, Effects->currentRow()));
    e.strength = Strength->value();
    return e;
}

ImageOps::Operation ImageEffectsDialog::Operation() const
{
    const ImageOps::Effect e = Values();
    return [e](const QImage &image) { return ImageOps::Apply(image, e); };
}

// ---------------------------------------------------------------------------------------------

FilePropertiesDialog::FilePropertiesDialog(const QString &path, QSize imageSize, QWidget *parent) : QDialog(parent)
{
    // Reads the file's details once, at construction; the picture size comes from the caller, and
    // an invalid size shows "not readable".
    const QFileInfo info(path);
    setWindowTitle(QStringLiteral("Properties of %1").arg(info.fileName()));
    setLayoutDirection(Qt::LeftToRight);
    auto *form = new QFormLayout(this);
    const QLocale locale;
    // Invalid times, e.g. a birth time the file system does not keep, show "-".
    auto time = [&](const QDateTime &t) {
        return t.isValid() ? locale.toString(t.toLocalTime(), QLocale::ShortFormat) : QStringLiteral("-");
    };
    // Each value is a selectable label named after its row, so it can be copied by mouse.
    auto row = [&](const QString &label, const QString &value, const char *name) {
        auto *field = new QLabel(value, this);
        field->setObjectName(QString::fromLatin1(name));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, field);
    };
    row(QStringLiteral("Name"), info.fileName(), "Name");
    row(QStringLiteral("Folder"), info.absolutePath(), "Folder");
    row(QStringLiteral("Type"), info.suffix().toUpper() + QStringLiteral(" file"), "Type");
    // With the traditional format sizes count in 1024s: 1536000 bytes shows as "1.46 MB (1536000
    // bytes)".
    row(QStringLiteral("Size"),
        QStringLiteral("%1 (%2 bytes)")
            .arg(locale.formattedDataSize(info.size(), 2, QLocale::DataSizeTraditionalFormat))
            .arg(info.size()),
        "Size");
    row(QStringLiteral("Picture"),
        imageSize.isValid() ? QStringLiteral("%1 x %2 pixels").arg(imageSize.width()).arg(imageSize.height())
                            : QStringLiteral("not readable"),
        "Picture");
    row(QStringLiteral("Created"), time(info.birthTime()), "Created");
    row(QStringLiteral("Modified"), time(info.lastModified()), "Modified");
    row(QStringLiteral("Accessed"), time(info.lastRead()), "Accessed");
    // isWritable is checked for the current user, so "yes" means this user cannot write the file.
    row(QStringLiteral("Read-only"), info.isWritable() ? QStringLiteral("no") : QStringLiteral("yes"), "ReadOnly");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// ---------------------------------------------------------------------------------------------

ContactSheetDialog::ContactSheetDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Save Contact Sheet"));
    setLayoutDirection(Qt::LeftToRight);
    auto *form = new QFormLayout(this);
    auto *fileRow = new QHBoxLayout;
    FileName = new QLineEdit(this);
    FileName->setObjectName(QStringLiteral("FileName"));
    FileName->setMinimumWidth(320);
    auto *browseButton = new QPushButton(QStringLiteral("..."), this);
    browseButton->setObjectName(QStringLiteral("Browse"));
    connect(browseButton, &QPushButton::clicked, this, &ContactSheetDialog::browse);
    fileRow->addWidget(FileName);
    fileRow->addWidget(browseButton);
    FolderShown = new QLabel(this);
    FolderShown->setObjectName(QStringLiteral("FolderShown"));
    FolderShown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Columns = new QSpinBox(this);
    Columns->setObjectName(QStringLiteral("Columns"));
    Columns->setRange(1, 20);
    Columns->setValue(4);
    CellWidth = new QSpinBox(this);
    CellWidth->setObjectName(QStringLiteral("CellWidth"));
    CellWidth->setRange(40, 1200);
    CellWidth->setValue(300);
    CellWidth->setSuffix(QStringLiteral(" px"));
    WithNames = new QCheckBox(QStringLiteral("File names under the pictures"), this);
    WithNames->setObjectName(QStringLiteral("WithNames"));
    WithNames->setChecked(true);
    form->addRow(QStringLiteral("File"), fileRow);
    form->addRow(QStringLiteral("In folder"), FolderShown);
    form->addRow(QStringLiteral("Columns"), Columns);
    form->addRow(QStringLiteral("Picture width"), CellWidth);
    form->addRow(WithNames);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    auto *save = buttons->button(QDialogButtonBox::Save);
    // Save stays off until the name holds something other than blanks.
    save->setEnabled(false);
    connect(FileName, &QLineEdit::textChanged, save,
            [save](const QString &t) { save->setEnabled(!t.trimmed().isEmpty()); });
    // Goes to the overriding accept, so the replace question runs before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &ContactSheetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures folder when it exists as a folder, else the home folder.
    SetFolder(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
}

// Absolute and cleaned, so Target and the comparison in accept work on the same spelling, e.g.
// "/home/u/Pictures/../x" becomes "/home/u/x".
void ContactSheetDialog::SetFolder(const QString &path)
{
    folder = QDir::cleanPath(QDir(path).absolutePath());
    FolderShown->setText(QDir::toNativeSeparators(folder));
}

// Example: folder "/home/u/Pictures" and name "trip" give "/home/u/Pictures/trip.jpg"; an absolute
// name such as "/tmp/a.png" keeps its own folder and extension.
QString ContactSheetDialog::Target() const
{
    QString name = FileName->text().trimmed();
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".jpg");
    // cleanPath makes a browsed file come back exactly as stored in confirmed.
    return QDir::cleanPath(QDir(folder).absoluteFilePath(name));
}

void ContactSheetDialog::browse()
{
    QFileDialog dialog(this, QStringLiteral("Save Contact Sheet"));
    dialog.setObjectName(QStringLiteral("ContactSheetFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("JPEG (*.jpg)"), QStringLiteral("PNG (*.png)")});
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setDirectory(folder);
    const int answer = dialog.exec();
    // The folder the dialog showed last is where a typed name goes from now on.
    SetFolder(dialog.directory().absolutePath());
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The full path goes into the name field, and Target resolves an absolute path to itself.
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().constFirst());
    FileName->setText(chosen);
    confirmed = chosen; // the file dialog asked before an existing file was chosen
}

void ContactSheetDialog::accept()
{
    const QString target = Target();
    // The question is skipped only for the very file the file dialog confirmed; editing the name
    // after browsing brings it back.
    if (target != confirmed && QFileInfo::exists(target)) {
        QMessageBox box(
            QMessageBox::Question, windowTitle(),
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(target)),
            QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ReplaceQuestion"));
        // No is both the default and the Escape answer, so a stray key never replaces the file.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return; // the operator stays in the dialog to pick another name
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------

PictureOpenDialog::PictureOpenDialog(QWidget *parent) : QFileDialog(parent)
{
    // Qt's own dialog: the platform's cannot hold the preview.
    setOption(QFileDialog::DontUseNativeDialog, true);
    // Only one existing file can be chosen.
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLayoutDirection(Qt::LeftToRight);
    pool.setMaxThreadCount(1);
    preview = new QLabel(this);
    preview->setObjectName(QStringLiteral("Preview"));
    preview->setFixedSize(200, 200);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    // Qt's own dialog lays out in a grid; the preview goes into a new column on the right,
    // spanning from row 1 to the bottom. Without a grid it is not added to the layout.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    // Fires each time the highlighted entry changes, so every move of the cursor asks for a new
    // thumbnail.
    connect(this, &QFileDialog::currentChanged, this, &PictureOpenDialog::showPreview);
}

PictureOpenDialog::~PictureOpenDialog()
{
    pool.clear();
    pool.waitForDone();
}

// Example: "Pictures (*.jpg)|*.jpg;*.png|All|*.*" becomes "Pictures (*.jpg *.png)" and "All
// (*.*)"; the description's own brackets are cut off and rebuilt from the patterns, and a last
// description with no pattern part is dropped.
void PictureOpenDialog::SetFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const int open = description.indexOf(u'(');
        if (open >= 0)
            description = description.left(open).trimmed();
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    setNameFilters(filters);
}

void PictureOpenDialog::showPreview(const QString &path)
{
    // The ticket rises before the file check, so moving onto a folder also voids a thumbnail still
    // on its way.
    const quint64 mine = ++ticket;
    preview->clear();
    if (!QFileInfo(path).isFile())
        return;
    pool.clear();
    pool.start([this, path, mine] {
        QImage image;
        try {
            // 200 matches the fixed label size; an unreadable file just leaves the preview empty.
            image = ImageOps::MakeThumbnail(path, 200).image;
        } catch (const Error &) {
        }
        QMetaObject::invokeMethod(
            this,
            [this, image, mine] {
                // A null image or a stale ticket leaves the label as cleared.
                if (mine == ticket && !image.isNull())
                    preview->setPixmap(QPixmap::fromImage(image));
            },
            Qt::QueuedConnection);
    });
}
