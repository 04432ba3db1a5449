#pragma once

#include <QDialog>

namespace Ui {
class TF_Grid;
}

// The record browser over the dossier table.
class TF_Grid : public QDialog {
    Q_OBJECT
public:
    explicit TF_Grid(QWidget *parent = nullptr);
    ~TF_Grid() override;

    Ui::TF_Grid *ui;
};

extern TF_Grid *F_Grid;
