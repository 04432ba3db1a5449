// Page files as they come: CMYK scans, pages cut short, hostile sizes, metadata and grey pages
// that must survive a rewrite, and turns that must lose nothing.
#include "platform/folderview/ImageOps.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/JpegTransform.h"
#include "platform/imaging/PageCodec.h"
#include "platform/imaging/PageSource.h"
#include "platform/core/Error.h"
#include "platform/report/ReportGraphic.h"
#include "support/Files.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

#include <jpeglib.h>

using namespace PageCodec;
using ImageOps::Turn;

namespace {

// A busy picture, so that a re-encode shows in the pixels.
QImage busyPicture(int w, int h)
{
    // Format_RGB888 stores three bytes per pixel with no alpha. Each channel mixes x and y in a
    // different way, so neighbouring pixels differ. For example, (1, 0) gives red 37, green 1,
    // blue 5.
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * x + y * 7) % 256, (x ^ y) * 5 % 256));
    return image;
}

// A four-component JPEG from CMYK samples (ink amounts, 0 = none): with `adobe` in Adobe's
// inverted form and an Adobe marker, as Photoshop writes it; `ycck` stores it as YCCK.
QByteArray cmykJpeg(const QList<std::array<uchar, 4>> &quarters, int w, int h, bool adobe, bool ycck)
{
    // Both structs are zeroed before jpeg_std_error and jpeg_create_compress. The standard libjpeg
    // error manager exits the process on a library error rather than throwing, so a bad parameter
    // here ends the whole run.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets libjpeg allocate and grow the output buffer. out and size are meaningful
    // only after jpeg_finish_compress, and the buffer is released with std::free once it has been
    // copied.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // jpeg_set_defaults must follow the settings for input components and colour space, because it
    // derives its defaults from them. jpeg_set_colorspace then chooses the stored form, either
    // CMYK or YCCK.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);
    // This must come after jpeg_set_colorspace, which turns the Adobe marker on for CMYK and YCCK.
    // Only this line leaves the plain CMYK row without a marker.
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uchar> row(size_t(w) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < w; ++x) {
            // Each scanline takes its ink from the quarter it falls in: index 0 is top-left, 1
            // top-right, 2 bottom-left and 3 bottom-right. On a 32 x 32 page, row 20, column 5
            // takes quarters[2].
            const auto &ink = quarters[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            for (int c = 0; c < 4; ++c)
                row[size_t(x) * 4 + size_t(c)] = adobe ? uchar(255 - ink[size_t(c)]) : ink[size_t(c)];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied into the QByteArray before the libjpeg buffer is freed on the next
    // line.
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// The APPn and comment segments of a JPEG, in file order (marker byte, then the body).
QList<QByteArray> metadataSegments(const QByteArray &jpeg)
{
    QList<QByteArray> list;
    // The walk starts after the two SOI bytes. Each segment is 0xFF, a marker byte, then a
    // big-endian length that counts its own two bytes but not the marker. An APP1 with length 16
    // yields a 14-byte body, and the next segment starts 18 bytes later.
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && quint8(jpeg[i]) == 0xFF) {
        const quint8 marker = quint8(jpeg[i + 1]);
        const int length = (quint8(jpeg[i + 2]) << 8) | quint8(jpeg[i + 3]);
        const QByteArray body = jpeg.mid(i + 4, length - 2);
        // A JFIF APP0 is left out, so that comparisons between files cover only the other APPn and
        // comment segments.
        const bool jfif = marker == 0xE0 && body.startsWith(QByteArray("JFIF\0", 5));
        if (((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) && !jfif)
            list.append(QByteArray(1, char(marker)) + body);
        // The SOS marker ends the walk, since entropy-coded data with no length field follows. The
        // SOS segment itself is never listed, because its marker is outside the APPn and comment
        // range.
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return list;
}

// Finds the first baseline SOF0 marker and returns the byte nine places after it: FF C0, two
// length bytes, precision, two height bytes and two width bytes come first. Without an SOF0 marker
// the result is 0.
int componentCount(const QByteArray &jpeg)
{
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    return sof < 0 ? 0 : quint8(jpeg[sof + 9]);
}

// A page as a camera leaves it: EXIF, an ICC profile, XMP and a comment.
JpegModel cameraMetadata()
{
    JpegModel model;
    // The order of these markers matters, because metadataSegments keeps file order and the tests
    // compare the whole lists.
    model.markers = {
        {0xE1, QByteArray("Exif\0\0", 6) + QByteArray("MM\0*\0\0\0\x08\0\0", 10)},
        {0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(200, '\x42')},
        {0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>dossier</x:xmpmeta>"},
        {0xFE, "scanned at the front desk"},
    };
    return model;
}

QImage decodeFile(const QString &path)
{
    // Converting to RGB888 gives every decoded page one format, so QCOMPARE of two decodes
    // compares pixel bytes directly.
    return DecodeJpeg(readAll(path)).convertToFormat(QImage::Format_RGB888);
}

long maxResidentKb()
{
    rusage usage{};
    // ru_maxrss is a peak and never goes down. Callers therefore measure growth against a value
    // taken just before the code under test.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString fixture(const char *name)
{
    // The fixtures directory is a compile-time string literal, joined here by literal
    // concatenation.
    return QStringLiteral(TARVOK_FIXTURES "/") + QLatin1String(name);
}

} // namespace

class TestPageFiles : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // All slots share one temporary directory and reuse names such as page.jpg, so each test
    // overwrites what an earlier one left there.
    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    // ---- CMYK and YCCK

    void cmykAndYcckDecodeToRgb_data()
    {
        QTest::addColumn<bool>("adobe");
        QTest::addColumn<bool>("ycck");
        QTest::newRow("Adobe inverted CMYK") << true << false;
        QTest::newRow("plain CMYK") << false << false;
        // The YCCK row keeps the Adobe marker because its transform code is what tells libjpeg's
        // decoder that four components are YCCK rather than CMYK.
        QTest::newRow("YCCK") << true << true;
    }
    void cmykAndYcckDecodeToRgb()
    {
        QFETCH(bool, adobe);
        QFETCH(bool, ycck);
        // paper, cyan ink, black ink, magenta + yellow (red)
        const QByteArray jpeg =
            cmykJpeg({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}, {0, 255, 255, 0}}, 32, 32, adobe, ycck);
        writeAll(file("cmyk.jpg"), jpeg);
        // At scale 4 the 32 x 32 page decodes to 8 x 8, so q is 2 and the four sample points are
        // (2,2), (6,2), (2,6) and (6,6). These are the centres of the quarters.
        for (int scale : {1, 4}) {
            const QImage image = LoadPage(file("cmyk.jpg"), scale).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(image.size(), QSize(32 / scale, 32 / scale));
            const int q = 8 / scale;
            // Cyan ink should give (0,255,255), black ink (0,0,0), and magenta plus yellow give
            // red. The tolerance of 12 per channel absorbs the JPEG loss at quality 95.
            const QRgb expected[4] = {qRgb(255, 255, 255), qRgb(0, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0)};
            const QPoint centres[4] = {{q, q}, {3 * q, q}, {q, 3 * q}, {3 * q, 3 * q}};
            for (int i = 0; i < 4; ++i) {
                const QRgb got = image.pixel(centres[i]);
                QVERIFY2(std::abs(qRed(got) - qRed(expected[i])) < 12 &&
                             std::abs(qGreen(got) - qGreen(expected[i])) < 12 &&
                             std::abs(qBlue(got) - qBlue(expected[i])) < 12,
                         qPrintable(QStringLiteral("quarter %1 at 1/%2: %3").arg(i).arg(scale).arg(got, 8, 16)));
            }
        }
        // Thumbnails and the picture files of the views read it too.
        QCOMPARE(ImageOps::MakeThumbnail(file("cmyk.jpg"), 16).image.size(), QSize(16, 16));
        QCOMPARE(ImageOps::LoadPicture(file("cmyk.jpg")).size(), QSize(32, 32));
    }

    void cmykPageRewrittenAsRgbWithoutItsCmykProfile()
    {
        QByteArray jpeg =
            cmykJpeg({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}, {0, 255, 255, 0}}, 32, 32, true, false);
        // An ICC profile after the SOI: a CMYK one, which the RGB rewrite must not claim.
        const QByteArray icc = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(40, 'c');
        // The segment length counts its two length bytes plus the body: 14 + 40 + 2 = 56.
        const int length = int(icc.size()) + 2;
        // Inserted at offset 2, right after SOI, so it becomes the first metadata segment, which
        // the next check confirms.
        jpeg.insert(2, QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) + icc);
        writeAll(file("cmyk.jpg"), jpeg);
        QVERIFY(metadataSegments(jpeg).first().startsWith("\xE2ICC_PROFILE"));
        ImageOps::SavePictureInPlace(file("cmyk.jpg"), ImageOps::LoadPicture(file("cmyk.jpg")));
        const QByteArray after = readAll(file("cmyk.jpg"));
        // A count of 3 means an SOF0 with three components, so the rewrite produced an RGB-style
        // file rather than four-component CMYK.
        QCOMPARE(componentCount(after), 3);
        for (const QByteArray &segment : metadataSegments(after))
            QVERIFY(!segment.startsWith("\xE2ICC_PROFILE"));
        const QImage back = LoadPage(file("cmyk.jpg")).convertToFormat(QImage::Format_RGB32);
        // (24,24) lies in the bottom-right quarter, which is red ink. (8,8) lies in the top-left
        // paper quarter, which must come back near white.
        QVERIFY(qRed(back.pixel(24, 24)) > 230 && qGreen(back.pixel(24, 24)) < 25);
        QVERIFY(qRed(back.pixel(8, 8)) > 240 && qBlue(back.pixel(8, 8)) > 240);
    }

    // ---- pages cut short

    void truncatedPageShowsWhatSurvives_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("full size") << 1;
        QTest::newRow("thumbnail scale") << 8;
    }
    void truncatedPageShowsWhatSurvives()
    {
        QFETCH(int, scale);
        const QImage page = Pictures::Quadrants(320, 240);
        const QByteArray good = EncodeJpeg(page);
        // Only the first 40 percent of the bytes are written. A 10000-byte encoding would be cut
        // to 4000 bytes.
        writeAll(file("cut.jpg"), good.left(good.size() * 4 / 10));
        bool damaged = false;
        // With a damage flag supplied, LoadPage returns the decodable part at the full declared
        // size instead of throwing. Without the flag, as on the last line, it throws Error.
        const QImage shown = LoadPage(file("cut.jpg"), scale, &damaged);
        QVERIFY(damaged);
        QCOMPARE(shown.size(), QSize(320 / scale, 240 / scale));
        // The top survives: red and green quarters where they were.
        const QImage rgb = shown.convertToFormat(QImage::Format_RGB32);
        // At 1/8 the page is 40 x 30, so the samples are (10,3) and (30,3). These are rows near
        // the top, which lie early in the file and survive the cut.
        QCOMPARE(Pictures::Classify(rgb.pixel(rgb.width() / 4, rgb.height() / 8)), QChar(u'R'));
        QCOMPARE(Pictures::Classify(rgb.pixel(3 * rgb.width() / 4, rgb.height() / 8)), QChar(u'G'));
        // A whole page is not damaged; the strict reader still refuses the cut one.
        writeAll(file("whole.jpg"), good);
        // damaged is still true from the cut page, so this check passes only if LoadPage writes
        // false for a whole page.
        LoadPage(file("whole.jpg"), scale, &damaged);
        QVERIFY(!damaged);
        QVERIFY_THROWS_EXCEPTION(Error, LoadPage(file("cut.jpg"), scale));
    }

    void damagedPageIsNotWrittenBack()
    {
        const QByteArray good = EncodeJpeg(busyPicture(320, 240));
        const QByteArray cut = good.left(good.size() * 4 / 10);
        writeAll(file("cut.jpg"), cut);
        // Both a rotation and a mirror are refused, and the next comparison proves the refused
        // turns left every byte of the file in place.
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::TurnInPlace(file("cut.jpg"), Turn::RotateRight));
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::TurnInPlace(file("cut.jpg"), Turn::FlipVertical));
        QCOMPARE(readAll(file("cut.jpg")), cut);

        // The colour road of the browser's Adjust colours, Edit and Effects.
        try {
            // The change is the identity, so the refusal depends on the page being damaged and not
            // on what the change would do.
            PageSource::Change(file("cut.jpg"), [](const QImage &image) { return image; });
            QFAIL("a damaged page was changed");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(file("cut.jpg")) && e.message().contains("damaged"), qPrintable(e.message()));
        }
        QCOMPARE(readAll(file("cut.jpg")), cut);
        const PageSource::Page read = PageSource::Read(file("cut.jpg"));
        QVERIFY(read.damaged);
        // Read does not throw on damage. It reports the flag and still returns a picture at the
        // declared 320 x 240.
        QCOMPARE(read.picture.size(), QSize(320, 240)); // what survives, for printing

        // The zoom window's writer: shown, but not saved over its own file.
        ImageFile::DecodeNote note;
        const QImage shown = ImageFile::Decode(cut, file("cut.jpg"), &note);
        QVERIFY(note.damaged);
        PageSource source;
        // The last argument marks the loaded page as damaged, and Save over the same path must
        // then throw.
        source.Loaded(file("cut.jpg"), cut, shown, true);
        try {
            source.Save(shown, file("cut.jpg"));
            QFAIL("a damaged page was written back");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains("damaged"), qPrintable(e.message()));
        }
        QCOMPARE(readAll(file("cut.jpg")), cut);
    }

    // ---- hostile sizes

    void declaredGiantsAreRefusedBeforeAllocating_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("scale");
        // Three fixtures at two scales give six rows.
        for (const char *name :
             {"declares-20000x20000-progressive.jpg", "declares-65500x65500-baseline.jpg", "declares-20000x20000.png"})
            for (int scale : {1, 8})
                QTest::newRow(qPrintable(QStringLiteral("%1 at 1/%2").arg(QLatin1String(name)).arg(scale)))
                    << QString::fromLatin1(name) << scale;
    }
    void declaredGiantsAreRefusedBeforeAllocating()
    {
        QFETCH(QString, name);
        QFETCH(int, scale);
        const QString path = fixture(qPrintable(name));
        const long before = maxResidentKb();
        QElapsedTimer clock;
        clock.start();
        try {
            LoadPage(path, scale);
            QFAIL("the picture was decoded");
        } catch (const Error &e) {
            // Beyond the budget at full size; at 1/8 a JPEG is within it, but its few hundred bytes
            // cannot hold the blocks it declares. (A PNG has no scaled decode.)
            QVERIFY2(e.message().contains("more than any scanner or camera makes") ||
                         (scale > 1 && e.message().contains("too short for the")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // Each of these readers must also refuse the same file; the time and memory limits below
        // cover all four calls together.
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::MakeThumbnail(path, 140));
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::LoadPicture(path));
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::TurnInPlace(path, Turn::RotateLeft));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // 64 * 1024 kilobytes of peak growth is 64 MiB. A decoder that allocated for the declared
        // pixels would far exceed this.
        QVERIFY2(maxResidentKb() - before < 64 * 1024, qPrintable(QString::number(maxResidentKb() - before)));
        // The header-only DeclaredSize still reports the giant width, so the refusals above come
        // from the declared size and not from an unreadable header.
        QVERIFY(DeclaredSize(readAll(path)).width() >= 20000);
    }

    // ---- one decision in every reader

    void damageIsJudgedAlikeByEveryReader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a scan that stops before its end marker") << "scan-stops-early.jpg";
        QTest::newRow("a corrupt byte after the start of image") << "corrupt-after-soi.jpg";
    }
    void damageIsJudgedAlikeByEveryReader()
    {
        QFETCH(QString, name);
        const QByteArray bytes = readAll(fixture(qPrintable(name)));
        const QString path = file("page.jpg");
        writeAll(path, bytes);
        // The thumbnail, the browser's loading, the zoom window's display decoder and the page
        // decoder all show it, and all say it is damaged.
        const ImageOps::Thumbnail thumbnail = ImageOps::MakeThumbnail(path, 32);
        QVERIFY(!thumbnail.image.isNull());
        QVERIFY(thumbnail.damaged);
        // ReadPictureSize returns the declared 64 x 48 even for these damaged files.
        QCOMPARE(ImageOps::ReadPictureSize(path), QSize(64, 48));
        ImageFile::DecodeNote note;
        QVERIFY(!ImageFile::Decode(bytes, path, &note).isNull());
        QVERIFY(note.damaged);
        const QImage shown = ImageFile::DecodeForDisplay(bytes, path, &note);
        QVERIFY(!shown.isNull());
        QVERIFY(note.damaged);
        bool damaged = false;
        QVERIFY(!LoadPage(path, 1, &damaged).isNull());
        QVERIFY(damaged);
        // Printing and every writer refuse it, and the file stays as it was.
        QVERIFY_THROWS_EXCEPTION(Error, report::LoadPictureFile(path, nullptr));
        QVERIFY(report::DecodeGraphic({report::GraphicKind::Jpeg, bytes}).isNull());
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::TurnInPlace(path, Turn::RotateLeft));
        PageSource source;
        // note.damaged carries the flag set by the display decode above, so Loaded is told the
        // page is damaged.
        source.Loaded(path, bytes, shown, note.damaged);
        QVERIFY_THROWS_EXCEPTION(Error, source.Save(shown, path));
        QCOMPARE(readAll(path), bytes);
    }

    void hugeAncillaryChunkIsRefusedByEveryReader_data()
    {
        QTest::addColumn<QString>("name");
        // Each of the six ancillary chunk types gets its own fixture, one row per type.
        for (const char *type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"})
            QTest::newRow(type) << QStringLiteral("declares-1gib-%1.png").arg(QLatin1String(type));
    }
    void hugeAncillaryChunkIsRefusedByEveryReader()
    {
        QFETCH(QString, name);
        const QByteArray bytes = readAll(fixture(qPrintable(name)));
        const QString path = file("page.png");
        writeAll(path, bytes);
        const long before = maxResidentKb();
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::MakeThumbnail(path, 140));
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::LoadPicture(path));
        ImageFile::DecodeNote note;
        // The ImageFile decoders report refusal as a null image rather than an exception.
        QVERIFY(ImageFile::Decode(bytes, path, &note).isNull());
        QVERIFY(ImageFile::DecodeForDisplay(bytes, path, &note).isNull());
        QVERIFY_THROWS_EXCEPTION(Error, report::LoadPictureFile(path, nullptr));
        QVERIFY(report::DecodeGraphic({report::GraphicKind::Png, bytes}).isNull());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Peak growth must stay under 50 MiB, and all six readers must finish within one second.
        QVERIFY2(maxResidentKb() - before < 50 * 1024, qPrintable(QString::number(maxResidentKb() - before)));
    }

    void pageBeyondTheBudgetStillGetsAThumbnail()
    {
        // 20000 x 14000: too big to open whole, but its thumbnail is decoded at 1/8.
        const QString path = fixture("page-20000x14000-arithmetic.jpg");
        QCOMPARE(ImageOps::ReadPictureSize(path), QSize(20000, 14000));
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::LoadPicture(path));
        const ImageOps::Thumbnail thumbnail = ImageOps::MakeThumbnail(path, 140);
        QCOMPARE(thumbnail.imageSize, QSize(20000, 14000));
        // 140 across for 20000 pixels scales 14000 down to 140 * 14000 / 20000 = 98.
        QCOMPARE(thumbnail.image.size(), QSize(140, 98));
        QVERIFY(!thumbnail.damaged);
        // A board of light and dark squares, eight across.
        QVERIFY(qGray(thumbnail.image.pixel(8, 5)) > 200);
        // Eight squares across 140 pixels are about 17.5 pixels each, so x = 8 and x = 25 fall in
        // neighbouring columns.
        QVERIFY(qGray(thumbnail.image.pixel(8 + 17, 5)) < 70);
        QVERIFY(qGray(thumbnail.image.pixel(8 + 17, 5 + 12)) > 200);
    }

    void decoderMemoryIsBounded()
    {
        // Within the pixel budget, a progressive file keeps all its coefficients: 15000 x 15000 with
        // full-size colour planes would want 1.35 GB of them. The giant fixture, re-declared so.
        QByteArray bytes = readAll(fixture("declares-20000x20000-progressive.jpg"));
        // SOF2 is the progressive frame header. Height sits at offsets 5 and 6, width at 7 and 8,
        // and the first component's sampling byte at 11.
        const qsizetype sof = bytes.indexOf("\xFF\xC2");
        QVERIFY(sof > 0);
        bytes[sof + 5] = char(15000 >> 8);
        bytes[sof + 6] = char(15000 & 0xFF);
        bytes[sof + 7] = char(15000 >> 8);
        bytes[sof + 8] = char(15000 & 0xFF);
        bytes[sof + 11] = char(0x11); // the first component no longer subsampled... nor the others
        // With every plane at full size, 15000 * 15000 pixels * 3 planes * 2 bytes per coefficient
        // is 1.35e9 bytes.
        QCOMPARE(DeclaredSize(bytes), QSize(15000, 15000));
        const long before = maxResidentKb();
        // The refusal holds even at scale 8, because a progressive decode keeps the whole
        // coefficient buffer whatever the output size.
        QVERIFY_THROWS_EXCEPTION(Error, DecodeJpeg(bytes, 8));
        // Turning it is refused as well, and the file stays as it was.
        writeAll(file("giant.jpg"), bytes);
        QVERIFY_THROWS_EXCEPTION(Error, ImageOps::TurnInPlace(file("giant.jpg"), Turn::RotateRight));
        QCOMPARE(readAll(file("giant.jpg")), bytes);
        QVERIFY2(maxResidentKb() - before < 64 * 1024, qPrintable(QString::number(maxResidentKb() - before)));
    }

    void pixelBudget_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<bool>("allowed");
        // 9921 * 14031 is about 139 million pixels and 16320 * 12240 about 200 million, both
        // allowed. 65500 * 4000 is about 262 million and is refused, so the limit lies between 200
        // and 262 million.
        QTest::newRow("A4 at 1200 dpi") << qint64(9921) << qint64(14031) << true;
        QTest::newRow("a 200 megapixel camera") << qint64(16320) << qint64(12240) << true;
        QTest::newRow("20000 square") << qint64(20000) << qint64(20000) << false;
        QTest::newRow("65500 square") << qint64(65500) << qint64(65500) << false;
        QTest::newRow("a long strip") << qint64(65500) << qint64(4000) << false;
        QTest::newRow("no size") << qint64(0) << qint64(10) << false;
    }
    void pixelBudget()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(bool, allowed);
        // An empty result means allowed. A non-empty one is the refusal text, and a zero dimension
        // is refused as well.
        QCOMPARE(CheckPixelBudget(width, height).isEmpty(), allowed);
    }

    // ---- rewriting

    void transparencyIsLaidOverWhite()
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The left half is opaque blue and the right half stays fully transparent.
        QPainter(&image).fillRect(0, 0, 16, 32, QColor(0, 0, 200));
        // Both encoder forms are checked, the one without a model and the one with a default
        // JpegModel.
        for (const QByteArray &jpeg : {EncodeJpeg(image), EncodeJpeg(image, JpegModel())}) {
            const QImage back = DecodeJpeg(jpeg).convertToFormat(QImage::Format_RGB32);
            const QColor clear = back.pixelColor(24, 16);
            // (24,16) lies in the transparent half, which must come out near white rather than
            // black.
            QVERIFY2(clear.red() > 245 && clear.green() > 245 && clear.blue() > 245, qPrintable(clear.name()));
            QVERIFY(back.pixelColor(8, 16).blue() > 180);
        }
    }

    void rewriteKeepsMetadataAndGrey_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::newRow("colour page") << false;
        QTest::newRow("grey page") << true;
    }
    void rewriteKeepsMetadataAndGrey()
    {
        QFETCH(bool, grey);
        JpegModel camera = cameraMetadata();
        camera.grey = grey;
        // 61 x 47 is not a multiple of the 8-pixel block size.
        QImage page = busyPicture(61, 47);
        if (grey)
            page = page.convertToFormat(QImage::Format_Grayscale8);
        writeAll(file("page.jpg"), EncodeJpeg(page, camera));
        const QByteArray original = readAll(file("page.jpg"));
        QCOMPARE(componentCount(original), grey ? 1 : 3);
        // There are four segments: EXIF, ICC, XMP and the comment, with no JFIF counted.
        QCOMPARE(metadataSegments(original).size(), 4);

        // A colour edit of the browser, a turn that needs re-encoding, a save of the zoom window.
        ImageOps::SavePictureInPlace(file("page.jpg"), ImageOps::Apply(ImageOps::LoadPicture(file("page.jpg")),
                                                                       ImageOps::ColourAdjust{10, 0, 0, 0, 1.0}));
        ImageOps::TurnInPlace(file("page.jpg"), Turn::RotateRight);
        PageSource source;
        const QByteArray turned = readAll(file("page.jpg"));
        const QImage shown = DecodeJpeg(turned);
        // The page is loaded as undamaged, and the white pixel below makes the saved picture
        // differ from the loaded one.
        source.Loaded(file("page.jpg"), turned, shown, false);
        QImage marked = shown.convertToFormat(QImage::Format_RGB32);
        marked.setPixel(0, 0, qRgb(255, 255, 255));
        source.Save(marked, file("page.jpg"));

        const QByteArray after = readAll(file("page.jpg"));
        // After three different writers the metadata segments must match the original exactly and
        // in order.
        QCOMPARE(metadataSegments(after), metadataSegments(original));
        QCOMPARE(componentCount(after), grey ? 1 : 3);
        // A right turn swaps the sides, so 61 x 47 becomes 47 x 61.
        QCOMPARE(DecodeJpeg(after).size(), QSize(47, 61));
        // A grey page that became colourful is written as colour.
        if (grey) {
            QImage red = DecodeJpeg(after).convertToFormat(QImage::Format_RGB32);
            // One red pixel is enough for the save to write three components again.
            red.setPixel(3, 3, qRgb(255, 0, 0));
            ImageOps::SavePictureInPlace(file("page.jpg"), red);
            QCOMPARE(componentCount(readAll(file("page.jpg"))), 3);
        }
    }

    void capturedPagesStayThreeComponents()
    {
        // Unlike EncodeJpeg with a grey model, SaveJpeg writes even a greyscale picture with three
        // components.
        SaveJpeg(busyPicture(32, 32).convertToFormat(QImage::Format_Grayscale8), file("captured.jpg"));
        QCOMPARE(componentCount(readAll(file("captured.jpg"))), 3);
    }

    // ---- lossless turns

    void fourTurnsGiveBackTheSamePage_data()
    {
        QTest::addColumn<QList<Turn>>("turns");
        QTest::addColumn<bool>("grey");
        // Each list composes to no change. Four quarter turns make a full turn, and a half turn
        // with a mirror, or a quarter turn with a mirror, is a reflection that undoes itself when
        // repeated.
        const QList<Turn> right(4, Turn::RotateRight);
        const QList<Turn> mixed{Turn::Rotate180, Turn::FlipHorizontal, Turn::Rotate180, Turn::FlipHorizontal};
        const QList<Turn> left{Turn::RotateLeft, Turn::FlipVertical, Turn::RotateLeft, Turn::FlipVertical};
        QTest::newRow("four rotations right") << right << false;
        QTest::newRow("two half turns and two mirrors") << mixed << false;
        QTest::newRow("left turns and vertical mirrors") << left << false;
        QTest::newRow("grey page, four rotations") << right << true;
    }
    void fourTurnsGiveBackTheSamePage()
    {
        QFETCH(QList<Turn>, turns);
        QFETCH(bool, grey);
        JpegModel camera = cameraMetadata();
        camera.grey = grey;
        // 64 and 48 are both multiples of 16, so every turn can move whole blocks. The exact
        // QCOMPARE after the turns holds only if nothing was re-encoded.
        QImage page = busyPicture(64, 48);
        if (grey)
            page = page.convertToFormat(QImage::Format_Grayscale8);
        writeAll(file("page.jpg"), EncodeJpeg(page, camera));
        const QByteArray original = readAll(file("page.jpg"));
        const QImage before = decodeFile(file("page.jpg"));

        for (Turn t : turns)
            ImageOps::TurnInPlace(file("page.jpg"), t);

        const QByteArray after = readAll(file("page.jpg"));
        QCOMPARE(decodeFile(file("page.jpg")), before);
        QCOMPARE(metadataSegments(after), metadataSegments(original));
        QCOMPARE(componentCount(after), grey ? 1 : 3);
    }

    void eachTurnMovesThePixels_data()
    {
        QTest::addColumn<Turn>("turn");
        QTest::newRow("left") << Turn::RotateLeft;
        QTest::newRow("180") << Turn::Rotate180;
        QTest::newRow("right") << Turn::RotateRight;
        QTest::newRow("mirror horizontally") << Turn::FlipHorizontal;
        QTest::newRow("mirror vertically") << Turn::FlipVertical;
    }
    void eachTurnMovesThePixels()
    {
        QFETCH(Turn, turn);
        writeAll(file("page.jpg"), EncodeJpeg(busyPicture(64, 48)));
        const QImage before = decodeFile(file("page.jpg"));
        ImageOps::TurnInPlace(file("page.jpg"), turn);
        const QImage after = decodeFile(file("page.jpg"));
        // The expected picture comes from the pixel-level turn of the decoded page before turning.
        const QImage expected = ImageOps::Apply(before, turn).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(after.size(), expected.size());
        // The coefficients move exactly; only the decoder's smoothing of the colour planes, which
        // leans one way, differs by a step or two.
        int worst = 0;
        // RGB888 scanlines hold width * 3 bytes, so every channel of every pixel is compared.
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width() * 3; ++x)
                worst = std::max(worst, std::abs(after.constScanLine(y)[x] - expected.constScanLine(y)[x]));
        QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
    }

    void sizesOffTheBlockGridAreReencodedNotTrimmed_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Turn>("turn");
        // These rows put the width off the grid, the width alone, and the height alone.
        QTest::newRow("61 x 47, right") << QSize(61, 47) << Turn::RotateRight;
        QTest::newRow("61 x 48, mirror horizontally") << QSize(61, 48) << Turn::FlipHorizontal;
        QTest::newRow("64 x 47, 180") << QSize(64, 47) << Turn::Rotate180;
    }
    void sizesOffTheBlockGridAreReencodedNotTrimmed()
    {
        QFETCH(QSize, size);
        QFETCH(Turn, turn);
        const QImage page = Pictures::Quadrants(size.width(), size.height());
        writeAll(file("page.jpg"), EncodeJpeg(page, cameraMetadata()));
        const QByteArray original = readAll(file("page.jpg"));
        const QImage before = decodeFile(file("page.jpg"));
        ImageOps::TurnInPlace(file("page.jpg"), turn);
        const QImage after = decodeFile(file("page.jpg"));
        const QImage expected = ImageOps::Apply(before, turn);
        QCOMPARE(after.size(), expected.size());
        // A re-encode changes pixels, so the check is on where the colour quarters lie. The equal
        // sizes above show that no edge was trimmed away.
        QCOMPARE(Pictures::ReadQuadrants(after), Pictures::ReadQuadrants(expected));
        QCOMPARE(metadataSegments(readAll(file("page.jpg"))), metadataSegments(original));
    }

    void turnsComposeLikeThePixels()
    {
        using JpegTransform::Op;
        // A 5 x 3 sample is not square, so a transpose, the rotations and the mirrors all give
        // different results. The eight ops are checked in all 64 ordered pairs.
        const QImage sample = busyPicture(5, 3);
        const Op all[] = {Op::None,       Op::FlipHorizontal, Op::FlipVertical, Op::Transpose,
                          Op::Transverse, Op::RotateRight,    Op::Rotate180,    Op::RotateLeft};
        for (Op a : all)
            for (Op b : all)
                QCOMPARE(JpegTransform::Apply(sample, JpegTransform::Then(a, b)),
                         JpegTransform::Apply(JpegTransform::Apply(sample, a), b));
    }

    void zoomSaveOfATurnedPageLosesNothing()
    {
        writeAll(file("page.jpg"), EncodeJpeg(busyPicture(64, 48), cameraMetadata()));
        const QByteArray original = readAll(file("page.jpg"));
        const QImage before = decodeFile(file("page.jpg"));
        PageSource source;
        QImage shown = DecodeJpeg(original);
        // Loaded records the original bytes. Each Turned call tells the source about the quarter
        // turn applied to the shown picture before it is saved.
        source.Loaded(file("page.jpg"), original, shown, false);
        // Four saves, each after a quarter turn of the shown picture.
        for (int i = 0; i < 4; ++i) {
            shown = JpegTransform::Apply(shown, JpegTransform::Op::RotateRight);
            source.Turned(JpegTransform::Op::RotateRight);
            source.Save(shown, file("page.jpg"));
        }
        // An exact match after four saves holds only if each save turned the stored page
        // losslessly rather than re-encoding it.
        QCOMPARE(decodeFile(file("page.jpg")), before);
        QCOMPARE(metadataSegments(readAll(file("page.jpg"))), metadataSegments(original));
        // Saving an unchanged page writes it as it was.
        source.Save(shown, file("page.jpg"));
        QCOMPARE(decodeFile(file("page.jpg")), before);
    }
};

TARVOK_TEST_MAIN(TestPageFiles)
#include "tst_pagefiles.moc"
