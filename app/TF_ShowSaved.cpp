#include "TF_ShowSaved.h"

#include "ui_TF_ShowSaved.h"

TF_ShowSaved *F_ShowSaved = nullptr;

TF_ShowSaved::TF_ShowSaved(QWidget *parent) : QDialog(parent), ui(new Ui::TF_ShowSaved)
{
    F_ShowSaved = this;
    ui->setupUi(this);
}

TF_ShowSaved::~TF_ShowSaved()
{
    if (F_ShowSaved == this)
        F_ShowSaved = nullptr;
    delete ui;
}
