// The camera control against the real GStreamer pipeline, with the test-pattern devices that
// TARVOK_TEST_CAMERAS adds (set to 2 by the test's ctest entry).
#include "platform/imaging/PageCodec.h"
#include "platform/video/VideoGrabber.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>

#include <gst/gst.h>

namespace {

// The upper limit, in milliseconds, for every wait on a frame or a signal in these tests.
const int frameTimeout = 10000;

// VideoDevices and VideoSizes return one entry per line. This gives the position of an exact line,
// or -1 when it is absent; for "320x240\n640x480" and "640x480" it gives 1.
int indexOfLine(const QString &lines, const QString &line)
{
    return int(lines.split(u'\n').indexOf(line));
}

// Index of the first test pattern: they follow whatever cameras the machine has.
int firstTestDevice(const VideoGrabber &g)
{
    // The test patterns come after the real cameras, so this index equals the number of real
    // cameras, or -1 when no test pattern was added.
    return indexOfLine(g.VideoDevices(), QStringLiteral("Test Pattern 1"));
}

// Compares red, green and blue each within the tolerance and ignores alpha. With the default 24,
// (240,240,240) counts as white but (200,200,200) does not.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Hidden entries are included, so any leftover file from a capture shows up in the folder
// comparisons.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Sets the environment for the grabbers created in one scope.
class EnvGuard {
public:
    // A null value unsets the variable, while an empty non-null one sets it to empty. The previous
    // value and whether it was set are kept for the destructor.
    EnvGuard(const char *name, const QByteArray &value)
        : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts the variable back as it was, unsetting it if it had not been set.
    ~EnvGuard()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the guard; the callers pass
    // string literals.
    const char *name;
    QByteArray old;
    bool had;
};

} // namespace

class TestCameraGrabber : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // A grabber on test pattern `n` (1-based) at the given size, previewing with a frame shown.
    bool startOn(VideoGrabber &g, int n, const QString &size)
    {
        // Picks test pattern n, 1 being the first, and the size by its text. It returns true only
        // after a frame of exactly that size arrives. For "1920x1080" it waits for QSize(1920,
        // 1080), and it gives up with false after frameTimeout or when StartPreview fails.
        g.setVideoDevice(firstTestDevice(g) + n - 1);
        g.setVideoSize(indexOfLine(g.VideoSizes(), size));
        if (!g.StartPreview())
            return false;
        const QStringList wh = size.split(u'x');
        const QSize expected(wh[0].toInt(), wh[1].toInt());
        return QTest::qWaitFor([&] { return g.CurrentFrame().size() == expected; }, frameTimeout);
    }

