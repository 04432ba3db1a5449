// The main window's commands that open other windows.
#include "TF_Main.h"

#include "ui_TF_Main.h"

#include "app/ModalOverlay.h"
#include "app/TF_About.h"
#include "database/TF_Settings.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/core/NumberText.h"
#include "review/TF_View.h"

#include <QFileInfo>

void TF_Main::Btn_ViewClick()
{
    // A dossier number whose text converts to 0 is refused before the folder is looked at.
    if (StrToIntDef0(ui->E_Parvande->text()) == 0) {
        ShowWarning(QStringLiteral("شماره پرونده را وارد کنید"));
        ui->E_Parvande->setFocus();
        return;
    }
    const QString base = ui->E_Dir->text();
    // "C:\\" is the default FormShow reads when the options hold no folder, so it means no folder
    // was chosen.
    if (base == QStringLiteral("C:\\")) {
        ShowWarning(QStringLiteral("فولدر ذخیره برنامه را تعیین نمایید"));
        ui->E_Parvande->setFocus();
        return;
    }
    if (!QFileInfo(base).isDir()) {
        ShowWarning(QStringLiteral("پوشه تعیین شده در مسیر مورد نظر قرار ندارد"));
        // The folder field can be hidden by a double click on Panel2, so it takes the focus only
        // while it shows.
        if (ui->E_Dir->isVisible())
            ui->E_Dir->setFocus();
        return;
    }
    // Each use opens one more browser, owned by nobody; it deletes itself when closed.
    auto *view = new TF_View();
    // The browser gets the typed text, not its converted number.
    view->FileNumber = ui->E_Parvande->text();
    view->FileDir = base;
    view->show();
}

void TF_Main::Btn_AboutClick()
{
    // Blocks until the about box closes, centred over the dimmed main window.
    ShowModalDimmed(F_Main, F_About, true);
}

void TF_Main::Btn_SettingClick()
{
    ShowModalDimmed(F_Main, F_Settings, true);
}
