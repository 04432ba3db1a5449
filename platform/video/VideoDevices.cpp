/*
 * Finds the machine's video capture devices and works out which frame sizes each can deliver, and
 * in which format. ListVideoDevices asks a GStreamer device monitor for video sources and turns
 * each device's caps into a sorted FrameSize list through FrameSizesOfCaps. It picks a default
 * size from the V4L2 node's current format, or falls back to another size. Devices with no raw or
 * JPEG sizes are dropped. The rest are sorted and duplicate names are numbered, then the
 * test-pattern devices asked for by an environment variable are appended. GStreamer is started
 * through EnsureGStreamer, which ListVideoDevices calls itself.
 */
#include "VideoDevices.h"

#include "platform/core/Error.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QSize>

#include <gst/gst.h>

#include <algorithm>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace video {

namespace {

// Offered for devices (and test patterns) that give their sizes as ranges.
constexpr struct {
    int width, height;
} commonSizes[] = {{160, 120},  {176, 144},  {320, 240},  {352, 288},   {640, 480},  {800, 600},
                   {1024, 768}, {1280, 720}, {1280, 960}, {1600, 1200}, {1920, 1080}};

const char *const testCameraVariable = "TARVOK_TEST_CAMERAS";

double fractionValue(const GValue *v)
{
    const int d = gst_value_get_fraction_denominator(v);
    // A zero denominator gives 0 instead of dividing.
    return d == 0 ? 0 : double(gst_value_get_fraction_numerator(v)) / d;
}

// The highest frame rate a "framerate" field allows; a missing field counts as unknown but usable.
double bestFrameRate(const GstStructure *s)
{
    // A missing or unknown framerate counts as 1 fps, so the format stays usable but loses in
    // useJpeg to any known higher rate. For example, raw with no rate against JPEG at 30 chooses
    // JPEG.
    const GValue *v = gst_structure_get_value(s, "framerate");
    if (!v)
        return 1;
    if (GST_VALUE_HOLDS_FRACTION(v))
        return fractionValue(v);
    if (GST_VALUE_HOLDS_FRACTION_RANGE(v))
        return fractionValue(gst_value_get_fraction_range_max(v));
    // Entries in the list that are not fractions are skipped, and a list with no fractions gives
    // 0.
    if (GST_VALUE_HOLDS_LIST(v)) {
        double best = 0;
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue *item = gst_value_list_get_value(v, i);
            if (GST_VALUE_HOLDS_FRACTION(item))
                best = std::max(best, fractionValue(item));
        }
        return best;
    }
    return 1;
}

// The values an integer field allows: a fixed value, a list, or (for a range) nothing, with *range set.
QList<int> intValues(const GstStructure *s, const char *field, int *rangeMin, int *rangeMax)
{
    QList<int> values;
    *rangeMin = *rangeMax = 0;
    const GValue *v = gst_structure_get_value(s, field);
    if (!v)
        return values;
    // A fixed 640 gives {640}. A range 16..4096 gives an empty list with the bounds in *rangeMin
    // and *rangeMax. Any other type gives an empty list with both bounds 0.
    if (G_VALUE_HOLDS_INT(v)) {
        values << g_value_get_int(v);
    } else if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        *rangeMin = gst_value_get_int_range_min(v);
        *rangeMax = gst_value_get_int_range_max(v);
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue *item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_INT(item))
                values << g_value_get_int(item);
        }
    }
    return values;
}

void addSize(QList<FrameSize> &sizes, int width, int height, bool jpeg, double fps)
{
    // Sizes that are not positive are skipped. A repeated size keeps one entry, and each format
    // records its best rate: 640x480 raw at 30 and again at 15 leaves rawFps at 30.
    if (width <= 0 || height <= 0)
        return;
    auto it = std::find_if(sizes.begin(), sizes.end(),
                           [&](const FrameSize &f) { return f.width == width && f.height == height; });
    if (it == sizes.end()) {
        sizes.append(FrameSize{width, height, 0, 0});
        it = sizes.end() - 1;
    }
    double &best = jpeg ? it->jpegFps : it->rawFps;
    best = std::max(best, fps);
}

// The size a V4L2 device is currently set to (its own default), or an invalid size.
QSize currentV4l2Size(const QString &path)
{
    if (path.isEmpty())
        return {};
    // The node is only queried, never streamed from. Any failure, such as no node, no permission
    // or a failed query, gives an invalid size that indexOfSize will not match.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    QSize size;
    if (::ioctl(fd, VIDIOC_G_FMT, &format) == 0)
        size = QSize(int(format.fmt.pix.width), int(format.fmt.pix.height));
    ::close(fd);
    return size;
}

