#pragma once

#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

namespace video {
class PreviewSession;
struct VideoSourceDevice;
} // namespace video

// The camera control: lists the video capture devices, previews the selected one inside itself,
// scaled to its size, and writes the frame on show to a file. Everything slow (opening the
// camera, converting frames, encoding JPEG) runs off the UI thread; results come back on it.
//
// Devices are the cameras GStreamer's device monitor reports, in a stable order, followed by
// "Test Pattern 1" ... "Test Pattern N" when the environment variable TARVOK_TEST_CAMERAS is N.
class VideoGrabber : public QWidget {
    Q_OBJECT
public:
    enum FrameCaptureKind { fc_JpegFile };
    enum DialogKind { dlg_VideoDevice };

    explicit VideoGrabber(QWidget *parent = nullptr);
    ~VideoGrabber() override;

    // One line per device; a line's index is the device's index.
    QString VideoDevices() const;
    int VideoDeviceCount() const;
    // -1 when no device is selected. Selecting a device raises VideoDeviceSelected; when a
    // preview runs it moves to the new device. An index out of range selects none.
    int VideoDevice() const;
    void setVideoDevice(int index);

    // One line per frame size of the selected device ("640x480"), smallest first.
    QString VideoSizes() const;
    // While previewing: the index of the size in use. Otherwise: the size the next start uses,
    // which is the device's own default until a size is written.
    int VideoSize() const;
    void setVideoSize(int index);

    // Starts (or restarts) the live picture; false when no device is selected or the pipeline
    // cannot be built. Opening the camera happens in the background: a camera that fails later
    // stops the preview and reports through PreviewStopped. A started preview raises
    // VideoDeviceSelected for its device.
    bool StartPreview();
    void StopPreview();
    bool IsPreviewing() const { return session != nullptr; }

    // Writes the frame on show as a JPEG page at path, in the background; returns at once.
    // Without a running preview the selected camera is opened briefly for one frame. The
    // outcome comes through FrameCaptured; a file that cannot be written leaves no file behind.
    // False when no device is selected (FrameCaptured still follows).
    bool CaptureFrameTo(FrameCaptureKind kind, const QString &path);
    // As CaptureFrameTo, but the frame comes through FrameGrabbed instead of being written.
    bool CaptureFrame();

    // The selected device's settings dialog, modal; false when no device is selected.
    bool ShowDialog(DialogKind kind);

    // The full-size frame on show, null when none.
    QImage CurrentFrame() const { return frame; }
    // Why the last preview stopped by itself, empty when it did not.
    QString LastError() const { return lastError; }
    // The running pipeline, for diagnostics; null when not previewing.
    GstElement *NativePipeline() const;

    // How long a capture may wait for a frame before it gives up.
    static constexpr int FrameWaitMs = 5000;

signals:
    void VideoDeviceSelected();
    void DoubleClicked();
    // A new frame is on show.
    void FrameShown();
    // The preview stopped by itself: the camera failed, was unplugged or is in use elsewhere.
    void PreviewStopped(const QString &reason);
    // A CaptureFrameTo has ended; when ok is false, message names the file and says why.
    void FrameCaptured(const QString &path, bool ok, const QString &message);
    // A CaptureFrame has ended: the full-size frame, or a null image and why there is none.
    void FrameGrabbed(const QImage &frame, const QString &failure);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    video::VideoSourceDevice *current() const;
    int sizeForNextStart() const;
    void stopSession();
    void onPreviewFrame(const QImage &full, const QImage &display);
    void onPreviewFailed(const QString &message);
    void onSnapshotFrame(const QImage &full);
    void onSnapshotFailed(const QString &message);
    void endSnapshot();
    void saveFrame(const QImage &image, const QString &path);
    void failWaiting(const QString &message);
    void reportCapture(const QString &path, bool ok, const QString &message);

    // Listed at the first question about them (listDevices).
    void listDevices() const;
    mutable std::vector<std::unique_ptr<video::VideoSourceDevice>> devices;
    mutable bool devicesListed = false;
    mutable int device = -1;
    int chosenSize = -1;                       // written by setVideoSize; -1: the device's default
    int sizeInUse = -1;                        // while previewing
    video::PreviewSession *session = nullptr;  // the preview
    video::PreviewSession *snapshot = nullptr; // a one-frame capture while no preview runs
    QImage frame;
    QImage display;
    mutable QString lastError;
    QStringList waiting; // capture paths waiting for the next frame; empty for CaptureFrame
    QTimer waitLimit;
};
