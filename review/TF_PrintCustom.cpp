/*
 * A dialog that prints the chosen pages on a report template picked by how many pages there are,
 * or opens that template in the report designer. The caller fills SelectCount and ListImageFile
 * before showing it. Both buttons load Report/P<SelectCount>.fr3; Print then fills memo M1 from
 * the rich edit and Picture1 to PictureN from the path list, then prepares and previews.
 * F_PrintCustom points at the instance from construction until its destructor runs.
 */
#include "TF_PrintCustom.h"

#include "app/TF_Main.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPreview.h"
#include "platform/core/Error.h"
#include "platform/ui/WindowPlacement.h"

#include "ui_TF_PrintCustom.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

TF_PrintCustom *F_PrintCustom = nullptr;

namespace {

// Blanks and control characters off both ends, as the page list is cut before splitting.
QString TrimControls(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    // Every code unit at or below 0x20 counts, so tabs, CR and LF go as well as spaces; those
    // inside the text stay.
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

TF_PrintCustom::TF_PrintCustom(QWidget *parent) : QDialog(parent), ui(new Ui::TF_PrintCustom)
{
    F_PrintCustom = this;
    ui->setupUi(this);
    // A fixed single border with the close box only; closing just hides the window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(564, 309);
    CentreOnScreenAtFirstShow(this);

    // The component's own layout, the model of a template: no command prints it, both load a
    // template first.
    QFile model(QStringLiteral(":/report/model.fr3"));
    if (model.open(QIODevice::ReadOnly))
        frxReport1.LoadFromData(model.readAll(), QString());

    connect(ui->Btn_Print, &QPushButton::clicked, this, [this] { Btn_PrintClick(); });
    connect(ui->Btn_DesignReport, &QPushButton::clicked, this, [this] { Btn_DesignReportClick(); });
}

TF_PrintCustom::~TF_PrintCustom()
{
    // The pointer is cleared only if it still points here, so a newer instance stays registered.
    if (F_PrintCustom == this)
        F_PrintCustom = nullptr;
    delete ui;
}

QString TF_PrintCustom::TemplatePath() const
{
    // Example: SelectCount 3 gives AppDir followed directly by Report/P3.fr3, with no separator
    // added.
    return AppDir + QStringLiteral("Report/P") + QString::number(SelectCount) + QStringLiteral(".fr3");
}

void TF_PrintCustom::Btn_PrintClick()
{
    const QString path = TemplatePath();
    if (!QFileInfo::exists(path))
        return; // no template for this many pages: nothing at all happens
    frxReport1.LoadFromFile(path);

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QString pages = TrimControls(ListImageFile);
    // Example: "a.jpg\r\nb.jpg\r\n" trims to two lines rather than three with an empty last one.
    // An empty list gives no lines instead of one empty line.
    const QStringList lines = pages.isEmpty() ? QStringList() : pages.split(lineBreak);

    if (report::Node *memo = frxReport1.FindObject(u"M1"))
        report::AsMemo(memo).SetText(ui->RichEdit1->toPlainText());
    // Pictures the template lacks are skipped. A picture it has but no line names aborts with an
    // Error before anything is prepared.
    for (int i = 1; i <= SelectCount; ++i) {
        report::Node *picture = frxReport1.FindObject(QString(QStringLiteral("Picture") + QString::number(i)));
        if (!picture)
            continue;
        report::PictureView view = report::AsPicture(picture);
        if (i > lines.size())
            throw Error(QStringLiteral("The list of chosen pages names no file for Picture%1.").arg(i));
        view.LoadFromFile(lines[i - 1]);
    }
    frxReport1.SetShowPrintDialog(true);
    frxReport1.PrepareReport(true);
    report::ShowPreparedReport(frxReport1, this);
}

void TF_PrintCustom::Btn_DesignReportClick()
{
    const QString path = TemplatePath();
    if (!QFileInfo::exists(path))
        return;
    frxReport1.LoadFromFile(path);
    report::DesignReport(frxReport1, this);
}
