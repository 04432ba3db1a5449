#include "TF_About.h"

#include "ui_TF_About.h"

TF_About *F_About = nullptr;

TF_About::TF_About(QWidget *parent) : QDialog(parent), ui(new Ui::TF_About)
{
    F_About = this;
    ui->setupUi(this);
}

TF_About::~TF_About()
{
    if (F_About == this)
        F_About = nullptr;
    delete ui;
}
