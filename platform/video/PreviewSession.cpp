/*
 * Builds and runs one camera preview pipeline per session, and carries its frames and errors from
 * GStreamer's threads back to the session's thread. Create assembles the source, a size filter, a
 * JPEG decoder where needed, a converter and an appsink, then installs a sample callback and a
 * synchronous bus handler that both receive the session pointer. The sample callback copies each
 * frame and scales a display copy to the size given by SetDisplaySize. It parks both under the
 * mutex and keeps at most one deliver call queued. Start and Finish post their state changes to
 * one shared worker thread, so a Finish never overtakes an earlier Start, and the session is
 * deleted only after its pipeline has reached NULL.
 */
#include "PreviewSession.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QThreadPool>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace video {

namespace {

// One thread for every state change of every pipeline, so they happen in the order asked for.
class StateWorker : public QThreadPool {
public:
    // One thread turns the pool into a serial queue, and an expiry timeout of -1 keeps that thread
    // alive between tasks instead of letting it end when idle.
    StateWorker()
    {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};
Q_GLOBAL_STATIC(StateWorker, stateWorkerInstance)

StateWorker *stateWorker()
{
    // The static initializer registers the post routine once, the first time a session asks for
    // the worker, even though every Start and Finish calls this.
    static const bool registered = [] {
        // Pipelines stopped as the windows close are torn down before the application object
        // goes, so that no streaming thread outlives it.
        qAddPostRoutine([] { stateWorkerInstance()->waitForDone(); });
        return true;
    }();
    Q_UNUSED(registered);
    return stateWorkerInstance();
}

// BGRx in memory is what QImage::Format_RGB32 holds on a little-endian machine.
constexpr const char *frameFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "BGRx" : "xRGB";

// Returns null when the factory is missing. Only the first missing element's name is written to
// *error, so a caller that creates several elements in a row reports the earliest one.
GstElement *makeElement(const char *factory, QString *error)
{
    GstElement *e = gst_element_factory_make(factory, nullptr);
    if (!e && error->isEmpty())
        *error = QStringLiteral("The GStreamer element %1 is not installed").arg(QString::fromLatin1(factory));
    return e;
}

// Elements are created with a floating reference; this drops one that never joined a bin.
void dropElement(GstElement *e)
{
    if (e) {
        // Sinking turns the floating reference into an ordinary one, so the unref that follows
        // frees the element.
        gst_object_ref_sink(e);
        gst_object_unref(e);
    }
}

// Empty when either size is empty, which onNewSample takes to mean no scaling. For example, a
// 1280x720 picture in a 400x400 box gives 400x225.
QSize fitInto(QSize picture, QSize box)
{
    if (picture.isEmpty() || box.isEmpty())
        return {};
    return picture.scaled(box, Qt::KeepAspectRatio);
}

} // namespace

PreviewSession *PreviewSession::Create(const VideoSourceDevice &device, const FrameSize &size, int skipFrames,
                                       QString *error)
{
    // Cleared first because makeElement and fail write *error only while it is still empty.
    error->clear();
    GstElement *source = device.createSource(error);
    if (!source)
        return nullptr;

    // The filter asks the source for exactly this width and height, as motion JPEG or as raw
    // video. The appsink accepts only the single raw format that maps straight onto
    // QImage::Format_RGB32.
    const bool jpeg = size.useJpeg();
    GstCaps *sizeCaps = gst_caps_new_simple(jpeg ? "image/jpeg" : "video/x-raw", "width", G_TYPE_INT, size.width,
                                            "height", G_TYPE_INT, size.height, nullptr);
    GstCaps *sinkCaps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, frameFormat, nullptr);

