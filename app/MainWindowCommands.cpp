// The main window's commands that open other windows.
#include "TF_Main.h"

#include "ui_TF_Main.h"

void TF_Main::Btn_ViewClick()
{
    // Opens the dossier image browser.
}

void TF_Main::Btn_AboutClick()
{
}

void TF_Main::Btn_SettingClick()
{
}
