/*
 * Builds the settings dialog for one scanner from the SANE options it reports, plus a small
 * progress window with a Cancel button. rebuild turns the option list into editors, grouped under
 * the device's group titles. Each editor writes back through apply. apply either refreshes the
 * page-size line or asks for a whole new form when the device changed other options or rounded the
 * value. New forms are built on a zero-delay timer, so a control is never deleted inside its own
 * signal. The dialog follows the source's transfer signals to lock its controls and show progress.
 */
#include "SourceDialog.h"

#include "Scanner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

// Units not listed here, SANE_UNIT_NONE among them, get no suffix.
QString unitSuffix(SANE_Unit unit)
{
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral(" px");
    case SANE_UNIT_BIT:
        return QStringLiteral(" bit");
    case SANE_UNIT_MM:
        return QStringLiteral(" mm");
    case SANE_UNIT_DPI:
        return QStringLiteral(" dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral(" %");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral(" µs");
    default:
        return {};
    }
}

// FIXED values keep up to six significant digits, so 25.4 stays "25.4". INT values are rounded to
// the nearest whole number because word lists hold doubles: 299.6 shows as "300".
QString numberText(double value, SANE_Value_Type type)
{
    return type == SANE_TYPE_FIXED ? QString::number(value, 'g', 6) : QString::number(qint64(std::llround(value)));
}

struct PaperSize {
    const char *name;
    double width, height; // mm; 0 for the whole area
};

// applyPaper indexes this table by the combo entry, so the order must match the list shown. Letter
// and Legal hold the exact inch sizes in mm (8.5 × 11 in is 215.9 × 279.4), while their labels are
// rounded.
const PaperSize paperSizes[] = {
    {"Whole area", 0, 0},
    {"A4 (210 × 297 mm)", 210, 297},
    {"A5 (148 × 210 mm)", 148, 210},
    {"A6 (105 × 148 mm)", 105, 148},
    {"Letter (216 × 279 mm)", 215.9, 279.4},
    {"Legal (216 × 356 mm)", 215.9, 355.6},
};

} // namespace

SourceDialog::SourceDialog(ScannerSource *source, QWidget *parent) : QDialog(parent), source(source)
{
    setObjectName(QStringLiteral("SourceDialog"));
    // Closing only hides the dialog; the object stays alive.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(source->Vendor().isEmpty() ? source->ProductName()
                                              : source->Vendor() + u' ' + source->ProductName());

    auto *layout = new QVBoxLayout(this);
    area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    layout->addWidget(area, 1);

    ShowAdvanced = new QCheckBox(tr("Show advanced options"), this);
    layout->addWidget(ShowAdvanced);
    connect(ShowAdvanced, &QCheckBox::toggled, this, [this] { scheduleRebuild(); });

    PageSize = new QLabel(this);
    layout->addWidget(PageSize);
    Progress = new QProgressBar(this);
    Progress->setVisible(false);
    layout->addWidget(Progress);
    Status = new QLabel(this);
    Status->setWordWrap(true);
    Status->setObjectName(QStringLiteral("Status"));
    layout->addWidget(Status);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ScanButton = new QPushButton(tr("Scan"), this);
    ScanButton->setDefault(true);
    CloseButton = new QPushButton(tr("Close"), this);
    buttons->addWidget(ScanButton);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    // The previous error is cleared first; StartTransfer ignores the click unless the source is
    // enabled and idle.
    connect(ScanButton, &QPushButton::clicked, this, [this] {
        Status->clear();
        this->source->StartTransfer();
    });
    connect(CloseButton, &QPushButton::clicked, this, &SourceDialog::reject);
    connect(source, &ScannerSource::TransferStarted, this, [this] { setBusy(true); });
    // A negative percent gives the range 0..0, which QProgressBar shows as a busy indicator with
    // no value.
    connect(source, &ScannerSource::TransferProgress, this, [this](int percent) {
        Progress->setRange(0, percent < 0 ? 0 : 100);
        if (percent >= 0)
            Progress->setValue(percent);
    });
    connect(source, &ScannerSource::TransferFailed, this, [this](const QString &reason) {
        setBusy(false);
        Status->setText(reason);
    });

    rebuild();
    resize(460, 560);
}