    GstElement *pipeline = gst_pipeline_new("camera");
    gst_object_ref_sink(pipeline); // a plain reference, released when the session ends
    GstElement *filter = makeElement("capsfilter", error);
    GstElement *decoder = jpeg ? makeElement("jpegdec", error) : nullptr;
    GstElement *convert = makeElement("videoconvert", error);
    GstElement *sink = makeElement("appsink", error);
    // Used only before the elements join the pipeline, while each still holds its floating
    // reference. Each element is therefore sunk and released on its own, and null ones are
    // skipped.
    auto fail = [&](const QString &message) -> PreviewSession * {
        if (error->isEmpty())
            *error = message;
        for (GstElement *e : {filter, decoder, convert, sink, source})
            dropElement(e);
        gst_object_unref(pipeline);
        gst_caps_unref(sizeCaps);
        gst_caps_unref(sinkCaps);
        return nullptr;
    };
    // The decoder is null on purpose for raw sizes, so it counts as missing only when JPEG was
    // chosen.
    if (!filter || (jpeg && !decoder) || !convert || !sink)
        return fail({});

    g_object_set(filter, "caps", sizeCaps, nullptr);
    // Only the newest frame matters: a slow display drops frames instead of piling them up.
    g_object_set(sink, "caps", sinkCaps, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, "enable-last-sample", FALSE,
                 nullptr);
    // The filter and the sink keep their own references to the caps they were given.
    gst_caps_unref(sizeCaps);
    gst_caps_unref(sinkCaps);

    gst_bin_add_many(GST_BIN(pipeline), source, filter, convert, sink, nullptr);
    bool linked;
    if (decoder) {
        gst_bin_add(GST_BIN(pipeline), decoder);
        linked = gst_element_link_many(source, filter, decoder, convert, sink, nullptr);
    } else {
        linked = gst_element_link_many(source, filter, convert, sink, nullptr);
    }
    // A failed link is reported as the camera not delivering this size, and it replaces whatever
    // *error held.
    if (!linked) {
        gst_object_unref(pipeline); // owns the elements now
        *error = QStringLiteral("The camera %1 cannot deliver %2 pictures").arg(device.name, size.text());
        return nullptr;
    }

    // The pipeline reference taken above passes to the session and is released in Finish.
    auto *session = new PreviewSession;
    session->pipe = pipeline;
    session->src = source;
    session->framesToSkip = skipFrames;

    GstAppSinkCallbacks callbacks{};
    // Both callbacks run on GStreamer threads and get the raw session pointer with no destroy
    // notify. The session therefore has to outlive streaming, which Finish ensures by deleting it
    // only after the pipeline reaches NULL.
    callbacks.new_sample = [](GstAppSink *s, gpointer self) { return GstFlowReturn(onNewSample(s, self)); };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, session, nullptr);

    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    // The handler sees each message on the thread that posts it, and because it returns
    // GST_BUS_DROP nothing is queued on the bus.
    gst_bus_set_sync_handler(
        bus, [](GstBus *b, GstMessage *m, gpointer self) { return GstBusSyncReply(onBusMessage(b, m, self)); }, session,
        nullptr);
    gst_object_unref(bus);
    return session;
}

PreviewSession::~PreviewSession() = default;

void PreviewSession::Start()
{
    GstElement *pipeline = pipe;
    // The failure report is queued back to the session's thread, where reportFailure ignores it if
    // Finish has already run.
    stateWorker()->start([this, pipeline] {
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // The element has normally posted the reason on the bus already; this is the fallback.
            QMetaObject::invokeMethod(
                this, [this] { reportFailure(QStringLiteral("The camera could not be started")); },
                Qt::QueuedConnection);
        }
    });
}

void PreviewSession::Finish()
{
    // Repeated calls are ignored, so the pipeline is stopped and released only once.
    if (finished)
        return;
    finished = true;
    // Cutting every connection first means no FrameReady or Failed reaches a receiver after this,
    // even from deliveries that are already queued.
    disconnect(this, nullptr, nullptr, nullptr);
    GstElement *pipeline = pipe;
    stateWorker()->start([this, pipeline] {
        // Because this runs on the same single worker as Start, it cannot overtake a start that is
        // still pending.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        // The streaming threads have ended: nothing can call back into this object any more.
        deleteLater();
    });
}

