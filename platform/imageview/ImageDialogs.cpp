/*
 * Builds the modal dialogs behind the picture commands. Each Ask function makes its dialog on the
 * stack, fills the controls from the caller's values and runs exec(); it writes the controls back
 * into its reference arguments only when the operator accepts. The three retouching dialogs use
 * PreviewDialog, which keeps a copy of the picture no larger than 240 pixels a side and shows it
 * before and after. It re-runs the caller's edit function on that copy once the controls have been
 * still for 150 ms. ShowProperties reads the view's file name, picture and saved resolution, and
 * on accept writes the chosen dpi back to the view.
 */
#include "ImageDialogs.h"

#include "AnnotatedImageView.h"
#include "platform/imaging/ImageFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace ImageDialogs {

namespace {

// The dialog owns the buttons. Ok ends exec() with Accepted, which is the only result the Ask
// functions treat as success.
QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The value is set after the range, so a value outside low..high is clamped into it. The object
// name lets tests find the slider.
QSlider *slider(QWidget *parent, const QString &name, int low, int high, int value)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(low, high);
    s->setValue(value);
    s->setMinimumWidth(180);
    return s;
}

} // namespace

// The dialog owns controls, after and delay. The header is where the caller puts its own widgets,
// and delay holds back the preview.
PreviewDialog::PreviewDialog(QWidget *parent, const QString &title, const QImage &picture)
    : QDialog(parent), controls(new QWidget(this)), after(new QLabel(this)), delay(new QTimer(this))
{
    setWindowTitle(title);
    // Only a picture wider or taller than 240 is shrunk, and its aspect ratio is kept: 1200x600
    // becomes 240x120, while 200x100 stays as it is. Every preview edits this copy and never the
    // full picture.
    sample = picture.width() > 240 || picture.height() > 240
                 ? picture.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                 : picture;
    auto *before = new QLabel(this);
    before->setPixmap(QPixmap::fromImage(sample));
    before->setAlignment(Qt::AlignCenter);
    after->setObjectName(QStringLiteral("Preview"));
    after->setAlignment(Qt::AlignCenter);
    // Until the first preview has run, the after label shows the unedited sample.
    after->setPixmap(QPixmap::fromImage(sample));
    // Both labels reserve 244x244, slightly more than the largest sample can be.
    for (QLabel *label : {before, after})
        label->setMinimumSize(244, 244);

    auto *pictures = new QHBoxLayout;
    pictures->addWidget(before);
    pictures->addWidget(after);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pictures);
    layout->addWidget(controls);
    layout->addWidget(okCancel(this));

    // The timer is single-shot and each schedulePreview restarts it. A slider dragged without
    // pause therefore runs the edit once, 150 ms after it stops, and not on every step.
    delay->setSingleShot(true);
    delay->setInterval(150);
    connect(delay, &QTimer::timeout, this, &PreviewDialog::updatePreview);
}

void PreviewDialog::schedulePreview()
{
    delay->start();
}

void PreviewDialog::updatePreview()
{
    // Nothing happens before a caller has set edit, or when the picture was null.
    if (!edit || sample.isNull())
        return;
    after->setPixmap(QPixmap::fromImage(edit(sample)));
}

// ---------------------------------------------------------------------------------------------

