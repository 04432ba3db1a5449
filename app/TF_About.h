#pragma once

#include <QDialog>

namespace Ui {
class TF_About;
}

// The about box: the logo and the version. It holds nothing that takes the keyboard focus, so the
// window itself receives the keys; Esc closes it, every other key does nothing.
class TF_About : public QDialog {
    Q_OBJECT
public:
    explicit TF_About(QWidget *parent = nullptr);
    ~TF_About() override;

    Ui::TF_About *ui;

    void FormKeyPress(QChar &Key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

extern TF_About *F_About;
