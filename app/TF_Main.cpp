#include "TF_Main.h"

#include "ui_TF_Grid.h"
#include "ui_TF_Main.h"

#include "app/ProgramFolder.h"
#include "database/TF_Grid.h"
#include "platform/core/NumberText.h"
#include "platform/options/IniFile.h"
#include "platform/scan/Scanner.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TF_Main *F_Main = nullptr;
IniFile *OptionFile = nullptr;
QString AppDir;
QString TableName;
QString FieldID;
QString FieldFileNumber;
QString SelectSQL;
bool MainFormShown = false;

namespace {
const QString notSetFolder = QStringLiteral("C:\\");
}

TF_Main::TF_Main(QWidget *parent) : QWidget(parent), ui(new Ui::TF_Main)
{
    F_Main = this;
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setBorderSizeable(false);
    setFixedSize(306, 57);
    ui->E_Parvande->setFocus();
    bindHandlers();
    // The connection timer is armed as the form loads, before the creation handler runs: its first
    // tick can come inside a box that the creation shows.
    CreateDatabaseComponents();
    FormCreate();
}

TF_Main::~TF_Main()
{
    if (F_Main == this) {
        // A window destroyed without being closed still lets go of the options object.
        delete OptionFile;
        OptionFile = nullptr;
        F_Main = nullptr;
    }
    delete ui;
}

void TF_Main::bindHandlers()
{
    connect(ui->CH_EnableTake, &QCheckBox::toggled, this, [this] { CH_EnableTakeClick(); });
    connect(ui->E_Dir, &QLineEdit::textChanged, this, [this] { E_DirChange(); });
    connect(ui->Btn_Dir, &QPushButton::clicked, this, [this] { Btn_DirClick(); });
    connect(ui->E_Parvande, &QLineEdit::textChanged, this, [this] { E_ParvandeChange(); });
    connect(ui->Btn_View, &QToolButton::clicked, this, [this] { Btn_ViewClick(); });
    connect(ui->Btn_About, &QToolButton::clicked, this, [this] { Btn_AboutClick(); });
    connect(ui->Btn_Setting, &QToolButton::clicked, this, [this] { Btn_SettingClick(); });
    connect(ui->VideoGrabber1, &VideoGrabber::DoubleClicked, this, [this] { VideoGrabber1DblClick(); });
    ui->Panel2->installEventFilter(this);
    ui->E_Dir->installEventFilter(this);
    ui->E_Parvande->installEventFilter(this);
    bindCameraPage();
    bindScannerPage();
}

bool TF_Main::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == ui->Panel2) {
            Panel2DblClick();
            return true;
        }
        if (watched == ui->E_Dir) {
            E_DirDblClick();
            return true;
        }
    }
    if (watched == ui->E_Parvande && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        int code = key->key();
        E_ParvandeKeyDown(code, key->modifiers());
        if (code == 0)
            return true;
        QChar ch = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? QChar(13) : QChar();
        if (!ch.isNull() && E_ParvandeKeyPress(ch).isNull())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TF_Main::FormCreate()
{
    AppDir = ProgramFolder();
    // It holds the database password: readable by its owner alone.
    OptionFile = new IniFile(AppDir + QStringLiteral("Option.ini"), DurableFile::Access::OwnerOnly);
    DurableFile::Recover(AppDir); // temporary files of a writer that was killed
    CreateScannerComponent();
}

void TF_Main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TF_Main::FormShow()
{
    if (MainFormShown)
        return;
    MainFormShown = true;
    // The showing writes the options up to four times: they reach the disk together.
    IniFile::OneFlush oneFlush(*OptionFile);

    ui->CH_Fit->setChecked(OptionFile->ReadBool(OptionSection, QStringLiteral("CH_Fit"), true));
    ui->Ch_AutoSave->setChecked(OptionFile->ReadBool(OptionSection, QStringLiteral("Ch_AutoSave"), true));
    ui->Com_PerSize->setCurrentIndex(3);
    ui->VideoGrabber1->resize(OptionFile->ReadInteger(OptionSection, QStringLiteral("w"), 320),
                              ui->VideoGrabber1->height());
    ui->VideoGrabber1->resize(ui->VideoGrabber1->width(),
                              OptionFile->ReadInteger(OptionSection, QStringLiteral("h"), 240));
    const QString folder = OptionFile->ReadString(OptionSection, QStringLiteral("dir"), notSetFolder);
    ui->E_Dir->setText(folder);
    ui->E_Dir->setToolTip(folder);

    // The camera list is filled when the camera page is first needed (FillCameraList): listing
    // the cameras starts GStreamer, which the bar does not need.

    // The stored scanner is chosen once the component has listed its sources.
    if (Twain && Twain->Listing())
        scannerChoicePending = true;
    else
        SelectStoredScanner();

    ui->Ch_ShowUI->setChecked(OptionFile->ReadBool(OptionSection, QStringLiteral("ShowUI"), false));
    oneFlush.Finish();

    const QStringList args = QCoreApplication::arguments();
    const QString dossier = args.size() > 1 ? args.at(1) : QString();
    if (!dossier.isEmpty() && ParseInt64(dossier).value_or(0) != 0) {
        ui->E_Parvande->setText(dossier);
        Btn_ViewClick();
    }

    centreAboveScreenCentre();
}

void TF_Main::FillCameraList()
{
    if (cameraListFilled)
        return;
    cameraListFilled = true;
    ui->Com_SourceCamera->clear();
    const QString devices = ui->VideoGrabber1->VideoDevices();
    if (!devices.isEmpty())
        ui->Com_SourceCamera->addItems(devices.split(u'\n'));
    const int camera = OptionFile->ReadInteger(OptionSection, QStringLiteral("SourceCamera"), 0);
    const bool namesCamera = camera >= 0 && camera < ui->Com_SourceCamera->count();
    ui->Com_SourceCamera->setCurrentIndex(namesCamera ? camera : -1);
    // A stored camera is the one in use: previews and captures come from it. An index that names
    // no camera (-1 after a start without cameras) leaves the component on its own default, the
    // first camera, which the list shows once a start selects it.
    if (namesCamera)
        ui->VideoGrabber1->setVideoDevice(camera);
}

void TF_Main::centreAboveScreenCentre()
{
    // The outer size is known only once the window manager has framed the window.
    PlaceByFrame(this, [this] { moveAboveScreenCentre(); });
}

void TF_Main::moveAboveScreenCentre()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = OuterFrame(this);
    const int left = screen.width() / 2 - frame.width() / 2;
    MoveOuterFrame(this, QPoint(left, frame.top()));
    const int top = screen.height() / 2 - frame.height() / 2 - 100;
    MoveOuterFrame(this, QPoint(left, top));
}