bool AskRotation(QWidget *parent, double &angle)
{
    // The controls belong to this stack dialog, so they are still alive after exec() returns and
    // can be read until the function exits.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CustomRotateDialog"));
    dialog.setWindowTitle(QObject::tr("Custom Rotate"));
    auto *degrees = new QDoubleSpinBox(&dialog);
    degrees->setObjectName(QStringLiteral("Angle"));
    degrees->setRange(-360, 360);
    degrees->setDecimals(1);
    degrees->setSuffix(QStringLiteral("°"));
    // The caller's angle is the starting value. setValue clamps it to ±360 and rounds it to one
    // decimal.
    degrees->setValue(angle);
    auto *form = new QFormLayout(&dialog);
    form->addRow(QObject::tr("Angle (counter-clockwise):"), degrees);
    form->addRow(okCancel(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The angle is written only on accept. A cancel leaves the caller's value as it was.
    angle = degrees->value();
    return true;
}

bool AskSize(QWidget *parent, const QSize &current, QSize &size)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ResizeDialog"));
    dialog.setWindowTitle(QObject::tr("Resize Image"));
    auto *width = new QSpinBox(&dialog);
    auto *height = new QSpinBox(&dialog);
    auto *percent = new QDoubleSpinBox(&dialog);
    auto *keep = new QCheckBox(QObject::tr("Keep proportions"), &dialog);
    width->setObjectName(QStringLiteral("Width"));
    height->setObjectName(QStringLiteral("Height"));
    percent->setObjectName(QStringLiteral("Percent"));
    keep->setObjectName(QStringLiteral("KeepProportions"));
    // The spin boxes clamp what is typed: the sides to 1..30000 pixels and the percentage to
    // 1..1000.
    width->setRange(1, 30000);
    height->setRange(1, 30000);
    percent->setRange(1, 1000);
    percent->setSuffix(QStringLiteral(" %"));
    width->setValue(current.width());
    height->setValue(current.height());
    percent->setValue(100);
    keep->setChecked(true);

    // Setting one field from follow emits that field's valueChanged, which would call follow
    // again. The flag stops this re-entry, so the field the operator is editing stays the source
    // of the ratio.
    bool updating = false;
    // Derives a ratio from the field that changed and updates the other two from the original
    // size. With 800x600, typing width 400 gives ratio 0.5, so height becomes 300 and percent 50.
    // Typing 25 % gives width 200 and height 150. When keep is unchecked, every field changes on
    // its own.
    auto follow = [&](QObject *from) {
        if (updating || !keep->isChecked())
            return;
        updating = true;
        double ratio = 1;
        if (from == width)
            ratio = double(width->value()) / current.width();
        else if (from == height)
            ratio = double(height->value()) / current.height();
        else
            ratio = percent->value() / 100;
        // std::max keeps a side at one pixel or more: 1 % of 40 pixels rounds to 0 and becomes 1.
        if (from != width)
            width->setValue(std::max(1, int(std::lround(current.width() * ratio))));
        if (from != height)
            height->setValue(std::max(1, int(std::lround(current.height() * ratio))));
        if (from != percent)
            percent->setValue(ratio * 100);
        updating = false;
    };
    QObject::connect(width, &QSpinBox::valueChanged, &dialog, [&] { follow(width); });
    QObject::connect(height, &QSpinBox::valueChanged, &dialog, [&] { follow(height); });
    QObject::connect(percent, &QDoubleSpinBox::valueChanged, &dialog, [&] { follow(percent); });

    auto *form = new QFormLayout(&dialog);
    form->addRow(QObject::tr("Width (pixels):"), width);
    form->addRow(QObject::tr("Height (pixels):"), height);
    form->addRow(QObject::tr("Size:"), percent);
    form->addRow(keep);
    form->addRow(okCancel(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The result comes from the two side fields only. Percent is used just to drive them.
    size = QSize(width->value(), height->value());
    return true;
}

bool AskColorAdjustment(QWidget *parent, const QImage &picture, ImageEdits::ColorAdjustment &adjustment)
{
    PreviewDialog dialog(parent, QObject::tr("Adjust Colors"), picture);
    dialog.setObjectName(QStringLiteral("AdjustColorsDialog"));
    // Each slider starts at the caller's value, clamped to its range. They sit in dialog.controls,
    // between the pictures and the buttons.
    auto *brightness = slider(dialog.controls, QStringLiteral("Brightness"), -100, 100, adjustment.brightness);
    auto *contrast = slider(dialog.controls, QStringLiteral("Contrast"), -100, 100, adjustment.contrast);
    auto *saturation = slider(dialog.controls, QStringLiteral("Saturation"), -100, 100, adjustment.saturation);
    auto *hue = slider(dialog.controls, QStringLiteral("Hue"), -180, 180, adjustment.hue);
    auto *form = new QFormLayout(dialog.controls);
    form->addRow(QObject::tr("Brightness:"), brightness);
    form->addRow(QObject::tr("Contrast:"), contrast);
    form->addRow(QObject::tr("Saturation:"), saturation);
    form->addRow(QObject::tr("Hue:"), hue);
    // Reads the sliders at the moment it is called. The preview and the accepted result both use
    // it, so what is returned matches what was shown.
    auto current = [=] {
        return ImageEdits::ColorAdjustment{brightness->value(), contrast->value(), saturation->value(), hue->value()};
    };
    dialog.edit = [=](const QImage &sample) { return ImageEdits::AdjustColors(sample, current()); };
    // Any slider movement restarts the preview delay. No preview is scheduled at the start, so the
    // after picture stays unedited until a slider moves.
    for (QSlider *s : {brightness, contrast, saturation, hue})
        QObject::connect(s, &QSlider::valueChanged, &dialog, &PreviewDialog::schedulePreview);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The caller's adjustment is overwritten only on accept.
    adjustment = current();
    return true;
}

bool AskRetouch(QWidget *parent, const QImage &picture, ImageEdits::Retouch &retouch)
{
    PreviewDialog dialog(parent, QObject::tr("Edit Image"), picture);
    dialog.setObjectName(QStringLiteral("EditImageDialog"));
    auto *gamma = new QDoubleSpinBox(dialog.controls);
    gamma->setObjectName(QStringLiteral("Gamma"));
    gamma->setRange(0.2, 5);
    gamma->setSingleStep(0.1);
    // setValue clamps the caller's gamma to 0.2..5, and the two lines below clamp sharpen and blur
    // to 0..10.
    gamma->setValue(retouch.gamma);
    auto *sharpen = new QDoubleSpinBox(dialog.controls);
    sharpen->setObjectName(QStringLiteral("Sharpen"));
    sharpen->setRange(0, 10);
    sharpen->setSingleStep(0.5);
    sharpen->setValue(retouch.sharpen);
    auto *blur = new QDoubleSpinBox(dialog.controls);
    blur->setObjectName(QStringLiteral("Blur"));
    blur->setRange(0, 10);
    blur->setSingleStep(0.5);
    blur->setValue(retouch.blur);
    auto *despeckle = new QCheckBox(QObject::tr("Remove specks"), dialog.controls);
    despeckle->setObjectName(QStringLiteral("Despeckle"));
    despeckle->setChecked(retouch.despeckle);
    auto *form = new QFormLayout(dialog.controls);
    form->addRow(QObject::tr("Gamma:"), gamma);
    form->addRow(QObject::tr("Sharpen:"), sharpen);
    form->addRow(QObject::tr("Blur:"), blur);
    form->addRow(despeckle);
    // This is the shared source of both the preview and the accepted Retouch, as in
    // AskColorAdjustment.
    auto current = [=] {
        return ImageEdits::Retouch{gamma->value(), sharpen->value(), blur->value(), despeckle->isChecked()};
    };
    dialog.edit = [=](const QImage &sample) { return ImageEdits::ApplyRetouch(sample, current()); };
    // Spin box edits and the despeckle toggle all restart the preview delay.
    for (QDoubleSpinBox *s : {gamma, sharpen, blur})
        QObject::connect(s, &QDoubleSpinBox::valueChanged, &dialog, &PreviewDialog::schedulePreview);
    QObject::connect(despeckle, &QCheckBox::toggled, &dialog, &PreviewDialog::schedulePreview);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    retouch = current();
    return true;
}

bool AskEffect(QWidget *parent, const QImage &picture, ImageEdits::Effect &effect, int &strength)
{
    PreviewDialog dialog(parent, QObject::tr("Image Effects"), picture);
    dialog.setObjectName(QStringLiteral("ImageEffectsDialog"));
    auto *list = new QComboBox(dialog.controls);
    list->setObjectName(QStringLiteral("Effect"));
    // Each entry pairs an effect with its label. The combo stores the effect as int item data, so
    // the order shown does not depend on the enum's values.
    const std::pair<ImageEdits::Effect, QString> effects[] = {
        {ImageEdits::Effect::Emboss, QObject::tr("Emboss")},
        {ImageEdits::Effect::Edges, QObject::tr("Edges")},
        {ImageEdits::Effect::OilPaint, QObject::tr("Oil paint")},
        {ImageEdits::Effect::Charcoal, QObject::tr("Charcoal")},
        {ImageEdits::Effect::Sepia, QObject::tr("Sepia")},
        {ImageEdits::Effect::Solarize, QObject::tr("Solarize")},
        {ImageEdits::Effect::Posterize, QObject::tr("Posterize")},
        {ImageEdits::Effect::Sketch, QObject::tr("Sketch")},
        {ImageEdits::Effect::Swirl, QObject::tr("Swirl")},
    };
    for (const auto &[value, name] : effects)
        list->addItem(name, int(value));
    // If the caller's effect is not in the table, findData gives -1 and the combo starts with no
    // item selected.
    list->setCurrentIndex(list->findData(int(effect)));
    auto *amount = slider(dialog.controls, QStringLiteral("Strength"), 1, 100, strength);
    auto *form = new QFormLayout(dialog.controls);
    form->addRow(QObject::tr("Effect:"), list);
    form->addRow(QObject::tr("Strength:"), amount);
    // Converts the current item's data back to the effect. With no item selected, the data is
    // invalid and toInt gives 0.
    auto chosen = [=] { return ImageEdits::Effect(list->currentData().toInt()); };
    dialog.edit = [=](const QImage &sample) { return ImageEdits::ApplyEffect(sample, chosen(), amount->value()); };
    QObject::connect(list, &QComboBox::currentIndexChanged, &dialog, &PreviewDialog::schedulePreview);
    QObject::connect(amount, &QSlider::valueChanged, &dialog, &PreviewDialog::schedulePreview);
    // Unlike the other two preview dialogs, this one schedules a preview at once, so the starting
    // effect is shown before any control changes.
    dialog.schedulePreview();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Both effect and strength are written only on accept.
    effect = chosen();
    strength = amount->value();
    return true;
}

void ShowProperties(QWidget *parent, AnnotatedImageView *view)
{
    // This is a local copy. It is changed below and handed back through setImage only when the
    // resolution differs.
    QImage picture = view->image();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SavePropertiesDialog"));
    dialog.setWindowTitle(QObject::tr("Save Properties"));
    auto *form = new QFormLayout(&dialog);
    const QString file = view->fileName();
    QString format;
    // The format comes from the file name and not from the picture's contents.
    switch (ImageFile::FormatOfName(file)) {
    case ImageFile::Format::Jpeg:
        format = QObject::tr("JPEG, quality 90, colour 4:2:0 (as every page of a dossier)");
        break;
    case ImageFile::Format::Png:
        format = QObject::tr("PNG, lossless");
        break;
    case ImageFile::Format::Unknown:
        format = QObject::tr("none: the file name names no picture format");
        break;
    default:
        // Other known formats are shown only by their upper-cased file suffix.
        format = QFileInfo(file).suffix().toUpper();
        break;
    }
    form->addRow(QObject::tr("File:"), new QLabel(file.isEmpty() ? QObject::tr("(none)") : file, &dialog));
    form->addRow(QObject::tr("Saved as:"), new QLabel(format, &dialog));
    form->addRow(QObject::tr("Size:"),
                 new QLabel(QObject::tr("%1 x %2 pixels").arg(picture.width()).arg(picture.height()), &dialog));
    // Alpha is tested first, so a grey picture with transparency reads as "colour with
    // transparency".
    form->addRow(QObject::tr("Colours:"), new QLabel(picture.hasAlphaChannel() ? QObject::tr("colour with transparency")
                                                     : picture.isGrayscale()   ? QObject::tr("grey")
                                                                               : QObject::tr("colour"),
                                                     &dialog));
    auto *dpi = new QSpinBox(&dialog);
    dpi->setObjectName(QStringLiteral("Resolution"));
    dpi->setRange(10, 4800);
    dpi->setSuffix(QObject::tr(" dpi"));
    // The starting dpi is the view's saved value if it is positive. Otherwise it comes from the
    // picture's dots per metre (3780 × 0.0254 = 96.01, which rounds to 96), and otherwise it is
    // 96. The spin box clamps it to 10..4800.
    dpi->setValue(view->savedResolutionDpi() > 0 ? view->savedResolutionDpi()
                  : picture.dotsPerMeterX() > 0  ? int(std::lround(picture.dotsPerMeterX() * 0.0254))
                                                 : 96);
    form->addRow(QObject::tr("Resolution:"), dpi);
    form->addRow(okCancel(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Recorded in the file when the page is next saved from this view.
    view->setSavedResolution(dpi->value());
    // Converts inches back to metres: 300 dpi / 0.0254 = 11811.02, which rounds to 11811 dots per
    // metre.
    const int perMeter = int(std::lround(dpi->value() / 0.0254));
    // The view's image is replaced only when either axis actually changes, so accepting an
    // unchanged resolution does not call setImage.
    if (perMeter != picture.dotsPerMeterX() || perMeter != picture.dotsPerMeterY()) {
        picture.setDotsPerMeterX(perMeter);
        picture.setDotsPerMeterY(perMeter);
        view->setImage(picture);
    }
}

} // namespace ImageDialogs
