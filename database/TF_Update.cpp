#include "TF_Update.h"

#include "app/TF_Main.h"

#include "ui_TF_Update.h"

#include "platform/ui/WindowPlacement.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

TF_Update *F_Update = nullptr;

TF_Update::TF_Update(QWidget *parent) : QDialog(parent), ui(new Ui::TF_Update)
{
    F_Update = this;
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Centred on the screen at its first showing, not on the main window; later showings keep
    // where it was left.
    CentreOnScreenAtFirstShow(this);
    // The three code fields take digits only.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit *edit : {ui->E_c_insura, ui->E_cp_expert, ui->E_cc}) {
        edit->setValidator(digits);
        edit->setText(QStringLiteral("0"));
    }
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TF_Update::~TF_Update()
{
    if (F_Update == this)
        F_Update = nullptr;
    delete ui;
}

void TF_Update::BitBtn1Click()
{
    // An update that cannot even be prepared raises past this point: the window stays open with
    // what was typed, and Save can be pressed again.
    F_Main->UpdateToDB(aID, ui->E_c_insura->text(), ui->E_cp_expert->text(), ui->E_cc->text(), ui->E_UR->text(),
                       ui->E_UL->text(), ui->E_LL->text(), ui->E_LR->text(), ui->E_descr->text());
    close();
}

void TF_Update::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close the record window, nor does Enter press Save.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
