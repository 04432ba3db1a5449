#pragma once

#include <QDialog>

namespace Ui {
class TF_Update;
}

// The record update window.
class TF_Update : public QDialog {
    Q_OBJECT
public:
    explicit TF_Update(QWidget *parent = nullptr);
    ~TF_Update() override;

    Ui::TF_Update *ui;
};

extern TF_Update *F_Update;