void SourceDialog::reject()
{
    // While a page is being read, Close (or Esc) stops the reading; otherwise it ends the
    // acquisition without a page.
    if (source->TransferRunning()) {
        // QDialog::reject is never called here: DisableSource closes the dialog, so a cancelled
        // transfer leaves the dialog open for another try.
        source->CancelTransfer();
        return;
    }
    source->DisableSource();
}

// While busy, Close reads Cancel because reject then cancels the transfer. The range is reset to
// 0..0 so the bar stays indeterminate until the first TransferProgress arrives.
void SourceDialog::setBusy(bool busy)
{
    if (area->widget())
        area->widget()->setEnabled(!busy);
    ShowAdvanced->setEnabled(!busy);
    if (Paper)
        Paper->setEnabled(!busy);
    ScanButton->setEnabled(!busy);
    CloseButton->setText(busy ? tr("Cancel") : tr("Close"));
    Progress->setVisible(busy);
    Progress->setRange(0, 0);
    if (busy)
        Status->setText(tr("Scanning…"));
}

void SourceDialog::scheduleRebuild()
{
    // Several requests within one pass of the event loop collapse into one rebuild.
    if (rebuildPending)
        return;
    rebuildPending = true;
    // Later, not from inside the signal of a control that the rebuild deletes.
    QTimer::singleShot(0, this, [this] {
        rebuildPending = false;
        rebuild();
    });
}

