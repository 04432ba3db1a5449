#include "TF_About.h"

#include "ui_TF_About.h"

#include "platform/ui/WindowPlacement.h"

#include <QKeyEvent>

TF_About *F_About = nullptr;

TF_About::TF_About(QWidget *parent) : QDialog(parent), ui(new Ui::TF_About)
{
    F_About = this;
    ui->setupUi(this);
    // A fixed single border with the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(457, 237);
    ui->LB_Vers->adjustSize();
    CentreOnScreenAtFirstShow(this);
}

TF_About::~TF_About()
{
    if (F_About == this)
        F_About = nullptr;
    delete ui;
}

void TF_About::keyPressEvent(QKeyEvent *event)
{
    // Only typed characters reach the key-press handler; QDialog's own Esc and Enter handling is
    // left out on purpose, so that Enter does nothing here.
    QChar key = event->key() == Qt::Key_Escape ? QChar(27)
                : event->text().isEmpty()      ? QChar()
                                               : event->text()[0];
    if (!key.isNull())
        FormKeyPress(key);
    event->accept();
}

void TF_About::FormKeyPress(QChar &Key)
{
    if (Key == QChar(27))
        close();
}