void PreviewSession::SetDisplaySize(QSize size)
{
    // The streaming thread reads this in onNewSample, hence the lock.
    QMutexLocker lock(&mutex);
    displaySize = size;
}

int PreviewSession::onNewSample(GstAppSink *sink, void *data)
{
    auto *self = static_cast<PreviewSession *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    // A missing sample is ignored and streaming goes on.
    if (!sample)
        return GST_FLOW_OK;
    QImage frame;
    GstVideoInfo info;
    GstCaps *caps = gst_sample_get_caps(sample);
    // The caps give the layout. The stride comes from the mapped frame because rows may be padded
    // beyond width times four bytes.
    if (caps && gst_video_info_from_caps(&info, caps)) {
        GstVideoFrame mapped;
        if (gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            // Copied, so that the buffer goes back to the pipeline at once.
            frame = QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)),
                           GST_VIDEO_FRAME_WIDTH(&mapped), GST_VIDEO_FRAME_HEIGHT(&mapped),
                           GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0), QImage::Format_RGB32)
                        .copy();
            gst_video_frame_unmap(&mapped);
        }
    }
    gst_sample_unref(sample);
    if (frame.isNull())
        return GST_FLOW_OK;

    QSize box;
    {
        QMutexLocker lock(&self->mutex);
        // Only frames that were mapped successfully count toward the skip. For example, with
        // skipFrames 3 the fourth good frame is the first one delivered.
        if (self->framesToSkip > 0) {
            --self->framesToSkip;
            return GST_FLOW_OK;
        }
        box = self->displaySize;
    }
    // Scaling here keeps the UI thread's share of a frame down to drawing it.
    const QSize fit = fitInto(frame.size(), box);
    // With no display size set, or when the picture already fits exactly, display shares the full
    // frame instead of a scaled copy.
    const QImage display = fit.isEmpty() || fit == frame.size()
                               ? frame
                               : frame.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QMutexLocker lock(&self->mutex);
    self->pendingFrame = frame;
    self->pendingDisplay = display;
    // While a delivery is queued, newer frames only overwrite the pending pair. The UI thread
    // therefore receives the newest frame and never a backlog.
    if (!self->deliveryQueued) {
        self->deliveryQueued = true;
        QMetaObject::invokeMethod(
            self, [self] { self->deliver(); }, Qt::QueuedConnection);
    }
    return GST_FLOW_OK;
}

int PreviewSession::onBusMessage(GstBus *, GstMessage *message, void *data)
{
    auto *self = static_cast<PreviewSession *>(data);
    QString failure;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *err = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &err, &debug);
        // The debug string is discarded, and only the error's message reaches Failed.
        failure = err ? QString::fromUtf8(err->message) : QStringLiteral("The camera reported an error");
        g_clear_error(&err);
        g_free(debug);
        break;
    }
    case GST_MESSAGE_EOS:
        failure = QStringLiteral("The camera stopped sending pictures");
        break;
    default:
        break;
    }
    if (!failure.isEmpty())
        QMetaObject::invokeMethod(
            self, [self, failure] { self->reportFailure(failure); }, Qt::QueuedConnection);
    // Every message is dropped once inspected, whether it was an error or not.
    return GST_BUS_DROP;
}

void PreviewSession::deliver()
{
    QImage frame, display;
    {
        QMutexLocker lock(&mutex);
        // The pair is moved out and the flag cleared under the lock, so a frame that arrives
        // meanwhile queues a fresh delivery.
        frame = std::move(pendingFrame);
        display = std::move(pendingDisplay);
        pendingFrame = QImage();
        pendingDisplay = QImage();
        deliveryQueued = false;
    }
    // Frames that arrive after Finish are dropped here as well as by the disconnect.
    if (!finished && !frame.isNull())
        emit FrameReady(frame, display);
}

void PreviewSession::reportFailure(const QString &message)
{
    if (!finished)
        emit Failed(message);
}

} // namespace video
