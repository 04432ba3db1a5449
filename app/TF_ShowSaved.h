#pragma once

#include <QDialog>

class QTimer;

namespace Ui {
class TF_ShowSaved;
}

// The notice shown for half a second after a page is stored. It needs no input: each showing
// closes itself 500 ms after it was shown.
class TF_ShowSaved : public QDialog {
    Q_OBJECT
public:
    explicit TF_ShowSaved(QWidget *parent = nullptr);
    ~TF_ShowSaved() override;

    Ui::TF_ShowSaved *ui;
    QTimer *Timer1 = nullptr;

    void FormShow();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitLabel();
};

extern TF_ShowSaved *F_ShowSaved;
