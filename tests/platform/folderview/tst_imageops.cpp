// Picture operations of the folder view's commands: thumbnails, turns, the ImageMagick-based
// adjustments, and rewriting a page file in its own kind of picture.
#include "platform/folderview/ImageOps.h"
#include "platform/folderview/ThumbnailLoader.h"
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using namespace ImageOps;

// Registering both enums as metatypes lets QTest::addColumn and QFETCH carry them in the
// data-driven rows below.
Q_DECLARE_METATYPE(ImageOps::Turn)
Q_DECLARE_METATYPE(ImageOps::EffectKind)

class TestImageOps : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Every test writes into the one temporary folder owned by this object, so a name reused
    // across rows, such as broken.jpg, is overwritten rather than added to; QTemporaryDir deletes
    // the folder when the object is destroyed.
    QString path(const QString &name) { return dir.filePath(name); }

private slots:
    void turns_data()
    {
        QTest::addColumn<ImageOps::Turn>("turn");
        QTest::addColumn<QString>("quadrants");
        QTest::addColumn<QSize>("size");
        // Read the four letters as top-left, top-right, bottom-left, bottom-right; from RGBW every
        // row agrees. A left turn brings G to the top-left and R to the bottom-left, giving GWRB.
        // A quarter turn swaps the 64x48 size to 48x64.
        QTest::newRow("rotate left") << Turn::RotateLeft << "GWRB" << QSize(48, 64);
        QTest::newRow("rotate 180") << Turn::Rotate180 << "WBGR" << QSize(64, 48);
        QTest::newRow("rotate right") << Turn::RotateRight << "BRWG" << QSize(48, 64);
        QTest::newRow("mirror horizontally") << Turn::FlipHorizontal << "GRWB" << QSize(64, 48);
        QTest::newRow("mirror vertically") << Turn::FlipVertical << "BWRG" << QSize(64, 48);
    }
    void turns()
    {
        QFETCH(ImageOps::Turn, turn);
        QFETCH(QString, quadrants);
        QFETCH(QSize, size);
        // The untouched reference must read RGBW first, so a fault in the picture helpers fails
        // here rather than looking like a wrong turn.
        QCOMPARE(Pictures::ReadQuadrants(Pictures::Quadrants()), QString("RGBW"));
        const QImage out = Apply(Pictures::Quadrants(), turn);
        QCOMPARE(out.size(), size);
        QCOMPARE(Pictures::ReadQuadrants(out), quadrants);
    }

    void thumbnailOfAFullPageIsScaledDecode()
    {
        // An A4 page at 300 dpi: the thumbnail comes from a 1/8 decode and fits the box.
        const QString file = path("a4.jpg");
        PageCodec::SaveJpeg(Pictures::Quadrants(2480, 3508), file);
        const Thumbnail t = MakeThumbnail(file, 280);
        QCOMPARE(t.imageSize, QSize(2480, 3508));
        QVERIFY(t.image.width() <= 280 && t.image.height() <= 280);
        // Height is the longer side, so it becomes exactly 280 and the width about 2480*280/3508,
        // roughly 198, which keeps the whole thumbnail inside the box.
        QCOMPARE(t.image.height(), 280);
        QCOMPARE(Pictures::ReadQuadrants(t.image), QString("RGBW"));
    }

    void thumbnailKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QSize>("thumbSize");
        // A 64x48 JPEG already fits the 280 box and keeps its size; the others scale by their
        // longer side, e.g. 800x400 by 280/800 to 280x140, and 600x600 to 280x280.
        QTest::newRow("small JPEG is not enlarged") << "small.jpg" << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("PNG shrunk to the box") << "wide.png" << QSize(800, 400) << QSize(280, 140);
        QTest::newRow("PNG content under a .jpg name") << "really-png.jpg" << QSize(600, 600) << QSize(280, 280);
        QTest::newRow("BMP through Qt's reader") << "old.bmp" << QSize(560, 280) << QSize(280, 140);
    }
    void thumbnailKinds()
    {
        QFETCH(QString, name);
        QFETCH(QSize, pictureSize);
        QFETCH(QSize, thumbSize);
        const QImage picture = Pictures::Quadrants(pictureSize.width(), pictureSize.height());
        // The file kind comes from the name: .bmp first, then any name containing png, so
        // really-png.jpg gets PNG bytes behind a JPEG extension.
        if (name.endsWith(".bmp"))
            QVERIFY(picture.save(path(name), "BMP"));
        else if (name.contains("png"))
            PageCodec::SavePng(picture, path(name));
        else
            PageCodec::SaveJpeg(picture, path(name));
        const Thumbnail t = MakeThumbnail(path(name), 280);
        QCOMPARE(t.imageSize, pictureSize);
        QCOMPARE(t.image.size(), thumbSize);
        QCOMPARE(Pictures::ReadQuadrants(t.image), QString("RGBW"));
        // ReadPictureSize must report the full picture's size, not the thumbnail's.
        QCOMPARE(ReadPictureSize(path(name)), pictureSize);
    }

    void brokenFilesRaiseNamingTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a picture at all");
        // The first 300 bytes of a valid JPEG give a file with a correct start but no end.
        QTest::newRow("JPEG cut short") << PageCodec::EncodeJpeg(Pictures::Quadrants()).left(300);
    }
    void brokenFilesRaiseNamingTheFile()
    {
        QFETCH(QByteArray, bytes);
        const QString file = path("broken.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        try {
            // The thumbnail error must carry the full path, so the failing page can be named;
            // LoadPicture below only has to raise.
            MakeThumbnail(file, 140);
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(file), qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(Error, LoadPicture(file));
    }

    void loaderDeliversOnTheUiThreadAndReportsFailures()
    {
        PageCodec::SaveJpeg(Pictures::Quadrants(), path("good.jpg"));
        QFile bad(path("bad.jpg"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("junk");
        bad.close();
        ThumbnailLoader loader;
        QSignalSpy spy(&loader, &ThumbnailLoader::Loaded);
        QThread *deliveredOn = nullptr;
        connect(&loader, &ThumbnailLoader::Loaded, this, [&] { deliveredOn = QThread::currentThread(); });
        // The same path and size asked twice must give one Loaded signal, and the bad file still
        // gives one, so exactly two arrive; QTRY waits up to 10 s, processing events meanwhile.
        loader.Request(path("good.jpg"), 140);
        loader.Request(path("good.jpg"), 140); // asked twice: made once
        loader.Request(path("bad.jpg"), 140);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
        // The lambda recorded the thread the handler ran on, which must be the test's own thread.
        QCOMPARE(deliveredOn, QThread::currentThread());
        QCOMPARE(loader.PendingCount(), 0);
        // Signals may come in either order, so they are keyed by the path in argument 0; argument
        // 1 is the image, 2 the full picture size and 3 the error text.
        QMap<QString, QList<QVariant>> byPath;
        for (const auto &args : spy)
            byPath.insert(args[0].toString(), args);
        QCOMPARE(byPath[path("good.jpg")][2].toSize(), QSize(64, 48));
        QVERIFY(byPath[path("good.jpg")][3].toString().isEmpty());
        // A failure delivers a null image and an error text that names the file.
        QVERIFY(byPath[path("bad.jpg")][1].value<QImage>().isNull());
        QVERIFY(byPath[path("bad.jpg")][3].toString().contains("bad.jpg"));
    }

    void clearedRequestsAreNotDelivered()
    {
        for (int i = 0; i < 20; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(800, 600), path(QString("p%1.jpg").arg(i)));
        ThumbnailLoader loader;
        QSignalSpy spy(&loader, &ThumbnailLoader::Loaded);
        for (int i = 0; i < 20; ++i)
            loader.Request(path(QString("p%1.jpg").arg(i)), 140);
        // Clear drops the twenty requests; asking for p0 again afterwards must still be served.
        loader.Clear();
        loader.Request(path("p0.jpg"), 140);
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1 && loader.PendingCount() == 0, 10000);
        // WaitForDone and a last processEvents let any late queued signal from a cleared request
        // arrive before counting, so the count of one is final.
        loader.WaitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toString(), path("p0.jpg"));
    }

    void rewriteKeepsTheFilesKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("png");
        QTest::newRow("JPEG") << "page.jpg" << false;
        QTest::newRow("PNG") << "page.png" << true;
        QTest::newRow("PNG named .jpg stays PNG") << "odd.jpg" << true;
        QTest::newRow("JPEG named .PNG stays JPEG") << "odd.PNG" << false;
    }
    void rewriteKeepsTheFilesKind()
    {
        QFETCH(QString, name);
        QFETCH(bool, png);
        const QString file = path(name);
        if (png)
            PageCodec::SavePng(Pictures::Quadrants(), file);
        else
            PageCodec::SaveJpeg(Pictures::Quadrants(), file);
        const QImage turned = Apply(LoadPicture(file), Turn::RotateRight);
        SavePictureInPlace(file, turned);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(8);
        // The first bytes decide the kind: the PNG signature starts with 0x89 PNG and a JPEG with
        // FF D8 FF, whatever the extension says.
        QCOMPARE(head.startsWith("\x89PNG"), png);
        QCOMPARE(head.startsWith("\xFF\xD8\xFF"), !png);
        const QImage back = LoadPicture(file);
        // A right turn of the 64x48 picture gives 48x64 reading BRWG, as in the turns table.
        QCOMPARE(back.size(), QSize(48, 64));
        QCOMPARE(Pictures::ReadQuadrants(back), QString("BRWG"));
        // Written through a temporary file: nothing else is left beside it.
        QCOMPARE(QDir(dir.path()).entryList({name + "*"}, QDir::Files), QStringList{name});
    }

    void failedRewriteRaisesAndKeepsThePage_data()
    {
        QTest::addColumn<bool>("png");
        QTest::newRow("JPEG") << false;
        QTest::newRow("PNG") << true;
    }
    void failedRewriteRaisesAndKeepsThePage()
    {
        QFETCH(bool, png);
        const QString file = path(png ? "keep.png" : "keep.jpg");
        if (png)
            PageCodec::SavePng(Pictures::Quadrants(), file);
        else
            PageCodec::SaveJpeg(Pictures::Quadrants(), file);
        try {
            // A null image cannot be encoded, so the rewrite must fail with the path in its
            // message and leave the old page readable as RGBW.
            SavePictureInPlace(file, QImage()); // nothing to encode
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(file), qPrintable(e.message()));
        }
        QCOMPARE(Pictures::ReadQuadrants(LoadPicture(file)), QString("RGBW"));
    }

    void colourAdjust()
    {
        const QImage grey(QSize(40, 30), QImage::Format_RGB888);
        QImage mid = grey;
        mid.fill(QColor(120, 120, 120));
        ColourAdjust brighter;
        brighter.brightness = 40;
        // Mid grey at 120 moved by 40 either way must end above 140 or below 100.
        QVERIFY(Pictures::MeanLevel(Apply(mid, brighter)) > 140);
        ColourAdjust darker;
        darker.brightness = -40;
        QVERIFY(Pictures::MeanLevel(Apply(mid, darker)) < 100);
        ColourAdjust gamma;
        gamma.gamma = 2.0;
        // Here a gamma of 2 raises the mean of mid grey, the same direction as positive
        // brightness.
        QVERIFY(Pictures::MeanLevel(Apply(mid, gamma)) > 140);
        // A hue turn of 180 degrees takes red to cyan.
        QImage red(10, 10, QImage::Format_RGB888);
        red.fill(QColor(200, 30, 30));
        ColourAdjust hue;
        hue.hue = 180;
        const QRgb turned = Apply(red, hue).pixel(5, 5);
        QVERIFY2(qRed(turned) < 80 && qGreen(turned) > 120 && qBlue(turned) > 120, qPrintable(QColor(turned).name()));
        // Nothing asked, nothing changed.
        QCOMPARE(Apply(mid, ColourAdjust()), mid);
    }

    void edit()
    {
        Edit half;
        half.scalePercent = 50;
        const QImage small = Apply(Pictures::Quadrants(), half);
        // 50 percent of 64x48 is 32x24, and the quadrant colours survive the scaling.
        QCOMPARE(small.size(), QSize(32, 24));
        QCOMPARE(Pictures::ReadQuadrants(small), QString("RGBW"));
        Edit quarterTurn;
        quarterTurn.angle = 90;
        const QImage turned = Apply(Pictures::Quadrants(), quarterTurn);
        // An angle of 90 turns the same way as RotateRight: 48x64 reading BRWG.
        QCOMPARE(turned.size(), QSize(48, 64));
        QCOMPARE(Pictures::ReadQuadrants(turned), QString("BRWG"));
        // A white frame around the picture is trimmed away.
        QImage framed(100, 80, QImage::Format_RGB888);
        framed.fill(Qt::white);
        // The 64x48 picture sits at (18,16), leaving 18 white columns on each side and 16 rows
        // above and below; trimming must come within a pixel of 64x48 on each side, hence the
        // 66x50 bound.
        QPainter(&framed).drawImage(18, 16, Pictures::Quadrants());
        Edit trim;
        trim.trimBorders = true;
        const QImage trimmed = Apply(framed, trim);
        QVERIFY2(trimmed.width() <= 66 && trimmed.height() <= 50, qPrintable(QString::number(trimmed.width())));
    }

    void effects_data()
    {
        QTest::addColumn<ImageOps::EffectKind>("kind");
        QTest::addColumn<QString>("quadrants"); // empty: only "changed" is checked
        // Four question marks expect none of the inverted quadrants to read as a known colour; an
        // empty entry skips the quadrant check.
        QTest::newRow("negative") << EffectKind::Negative << "????";
        QTest::newRow("grey") << EffectKind::Grayscale << "";
        QTest::newRow("sharpen") << EffectKind::Sharpen << "RGBW";
        QTest::newRow("blur") << EffectKind::Blur << "RGBW";
        QTest::newRow("sepia") << EffectKind::Sepia << "";
        QTest::newRow("emboss") << EffectKind::Emboss << "";
        QTest::newRow("posterize") << EffectKind::Posterize << "";
    }
    void effects()
    {
        QFETCH(ImageOps::EffectKind, kind);
        QFETCH(QString, quadrants);
        const QImage source = Pictures::Quadrants();
        Effect effect;
        effect.kind = kind;
        const QImage out = Apply(source, effect);
        // Every effect keeps the picture's size.
        QCOMPARE(out.size(), source.size());
        if (!quadrants.isEmpty())
            QCOMPARE(Pictures::ReadQuadrants(out), quadrants);
        if (kind == EffectKind::Negative) {
            const QRgb c = out.pixel(5, 5);
            // (5,5) lies in the red top-left quadrant, whose negative is near cyan.
            QVERIFY(qRed(c) < 60 && qGreen(c) > 200 && qBlue(c) > 200);
        }
        if (kind == EffectKind::Grayscale) {
            const QRgb c = out.pixel(5, 5);
            QCOMPARE(qRed(c), qGreen(c));
            QCOMPARE(qGreen(c), qBlue(c));
        }
        // Every effect but sharpen and blur must change some pixel; the output is converted to
        // RGB888 before it is compared with the source.
        if (quadrants != "RGBW")
            QVERIFY(out.convertToFormat(QImage::Format_RGB888) != source);
    }

    void fittedRect_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("page");
        QTest::addColumn<QRect>("expected");
        // Each expected rect keeps the aspect, scales by the smaller ratio and centres: 100x200
        // into 400x400 scales by min(4, 2)=2 to 200x400, centred at x=100.
        QTest::newRow("portrait on portrait") << QSize(100, 200) << QRect(0, 0, 400, 400) << QRect(100, 0, 200, 400);
        QTest::newRow("landscape on portrait")
            << QSize(300, 100) << QRect(10, 10, 300, 600) << QRect(10, 260, 300, 100);
        // A 10x10 picture is enlarged by min(10, 5)=5 to 50x50, at x = (100-50)/2 = 25.
        QTest::newRow("small picture enlarged") << QSize(10, 10) << QRect(0, 0, 100, 50) << QRect(25, 0, 50, 50);
        // An empty image size gives a null rect.
        QTest::newRow("empty") << QSize() << QRect(0, 0, 100, 50) << QRect();
    }
    void fittedRect()
    {
        QFETCH(QSize, image);
        QFETCH(QRect, page);
        QFETCH(QRect, expected);
        QCOMPARE(FittedRect(image, page), expected);
    }
};

TARVOK_TEST_MAIN(TestImageOps)
#include "tst_imageops.moc"
