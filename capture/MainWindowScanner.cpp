// The Scaner page of the main window.
#include "app/TF_Main.h"

#include "platform/ui/IniFile.h"

#include "ui_TF_Main.h"

void TF_Main::bindScannerPage()
{
    connect(ui->CH_Fit, &QCheckBox::toggled, this, [this] { CH_FitClick(); });
    connect(ui->Ch_AutoSave, &QCheckBox::toggled, this, [this] { Ch_AutoSaveClick(); });
    connect(ui->Ch_ShowUI, &QCheckBox::toggled, this, [this] { Ch_ShowUIClick(); });
}

void TF_Main::CreateScannerComponent() {}
void TF_Main::DestroyScannerComponent() {}
void TF_Main::LoadScannerSources() {}
void TF_Main::Btn_ScanerClick() {}
void TF_Main::Btn_SavePictureClick() {}
void TF_Main::Btn_ReloadClick() {}
void TF_Main::Com_SourceScanerChange() {}

void TF_Main::CH_FitClick()
{
    OptionFile->WriteBool(OptionSection, QStringLiteral("CH_Fit"), ui->CH_Fit->isChecked());
}

void TF_Main::Ch_AutoSaveClick()
{
    OptionFile->WriteBool(OptionSection, QStringLiteral("Ch_AutoSave"), ui->Ch_AutoSave->isChecked());
    ui->Btn_SavePicture->setEnabled(!ui->Ch_AutoSave->isChecked());
}

void TF_Main::Ch_ShowUIClick()
{
    OptionFile->WriteBool(OptionSection, QStringLiteral("ShowUI"), ui->Ch_ShowUI->isChecked());
}
