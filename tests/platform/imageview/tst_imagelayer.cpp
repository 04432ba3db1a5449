// The imaging layer under the zoom window: annotation objects and their layer, picture files by
// name, whole-picture edits, and edits run on the worker with progress.

#include "platform/imageview/ImageWork.h"
#include "platform/imageview/VectorLayer.h"
#include "platform/imaging/ImageEdits.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include <QPainter>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

namespace {

using Pictures::PureQuarters;

// Builds a solid box whose pen colour equals its fill, so only the fill colour is painted.
std::unique_ptr<vect::BoxObject> Box(const QRectF &r, const QColor &fill)
{
    auto box = std::make_unique<vect::BoxObject>();
    box->rect = r;
    box->style.brushColor = fill;
    box->style.brushStyle = vect::BrushStyle::Solid;
    box->style.penWidth = 0;
    box->style.penColor = fill;
    return box;
}

} // namespace

class TestImageLayer : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void objectsTurnWithThePicture_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<QSize>("size");
        // -90 and 450 equal 270 and 90 modulo 360, and the odd-sized 41x77 picture checks the
        // mapping where width and height are not even.
        for (double angle : {90.0, 180.0, 270.0, -90.0, 450.0})
            for (QSize size : {QSize(60, 40), QSize(41, 77)})
                QTest::addRow("%g on %dx%d", angle, size.width(), size.height()) << angle << size;
    }
    void objectsTurnWithThePicture()
    {
        QFETCH(double, angle);
        QFETCH(QSize, size);
        // A marker pixel, with a box and a line end on it: after the turn they still meet.
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        // For 60x40 the marker is at (12,13), for 41x77 at (8,25), off the centre, so a wrong
        // mapping would miss it.
        const QPoint marker(size.width() / 5, size.height() / 3);
        picture.setPixel(marker, qRgb(255, 0, 0));
        vect::VectorLayer layer;
        vect::VectorObject *box = layer.add(Box(QRectF(marker, QSizeF(1, 1)), Qt::red));
        auto line = std::make_unique<vect::LineObject>();
        // The line starts at the marker pixel's centre, so it must stay at the box's centre after
        // the turn.
        line->start = QPointF(marker) + QPointF(0.5, 0.5);
        line->end = QPointF(0, 0);
        auto *lineObject = static_cast<vect::LineObject *>(layer.add(std::move(line)));

        const QImage turned = ImageEdits::Rotate(picture, angle);
        // The layer is given the picture's size from before the turn.
        layer.rotateAll(angle, size);
        // lround(angle/90) % 2 is nonzero for odd quarter turns: 90 gives 1, 270 gives 3, 450
        // gives 5, and -90 gives -1, which C++ keeps negative but nonzero, so the size is
        // transposed in each of these.
        QCOMPARE(turned.size(), int(std::lround(angle / 90)) % 2 ? size.transposed() : size);
        const QPoint boxAt = box->shapeRect().topLeft().toPoint();
        QCOMPARE(box->shapeRect().size(), QSizeF(1, 1));
        // The box's new top-left must land on the turned red marker pixel.
        QCOMPARE(turned.pixelColor(boxAt), QColor(255, 0, 0));
        QCOMPARE(QPointF(boxAt) + QPointF(0.5, 0.5), lineObject->start);
    }

    void mergingPaintsTheObjectsIntoThePixels()
    {
        vect::VectorLayer layer;
        layer.add(Box(QRectF(2, 2, 4, 4), QColor(255, 255, 0)));
        QImage grey(10, 10, QImage::Format_Grayscale8);
        grey.fill(100);

        // A grey picture cannot hold yellow: adapting makes it 32-bit first.
        const QImage adapted = layer.merged(grey, false, true);
        QCOMPARE(adapted.format(), QImage::Format_RGB32);
        // The box spans 2 to 6, so (4,4) is yellow, while (8,8) keeps grey 100 in all three
        // channels.
        QCOMPARE(adapted.pixelColor(4, 4), QColor(255, 255, 0));
        QCOMPARE(adapted.pixelColor(8, 8), QColor(100, 100, 100));
        QCOMPARE(layer.count(), 1); // merging leaves the objects on the layer

        // A picture with alpha keeps it where no object is.
        QImage clear(10, 10, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const QImage withAlpha = layer.merged(clear, false, true);
        QVERIFY(withAlpha.hasAlphaChannel());
        // Outside the box the fully transparent fill stays transparent.
        QCOMPARE(withAlpha.pixelColor(8, 8).alpha(), 0);
        QCOMPARE(withAlpha.pixelColor(4, 4), QColor(255, 255, 0));

        // A highlight darkens by its colour: black stays black, white takes the colour.
        vect::VectorLayer marker;
        auto highlight = Box(QRectF(0, 0, 10, 10), QColor(255, 255, 0));
        highlight->style.boxHighlight = true;
        marker.add(std::move(highlight));
        QImage halves(10, 10, QImage::Format_RGB32);
        halves.fill(Qt::white);
        QPainter(&halves).fillRect(0, 0, 5, 10, Qt::black);
        // (2,5) lies in the black left half painted by fillRect(0,0,5,10), and (7,5) in the white
        // right half.
        const QImage marked = marker.merged(halves, false, true);
        QCOMPARE(marked.pixelColor(2, 5), QColor(0, 0, 0));
        QCOMPARE(marked.pixelColor(7, 5), QColor(255, 255, 0));
    }

    void removalsAreToldAndSnapshotsComeBack()
    {
        vect::VectorLayer layer;
        vect::VectorObject *a = layer.add(Box(QRectF(0, 0, 1, 1), Qt::red));
        vect::VectorObject *b = layer.add(Box(QRectF(5, 5, 1, 1), Qt::red));
        // Each added object gets its own handle.
        QCOMPARE_NE(a->handle(), b->handle());
        layer.select(b);
        layer.select(a);
        // selected() lists objects in the order they were selected, b before a, not the order they
        // were added.
        QCOMPARE(layer.selected(), (QList<vect::VectorObject *>{b, a}));
        // The snapshot is taken before removal and must outlive removeAll for the restore below.
        const vect::ObjectList copy = layer.snapshot();

        QSignalSpy removed(&layer, &vect::VectorLayer::objectRemoved);
        const int ha = a->handle(), hb = b->handle();
        layer.removeAll();
        // removeAll emits objectRemoved once per object with its handle, in layer order a then b,
        // and also clears the selection.
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed[0][0].toInt(), ha);
        QCOMPARE(removed[1][0].toInt(), hb);
        QVERIFY(layer.selected().isEmpty());

        // Restore brings back both objects in their old order with their handles and shapes, but
        // not the selection.
        layer.restore(copy);
        QCOMPARE(layer.count(), 2);
        QCOMPARE(layer.at(1)->handle(), hb);
        QCOMPARE(layer.at(1)->shapeRect(), QRectF(5, 5, 1, 1));
        QVERIFY(layer.selected().isEmpty());
        // Handles stay unique after a restore.
        QVERIFY(layer.add(Box(QRectF(), Qt::red))->handle() > hb);
    }

    void hitTestsFollowTheShape()
    {
        vect::LineObject line;
        line.start = QPointF(0, 0);
        line.end = QPointF(100, 0);
        line.style.penWidth = 4;
        // Pen width 4 gives a half pen of 2, and with tolerance 1 a point up to 3 from the segment
        // hits, so y=3 hits and y=4 misses.
        QVERIFY(line.contains(QPointF(50, 3), 1));  // within half the pen and the tolerance
        QVERIFY(!line.contains(QPointF(50, 4), 1)); // beyond
        // (104,0) lies 4 past the end along the line, also more than 3.
        QVERIFY(!line.contains(QPointF(104, 0), 1));
        vect::PolyLineObject stroke;
        stroke.points << QPointF(0, 0) << QPointF(10, 10) << QPointF(20, 0);
        // (15,5) lies on the segment from (10,10) to (20,0); (10,0) is about 7.1 from both
        // segments.
        QVERIFY(stroke.contains(QPointF(15, 5), 1));
        QVERIFY(!stroke.contains(QPointF(10, 0), 1));
        vect::MemoObject memo;
        memo.rect = QRectF(10, 10, 20, 20);
        QVERIFY(memo.contains(QPointF(20, 20), 0));
        // The memo covers 10 to 30; (35,20) is 5 past its right edge, more than the tolerance of
        // 2.
        QVERIFY(!memo.contains(QPointF(35, 20), 2));
        // Resizing by a corner handle scales the stroke within its new bounds.
        stroke.dragHandle(4, QPointF(40, 20));
        // The stroke's bounds were (0,0,20,10); dragging handle 4 to (40,20) keeps the top-left at
        // the origin and stretches the points to fill (0,0,40,20), so here the handle acts as the
        // bottom-right corner.
        QCOMPARE(stroke.shapeRect(), QRectF(0, 0, 40, 20));
    }

    void picturesByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tolerance");
        // Lossy formats get a per-channel tolerance, 40 for JPEG and 60 for WebP; lossless formats
        // must round-trip exactly.
        QTest::newRow("jpg") << "p.jpg" << 40;
        QTest::newRow("JPEG capitals") << "p.JPEG" << 40;
        QTest::newRow("png") << "p.png" << 0;
        QTest::newRow("bmp") << "p.bmp" << 0;
        QTest::newRow("tif") << "p.tif" << 0;
        QTest::newRow("gif") << "p.gif" << 0;
        QTest::newRow("ppm") << "p.ppm" << 0;
        QTest::newRow("webp") << "p.webp" << 60;
    }
    void picturesByName()
    {
        QFETCH(QString, name);
        QFETCH(int, tolerance);
        const QString path = dir.filePath(name);
        const QImage page = PureQuarters(40, 30);
        ImageFile::Save(page, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The written bytes must be in the format the name asks for, so Save chooses by extension,
        // capital JPEG included.
        QCOMPARE(ImageFile::FormatOfContent(bytes), ImageFile::FormatOfName(path));
        const QImage back = ImageFile::Decode(bytes, path);
        QCOMPARE(back.size(), QSize(40, 30));
        // The four points are the centres of the 20x15 quarters of the 40x30 picture, away from
        // the colour edges that lossy coding blurs.
        for (QPoint p : {QPoint(10, 7), QPoint(30, 7), QPoint(10, 22), QPoint(30, 22)}) {
            const QColor a = back.pixelColor(p), b = page.pixelColor(p);
            QVERIFY2(std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
                         std::abs(a.blue() - b.blue()) <= tolerance,
                     qPrintable(name));
        }
    }

    void theContentDecidesWhenTheNameIsWrong()
    {
        const QByteArray png = PageCodec::EncodePng(PureQuarters(8, 6));
        // PNG bytes decode as PNG whether the name says jpg or an unknown extension.
        QCOMPARE(ImageFile::Decode(png, "page.jpg").size(), QSize(8, 6));
        QCOMPARE(ImageFile::Decode(png, "page.xyz").size(), QSize(8, 6));
        ImageFile::DecodeNote note;
        // Bytes that are no picture give a null image, and the note's reason says they are not a
        // JPEG, the format the name gives.
        QVERIFY(ImageFile::Decode("garbage", "page.jpg", &note).isNull());
        QVERIFY2(note.reason.contains("Not a JPEG file"), qPrintable(note.reason));
        // Empty input also gives a null image, with a reason that mentions empty.
        QVERIFY(ImageFile::Decode(QByteArray(), "page.png", &note).isNull());
        QVERIFY2(note.reason.contains("empty"), qPrintable(note.reason));
    }

    void savingNeedsAFormatAndLeavesNoHalfFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no format") << "page.jp"
                                   << "no picture format is named by the extension";
        QTest::newRow("no extension") << "page"
                                      << "no picture format is named by the extension";
        // With an empty reason only the common prefix, the path and the colon, is checked.
        QTest::newRow("no folder") << "missing/page.png"
                                   << "";
    }
    void savingNeedsAFormatAndLeavesNoHalfFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = dir.filePath(name);
        try {
            ImageFile::Save(PureQuarters(8, 6), path);
            QFAIL("saved");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith("Cannot write picture " + path + ": " + reason), qPrintable(e.message()));
        }
        // A failed save leaves no file, whole or partial, at the path.
        QVERIFY(!QFile::exists(path));
        try {
            ImageFile::ReadAll(path);
            QFAIL("read");
        } catch (const Error &e) {
            // Reading the missing file must raise with exactly this message.
            QCOMPARE(e.message(), "Cannot open file \"" + path + "\". No such file or directory");
        }
    }

    void exactTurnsAndFlips()
    {
        const QImage page = PureQuarters(6, 4);
        // On this 6x4 picture an angle of 90 turns counter-clockwise, giving 4x6.
        const QImage left = ImageEdits::Rotate(page, 90);
        QCOMPARE(left.size(), QSize(4, 6));
        QCOMPARE(left.pixelColor(0, 0), QColor(0, 255, 0)); // green top-right goes to the top left
        // (0,5) is the bottom-left corner, where the red top-left corner ends up.
        QCOMPARE(left.pixelColor(0, 5), QColor(255, 0, 0));
        const QImage right = ImageEdits::Rotate(page, 270);
        QCOMPARE(right.pixelColor(3, 0), QColor(255, 0, 0)); // red top-left goes to the top right
        QCOMPARE(ImageEdits::Rotate(page, 180).pixelColor(5, 3), QColor(255, 0, 0));
        // A full turn returns an identical image.
        QCOMPARE(ImageEdits::Rotate(page, 360), page);
        QCOMPARE(ImageEdits::Flip(page, Qt::Horizontal).pixelColor(0, 0), QColor(0, 255, 0));
        // A vertical flip brings the blue bottom-left quarter to (0,0).
        QCOMPARE(ImageEdits::Flip(page, Qt::Vertical).pixelColor(0, 0), QColor(0, 0, 255));
    }

    void freeTurnsGrowTheCanvasUnlessAskedNotTo()
    {
        QImage page(100, 60, QImage::Format_RGB32);
        page.fill(QColor(0, 0, 255));
        const QImage grown = ImageEdits::Rotate(page, 30);
        // The bounds of the turned rectangle: w cos + h sin by w sin + h cos.
        QVERIFY(std::abs(grown.width() - 117) <= 2);
        QVERIFY(std::abs(grown.height() - 102) <= 2);
        QCOMPARE(grown.pixelColor(1, 1), QColor(255, 255, 255)); // corners in the background
        const QColor middle = grown.pixelColor(grown.width() / 2, grown.height() / 2);
        QVERIFY(middle.blue() > 240 && middle.red() < 15);
        // The fourth argument keeps the canvas at the picture's own size.
        const QImage kept = ImageEdits::Rotate(page, 30, Qt::white, true);
        QCOMPARE(kept.size(), page.size());
        // Turned by a quarter and kept: the corners fall outside and take the background.
        const QImage quarterKept = ImageEdits::Rotate(page, 90, Qt::white, true);
        QCOMPARE(quarterKept.size(), page.size());
        // The turned picture, 60 wide and 100 high, is centred in the 100x60 canvas and covers x
        // from 20 to 80, so column 2 is background white.
        QCOMPARE(quarterKept.pixelColor(2, 30), QColor(255, 255, 255));
    }

    void filtersChangeThePicture()
    {
        const QImage page = PureQuarters(40, 30);
        // Resize takes the requested size exactly, without keeping the aspect.
        QCOMPARE(ImageEdits::Resize(page, QSize(20, 45)).size(), QSize(20, 45));
        // qGray weighs red by 11/32, so pure red gives 87 in each channel.
        QCOMPARE(ImageEdits::ToGray(page).pixelColor(5, 5),
                 QColor(qGray(255, 0, 0), qGray(255, 0, 0), qGray(255, 0, 0)));
        QCOMPARE(ImageEdits::Negative(page).pixelColor(5, 5), QColor(0, 255, 255));
        const QImage darker = ImageEdits::AdjustColors(page, {-50, 0, 0, 0});
        // (35,25) lies in the bottom-right quarter; an adjustment with -50 as its first value must
        // bring its red under 200.
        QVERIFY(darker.pixelColor(35, 25).red() < 200);
        // The 10x10 area lies inside the 20x15 red top-left quarter: (5,5) inside loses its red,
        // while (15,10), also red but outside, keeps 255.
        const QImage redEyes = ImageEdits::RemoveRedEyes(page, QRect(0, 0, 10, 10));
        QVERIFY(redEyes.pixelColor(5, 5).red() < 50);    // inside the area
        QCOMPARE(redEyes.pixelColor(15, 10).red(), 255); // outside
        QCOMPARE(ImageEdits::Equalize(page).size(), page.size());
        // A zero width cannot be produced and raises.
        QVERIFY_THROWS_EXCEPTION(Error, ImageEdits::Resize(page, QSize(0, 10)));
    }

    void chromaKeyMakesTheBackdropTransparent()
    {
        QImage page(40, 30, QImage::Format_RGB32);
        page.fill(QColor(0, 200, 0));
        QPainter(&page).fillRect(10, 10, 20, 10, QColor(200, 30, 30));
        // The red rectangle spans 10 to 29 by 10 to 19, away from the edges, so the border is all
        // backdrop green.
        QCOMPARE(ImageEdits::BorderColor(page), QColor(0, 200, 0));
        const QImage keyed = ImageEdits::RemoveChromaKey(page);
        QCOMPARE(keyed.pixelColor(2, 2).alpha(), 0);
        // The red middle stays fully opaque.
        QCOMPARE(keyed.pixelColor(20, 15).alpha(), 255);
    }

    void floodFillTakesTheConnectedColour()
    {
        QImage page(20, 20, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter(&page).fillRect(10, 0, 1, 20, Qt::black); // a wall
        // The black column at x=10 separates the halves, so the mask from (2,2) with tolerance 10
        // covers x 0 to 9, down to the far corner (9,19), but neither the wall nor the right side.
        const QImage mask = ImageEdits::FloodMask(page, QPoint(2, 2), 10);
        QCOMPARE(mask.pixelColor(9, 19).red(), 255);
        QCOMPARE(mask.pixelColor(10, 5).red(), 0);
        QCOMPARE(mask.pixelColor(15, 5).red(), 0);
        // Filling from the right half colours up to its top-right corner but never crosses the
        // wall to (0,0).
        const QImage filled = ImageEdits::FloodFill(page, QPoint(15, 15), Qt::blue, 10);
        QCOMPARE(filled.pixelColor(19, 0), QColor(0, 0, 255));
        QCOMPARE(filled.pixelColor(0, 0), QColor(255, 255, 255));
        const QPainterPath path = ImageEdits::MaskToPath(mask);
        // The outline's bounds are exactly the masked left region, 10 wide and 20 high.
        QCOMPARE(path.boundingRect(), QRectF(0, 0, 10, 20));
    }

    void slowWorkShowsProgressAndKeepsTheEventsGoing()
    {
        std::atomic<bool> release{false};
        bool sawBox = false;
        int ticks = 0;
        QTimer ticker;
        // Every 20 ms the timer counts a tick and looks for a visible progress box labelled
        // Working with the value of 40 that the work sets; only then does it release the work, so
        // the work cannot end before the box is seen.
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QProgressDialog *>(w); box && box->isVisible()) {
                    sawBox = box->labelText() == "Working" && box->value() >= 40;
                    if (sawBox)
                        release = true;
                }
        });
        ticker.start(20);
        QWidget owner;
        owner.show();
        const QThread *uiThread = QThread::currentThread();
        const QThread *workThread = nullptr;
        // RunImageWork returns only when the work is done, yet the ticker must keep firing, so it
        // has to keep the UI thread's events running while the lambda runs on another thread.
        const QImage result = RunImageWork(&owner, "Working", [&](std::atomic<int> &progress) {
            workThread = QThread::currentThread();
            progress = 40;
            for (int i = 0; i < 1000 && !release; ++i) // at most 10 s
                QThread::msleep(10);
            return QImage(3, 2, QImage::Format_RGB32);
        });
        QVERIFY(sawBox);
        // More than half of the 20 ms ticks that fit in ImageWorkProgressDelayMs must have run.
        QVERIFY(ticks > ImageWorkProgressDelayMs / 20 / 2); // the UI thread's timers ran meanwhile
        // The lambda ran on a thread other than the UI thread.
        QVERIFY(workThread != uiThread);
        QCOMPARE(result.size(), QSize(3, 2));
        // The box is gone afterwards.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog *>(w) || !w->isVisible());
    }

    void workErrorsComeBackToTheCaller()
    {
        try {
            // An Error thrown inside the work reaches the caller with its message unchanged; a
            // null owner is accepted.
            RunImageWork(nullptr, "Working", [](std::atomic<int> &) -> QImage { throw Error("no memory left"); });
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("no memory left"));
        }
    }
};

TARVOK_TEST_MAIN(TestImageLayer)
#include "tst_imagelayer.moc"
