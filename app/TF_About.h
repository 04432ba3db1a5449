#pragma once

#include <QDialog>

namespace Ui {
class TF_About;
}

// The about box.
class TF_About : public QDialog {
    Q_OBJECT
public:
    explicit TF_About(QWidget *parent = nullptr);
    ~TF_About() override;

    Ui::TF_About *ui;
};

extern TF_About *F_About;
