#pragma once

#include <QDialog>

namespace Ui {
class TF_Settings;
}

// The database settings window.
class TF_Settings : public QDialog {
    Q_OBJECT
public:
    explicit TF_Settings(QWidget *parent = nullptr);
    ~TF_Settings() override;

    Ui::TF_Settings *ui;
};

extern TF_Settings *F_Settings;