private slots:
    // Recreates the shared folder empty, so the folder listings in each test start from nothing.
    void init()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Unset, zero, negative and non-numeric values add no test devices; 1 and 3 add that many.
    void testDevicesFollowTheCameras_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("tests");
        QTest::newRow("unset") << QByteArray() << 0;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("negative") << QByteArray("-3") << 0;
        QTest::newRow("garbage") << QByteArray("two") << 0;
        QTest::newRow("one") << QByteArray("1") << 1;
        QTest::newRow("three") << QByteArray("3") << 3;
    }
    void testDevicesFollowTheCameras()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, tests);
        EnvGuard env("TARVOK_TEST_CAMERAS", value);
        VideoGrabber g;
        // Splitting an empty string would give one empty line, so no devices is handled as an
        // empty list.
        const QStringList lines = g.VideoDevices().isEmpty() ? QStringList() : g.VideoDevices().split(u'\n');
        QCOMPARE(lines.size(), g.VideoDeviceCount());
        // Whatever is not a test pattern is a real camera, and all of those come before "Test
        // Pattern 1".
        const int cameras = g.VideoDeviceCount() - tests;
        QVERIFY(cameras >= 0);
        for (int i = 0; i < tests; ++i)
            QCOMPARE(lines[cameras + i], QStringLiteral("Test Pattern %1").arg(i + 1));
        for (int i = 0; i < cameras; ++i)
            QVERIFY(!lines[i].startsWith(QStringLiteral("Test Pattern")));
        // The first device is selected from the start, none when there is none.
        QCOMPARE(g.VideoDevice(), g.VideoDeviceCount() > 0 ? 0 : -1);
    }

    // Only meaningful when test devices are off and the machine has no camera. Every call then
    // fails, yet a capture still reports through FrameCaptured, carrying the path, false and a
    // message that names the path.
    void withoutDevicesNothingStarts()
    {
        EnvGuard env("TARVOK_TEST_CAMERAS", "0");
        VideoGrabber g;
        if (g.VideoDeviceCount() > 0)
            QSKIP("this machine has a camera");
        QCOMPARE(g.VideoDevice(), -1);
        QCOMPARE(g.VideoSizes(), QString());
        QCOMPARE(g.VideoSize(), -1);
        QVERIFY(!g.StartPreview());
        QVERIFY(!g.IsPreviewing());
        QVERIFY(!g.ShowDialog(VideoGrabber::dlg_VideoDevice));
        QSignalSpy captured(&g, &VideoGrabber::FrameCaptured);
        const QString path = dir.filePath("x.jpg");
        QVERIFY(!g.CaptureFrameTo(VideoGrabber::fc_JpegFile, path));
        // The signal comes later even though CaptureFrameTo already returned false.
        QVERIFY(captured.wait(frameTimeout));
        QCOMPARE(captured.at(0).at(0).toString(), path);
        QCOMPARE(captured.at(0).at(1).toBool(), false);
        QVERIFY(captured.at(0).at(2).toString().contains(path));
        QVERIFY(!QFileInfo::exists(path));
    }

    // A valid choice emits VideoDeviceSelected once. An index one past the last gives -1 and emits
    // nothing.
    void selectingADeviceRaisesTheSignal()
    {
        VideoGrabber g;
        QSignalSpy selected(&g, &VideoGrabber::VideoDeviceSelected);
        const int second = firstTestDevice(g) + 1;
        g.setVideoDevice(second);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(g.VideoDevice(), second);
        g.setVideoDevice(g.VideoDeviceCount()); // out of range: none
        QCOMPARE(g.VideoDevice(), -1);
        QCOMPARE(selected.count(), 1);
    }

    // Sizes must be unique and in non-decreasing order of area. Before any choice, the test
    // device's current size is 640x480.
    void sizesAreDistinctAndAscending()
    {
        VideoGrabber g;
        g.setVideoDevice(firstTestDevice(g));
        const QStringList sizes = g.VideoSizes().split(u'\n');
        QVERIFY(sizes.contains("640x480"));
        QVERIFY(sizes.contains("1920x1080"));
        QCOMPARE(QSet<QString>(sizes.cbegin(), sizes.cend()).size(), sizes.size());
        qint64 last = 0;
        for (const QString &s : sizes) {
            const QStringList wh = s.split(u'x');
            QCOMPARE(wh.size(), 2);
            // Width times height is taken in 64 bits so the product cannot overflow int.
            const qint64 area = wh[0].toLongLong() * wh[1].toLongLong();
            QVERIFY2(area >= last, qPrintable(s));
            last = area;
        }
        // Before any choice: the device's own default size.
        QCOMPARE(g.VideoSize(), int(sizes.indexOf("640x480")));
    }

    void previewShowsFramesOfTheChosenSize_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("320x240") << "320x240";
        QTest::newRow("640x480") << "640x480";
        QTest::newRow("1920x1080") << "1920x1080";
    }
    // The widget is 320x240 and the picture keeps its shape. 1920x1080 scales to 320x180, leaving
    // (240-180)/2 = 30 black rows above and below, so (10,10) is black. The 4:3 sizes fill all 240
    // rows.
    void previewShowsFramesOfTheChosenSize()
    {
        QFETCH(QString, size);
        VideoGrabber g;
        g.resize(320, 240);
        QVERIFY(startOn(g, 1, size));
        QVERIFY(g.IsPreviewing());
        QCOMPARE(g.VideoSize(), indexOfLine(g.VideoSizes(), size));
        // The picture is drawn inside the widget, scaled to it with its shape kept: the SMPTE
        // bars start with a white bar on the left; a 16:9 picture leaves black above and below.
        const QImage shown = g.grab().toImage();
        QCOMPARE(shown.size(), QSize(320, 240));
        QVERIFY(near(shown.pixel(10, 120), qRgb(255, 255, 255)));
        const bool wide = size == "1920x1080";
        QCOMPARE(near(shown.pixel(10, 10), qRgb(0, 0, 0)), wide);
    }

    // A size chosen during preview is stored without changing the size in use. The next
    // StartPreview, called while still previewing, restarts with it.
    void frameSizeAppliesAtTheNextStart()
    {
        VideoGrabber g;
        QVERIFY(startOn(g, 1, "640x480"));
        const int big = indexOfLine(g.VideoSizes(), "1920x1080");
        g.setVideoSize(big);
        QCOMPARE(g.VideoSize(), indexOfLine(g.VideoSizes(), "640x480")); // still the size in use
        // Frames keep coming at the old size after the new one is chosen.
        QSignalSpy shown(&g, &VideoGrabber::FrameShown);
        QVERIFY(shown.wait(frameTimeout));
        QCOMPARE(g.CurrentFrame().size(), QSize(640, 480));
        QVERIFY(g.StartPreview());
        QTRY_COMPARE_WITH_TIMEOUT(g.CurrentFrame().size(), QSize(1920, 1080), frameTimeout);
        QCOMPARE(g.VideoSize(), big);
    }

    // Stopping drops the current frame, and the widget then paints black.
    void stopClearsThePicture()
    {
        VideoGrabber g;
        g.resize(160, 120);
        QVERIFY(startOn(g, 1, "640x480"));
        g.StopPreview();
        QVERIFY(!g.IsPreviewing());
        QVERIFY(g.CurrentFrame().isNull());
        const QImage shown = g.grab().toImage();
        QCOMPARE(shown.pixel(40, 60), qRgb(0, 0, 0));
    }

    void captureWritesTheFrameOnShow_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("640x480") << "640x480";
        QTest::newRow("1920x1080") << "1920x1080";
    }
    // The saved JPEG must have the size of the frame shown at capture time and nearly its colours
    // at three points. Apart from that JPEG, nothing may be left in the folder.
    void captureWritesTheFrameOnShow()
    {
        QFETCH(QString, size);
        VideoGrabber g;
        QVERIFY(startOn(g, 1, size));
        const QImage onShow = g.CurrentFrame();
        QSignalSpy captured(&g, &VideoGrabber::FrameCaptured);
        const QString path = dir.filePath("7_1.jpg");
        QVERIFY(g.CaptureFrameTo(VideoGrabber::fc_JpegFile, path));
        QVERIFY(captured.wait(frameTimeout));
        QCOMPARE(captured.at(0).at(1).toBool(), true);
        const QImage page = PageCodec::LoadJpeg(path);
        QCOMPARE(page.size(), onShow.size());
        for (const QPoint p : {QPoint(10, 10), QPoint(page.width() / 2, page.height() / 3),
                               QPoint(page.width() - 10, page.height() - 10)})
            QVERIFY2(near(page.pixel(p), onShow.pixel(p)),
                     qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
        QCOMPARE(filesIn(dir.path()), QStringList{"7_1.jpg"});
    }

    // A capture without a preview takes its own single frame at the chosen 320x240 and leaves the
    // grabber not previewing.
    void captureWithoutPreviewTakesOneFrame()
    {
        VideoGrabber g;
        g.setVideoDevice(firstTestDevice(g));
        g.setVideoSize(indexOfLine(g.VideoSizes(), "320x240"));
        QSignalSpy captured(&g, &VideoGrabber::FrameCaptured);
        const QString path = dir.filePath("one.jpg");
        QVERIFY(g.CaptureFrameTo(VideoGrabber::fc_JpegFile, path));
        QVERIFY(!g.IsPreviewing());
        QVERIFY(captured.wait(frameTimeout));
        QVERIFY2(captured.at(0).at(1).toBool(), qPrintable(captured.at(0).at(2).toString()));
        QCOMPARE(PageCodec::LoadJpeg(path).size(), QSize(320, 240));
        QVERIFY(!g.IsPreviewing());
    }

    // The capture is asked for before any frame arrives, so it must wait for the first one at the
    // default 640x480.
    void captureRightAfterStartTakesTheFirstFrame()
    {
        VideoGrabber g;
        g.setVideoDevice(firstTestDevice(g));
        QVERIFY(g.StartPreview());
        QSignalSpy captured(&g, &VideoGrabber::FrameCaptured);
        const QString path = dir.filePath("first.jpg");
        QVERIFY(g.CaptureFrameTo(VideoGrabber::fc_JpegFile, path)); // before any frame arrived
        QVERIFY(captured.wait(frameTimeout));
        QVERIFY(captured.at(0).at(1).toBool());
        QCOMPARE(PageCodec::LoadJpeg(path).size(), QSize(640, 480));
    }

    void unwritablePageLeavesNoFile_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing folder") << "gone/7_1.jpg";
        QTest::newRow("a folder in the way") << "taken";
    }
    // Covers a missing parent folder and a path that is already a folder. The listing taken before
    // the capture already holds "taken", so any new file or anything written inside it fails the
    // test.
    void unwritablePageLeavesNoFile()
    {
        QFETCH(QString, relative);
        QDir(dir.path()).mkdir("taken");
        const QStringList before = filesIn(dir.path());
        VideoGrabber g;
        QVERIFY(startOn(g, 1, "640x480"));
        QSignalSpy captured(&g, &VideoGrabber::FrameCaptured);
        const QString path = dir.filePath(relative);
        // The return value is not checked here; only the signal decides the outcome.
        g.CaptureFrameTo(VideoGrabber::fc_JpegFile, path);
        QVERIFY(captured.wait(frameTimeout));
        QCOMPARE(captured.at(0).at(1).toBool(), false);
        QVERIFY2(captured.at(0).at(2).toString().contains(path), qPrintable(captured.at(0).at(2).toString()));
        QCOMPARE(filesIn(dir.path()), before);
        QVERIFY(filesIn(dir.filePath("taken")).isEmpty());
    }

    // An error posted on the source element must stop the preview. It also reports the error text
    // through PreviewStopped and LastError, clears the frame, and shows the text in the widget.
    void errorOnTheBusStopsThePreview()
    {
        VideoGrabber g;
        g.resize(320, 240);
        QVERIFY(startOn(g, 1, "640x480"));
        QSignalSpy stopped(&g, &VideoGrabber::PreviewStopped);
        // What v4l2src posts when its camera is unplugged or in use elsewhere.
        GstElement *source = gst_bin_get_by_name(GST_BIN(g.NativePipeline()), "camsrc");
        QVERIFY(source);
        GError *err = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY, "Device is busy");
        // The message holds its own copy of the error and is owned by the bus once posted, so only
        // err is freed here.
        gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), err, "test"));
        g_error_free(err);
        gst_object_unref(source);

        QVERIFY(stopped.wait(frameTimeout));
        QCOMPARE(stopped.at(0).at(0).toString(), QStringLiteral("Device is busy"));
        QVERIFY(!g.IsPreviewing());
        QCOMPARE(g.LastError(), QStringLiteral("Device is busy"));
        QVERIFY(g.CurrentFrame().isNull());
        // The reason shows inside the picture area, in light text on black.
        const QImage shown = g.grab().toImage();
        // Scans the middle row for any pixel lighter than grey 100, which the light text on black
        // provides.
        bool text = false;
        for (int x = 0; x < shown.width() && !text; ++x)
            text = qGray(shown.pixel(x, shown.height() / 2)) > 100;
        QVERIFY(text);
        // A new start brings the picture back.
        QVERIFY(g.StartPreview());
        QTRY_VERIFY_WITH_TIMEOUT(!g.CurrentFrame().isNull(), frameTimeout);
        QVERIFY(g.LastError().isEmpty());
    }

    // Changing the device during preview keeps it running and moves it to the new device, seen
    // when the top-left pixel turns from white to black.
    void changingTheDeviceMovesThePreview()
    {
        VideoGrabber g;
        QVERIFY(startOn(g, 1, "640x480"));
        // SMPTE bars: white top left. The second test device shows a ball on black.
        QVERIFY(near(g.CurrentFrame().pixel(5, 5), qRgb(255, 255, 255)));
        g.setVideoDevice(firstTestDevice(g) + 1);
        QVERIFY(g.IsPreviewing());
        QTRY_VERIFY_WITH_TIMEOUT(!g.CurrentFrame().isNull() && near(g.CurrentFrame().pixel(5, 5), qRgb(0, 0, 0)),
                                 frameTimeout);
    }

    // ShowDialog runs a modal loop, and the zero-delay timer runs inside it to find the dialog's
    // controls by object name. It chooses the white pattern, waits until two sample pixels turn
    // pure white, then rejects the dialog so that ShowDialog returns.
    void settingsDialogChangesTheTestPatternLive()
    {
        VideoGrabber g;
        QVERIFY(startOn(g, 1, "320x240"));
        bool sawControls = false, turnedWhite = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *pattern = dialog->findChild<QComboBox *>("Pattern");
            auto *motion = dialog->findChild<QWidget *>("Horizontal motion");
            sawControls = pattern && motion && motion->findChild<QSlider *>();
            if (pattern) {
                const int white = pattern->findText("white");
                pattern->setCurrentIndex(white);
                // setCurrentIndex does not emit activated, so it is emitted by hand to act as the
                // operator's choice.
                emit pattern->activated(white);
                turnedWhite = QTest::qWaitFor(
                    [&] {
                        const QImage f = g.CurrentFrame();
                        return !f.isNull() && f.pixel(5, 5) == qRgb(255, 255, 255) &&
                               f.pixel(160, 200) == qRgb(255, 255, 255);
                    },
                    frameTimeout);
            }
            dialog->reject();
        });
        // ShowDialog returns true here even though the dialog was rejected.
        QVERIFY(g.ShowDialog(VideoGrabber::dlg_VideoDevice));
        QVERIFY(sawControls);
        QVERIFY(turnedWhite);
        // The choice stays with the device for later starts.
        QVERIFY(g.StartPreview());
        QTRY_VERIFY_WITH_TIMEOUT(!g.CurrentFrame().isNull(), frameTimeout);
        QCOMPARE(g.CurrentFrame().pixel(100, 100), qRgb(255, 255, 255));
    }
};

TARVOK_TEST_MAIN(TestCameraGrabber)
#include "tst_camera_grabber.moc"
