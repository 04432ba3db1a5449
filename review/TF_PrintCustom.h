#pragma once

#include "platform/report/Report.h"

#include <QDialog>

namespace Ui {
class TF_PrintCustom;
}

// The custom print window: prints a dossier's chosen pages on the organisation's own template for
// that number of pages (Report/P<N>.fr3 beside the program), or opens the template in the designer.
class TF_PrintCustom : public QDialog {
    Q_OBJECT
public:
    explicit TF_PrintCustom(QWidget *parent = nullptr);
    ~TF_PrintCustom() override;

    Ui::TF_PrintCustom *ui;

    // Written by the image browser's custom print command before every showing.
    int SelectCount = 0;   // number of chosen pages: the N of the template
    QString ListImageFile; // full paths of the chosen page files, each followed by CR LF

    // The report component: holds the last loaded template and its prepared pages.
    report::Report frxReport1;

    void Btn_PrintClick();
    void Btn_DesignReportClick();

    // Report/P<SelectCount>.fr3 in the program's folder.
    QString TemplatePath() const;
};

extern TF_PrintCustom *F_PrintCustom;
