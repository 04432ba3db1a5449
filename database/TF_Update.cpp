#include "TF_Update.h"

#include "ui_TF_Update.h"

TF_Update *F_Update = nullptr;

TF_Update::TF_Update(QWidget *parent) : QDialog(parent), ui(new Ui::TF_Update)
{
    F_Update = this;
    ui->setupUi(this);
}

TF_Update::~TF_Update()
{
    if (F_Update == this)
        F_Update = nullptr;
    delete ui;
}
