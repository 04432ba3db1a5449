/*
 * Reads and changes the settings of a video source and shows them in a dialog. One DeviceControls
 * talks to a V4L2 device node by ioctl; the other stores a test pattern's settings and forwards
 * them to a live GStreamer element. The dialog builds one editor per control, keeping shown and
 * editors in the same order. After every change it queries again and updates the editors by
 * control id.
 */
#include "DeviceControls.h"

#include "VideoDevices.h"
#include "platform/core/Error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace video {

namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Repeats the ioctl while a signal interrupts it, so callers only see real failures in errno.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

class V4l2Controls : public DeviceControls {
public:
    explicit V4l2Controls(const QString &path)
    {
        // Opened read-write because Set writes controls; a failure throws with the system's
        // reason, so no object exists with a bad descriptor.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw Error(QStringLiteral("Cannot open %1: %2").arg(path, systemError(errno)));
    }
    ~V4l2Controls() override { ::close(fd); }

    QList<DeviceControl> Controls() override
    {
        QList<DeviceControl> result;
        v4l2_queryctrl q{};
        // V4L2_CTRL_FLAG_NEXT_CTRL asks the driver for the first control whose id is above the one
        // given, here zero, so the loop walks every control in id order until the driver answers
        // with an error.
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (xioctl(fd, VIDIOC_QUERYCTRL, &q) == 0) {
            const quint32 id = q.id;
            if (!(q.flags & V4L2_CTRL_FLAG_DISABLED)) {
                DeviceControl c;
                c.id = id;
                // The driver's name field has a fixed size and need not end in a zero, hence the
                // bounded length.
                c.name = QString::fromUtf8(reinterpret_cast<const char *>(q.name),
                                           qstrnlen(reinterpret_cast<const char *>(q.name), sizeof q.name));
                c.minimum = q.minimum;
                c.maximum = q.maximum;
                // A driver may report a step of zero; the editors need at least one.
                c.step = std::max(1, q.step);
                c.defaultValue = q.default_value;
                c.inactive = q.flags & V4L2_CTRL_FLAG_INACTIVE;
                // A control grabbed by a running stream is treated like a read-only one: it is
                // listed, but its editor is disabled.
                c.readOnly = q.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED);
                bool usable = true;
                switch (q.type) {
                case V4L2_CTRL_TYPE_INTEGER:
                    c.kind = DeviceControl::Integer;
                    break;
                case V4L2_CTRL_TYPE_BOOLEAN:
                    c.kind = DeviceControl::Boolean;
                    break;
                case V4L2_CTRL_TYPE_MENU:
                case V4L2_CTRL_TYPE_INTEGER_MENU:
                    c.kind = DeviceControl::Menu;
                    // Menu indexes run from minimum to maximum: minimum 0 and maximum 3 query
                    // indexes 0 to 3. Each index the driver answers is kept, with the index itself
                    // as the value Set later sends.
                    for (int i = q.minimum; i <= q.maximum; ++i) {
                        v4l2_querymenu m{};
                        m.id = id;
                        m.index = quint32(i);
                        if (xioctl(fd, VIDIOC_QUERYMENU, &m) != 0)
                            continue; // drivers leave holes in their menus
                        // A plain menu shows the driver's text; an integer menu shows the number
                        // that the index stands for.
                        const QString text =
                            q.type == V4L2_CTRL_TYPE_MENU
                                ? QString::fromUtf8(reinterpret_cast<const char *>(m.name),
                                                    qstrnlen(reinterpret_cast<const char *>(m.name), sizeof m.name))
                                : QString::number(m.value);
                        c.items.append({i, text});
                    }
                    break;
                case V4L2_CTRL_TYPE_BUTTON:
                    c.kind = DeviceControl::Button;
                    break;
                default:
                    usable = false; // class headers, strings, 64-bit and compound controls
                }
                // Buttons have no current value; every other kept control must be readable, or it
                // is left out.
                if (usable && c.kind != DeviceControl::Button) {
                    v4l2_control value{};
                    value.id = id;
                    if (xioctl(fd, VIDIOC_G_CTRL, &value) == 0)
                        c.value = value.value;
                    else
                        usable = false; // write-only or not readable right now
                }
                if (usable)
                    result.append(c);
            }
            // Cleared so nothing from the previous answer carries into the next query, and the
            // search resumes after this control's id.
            q = v4l2_queryctrl{};
            q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return result;
    }

    void Set(quint32 id, int value) override
    {
        v4l2_control c{};
        c.id = id;
        c.value = value;
        // errno is saved at once because the name lookup below makes another ioctl, which can
        // change it.
        if (xioctl(fd, VIDIOC_S_CTRL, &c) != 0) {
            const int err = errno;
            QString name = QString::number(id);
            v4l2_queryctrl q{};
            q.id = id;
            if (xioctl(fd, VIDIOC_QUERYCTRL, &q) == 0)
                name = QString::fromUtf8(reinterpret_cast<const char *>(q.name));
            // The control is named by its driver name when that can still be queried, otherwise by
            // its numeric id.
            throw Error(QStringLiteral("The camera refused %1 = %2: %3").arg(name).arg(value).arg(systemError(err)));
        }
    }

private:
    int fd = -1;
};