int indexOfSize(const QList<FrameSize> &sizes, QSize size)
{
    for (int i = 0; i < sizes.size(); ++i)
        if (sizes[i].width == size.width() && sizes[i].height == size.height())
            return i;
    // Returns -1 when the size is absent, including for an invalid size.
    return -1;
}

// 640x480 when offered (what most cameras start with), else the largest size.
int fallbackSize(const QList<FrameSize> &sizes)
{
    const int vga = indexOfSize(sizes, QSize(640, 480));
    // Because the list is sorted ascending, the last entry is the largest. An empty list gives -1.
    return vga >= 0 ? vga : int(sizes.size()) - 1;
}

QString deviceProperty(GstDevice *device, const char *key)
{
    // The returned properties structure belongs to the caller, hence the free below.
    GstStructure *props = gst_device_get_properties(device);
    if (!props)
        return {};
    const gchar *value = gst_structure_get_string(props, key);
    QString result = value ? QString::fromUtf8(value) : QString();
    gst_structure_free(props);
    return result;
}

} // namespace

void EnsureGStreamer()
{
    // Initialization is tried once. If it failed, every later call throws again with the same
    // message.
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] {
        GError *err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err)) {
            failure = QStringLiteral("GStreamer cannot start: %1")
                          .arg(err ? QString::fromUtf8(err->message) : QStringLiteral("unknown error"));
            g_clear_error(&err);
        }
    });
    if (!failure.isEmpty())
        throw Error(failure);
}

QString FrameSize::text() const
{
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

QList<FrameSize> FrameSizesOfCaps(const GstCaps *caps)
{
    QList<FrameSize> sizes;
    // ANY caps name no sizes, so they give an empty list, just as null caps do.
    if (!caps || gst_caps_is_any(caps))
        return sizes;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure *s = gst_caps_get_structure(caps, i);
        const bool raw = gst_structure_has_name(s, "video/x-raw");
        const bool jpeg = gst_structure_has_name(s, "image/jpeg");
        if (!raw && !jpeg)
            continue; // compressed streams (H.264 ...) need decoders we do not bring
        int wMin, wMax, hMin, hMax;
        const QList<int> widths = intValues(s, "width", &wMin, &wMax);
        const QList<int> heights = intValues(s, "height", &hMin, &hMax);
        const double fps = bestFrameRate(s);
        // Fixed values and lists are combined pairwise. For example, widths {640, 320} and heights
        // {480, 240} give four sizes, including 640x240.
        if (!widths.isEmpty() && !heights.isEmpty()) {
            for (int w : widths)
                for (int h : heights)
                    addSize(sizes, w, h, jpeg, fps);
        } else {
            // A range (or a fixed value on one side and a range on the other).
            for (const auto &c : commonSizes) {
                // A dimension given as a list must contain the common value, and one given as a
                // range must hold it. An empty list with bounds 0..0 matches nothing.
                const bool wOk = widths.isEmpty() ? c.width >= wMin && c.width <= wMax : widths.contains(c.width);
                const bool hOk = heights.isEmpty() ? c.height >= hMin && c.height <= hMax : heights.contains(c.height);
                if (wOk && hOk)
                    addSize(sizes, c.width, c.height, jpeg, fps);
            }
        }
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](const FrameSize &a, const FrameSize &b) {
        // Areas are computed in 64 bits so that the product cannot overflow an int.
        const qint64 areaA = qint64(a.width) * a.height, areaB = qint64(b.width) * b.height;
        return areaA != areaB ? areaA < areaB : a.width < b.width;
    });
    return sizes;
}

VideoSourceDevice::~VideoSourceDevice()
{
    // The reference released here was taken in ListVideoDevices.
    if (device)
        gst_object_unref(device);
}

GstElement *VideoSourceDevice::createSource(QString *error) const
{
    GstElement *source = nullptr;
    // Test patterns take their pattern and motion from the device fields, so values changed in the
    // settings dialog apply at the next start.
    if (testPattern) {
        source = gst_element_factory_make("videotestsrc", "camsrc");
        if (source)
            g_object_set(source, "is-live", TRUE, "pattern", pattern, "horizontal-speed", motionSpeed, nullptr);
        else
            *error = QStringLiteral("The GStreamer element videotestsrc is not installed");
    } else {
        source = gst_device_create_element(device, "camsrc");
        if (!source)
            *error = QStringLiteral("GStreamer cannot open the camera %1").arg(name);
    }
    return source;
}

