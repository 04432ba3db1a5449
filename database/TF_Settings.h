#pragma once

#include <QDialog>

namespace Ui {
class TF_Settings;
}
namespace dac {
class Connection;
}
class QFileDialog;

// The database settings window: the operator names the database type, the server (or the Access
// file), the user and the password, browses the database through a connection of the window's own
// for the database, the dossier table and its two columns, and saves the lot to section `db` of
// the options file, after which the main connection is made anew. Closing only hides the window:
// its lists and its connection stay as they were until the next showing.
class TF_Settings : public QDialog {
    Q_OBJECT
public:
    explicit TF_Settings(QWidget *parent = nullptr);
    ~TF_Settings() override;

    Ui::TF_Settings *ui;

    // Used for browsing only; the main window's connection is never touched here.
    dac::Connection *UniConnection1 = nullptr;
    // The file-open dialog of the address field for an Access database.
    QFileDialog *OpenDialog1 = nullptr;

    void FormShow();
    void Com_TypeDBChange();
    void E_AddressClick();
    void Btn_ConnectClick();
    void Com_DBChange();
    void Com_TableChange();
    void Btn_SaveClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ResetConnection();
    void EmptyLowerLists();
};

extern TF_Settings *F_Settings;

// The database name that an Access file name gives: the name less its last four characters when
// the last of '.', '\' and ':' in it is a '.', else the empty text.
QString RemoveFileExt(const QString &name);