void SourceDialog::rebuild()
{
    // The scroll position is kept so that editing an option far down the form does not jump back
    // to the top.
    const int scroll = area->verticalScrollBar()->value();
    // editors and Paper point into the old form, so they are cleared before it is replaced.
    editors.clear();
    Paper = nullptr;

    auto *form = new QWidget;
    auto *outer = new QVBoxLayout(form);
    QFormLayout *fields = nullptr;
    auto newGroup = [&](const QString &title) {
        auto *box = new QGroupBox(title, form);
        fields = new QFormLayout(box);
        outer->addWidget(box);
    };

    const QList<ScanOption> options = source->Options();
    for (const ScanOption &o : options) {
        if (o.type == SANE_TYPE_GROUP) {
            // An inactive group's options fall into an untitled box, which the code below creates
            // when the first editor needs one.
            fields = nullptr;
            if (!o.IsActive())
                continue;
            newGroup(o.title);
            continue;
        }
        // Tables such as gamma curves are left out because each editor holds a single value.
        if (!o.IsActive() || (o.IsAdvanced() && !ShowAdvanced->isChecked()) || o.ValueCount() > 1)
            continue;
        QWidget *editor = createEditor(o);
        if (!editor)
            continue;
        if (!fields)
            newGroup(QString());
        editor->setObjectName(QString::fromLatin1(o.name));
        editor->setToolTip(o.description);
        editor->setEnabled(o.IsSettable());
        editors.insert(o.name, editor);
        // Checkboxes and buttons carry their own title, so their row has no label.
        if (o.type == SANE_TYPE_BOOL || o.type == SANE_TYPE_BUTTON)
            fields->addRow(editor);
        else
            fields->addRow(o.title + u':', editor);
    }

    // A paper size sets the four corners of the scan area at once.
    const QByteArray corners[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    // The paper box appears only when all four corners exist, are active and settable, and are in
    // mm; applyPaper relies on this.
    bool haveArea = true;
    for (const QByteArray &c : corners) {
        auto it = std::find_if(options.begin(), options.end(), [&](const ScanOption &o) { return o.name == c; });
        haveArea = haveArea && it != options.end() && it->IsActive() && it->IsSettable() && it->unit == SANE_UNIT_MM;
    }
    if (haveArea) {
        Paper = new QComboBox(form);
        Paper->setObjectName(QStringLiteral("paper"));
        for (const PaperSize &p : paperSizes)
            Paper->addItem(QString::fromUtf8(p.name));
        // Nothing is selected, so the placeholder "Custom" shows; after every rebuild the box
        // returns to Custom.
        Paper->setCurrentIndex(-1);
        Paper->setPlaceholderText(tr("Custom"));
        connect(Paper, &QComboBox::activated, this, &SourceDialog::applyPaper);
        auto *box = new QGroupBox(tr("Paper"), form);
        auto *paperFields = new QFormLayout(box);
        paperFields->addRow(tr("Paper size:"), Paper);
        // The paper box goes above the device's own groups.
        outer->insertWidget(0, box);
    }
    outer->addStretch(1);

    // The old form is deleted through the event loop rather than at once.
    QWidget *old = area->takeWidget();
    area->setWidget(form);
    if (old)
        old->deleteLater();
    area->verticalScrollBar()->setValue(scroll);
    updatePageSize();
}

// The option's index, not the ScanOption itself, is captured in each handler. Types with no
// editor, such as groups, return null and are skipped.
QWidget *SourceDialog::createEditor(const ScanOption &o)
{
    const int index = o.index;
    const QVariant value = source->OptionValue(index);
    switch (o.type) {
    case SANE_TYPE_BOOL: {
        auto *box = new QCheckBox(o.title);
        box->setChecked(value.toBool());
        connect(box, &QCheckBox::toggled, this, [this, index](bool on) { apply(index, on); });
        return box;
    }
    case SANE_TYPE_BUTTON: {
        auto *button = new QPushButton(o.title);
        connect(button, &QPushButton::clicked, this, [this, index] { apply(index, QVariant()); });
        return button;
    }
    case SANE_TYPE_STRING: {
        if (o.constraint == SANE_CONSTRAINT_STRING_LIST) {
            auto *list = new QComboBox;
            list->addItems(o.strings);
            // A value missing from the list gives index -1, an empty selection.
            list->setCurrentIndex(int(o.strings.indexOf(value.toString())));
            const QStringList strings = o.strings;
            connect(list, &QComboBox::activated, this,
                    [this, index, strings](int i) { apply(index, strings.value(i)); });
            return list;
        }
        auto *edit = new QLineEdit(value.toString());
        // SANE string sizes include the terminating NUL, so a size of 32 allows 31 characters.
        edit->setMaxLength(std::max(0, o.size - 1));
        connect(edit, &QLineEdit::editingFinished, this, [this, index, edit] { apply(index, edit->text()); });
        return edit;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        const QString suffix = unitSuffix(o.unit);
        if (o.constraint == SANE_CONSTRAINT_WORD_LIST) {
            auto *list = new QComboBox;
            for (double w : o.words)
                list->addItem(numberText(w, o.type) + suffix);
            int current = -1;
            for (int i = 0; i < o.words.size(); ++i) {
                // The tolerance absorbs the conversion of FIXED words to doubles; when several
                // entries match, the last one is selected.
                if (std::abs(o.words.at(i) - value.toDouble()) < 1e-6)
                    current = i;
            }
            list->setCurrentIndex(current);
            const QList<double> words = o.words;
            connect(list, &QComboBox::activated, this, [this, index, words](int i) { apply(index, words.value(i)); });
            return list;
        }
        const bool range = o.constraint == SANE_CONSTRAINT_RANGE;
        if (o.type == SANE_TYPE_INT) {
            auto *spin = new QSpinBox;
            // Without a range constraint, the whole int range is allowed. A quantum below 1 (0
            // means any step) gives a step of 1.
            spin->setRange(range ? int(o.minimum) : std::numeric_limits<int>::min(),
                           range ? int(o.maximum) : std::numeric_limits<int>::max());
            spin->setSingleStep(range && o.quantum >= 1 ? int(o.quantum) : 1);
            spin->setSuffix(suffix);
            spin->setValue(value.toInt());
            // With keyboard tracking off, typing 300 sends one value when editing ends, not 3, 30
            // and 300 to the device.
            spin->setKeyboardTracking(false);
            connect(spin, &QSpinBox::valueChanged, this, [this, index](int v) { apply(index, v); });
            return spin;
        }
        auto *spin = new QDoubleSpinBox;
        // A quantum of 1 or more means whole numbers only, so no decimals are shown. Without a
        // range, the limits are the integer span of SANE's 16.16 fixed-point word.
        spin->setDecimals(range && o.quantum >= 1 ? 0 : 2);
        spin->setRange(range ? o.minimum : -32768.0, range ? o.maximum : 32767.0);
        spin->setSingleStep(range && o.quantum > 0 ? o.quantum : 1.0);
        spin->setSuffix(suffix);
        spin->setValue(value.toDouble());
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, index](double v) { apply(index, v); });
        return spin;
    }
    default:
        return nullptr;
    }
}

