/*
 * Tests PageCodec, which reads and writes page pictures as JPEG and PNG, both as files and in
 * memory. The tests check the exact layout of the JPEGs it writes (JFIF header, baseline frame,
 * luma sampled 2 x 2, quality-90 standard tables). They also cover scaled decodes at 1/2, 1/4 and
 * 1/8, the pixel budget that picks among them, and errors that name both file and reason. Further
 * tests cover saves that leave no partial or temporary files, 16-bit PNG tone, tiny hostile files
 * refused before large allocations, damage reporting and choosing the decoder by content. The
 * helpers parse JPEG segments, build reference pictures and measure peak memory, and init empties
 * the temporary folder before each test.
 */
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QtEndian>

#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <sys/resource.h>

using namespace PageCodec;

namespace {

// A page-like picture: smooth gradients, a few flat colour fields and some dark strokes.
QImage samplePicture(int w = 160, int h = 120)
{
    // Red rises from 40 towards 220 across the width and green from 60 towards 210 down the
    // height, while blue falls from 200 towards 80. All three channels therefore vary smoothly.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(40 + 180 * x / w, 60 + 150 * y / h, 200 - 120 * x / w));
    // For the default 160 x 120, the red field covers x 20 to 59, y 15 to 44, and the blue field
    // covers x 80 to 132, y 60 to 99. The tests sample (40, 36) and (100, 84) inside them.
    QPainter p(&image);
    p.fillRect(QRect(w / 8, h / 8, w / 4, h / 4), QColor(220, 30, 30));
    p.fillRect(QRect(w / 2, h / 2, w / 3, h / 3), QColor(30, 40, 210));
    p.setPen(QPen(Qt::black, 2));
    // Lines fall every h / 5 rows (24, 48, 72 and 96 for a height of 120). The step is zero for
    // heights under 5, so callers pass larger pictures.
    for (int y = h / 5; y < h; y += h / 5)
        p.drawLine(w / 10, y, w - w / 10, y);
    return image;
}

// Mean absolute difference over all channels of two pictures of the same size.
double meanDifference(const QImage &a, const QImage &b)
{
    // Converting to RGB32 lets grey, two-level, 16-bit and 24-bit pictures be compared channel by
    // channel.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c)
            sum += std::abs(qRed(p[c]) - qRed(q[c])) + std::abs(qGreen(p[c]) - qGreen(q[c])) +
                   std::abs(qBlue(p[c]) - qBlue(q[c]));
    }
    // Dividing by three channels per pixel gives a per-channel mean on the 0 to 255 scale: if
    // every channel is off by 3, the result is 3.0.
    return sum / (3.0 * x.width() * x.height());
}

// Each pixel the mean of the d x d block it stands for (what DCT scaling approximates).
QImage boxShrunk(const QImage &image, int d)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    // Sides round up as in a scaled JPEG decode: 201 x 133 at 1/8 gives 26 x 17.
    QImage out((src.width() + d - 1) / d, (src.height() + d - 1) / d, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int sy = y * d; sy < std::min(src.height(), y * d + d); ++sy)
                for (int sx = x * d; sx < std::min(src.width(), x * d + d); ++sx, ++n) {
                    const QRgb c = src.pixel(sx, sy);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                }
            // Integer division truncates the mean, a bias of less than one level.
            out.setPixel(x, y, qRgb(r / n, g / n, b / n));
        }
    }
    return out;
}

// Pixel for pixel, whatever the formats and colour space tags.
bool samePixels(const QImage &a, const QImage &b)
{
    // pixel() returns the ARGB value whatever the storage format, so an RGB888 load and an RGB32
    // original compare directly.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// The marker segments of a JPEG up to the start of the scan.
struct Segment {
    quint8 marker;
    QByteArray body;
};
QList<Segment> segments(const QByteArray &jpeg)
{
    QList<Segment> list;
    // Each segment is FF, a marker byte and a big-endian length that counts itself but not the
    // marker. The body is therefore length - 2 bytes from i + 4, and the next segment starts at i
    // + 2 + length.
    qsizetype i = 2; // after SOI
    // Stops when fewer than four bytes remain or the next byte is not FF; segments without a
    // length are not expected before the scan.
    while (i + 4 <= jpeg.size() && quint8(jpeg[i]) == 0xFF) {
        const quint8 marker = quint8(jpeg[i + 1]);
        const int length = (quint8(jpeg[i + 2]) << 8) | quint8(jpeg[i + 3]);
        list.append({marker, jpeg.mid(i + 4, length - 2)});
        // The entropy-coded data after the start-of-scan header has no length to follow, so
        // parsing ends there with that header included.
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return list;
}

// The component count and sampling bytes of the frame header; `sof` gets its marker.
QByteArray frameSampling(const QByteArray &jpeg, quint8 *sof)
{
    for (const Segment &s : segments(jpeg)) {
        // Frame markers span C0 to CF, except C4, C8 and CC, which share that range but are not
        // frame headers.
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
            s.marker != 0xCC) {
            *sof = s.marker;
            // The body holds precision, height and width (five bytes), then the component count,
            // then three bytes per component: id, sampling and table. The sampling byte is the
            // second of the three.
            const int n = quint8(s.body[5]);
            QByteArray sampling;
            for (int c = 0; c < n; ++c)
                sampling.append(s.body[6 + 3 * c + 1]);
            return sampling;
        }
    }
    *sof = 0;
    return {};
}

// The quantisation tables that quality 90 makes of the standard tables (values only; the file
// holds them in zigzag order, so they are compared sorted).
QList<int> scaledStandardTable(bool chroma)
{
    static const int luma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                 14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                 18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const int chromaTable[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                        24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    QList<int> values;
    for (int v : chroma ? chromaTable : luma)
        values << std::clamp((v * 20 + 50) / 100, 1, 255); // quality 90: scale 200 - 2 * 90 percent
    // Sorting drops the order, so only the values are compared, not zigzag against row order.
    std::sort(values.begin(), values.end());
    return values;
}

// Runs a call that must throw Error and checks that the message names the path and, ignoring case,
// the reason. A call that returns normally fails the test.
void expectError(const std::function<void()> &call, const QString &path, const QString &reason)
{
    try {
        call();
        QFAIL("no error raised");
    } catch (const Error &e) {
        // Printing the message on failure shows what wording the codec actually used.
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason, Qt::CaseInsensitive), qPrintable(e.message()));
    }
}

