/*
 * Runs the modal template designer. The toolbar, a scrolling DesignSurface that draws and edits
 * one page, and a property panel rebuilt for each selection all edit the same Report tree. The
 * surface's signals drive the panel, and the panel writes attributes straight onto the selected
 * node. Before each change, a clone of the whole root goes on an undo stack; BeginEdit merges a
 * run of edits to one field of one node into a single step. The modified flag drives the window
 * title and the save question asked on close.
 */
#include "ReportDesigner.h"

#include "DesignSurface.h"
#include "ReportValues.h"

#include "ReportWindow.h"

#include "platform/core/Error.h"
#include "platform/ui/MessageBoxes.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace report {

namespace {

const QStringList HAligns = {QStringLiteral("haLeft"), QStringLiteral("haRight"), QStringLiteral("haCenter"),
                             QStringLiteral("haBlock")};
const QStringList VAligns = {QStringLiteral("vaTop"), QStringLiteral("vaBottom"), QStringLiteral("vaCenter")};
const QStringList Shapes = {QStringLiteral("skRectangle"), QStringLiteral("skRoundRectangle"),
                            QStringLiteral("skEllipse"),   QStringLiteral("skTriangle"),
                            QStringLiteral("skDiamond"),   QStringLiteral("skDiagonal1"),
                            QStringLiteral("skDiagonal2")};
const QStringList GradientStyles = {QStringLiteral("gsHorizontal"), QStringLiteral("gsVertical"),
                                    QStringLiteral("gsElliptic"),   QStringLiteral("gsRectangle"),
                                    QStringLiteral("gsVertCenter"), QStringLiteral("gsHorizCenter")};

// A spin box that shows a length held in template units as millimetres; callers convert back with
// UnitsPerMm. The range is -2000 to 5000 mm in steps of 0.5, and the left-to-right direction keeps
// the number and its suffix in order inside a right-to-left window.
QDoubleSpinBox *MmBox(const QString &name, double units, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(-2000, 5000);
    box->setDecimals(2);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(units / UnitsPerMm);
    box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

// A colour button's caption. QColor::name() drops alpha, so a fully transparent colour would read
// as black; it shows a dash instead.
QString Swatch(const QColor &c)
{
    return c.alpha() == 0 ? QStringLiteral("—") : c.name();
}

} // namespace

ReportDesigner::ReportDesigner(Report &report, QWidget *parent) : QDialog(parent), report(report)
{
    // Plain names rather than a structured binding: the toolbar is captured below, which clang 14
    // does not allow for a binding.
    const ReportWindowFrame frame = FrameReportWindow(*this, Qt::ToolButtonTextOnly);
    QVBoxLayout *const layout = frame.layout;
    QToolBar *const toolbar = frame.toolbar;

    // The canvas stays non-resizable so the surface keeps the size that its page and zoom give it,
    // and the scroll area adds scroll bars around it.
    auto *splitter = new QSplitter(this);
    layout->addWidget(splitter, 1);
    auto *canvas = new QScrollArea(splitter);
    canvas->setLayoutDirection(Qt::LeftToRight);
    canvas->setAlignment(Qt::AlignCenter);
    canvas->setBackgroundRole(QPalette::Dark);
    surface = new DesignSurface(report, canvas);
    canvas->setWidget(surface);
    canvas->setWidgetResizable(false);
    panelScroll = new QScrollArea(splitter);
    panelScroll->setWidgetResizable(true);
    panelScroll->setMinimumWidth(260);
    // The panel stands on the right, where a right-to-left window starts.
    splitter->addWidget(panelScroll);
    splitter->addWidget(canvas);
    // Index 1 is the canvas, added second, so only the canvas takes extra width when the window
    // grows.
    splitter->setStretchFactor(1, 1);

    statusLabel = new QLabel(this);
    statusLabel->setContentsMargins(22, 3, 6, 3);     // clear of the size grip, bottom left here
    statusLabel->setLayoutDirection(Qt::LeftToRight); // names and sizes read left to right
    layout->addWidget(statusLabel);

    saveAction = toolbar->addAction(QStringLiteral("ذخیره"), this, [this] { Save(); });
    saveAction->setShortcut(QKeySequence::Save);
    undoAction = toolbar->addAction(QStringLiteral("واگرد"), this, &ReportDesigner::Undo);
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setEnabled(false);
    toolbar->addSeparator();

    auto *tools = new QActionGroup(this);
    // ExclusiveOptional allows at most one insert tool to be checked, and clicking the checked
    // tool unchecks it so that none is active.
    tools->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const auto tool = [&](const QString &text, const QString &tag, const QString &tip) {
        QAction *action = toolbar->addAction(text);
        action->setCheckable(true);
        action->setToolTip(tip);
        tools->addAction(action);
        // Checking another tool also unchecks the previous one, and the order of those two toggles
        // is not relied on. The old tool clears the insert tag only while the tag is still its
        // own, so it never wipes the tag the new tool has just set.
        connect(action, &QAction::toggled, this, [this, tag](bool on) {
            if (on)
                surface->SetInsertTag(tag);
            else if (surface->InsertTag() == tag)
                surface->SetInsertTag(QString());
        });
        return action;
    };
    memoAction = tool(QStringLiteral("متن"), QStringLiteral("TfrxMemoView"), QStringLiteral("افزودن کادر متن"));
    pictureAction =
        tool(QStringLiteral("تصویر"), QStringLiteral("TfrxPictureView"), QStringLiteral("افزودن کادر تصویر"));
    lineAction = tool(QStringLiteral("خط"), QStringLiteral("TfrxLineView"), QStringLiteral("افزودن خط"));
    shapeAction = tool(QStringLiteral("شکل"), QStringLiteral("TfrxShapeView"), QStringLiteral("افزودن شکل"));
    gradientAction =
        tool(QStringLiteral("طیف رنگ"), QStringLiteral("TfrxGradientView"), QStringLiteral("افزودن طیف رنگ"));
    // Each insert tool places one object: once the surface reports an insertion, the checked tool
    // is released.
    connect(surface, &DesignSurface::inserted, this, [tools] {
        if (QAction *checked = tools->checkedAction())
            checked->setChecked(false);
    });
    toolbar->addSeparator();
    deleteAction = toolbar->addAction(QStringLiteral("حذف"), surface, &DesignSurface::DeleteSelected);
    deleteAction->setEnabled(false);
    toolbar->addSeparator();
    // Each step divides or multiplies the zoom by 1.25. From 100 %, one zoom-out gives 80 % and a
    // second gives 64 %; the label shows the rounded percentage.
    zoomOutAction = toolbar->addAction(QStringLiteral("کوچک‌نمایی"), this, [this] {
        surface->SetZoom(surface->Zoom() / 1.25);
        zoomLabel->setText(QStringLiteral("%1%").arg(qRound(surface->Zoom() * 100)));
    });
    zoomLabel = new QLabel(QStringLiteral("100%"), this);
    zoomLabel->setMinimumWidth(44);
    zoomLabel->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(zoomLabel);
    zoomInAction = toolbar->addAction(QStringLiteral("بزرگ‌نمایی"), this, [this] {
        surface->SetZoom(surface->Zoom() * 1.25);
        zoomLabel->setText(QStringLiteral("%1%").arg(qRound(surface->Zoom() * 100)));
    });
    pageBox = new QComboBox(this);
    QAction *pageSeparator = toolbar->addSeparator();
    QAction *pageChoice = toolbar->addWidget(pageBox);
    // activated fires only for the user's choice, so ShowPage setting the index itself does not
    // call back into this slot.
    connect(pageBox, &QComboBox::activated, this, &ReportDesigner::ShowPage);
    toolbar->addSeparator();
    closeAction = toolbar->addAction(QStringLiteral("بستن"), this, &QDialog::close);

    // The surface announces a drag or insert before it makes it, so the snapshot holds the state
    // from before. Clearing editField makes the next panel edit start its own undo step instead of
    // merging into this one.
    connect(surface, &DesignSurface::aboutToChange, this, [this] {
        Snapshot();
        editField.clear();
    });
    // RefreshGeometry keeps the panel's position and size boxes and the status line in step with a
    // drag.
    connect(surface, &DesignSurface::changed, this, [this] {
        MarkModified();
        RefreshGeometry();
    });
    connect(surface, &DesignSurface::selectionChanged, this, [this](Node *node) {
        editField.clear();
        // Delete is enabled only when a node is selected and IsView holds for it.
        deleteAction->setEnabled(node && IsView(*node));
        BuildPanel(node);
    });
    connect(surface, &DesignSurface::editRequested, this, [this](Node *node) {
        // A double-click on a picture opens the file chooser. For other objects it focuses the
        // text field, which only the memo panel creates; for other kinds nothing happens.
        if (KindOf(*node) == Kind::Picture)
            ChoosePicture(node);
        else if (auto *text = panel->findChild<QPlainTextEdit *>(QStringLiteral("Prop_Text"))) {
            text->setFocus();
            text->selectAll();
        }
    });

    // Unnamed pages are labelled by their position as they are added, so the first unnamed page of
    // a single-page report reads as page 1.
    for (Node *page : report.Pages())
        pageBox->addItem(page->name().isEmpty() ? QStringLiteral("صفحه %1").arg(pageBox->count() + 1) : page->name());
    // The page list only where there is a choice.
    pageChoice->setVisible(pageBox->count() > 1);
    pageSeparator->setVisible(pageBox->count() > 1);
    SizeToScreen(*this);
    // Showing the first page also builds the empty-selection panel with its hint.
    ShowPage(0);
    UpdateTitle();
}

ReportDesigner::~ReportDesigner() = default;

void ReportDesigner::ShowPage(int index)
{
    const std::vector<Node *> pages = report.Pages();
    // An index outside the report's pages is ignored and the current page stays.
    if (index < 0 || index >= int(pages.size()))
        return;
    {
        // The combo box's signals stay silent while its index is set from code.
        const QSignalBlocker block(pageBox);
        pageBox->setCurrentIndex(index);
    }
    surface->SetPage(pages[size_t(index)]);
    BuildPanel(nullptr);
}

void ReportDesigner::UpdateTitle()
{
    // Only the file name, without its folder, goes in the title; " *" is added while there are
    // unsaved changes.
    const QString file = report.FileName().isEmpty() ? QString() : QFileInfo(report.FileName()).fileName();
    setWindowTitle(QStringLiteral("طراح گزارش") + (file.isEmpty() ? QString() : QStringLiteral(" - ") + file) +
                   (modified ? QStringLiteral(" *") : QString()));
}

void ReportDesigner::MarkModified()
{
    modified = true;
    UpdateTitle();
}

void ReportDesigner::Snapshot()
{
    // Each step is a full clone of the root, so undo swaps whole trees and does not reverse single
    // edits. Past 200 steps the oldest is dropped.
    undoSteps.push_back(report.Root()->clone());
    if (undoSteps.size() > 200)
        undoSteps.erase(undoSteps.begin());
    undoAction->setEnabled(true);
}

void ReportDesigner::BeginEdit(const QString &field)
{
    // The first edit to a field, or an edit to another field or another node, records a snapshot.
    // Later edits to the same field of the same node, such as each keystroke in the text box or
    // each spin-box step, add none, so one undo reverts the whole run.
    if (field != editField || surface->Selected() != editNode) {
        Snapshot();
        editField = field;
        editNode = surface->Selected();
    }
}

void ReportDesigner::Undo()
{
    if (undoSteps.empty())
        return;
    // Pointers into the old tree become stale once the root is replaced, so the page is kept by
    // index and the selection by name. The index is clamped to the restored tree's pages.
    const int pageIndex = std::max(0, pageBox->currentIndex());
    const QString selectedName = surface->Selected() ? surface->Selected()->name() : QString();
    report.SetRoot(std::move(undoSteps.back()));
    undoSteps.pop_back();
    undoAction->setEnabled(!undoSteps.empty());
    editField.clear();
    const std::vector<Node *> pages = report.Pages();
    surface->SetPage(pages.empty() ? nullptr : pages[size_t(std::min(pageIndex, int(pages.size()) - 1))]);
    // The object is selected again only if a node of that name exists on the page now shown.
    // Otherwise the panel is reset, so no field keeps a node from the replaced tree.
    if (Node *again = report.FindObject(selectedName); again && PageOf(again) == surface->Page())
        surface->Select(again);
    else
        BuildPanel(nullptr);
    MarkModified();
}

bool ReportDesigner::Save()
{
    QString path = report.FileName();
    if (path.isEmpty()) {
        // A report that has never been saved asks for a path; cancelling returns false, which also
        // stops a close that asked to save first.
        path = QFileDialog::getSaveFileName(this, QStringLiteral("ذخیره قالب"), QString(),
                                            QStringLiteral("قالب گزارش (*.fr3)"));
        if (path.isEmpty())
            return false;
    }
    // The last-change stamp is written into the template before saving, as a day count from
    // ReportDate.
    report.Root()->set(QStringLiteral("ReportOptions.LastChange"),
                       FormatFloat(ReportDate(QDateTime::currentDateTime())));
    try {
        report.SaveToFile(path);
    } catch (const Error &e) {
        ShowError(e.message());
        return false;
    }
    modified = false;
    UpdateTitle();
    statusLabel->setText(QStringLiteral("ذخیره شد: ") + path);
    return true;
}

bool ReportDesigner::ConfirmClose()
{
    if (!modified)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("طراح گزارش"), QStringLiteral("تغییرات این قالب ذخیره شود؟"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        // Closing goes ahead only if the save succeeds; a cancelled path or a failed save keeps
        // the window open.
        return Save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void ReportDesigner::closeEvent(QCloseEvent *event)
{
    if (ConfirmClose()) {
        // Clearing the flag keeps a later close event from asking the same question again after
        // the user has answered.
        modified = false; // asked once
        event->accept();
    } else {
        event->ignore();
    }
}

void ReportDesigner::reject()
{
    close(); // Esc goes through the same question
}

void ReportDesigner::LoadPictureInto(Node *picture, const QString &path)
{
    PictureView view = AsPicture(picture);
    QImage image;
    // If the file cannot be loaded, the exception leaves here before the snapshot, so a failed
    // load records no undo step and changes nothing.
    const Graphic graphic = LoadPictureFile(path, &image); // raises before anything changes
    Snapshot();
    editField.clear();
    view.Assign(graphic, image);
    surface->update();
    MarkModified();
}

void ReportDesigner::ChoosePicture(Node *node)
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("بارگذاری تصویر"), QString(),
                                                      QStringLiteral("تصویر (*.jpg *.jpeg *.png *.bmp)"));
    if (!path.isEmpty())
        LoadPictureInto(node, path);
}

void ReportDesigner::ApplyName(Node *node, const QString &name)
{
    // Names must start with an ASCII letter or underscore and go on with letters, digits or
    // underscores. "1Memo" and "Memo 1" are rejected; "Memo_1" passes.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString trimmed = name.trimmed();
    // Surrounding spaces are ignored, so " Memo1 " on a node named Memo1 is no change and records
    // nothing.
    if (trimmed == node->name())
        return;
    if (!identifier.match(trimmed).hasMatch()) {
        ShowWarning(QStringLiteral("نام باید با حرف لاتین شروع شود و فقط حرف لاتین، رقم و _ داشته باشد."));
    } else if (report.FindObject(trimmed)) {
        ShowWarning(QStringLiteral("شیء دیگری با نام %1 وجود دارد.").arg(trimmed));
    } else {
        Snapshot();
        editField.clear();
        node->set(QStringLiteral("Name"), trimmed);
        MarkModified();
        surface->update();
        return;
    }
    // After a rejected name, the field goes back to the node's current name.
    if (auto *edit = panel->findChild<QLineEdit *>(QStringLiteral("Prop_Name")))
        edit->setText(node->name());
}

void ReportDesigner::RefreshGeometry()
{
    Node *node = surface->Selected();
    if (!node || !panel)
        return;
    // While refreshing is set, the spin boxes' valueChanged handlers return at once, so updating
    // them from code neither records undo steps nor writes the values back.
    refreshing = true;
    const QRectF r = Bounds(*node);
    const std::pair<const char *, double> values[] = {
        {"Prop_Left", r.left()}, {"Prop_Top", r.top()}, {"Prop_Width", r.width()}, {"Prop_Height", r.height()}};
    // Bands have no left, top or width boxes; findChild finds none and those values are skipped.
    for (const auto &[name, value] : values)
        if (auto *box = panel->findChild<QDoubleSpinBox *>(QString::fromLatin1(name)))
            box->setValue(value / UnitsPerMm);
    refreshing = false;
    // The status line shows the name and size in millimetres to one decimal.
    statusLabel->setText(QStringLiteral("%1   %2 × %3 mm")
                             .arg(node->name())
                             .arg(r.width() / UnitsPerMm, 0, 'f', 1)
                             .arg(r.height() / UnitsPerMm, 0, 'f', 1));
}

void ReportDesigner::BuildPanel(Node *node)
{
    // A fresh panel for each selection: its fields depend on the object's class.
    panel = new QWidget;
    form = new QFormLayout(panel);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    panelScroll->setWidget(panel); // deletes the previous panel
    if (!node) {
        auto *hint = new QLabel(QStringLiteral("برای ویرایش، یک شیء را روی صفحه انتخاب کنید.\n"
                                               "برای افزودن، ابزار را انتخاب و روی صفحه کلیک کنید."),
                                panel);
        hint->setWordWrap(true);
        form->addRow(hint);
        statusLabel->clear();
        return;
    }
    const Kind kind = KindOf(*node);
    // Every field's handler ends the same way: repaint the surface and mark the template modified.
    const auto changed = [this] {
        surface->update();
        MarkModified();
    };

    // The first four characters of the class tag are dropped for the heading, so "TfrxMemoView"
    // shows as "MemoView".
    auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(node->tag.mid(4)), panel);
    form->addRow(title);
    auto *name = new QLineEdit(node->name(), panel);
    name->setObjectName(QStringLiteral("Prop_Name"));
    name->setLayoutDirection(Qt::LeftToRight);
    connect(name, &QLineEdit::editingFinished, this, [this, node, name] { ApplyName(node, name->text()); });
    form->addRow(QStringLiteral("نام"), name);

