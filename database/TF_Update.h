#pragma once

#include <QDialog>

namespace Ui {
class TF_Update;
}

// The record update window: completes the descriptive fields of the record that the insert
// procedure has just made for a stored page. Its edits keep their texts from one record to the next.
class TF_Update : public QDialog {
    Q_OBJECT
public:
    explicit TF_Update(QWidget *parent = nullptr);
    ~TF_Update() override;

    Ui::TF_Update *ui;

    // The identifier of the record being completed.
    QString aID;

    void BitBtn1Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

extern TF_Update *F_Update;
