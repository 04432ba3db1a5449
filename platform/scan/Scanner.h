#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWaitCondition>
#include <atomic>
#include <memory>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include "platform/scan/SourceDialog.h"

class SaneLibrary;
class QThread;
class ScannerSource;

// The scanners of the machine, as SANE reports them. The library is loaded at run time: when it
// is missing the program runs on without sources. Pages are read off the user-interface thread
// and handed over on it through Acquired, one call per page.
class Scanner : public QObject {
    Q_OBJECT
public:
    explicit Scanner(QObject *parent = nullptr);
    ~Scanner() override;

    // Loads the SANE library (TARVOK_SANE_LIBRARY names another file to load) and initialises it.
    bool LoadLibrary();
    QString LibraryError() const { return libraryError; }

    // The source manager is open once the library is loaded and opened; only then are there
    // sources. Opening starts reading the list of sources.
    void OpenSourceManager();
    bool SourceManagerOpen() const { return managerOpen; }

    // Starts reading the list of devices afresh, on a thread of its own: probing the machine's
    // buses and the network takes seconds, and a transfer of another source may hold the library
    // meanwhile. SourcesListed follows on the user-interface thread with the new list in place.
    // Sources still present keep their state (open, settings, a transfer under way); the others
    // are closed once idle. Asked again while a reading runs, one more reading follows it.
    // A reading still under way when the Scanner goes is left to end on its own: its list is
    // dropped, and the library stays loaded until it returns.
    void RefreshSources();
    // True from RefreshSources until the list it asked for is in place.
    bool Listing() const { return listing || listAgain; }

    int SourceCount() const { return sources.size(); }
    // The device's model, at most 32 characters.
    QString ProductName(int index) const;
    ScannerSource *Source(int index) const;
    int IndexOf(const ScannerSource *source) const { return int(sources.indexOf(source)); }

    // Any value may be written; outside 0..count-1 there is no selected source.
    void SetSelectedSourceIndex(int index) { selectedIndex = index; }
    ScannerSource *SelectedSource() const { return Source(selectedIndex); }

signals:
    // A reading of the device list has ended; the sources are those it found.
    void SourcesListed();

    // One page of a transfer, on the user-interface thread. `Index` is the delivering source's
    // position in the list. Setting Cancel to true ends the transfer: further sheets of a feeder
    // are not read.
    void Acquired(QObject *Sender, int Index, const QImage &Image, bool &Cancel);

private:
    friend class ScannerSource;
    struct Found {
        QString name, product, vendor;
    };
    void takeSources(const QList<Found> &found);

    // The listing thread's way back to its Scanner: cut when the Scanner goes, so that a listing
    // that never ends (a backend probing a dead network) holds up nobody.
    struct ListerLink {
        QMutex lock;
        Scanner *owner = nullptr;
    };

    std::shared_ptr<SaneLibrary> lib;
    std::shared_ptr<ListerLink> listerLink;
    bool listing = false;
    bool listAgain = false;
    QString libraryError;
    bool managerOpen = false;
    QList<ScannerSource *> sources;
    int selectedIndex = -1;
};

// A SANE option as the source dialog shows it. Ranges and lists of FIXED options are given in
// their real values (not the fixed-point words).
struct ScanOption {
    int index = 0;
    QByteArray name;
    QString title;
    QString description;
    SANE_Value_Type type = SANE_TYPE_INT;
    SANE_Unit unit = SANE_UNIT_NONE;
    int size = 0;
    int capabilities = 0;
    SANE_Constraint_Type constraint = SANE_CONSTRAINT_NONE;
    double minimum = 0, maximum = 0, quantum = 0;
    QList<double> words;
    QStringList strings;

    bool IsActive() const { return SANE_OPTION_IS_ACTIVE(capabilities); }
    bool IsSettable() const { return SANE_OPTION_IS_SETTABLE(capabilities); }
    bool IsAdvanced() const { return capabilities & SANE_CAP_ADVANCED; }
    // Number of values: 1 for a plain option, more for a table such as a gamma curve.
    int ValueCount() const;
};

