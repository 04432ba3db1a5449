#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

class IniFile;
class QImage;
class Scanner;
class QKeyEvent;
class QTimer;

namespace dac {
class Connection;
class Query;
class DataSource;
} // namespace dac

namespace Ui {
class TF_Main;
}

// The operator's workstation: a small bar for the dossier number that expands into the camera
// and scanner pages. Its handlers are spread over the subsystems they serve: app/ holds the
// window itself, capture/ the camera and scanner pages, database/ the connection and records.
class TF_Main : public QWidget {
    Q_OBJECT
public:
    explicit TF_Main(QWidget *parent = nullptr);
    ~TF_Main() override;

    Ui::TF_Main *ui;

    // Operator checks shared by the capture, scan, save and view commands.
    bool CheckBaseFolder();
    bool CheckDossierNumber();

    // --- window
    void FormCreate();
    void FormShow();
    void FormClose();
    // Fills the camera list from the camera component and selects the stored camera in it, once:
    // when the pages first show, or a camera command runs first.
    void FillCameraList();
    void CH_EnableTakeClick();
    void Panel2DblClick();
    void E_DirDblClick();
    void Btn_DirClick();
    void E_DirChange();
    void E_ParvandeChange() {}
    // F4 or Alt+Down opens the record browser under the field; Key becomes 0 then.
    void E_ParvandeKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    // Returns the key to pass on: 0 when the handler swallowed it.
    QChar E_ParvandeKeyPress(QChar key);
    void VideoGrabber1DblClick();
    void Btn_ViewClick();
    void Btn_AboutClick();
    void Btn_SettingClick();

    // --- camera page
    void Btn_StartClick();
    void Btn_StopClick();
    void Btn_CaptureClick();
    void Btn_SettingsClick();
    void Com_SizeChange();
    void Com_SourceCameraChange();
    void VideoGrabber1VideoDeviceSelected();
    void SaveSettingsCamera();
    void GetPerSize(int &aW, int &aH);
    // Bound to no key or menu: F5 does nothing.
    void Action1Execute();
    void Action2Execute();
    void Action3Execute();
    void Action4Execute();

    // --- scanner page
    void LoadScannerSources();
    // Selects the source named by the option SourceScaner, or none (first showing).
    void SelectStoredScanner();
    void Btn_ScanerClick();
    void Btn_SavePictureClick();
    void Btn_ReloadClick();
    void Com_SourceScanerChange();
    void CH_FitClick();
    void Ch_AutoSaveClick();
    void Ch_ShowUIClick();
    Scanner *Twain = nullptr;
    void TwainAcquireImage(QObject *Sender, int Index, const QImage &Image, bool &Cancel);
    void ImgHolderMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void ImgHolderMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);

    // --- database
    dac::Connection *Connection1 = nullptr;    // the one connection, to the configured or the local database
    dac::Query *Query1 = nullptr;              // every row of the dossier table
    dac::DataSource *UniDataSource1 = nullptr; // Query1 as a model, for the record browser's grid
    QTimer *Timer_ConnectToDB = nullptr;       // one-shot: each arming gives one connection attempt
    void Timer_ConnectToDBTimer();
    // Switches the connection timer on: about 100 ms later the connection is made anew from the
    // options file. The settings window's Save calls it.
    void ArmConnectTimer();
    // Shows the settings window when a connection failed before that window existed. Start-up calls
    // it as soon as the window is created.
    void ShowPendingSettings();
    // Page records: the insert procedure for a stored page and the update procedure for the
    // record's descriptive fields. Each returns false when the procedure fails to execute;
    // preparing it and setting its parameters raise to the caller.
    bool InsertToDB(QString &aID, const QString &aFileNumber, const QString &aFileName);
    bool UpdateToDB(const QString &id_images, const QString &c_insura, const QString &cp_expert, const QString &cc,
                    const QString &UR, const QString &UL, const QString &LL, const QString &LR, const QString &descr);
    // The last step of both storing roads: records the page when `savetodb` is on and lets the
    // operator complete the record.
    void RecordStoredPage(const QString &dossierText, const QString &pageFileName);
    // The end of both storing roads: the saved notice over the dimmed window, then `afterNotice`,
    // then the record step. A page stored while another page's notice or record window is up
    // follows that page.
    void FinishStoredPage(const QString &dossierText, const QString &pageFileName,
                          const std::function<void()> &afterNotice = {});

private:
    void CreateDatabaseComponents();
    void ResetConnection();
    void OpenDossierQuery();
    bool settingsPending = false;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindHandlers();
    void bindCameraPage();
    void bindScannerPage();
    void CreateScannerComponent();
    void DestroyScannerComponent();
    void centreAboveScreenCentre();
    void moveAboveScreenCentre();
    void setBorderIcons(bool withMinMax);
    void setBorderSizeable(bool sizeable);

    QPoint ClickPos;
    struct StoredPage {
        QString dossierText, pageFileName;
        std::function<void()> afterNotice;
    };
    QList<StoredPage> storedPages; // waiting for their notice and record
    bool finishingPages = false;
    bool scannerChoicePending = false; // the first showing came before the list of sources
    bool cameraListFilled = false;
};

// Globals of the main window.
class TF_About;
class TF_ShowSaved;
class TF_Settings;
class TF_Grid;
class TF_PrintCustom;
class TF_Update;

extern TF_Main *F_Main;
extern IniFile *OptionFile;
extern QString AppDir;
extern QString TableName;
extern QString FieldID;
extern QString FieldFileNumber;
extern QString SelectSQL;
extern bool MainFormShown;

// Encodes a scanned page as a JPEG file at `path` (quality 90, three components).
void SaveBitmapJpeg(const QImage &bitmap, const QString &path);

// Section of the options file that holds the workstation's options.
inline const QString OptionSection = QStringLiteral("Option");
