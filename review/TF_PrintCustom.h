#pragma once

#include <QDialog>

namespace Ui {
class TF_PrintCustom;
}

// The custom print window.
class TF_PrintCustom : public QDialog {
    Q_OBJECT
public:
    explicit TF_PrintCustom(QWidget *parent = nullptr);
    ~TF_PrintCustom() override;

    Ui::TF_PrintCustom *ui;
};

extern TF_PrintCustom *F_PrintCustom;