// One scanner. Open it, set ShowUI, then enable it: without the dialog the page is read at once;
// with it, the source dialog comes up (modal, returning at once) and reads when the operator
// presses Scan. After a transfer the source is disabled again, and its dialog closes.
class ScannerSource : public QObject {
    Q_OBJECT
public:
    ~ScannerSource() override;

    QString DeviceName() const { return deviceName; }
    QString ProductName() const { return productName; }
    QString Vendor() const { return vendor; }

    // Opens the device unless it is open; false when it cannot be opened (gone, busy). While a
    // transfer of another source holds the library, the device is opened on a thread of its own
    // instead of waiting, and this returns false with Opening() true; EnableSource then takes
    // effect once the device is open.
    bool OpenSource();
    bool IsOpen() const { return handle != nullptr; }
    bool Opening() const { return opener != nullptr; }

    bool ShowUI() const { return showUI; }
    void SetShowUI(bool on) { showUI = on; }

    // Starts an acquisition and returns at once. Does nothing unless the source is open (or being
    // opened) and not enabled yet.
    void EnableSource();
    // Also while an enabling waits for the device to open.
    bool IsEnabled() const { return enabled || enableWhenOpen; }
    // Ends the acquisition: cancels a transfer under way and closes the dialog.
    void DisableSource();
    bool TransferRunning() const { return running; }
    // Why the last transfer delivered nothing; empty after a good one.
    QString LastError() const { return lastError; }
    SourceDialog *Dialog() const { return dialog; }

    // The device's options, while it is open. Values: bool, int, double (FIXED), QString, or a
    // QVariantList for a table. Setting fails while a transfer runs.
    QList<ScanOption> Options() const;
    int FindOption(const QByteArray &name) const;
    QVariant OptionValue(int index) const;
    // `info` receives SANE's flags (inexact, reload options, reload parameters).
    bool SetOptionValue(int index, const QVariant &value, int *info = nullptr, QString *error = nullptr);
    bool SetOption(const QByteArray &name, const QVariant &value);
    // What the next scan will give, as far as the device knows it before it starts.
    bool ScanParameters(SANE_Parameters &parameters) const;

    // Reads now (the dialog's Scan button). Does nothing unless enabled and idle.
    void StartTransfer();
    // Stops the transfer under way; it then fails as cancelled.
    void CancelTransfer();

signals:
    void TransferStarted();
    void TransferProgress(int percent); // -1 while the length is unknown
    void TransferFailed(const QString &reason);
    void SourceDisabled();

private:
    friend class Scanner;
    ScannerSource(Scanner *manager, std::shared_ptr<SaneLibrary> lib, const QString &deviceName,
                  const QString &productName, const QString &vendor);

    void readPages(bool feeder); // the transfer thread
    bool waitForAnswer(const QImage &page);
    void deliver(const QImage &page);
    void finishTransfer(const QString &error);
    bool sourceIsFeeder() const;
    void closeDevice();
    void opened();

    Scanner *manager;
    std::shared_ptr<SaneLibrary> lib;
    QString deviceName;
    QString productName;
    QString vendor;
    SANE_Handle handle = nullptr;
    bool showUI = false;
    bool enabled = false;
    bool running = false;
    bool detached = false; // no longer listed; deleted once idle
    QString lastError;
    QPointer<SourceDialog> dialog;
    QPointer<ScanProgressWindow> progressWindow;
    QThread *worker = nullptr;
    QThread *opener = nullptr;
    bool enableWhenOpen = false;
    SANE_Handle openResult = nullptr; // written by the opening thread
    SANE_Status openStatus = SANE_STATUS_GOOD;

    // Hand-over of a page between the transfer thread and the user-interface thread.
    QMutex answerLock;
    QWaitCondition answerReady;
    bool answered = false;
    bool cancelAnswer = false;
    std::atomic<bool> abortTransfer{false};
    std::atomic<bool> userCancelled{false};
};

// Product name of a device: its model text, at most 32 characters; the device name when the
// backend gives no model.
QString ScannerProductName(const char *model, const char *deviceName);