enum TestControl : quint32 { PatternControl = 1, MotionControl = 2 };

class TestPatternControls : public DeviceControls {
public:
    // device is kept by reference and must outlive this object; liveSource may be empty or return
    // null when no pipeline runs.
    TestPatternControls(VideoSourceDevice &device, std::function<GstElement *()> liveSource)
        : device(device), liveSource(std::move(liveSource))
    {
    }

    QList<DeviceControl> Controls() override
    {
        DeviceControl pattern;
        pattern.id = PatternControl;
        pattern.name = QStringLiteral("Pattern");
        pattern.kind = DeviceControl::Menu;
        pattern.value = device.pattern;
        // The entries come from the element itself, so they always match the installed version.
        if (GstElement *probe = gst_element_factory_make("videotestsrc", nullptr)) {
            GParamSpec *param = g_object_class_find_property(G_OBJECT_GET_CLASS(probe), "pattern");
            if (param && G_IS_PARAM_SPEC_ENUM(param)) {
                GEnumClass *values = G_PARAM_SPEC_ENUM(param)->enum_class;
                for (guint i = 0; i < values->n_values; ++i)
                    pattern.items.append({values->values[i].value, QString::fromUtf8(values->values[i].value_nick)});
                pattern.defaultValue = G_PARAM_SPEC_ENUM(param)->default_value;
            }
            // The new element's reference is floating; it is sunk and then dropped, so the element
            // is freed.
            gst_object_ref_sink(probe);
            gst_object_unref(probe);
        }
        // The range is taken from the first and last enum entries; with no entries found, both
        // stay zero and the menu is empty.
        pattern.minimum = pattern.items.isEmpty() ? 0 : pattern.items.constFirst().first;
        pattern.maximum = pattern.items.isEmpty() ? 0 : pattern.items.constLast().first;

        DeviceControl motion;
        motion.id = MotionControl;
        motion.name = QStringLiteral("Horizontal motion");
        motion.kind = DeviceControl::Integer;
        motion.minimum = -20;
        motion.maximum = 20;
        motion.value = device.motionSpeed;
        return {pattern, motion};
    }

    void Set(quint32 id, int value) override
    {
        // Recorded in the device first, so the setting holds even with no live source, and
        // Controls reports it next time.
        const char *property = nullptr;
        if (id == PatternControl) {
            device.pattern = value;
            property = "pattern";
        } else if (id == MotionControl) {
            device.motionSpeed = value;
            property = "horizontal-speed";
        } else {
            throw Error(QStringLiteral("The test pattern has no setting %1").arg(id));
        }
        // When a pipeline is running, the same value goes straight to its source element under the
        // matching property name.
        if (GstElement *source = liveSource ? liveSource() : nullptr)
            g_object_set(source, property, value, nullptr);
    }

private:
    VideoSourceDevice &device;
    std::function<GstElement *()> liveSource;
};

} // namespace

std::unique_ptr<DeviceControls> OpenV4l2Controls(const QString &devicePath)
{
    return std::make_unique<V4l2Controls>(devicePath);
}

std::unique_ptr<DeviceControls> OpenTestPatternControls(VideoSourceDevice &device,
                                                        std::function<GstElement *()> liveSource)
{
    return std::make_unique<TestPatternControls>(device, std::move(liveSource));
}

