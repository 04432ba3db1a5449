// The Camera page of the main window.
#include "app/TF_Main.h"

#include "ui_TF_Main.h"

void TF_Main::bindCameraPage()
{
    connect(ui->Btn_Stop, &QToolButton::clicked, this, [this] { Btn_StopClick(); });
}

void TF_Main::Btn_StartClick() {}

void TF_Main::Btn_StopClick()
{
    ui->VideoGrabber1->StopPreview();
}

void TF_Main::Btn_CaptureClick() {}
void TF_Main::Btn_SettingsClick() {}
void TF_Main::Com_SizeChange() {}
void TF_Main::Com_SourceCameraChange() {}
void TF_Main::VideoGrabber1VideoDeviceSelected() {}
