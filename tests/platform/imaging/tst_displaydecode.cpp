// Decoding pages for the screen: JPEG straight into 32-bit pixels, the same pixels as the usual
// decode; other pictures take the usual road.
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "platform/ui/Error.h"
#include "support/TestMain.h"

#include <QBuffer>

namespace {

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
        const QImage shown = PageCodec::DecodeJpegRgb32(jpeg);
        QCOMPARE(shown.format(), QImage::Format_RGB32);
        QCOMPARE(shown, usual.convertToFormat(QImage::Format_RGB32));
        // The picture can be changed and copied like any other.
        QImage changed = shown;
        changed.setPixel(0, 0, qRgb(1, 2, 3));
        QCOMPARE(changed.pixel(0, 0), qRgb(1, 2, 3));
        QCOMPARE(shown.pixel(0, 0), usual.convertToFormat(QImage::Format_RGB32).pixel(0, 0)); // its own copy
    }

    void damagedJpegRaises()
    {
        QByteArray jpeg = PageCodec::EncodeJpeg(busyPage(40, 30));
        jpeg.truncate(jpeg.size() / 2);
        QVERIFY_THROWS_EXCEPTION(Error, PageCodec::DecodeJpegRgb32(jpeg));
        QVERIFY_THROWS_EXCEPTION(Error, PageCodec::DecodeJpegRgb32(QByteArray()));
    }

    void decodeForDisplayTakesJpegByNameOrContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("jpegBytes");
        QTest::addColumn<bool>("checkContent");
        QTest::addColumn<int>("format"); // QImage::Format expected
        QTest::newRow("JPEG") << "a.jpg" << true << false << int(QImage::Format_RGB32);
        QTest::newRow("JPEG named PNG, content checked") << "a.png" << true << true << int(QImage::Format_RGB32);
        QTest::newRow("PNG") << "a.png" << false << false << int(QImage::Format_RGB888);
        QTest::newRow("PNG named JPEG, content checked") << "a.jpg" << false << true << int(QImage::Format_RGB888);
    }
    void decodeForDisplayTakesJpegByNameOrContent()
    {
        QFETCH(QString, name);
        QFETCH(bool, jpegBytes);
        QFETCH(bool, checkContent);
        QFETCH(int, format);
        const QImage source = busyPage(30, 20);
        const QByteArray bytes = jpegBytes ? PageCodec::EncodeJpeg(source) : PageCodec::EncodePng(source);
        const QImage image = ImageFile::DecodeForDisplay(bytes, name, checkContent);
        QCOMPARE(int(image.format()), format);
        QCOMPARE(image.size(), QSize(30, 20));
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32),
                 ImageFile::Decode(bytes, name, checkContent).convertToFormat(QImage::Format_RGB32));
    }
};

TARVOK_TEST_MAIN(TestDisplayDecode)
#include "tst_displaydecode.moc"
