// Decoding pages for the screen: JPEG straight into 32-bit pixels, the same pixels as the usual
// decode; other pictures take the usual road.
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "support/TestMain.h"

#include <QBuffer>

namespace {

// RGB888 page whose three channels change from pixel to pixel, so any difference between two
// decodes of it shows up.
QImage busyPage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    return image;
}

} // namespace

class TestDisplayDecode : public QObject {
    Q_OBJECT

private slots:
    // The rows cover a three-channel JPEG, a one-channel grey JPEG and a page big enough to need a
    // large block of pixel memory.
    void rgb32DecodeHasThePixelsOfTheUsualDecode_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("grey");
        QTest::newRow("small colour") << QSize(61, 37) << false;
        QTest::newRow("grey") << QSize(80, 50) << true;
        QTest::newRow("page-sized colour (large memory)") << QSize(1240, 1754) << false;
    }
    void rgb32DecodeHasThePixelsOfTheUsualDecode()
    {
        QFETCH(QSize, size);
        QFETCH(bool, grey);
        QImage source = busyPage(size.width(), size.height());
        if (grey)
            source = source.convertToFormat(QImage::Format_Grayscale8);
        QByteArray jpeg;
        if (grey) {
            // Our encoder writes colour; a grey JPEG comes from elsewhere (Qt's writer here).
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(source.save(&buffer, "JPG"));
        } else {
            jpeg = PageCodec::EncodeJpeg(source);
        }
        const QImage usual = PageCodec::DecodeJpeg(jpeg);
        // DecodeJpegRgb32 reads straight into 32-bit pixels; DecodeJpeg is the usual decode it
        // must match.
        const QImage shown = PageCodec::DecodeJpegRgb32(jpeg);
        QCOMPARE(shown.format(), QImage::Format_RGB32);
        // Exact equality, not a tolerance: the only difference allowed is the pixel format.
        QCOMPARE(shown, usual.convertToFormat(QImage::Format_RGB32));
        // The picture can be changed and copied like any other.
        QImage changed = shown;
        changed.setPixel(0, 0, qRgb(1, 2, 3));
        QCOMPARE(changed.pixel(0, 0), qRgb(1, 2, 3));
        // shown is unchanged after changed was written, so the returned picture detaches on write
        // like any QImage.
        QCOMPARE(shown.pixel(0, 0), usual.convertToFormat(QImage::Format_RGB32).pixel(0, 0)); // its own copy
    }

    void damagedJpegRaises()
    {
        QByteArray jpeg = PageCodec::EncodeJpeg(busyPage(40, 30));
        // With half the bytes gone, the scan ends early.
        jpeg.truncate(jpeg.size() / 2);
        QVERIFY_THROWS_EXCEPTION(Error, PageCodec::DecodeJpegRgb32(jpeg));
        // No bytes at all also raise, rather than giving a null picture.
        QVERIFY_THROWS_EXCEPTION(Error, PageCodec::DecodeJpegRgb32(QByteArray()));
    }

    // DecodeForDisplay takes the JPEG road from the bytes, whatever the name says. JPEG content
    // comes back as RGB32, and PNG content as the usual decode's RGB888.
    void decodeForDisplayTakesJpegByContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("jpegBytes");
        QTest::addColumn<int>("format"); // QImage::Format expected
        QTest::newRow("JPEG") << "a.jpg" << true << int(QImage::Format_RGB32);
        QTest::newRow("JPEG named PNG") << "a.png" << true << int(QImage::Format_RGB32);
        QTest::newRow("PNG") << "a.png" << false << int(QImage::Format_RGB888);
        QTest::newRow("PNG named JPEG") << "a.jpg" << false << int(QImage::Format_RGB888);
    }
    void decodeForDisplayTakesJpegByContent()
    {
        QFETCH(QString, name);
        QFETCH(bool, jpegBytes);
        QFETCH(int, format);
        const QImage source = busyPage(30, 20);
        const QByteArray bytes = jpegBytes ? PageCodec::EncodeJpeg(source) : PageCodec::EncodePng(source);
        ImageFile::DecodeNote note;
        // Set first, so the check below proves that DecodeForDisplay clears it for a good file.
        note.damaged = true; // overwritten
        const QImage image = ImageFile::DecodeForDisplay(bytes, name, &note);
        QCOMPARE(int(image.format()), format);
        QVERIFY(!note.damaged);
        // Whichever road is taken, the pixels equal those of ImageFile::Decode once both are
        // RGB32.
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32),
                 ImageFile::Decode(bytes, name).convertToFormat(QImage::Format_RGB32));
    }

    // A cut file makes DecodeJpegRgb32 raise, but DecodeForDisplay returns a picture and reports
    // the damage in the note.
    void decodeForDisplayOfADamagedJpegShowsWhatSurvives()
    {
        QByteArray jpeg = PageCodec::EncodeJpeg(busyPage(200, 160));
        jpeg.truncate(jpeg.size() * 2 / 3);
        ImageFile::DecodeNote note;
        const QImage image = ImageFile::DecodeForDisplay(jpeg, "cut.jpg", &note);
        QVERIFY(note.damaged);
        // The picture keeps the declared 200 x 160, although only two thirds of the data arrived.
        QCOMPARE(image.size(), QSize(200, 160));
    }

    void aDeclaredGiantIsRefusedBeforeAnythingIsAllocated()
    {
        QByteArray jpeg = PageCodec::EncodeJpeg(busyPage(16, 16));
        // The frame header (SOF0) holds height and width: declare 60000 x 60000.
        const qsizetype sof = jpeg.indexOf("\xFF\xC0");
        QVERIFY(sof > 0);
        // The marker is followed by a two-byte length and a one-byte precision. Height is
        // therefore at sof+5..6 and width at sof+7..8, both big-endian.
        jpeg[sof + 5] = char(0xEA);
        jpeg[sof + 6] = char(0x60);
        jpeg[sof + 7] = char(0xEA);
        jpeg[sof + 8] = char(0x60);
        // A 16 x 16 file cannot hold what its header now declares, and the decode raises instead
        // of allocating it.
        QVERIFY_THROWS_EXCEPTION(Error, PageCodec::DecodeJpegRgb32(jpeg));
    }
};

TARVOK_TEST_MAIN(TestDisplayDecode)
#include "tst_displaydecode.moc"
