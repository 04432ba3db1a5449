#include "TF_Grid.h"

#include "ui_TF_Grid.h"

TF_Grid *F_Grid = nullptr;

TF_Grid::TF_Grid(QWidget *parent) : QDialog(parent), ui(new Ui::TF_Grid)
{
    F_Grid = this;
    ui->setupUi(this);
}

TF_Grid::~TF_Grid()
{
    if (F_Grid == this)
        F_Grid = nullptr;
    delete ui;
}
