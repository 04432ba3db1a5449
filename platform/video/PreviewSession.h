#pragma once

#include "VideoDevices.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>

typedef struct _GstAppSink GstAppSink;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace video {

// One GStreamer pipeline of one device: source, decoder where needed, conversion to BGRx and an
// appsink. Frames are converted on the streaming thread and handed to the UI thread through
// FrameReady; errors on the bus come through Failed. State changes run on one worker thread
// shared by all sessions, in the order they were asked for, so that a camera that is slow to
// open or close never holds up the window, and a stop always follows the start it undoes.
//
// The session lives on the UI thread. Finish() detaches it and tears it down on the worker; it
// deletes itself once the pipeline has stopped, so no callback ever reaches a freed object.
class PreviewSession : public QObject {
    Q_OBJECT
public:
    // Builds the pipeline; null with *error set when an element is missing.
    // skipFrames: frames to drop first (a camera's first pictures are often dark).
    static PreviewSession *Create(const VideoSourceDevice &device, const FrameSize &size, int skipFrames,
                                  QString *error);

    void Start();
    void Finish();

    // The display image that comes with each frame is scaled to fit this size.
    void SetDisplaySize(QSize size);

    GstElement *pipeline() const { return pipe; }
    GstElement *source() const { return src; }

signals:
    // frame: the full picture; display: the same scaled to fit the display size.
    void FrameReady(const QImage &frame, const QImage &display);
    void Failed(const QString &message);

private:
    PreviewSession() = default;
    ~PreviewSession() override;

    static int onNewSample(GstAppSink *sink, void *self);
    static int onBusMessage(GstBus *bus, GstMessage *message, void *self);
    void deliver();
    void reportFailure(const QString &message);

    GstElement *pipe = nullptr;
    GstElement *src = nullptr;
    bool finished = false;

    QMutex mutex; // guards what follows, shared with the streaming thread
    QImage pendingFrame;
    QImage pendingDisplay;
    bool deliveryQueued = false;
    QSize displaySize;
    int framesToSkip = 0;
};

} // namespace video
