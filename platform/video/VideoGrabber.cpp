/*
 * Shows a live camera picture inside the widget and writes frames out on request, using
 * PreviewSession objects that deliver frames through signals. Devices are listed on the first
 * query about them, and the first one is used until another is selected. At most one of two
 * sessions is open at a time: session, the running preview, or snapshot, which is opened only to
 * serve captures while no preview runs. Captures that need a frame queue their paths in waiting.
 * The next frame from either session saves them all, failWaiting drains them with an error, and
 * waitLimit bounds the wait to FrameWaitMs.
 */
#include "VideoGrabber.h"

#include "DeviceControls.h"
#include "PreviewSession.h"
#include "VideoDevices.h"
#include "platform/core/Error.h"
#include "platform/imaging/PageCodec.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QResizeEvent>
#include <QtConcurrent/QtConcurrentRun>

using video::PreviewSession;
using video::VideoSourceDevice;

namespace {

// A camera's first pictures are often dark while its exposure settles; a test pattern's are not.
int framesToSkip(const VideoSourceDevice &d, bool snapshot)
{
    // Only a snapshot of a real camera skips frames, five of them; every preview and any test
    // pattern skips none.
    return snapshot && !d.testPattern ? 5 : 0;
}

} // namespace

VideoGrabber::VideoGrabber(QWidget *parent) : QWidget(parent)
{
    // WA_OpaquePaintEvent holds because paintEvent fills the whole rectangle black before drawing,
    // so Qt need not erase first.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // One deadline is shared by every waiting capture. It starts when a capture begins waiting,
    // StartPreview restarts it, and it stops whenever the waiting list is saved or failed.
    waitLimit.setSingleShot(true);
    waitLimit.setInterval(FrameWaitMs);
    connect(&waitLimit, &QTimer::timeout, this, [this] {
        // With FrameWaitMs at 5000 the message reads 5 seconds. The captures are failed first,
        // then the snapshot, if any, is closed; a running preview keeps going.
        failWaiting(QStringLiteral("the camera gave no picture within %1 seconds").arg(FrameWaitMs / 1000));
        endSnapshot();
    });
}

void VideoGrabber::listDevices() const
{
    // GStreamer starts here, at the first question about the devices, not with the window: a
    // run that never uses the camera never starts it.
    if (devicesListed)
        return;
    // This is set before the call, so a listing that throws is not tried again on later queries.
    devicesListed = true;
    try {
        devices = video::ListVideoDevices();
    } catch (const Error &e) {
        lastError = e.message(); // no GStreamer: the list stays empty and Start shows nothing
    }
    // The first device is the one in use until another is selected, so that a start works before
    // the operator picks a camera. Nothing is raised: nobody selected it.
    if (!devices.empty())
        device = 0;
}

int VideoGrabber::VideoDevice() const
{
    // listDevices may set device itself, so a new widget reports 0 here when any camera exists,
    // not -1.
    listDevices();
    return device;
}

VideoGrabber::~VideoGrabber()
{
    if (session)
        session->Finish();
    if (snapshot)
        snapshot->Finish();
}

VideoSourceDevice *VideoGrabber::current() const
{
    listDevices();
    // The bounds check turns both device -1 and a stale index into null, which callers read as no
    // camera.
    return device >= 0 && device < int(devices.size()) ? devices[size_t(device)].get() : nullptr;
}

QString VideoGrabber::VideoDevices() const
{
    listDevices();
    QStringList names;
    for (const auto &d : devices)
        names << d->name;
    return names.join(u'\n');
}

int VideoGrabber::VideoDeviceCount() const
{
    listDevices();
    return int(devices.size());
}

void VideoGrabber::setVideoDevice(int index)
{
    listDevices();
    // An out-of-range index, -1 included, deselects: both sessions stop, waiting captures fail,
    // and VideoDeviceSelected is not raised.
    if (index < 0 || index >= int(devices.size())) {
        StopPreview();
        endSnapshot();
        failWaiting(QStringLiteral("no camera is selected"));
        device = -1;
        chosenSize = -1;
        return;
    }
    // Selecting the current index again changes nothing but still raises VideoDeviceSelected.
    if (index != device) {
        // This is read before stopSession, which clears session.
        const bool wasPreviewing = session != nullptr;
        stopSession();
        endSnapshot();
        device = index;
        chosenSize = -1; // sizes belong to a device
        if (wasPreviewing)
            StartPreview(); // waiting captures take the new camera's first frame
        else
            failWaiting(QStringLiteral("the camera was changed before a picture arrived"));
    }
    emit VideoDeviceSelected();
}

QString VideoGrabber::VideoSizes() const
{
    QStringList lines;
    if (const VideoSourceDevice *d = current())
        for (const auto &s : d->sizes)
            lines << s.text();
    return lines.join(u'\n');
}