DeviceSettingsDialog::DeviceSettingsDialog(const QString &deviceName, DeviceControls *controls,
                                           const QString &unavailable, QWidget *parent)
    : QDialog(parent), controls(controls)
{
    setWindowTitle(QStringLiteral("%1 settings").arg(deviceName));
    setObjectName(QStringLiteral("DeviceSettingsDialog"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    // A null controls object, or one whose Controls() throws, leaves shown empty, so the dialog
    // offers only the no-settings text and Close.
    if (controls) {
        try {
            shown = controls->Controls();
        } catch (const Error &e) {
            shown.clear();
            layout->addWidget(new QLabel(e.message(), this));
        }
    }
    // editors gets exactly one entry per control in shown, in the same order; refresh relies on
    // that index pairing.
    for (const DeviceControl &c : shown) {
        const quint32 id = c.id;
        QWidget *editor = nullptr;
        switch (c.kind) {
        case DeviceControl::Integer: {
            editor = new QWidget(this);
            auto *row = new QHBoxLayout(editor);
            row->setContentsMargins(0, 0, 0, 0);
            auto *slider = new QSlider(Qt::Horizontal, editor);
            auto *spin = new QSpinBox(editor);
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(c.step);
            slider->setMinimumWidth(200);
            spin->setRange(c.minimum, c.maximum);
            spin->setSingleStep(c.step);
            row->addWidget(slider, 1);
            row->addWidget(spin);
            // Slider and spin box follow each other; only the spin box applies, so a slider move
            // reaches the device once, through the spin box.
            connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
            connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
            connect(spin, &QSpinBox::valueChanged, this, [this, id](int v) { apply(id, v); });
            break;
        }
        case DeviceControl::Boolean: {
            auto *box = new QCheckBox(this);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { apply(id, on ? 1 : 0); });
            editor = box;
            break;
        }
        case DeviceControl::Menu: {
            auto *list = new QComboBox(this);
            for (const auto &[value, text] : c.items)
                list->addItem(text, value);
            // activated fires only for the operator's choice, and the item data carries the
            // driver's value rather than the row number.
            connect(list, &QComboBox::activated, this,
                    [this, id, list](int index) { apply(id, list->itemData(index).toInt()); });
            editor = list;
            break;
        }
        case DeviceControl::Button: {
            auto *button = new QPushButton(c.name, this);
            connect(button, &QPushButton::clicked, this, [this, id] { apply(id, 1); });
            editor = button;
            break;
        }
        }
        editor->setObjectName(c.name);
        editors.append(editor);
        // A button shows its name on itself, so its row label stays empty.
        form->addRow(c.kind == DeviceControl::Button ? QString() : c.name, editor);
    }
    if (shown.isEmpty()) {
        auto *none =
            new QLabel(unavailable.isEmpty() ? QStringLiteral("This camera offers no settings.") : unavailable, this);
        none->setObjectName(QStringLiteral("NoSettings"));
        none->setWordWrap(true);
        layout->addWidget(none);
    }
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("Status"));
    status->setWordWrap(true);
    layout->addWidget(status);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    if (!shown.isEmpty()) {
        QPushButton *defaults = buttons->addButton(QDialogButtonBox::RestoreDefaults);
        connect(defaults, &QPushButton::clicked, this, &DeviceSettingsDialog::RestoreDefaults);
    }
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Loads each editor's current value and enabled state, which the editors above were built
    // without.
    refresh();
}

void DeviceSettingsDialog::apply(quint32 id, int value)
{
    // Each change is sent at once; the status line then shows the camera's refusal, or is cleared
    // on success.
    try {
        controls->Set(id, value);
        status->clear();
    } catch (const Error &e) {
        status->setText(e.message());
    }
    // One setting can switch others on or off (automatic exposure, white balance ...).
    refresh();
}

void DeviceSettingsDialog::RestoreDefaults()
{
    // Every writable control except buttons gets its default, one Set each; a refusal is collected
    // and the rest still go on.
    QStringList refused;
    for (const DeviceControl &c : std::as_const(shown)) {
        if (c.kind == DeviceControl::Button || c.readOnly)
            continue;
        try {
            controls->Set(c.id, c.defaultValue);
        } catch (const Error &e) {
            refused << e.message();
        }
    }
    // Refresh runs first, so any status text it sets is replaced by the list of refusals, which is
    // empty when every default was accepted.
    refresh();
    status->setText(refused.join(u'\n'));
}

void DeviceSettingsDialog::refresh()
{
    // With no controls nothing was built, so there is nothing to update.
    if (!controls || shown.isEmpty())
        return;
    QList<DeviceControl> fresh;
    try {
        fresh = controls->Controls();
    } catch (const Error &e) {
        status->setText(e.message());
        return;
    }
    // Matched by id, not by position, because a fresh query may return a different set: a control
    // that stopped being readable is missing from it, and its editor is disabled.
    for (int i = 0; i < shown.size(); ++i) {
        const auto it =
            std::find_if(fresh.cbegin(), fresh.cend(), [&](const DeviceControl &c) { return c.id == shown[i].id; });
        QWidget *editor = editors[i];
        if (it == fresh.cend()) {
            editor->setEnabled(false);
            continue;
        }
        // The fresh copy replaces the stored one, so RestoreDefaults sees the current readOnly
        // state.
        shown[i] = *it;
        editor->setEnabled(!it->inactive && !it->readOnly);
        if (auto *list = qobject_cast<QComboBox *>(editor)) {
            // Signals are blocked so that showing the device's value does not send it back through
            // apply.
            const QSignalBlocker block(list);
            list->setCurrentIndex(list->findData(it->value));
        } else if (auto *box = qobject_cast<QCheckBox *>(editor)) {
            const QSignalBlocker block(box);
            box->setChecked(it->value != 0);
        } else if (auto *spin = editor->findChild<QSpinBox *>()) {
            auto *slider = editor->findChild<QSlider *>();
            const QSignalBlocker blockSpin(spin);
            const QSignalBlocker blockSlider(slider);
            spin->setValue(it->value);
            slider->setValue(it->value);
        }
    }
}

} // namespace video