    // part chooses the component: 0 left, 1 top, 2 width, 3 height. The handler reads the node's
    // current bounds and changes only that one. Moving left or top keeps the size, and setting
    // width or height keeps the top-left corner.
    const auto geometryBox = [&](const char *objectName, const QString &label, int part) {
        const QRectF r = Bounds(*node);
        const double value[] = {r.left(), r.top(), r.width(), r.height()};
        QDoubleSpinBox *box = MmBox(QString::fromLatin1(objectName), value[part], panel);
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, node, box, part, changed](double mm) {
            if (refreshing)
                return;
            BeginEdit(box->objectName());
            QRectF b = Bounds(*node);
            const double units = mm * UnitsPerMm;
            switch (part) {
            case 0:
                b.moveLeft(units);
                break;
            case 1:
                b.moveTop(units);
                break;
            case 2:
                b.setWidth(units);
                break;
            default:
                b.setHeight(units);
                break;
            }
            SetBounds(*node, b);
            changed();
        });
        form->addRow(label, box);
    };
    // Bands get only a height box; their position and width are not edited here.
    if (kind != Kind::Band) {
        geometryBox("Prop_Left", QStringLiteral("چپ"), 0);
        geometryBox("Prop_Top", QStringLiteral("بالا"), 1);
        geometryBox("Prop_Width", QStringLiteral("عرض"), 2);
    }
    geometryBox("Prop_Height", QStringLiteral("ارتفاع"), 3);

    const auto checkBox = [&](const char *objectName, const QString &label, const QString &attribute, bool fallback) {
        auto *box = new QCheckBox(label, panel);
        box->setObjectName(QString::fromLatin1(objectName));
        // Each field gets its starting value before it is connected, so filling the panel records
        // no undo step and does not mark the template modified.
        box->setChecked(Flag(*node, attribute, fallback));
        connect(box, &QCheckBox::toggled, this, [this, node, box, attribute, fallback, changed](bool on) {
            BeginEdit(box->objectName());
            SetFlag(*node, attribute, on, fallback);
            changed();
        });
        form->addRow(box);
        return box;
    };
    const auto comboBox = [&](const char *objectName, const QString &label, const QString &attribute,
                              const QStringList &names, const QStringList &texts) {
        auto *box = new QComboBox(panel);
        box->setObjectName(QString::fromLatin1(objectName));
        box->addItems(texts);
        // names holds the attribute values and texts the labels, matched by position, so both
        // lists must keep the same order. A missing or unknown value shows the first entry.
        box->setCurrentIndex(Enum(*node, attribute, names, 0));
        connect(box, &QComboBox::currentIndexChanged, this, [this, node, box, attribute, names, changed](int i) {
            BeginEdit(box->objectName());
            SetEnum(*node, attribute, names, i, 0);
            changed();
        });
        form->addRow(label, box);
    };
    const auto colourButton = [&](const char *objectName, const QString &label, const QString &attribute,
                                  const QColor &fallback, bool canBeNone) {
        auto *row = new QWidget(panel);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *button = new QPushButton(Swatch(Colour(*node, attribute, fallback)), row);
        button->setObjectName(QString::fromLatin1(objectName));
        h->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this, [this, node, button, attribute, fallback, changed] {
            const QColor c = QColorDialog::getColor(Colour(*node, attribute, fallback), this);
            // A cancelled colour dialog returns an invalid colour, and nothing changes.
            if (!c.isValid())
                return;
            BeginEdit(button->objectName());
            node->set(attribute, FormatColor(c));
            button->setText(Swatch(c));
            changed();
        });
        if (canBeNone) {
            auto *none = new QPushButton(QStringLiteral("بی‌رنگ"), row);
            h->addWidget(none);
            // The no-colour button writes a fully transparent colour; the caption then shows a
            // dash.
            connect(none, &QPushButton::clicked, this, [this, node, button, attribute, changed] {
                BeginEdit(button->objectName());
                node->set(attribute, FormatColor(Qt::transparent));
                button->setText(Swatch(Qt::transparent));
                changed();
            });
        }
        form->addRow(label, row);
    };
    const auto frameBox = [&] {
        auto *box = new QCheckBox(QStringLiteral("قاب"), panel);
        box->setObjectName(QStringLiteral("Prop_Frame"));
        // The box is checked only when the frame's sides value is exactly 15. Ticking it writes
        // Frame.Typ as 15, and unticking removes the attribute.
        box->setChecked(FrameOf(*node).sides == 15);
        connect(box, &QCheckBox::toggled, this, [this, node, changed](bool on) {
            BeginEdit(QStringLiteral("Prop_Frame"));
            if (on)
                node->set(QStringLiteral("Frame.Typ"), QStringLiteral("15"));
            else
                node->remove(u"Frame.Typ");
            changed();
        });
        form->addRow(box);
    };
    // An object that already has Fill.BackColor keeps its fill colour there; otherwise the fill is
    // edited through Color.
    const QString fillAttribute =
        node->has(u"Fill.BackColor") ? QStringLiteral("Fill.BackColor") : QStringLiteral("Color");

    switch (kind) {
    case Kind::Memo: {
        auto *text = new QPlainTextEdit(MemoView(node).Text(), panel);
        text->setObjectName(QStringLiteral("Prop_Text"));
        text->setMinimumHeight(90);
        text->setLayoutDirection(Flag(*node, u"RTLReading", false) ? Qt::RightToLeft : Qt::LeftToRight);
        // textChanged fires on every keystroke; BeginEdit merges the whole run of typing into one
        // undo step.
        connect(text, &QPlainTextEdit::textChanged, this, [this, node, text, changed] {
            BeginEdit(QStringLiteral("Prop_Text"));
            MemoView(node).SetText(text->toPlainText());
            changed();
        });
        form->addRow(QStringLiteral("متن"), text);
        const FontSpec font = FontOf(*node);
        auto *size = new QSpinBox(panel);
        size->setObjectName(QStringLiteral("Prop_FontSize"));
        size->setRange(4, 200);
        // Font height is kept in 96-dpi pixels, and negative values are read by their size. A
        // height of -13 gives 13 × 72 / 96 = 9.75, shown as 10 pt. Setting 10 pt stores
        // -round(13.33) = -13.
        size->setValue(qRound(std::abs(font.height) * 72 / 96));
        connect(size, &QSpinBox::valueChanged, this, [this, node, changed](int pt) {
            BeginEdit(QStringLiteral("Prop_FontSize"));
            FontSpec f = FontOf(*node);
            f.height = -std::round(pt * 96.0 / 72);
            SetFont(*node, f);
            changed();
        });
        form->addRow(QStringLiteral("اندازه قلم"), size);
        auto *bold = new QCheckBox(QStringLiteral("ضخیم"), panel);
        bold->setObjectName(QStringLiteral("Prop_Bold"));
        // Bold is bit 1 of the style; toggling it keeps the other style bits.
        bold->setChecked(font.style & 1);
        connect(bold, &QCheckBox::toggled, this, [this, node, changed](bool on) {
            BeginEdit(QStringLiteral("Prop_Bold"));
            FontSpec f = FontOf(*node);
            f.style = on ? (f.style | 1) : (f.style & ~1);
            SetFont(*node, f);
            changed();
        });
        form->addRow(bold);
        comboBox("Prop_HAlign", QStringLiteral("تراز افقی"), QStringLiteral("HAlign"), HAligns,
                 {QStringLiteral("چپ"), QStringLiteral("راست"), QStringLiteral("وسط"), QStringLiteral("دو طرف")});
        comboBox("Prop_VAlign", QStringLiteral("تراز عمودی"), QStringLiteral("VAlign"), VAligns,
                 {QStringLiteral("بالا"), QStringLiteral("پایین"), QStringLiteral("وسط")});
        QCheckBox *rtl = checkBox("Prop_RTL", QStringLiteral("راست به چپ"), QStringLiteral("RTLReading"), false);
        // A second handler on the right-to-left box turns the text field's direction at once, so
        // the field follows the attribute it edits.
        connect(rtl, &QCheckBox::toggled, text,
                [text](bool on) { text->setLayoutDirection(on ? Qt::RightToLeft : Qt::LeftToRight); });
        checkBox("Prop_WordWrap", QStringLiteral("شکستن سطرها"), QStringLiteral("WordWrap"), true);
        frameBox();
        colourButton("Prop_FontColor", QStringLiteral("رنگ متن"), QStringLiteral("Font.Color"), Qt::black, false);
        colourButton("Prop_Fill", QStringLiteral("رنگ زمینه"), fillAttribute, Qt::transparent, true);
        break;
    }
    case Kind::Picture: {
        auto *load = new QPushButton(QStringLiteral("بارگذاری تصویر..."), panel);
        load->setObjectName(QStringLiteral("Prop_LoadPicture"));
        connect(load, &QPushButton::clicked, this, [this, node] { ChoosePicture(node); });
        form->addRow(load);
        auto *clear = new QPushButton(QStringLiteral("حذف تصویر"), panel);
        clear->setObjectName(QStringLiteral("Prop_ClearPicture"));
        connect(clear, &QPushButton::clicked, this, [this, node, changed] {
            // Clearing a picture merges with the previous step when it is the same field of the
            // same node, so repeated clicks record one step.
            BeginEdit(QStringLiteral("Prop_ClearPicture"));
            PictureView(node).Clear();
            changed();
        });
        form->addRow(clear);
        checkBox("Prop_Stretched", QStringLiteral("هم‌اندازه کادر"), QStringLiteral("Stretched"), true);
        checkBox("Prop_KeepAspect", QStringLiteral("حفظ نسبت ابعاد"), QStringLiteral("KeepAspectRatio"), true);
        checkBox("Prop_Center", QStringLiteral("وسط کادر"), QStringLiteral("Center"), false);
        frameBox();
        break;
    }
    case Kind::Line:
        checkBox("Prop_Diagonal", QStringLiteral("مورب"), QStringLiteral("Diagonal"), false);
        // A line's colour is stored as its frame colour.
        colourButton("Prop_LineColor", QStringLiteral("رنگ خط"), QStringLiteral("Frame.Color"), Qt::black, false);
        break;
    case Kind::Shape:
        comboBox("Prop_Shape", QStringLiteral("شکل"), QStringLiteral("Shape"), Shapes,
                 {QStringLiteral("مستطیل"), QStringLiteral("مستطیل گرد"), QStringLiteral("بیضی"),
                  QStringLiteral("مثلث"), QStringLiteral("لوزی"), QStringLiteral("قطر ۱"), QStringLiteral("قطر ۲")});
        colourButton("Prop_LineColor", QStringLiteral("رنگ خط"), QStringLiteral("Frame.Color"), Qt::black, false);
        colourButton("Prop_Fill", QStringLiteral("رنگ زمینه"), fillAttribute, Qt::transparent, true);
        break;
    case Kind::Gradient:
        comboBox("Prop_GradientStyle", QStringLiteral("نوع"), QStringLiteral("Style"), GradientStyles,
                 {QStringLiteral("افقی"), QStringLiteral("عمودی"), QStringLiteral("بیضوی"), QStringLiteral("مستطیلی"),
                  QStringLiteral("عمودی از وسط"), QStringLiteral("افقی از وسط")});
        colourButton("Prop_BeginColor", QStringLiteral("رنگ شروع"), QStringLiteral("BeginColor"), Qt::white, false);
        colourButton("Prop_EndColor", QStringLiteral("رنگ پایان"), QStringLiteral("EndColor"), ColorFromInt(8421504),
                     false);
        frameBox();
        break;
    default:
        break;
    }
    // Fills the new position and size boxes and the status line from the node's bounds.
    RefreshGeometry();
}

void DesignReport(Report &report, QWidget *parent)
{
    // exec blocks until the window closes, and every edit has been made on the caller's report by
    // then, saved or not.
    ReportDesigner designer(report, parent);
    designer.exec();
}

} // namespace report
