#include "TF_Settings.h"

#include "ui_TF_Settings.h"

TF_Settings *F_Settings = nullptr;

TF_Settings::TF_Settings(QWidget *parent) : QDialog(parent), ui(new Ui::TF_Settings)
{
    F_Settings = this;
    ui->setupUi(this);
}

TF_Settings::~TF_Settings()
{
    if (F_Settings == this)
        F_Settings = nullptr;
    delete ui;
}