int VideoGrabber::sizeForNextStart() const
{
    const VideoSourceDevice *d = current();
    if (!d)
        return -1;
    // A chosen size counts only while it is in range for the current device. Example: with three
    // sizes, chosenSize 2 gives 2, while chosenSize -1 or 5 gives defaultSize.
    return chosenSize >= 0 && chosenSize < d->sizes.size() ? chosenSize : d->defaultSize;
}

int VideoGrabber::VideoSize() const
{
    // While a preview runs, this reports the size it was started with; a later setVideoSize takes
    // effect only at the next start.
    return session ? sizeInUse : sizeForNextStart();
}

void VideoGrabber::setVideoSize(int index)
{
    const VideoSourceDevice *d = current();
    // An out-of-range index, or no device, resets the choice to -1 rather than keeping the old
    // one. A running preview is not restarted.
    chosenSize = d && index >= 0 && index < d->sizes.size() ? index : -1;
}

bool VideoGrabber::StartPreview()
{
    // Captures already waiting are kept here and take the new session's first frame.
    stopSession();
    endSnapshot(); // the camera can be opened only once; waiting captures take the preview's frame
    VideoSourceDevice *d = current();
    const int size = sizeForNextStart();
    // Without a device the waiting captures fail at once instead of running into the timer.
    if (!d || size < 0) {
        failWaiting(QStringLiteral("no camera is selected"));
        return false;
    }
    QString error;
    session = PreviewSession::Create(*d, d->sizes[size], framesToSkip(*d, false), &error);
    // The failure goes into lastError so paintEvent shows it in place of a picture, and waiting
    // captures fail with the same text.
    if (!session) {
        lastError = error;
        update();
        failWaiting(error);
        return false;
    }
    lastError.clear();
    sizeInUse = size;
    // The session gets the widget's current size so the display images it sends arrive already
    // scaled.
    session->SetDisplaySize(this->size());
    // Qt's automatic connection delivers these in the widget's thread even if the session emits
    // them from another thread.
    connect(session, &PreviewSession::FrameReady, this, &VideoGrabber::onPreviewFrame);
    connect(session, &PreviewSession::Failed, this, &VideoGrabber::onPreviewFailed);
    session->Start();
    // Captures carried over get a fresh FrameWaitMs from now, because start restarts a running
    // timer.
    if (!waiting.isEmpty())
        waitLimit.start();
    update();
    // The device in use may be the default one that nobody selected yet: it is selected now.
    emit VideoDeviceSelected();
    return true;
}

void VideoGrabber::StopPreview()
{
    stopSession();
    // Captures served by a snapshot keep waiting for it; only those that relied on a preview fail.
    if (!snapshot)
        failWaiting(QStringLiteral("the preview was stopped before a picture arrived"));
}

void VideoGrabber::stopSession()
{
    if (session) {
        session->Finish();
        session = nullptr;
        sizeInUse = -1;
    }
    // Clearing frame keeps CaptureFrameTo from saving an old picture, and clearing display makes
    // paintEvent fall back to black or the lastError text.
    frame = QImage();
    display = QImage();
    update();
}

GstElement *VideoGrabber::NativePipeline() const
{
    return session ? session->pipeline() : nullptr;
}

void VideoGrabber::onPreviewFrame(const QImage &full, const QImage &shown)
{
    frame = full;
    display = shown;
    update();
    emit FrameShown();
    if (!waiting.isEmpty()) {
        waitLimit.stop();
        // The list is swapped out first, so each path is saved exactly once, even if a slot
        // reached from saveFrame requests another capture.
        const QStringList paths = std::exchange(waiting, {});
        for (const QString &path : paths)
            saveFrame(full, path);
    }
}

void VideoGrabber::onPreviewFailed(const QString &message)
{
    // Tear the pipeline down but keep the message on screen, so the operator sees why.
    stopSession();
    lastError = message;
    update();
    failWaiting(message);
    // PreviewStopped is raised after cleanup, so its receivers already see IsPreviewing as false.
    emit PreviewStopped(message);
}

bool VideoGrabber::CaptureFrameTo(FrameCaptureKind kind, const QString &path)
{
    Q_UNUSED(kind); // JPEG is the only kind
    VideoSourceDevice *d = current();
    if (!d) {
        // The path is queued and failed on the next event-loop turn, so FrameCaptured or
        // FrameGrabbed arrives only after this call has returned false.
        waiting << path;
        QMetaObject::invokeMethod(
            this, [this] { failWaiting(QStringLiteral("no camera is selected")); }, Qt::QueuedConnection);
        return false;
    }
    // A preview with a frame on show serves the capture at once. A preview still waiting for its
    // first frame makes the path wait.
    if (session && !frame.isNull()) {
        saveFrame(frame, path);
        return true;
    }
    waiting << path;
    // A capture that arrives while a snapshot is open only joins waiting, and the one snapshot
    // frame serves both.
    if (!session && !snapshot) {
        QString error;
        const int size = sizeForNextStart();
        // size cannot be -1 here because d is not null, and a real camera skips five frames.
        snapshot = PreviewSession::Create(*d, d->sizes[size], framesToSkip(*d, true), &error);
        if (!snapshot) {
            // True is still returned; the failure reaches the caller only through the queued
            // failWaiting.
            QMetaObject::invokeMethod(
                this, [this, error] { failWaiting(error); }, Qt::QueuedConnection);
            return true;
        }
        connect(snapshot, &PreviewSession::FrameReady, this,
                [this](const QImage &full, const QImage &) { onSnapshotFrame(full); });
        connect(snapshot, &PreviewSession::Failed, this, &VideoGrabber::onSnapshotFailed);
        snapshot->Start();
    }
    // The timer is not restarted when already running, so a later capture shares the first one's
    // deadline.
    if (!waitLimit.isActive())
        waitLimit.start();
    return true;
}

