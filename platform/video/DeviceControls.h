#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QWidget;
typedef struct _GstElement GstElement;

namespace video {

struct VideoSourceDevice;

// One setting of a device as its settings dialog shows it.
struct DeviceControl {
    enum Kind { Integer, Boolean, Menu, Button };
    quint32 id = 0;
    QString name;
    Kind kind = Integer;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    QList<std::pair<int, QString>> items; // value and text of each menu entry
    bool inactive = false;                // depends on another setting (an automatic mode is on)
    bool readOnly = false;
};

// The settings of one device, read afresh on every call and changed at once on the device.
class DeviceControls {
public:
    virtual ~DeviceControls() = default;
    virtual QList<DeviceControl> Controls() = 0;
    // Raises Error naming the setting when the device refuses the value.
    virtual void Set(quint32 id, int value) = 0;
};

// The V4L2 controls of a camera's device node (brightness, contrast, white balance, exposure,
// focus ... whatever the driver offers). Raises Error when the node cannot be opened.
std::unique_ptr<DeviceControls> OpenV4l2Controls(const QString &devicePath);

// The two settings of a test pattern (its picture and its horizontal motion). They are kept with
// the device for later starts and applied to the running source that liveSource returns, if any.
std::unique_ptr<DeviceControls> OpenTestPatternControls(VideoSourceDevice &device,
                                                        std::function<GstElement *()> liveSource);

// The settings dialog of a device, built from its controls; every change goes to the device at
// once. With no controls it says that the device offers no settings.
class DeviceSettingsDialog : public QDialog {
    Q_OBJECT
public:
    DeviceSettingsDialog(const QString &deviceName, DeviceControls *controls, const QString &unavailable,
                         QWidget *parent = nullptr);

    // Sets every setting that can be changed back to the device's default.
    void RestoreDefaults();

private:
    void apply(quint32 id, int value);
    void refresh();

    DeviceControls *controls;
    QList<DeviceControl> shown;
    QList<QWidget *> editors; // one per shown control, same order
    QLabel *status = nullptr;
};

} // namespace video
