#include "TF_PrintCustom.h"

#include "ui_TF_PrintCustom.h"

TF_PrintCustom *F_PrintCustom = nullptr;

TF_PrintCustom::TF_PrintCustom(QWidget *parent) : QDialog(parent), ui(new Ui::TF_PrintCustom)
{
    F_PrintCustom = this;
    ui->setupUi(this);
}

TF_PrintCustom::~TF_PrintCustom()
{
    if (F_PrintCustom == this)
        F_PrintCustom = nullptr;
    delete ui;
}
