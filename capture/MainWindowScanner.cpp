// The Scaner page of the main window: the scanner list, the scan and save roads, and the held
// page with its display options and drag.
#include "app/TF_Main.h"

#include "dossier/Dossier.h"
#include "platform/imaging/PageCodec.h"
#include "platform/scan/Scanner.h"
#include "platform/storage/DurableFile.h"
#include "platform/core/Error.h"
#include "platform/ui/ImageControl.h"
#include "platform/options/IniFile.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/core/NumberText.h"

#include "ui_TF_Main.h"

#include <QScrollBar>

void TF_Main::bindScannerPage()
{
    connect(ui->Btn_Scaner, &QPushButton::clicked, this, [this] { Btn_ScanerClick(); });
    connect(ui->Btn_SavePicture, &QPushButton::clicked, this, [this] { Btn_SavePictureClick(); });
    connect(ui->Btn_Reload, &QPushButton::clicked, this, [this] { Btn_ReloadClick(); });
    connect(ui->Com_SourceScaner, &QComboBox::activated, this, [this] { Com_SourceScanerChange(); });
    connect(ui->CH_Fit, &QCheckBox::toggled, this, [this] { CH_FitClick(); });
    connect(ui->Ch_AutoSave, &QCheckBox::toggled, this, [this] { Ch_AutoSaveClick(); });
    connect(ui->Ch_ShowUI, &QCheckBox::toggled, this, [this] { Ch_ShowUIClick(); });
    connect(ui->ImgHolder, &ImageControl::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                ImgHolderMouseDown(button, shift, x, y);
            });
    connect(ui->ImgHolder, &ImageControl::MouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y) {
                ImgHolderMouseMove(buttons, shift, x, y);
            });
}

void TF_Main::CreateScannerComponent()
{
    Twain = new Scanner(this);
    connect(Twain, &Scanner::Acquired, this, [this](QObject *sender, int index, const QImage &image, bool &cancel) {
        TwainAcquireImage(sender, index, image, cancel);
    });
    // The list of sources comes from a thread of the component's, seconds later on a machine
    // with network scanners: the window does not wait for it.
    connect(Twain, &Scanner::SourcesListed, this, [this] {
        LoadScannerSources();
        if (std::exchange(scannerChoicePending, false))
            SelectStoredScanner();
    });
    if (Twain->LoadLibrary()) {
        Twain->OpenSourceManager();
        LoadScannerSources();
    } else {
        ShowMessage(QStringLiteral("Twain is not installed."));
    }
}

void TF_Main::DestroyScannerComponent()
{
    // Cancels a transfer under way and closes the scanners.
    delete Twain;
    Twain = nullptr;
}

void TF_Main::LoadScannerSources()
{
    ui->Com_SourceScaner->clear();
    const int count = Twain ? Twain->SourceCount() : 0;
    for (int i = 0; i < count; ++i)
        ui->Com_SourceScaner->addItem(Twain->ProductName(i));
    // Selected by code: no change handler runs, SourceScaner is not written.
    if (count > 0)
        ui->Com_SourceScaner->setCurrentIndex(count - 1);
}

void TF_Main::Btn_ReloadClick()
{
    if (!Twain || !Twain->SourceManagerOpen())
        return;
    // The list is filled when the component has read it.
    Twain->RefreshSources();
}

void TF_Main::SelectStoredScanner()
{
    const QString scanner = OptionFile->ReadString(OptionSection, QStringLiteral("SourceScaner"), QString());
    int scannerIndex = -1;
    for (int i = 0; i < ui->Com_SourceScaner->count(); ++i) {
        if (ui->Com_SourceScaner->itemText(i).compare(scanner, Qt::CaseInsensitive) == 0) {
            scannerIndex = i;
            break;
        }
    }
    ui->Com_SourceScaner->setCurrentIndex(scannerIndex);
}

