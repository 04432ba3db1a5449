// The Camera page of the main window: preview, frame size, camera choice and the capture road.
#include "app/TF_Main.h"

#include "ui_TF_Main.h"

#include "dossier/Dossier.h"
#include "platform/core/Error.h"
#include "platform/core/NumberText.h"
#include "platform/imaging/PageCodec.h"
#include "platform/options/IniFile.h"
#include "platform/storage/DurableFile.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/WorkWait.h"

#include <QTimer>

namespace {

struct PreviewSize {
    int width, height;
};

// Indexed by the entry of "Preview Size", not by its text.
constexpr PreviewSize previewSizes[] = {{160, 120}, {176, 144},  {320, 240},  {352, 288},  {640, 480},
                                        {800, 600}, {1024, 768}, {1280, 960}, {1600, 1200}};

// Waits until the camera has handed over a frame (or failed to) as WorkWait waits: the preview
// keeps being drawn, and the operator's input waits until the page is done.
// Listens from its creation, so no answer can slip by before the wait begins.
class FrameWait {
public:
    explicit FrameWait(VideoGrabber *camera)
    {
        QObject::connect(camera, &VideoGrabber::FrameGrabbed, &guard, [this](const QImage &image, const QString &why) {
            if (done)
                return;
            done = true;
            frame = image;
            message = why;
        });
    }

    // The frame, or a null image with *why saying why there is none.
    QImage wait(QString *why)
    {
        if (!done) {
            // The camera answers every request within its own limit; this only guards against
            // a request that got lost.
            QTimer lost;
            lost.setSingleShot(true);
            lost.start(3 * VideoGrabber::FrameWaitMs);
            WorkWait().Until([&] { return done || !lost.isActive(); });
        }
        *why = done ? message : QStringLiteral("the camera did not answer");
        return frame;
    }

private:
    QObject guard;
    bool done = false;
    QImage frame;
    QString message;
};

} // namespace

void TF_Main::bindCameraPage()
{
    connect(ui->Btn_Start, &QToolButton::clicked, this, [this] { Btn_StartClick(); });
    connect(ui->Btn_Stop, &QToolButton::clicked, this, [this] { Btn_StopClick(); });
    connect(ui->Btn_Capture, &QToolButton::clicked, this, [this] { Btn_CaptureClick(); });
    connect(ui->Btn_Settings, &QToolButton::clicked, this, [this] { Btn_SettingsClick(); });
    // Only the operator's choices run the list handlers.
    connect(ui->Com_Size, &QComboBox::activated, this, [this] { Com_SizeChange(); });
    connect(ui->Com_SourceCamera, &QComboBox::activated, this, [this] { Com_SourceCameraChange(); });
    connect(ui->VideoGrabber1, &VideoGrabber::VideoDeviceSelected, this,
            [this] { VideoGrabber1VideoDeviceSelected(); });
}

void TF_Main::Btn_StartClick()
{
    FillCameraList();
    if (!ui->Btn_Start->isChecked())
        return;
    if (!CheckBaseFolder())
        return;
    if (!CheckDossierNumber())
        return;
    ui->VideoGrabber1->StartPreview();
    ui->Com_Size->clear();
    const QString sizes = ui->VideoGrabber1->VideoSizes();
    if (!sizes.isEmpty())
        ui->Com_Size->addItems(sizes.split(u'\n'));
    const int size = ui->VideoGrabber1->VideoSize();
    ui->Com_Size->setCurrentIndex(size >= 0 && size < ui->Com_Size->count() ? size : -1);
    SaveSettingsCamera();
}

void TF_Main::Btn_StopClick()
{
    ui->VideoGrabber1->StopPreview();
}

void TF_Main::GetPerSize(int &aW, int &aH)
{
    const int index = ui->Com_PerSize->currentIndex();
    if (index < 0 || index >= int(std::size(previewSizes)))
        return; // the caller's values stand
    aW = previewSizes[index].width;
    aH = previewSizes[index].height;
}

void TF_Main::SaveSettingsCamera()
{
    int w = ui->VideoGrabber1->width();
    int h = ui->VideoGrabber1->height();
    GetPerSize(w, h);
    OptionFile->WriteInteger(OptionSection, QStringLiteral("w"), w);
    OptionFile->WriteInteger(OptionSection, QStringLiteral("h"), h);
    OptionFile->WriteInteger(OptionSection, QStringLiteral("SourceCamera"), ui->Com_SourceCamera->currentIndex());
    ui->VideoGrabber1->resize(w, ui->VideoGrabber1->height());
    ui->VideoGrabber1->resize(ui->VideoGrabber1->width(), h);
}

void TF_Main::Com_SizeChange()
{
    Btn_StopClick();
    ui->VideoGrabber1->setVideoSize(ui->Com_Size->currentIndex());
    Btn_StartClick();
}

void TF_Main::Com_SourceCameraChange()
{
    FillCameraList();
    ui->VideoGrabber1->setVideoDevice(ui->Com_SourceCamera->currentIndex());
    SaveSettingsCamera();
}

void TF_Main::VideoGrabber1VideoDeviceSelected()
{
    const int index = ui->VideoGrabber1->VideoDevice();
    ui->Com_SourceCamera->setCurrentIndex(index >= 0 && index < ui->Com_SourceCamera->count() ? index : -1);
}

void TF_Main::Btn_SettingsClick()
{
    FillCameraList();
    ui->VideoGrabber1->ShowDialog(VideoGrabber::dlg_VideoDevice);
}

void TF_Main::Btn_CaptureClick()
{
    FillCameraList();
    if (!ui->Btn_Start->isChecked()) {
        ShowWarning(QStringLiteral("قبل از تصویر برداری ، وبکم باید استارت شده باشد."));
        ui->Btn_Start->setChecked(true); // the group raises Stop; no handler runs
        Btn_StartClick();
        return;
    }
    if (!CheckBaseFolder())
        return;
    if (!CheckDossierNumber())
        return;

    const QString dossier = ui->E_Parvande->text();
    const QString folder = MakeDossierDir(StrToIntDef0(dossier), ui->E_Dir->text());
    // The name the page is expected to take, for messages; the number is settled when it is stored.
    const QString expected = folder + u'/' + PageFileName(dossier, NextFreePageNumber(folder, dossier));

    FrameWait wait(ui->VideoGrabber1);
    ui->VideoGrabber1->CaptureFrame();
    QString why;
    const QImage frame = wait.wait(&why);
    // The notice must not claim a page that is not there, nor may a record name a missing file.
    // A number whose page could not be written is used up all the same.
    if (frame.isNull())
        throw Error(UseUpPageNumber(folder, QStringLiteral("No picture was saved to %1: %2").arg(expected, why)));
    DossierPage page;
    try {
        page = StoreDossierPageInBackground(folder, dossier, QStringLiteral(".jpg"),
                                            [frame] { return PageCodec::EncodeJpeg(frame); });
    } catch (const DurableFile::WriteFailure &failure) {
        throw Error(UseUpPageNumber(
            folder, QStringLiteral("Cannot write picture %1: %2").arg(failure.path(), failure.reason())));
    }
    FinishStoredPage(dossier, page.fileName);
}

void TF_Main::Action1Execute()
{
    Btn_StartClick();
}

void TF_Main::Action2Execute()
{
    Btn_StopClick();
}

void TF_Main::Action3Execute()
{
    Btn_CaptureClick();
}

void TF_Main::Action4Execute()
{
    Btn_ViewClick();
}