QByteArray fixture(const char *name)
{
    // TARVOK_FIXTURES is the fixture folder given by the build. A missing fixture stops the whole
    // run through qFatal, not just one test.
    QFile file(QStringLiteral(TARVOK_FIXTURES "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// The CRC-32 that closes each PNG chunk (over its type and data).
quint32 pngCrc(const QByteArray &bytes)
{
    // Starts from all ones and inverts at the end, as the PNG chunk CRC does.
    quint32 crc = 0xFFFFFFFFu;
    for (const char b : bytes) {
        crc ^= quint8(b);
        // Works bit by bit, least significant bit first. 0u - (crc & 1u) is all ones when the low
        // bit is set and zero otherwise, so the constant is XORed in only then, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

long maxResidentKb()
{
    // ru_maxrss is the peak resident size of the process, in kilobytes on Linux. Being a peak it
    // never falls, so a difference shows only growth beyond the earlier peak.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The 8-bit value each sample of the 16-bit fixtures stands for: their 16-bit samples are
// v * 257 + 100 (v * 257 for 255), which round back to v.
int fixtureSample(int x, int y, int channel)
{
    // v walks 0 to 255 with the position: at (1, 1) it is 36, so channels 0, 1 and 2 are 36, 219
    // and 108.
    const int v = (x * 29 + y * 7) & 255;
    switch (channel) {
    case 0:
        return v;
    case 1:
        return 255 - v;
    case 2:
        return (v * 3) & 255;
    default:
        // Channel 3 is alpha, fully opaque, as the check on alpha below expects.
        return 255;
    }
}

} // namespace

class TestPageCodec : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    // QtTest runs init before every test function. Emptying and recreating the folder keeps files
    // from earlier tests out of the folder listings that some tests compare.
    void init()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void jpegRoundTripStaysWithinTolerance_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("ARGB32 opaque") << int(QImage::Format_ARGB32);
        // RGB16 loses low bits before encoding; the comparison uses that converted original, so
        // the loss is not counted against the codec.
        QTest::newRow("RGB16") << int(QImage::Format_RGB16);
    }
    void jpegRoundTripStaysWithinTolerance()
    {
        QFETCH(int, format);
        const QImage original = samplePicture().convertToFormat(QImage::Format(format));
        SaveJpeg(original, file("page.jpg"));
        const QImage decoded = LoadJpeg(file("page.jpg"));
        QCOMPARE(decoded.size(), original.size());
        // A three-component JPEG always loads as RGB888, whatever format was saved.
        QCOMPARE(decoded.format(), QImage::Format_RGB888);
        const double diff = meanDifference(original, decoded);
        // The mean error stays under 5 of 255 per channel at quality 90.
        QVERIFY2(diff < 5.0, qPrintable(QString::number(diff)));
        // Flat fields keep their colour: catches swapped channels too.
        const QColor red = decoded.pixelColor(40, 36);
        QVERIFY2(red.red() > 200 && red.green() < 60 && red.blue() < 60, qPrintable(red.name()));
        // (40, 36) and (100, 84) lie inside the red and blue fields and clear of the dark lines at
        // rows 24, 48, 72 and 96.
        const QColor blue = decoded.pixelColor(100, 84);
        QVERIFY2(blue.blue() > 180 && blue.red() < 60, qPrintable(blue.name()));
    }

    void encodedMemoryEqualsSavedFile()
    {
        const QImage page = samplePicture();
        SaveJpeg(page, file("page.jpg"));
        // Saving writes exactly the bytes EncodeJpeg returns, and the encoder gives the same bytes
        // for the same picture.
        QCOMPARE(EncodeJpeg(page), readAll(file("page.jpg")));
        // Decoding from memory and from the file give equal pictures.
        QCOMPARE(DecodeJpeg(readAll(file("page.jpg"))), LoadJpeg(file("page.jpg")));
    }

    void jfifHeaderHasVersion101AndNoResolution()
    {
        SaveJpeg(samplePicture(), file("page.jpg"));
        const QByteArray head = readAll(file("page.jpg")).left(20);
        // SOI, APP0 of 16 bytes, "JFIF\0", version 1.01, units 0, density 1 x 1, no thumbnail.
        const QByteArray expected = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000");
        QCOMPARE(head.toHex(' '), expected.toHex(' '));
    }

    void baselineFrameWithLumaSampledTwoByTwo()
    {
        SaveJpeg(samplePicture(), file("page.jpg"));
        quint8 sof = 0;
        const QByteArray sampling = frameSampling(readAll(file("page.jpg")), &sof);
        QCOMPARE(sof, quint8(0xC0)); // baseline DCT, Huffman
        // Three components: luma sampled 2 x 2, and both chroma components 1 x 1.
        QCOMPARE(sampling.toHex(' '), QByteArray("22 11 11"));
    }

    void quality90WithTheStandardTables()
    {
        const QByteArray jpeg = EncodeJpeg(samplePicture());
        // Indexed by table id: 0 for luma and 1 for chroma.
        QList<int> tables[2];
        QByteArray lumaDcBits;
        for (const Segment &s : segments(jpeg)) {
            if (s.marker == 0xDB) {
                // Each table in a DQT segment takes 65 bytes: one byte of precision and id, then
                // 64 entries. One segment may hold several tables.
                for (qsizetype i = 0; i + 65 <= s.body.size(); i += 65) {
                    const int id = quint8(s.body[i]) & 0x0F;
                    // A high nibble of 0 means 8-bit entries; 16-bit entries would need 129 bytes
                    // per table.
                    QCOMPARE(quint8(s.body[i]) >> 4, 0); // 8-bit entries
                    QVERIFY(id < 2);
                    for (int k = 1; k <= 64; ++k)
                        tables[id] << quint8(s.body[i + k]);
                    std::sort(tables[id].begin(), tables[id].end());
                }
            }
            if (s.marker == 0xC4) {
                // Each DHT table is a class-and-id byte, then 16 counts of codes per length, then
                // as many symbols as those counts add up to.
                for (qsizetype i = 0; i < s.body.size();) {
                    const quint8 classAndId = quint8(s.body[i]);
                    const QByteArray bits = s.body.mid(i + 1, 16);
                    int count = 0;
                    for (char b : bits)
                        count += quint8(b);
                    // Class 0 is DC, and id 0 is the luma table.
                    if (classAndId == 0x00)
                        lumaDcBits = bits;
                    i += 1 + 16 + count;
                }
            }
        }
        QCOMPARE(tables[0], scaledStandardTable(false));
        QCOMPARE(tables[1], scaledStandardTable(true));
        // The standard luminance DC table; an optimised one would fit this picture instead.
        QCOMPARE(lumaDcBits.toHex(' '), QByteArray("00 01 05 01 01 01 01 01 01 00 00 00 00 00 00 00"));
    }

    void greyAndLineArtWrittenAsColour_data()
    {
        QTest::addColumn<QImage>("image");
        // Grey, two-level and palette-grey pictures all go through the colour encoder.
        const QImage grey = samplePicture().convertToFormat(QImage::Format_Grayscale8);
        QTest::newRow("grey") << grey;
        QTest::newRow("black and white")
            << samplePicture().convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        QTest::newRow("grey palette") << grey.convertToFormat(QImage::Format_Indexed8);
    }
    void greyAndLineArtWrittenAsColour()
    {
        QFETCH(QImage, image);
        SaveJpeg(image, file("page.jpg"));
        quint8 sof = 0;
        // Even a grey picture is written with three components and luma sampled 2 x 2.
        QCOMPARE(frameSampling(readAll(file("page.jpg")), &sof).toHex(' '), QByteArray("22 11 11"));
        const QImage decoded = LoadJpeg(file("page.jpg"));
        QCOMPARE(decoded.format(), QImage::Format_RGB888);
        QVERIFY2(meanDifference(image, decoded) < 6.0,
                 qPrintable(QString::number(meanDifference(image, decoded))));
        const QColor c = decoded.pixelColor(40, 30);
        // A grey page stays neutral after the colour round trip: at (40, 30) the channels are
        // within 3 of each other.
        QVERIFY(std::abs(c.red() - c.green()) <= 3 && std::abs(c.green() - c.blue()) <= 3);
    }

    void greyJpegDecodesToGrey()
    {
        // A one-component JPEG from elsewhere (our own are never grey).
        QImage grey = samplePicture().convertToFormat(QImage::Format_Grayscale8);
        // Written through Qt's writer, since SaveJpeg writes only colour.
        QVERIFY(grey.save(file("grey.jpg"), "JPG", 95));
        const QImage decoded = LoadJpeg(file("grey.jpg"));
        // A single component decodes to Grayscale8, not RGB888.
        QCOMPARE(decoded.format(), QImage::Format_Grayscale8);
        QVERIFY(meanDifference(grey, decoded) < 2.0);
    }

    void scaledDecode_data()
    {
        QTest::addColumn<int>("denominator");
        QTest::addColumn<QSize>("size");
        // 201 x 133 is odd on both sides, so rounding shows: 201 / 2 = 100.5 becomes 101, and 133
        // / 8 ≈ 16.6 becomes 17.
        QTest::newRow("1/1") << 1 << QSize(201, 133);
        QTest::newRow("1/2") << 2 << QSize(101, 67);
        QTest::newRow("1/4") << 4 << QSize(51, 34);
        QTest::newRow("1/8") << 8 << QSize(26, 17);
    }
    void scaledDecode()
    {
        QFETCH(int, denominator);
        QFETCH(QSize, size);
        SaveJpeg(samplePicture(201, 133), file("page.jpg"));
        const QImage scaled = LoadJpeg(file("page.jpg"), denominator);
        QCOMPARE(scaled.size(), size);
        // The reduced picture is the page itself, only smaller.
        const QImage reference = boxShrunk(LoadJpeg(file("page.jpg")), denominator);
        const double diff = meanDifference(reference, scaled);
        // The bound is looser than the round trip's because DCT scaling only approximates a block
        // mean.
        QVERIFY2(diff < 8.0, qPrintable(QString::number(diff)));
        // LoadPage, which picks the codec by content, gives the same scaled size.
        QCOMPARE(LoadPage(file("page.jpg"), denominator).size(), size);
    }

    void unsupportedScaleIsAnError()
    {
        SaveJpeg(samplePicture(), file("page.jpg"));
        // A denominator of 3 raises an Error naming both the file and the scale 1/3.
        expectError([&] { LoadJpeg(file("page.jpg"), 3); }, file("page.jpg"), "1/3");
    }

    void badJpegFilesGiveAClearError_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = EncodeJpeg(samplePicture(320, 240));
        // Each row gives bytes and the wording the Error must carry: wrong content, no bytes, and
        // three ways a good file can be cut short.
        QTest::newRow("not a picture") << QByteArray("AA this is a letter, not a page") << "Not a JPEG file";
        QTest::newRow("empty") << QByteArray() << "empty";
        QTest::newRow("cut in half") << good.left(good.size() / 2) << "Premature end of JPEG file";
        // Only the final two bytes, the end-of-image marker, are missing, and this still counts as
        // a premature end.
        QTest::newRow("cut before the end marker")
            << good.left(good.size() - 2) << "Premature end of JPEG file";
        QTest::newRow("headers only") << good.left(300) << "Premature end of JPEG file";
        // PNG bytes fed to the JPEG reader.
        QTest::newRow("a PNG") << EncodePng(samplePicture()) << "Not a JPEG file";
    }
    void badJpegFilesGiveAClearError()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        writeAll(file("bad.jpg"), bytes);
        // The fault is reported the same way by a full read, a 1/8 read and a memory decode; the
        // memory decode has no path to name.
        expectError([&] { LoadJpeg(file("bad.jpg")); }, file("bad.jpg"), reason);
        expectError([&] { LoadJpeg(file("bad.jpg"), 8); }, file("bad.jpg"), reason);
        expectError([&] { DecodeJpeg(bytes); }, QString(), reason);
    }

    void missingFileNamesTheSystemReason()
    {
        // The message carries the system's reason for the failed open.
        expectError([&] { LoadJpeg(file("gone.jpg")); }, file("gone.jpg"), "No such file");
        expectError([&] { LoadPng(file("gone.png")); }, file("gone.png"), "No such file");
    }

    void failedWriteKeepsTheOldFileAndLeavesNoLeftovers_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("reason");
        // 70000 columns is past the 65500 that a JPEG side may have, and the message names that
        // limit.
        QImage wide(70000, 1, QImage::Format_RGB888); // wider than JPEG allows
        wide.fill(Qt::white);
        QTest::newRow("too wide") << wide << "65500";
        // A null QImage is refused as empty.
        QTest::newRow("empty picture") << QImage() << "empty";
    }
    void failedWriteKeepsTheOldFileAndLeavesNoLeftovers()
    {
        QFETCH(QImage, image);
        QFETCH(QString, reason);
        SaveJpeg(samplePicture(), file("page.jpg"));
        const QByteArray before = readAll(file("page.jpg"));
        expectError([&] { SaveJpeg(image, file("page.jpg")); }, file("page.jpg"), reason);
        // A failed save over page.jpg leaves its bytes as they were.
        QCOMPARE(readAll(file("page.jpg")), before);
        expectError([&] { SaveJpeg(image, file("new.jpg")); }, file("new.jpg"), reason);
        // Hidden files are listed too, so a leftover temporary file from the failed saves would
        // show up; only the first page remains.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.jpg"});
    }

    void unwritableTargetGivesTheSystemReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "no/such/folder/page.jpg"
                                        << "No such file";
        QTest::newRow("a folder") << "folder"
                                  << "directory";
    }
    void unwritableTargetGivesTheSystemReason()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // The "a folder" row needs a real directory at the target, so that the save fails with the
        // directory reason.
        QDir(dir.path()).mkdir("folder");
        expectError([&] { SaveJpeg(samplePicture(), file(name)); }, file(name), reason);
        expectError([&] { SavePng(samplePicture(), file(name)); }, file(name), reason);
        // The failed saves left the directory in place.
        QVERIFY(QFileInfo(file("folder")).isDir());
    }

    void saveReplacesAnExistingPage()
    {
        QImage white(64, 64, QImage::Format_RGB32);
        white.fill(Qt::white);
        SaveJpeg(white, file("page.jpg"));
        SaveJpeg(samplePicture(), file("page.jpg"));
        QCOMPARE(LoadJpeg(file("page.jpg")).size(), QSize(160, 120));
        // No temporary or backup file stays beside the replaced page.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.jpg"});
    }

    void pngRoundTripIsExact_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("loadedFormat");
        QImage alpha(97, 61, QImage::Format_ARGB32);
        // Alpha rises from 0 at the left edge to 255 at the right ((x * 255) / 96), and every
        // colour stays within 0 to 255 for 97 x 61.
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x)
                alpha.setPixel(x, y, qRgba(x * 2, y * 4, 255 - x * 2, (x * 255) / (alpha.width() - 1)));
        // Each row gives the format the PNG loads as: alpha as RGBA8888, colour as RGB888, and
        // grey and two-level as Grayscale8.
        QTest::newRow("colour with alpha") << alpha << int(QImage::Format_RGBA8888);
        QTest::newRow("colour") << samplePicture() << int(QImage::Format_RGB888);
        QTest::newRow("grey") << samplePicture().convertToFormat(QImage::Format_Grayscale8)
                              << int(QImage::Format_Grayscale8);
        QTest::newRow("black and white")
            << samplePicture().convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
            << int(QImage::Format_Grayscale8);
    }
    void pngRoundTripIsExact()
    {
        QFETCH(QImage, image);
        QFETCH(int, loadedFormat);
        SavePng(image, file("logo.png"));
        const QImage loaded = LoadPng(file("logo.png"));
        QCOMPARE(loaded.format(), QImage::Format(loadedFormat));
        // PNG is lossless, so every pixel matches exactly.
        QVERIFY(samePixels(loaded, image));
        // Encoding and decoding in memory gives the same picture as going through the file.
        QCOMPARE(DecodePng(EncodePng(image)), loaded);
        // Another reader sees the same file, alpha included.
        QVERIFY(samePixels(QImage(file("logo.png")), image));
    }

    void badPngGivesAClearError_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = EncodePng(samplePicture());
        QTest::newRow("not a picture") << QByteArray("hello, not a png at all") << "Not a PNG file";
        QTest::newRow("empty") << QByteArray() << "empty";
        // A cut PNG reports libpng's read-beyond-end wording.
        QTest::newRow("cut in half") << good.left(good.size() / 2) << "read beyond end of data";
    }
    void badPngGivesAClearError()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        writeAll(file("bad.png"), bytes);
        expectError([&] { LoadPng(file("bad.png")); }, file("bad.png"), reason);
    }

    // ---- 16-bit PNGs

    void sixteenBitPngKeepsItsTone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        // 1 when the file's samples are grey, so every output channel is compared with channel 0;
        // 3 for colour.
        QTest::addColumn<int>("channels"); // of the file's own samples
        QTest::newRow("grey") << "grey16.png" << int(QImage::Format_Grayscale8) << 1;
        QTest::newRow("grey, interlaced") << "grey16-interlaced.png" << int(QImage::Format_Grayscale8) << 1;
        QTest::newRow("RGB, interlaced") << "rgb16-interlaced.png" << int(QImage::Format_RGB888) << 3;
        QTest::newRow("grey with alpha") << "greyalpha16.png" << int(QImage::Format_RGBA8888) << 1;
        QTest::newRow("RGBA, interlaced") << "rgba16-interlaced.png" << int(QImage::Format_RGBA8888) << 3;
    }
    void sixteenBitPngKeepsItsTone()
    {
        // Without gAMA or sRGB the samples are taken as they are, as every viewer does: a mid grey
        // of 127 stays 127 (not 186, the linear-light reading).
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(int, channels);
        const QByteArray bytes = fixture(qPrintable(name));
        // DecodePage, which picks the codec by content, must give what DecodePng gives.
        for (const QImage &image : {DecodePng(bytes), DecodePage(bytes)}) {
            QCOMPARE(int(image.format()), format);
            QCOMPARE(image.size(), QSize(9, 7));
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    const int got[] = {c.red(), c.green(), c.blue()};
                    for (int ch = 0; ch < 3; ++ch) {
                        const int want = fixtureSample(x, y, channels == 1 ? 0 : ch);
                        // A tolerance of 1 allows for rounding: v * 257 + 100 is v plus 100/257 in
                        // 8-bit terms, about v + 0.39.
                        QVERIFY2(std::abs(got[ch] - want) <= 1,
                                 qPrintable(QStringLiteral("(%1,%2) channel %3: %4, not %5")
                                                .arg(x)
                                                .arg(y)
                                                .arg(ch)
                                                .arg(got[ch])
                                                .arg(want)));
                    }
                    // The fixtures with alpha are fully opaque, matching channel 3 of
                    // fixtureSample.
                    QCOMPARE(c.alpha(), 255);
                }
            }
        }
    }

    void sixteenBitPngWithLinearGammaIsBrightened()
    {
        // A gAMA of 1.0 says the samples are linear light: that file asks for the change to the
        // screen's tone, and gets it.
        const QImage image = DecodePng(fixture("grey16-gama-linear.png"));
        QCOMPARE(image.format(), QImage::Format_Grayscale8);
        int checked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int v = fixtureSample(x, y, 0);
                // Only mid values from 100 to 160 are checked, where the linear and brightened
                // readings lie far apart.
                if (v < 100 || v > 160)
                    continue;
                // Gamma 1/2.2 applied: 127 gives 255 * (127/255)^(1/2.2), about 186.
                const double expected = 255 * std::pow(v / 255.0, 1 / 2.2);
                QVERIFY2(std::abs(qGray(image.pixel(x, y)) - expected) < 6,
                         qPrintable(QStringLiteral("%1 became %2").arg(v).arg(qGray(image.pixel(x, y)))));
                ++checked;
            }
        }
        // More than five pixels fall in range, so the loop cannot pass by checking nothing.
        QVERIFY(checked > 5);
    }

    // ---- ancillary chunks that declare a gigabyte

    void hugeAncillaryChunkIsRefusedCheaply_data()
    {
        QTest::addColumn<QString>("name");
        // Six chunk types, each in a 57-byte file whose chunk declares a gigabyte of data.
        for (const char *type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"})
            QTest::newRow(type) << QStringLiteral("declares-1gib-%1.png").arg(QLatin1String(type));
    }
    void hugeAncillaryChunkIsRefusedCheaply()
    {
        QFETCH(QString, name);
        const QByteArray bytes = fixture(qPrintable(name));
        // Each fixture has a plain 1 x 1 header, so the refusal comes from the chunk and not from
        // the picture size.
        QCOMPARE(bytes.size(), 57);
        QCOMPARE(KindOf(bytes), Kind::Png);
        QCOMPARE(DeclaredSize(bytes), QSize(1, 1));
        // Peak memory and time are taken first, so the three refusals below are measured together.
        const long before = maxResidentKb();
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(Error, DecodePng(bytes));
        // The scaled decode and the budget decode raise too.
        QVERIFY_THROWS_EXCEPTION(Error, DecodePage(bytes, 8));
        QVERIFY_THROWS_EXCEPTION(Error, DecodePageWithinBudget(bytes, true));
        // Seconds and a gigabyte each before: a refusal costs nothing now.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Peak growth stays under 50 * 1024 kilobytes for all three calls.
        QVERIFY2(maxResidentKb() - before < 50 * 1024, qPrintable(QString::number(maxResidentKb() - before)));
    }

    void unusedChunksOfAGoodPngAreSkipped()
    {
        // A text chunk before the pixels and one after them: the picture reads as it is.
        QByteArray png = EncodePng(samplePicture(40, 30));
        // Builds a chunk: the big-endian length of the data, the type, the data, then the CRC over
        // type and data. That is why c.mid(4) skips the length.
        const auto chunk = [](const QByteArray &type, const QByteArray &data) {
            QByteArray c(4, '\0');
            qToBigEndian(quint32(data.size()), c.data());
            c += type + data;
            QByteArray crc(4, '\0');
            qToBigEndian(pngCrc(c.mid(4)), crc.data());
            return c + crc;
        };
        // Offset 33 is just past the IHDR chunk: the 8-byte signature plus 4 bytes of length, 4 of
        // type, 13 of data and 4 of CRC.
        png.insert(33, chunk("tEXt", QByteArray("Comment\0scanned at the front desk")));
        // The last 12 bytes are the empty IEND chunk, so the zTXt chunk lands after the pixel
        // data.
        png.insert(png.size() - 12, chunk("zTXt", QByteArray("Note\0\0not even deflated")));
        // The extra chunks change nothing: the pixels equal the picture in RGB888.
        QCOMPARE(DecodePng(png), samplePicture(40, 30).convertToFormat(QImage::Format_RGB888));
    }

    // ---- damage, and one content test

    void everyCorruptDataWarningIsDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = EncodeJpeg(samplePicture(320, 240));
        // Keeps 60 percent of a good file.
        QTest::newRow("cut short") << good.left(good.size() * 6 / 10) << "Premature end of JPEG file";
        QTest::newRow("scan stops before its end marker")
            << fixture("scan-stops-early.jpg") << "premature end of data segment";
        QByteArray afterSoi = good;
        // Index 2 is the FF of the first marker after SOI; zeroing it leaves a stray byte before
        // that marker.
        afterSoi[2] = '\0';
        QTest::newRow("corrupt byte after the start of image") << afterSoi << "extraneous bytes before marker";
        QTest::newRow("the same, in a file of another program")
            << fixture("corrupt-after-soi.jpg") << "extraneous bytes before marker";
    }
    void everyCorruptDataWarningIsDamage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // The first bytes are still those of a JPEG, so every file takes the JPEG road.
        QCOMPARE(KindOf(bytes), Kind::Jpeg);
        // Each decode that has no way to report damage raises, with the decoder's warning in the
        // message.
        expectError([&] { DecodeJpeg(bytes); }, QString(), reason);
        expectError([&] { DecodePage(bytes); }, QString(), reason);
        expectError([&] { DecodeJpegRgb32(bytes); }, QString(), reason);
        for (int scale : {1, 8}) {
            bool damaged = false;
            // Given a flag to set, DecodePage returns what survives and marks it damaged, at full
            // scale and at 1/8.
            const QImage shown = DecodePage(bytes, scale, &damaged);
            QVERIFY(damaged);
            QVERIFY(!shown.isNull());
        }
        // With true, the budget decode also returns the damaged page instead of raising, and for
        // these small files it decodes at full scale.
        const ScaledPage page = DecodePageWithinBudget(bytes, true);
        QVERIFY(page.damaged);
        QCOMPARE(page.scaleDenominator, 1);
    }

    void kindOfByFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        // Only the start-of-image marker is needed: the next row has a broken third byte and is
        // still JPEG.
        QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0", 4) << int(Kind::Jpeg);
        QTest::newRow("JPEG, damaged after its start") << QByteArray("\xFF\xD8\x00\xE0", 4) << int(Kind::Jpeg);
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1A\n\0", 9) << int(Kind::Png);
        // The PNG signature needs all eight bytes; six are not enough.
        QTest::newRow("PNG signature cut") << QByteArray("\x89PNG\r\n") << int(Kind::Unknown);
        QTest::newRow("one byte") << QByteArray("\xFF") << int(Kind::Unknown);
        QTest::newRow("text") << QByteArray("hello") << int(Kind::Unknown);
        QTest::newRow("empty") << QByteArray() << int(Kind::Unknown);
    }
    void kindOfByFirstBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QCOMPARE(int(KindOf(bytes)), kind);
    }

    // ---- scales and the pixel budget

    void scales_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("target");
        // covering is what ScaleCovering must give for the target; withinBudget is what
        // ScaleWithinBudget gives for the size alone, or 0 when no scale fits.
        QTest::addColumn<int>("covering");
        QTest::addColumn<int>("withinBudget");
        // 2480 x 3508 at 1/8 is 310 x 439, which still covers 99 x 140, and 8 is the largest
        // denominator.
        QTest::newRow("thumbnail of a page") << QSize(2480, 3508) << QSize(99, 140) << 8 << 1;
        // At 1/4, 640 x 480 gives 160 x 120, which covers 150 x 100; at 1/8 it gives 80 x 60,
        // which does not.
        QTest::newRow("a quarter covers") << QSize(640, 480) << QSize(150, 100) << 4 << 1;
        // 321 is wider than the 320 of a half, so only the whole page covers.
        QTest::newRow("more than a half wanted") << QSize(640, 480) << QSize(321, 100) << 1 << 1;
        // 201 x 133 at 1/8 rounds up to 26 x 17, which equals the target and so covers it.
        QTest::newRow("odd sides round up") << QSize(201, 133) << QSize(26, 17) << 8 << 1;
        // About 278 million pixels are over the budget whole, but the half fits.
        QTest::newRow("A3 at 1200 dpi, shown whole") << QSize(14032, 19843) << QSize(14032, 19843) << 1 << 2;
        QTest::newRow("65500 square") << QSize(65500, 65500) << QSize(100, 100) << 8 << 8;
        // At 1/8 this is still about 268 million pixels, over the budget, so no scale fits.
        QTest::newRow("beyond even 1/8") << QSize(65500, 65500 * 4) << QSize(100, 100) << 8 << 0;
        QTest::newRow("no size") << QSize() << QSize(100, 100) << 1 << 0;
    }
    void scales()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, target);
        QFETCH(int, covering);
        QFETCH(int, withinBudget);
        QCOMPARE(ScaleCovering(size, target), covering);
        QCOMPARE(ScaleWithinBudget(size), withinBudget);
    }

    void budgetCountsTheDecodedSize()
    {
        // 280 million pixels: too many to decode whole, but a half, a quarter or an eighth is not.
        const QByteArray giant = fixture("page-20000x14000-arithmetic.jpg");
        QCOMPARE(DeclaredSize(giant), QSize(20000, 14000));
        // Whole, the 280 million pixels are over the budget and are refused with this wording.
        expectError([&] { DecodeJpeg(giant); }, QString(), "more than any scanner or camera makes");
        expectError([&] { DecodePage(giant); }, QString(), "more than any scanner or camera makes");
        // At 1/8 the decode is allowed, giving 2500 x 1750.
        const QImage eighth = DecodeJpeg(giant, 8);
        QCOMPARE(eighth.size(), QSize(2500, 1750));
        // The page is a board of light and dark squares, 2512 x 1752 pixels each.
        QCOMPARE(qGray(eighth.pixel(100, 100)), 230);
        // At 1/8 a square is 2512 / 8 = 314 pixels wide and 1752 / 8 = 219 high. One square to the
        // right is therefore dark, and one more down is light again.
        QCOMPARE(qGray(eighth.pixel(100 + 314, 100)), 40);
        QCOMPARE(qGray(eighth.pixel(100 + 314, 100 + 219)), 230);
        // The largest scale within the budget, for a view of the whole page.
        const ScaledPage page = DecodePageWithinBudget(giant);
        // A half gives 10000 x 7000, 70 million pixels, which is inside the budget, and it is the
        // largest scale that is.
        QCOMPARE(page.scaleDenominator, 2);
        QCOMPARE(page.declaredSize, QSize(20000, 14000));
        QCOMPARE(page.image.size(), QSize(10000, 7000));
        QVERIFY(!page.damaged);
        // At 1/2 a square is 1256 wide, so x = 1356 falls in the second, dark square.
        QCOMPARE(qGray(page.image.pixel(1256 + 100, 100)), 40);
    }

    void tinyFileDeclaringGiantsIsRefusedAtEveryScale_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("baseline 65500 square") << "declares-65500x65500-baseline.jpg";
        QTest::newRow("progressive 20000 square") << "declares-20000x20000-progressive.jpg";
    }
    void tinyFileDeclaringGiantsIsRefusedAtEveryScale()
    {
        // Within the budget at 1/8, but a few hundred bytes cannot hold the blocks they declare:
        // refused before the picture is allocated, whichever reader asks.
        QFETCH(QString, name);
        const QByteArray bytes = fixture(qPrintable(name));
        const long before = maxResidentKb();
        // The largest scale the budget allows for the declared size; it is above 1 for both
        // fixtures.
        const int smallestWithin = ScaleWithinBudget(DeclaredSize(bytes));
        QVERIFY(smallestWithin > 1);
        for (int scale : {2, 4, 8}) {
            // Below that scale the budget refuses. At or beyond it the size fits, so the refusal
            // is instead that the few bytes cannot hold the declared blocks. For example, 65500
            // square fits only at 8, so scales 2 and 4 give the budget wording.
            const QString reason = scale >= smallestWithin ? QStringLiteral("too short for the")
                                                           : QStringLiteral("more than any scanner or camera makes");
            bool damaged = false;
            expectError([&] { DecodePage(bytes, scale, &damaged); }, QString(), reason);
            expectError([&] { DecodeJpegRgb32(bytes, scale); }, QString(), reason);
        }
        // The budget decode raises as well, even with the true that lets damaged pages through.
        QVERIFY_THROWS_EXCEPTION(Error, DecodePageWithinBudget(bytes, true));
        // Peak memory grew by less than 50 * 1024 kilobytes across all these calls.
        QVERIFY2(maxResidentKb() - before < 50 * 1024, qPrintable(QString::number(maxResidentKb() - before)));
    }

    void loadPageGoesByContent()
    {
        // Each file's extension names the other format.
        SaveJpeg(samplePicture(), file("really-a-jpeg.png"));
        SavePng(samplePicture(), file("really-a-png.jpg"));
        writeAll(file("notes.jpg"), "plain text");
        QCOMPARE(LoadPage(file("really-a-jpeg.png")).format(), QImage::Format_RGB888);
        QCOMPARE(LoadPage(file("really-a-png.jpg")), samplePicture().convertToFormat(QImage::Format_RGB888));
        // A PNG read through LoadPage is reduced too: 160 x 120 at 1/4 is 40 x 30.
        QCOMPARE(LoadPage(file("really-a-png.jpg"), 4).size(), QSize(40, 30));
        // Content that is neither format raises an Error naming the file.
        expectError([&] { LoadPage(file("notes.jpg")); }, file("notes.jpg"), "not a JPEG or PNG");
    }
};

TARVOK_TEST_MAIN(TestPageCodec)
#include "tst_pagecodec.moc"
