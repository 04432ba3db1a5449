#include "TF_Zoom.h"

#include "ui_TF_Zoom.h"

TF_Zoom::TF_Zoom(QWidget *parent) : QWidget(parent), ui(new Ui::TF_Zoom)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
}

TF_Zoom::~TF_Zoom()
{
    delete ui;
}
