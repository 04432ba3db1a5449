#pragma once

#include <QDialog>

namespace Ui {
class TF_Grid;
}

// The record browser: a small borderless window below the main window's dossier number field that
// lists the dossier table (the main window's query) in a read-only grid. Choosing a record puts its
// dossier number into that field. The grid and the query share one current record.
class TF_Grid : public QDialog {
    Q_OBJECT
public:
    explicit TF_Grid(QWidget *parent = nullptr);
    ~TF_Grid() override;

    Ui::TF_Grid *ui;

    void FormShow();
    void DBGrid1DblClick();
    // Key is the typed character; the handler sets it to 0 when it swallows it.
    void DBGrid1KeyPress(QChar &Key);
    // Key is a Qt key code; 0 after the call would swallow the key (this handler never does).
    void DBGrid1KeyDown(int &Key, Qt::KeyboardModifiers Shift);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ChooseRecord(QChar *key);
    void FollowCurrentRecord();
    void FocusDossierField();
};

extern TF_Grid *F_Grid;
