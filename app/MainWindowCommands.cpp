// The main window's commands that open other windows.
#include "TF_Main.h"

#include "ui_TF_Main.h"

#include "app/ModalOverlay.h"
#include "app/TF_About.h"
#include "database/TF_Settings.h"

void TF_Main::Btn_ViewClick()
{
    // Opens the dossier image browser.
}

void TF_Main::Btn_AboutClick()
{
    ShowModalDimmed(F_Main, F_About, true);
}

void TF_Main::Btn_SettingClick()
{
    ShowModalDimmed(F_Main, F_Settings, true);
}