int TestCameraCount()
{
    bool ok = false;
    // Values above 16 are capped. For example, "3" gives 3, "40" gives 16, and "abc" or "-2" gives
    // 0.
    const int n = qEnvironmentVariable(testCameraVariable).trimmed().toInt(&ok);
    return ok && n > 0 ? std::min(n, 16) : 0;
}

std::vector<std::unique_ptr<VideoSourceDevice>> ListVideoDevices()
{
    EnsureGStreamer();
    std::vector<std::unique_ptr<VideoSourceDevice>> devices;

    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    // The result is kept so that stop is called only on a monitor that started. Devices are still
    // fetched when start failed.
    const bool started = gst_device_monitor_start(monitor);
    GList *found = gst_device_monitor_get_devices(monitor);
    for (GList *l = found; l; l = l->next) {
        auto *gstDevice = GST_DEVICE(l->data);
        auto d = std::make_unique<VideoSourceDevice>();
        gchar *name = gst_device_get_display_name(gstDevice);
        d->name = QString::fromUtf8(name).trimmed();
        g_free(name);
        // The device keeps its own reference because the list is freed below with one unref per
        // entry.
        d->device = GST_DEVICE(gst_object_ref(gstDevice));
        // The node path is looked for under two property keys. When both are absent, the path
        // stays empty and the default size comes from fallbackSize.
        d->path = deviceProperty(gstDevice, "api.v4l2.path");
        if (d->path.isEmpty())
            d->path = deviceProperty(gstDevice, "device.path");
        GstCaps *caps = gst_device_get_caps(gstDevice);
        d->sizes = FrameSizesOfCaps(caps);
        if (caps)
            gst_caps_unref(caps);
        if (d->sizes.isEmpty())
            continue; // nothing we can show (an H.264-only or metadata node)
        d->defaultSize = indexOfSize(d->sizes, currentV4l2Size(d->path));
        if (d->defaultSize < 0)
            d->defaultSize = fallbackSize(d->sizes);
        devices.push_back(std::move(d));
    }
    g_list_free_full(found, gst_object_unref);
    if (started)
        gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);

    // The monitor's order depends on the order the kernel announced the devices in.
    QCollator natural;
    natural.setNumericMode(true);
    // Numeric collation puts /dev/video2 before /dev/video10. Devices with equal paths are ordered
    // by name.
    std::stable_sort(devices.begin(), devices.end(), [&](const auto &a, const auto &b) {
        const int byPath = natural.compare(a->path, b->path);
        return byPath != 0 ? byPath < 0 : natural.compare(a->name, b->name) < 0;
    });
    // Two cameras of one model carry one name; the list must still tell them apart.
    QHash<QString, int> seen;
    for (auto &d : devices) {
        // The first device keeps its name. For example, three devices named Cam become Cam, Cam
        // (2) and Cam (3), in sorted order.
        const int n = ++seen[d->name];
        if (n > 1)
            d->name += QStringLiteral(" (%1)").arg(n);
    }

    const int tests = TestCameraCount();
    if (tests > 0) {
        // A throwaway videotestsrc is asked for its pad's caps to learn the sizes it can produce.
        // If the element is missing, the test devices get no sizes.
        GstElement *probe = gst_element_factory_make("videotestsrc", nullptr);
        QList<FrameSize> testSizes;
        if (probe) {
            GstPad *pad = gst_element_get_static_pad(probe, "src");
            GstCaps *caps = gst_pad_query_caps(pad, nullptr);
            testSizes = FrameSizesOfCaps(caps);
            gst_caps_unref(caps);
            gst_object_unref(pad);
            gst_object_unref(probe);
        }
        // One raw format is enough for a test source; keep the common sizes only.
        for (FrameSize &f : testSizes) {
            // Every size becomes raw at 30 fps, so useJpeg is false for each one.
            f.rawFps = 30;
            f.jpegFps = 0;
        }
        for (int i = 1; i <= tests; ++i) {
            auto d = std::make_unique<VideoSourceDevice>();
            d->name = QStringLiteral("Test Pattern %1").arg(i);
            d->testPattern = true;
            // Different pictures tell the test devices apart: SMPTE bars, then the ball, ...
            static const int patterns[] = {0, 18, 10, 21, 14, 24};
            // The patterns repeat after six devices, so device 7 shows the same picture as device
            // 1.
            d->pattern = patterns[(i - 1) % std::size(patterns)];
            d->sizes = testSizes;
            // With no sizes this leaves defaultSize at -1.
            d->defaultSize = fallbackSize(d->sizes);
            devices.push_back(std::move(d));
        }
    }
    return devices;
}

} // namespace video
