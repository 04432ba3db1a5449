#include "TF_Settings.h"

#include "ui_TF_Settings.h"

#include "app/TF_Main.h"
#include "platform/dac/Connection.h"
#include "platform/core/Error.h"
#include "platform/options/IniFile.h"
#include "platform/ui/WindowPlacement.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>

TF_Settings *F_Settings = nullptr;

namespace {

const QString DbSection = QStringLiteral("db");

// The type texts of Com_TypeDB, by position.
enum TypePosition { SqlServerType = 0, MySqlType = 1, AccessType = 2 };

QString ReadDbOption(const QString &key)
{
    return OptionFile->ReadString(DbSection, key, QString());
}

// Selects the first entry equal to value without regard to letter case, or none. Runs no change
// handler: those follow operator choices only.
void SelectEntry(QComboBox *list, const QString &value)
{
    list->setCurrentIndex(list->findText(value, Qt::MatchFixedString));
}

// Fills a list with names and leaves it without a selection, so that the operator's pick is what
// runs the next step.
void FillList(QComboBox *list, const QStringList &names)
{
    list->clear();
    list->addItems(names);
    list->setCurrentIndex(-1);
}

} // namespace

QString RemoveFileExt(const QString &name)
{
    qsizetype at = name.size() - 1;
    while (at >= 0 && name[at] != u'.' && name[at] != u'\\' && name[at] != u':')
        --at;
    if (at < 0 || name[at] != u'.')
        return QString();
    // Four characters go, whatever the extension's length: ".mdb" fits, ".accdb" does not.
    return name.left(std::max<qsizetype>(0, name.size() - 4));
}

TF_Settings::TF_Settings(QWidget *parent) : QDialog(parent), ui(new Ui::TF_Settings)
{
    F_Settings = this;
    ui->setupUi(this);
    // A fixed single border with the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(639, 207);
    CentreOnScreenAtFirstShow(this);

    UniConnection1 = new dac::Connection(this);
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);

    connect(ui->Com_TypeDB, &QComboBox::activated, this, [this] { Com_TypeDBChange(); });
    connect(ui->Btn_Connect, &QPushButton::clicked, this, [this] { Btn_ConnectClick(); });
    connect(ui->Com_DB, &QComboBox::activated, this, [this] { Com_DBChange(); });
    connect(ui->Com_Table, &QComboBox::activated, this, [this] { Com_TableChange(); });
    connect(ui->Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    ui->E_Address->installEventFilter(this);
}

TF_Settings::~TF_Settings()
{
    if (F_Settings == this)
        F_Settings = nullptr;
    delete ui;
}

void TF_Settings::showEvent(QShowEvent *event)
{
    // Before the window appears, so that it never shows the values of an earlier showing.
    FormShow();
    QDialog::showEvent(event);
}

void TF_Settings::keyPressEvent(QKeyEvent *event)
{
    // The window closes by Save or by its close box only: neither Esc nor Enter closes it.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TF_Settings::eventFilter(QObject *watched, QEvent *event)
{
    // A click is a left-button release over the field.
    if (watched == ui->E_Address && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && ui->E_Address->rect().contains(mouse->position().toPoint()))
            E_AddressClick();
    }
    return QDialog::eventFilter(watched, event);
}

void TF_Settings::FormShow()
{
    // The lists keep the entries that browsing left; only a stored name among them comes back.
    SelectEntry(ui->Com_TypeDB, ReadDbOption(QStringLiteral("dbtype")));
    ui->E_Address->setText(ReadDbOption(QStringLiteral("address")));
    ui->E_User->setText(ReadDbOption(QStringLiteral("user")));
    ui->E_Password->setText(ReadDbOption(QStringLiteral("password")));
    SelectEntry(ui->Com_DB, ReadDbOption(QStringLiteral("dbname")));
    SelectEntry(ui->Com_Table, ReadDbOption(QStringLiteral("table")));
    SelectEntry(ui->Com_ID, ReadDbOption(QStringLiteral("fieldid")));
    SelectEntry(ui->Com_FileNumber, ReadDbOption(QStringLiteral("fieldfilenumber")));
}

void TF_Settings::EmptyLowerLists()
{
    for (QComboBox *list : {ui->Com_DB, ui->Com_Table, ui->Com_ID, ui->Com_FileNumber})
        list->clear();
}

