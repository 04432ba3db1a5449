// Reading a page for the image view away from the widgets: the scale a page is shown at first and
// the scale the pixel budget allows, and decoding into the memory of the page shown before.

#include "platform/imageview/PageLoad.h"
#include "platform/imaging/PageCodec.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace pageload;

namespace {

// Builds a solid RGB32 picture, so any pixel of a decode can be checked against one colour; RGB32
// is also the format the decodes below must return.
QImage Plain(const QColor &color, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

class TestPageLoad : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a declared page size and the denominator BudgetDenominator must pick. A4 at
    // 1200 dpi (about 139 million pixels) still fits whole, while 16000 square (256 million) needs
    // a half, so the budget lies between them. The last row shows that past 1/8 the answer stays
    // 8, unlike ScaleWithinBudget in the codec tests, which gives 0 there.
    void theBudgetAllowsTheLargestScaleWithinIt_data()
    {
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<int>("denominator");
        QTest::newRow("A4 at 300 dpi") << QSize(2480, 3508) << 1;
        QTest::newRow("A4 at 1200 dpi") << QSize(9921, 14031) << 1;
        QTest::newRow("just over: 16000 square") << QSize(16000, 16000) << 2;
        QTest::newRow("A3 at 2400 dpi") << QSize(28066, 39685) << 4;
        QTest::newRow("65500 square") << QSize(65500, 65500) << 8;
        QTest::newRow("beyond every scale") << QSize(200000, 200000) << 8;
    }
    void theBudgetAllowsTheLargestScaleWithinIt()
    {
        QFETCH(QSize, declared);
        QFETCH(int, denominator);
        QCOMPARE(BudgetDenominator(declared), denominator);
    }

    // FitDenominator picks the largest denominator whose reduced page still covers the page fitted
    // into the room. A4 in 800 x 600 has zoom min(1, 800/2480, 600/3508) ≈ 0.171, so the fitted
    // page is about 424 x 600. A quarter, 620 x 877, covers it; an eighth, 310 x 439, does not,
    // hence 4.
    void theFirstPictureCoversTheFittedPage_data()
    {
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<int>("denominator");
        QTest::newRow("A4 in a small window") << QSize(2480, 3508) << QSize(800, 600) << 4;
        QTest::newRow("A4 on a full HD screen") << QSize(2480, 3508) << QSize(1920, 1040) << 2;
        QTest::newRow("A4 on a 4K screen") << QSize(2480, 3508) << QSize(3840, 2100) << 1;
        QTest::newRow("a page smaller than the room") << QSize(60, 40) << QSize(800, 600) << 1;
        QTest::newRow("a photo in a thumbnail-sized room") << QSize(4000, 3000) << QSize(200, 150) << 8;
        QTest::newRow("no room yet") << QSize(2480, 3508) << QSize() << 1;
    }
    void theFirstPictureCoversTheFittedPage()
    {
        QFETCH(QSize, declared);
        QFETCH(QSize, room);
        QFETCH(int, denominator);
        const int d = FitDenominator(declared, room);
        QCOMPARE(d, denominator);
        // With no room there is no fitted size to check the reduced page against.
        if (room.isEmpty())
            return;
        // The reduced page is never smaller than the page as the view draws it (or than the page).
        const double zoom =
            std::min({1.0, double(room.width()) / declared.width(), double(room.height()) / declared.height()});
        // (n + d - 1) / d is the reduced side rounded up, as a scaled JPEG decode gives it; the
        // ceiling of side times zoom is the side as drawn.
        QVERIFY((declared.width() + d - 1) / d >= std::ceil(declared.width() * zoom));
        QVERIFY((declared.height() + d - 1) / d >= std::ceil(declared.height() * zoom));
    }

    void aLargeJpegShowsFirstReducedThenWhole()
    {
        const QByteArray jpeg = PageCodec::EncodeJpeg(Plain(QColor(0, 0, 200), 1600, 1200));
        Request request;
        request.path = QStringLiteral("page.jpg");
        request.fitRoom = QSize(300, 200);
        const QImage first = Preview(jpeg, request);
        // 1600 x 1200 in 300 x 200 is fitted to about 267 x 200. A quarter, 400 x 300, covers
        // that; an eighth, 200 x 150, would not.
        QCOMPARE(first.size(), QSize(400, 300));
        QCOMPARE(first.format(), QImage::Format_RGB32); // drawn as it is
        const Result whole = Decode(jpeg, request);
        QCOMPARE(whole.picture.size(), QSize(1600, 1200));
        QCOMPARE(whole.fullSize, QSize(1600, 1200));
        QCOMPARE(whole.denominator, 1);
        QVERIFY(!whole.note.damaged);

        // No first picture where it would save little, or for another format.
        request.fitRoom = QSize(1000, 800);
        // In 1000 x 800 the page is drawn at 1000 x 750. Even a half (800 x 600) falls short, so
        // the denominator would be 1 and no preview is made.
        QVERIFY(Preview(jpeg, request).isNull());
        request.fitRoom = QSize(300, 200);
        // PNG bytes get no preview, even in a room where a JPEG gets one.
        QVERIFY(Preview(PageCodec::EncodePng(Plain(Qt::red, 1600, 1200)), request).isNull());
        request.fitRoom = QSize();
        QVERIFY(Preview(jpeg, request).isNull());
    }

    // Decode takes the picture shown last as a third argument and can write the new page into its
    // pixel memory instead of allocating anew.
    void theNextPageIsDecodedIntoTheMemoryOfTheLast()
    {
        const QByteArray blue = PageCodec::EncodeJpeg(Plain(QColor(0, 0, 200), 1240, 1754));
        const QByteArray green = PageCodec::EncodeJpeg(Plain(QColor(0, 200, 0), 1240, 1754));
        Request request;
        request.path = QStringLiteral("page.jpg");
        QImage shown = Decode(blue, request).picture;
        QCOMPARE(shown.format(), QImage::Format_RGB32);
        // The address is kept to prove below that the next decode wrote into the same pixels.
        const uchar *memory = shown.constBits();
        // Moved in, so nothing else holds those pixels.
        const QImage next = Decode(green, request, std::move(shown)).picture;
        QCOMPARE(next.constBits(), memory);
        QCOMPARE(next.pixelColor(600, 900).green(), 200);

        // A picture that something else still holds is left alone.
        QImage held = next;
        // held shares its pixels with next, so writing into them would change held too; the decode
        // gets fresh memory instead.
        const QImage third = Decode(blue, request, held).picture;
        QVERIFY(third.constBits() != memory);
        QCOMPARE(third.pixelColor(600, 900).blue(), 200);
        QCOMPARE(held.pixelColor(600, 900).green(), 200);
        // And one of another size is not used.
        const QImage small = Decode(PageCodec::EncodeJpeg(Plain(Qt::red, 100, 80)), request, QImage(third)).picture;
        QCOMPARE(small.size(), QSize(100, 80));
    }
};

TARVOK_TEST_MAIN(TestPageLoad)
#include "tst_pageload.moc"
