#pragma once

#include <QDialog>

namespace Ui {
class TF_ShowSaved;
}

// The notice shown for half a second after a page is stored.
class TF_ShowSaved : public QDialog {
    Q_OBJECT
public:
    explicit TF_ShowSaved(QWidget *parent = nullptr);
    ~TF_ShowSaved() override;

    Ui::TF_ShowSaved *ui;
};

extern TF_ShowSaved *F_ShowSaved;