bool VideoGrabber::CaptureFrame()
{
    return CaptureFrameTo(fc_JpegFile, QString());
}

void VideoGrabber::onSnapshotFrame(const QImage &full)
{
    // The snapshot is closed as soon as one frame arrives, so the camera stays open only for this
    // single picture.
    waitLimit.stop();
    endSnapshot();
    const QStringList paths = std::exchange(waiting, {});
    for (const QString &path : paths)
        saveFrame(full, path);
}

void VideoGrabber::onSnapshotFailed(const QString &message)
{
    endSnapshot();
    failWaiting(message);
}

void VideoGrabber::endSnapshot()
{
    if (snapshot) {
        snapshot->Finish();
        snapshot = nullptr;
    }
}

void VideoGrabber::saveFrame(const QImage &image, const QString &path)
{
    // An empty path comes from CaptureFrame, and the frame is handed over synchronously with no
    // encoding.
    if (path.isEmpty()) {
        emit FrameGrabbed(image, QString());
        return;
    }
    // The watcher belongs to this widget and deletes itself after reporting. An empty result
    // string means the JPEG was written.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, path] {
        const QString failure = watcher->result();
        watcher->deleteLater();
        reportCapture(path, failure.isEmpty(), failure);
    });
    // Encoding runs on QtConcurrent's global pool. Exceptions are caught and returned as text so
    // the finished handler can report them.
    watcher->setFuture(QtConcurrent::run([image, path]() -> QString {
        try {
            PageCodec::SaveJpeg(image, path);
            return {};
        } catch (const Error &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QString::fromLocal8Bit(e.what());
        }
    }));
}

void VideoGrabber::failWaiting(const QString &message)
{
    waitLimit.stop();
    const QStringList paths = std::exchange(waiting, {});
    for (const QString &path : paths) {
        // Empty paths belong to CaptureFrame and get a null image; file captures get a message
        // that names the file.
        if (path.isEmpty())
            emit FrameGrabbed(QImage(), message);
        else
            reportCapture(path, false, QStringLiteral("No picture was saved to %1: %2").arg(path, message));
    }
}

void VideoGrabber::reportCapture(const QString &path, bool ok, const QString &message)
{
    emit FrameCaptured(path, ok, message);
}

bool VideoGrabber::ShowDialog(DialogKind kind)
{
    Q_UNUSED(kind); // the device's own dialog is the only one
    VideoSourceDevice *d = current();
    if (!d)
        return false;
    std::unique_ptr<video::DeviceControls> controls;
    QString unavailable;
    if (d->testPattern) {
        // The lambda gives the live source only while the preview runs on this same device, and
        // null otherwise.
        controls = video::OpenTestPatternControls(
            *d, [this, d]() -> GstElement * { return session && current() == d ? session->source() : nullptr; });
    } else if (!d->path.isEmpty()) {
        // Real cameras open controls by path, and a failure becomes text inside the dialog. A
        // device with neither still gets the dialog, with null controls.
        try {
            controls = video::OpenV4l2Controls(d->path);
        } catch (const Error &e) {
            unavailable = e.message();
        }
    }
    video::DeviceSettingsDialog dialog(d->name, controls.get(), unavailable, window());
    dialog.exec();
    return true;
}

void VideoGrabber::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!display.isNull()) {
        // The display image was scaled for the size the widget had; a resize since is drawn
        // scaled until the next frame comes at the new size.
        const QSize fit = display.size().scaled(size(), Qt::KeepAspectRatio);
        // Example: a 640x480 image in an 800x400 widget fits to 533x400 and is drawn from x 133, y
        // 0, with black bars on both sides.
        const QRect target(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
        p.drawImage(target, display);
    } else if (!lastError.isEmpty()) {
        p.setPen(QColor(220, 220, 220));
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, lastError);
    }
}

void VideoGrabber::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a preview is told, because a snapshot's frame is never shown.
    if (session)
        session->SetDisplaySize(event->size());
}

void VideoGrabber::mouseDoubleClickEvent(QMouseEvent *)
{
    emit DoubleClicked();
}