void TF_Main::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

void TF_Main::FormClose()
{
    delete OptionFile;
    OptionFile = nullptr;
    DestroyScannerComponent();
}

void TF_Main::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Panel2 is aligned to the top; the page control fills what lies below it.
    ui->Panel2->setGeometry(0, 0, width(), ui->Panel2->height());
    ui->PageControl1->setGeometry(0, ui->Panel2->height(), width(), std::max(0, height() - ui->Panel2->height()));
}

void TF_Main::setBorderIcons(bool withMinMax)
{
    const Qt::WindowFlags flags =
        withMinMax ? windowFlags() | Qt::WindowMinMaxButtonsHint : windowFlags() & ~Qt::WindowMinMaxButtonsHint;
    if (!isVisible() || !windowHandle()) {
        setWindowFlags(flags);
        return;
    }
    // Told to the shown window in place: setWindowFlags() would hide and show it again, and a
    // state asked for while the window manager takes the window anew is lost or reported stale.
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
}

void TF_Main::setBorderSizeable(bool sizeable)
{
    if (sizeable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(size());
    }
}

void TF_Main::CH_EnableTakeClick()
{
    if (ui->CH_EnableTake->isChecked()) {
        EndPlacement(this); // a placement of the bar still waiting for its frame would undo the maximising
        setBorderIcons(true);
        FillCameraList();
        ui->PageControl1->show();
        // A fixed size would keep the window from growing, so the border is freed first.
        setBorderSizeable(true);
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        ui->E_Parvande->setFocus();
    } else {
        setBorderIcons(false);
        if (ui->Btn_Start->isChecked())
            Btn_StopClick();
        ui->PageControl1->hide();
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        // The bar's outer size and place, taken from the frame the normal window gets: the frame
        // of the maximised window differs, and the manager changes it some time after the state.
        PlaceByFrame(this, [this] {
            const QSize frameExtra = OuterFrame(this).size() - size();
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            resize(315 - frameExtra.width(), 90 - frameExtra.height());
            setBorderSizeable(false);
            moveAboveScreenCentre();
        });
    }
}

void TF_Main::Panel2DblClick()
{
    if (!ui->CH_EnableTake->isChecked())
        return;
    ui->LB_Save->setVisible(ui->LB_Save->isHidden());
    ui->Btn_Dir->setVisible(ui->Btn_Dir->isHidden());
    ui->E_Dir->setVisible(ui->E_Dir->isHidden());
}

void TF_Main::E_DirDblClick()
{
    ui->Btn_Dir->setEnabled(!ui->Btn_Dir->isEnabled());
}

void TF_Main::Btn_DirClick()
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString folder = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
        ui->E_Dir->setText(folder);
        ui->E_Dir->setToolTip(folder);
    }
}

void TF_Main::E_DirChange()
{
    OptionFile->WriteString(OptionSection, QStringLiteral("dir"), ui->E_Dir->text());
}

void TF_Main::E_ParvandeKeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    // The keys that open a drop-down list: the record browser is this field's list.
    const bool opensList = (Key == Qt::Key_F4 && !(Shift & (Qt::AltModifier | Qt::ControlModifier))) ||
                           (Key == Qt::Key_Down && (Shift & Qt::AltModifier));
    if (!opensList || !F_Grid)
        return;
    Key = 0;
    F_Grid->show(); // places itself under the field
    F_Grid->raise();
    F_Grid->activateWindow();
    F_Grid->ui->DBGrid1->setFocus();
}

QChar TF_Main::E_ParvandeKeyPress(QChar key)
{
    if (key == QChar(13)) {
        Btn_ViewClick();
        return QChar();
    }
    return key;
}

void TF_Main::VideoGrabber1DblClick()
{
    if (isMaximized())
        setWindowState(windowState() & ~Qt::WindowMaximized);
    else
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool TF_Main::CheckBaseFolder()
{
    if (ui->E_Dir->text() != notSetFolder)
        return true;
    ShowWarning(QStringLiteral("مسیر ذخیره را مشخص کنید"));
    Btn_DirClick();
    return false;
}

bool TF_Main::CheckDossierNumber()
{
    if (StrToIntDef0(ui->E_Parvande->text()) != 0)
        return true;
    ShowWarning(QStringLiteral("شماره پرونده را وارد کنید"));
    ui->E_Parvande->setFocus();
    return false;
}