void TF_Settings::Com_TypeDBChange()
{
    UniConnection1->Disconnect();
    ui->E_Address->clear();
    ui->E_User->clear();
    ui->E_Password->clear();
    EmptyLowerLists();
}

void TF_Settings::E_AddressClick()
{
    // A server address is typed; an Access file may be picked (or typed as well).
    if (ui->Com_TypeDB->currentText() != u"Access")
        return;
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = OpenDialog1->selectedFiles();
    if (!files.isEmpty())
        ui->E_Address->setText(QFileInfo(files.constFirst()).absoluteFilePath());
}

void TF_Settings::ResetConnection()
{
    UniConnection1->Disconnect();
    UniConnection1->ClearConnectString();
    UniConnection1->SetLoginPrompt(false);
}

void TF_Settings::Btn_ConnectClick()
{
    UniConnection1->Disconnect();
    EmptyLowerLists();
    if (ui->Com_TypeDB->currentText().isEmpty() || ui->E_Address->text().isEmpty())
        return;

    // No database name and no port: the provider's defaults. A failure goes to the error box.
    const int type = ui->Com_TypeDB->currentIndex();
    ResetConnection();
    switch (type) {
    case SqlServerType:
    case MySqlType:
        UniConnection1->SetProviderName(type == SqlServerType ? QStringLiteral("SQL Server") : QStringLiteral("MySQL"));
        UniConnection1->SetServer(ui->E_Address->text());
        break;
    case AccessType:
        UniConnection1->SetProviderName(QStringLiteral("Access"));
        UniConnection1->SetDatabase(ui->E_Address->text());
        break;
    default:
        return;
    }
    UniConnection1->SetUsername(ui->E_User->text());
    UniConnection1->SetPassword(ui->E_Password->text());
    // The driver's message reaches the error box as it is; no message is ever built with the password.
    UniConnection1->Connect();

    if (!UniConnection1->Connected())
        return;
    ui->Btn_Connect->setText(QStringLiteral("Connected"));
    EmptyLowerLists();
    if (type == AccessType)
        FillList(ui->Com_DB, {RemoveFileExt(QFileInfo(ui->E_Address->text()).fileName())});
    else
        FillList(ui->Com_DB, UniConnection1->GetDatabaseNames());
}

void TF_Settings::Com_DBChange()
{
    ui->Com_Table->clear();
    ui->Com_ID->clear();
    ui->Com_FileNumber->clear();
    // An Access connection stays on its file.
    if (ui->Com_TypeDB->currentText() != u"Access")
        UniConnection1->SetDatabase(ui->Com_DB->currentText());
    FillList(ui->Com_Table, UniConnection1->GetTableNames());
}

void TF_Settings::Com_TableChange()
{
    ui->Com_ID->clear();
    ui->Com_FileNumber->clear();
    const QString table = ui->Com_Table->currentText();
    FillList(ui->Com_ID, UniConnection1->GetFieldNames(table));
    FillList(ui->Com_FileNumber, UniConnection1->GetFieldNames(table));
}

void TF_Settings::Btn_SaveClick()
{
    // Written as the controls hold them, unchecked: a setting that does not work shows when the
    // main connection tries it. The password is kept as typed, in a file only its owner can read.
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("dbtype"), ui->Com_TypeDB->currentText()},
        {QStringLiteral("address"), ui->E_Address->text()},
        {QStringLiteral("user"), ui->E_User->text()},
        {QStringLiteral("password"), ui->E_Password->text()},
        {QStringLiteral("dbname"), ui->Com_DB->currentText()},
        {QStringLiteral("table"), ui->Com_Table->currentText()},
        {QStringLiteral("fieldid"), ui->Com_ID->currentText()},
        {QStringLiteral("fieldfilenumber"), ui->Com_FileNumber->currentText()},
    };
    // A value the file cannot hold stops the Save before any key is written, so the settings
    // never end up half old and half new.
    for (const auto &[key, value] : values)
        OptionFile->CheckValue(key, value);
    for (const auto &[key, value] : values)
        OptionFile->WriteString(DbSection, key, value);
    F_Main->ArmConnectTimer();
    close();
}