// On failure the form is rebuilt to show the value the device kept. INEXACT means the device
// rounded the value and RELOAD_OPTIONS means other options changed; either needs a new form.
// Otherwise only the page-size line can have changed.
void SourceDialog::apply(int index, const QVariant &value)
{
    int info = 0;
    QString error;
    if (!source->SetOptionValue(index, value, &info, &error)) {
        Status->setText(error);
        scheduleRebuild(); // show the value the device kept
        return;
    }
    Status->clear();
    if (info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_INEXACT))
        scheduleRebuild();
    else
        updatePageSize();
}

void SourceDialog::applyPaper(int entry)
{
    // Entry -1 (the Custom placeholder) and out-of-range entries are ignored.
    if (entry < 0 || entry >= int(std::size(paperSizes)))
        return;
    const PaperSize &paper = paperSizes[entry];
    const QList<ScanOption> options = source->Options();
    auto find = [&](const char *name) {
        return *std::find_if(options.begin(), options.end(), [&](const ScanOption &o) { return o.name == name; });
    };
    const ScanOption tlx = find(SANE_NAME_SCAN_TL_X), tly = find(SANE_NAME_SCAN_TL_Y);
    const ScanOption brx = find(SANE_NAME_SCAN_BR_X), bry = find(SANE_NAME_SCAN_BR_Y);
    // Worked example, A4 on a bed whose br_x maximum is 215.9 and br_y maximum is 297, with
    // top-left minimums of 0: right = min(215.9, 0 + 210) = 210 and bottom = min(297, 297) = 297.
    // The whole-area entry takes both maximums.
    const double left = tlx.minimum, top = tly.minimum;
    const double right = paper.width > 0 ? std::min(brx.maximum, left + paper.width) : brx.maximum;
    const double bottom = paper.height > 0 ? std::min(bry.maximum, top + paper.height) : bry.maximum;
    QString error;
    // The four corners are set top-left first, stopping at the first failure; that failure's text
    // is shown in the status line.
    bool ok = source->SetOptionValue(tlx.index, left, nullptr, &error) &&
              source->SetOptionValue(tly.index, top, nullptr, &error) &&
              source->SetOptionValue(brx.index, right, nullptr, &error) &&
              source->SetOptionValue(bry.index, bottom, nullptr, &error);
    Status->setText(ok ? QString() : error);
    // The form is rebuilt whether or not the values were accepted, so it shows the corners the
    // device kept.
    scheduleRebuild();
}

void SourceDialog::updatePageSize()
{
    SANE_Parameters p{};
    // With no parameters yet, or a width of zero, the line is left blank.
    if (!source->ScanParameters(p) || p.pixels_per_line <= 0) {
        PageSize->clear();
        return;
    }
    // One-bit grey is shown as line art; any format other than grey counts as colour.
    const QString kind = p.format == SANE_FRAME_GRAY ? (p.depth == 1 ? tr("line art") : tr("grey")) : tr("colour");
    // A negative line count means the height is known only after the scan.
    const QString height = p.lines < 0 ? tr("unknown height") : QString::number(p.lines);
    PageSize->setText(tr("Page: %1 × %2 pixels, %3").arg(p.pixels_per_line).arg(height, kind));
}

ScanProgressWindow::ScanProgressWindow(ScannerSource *source, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("ScanProgressWindow"));
    setWindowTitle(source->ProductName());
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Scanning…"), this));
    Progress = new QProgressBar(this);
    Progress->setRange(0, 0);
    layout->addWidget(Progress);
    CancelButton = new QPushButton(tr("Cancel"), this);
    layout->addWidget(CancelButton, 0, Qt::AlignRight | Qt::AlignAbsolute);
    // Cancel goes straight to the source's CancelTransfer, which makes the transfer fail as
    // cancelled.
    connect(CancelButton, &QPushButton::clicked, source, &ScannerSource::CancelTransfer);
    // The bar starts indeterminate and switches to 0..100 once a percentage is known.
    connect(source, &ScannerSource::TransferProgress, this, [this](int percent) {
        Progress->setRange(0, percent < 0 ? 0 : 100);
        if (percent >= 0)
            Progress->setValue(percent);
    });
    resize(280, 100);
}