void TF_Main::Btn_ScanerClick()
{
    if (!CheckBaseFolder())
        return;
    if (!CheckDossierNumber())
        return;
    // The folder and the page number are worked out when the page is stored, not here.
    Twain->SetSelectedSourceIndex(ui->Com_SourceScaner->currentIndex());
    ScannerSource *source = Twain->SelectedSource();
    if (!source)
        return;
    source->OpenSource(); // a scanner that cannot be opened is not enabled: nothing comes
    source->SetShowUI(ui->Ch_ShowUI->isChecked());
    source->EnableSource();
}

void TF_Main::TwainAcquireImage(QObject *Sender, int Index, const QImage &Image, bool &Cancel)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Index);
    ui->ImgHolder->setPicture(Image);
    // One press of Scan gives one page: the rest of a feeder's sheets are not read.
    Cancel = true;
    if (ui->Ch_AutoSave->isChecked())
        Btn_SavePictureClick(); // runs although the button is disabled under Auto Save
}

void TF_Main::Btn_SavePictureClick()
{
    if (!ui->ImgHolder->hasPicture()) {
        ShowWarning(QStringLiteral("تصویری برای ذخیره موجود نیست"));
        return;
    }
    if (!CheckBaseFolder())
        return;
    if (!CheckDossierNumber())
        return;
    const QString dossier = ui->E_Parvande->text();
    const QString folder = MakeDossierDir(StrToIntDef0(dossier), ui->E_Dir->text());
    const QImage picture = ui->ImgHolder->picture();
    DossierPage page;
    try {
        page = StoreDossierPageInBackground(folder, dossier, QStringLiteral(".jpg"),
                                            [picture] { return PageCodec::EncodeJpeg(picture); });
    } catch (const DurableFile::WriteFailure &failure) {
        // Nothing was stored and the counter did not move: the page stays held for another try.
        throw Error(QStringLiteral("Cannot write picture %1: %2").arg(failure.path(), failure.reason()));
    }
    FinishStoredPage(dossier, page.fileName, [this] {
        if (!ui->Ch_AutoSave->isChecked())
            ui->ImgHolder->clearPicture();
    });
}

void SaveBitmapJpeg(const QImage &bitmap, const QString &path)
{
    PageCodec::SaveJpeg(bitmap, path);
}

void TF_Main::Com_SourceScanerChange()
{
    OptionFile->WriteString(OptionSection, QStringLiteral("SourceScaner"), ui->Com_SourceScaner->currentText());
}

void TF_Main::CH_FitClick()
{
    OptionFile->WriteBool(OptionSection, QStringLiteral("CH_Fit"), ui->CH_Fit->isChecked());
    if (ui->CH_Fit->isChecked()) {
        // Fit: the control fills the box; a larger page is scaled down, centred.
        ui->ImgHolder->setAlign(ImageControl::AlignClient);
        ui->ImgHolder->setAutoSize(false);
    } else {
        // Actual size: the control takes the page's size where it stands; the box scrolls.
        ui->ImgHolder->setAlign(ImageControl::AlignNone);
        ui->ImgHolder->setAutoSize(true);
    }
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

void TF_Main::ImgHolderMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    ClickPos = QPoint(X, Y);
}

void TF_Main::ImgHolderMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y)
{
    Q_UNUSED(Shift);
    if (!(Buttons & Qt::LeftButton))
        return;
    // Outer sizes of the box, frame and scroll bars included: at the far end a strip as wide as
    // the frame and scroll bar stays out of view.
    const int boxWidth = ui->ContainImage->width();
    const int boxHeight = ui->ContainImage->height();
    const int width = ui->ImgHolder->width();
    const int height = ui->ImgHolder->height();
    int L = ui->ImgHolder->x() + X - ClickPos.x();
    int T = ui->ImgHolder->y() + Y - ClickPos.y();
    if (boxWidth > width + L)
        L = boxWidth - width;
    if (boxHeight > height + T)
        T = boxHeight - height;
    if (L > 0)
        L = 0;
    if (T > 0)
        T = 0;
    // The box places the page at minus its scroll position, so the page moves by scrolling and
    // the scroll bars follow the drag. L and T never pass the scroll range: the box's client
    // area is smaller than its outer size.
    ui->ContainImage->verticalScrollBar()->setValue(-T);
    ui->ContainImage->horizontalScrollBar()->setValue(-L);
}
