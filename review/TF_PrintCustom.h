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

    // Written by the image browser's custom print command before every showing.
    int SelectCount = 0;   // number of chosen pages: the N of the template
    QString ListImageFile; // full paths of the chosen page files, each followed by CR LF
};

extern TF_PrintCustom *F_PrintCustom;
