// The resolution that a saved picture records: JFIF density in JPEG, pHYs in PNG, read back by
// Qt's own readers.
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

namespace {

// Reads the file with Qt's reader and turns its horizontal dots per metre into dots per inch (an
// inch is 0.0254 m). It returns -1 when Qt cannot read the file.
int dpiOf(const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    // Rounding is needed because dots per metre are whole numbers. 300 dpi is stored as 11811 per
    // metre, and 11811 * 0.0254 is 299.9994.
    return image.isNull() ? -1 : int(std::lround(image.dotsPerMeterX() * 0.0254));
}

QImage page()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

class TestImageFileDensity : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void savedResolutionIsReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dpi");
        QTest::newRow("JPEG 200 dpi") << "a.jpg" << 200;
        QTest::newRow("JPEG 300 dpi") << "b.JPG" << 300;
        QTest::newRow("PNG 150 dpi") << "c.png" << 150;
        QTest::newRow("PNG 600 dpi") << "d.png" << 600;
        // BMP is included, so SaveWithResolution must also record a resolution that Qt's BMP
        // reader reports.
        QTest::newRow("BMP 72 dpi") << "e.bmp" << 72;
    }
    void savedResolutionIsReadBack()
    {
        QFETCH(QString, name);
        QFETCH(int, dpi);
        const QString path = dir.filePath(name);
        ImageFile::SaveWithResolution(page(), path, dpi);
        QCOMPARE(dpiOf(path), dpi);
        // The resolution written must not stop the file from decoding at its full size.
        QCOMPARE(ImageFile::Decode(readAll(path), path).size(), QSize(40, 30));
    }

    void jpegHeaderCarriesTheDensityInDotsPerInch()
    {
        QByteArray jpeg = PageCodec::EncodeJpeg(page());
        // Offset 13 is the JFIF units byte. Before it come SOI, the APP0 marker, the length, the
        // five bytes of the identifier and the two version bytes.
        QCOMPARE(quint8(jpeg[13]), quint8(0)); // our pages carry no resolution of their own
        const qsizetype size = jpeg.size();
        ImageFile::SetJpegDensity(jpeg, 254);
        QCOMPARE(jpeg.size(), size); // set in place
        // The units byte, then X and Y density as two big-endian bytes each; 254 fits in the low
        // byte.
        QCOMPARE(jpeg.mid(13, 5), QByteArray("\x01\x00\xFE\x00\xFE", 5));
        // A JPEG without a JFIF header gets one.
        QByteArray bare = jpeg.left(2) + jpeg.mid(20);
        ImageFile::SetJpegDensity(bare, 96);
        // The new header goes straight after SOI: the identifier starts at 6, after SOI, the
        // marker and the length.
        QCOMPARE(bare.mid(6, 5), QByteArray("JFIF\0", 5));
        QCOMPARE(PageCodec::DecodeJpeg(bare).size(), QSize(40, 30));
        const QString path = dir.filePath("bare.jpg");
        writeAll(path, bare);
        QCOMPARE(dpiOf(path), 96);
    }

    void pngDensityReplacesTheOneThere()
    {
        QImage marked = page();
        marked.setDotsPerMeterX(3937); // 100 dpi, written by Qt's own writer
        marked.setDotsPerMeterY(3937);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, "png").write(marked));
        // There is exactly one pHYs before and after, so SetPngDensity replaces the chunk rather
        // than adding a second one.
        QCOMPARE(png.count("pHYs"), 1);
        ImageFile::SetPngDensity(png, 300);
        QCOMPARE(png.count("pHYs"), 1);
        const QString path = dir.filePath("replaced.png");
        writeAll(path, png);
        QCOMPARE(dpiOf(path), 300);
        // Reading the rewritten bytes with the codec shows they are still a valid PNG for a second
        // reader as well.
        QCOMPARE(PageCodec::LoadPng(path).size(), QSize(40, 30)); // libpng checks every chunk's CRC
    }
};

TARVOK_TEST_MAIN(TestImageFileDensity)
#include "tst_imagefile_density.moc"
