/*
 * Edits one paper setting (size, orientation, margins) for a whole report, and ApplyPageSetup
 * writes the result into every template page. The constructor fills the paper box with the offered
 * codes, plus one extra labelled entry when the report's own code is not among them. Value reads
 * the boxes back and takes the upright size either from Qt for an offered code or from that extra
 * label. It then swaps width and height for landscape, so callers get the final page millimetres.
 */
#include "PreviewPageSetup.h"

#include "ReportValues.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPageSize>

namespace report {

namespace {

// The paper codes offered (the rest keep their size when the box is left alone).
const int PaperCodes[] = {9, 8, 11, 1, 5};

// The code goes through QPageSize's Windows paper id lookup, and the size comes back upright, in
// millimetres.
QSizeF PortraitMm(int code)
{
    return QPageSize(QPageSize::id(code)).size(QPageSize::Millimeter);
}

} // namespace

PageSetupDialog::PageSetupDialog(const PageSetup &current, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("تنظیم صفحه"));
    setLayoutDirection(Qt::RightToLeft);
    auto *form = new QFormLayout(this);
    paperBox = new QComboBox(this);
    for (int code : PaperCodes)
        paperBox->addItem(QPageSize(QPageSize::id(code)).name(), code);
    // An unknown code gets one extra, last entry whose text carries its size, e.g. "215.9 x 279.4
    // mm"; Value parses that text back, so its format must stay as written here.
    const int known = paperBox->findData(current.paperSize);
    if (known >= 0) {
        paperBox->setCurrentIndex(known);
    } else {
        paperBox->addItem(QStringLiteral("%1 x %2 mm").arg(current.widthMm).arg(current.heightMm), current.paperSize);
        paperBox->setCurrentIndex(paperBox->count() - 1);
    }
    form->addRow(QStringLiteral("کاغذ"), paperBox);
    orientationBox = new QComboBox(this);
    orientationBox->addItem(QStringLiteral("عمودی"));
    orientationBox->addItem(QStringLiteral("افقی"));
    // Landscape is picked when the flag says so or when the stored paper is wider than tall, so an
    // already swapped size still opens as landscape.
    orientationBox->setCurrentIndex(current.landscape || current.widthMm > current.heightMm ? 1 : 0);
    form->addRow(QStringLiteral("جهت"), orientationBox);
    const auto margin = [&](const QString &label, double value) {
        auto *box = new QDoubleSpinBox(this);
        box->setRange(0, 100);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" mm"));
        box->setValue(value);
        form->addRow(label, box);
        return box;
    };
    leftMargin = margin(QStringLiteral("حاشیه چپ"), current.marginsMm.left());
    rightMargin = margin(QStringLiteral("حاشیه راست"), current.marginsMm.right());
    topMargin = margin(QStringLiteral("حاشیه بالا"), current.marginsMm.top());
    bottomMargin = margin(QStringLiteral("حاشیه پایین"), current.marginsMm.bottom());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PageSetup PageSetupDialog::Value() const
{
    PageSetup setup;
    setup.paperSize = paperBox->currentData().toInt();
    QSizeF portrait = PortraitMm(setup.paperSize);
    // Only the extra entry lies past the offered codes. Its text splits at spaces into width, "x",
    // height and "mm"; min/max stand it upright again because the label may hold a swapped size,
    // e.g. "297 x 210 mm" gives 210 by 297.
    if (paperBox->currentIndex() >= int(std::size(PaperCodes))) {
        // The page's own custom paper, kept.
        const QStringList mm = paperBox->currentText().split(u' ');
        portrait = QSizeF(mm.value(0).toDouble(), mm.value(2).toDouble());
        portrait = QSizeF(std::min(portrait.width(), portrait.height()), std::max(portrait.width(), portrait.height()));
    }
    setup.landscape = orientationBox->currentIndex() == 1;
    // Landscape swaps the upright size: 210 by 297 becomes 297 wide and 210 high.
    setup.widthMm = setup.landscape ? portrait.height() : portrait.width();
    setup.heightMm = setup.landscape ? portrait.width() : portrait.height();
    setup.marginsMm = QMarginsF(leftMargin->value(), topMargin->value(), rightMargin->value(), bottomMargin->value());
    return setup;
}

void ApplyPageSetup(Report &report, const PageSetup &setup)
{
    for (Node *page : report.Pages()) {
        page->set(QStringLiteral("PaperSize"), QString::number(setup.paperSize));
        SetNum(*page, QStringLiteral("PaperWidth"), setup.widthMm, -1);
        SetNum(*page, QStringLiteral("PaperHeight"), setup.heightMm, -1);
        // Portrait is stored as the absence of an Orientation entry.
        if (setup.landscape)
            page->set(QStringLiteral("Orientation"), QStringLiteral("poLandscape"));
        else
            page->remove(u"Orientation");
        SetNum(*page, QStringLiteral("LeftMargin"), setup.marginsMm.left(), -1);
        SetNum(*page, QStringLiteral("TopMargin"), setup.marginsMm.top(), -1);
        SetNum(*page, QStringLiteral("RightMargin"), setup.marginsMm.right(), -1);
        SetNum(*page, QStringLiteral("BottomMargin"), setup.marginsMm.bottom(), -1);
    }
}

} // namespace report
