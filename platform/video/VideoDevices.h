#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

typedef struct _GstDevice GstDevice;
typedef struct _GstElement GstElement;

namespace video {

// Calls gst_init once per process; raises Error when GStreamer cannot start.
void EnsureGStreamer();

// One frame size a device offers, with the formats it offers it in.
struct FrameSize {
    int width = 0;
    int height = 0;
    double rawFps = 0;  // best frame rate as raw video, 0 when not offered raw
    double jpegFps = 0; // best frame rate as motion JPEG, 0 when not offered so

    // Raw video unless motion JPEG gives the better frame rate (USB 2 cameras send large raw
    // frames only a few times a second).
    bool useJpeg() const { return jpegFps > rawFps; }
    QString text() const;
};

// The frame sizes of a set of caps structures, distinct and ordered by area, largest last.
// Sizes given as ranges are turned into the common sizes that fall within the range.
QList<FrameSize> FrameSizesOfCaps(const struct _GstCaps *caps);

// A video capture device: a camera reported by the device monitor, or a test pattern.
struct VideoSourceDevice {
    VideoSourceDevice() = default;
    VideoSourceDevice(const VideoSourceDevice &) = delete;
    VideoSourceDevice &operator=(const VideoSourceDevice &) = delete;
    ~VideoSourceDevice();

    QString name;
    GstDevice *device = nullptr; // referenced; null for a test pattern
    QString path;                // device node of a V4L2 camera, empty otherwise
    bool testPattern = false;
    int pattern = 0;        // videotestsrc pattern of a test device, changed by its settings dialog
    int motionSpeed = 0;    // videotestsrc horizontal-speed, likewise
    QList<FrameSize> sizes; // ascending by area
    int defaultSize = -1;   // index into sizes of what the device itself is set to

    // A new source element for this device, named "camsrc"; null with *error set on failure.
    GstElement *createSource(QString *error) const;
};

// The devices of the machine, real ones first in a stable order (by device node, then name),
// then the test patterns that TARVOK_TEST_CAMERAS asks for.
std::vector<std::unique_ptr<VideoSourceDevice>> ListVideoDevices();

// Number of test-pattern devices asked for by TARVOK_TEST_CAMERAS (0 when unset or invalid).
int TestCameraCount();

} // namespace video
