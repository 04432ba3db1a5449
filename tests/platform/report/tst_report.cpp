/*
 * Tests the report library from end to end: how it reads numbers and colours, loads templates from
 * plain, compressed or malformed bytes, decodes embedded and linked pictures, saves templates
 * back, lays bands out into prepared pages, renders them and exports PDF. The helpers in the
 * anonymous namespace build the fixtures. Template wraps page children in a one-page A4 template,
 * and PropData, Bmp and U32 assemble embedded picture bytes by hand. The rendering checks sample
 * pixels through At and DarkPixels, which take positions relative to the printable area. Each test
 * builds its own Report and writes its files into the temporary folder held by the test object,
 * and the layout tests call PrepareReport before they read PreparedPages, render or export.
 */
#include "platform/imaging/PageCodec.h"
#include "platform/report/Report.h"
#include "platform/report/ReportFile.h"
#include "platform/report/ReportGraphic.h"
#include "platform/report/ReportPrinter.h"
#include "platform/report/ReportValues.h"
#include "platform/core/Error.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QtEndian>

#include <sys/stat.h>

using namespace report;

namespace {

// Template units. At and DarkPixels add this to both coordinates, so tests give positions from the
// corner of the printable area instead of the paper edge.
const double Margin = 10 * UnitsPerMm; // every fixture page has 10 mm margins

// A one-page A4 template around `page` (the page's children).
QByteArray Template(const QString &page, const QString &rootAttributes = {}, const QString &pageAttributes = {})
{
    // The three arguments fill %1 (root attributes), %2 (page attributes) and %3 (page children),
    // in that order. The variable named " Cat" gives findsPagesBandsAndObjectsByName a name that
    // exists in the file but is not an object.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
                          "<TfrxReport Version=\"6.9.3\" %1><Datasets/><Variables><item Name=\" Cat\"/></Variables>"
                          "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                          "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" %2>%3"
                          "</TfrxReportPage></TfrxReport>")
        .arg(rootAttributes, pageAttributes, page)
        .toUtf8();
}

// `levels` child bands, each inside the one before.
QByteArray Nested(int levels)
{
    QByteArray inner;
    // Each level adds a 20-character opening tag and a 12-character closing tag, so 40 bytes per
    // level covers both. Nested(100000) comes to about 3.2 MB.
    inner.reserve(levels * 40);
    // All the opening tags come first and then all the closing tags, so the result is a chain
    // `levels` deep inside the page element, not a row of siblings.
    for (int i = 0; i < levels; ++i)
        inner += "<TfrxChild Name=\"C\">";
    for (int i = 0; i < levels; ++i)
        inner += "</TfrxChild>";
    return Template(QString::fromLatin1(inner));
}

QImage Solid(const QColor &colour, int w = 40, int h = 30)
{
    // RGB32 has no alpha, so every pixel is exactly the given colour and sampled colours compare
    // straight against it. The default 40 x 30 is the size embeddedPicturesOfEveryClass expects
    // back.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A fixture that cannot be written stops the whole run through qFatal, so a later assertion
    // never fails for the wrong reason. A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a fixture");
    return path;
}

QByteArray Bmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes with Qt's own BMP writer into memory, because the PageCodec encoders used here
    // produce only JPEG and PNG.
    image.save(&buffer, "BMP");
    return bytes;
}

QByteArray U32(quint32 v)
{
    QByteArray b(4, '\0');
    // Least significant byte first, so U32(1) gives 01 00 00 00. This is the length field of the
    // hand-built picture property.
    qToLittleEndian(v, b.data());
    return b;
}

// A picture property written out by hand, as the report designer stores it.
QString PropData(const QByteArray &className, const QByteArray &graphicData)
{
    // The payload is one byte holding the class name's length, then the name, then the graphic
    // bytes. char(size) can hold the length only for names shorter than 256 bytes, and every class
    // name used here is.
    const QByteArray payload = QByteArray(1, char(className.size())) + className + graphicData;
    // A fixed prefix for the property name comes first, then the payload length as four
    // little-endian bytes, then the payload. The whole thing is written as uppercase hex, the text
    // form DecodePropData is given in the tests.
    return QString::fromLatin1(
        (QByteArray("\x04") + "Data" + QByteArray(1, 0x0A) + U32(quint32(payload.size())) + payload).toHex().toUpper());
}

bool Near(QColor a, QColor b, int tolerance = 12)
{
    // Compares red, green and blue only, each within `tolerance`, and ignores alpha. The slack
    // absorbs JPEG loss and anti-aliasing: a decoded 226, 18, 22 differs from 220, 20, 20 by 6, 2
    // and 2, so it still counts.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Colour of the rendered page at a point of the printable area (template units).
QColor At(const QImage &page, double x, double y)
{
    // Rounds to the nearest pixel, so it expects a render with one template unit per pixel, as at
    // 96 dpi. The test that renders at other resolutions scales its own coordinates instead.
    return page.pixelColor(int(std::lround(Margin + x)), int(std::lround(Margin + y)));
}

int DarkPixels(const QImage &page, const QRectF &area)
{
    int dark = 0;
    // The area is shifted by the margin, widened to whole pixels and clipped to the page, so an
    // area that reaches past the paper never reads outside the image. QRect's right and bottom
    // edges are inclusive, hence the <= in both loops.
    const QRect r = area.translated(Margin, Margin).toAlignedRect() & page.rect();
    // Any pixel with a grey value below 110 counts as ink. Anti-aliased edges lighter than that
    // are left out, so a count is a lower bound of what was drawn.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(page.pixel(x, y)) < 110)
                ++dark;
    return dark;
}

int CountPdfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    // Every "/Type /Pages" also contains "/Type /Page", so the page-tree entries are subtracted:
    // three pages under one tree count 4 - 1 = 3. An unreadable file gives -1, which never equals
    // an expected page count.
    return int(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}

} // namespace

// `dir` is a temporary folder shared by every test and removed along with the object. Names such
// as page.jpg or out.pdf are therefore reused and overwritten from row to row.
class TestReport : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // Both a decimal point and a decimal comma must parse, with or without an exponent, and so
    // must a plain integer.
    void valuesReadBothLocales_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "18.89765" << 18.89765;
        QTest::newRow("comma") << "18,89765" << 18.89765;
        QTest::newRow("exponent") << "5E-8" << 5e-8;
        QTest::newRow("comma and exponent") << "-3,68E-6" << -3.68e-6;
        QTest::newRow("integer") << "718" << 718.0;
    }
    void valuesReadBothLocales()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        bool ok = false;
        // -1 is the value returned on failure. Checking the exact value together with `ok` tells a
        // real result apart from that default.
        QCOMPARE(ParseFloat(text, -1, &ok), value);
        QVERIFY(ok);
    }

    // The integer holds red in its low byte and blue in its third byte, as rows "255" and
    // "16711680" show. The listed negative numbers and 536870911 must map to the fixed colours
    // given in their rows.
    void coloursAreWindowsIntegers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red") << "255" << QColor(255, 0, 0);
        QTest::newRow("blue") << "16711680" << QColor(0, 0, 255);
        QTest::newRow("grey") << "8421504" << QColor(128, 128, 128);
        QTest::newRow("none") << "536870911" << QColor(Qt::transparent);
        QTest::newRow("window") << "-16777211" << QColor(Qt::white);
        QTest::newRow("window text") << "-16777208" << QColor(Qt::black);
        QTest::newRow("button face") << "-16777201" << QColor(0xF0, 0xF0, 0xF0);
    }
    void coloursAreWindowsIntegers()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        // Magenta is the fallback and no row expects it, so a row that fails to parse shows up as
        // a mismatch. rgba() includes alpha, so the "none" row also checks that it comes back
        // fully transparent.
        const QColor read = ParseColor(text, Qt::magenta);
        QCOMPARE(read.rgba(), colour.rgba());
    }

    // Every row holds the same memo, whose text and Left must come out unchanged whatever
    // encoding, compression or trailing bytes surround it.
    void loadsWhatRealFilesHold_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("memoText");
        QTest::addColumn<double>("memoLeft");

        // &#13;&#10; is a CR LF pair inside the attribute. The expected text has a single \n, so a
        // line break is read as one newline.
        const QByteArray plain = Template("<TfrxMemoView Name=\"M1\" Left=\"18.89765\" Top=\"5\" Width=\"100\" "
                                          "Height=\"20\" Text=\"a&#13;&#10;b\"/>");
        QTest::newRow("plain") << plain << "a\nb" << 18.89765;
        QTest::newRow("decimal commas")
            << Template("<TfrxMemoView Name=\"M1\" Left=\"18,89765\" Top=\"5\" Width=\"100\" Height=\"20\" "
                        "Text=\"x\"/>")
            << "x" << 18.89765;
        QTest::newRow("gzip") << Gzip(plain) << "a\nb" << 18.89765;
        // A UTF-8 byte order mark in front of the declaration must be skipped.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + plain << "a\nb" << 18.89765;
        // Bytes after the root element must be ignored even when they are not XML; the bare & here
        // would stop a strict parser.
        QTest::newRow("designer state after the report") << plain + "\r\n<Designer><State Size=\"1\"/>garbage & more"
                                                         << "a\nb" << 18.89765;
        // A template that stores the text under the older Memo.Text name still gives that text
        // through Text().
        QTest::newRow("old memo text") << Template("<TfrxMemoView Name=\"M1\" Left=\"1\" Memo.Text=\"old\"/>") << "old"
                                       << 1.0;
        // Numeric and named references both decode: &#60; and &lt; each give <, so the text
        // becomes <<"&.
        QTest::newRow("entities") << Template("<TfrxMemoView Name=\"M1\" Left=\"1\" Text=\"&#60;&lt;&#34;&amp;\"/>")
                                  << "<<\"&" << 1.0;
        // A non-Unicode build: memo texts UTF-8, other strings single-byte (0xE9 is é, 0x80 the euro sign).
        QByteArray legacy = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                       "<TfrxReport><TfrxReportPage Name=\"Page1\" Font.Name=\"Caf\xE9\x80\">"
                                       "<TfrxMemoView Name=\"M1\" Left=\"2\" Text=\"") +
                            QString::fromUtf8("سلام").toUtf8() + "\"/></TfrxReportPage></TfrxReport>";
        QTest::newRow("non-Unicode build") << legacy << QString::fromUtf8("سلام") << 2.0;
    }
    void loadsWhatRealFilesHold()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, memoText);
        QFETCH(double, memoLeft);
        Report report;
        report.LoadFromData(bytes, QStringLiteral("fixture.fr3"));
        // FindObject returns null for an unknown name, so the pointer is checked before any view
        // is built on it.
        Node *memo = report.FindObject(u"M1");
        QVERIFY(memo);
        QCOMPARE(AsMemo(memo).Text(), memoText);
        // Bounds gives the value as written in template units, so the comma row must yield the
        // same 18.89765 as the point row.
        QCOMPARE(Bounds(*memo).left(), memoLeft);
        // Only this row sets a font name on the page, so only this row checks it.
        if (QString(QTest::currentDataTag()) == QLatin1String("non-Unicode build"))
            QCOMPARE(report.FindObject(u"Page1")->value(u"Font.Name"), QString::fromUtf8("Café€"));
    }

    void malformedFilesGiveAClearError_data()
    {
        // Each reason is a substring of the expected message. The "not XML" row has an empty
        // reason, so that row only checks that the path is named.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = Template("<TfrxMemoView Name=\"M1\"/>");
        QTest::newRow("empty") << QByteArray() << "empty";
        QTest::newRow("blanks only") << QByteArray(" \r\n ") << "empty";
        QTest::newRow("not XML") << QByteArray("this is not a report") << "";
        // Half of a valid template, like the crossed tags, must give an error that mentions a
        // line.
        QTest::newRow("truncated") << good.left(good.size() / 2) << "line";
        QTest::newRow("tags crossed") << QByteArray("<TfrxReport><TfrxReportPage></TfrxReport></TfrxReportPage>")
                                      << "line";
        // Well-formed XML whose root is not the report element is refused, and the message names
        // the root it found.
        QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><html><body/></html>") << "<html>";
        // The first 40 bytes of a real gzip stream, and the gzip magic followed by junk, must both
        // fail as compressed data rather than as XML.
        QTest::newRow("damaged gzip") << Gzip(good).left(40) << "compressed";
        QTest::newRow("gzip of garbage") << QByteArray("\x1F\x8B\x08\x00garbagegarbage") << "compressed";
        // An empty page with the dot-matrix flag on the root is refused by name.
        QTest::newRow("dot-matrix") << Template("", "DotMatrixReport=\"True\"") << "dot-matrix";
        // A chain of 100000 nested bands, plain or compressed, must be refused for its depth.
        QTest::newRow("nested 100000 deep") << Nested(100000) << "nest more than 256 levels";
        QTest::newRow("nested 100000 deep, compressed") << Gzip(Nested(100000)) << "nest more than 256 levels";
        // A small file that unpacks to 100 MB of blanks inside the template.
        QByteArray blanks = Template("");
        // Put before <Datasets/>, the blanks are whitespace between elements, so the unpacked text
        // stays valid XML and only its size can make it fail.
        blanks.insert(blanks.indexOf("<Datasets/>"), QByteArray(100 * 1024 * 1024, ' '));
        const QByteArray bomb = Gzip(blanks);
        // Checks the fixture itself: 100 MB of one repeated byte compresses to under 1 MB, so the
        // limit has to apply to the unpacked size, not the file size.
        QVERIFY(bomb.size() < 1024 * 1024);
        QTest::newRow("gzip bomb") << bomb << "unpacks to more than 64 MB";
    }
    void malformedFilesGiveAClearError()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // The bytes go to disk because the error must carry the file path, which only LoadFromFile
        // has.
        const QString path = WriteFile(dir, QStringLiteral("bad.fr3"), bytes);
        Report report;
        // A good report is loaded first, so the end of the test can tell whether the failed load
        // changed anything.
        report.LoadFromData(Template("<TfrxMemoView Name=\"Kept\"/>"), QStringLiteral("kept.fr3"));
        try {
            report.LoadFromFile(path);
            QFAIL("no error for a malformed template");
        } catch (const Error &e) {
            // QVERIFY2 prints the actual message when a check fails, which shows what the error
            // said instead.
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        // The report that was loaded before is untouched.
        QVERIFY(report.FindObject(u"Kept"));
        // FileName still names the earlier template, so a failed load does not take over the
        // report's file.
        QCOMPARE(report.FileName(), QString("kept.fr3"));
    }

    void nestingWithinTheLimitLoadsAndDeepTreesAreReleased()
    {
        Report report;
        // MaxTemplateNesting - 2 levels of children, plus the report and page elements around
        // them, bring the tree up to the limit without passing it.
        report.LoadFromData(Nested(MaxTemplateNesting - 2), QStringLiteral("deep.fr3"));
        QVERIFY(report.FindObject(u"C"));
        // A tree built by hand far deeper than any file may be is released without recursion.
        auto root = std::make_unique<Node>(QStringLiteral("TfrxReport"));
        Node *last = root.get();
        // append takes ownership of the new node and returns it, so `last` moves down one level
        // each time and builds a chain a million deep.
        for (int i = 0; i < 1000000; ++i)
            last = last->append(std::make_unique<Node>(QStringLiteral("TfrxChild")));
        root.reset(); // crashed with a stack overflow when each node freed its children itself
    }

    void absurdSizesAreReadWithinBounds()
    {
        Report report;
        // The fixture holds sizes past every bound. LoadFromFile returns true because the file
        // exists and loads.
        QVERIFY(report.LoadFromFile(QStringLiteral(TARVOK_FIXTURES "/absurd-sizes.fr3")));
        const PageSetup setup = PageSetupOf(*report.Pages().front());
        // Paper sizes and margins are clamped to plus or minus MaxPaperMm, and object values to
        // plus or minus MaxObjectUnits, each keeping its sign: a negative margin stays negative,
        // at its bound.
        QCOMPARE(setup.widthMm, MaxPaperMm);
        QCOMPARE(setup.heightMm, MaxPaperMm);
        QCOMPARE(setup.marginsMm.left(), -MaxPaperMm);
        QCOMPARE(setup.marginsMm.top(), 10.0); // sizes within bounds stay as written
        QCOMPARE(Bounds(*report.FindObject(u"Far")), QRectF(MaxObjectUnits, -MaxObjectUnits, MaxObjectUnits, 30));
        QCOMPARE(Num(*report.FindObject(u"Rows"), u"Height"), MaxObjectUnits);
        QCOMPARE(FontOf(*report.FindObject(u"Huge")).height, -MaxObjectUnits);
        QCOMPARE(Num(*report.FindObject(u"Wide"), u"Frame.Width"), MaxObjectUnits);
        // The clamped value, not the absurd original, is what gets written back.
        QVERIFY(report.SaveToData().contains("PaperWidth=\"2400\""));

        // The pages lay out and draw at the bounded size (converting the paper to pixels overflowed).
        report.PrepareReport();
        QCOMPARE(report.PreparedPages().Count(), 2);
        // Rendering at 9.6 dpi, a tenth of 96, keeps each image small. The expected side is the
        // clamped paper size converted from millimetres at that resolution.
        const int side = int(std::lround(MaxPaperMm / 25.4 * 9.6));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(report.PreparedPages().RenderImage(i, 9.6, i == 0).size(), QSize(side, side));
    }

    void missingFileIsNoError()
    {
        Report report;
        report.LoadFromData(Template("<TfrxMemoView Name=\"Kept\"/>"), QStringLiteral("kept.fr3"));
        // A path inside a folder that does not exist counts as missing: LoadFromFile returns false
        // and the loaded report stays as it was.
        QVERIFY(!report.LoadFromFile(dir.filePath(QStringLiteral("nowhere/P7.fr3"))));
        QVERIFY(report.FindObject(u"Kept"));
        // Something there that is no file is not taken for a missing one.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("P8.fr3")));
        QVERIFY_THROWS_EXCEPTION(Error, report.LoadFromFile(dir.filePath(QStringLiteral("P8.fr3"))));
        QVERIFY(report.FindObject(u"Kept"));
    }

    void findsPagesBandsAndObjectsByName()
    {
        Report report;
        report.LoadFromData(Template("<TfrxPageHeader Name=\"PageHeader1\" Height=\"50\">"
                                     "<TfrxMemoView Name=\"M1\"/></TfrxPageHeader>"
                                     "<TfrxPictureView Name=\"Picture1\"/>"),
                            QStringLiteral("f.fr3"));
        // The kind comes from the element class: page, band, memo or picture.
        QCOMPARE(KindOf(*report.FindObject(u"Page1")), Kind::Page);
        QCOMPARE(KindOf(*report.FindObject(u"PageHeader1")), Kind::Band);
        QCOMPARE(KindOf(*report.FindObject(u"M1")), Kind::Memo);
        QCOMPARE(KindOf(*report.FindObject(u"Picture1")), Kind::Picture);
        QVERIFY(!report.FindObject(u"Picture2"));
        QVERIFY(!report.FindObject(u" Cat")); // variables are no objects
        QVERIFY(!report.FindObject(u"m1"));   // names match exactly
        // With Picture1 taken, the next free name for the prefix is Picture2.
        QCOMPARE(report.UniqueName(QStringLiteral("Picture")), QString("Picture2"));
    }

    void typedViewsRefuseOtherClasses()
    {
        Report report;
        // The names are crossed, so the view must follow the element class, not the object name.
        report.LoadFromData(Template("<TfrxPictureView Name=\"M1\"/><TfrxMemoView Name=\"Picture1\"/>"),
                            QStringLiteral("f.fr3"));
        try {
            AsMemo(report.FindObject(u"M1"));
            QFAIL("a picture taken as a memo");
        } catch (const Error &e) {
            // The message quotes the object name and says what the object is not.
            QVERIFY(e.message().contains("\"M1\""));
            QVERIFY(e.message().contains("not a memo"));
        }
        QVERIFY_THROWS_EXCEPTION(Error, AsPicture(report.FindObject(u"Picture1")));
        // A null node, which FindObject returns for an unknown name, is refused with an Error too.
        QVERIFY_THROWS_EXCEPTION(Error, AsPicture(nullptr));
    }

    void memoTextKeepsItsLineBreaks()
    {
        Report report;
        report.LoadFromData(Template("<TfrxMemoView Name=\"M1\" Memo.Text=\"old\"/>"), QStringLiteral("f.fr3"));
        // The new text holds line breaks, quotes, markup characters and two trailing line breaks.
        AsMemo(report.FindObject(u"M1")).SetText(QStringLiteral("first\nsecond \"quoted\" <b>\n\n"));
        const QByteArray saved = report.SaveToData();
        // Written to the Text attribute: each \n becomes &#13;&#10;, quotes and angle brackets are
        // escaped, and the trailing line breaks do not reach the file.
        QVERIFY(saved.contains("Text=\"first&#13;&#10;second &quot;quoted&quot; &lt;b&gt;\""));
        // The older attribute is dropped, so the saved file holds only one text for the memo.
        QVERIFY(!saved.contains("Memo.Text"));
        Report again;
        again.LoadFromData(saved, QStringLiteral("saved.fr3"));
        QCOMPARE(AsMemo(again.FindObject(u"M1")).Text(), QString("first\nsecond \"quoted\" <b>"));
    }

    void embeddedPicturesOfEveryClass_data()
    {
        QTest::addColumn<QString>("propData");
        const QImage red = Solid(QColor(220, 20, 20));
        // The same red image as BMP, JPEG and PNG. The BMP and JPEG rows put their bytes after a
        // 4-byte length of their own, while the PNG rows follow the class name directly.
        const QByteArray bmp = Bmp(red), jpeg = PageCodec::EncodeJpeg(red), png = PageCodec::EncodePng(red);
        QTest::newRow("TBitmap") << PropData("TBitmap", U32(quint32(bmp.size())) + bmp);
        QTest::newRow("TJPEGImage") << PropData("TJPEGImage", U32(quint32(jpeg.size())) + jpeg);
        QTest::newRow("TPngImage") << PropData("TPngImage", png);
        QTest::newRow("TPNGObject") << PropData("TPNGObject", png);
        // An unknown class with seven junk bytes in front of the PNG, so the decoder has to find
        // the picture by its content.
        QTest::newRow("unknown class, found by its bytes") << PropData("TdxSmartImage", QByteArray(7, 'x') + png);
        // A property written by EncodePropData must read back through the same decoder as
        // hand-built ones.
        QTest::newRow("ours") << EncodePropData({GraphicKind::Jpeg, jpeg});
    }
    void embeddedPicturesOfEveryClass()
    {
        QFETCH(QString, propData);
        const QImage image = DecodePropData(propData);
        // Every row must decode to the 40 x 30 source, with red at its middle, whatever class
        // stored it.
        QCOMPARE(image.size(), QSize(40, 30));
        QVERIFY(Near(image.pixelColor(20, 15), QColor(220, 20, 20)));
    }

    void damagedEmbeddedPictureIsEmpty()
    {
        // Text that is not hex, and a JPEG class whose bytes are no JPEG, each give a null image,
        // not an exception.
        QVERIFY(DecodePropData(QStringLiteral("ZZZZ")).isNull());
        QVERIFY(DecodePropData(PropData("TJPEGImage", U32(8) + "notajpeg")).isNull());
    }

    // The file's bytes decide its format, and the extension only names it. Failing rows give a
    // substring the error must hold: the file name, the unknown extension, or the decoder's own
    // message.
    void pictureFilesLoadByContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("message");
        const QImage blue = Solid(QColor(20, 40, 210));
        QTest::newRow("jpg") << "page.jpg" << PageCodec::EncodeJpeg(blue) << true << "";
        QTest::newRow("JPEG upper case") << "page.JPEG" << PageCodec::EncodeJpeg(blue) << true << "";
        QTest::newRow("png") << "page.png" << PageCodec::EncodePng(blue) << true << "";
        QTest::newRow("bmp") << "page.bmp" << Bmp(blue) << true << "";
        QTest::newRow("png named jpg") << "wrong.jpg" << PageCodec::EncodePng(blue) << true << "";
        QTest::newRow("jpg named png") << "wrong.png" << PageCodec::EncodeJpeg(blue) << true << "";
        QTest::newRow("png with an unknown extension") << "page.xyz" << PageCodec::EncodePng(blue) << true << "";
        // Only the first 200 bytes of the JPEG, so decoding fails partway and the error names the
        // file.
        QTest::newRow("truncated jpg") << "cut.jpg" << PageCodec::EncodeJpeg(blue).left(200) << false << "cut.jpg";
        QTest::newRow("no picture, unknown extension") << "page.xyz" << QByteArray("no picture") << false << ".xyz";
        QTest::newRow("no picture named jpg") << "text.jpg" << QByteArray("no picture") << false << "Not a JPEG";
        QTest::newRow("missing file") << "" << QByteArray() << false << "absent.jpg";
    }
    void pictureFilesLoadByContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QFETCH(QString, message);
        // An empty name means no file is written, so the path points at absent.jpg, which does not
        // exist.
        const QString path = name.isEmpty() ? dir.filePath(QStringLiteral("absent.jpg")) : WriteFile(dir, name, bytes);
        Report report;
        report.LoadFromData(Template("<TfrxPictureView Name=\"Picture1\" Width=\"40\" Height=\"30\"/>"),
                            QStringLiteral("f.fr3"));
        PictureView picture = AsPicture(report.FindObject(u"Picture1"));
        if (loads) {
            // Succeeds for every loading row, including those whose extension names another format
            // or none at all.
            picture.LoadFromFile(path);
            QVERIFY(Near(picture.Image().pixelColor(20, 15), QColor(20, 40, 210)));
            // The picture now lives in the template: a saved copy shows it without the file.
            Report again;
            // Reloading the saved bytes in a fresh report shows the picture is stored in the
            // template itself.
            again.LoadFromData(report.SaveToData(), QStringLiteral("again.fr3"));
            QVERIFY(Near(PictureView(again.FindObject(u"Picture1")).Image().pixelColor(20, 15), QColor(20, 40, 210)));
        } else {
            try {
                picture.LoadFromFile(path);
                QFAIL("no error for a picture that cannot load");
            } catch (const Error &e) {
                QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            }
            // A failed load leaves the object with no picture at all.
            QVERIFY(!picture.HasPicture());
        }
    }

    // A 640 x 480 JPEG can decode at 1/8, 1/4, 1/2 or full size, and the smallest of these that
    // covers the wanted size both ways is used. 150 x 100 needs 1/4 (160 x 120). 321 x 100 is one
    // pixel wider than half (320), so the whole picture is decoded. A larger request never goes
    // above the natural size.
    void screenDecodesOnlyWhatItShows_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("an eighth covers it") << QSize(60, 40) << QSize(80, 60);
        QTest::newRow("a quarter") << QSize(150, 100) << QSize(160, 120);
        QTest::newRow("a half") << QSize(300, 200) << QSize(320, 240);
        QTest::newRow("more than a half") << QSize(321, 100) << QSize(640, 480);
        QTest::newRow("larger than the picture") << QSize(900, 700) << QSize(640, 480);
    }
    void screenDecodesOnlyWhatItShows()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, decoded);
        const QByteArray jpeg = PageCodec::EncodeJpeg(Solid(QColor(20, 40, 210), 640, 480));
        const QString path = WriteFile(dir, QStringLiteral("page.jpg"), jpeg);
        Report report;
        report.LoadFromData(Template("<TfrxPictureView Name=\"Picture1\" Width=\"40\" Height=\"30\"/>"),
                            QStringLiteral("f.fr3"));
        Node *node = report.FindObject(u"Picture1");
        PictureView picture = AsPicture(node);
        picture.LoadFromFile(path);
        // The file's own bytes stay in the object; the hex appears only when the template is written.
        QCOMPARE(node->graphic(u"Picture.PropData")->data, jpeg);
        // NaturalSize reports the full 640 x 480, however small an image ImageFor later decodes.
        QCOMPARE(picture.NaturalSize(), QSize(640, 480));
        const QImage shown = picture.ImageFor(wanted);
        QCOMPARE(shown.size(), decoded);
        QVERIFY(Near(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(20, 40, 210)));
        // ExtractGraphic on the attribute value gives back the same JPEG bytes, so storing the
        // picture does not re-encode it.
        QCOMPARE(ExtractGraphic(node->value(u"Picture.PropData")).data, jpeg);
        Report again;
        again.LoadFromData(report.SaveToData(), QStringLiteral("again.fr3"));
        // After a save and a reload the bytes are still the file's own, so saving does not
        // re-encode the JPEG either.
        QCOMPARE(again.FindObject(u"Picture1")->graphic(u"Picture.PropData")->data, jpeg);
        QCOMPARE(PictureView(again.FindObject(u"Picture1")).Image().size(), QSize(640, 480));
    }

    // The same scale choice as screenDecodesOnlyWhatItShows, but for a picture linked through
    // FileLink instead of embedded.
    void linkedPageIsDecodedAtTheScaleItIsDrawnAt_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("an eighth covers it") << QSize(60, 40) << QSize(80, 60);
        QTest::newRow("a half") << QSize(300, 200) << QSize(320, 240);
        QTest::newRow("the whole page") << QSize(900, 700) << QSize(640, 480);
    }
    void linkedPageIsDecodedAtTheScaleItIsDrawnAt()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, decoded);
        const QString path =
            WriteFile(dir, QStringLiteral("page.jpg"), PageCodec::EncodeJpeg(Solid(QColor(20, 40, 210), 640, 480)));
        Report report;
        report.LoadFromData(Template(QStringLiteral("<TfrxPictureView Name=\"Picture1\" Width=\"40\" Height=\"30\" "
                                                    "FileLink=\"%1\"/>")
                                         .arg(path)),
                            QStringLiteral("f.fr3"));
        // The picture is read through its path; nothing was loaded into the object.
        const PictureView picture = AsPicture(report.FindObject(u"Picture1"));
        QCOMPARE(picture.NaturalSize(), QSize(640, 480));
        const QImage shown = picture.ImageFor(wanted);
        QCOMPARE(shown.size(), decoded);
        QVERIFY(Near(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(20, 40, 210)));
    }

    void pageBeyondTheBudgetPrintsAtTheScaleThePrinterNeeds()
    {
        // 20000 x 14000 pixels, too many to decode whole: printed on a 200 x 140 frame at 96 and
        // 300 dpi, it is decoded at 1/8 and drawn, a board of light and dark squares.
        const QString path = QStringLiteral(TARVOK_FIXTURES "/page-20000x14000-arithmetic.jpg");
        Report report;
        report.LoadFromData(Template(QStringLiteral("<TfrxPictureView Name=\"Picture1\" Left=\"0\" Top=\"0\" "
                                                    "Width=\"200\" Height=\"140\" FileLink=\"%1\"/>")
                                         .arg(path)),
                            QStringLiteral("f.fr3"));
        const PictureView picture = AsPicture(report.FindObject(u"Picture1"));
        QCOMPARE(picture.NaturalSize(), QSize(20000, 14000));
        // For 3000 x 2000, 1/8 would give 2500 x 1750, which is too narrow, so 1/4 gives 5000 x
        // 3500.
        QCOMPARE(picture.ImageFor(QSize(3000, 2000)).size(), QSize(5000, 3500));
        report.PrepareReport();
        // At 96 dpi the 200 x 140 frame is 200 x 140 pixels, and at 300 dpi it is 625 x 437.5.
        // Both are covered by the 1/8 decode of 2500 x 1750.
        for (const double dpi : {96.0, 300.0}) {
            const QImage page = report.PreparedPages().RenderImage(0, dpi);
            const auto at = [&](double x, double y) {
                // One unit is dpi/96 pixels here, so At cannot be used. Truncating is fine for
                // sample points well inside a square.
                return page.pixelColor(int((Margin + x) * dpi / 96), int((Margin + y) * dpi / 96));
            };
            // Squares of about 25 x 17.5 units from the frame's corner.
            QVERIFY2(Near(at(12, 8), QColor(230, 230, 230)), qPrintable(QString::number(dpi)));
            // 200 / 8 = 25 and 140 / 8 = 17.5, so the board has eight squares each way. (12, 8)
            // lies in the first square, (37, 8) in the next one across, and (37, 26) one row down
            // from that, light again.
            QVERIFY2(Near(at(37, 8), QColor(40, 40, 40)), qPrintable(QString::number(dpi)));
            QVERIFY2(Near(at(37, 26), QColor(230, 230, 230)), qPrintable(QString::number(dpi)));
        }
    }

    void saveKeepsWhatItDoesNotKnow()
    {
        // The original holds things the library does not model: a root PropData, an unknown
        // property, a bar code, a data page, a dialog page with a control, script text and guides.
        const QByteArray original =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<TfrxReport Version=\"4.7.37\" PropData=\"0A0B0C\" ReportOptions.Name=\"Mine\" "
            "ScriptText.Text=\"begin&#13;&#10;end.\">"
            "<Datasets><item DataSet=\"x\"/></Datasets>"
            "<TfrxDataPage Name=\"Data\" Height=\"1000\" Width=\"1000\"/>"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" HGuides.Text=\"1&#13;&#10;2\">"
            "<TfrxMasterData Name=\"MasterData1\" Height=\"100,5\" Top=\"20\" Width=\"718,1107\" Unknown.Prop=\"keep "
            "me\">"
            "<TfrxBarCodeView Name=\"BarCode1\" Left=\"5\" Top=\"5\" Width=\"80\" Height=\"40\" BarType=\"bcCode128\"/>"
            "<TfrxMemoView Name=\"M1\" Left=\"1,5\" Top=\"2\" Width=\"3\" Height=\"4\" Text=\"1,5\" "
            "Highlight.Active=\"False\"/>"
            "</TfrxMasterData></TfrxReportPage>"
            "<TfrxDialogPage Name=\"Dialog1\"><TfrxButtonControl Name=\"Button1\" Caption=\"OK\"/></TfrxDialogPage>"
            "</TfrxReport>";
        Report report;
        report.LoadFromData(original, QStringLiteral("mine.fr3"));
        const QByteArray saved = report.SaveToData();
        // The declaration is written with standalone="no", though the original declaration had
        // none.
        QVERIFY(saved.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"));
        QVERIFY(saved.contains("PropData=\"0A0B0C\""));
        QVERIFY(saved.contains("Unknown.Prop=\"keep me\""));
        QVERIFY(saved.contains("<TfrxBarCodeView Name=\"BarCode1\""));
        QVERIFY(saved.contains("Caption=\"OK\""));
        QVERIFY(saved.contains("ScriptText.Text=\"begin&#13;&#10;end.\""));
        QVERIFY(saved.contains("<TfrxDataPage"));
        // Numbers go out with a point, texts that look like numbers stay as they are.
        QVERIFY(saved.contains("Height=\"100.5\" Top=\"20\" Width=\"718.1107\""));
        QVERIFY(saved.contains("Left=\"1.5\""));
        // A text that happens to read as a number keeps its comma.
        QVERIFY(saved.contains("Text=\"1,5\""));

        Report again;
        again.LoadFromData(saved, QStringLiteral("again.fr3"));
        // Element for element, attribute for attribute, in the same order.
        std::function<void(const Node &, const Node &)> same = [&](const Node &a, const Node &b) {
            QCOMPARE(a.tag, b.tag);
            QCOMPARE(a.attributes.size(), b.attributes.size());
            for (qsizetype i = 0; i < a.attributes.size(); ++i) {
                QCOMPARE(a.attributes[i].name, b.attributes[i].name);
                // Values may differ only where a decimal comma became a point.
                if (a.attributes[i].value != b.attributes[i].value) { // a number re-written with a point
                    QVERIFY(a.attributes[i].value.contains(u','));
                    QVERIFY(!b.attributes[i].value.contains(u','));
                    // The different fallbacks, -1 and -2, make this comparison fail if either side
                    // does not parse.
                    QCOMPARE(ParseFloat(a.attributes[i].value, -1), ParseFloat(b.attributes[i].value, -2));
                }
            }
            QCOMPARE(a.children.size(), b.children.size());
            for (size_t i = 0; i < a.children.size(); ++i)
                same(*a.children[i], *b.children[i]);
        };
        // `same` walks both trees in step: equal tags, attribute names in the same order, and the
        // same number of children, recursing into each pair.
        same(*report.Root(), *again.Root());

        // A value the program writes goes out with a point.
        SetBounds(*again.FindObject(u"M1"), QRectF(1.25, 2, 3, 4));
        QVERIFY(again.SaveToData().contains("Left=\"1.25\""));
    }

    void compressedTemplateStaysCompressed()
    {
        Report report;
        report.LoadFromData(Gzip(Template("<TfrxMemoView Name=\"M1\"/>")), QStringLiteral("gz.fr3"));
        const QByteArray saved = report.SaveToData();
        // The saved bytes start with the gzip magic, so a template loaded compressed is saved
        // compressed.
        QVERIFY(saved.startsWith("\x1F\x8B"));
        QVERIFY(Gunzip(saved).contains("Name=\"M1\""));
    }

    void saveToFileReplacesWholeFilesOnly()
    {
        Report report;
        report.LoadFromData(Template("<TfrxMemoView Name=\"M1\"/>"), QStringLiteral("f.fr3"));
        const QString path = dir.filePath(QStringLiteral("saved.fr3"));
        report.SaveToFile(path);
        // Saving moves FileName to the new path.
        QCOMPARE(report.FileName(), path);
        Report again;
        QVERIFY(again.LoadFromFile(path));
        QVERIFY(again.FindObject(u"M1"));
        // Saving into a folder that does not exist throws, and FileName keeps the last path that
        // was saved.
        QVERIFY_THROWS_EXCEPTION(Error, report.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.fr3"))));
        QCOMPARE(report.FileName(), path);
    }

    // A template saved again is rewritten in place, and never through a link.
    void savingATemplateAgainKeepsItsFileAndFollowsNoLink()
    {
        Report report;
        report.LoadFromData(Template("<TfrxMemoView Name=\"M1\"/>"), QStringLiteral("f.fr3"));
        const QString path = dir.filePath(QStringLiteral("P2.fr3"));
        report.SaveToFile(path);
        struct stat before {};
        // Records the inode before the second save.
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        report.LoadFromData(Template("<TfrxMemoView Name=\"M2\"/>"), QStringLiteral("f.fr3"));
        report.SaveToFile(path);
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        // The same inode before and after means the existing file was rewritten, not replaced by a
        // new file put in its place.
        QCOMPARE(after.st_ino, before.st_ino);
        Report again;
        QVERIFY(again.LoadFromFile(path));
        QVERIFY(again.FindObject(u"M2"));

        // An empty file reachable through a symbolic link. Saving to the link must refuse rather
        // than write through it, so the target stays at size 0.
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        QFile(victim).open(QIODevice::WriteOnly);
        const QString link = dir.filePath(QStringLiteral("P3.fr3"));
        QVERIFY(QFile::link(victim, link));
        try {
            report.SaveToFile(link);
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains("symbolic link"), qPrintable(e.message()));
        }
        QCOMPARE(QFileInfo(victim).size(), 0);
    }

    // Pictures land in their frames, on bands and on the page itself.
    void picturesLandInTheirFrames()
    {
        // Red as JPEG and green as PNG, both 80 x 60. Picture1's frame has the same size, while
        // Picture2's is twice as large and Stretched.
        const QString red = dir.filePath(QStringLiteral("red.jpg")), green = dir.filePath(QStringLiteral("green.png"));
        PageCodec::SaveJpeg(Solid(QColor(230, 20, 20), 80, 60), red);
        PageCodec::SavePng(Solid(QColor(20, 200, 40), 80, 60), green);
        Report report;
        report.LoadFromData(Template("<TfrxPageHeader Name=\"PageHeader1\" Height=\"100\">"
                                     "<TfrxPictureView Name=\"Picture1\" Left=\"100\" Top=\"10\" Width=\"80\" "
                                     "Height=\"60\"/></TfrxPageHeader>"
                                     "<TfrxPictureView Name=\"Picture2\" Left=\"300\" Top=\"500\" Width=\"160\" "
                                     "Height=\"120\" Stretched=\"True\"/>"),
                            QStringLiteral("f.fr3"));
        AsPicture(report.FindObject(u"Picture1")).LoadFromFile(red);
        AsPicture(report.FindObject(u"Picture2")).LoadFromFile(green);
        report.PrepareReport();
        QCOMPARE(report.PreparedPages().Count(), 1);
        const QImage page = report.PreparedPages().RenderImage(0, 96);
        // A4 at 96 dpi: 210 mm and 297 mm give 793.7 and 1122.5 pixels, rounded to 794 x 1123.
        QCOMPARE(page.size(), QSize(794, 1123));
        // Picture1 sits on the page header at the top of the page, so its frame spans 100..180 by
        // 10..70. The middle and points 2 units inside opposite corners must be red, and the same
        // holds for Picture2 at 300..460 by 500..620 in green. The points checked below lie 5
        // units outside each frame.
        QVERIFY(Near(At(page, 140, 40), QColor(230, 20, 20)));
        QVERIFY(Near(At(page, 102, 12), QColor(230, 20, 20)));
        QVERIFY(Near(At(page, 178, 68), QColor(230, 20, 20)));
        QVERIFY(Near(At(page, 380, 560), QColor(20, 200, 40)));
        QVERIFY(Near(At(page, 302, 502), QColor(20, 200, 40)));
        QVERIFY(Near(At(page, 458, 618), QColor(20, 200, 40)));
        // Nothing outside them.
        for (const QPointF p : {QPointF(95, 40), QPointF(185, 40), QPointF(140, 75), QPointF(295, 560),
                                QPointF(465, 560), QPointF(380, 625)})
            QVERIFY2(Near(At(page, p.x(), p.y()), Qt::white), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    }

    void pictureFitFollowsItsFlags_data()
    {
        // A 2:1 picture in a 100 x 100 frame at (0, 0).
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QPointF>("coloured");
        QTest::addColumn<QPointF>("white");
        // The picture is 60 x 30. Fit scales it to 100 x 50 at the top, and centred moves it to
        // 25..75. Fill stretches it to 100 x 100, and (150, 50) lies outside the frame. Natural
        // size keeps 60 x 30 in the corner, and centred puts it at 20..80 by 35..65.
        QTest::newRow("fit, top-left") << "" << QPointF(50, 25) << QPointF(50, 75);
        QTest::newRow("fit, centred") << "Center=\"True\"" << QPointF(50, 50) << QPointF(50, 10);
        QTest::newRow("fill") << "KeepAspectRatio=\"False\"" << QPointF(50, 90) << QPointF(150, 50);
        QTest::newRow("natural size") << "Stretched=\"False\"" << QPointF(30, 12) << QPointF(30, 40);
        QTest::newRow("natural size, centred")
            << "Stretched=\"False\" Center=\"True\"" << QPointF(50, 50) << QPointF(50, 30);
    }
    void pictureFitFollowsItsFlags()
    {
        QFETCH(QString, flags);
        QFETCH(QPointF, coloured);
        QFETCH(QPointF, white);
        const QString path = dir.filePath(QStringLiteral("wide.png"));
        PageCodec::SavePng(Solid(QColor(20, 40, 210), 60, 30), path);
        Report report;
        report.LoadFromData(
            Template(QStringLiteral("<TfrxPictureView Name=\"Picture1\" Width=\"100\" Height=\"100\" %1/>").arg(flags)),
            QStringLiteral("f.fr3"));
        AsPicture(report.FindObject(u"Picture1")).LoadFromFile(path);
        report.PrepareReport();
        // At is used on this render, so the default resolution has to map one unit to one pixel.
        const QImage page = report.PreparedPages().RenderImage(0);
        QVERIFY(Near(At(page, coloured.x(), coloured.y()), QColor(20, 40, 210)));
        QVERIFY(Near(At(page, white.x(), white.y()), Qt::white));
    }

    void memoTextLandsInsideTheMemo()
    {
        Report report;
        report.LoadFromData(Template("<TfrxReportTitle Name=\"Title\" Height=\"200\">"
                                     "<TfrxMemoView Name=\"M1\" Left=\"200\" Top=\"100\" Width=\"300\" Height=\"60\" "
                                     "RTLReading=\"True\" HAlign=\"haRight\" Font.Height=\"-20\" ParentFont=\"False\"/>"
                                     "</TfrxReportTitle>"),
                            QStringLiteral("f.fr3"));
        // The memo's frame in printable coordinates, used for every ink count below.
        const QRectF memo(200, 100, 300, 60);
        report.PrepareReport();
        QCOMPARE(DarkPixels(report.PreparedPages().RenderImage(0), memo), 0); // empty memo, no frame

        // Right-to-left text with digits on the first line and Latin text on the second.
        AsMemo(report.FindObject(u"M1")).SetText(QString::fromUtf8("پرونده ۱۲۳\nsecond line"));
        report.PrepareReport();
        const QImage page = report.PreparedPages().RenderImage(0);
        QVERIFY(DarkPixels(page, memo) > 100);
        // All the ink on the printable area lies inside the memo, so nothing is drawn outside its
        // frame.
        QCOMPARE(DarkPixels(page, QRectF(0, 0, 718, 1047)), DarkPixels(page, memo));
        // Right-aligned: the right half holds more ink than the left.
        QVERIFY(DarkPixels(page, QRectF(350, 100, 150, 60)) > DarkPixels(page, QRectF(200, 100, 150, 60)));
        // Two lines: ink in the upper and in the lower half.
        QVERIFY(DarkPixels(page, QRectF(200, 100, 300, 28)) > 0);
        // The halves split at 128, which is 28 units below the memo's top.
        QVERIFY(DarkPixels(page, QRectF(200, 128, 300, 32)) > 0);
    }

    void expressionsAreWorkedOut()
    {
        Report report;
        // RowCount gives three rows. The second memo turns expressions off, so its brackets stay
        // as written on every row.
        report.LoadFromData(Template("<TfrxMasterData Name=\"Data\" Height=\"400\" RowCount=\"3\">"
                                     "<TfrxMemoView Name=\"Row\" Width=\"300\" Height=\"20\" "
                                     "Text=\"[Line#]: page [Page#] of [TotalPages#], [Unknown] [Date]\"/>"
                                     "<TfrxMemoView Name=\"Raw\" Top=\"30\" Width=\"300\" Height=\"20\" "
                                     "AllowExpressions=\"False\" Text=\"[Page#]\"/></TfrxMasterData>"),
                            QStringLiteral("f.fr3"));
        report.PrepareReport();
        const PreparedReport &out = report.PreparedPages();
        QCOMPARE(out.Count(), 2); // two rows of 400 fit on the 1047-unit page
        // Each Row text is cut to its first six words, "1: page 1 of 2, [Unknown]", leaving out
        // the date, whose format depends on the locale.
        QStringList texts;
        for (const PreparedPage &page : out.pages)
            for (const PreparedObject &o : page.objects)
                if (o.node->name() == u"Row")
                    texts << o.text.section(u' ', 0, 5);
                else
                    QCOMPARE(o.text, QString("[Page#]"));
        // Line# counts rows across pages, while Page# and TotalPages# follow the page each row
        // lands on. An unknown name stays in brackets.
        QCOMPARE(texts,
                 QStringList({"1: page 1 of 2, [Unknown]", "2: page 1 of 2, [Unknown]", "3: page 2 of 2, [Unknown]"}));
        const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        // [Date] expands to today's date in the system locale's short format, at the end of the
        // first row's text.
        QVERIFY(out.pages[0].objects[0].text.endsWith(date));
    }

    void bandsFlowOverPages()
    {
        Report report;
        report.LoadFromData(
            Template("<TfrxReportTitle Name=\"Title\" Height=\"50\" Top=\"0\"><TfrxMemoView Name=\"T\"/>"
                     "</TfrxReportTitle>"
                     "<TfrxPageHeader Name=\"Header\" Height=\"30\" Top=\"60\"><TfrxMemoView Name=\"H\"/>"
                     "</TfrxPageHeader>"
                     "<TfrxMasterData Name=\"Data\" Height=\"400\" Top=\"100\" RowCount=\"5\" "
                     "Child=\"More\"><TfrxMemoView Name=\"D\"/></TfrxMasterData>"
                     "<TfrxChild Name=\"More\" Height=\"10\" Top=\"420\"><TfrxMemoView Name=\"C\"/>"
                     "</TfrxChild>"
                     "<TfrxReportSummary Name=\"Summary\" Height=\"40\" Top=\"500\">"
                     "<TfrxMemoView Name=\"S\"/></TfrxReportSummary>"
                     "<TfrxPageFooter Name=\"Footer\" Height=\"20\" Top=\"600\"><TfrxMemoView Name=\"F\"/>"
                     "</TfrxPageFooter>"
                     "<TfrxMemoView Name=\"OnPage\" Left=\"5\" Top=\"5\"/>"),
            QStringLiteral("f.fr3"));
        // Each MasterData row is followed by the band named in its Child attribute, so a row takes
        // 400 + 10 = 410 units.
        report.PrepareReport();
        // Printable height 1046.9 less the footer's 20: after title and header, two rows of 410 fit.
        const PreparedReport &out = report.PreparedPages();
        QCOMPARE(out.Count(), 3);
        QList<QStringList> names;
        QList<QList<double>> tops;
        for (const PreparedPage &page : out.pages) {
            names.append(QStringList());
            tops.append(QList<double>());
            for (const PreparedObject &o : page.objects) {
                names.last() << o.node->name();
                // Offsets are rounded so that fractional layout positions compare as whole units.
                tops.last() << std::round(o.offset.y());
            }
        }
        QCOMPARE(names[0], QStringList({"T", "H", "OnPage", "D", "C", "D", "C", "F"}));
        // On page 1 the title spans 0..50 and the header 50..80. Rows start at 80 and 490, with
        // their children at 480 and 890. A third row would end at 900 + 410 = 1310, past 1026.9,
        // so the page breaks there. The footer sits at 1046.9 - 20, rounded to 1027, and the
        // object placed directly on the page comes after the header with offset 0.
        QCOMPARE(tops[0], QList<double>({0, 50, 0, 80, 480, 490, 890, 1027}));
        QCOMPARE(names[1], QStringList({"H", "D", "C", "D", "C", "F"}));
        // Later pages have no title, so the header spans 0..30 and rows start at 30 and 440.
        QCOMPARE(tops[1], QList<double>({0, 30, 430, 440, 840, 1027}));
        QCOMPARE(names[2], QStringList({"H", "D", "C", "S", "F"}));
        // The fifth row ends at 440 on page 3, and the summary follows right there, only once,
        // after the last row.
        QCOMPARE(tops[2], QList<double>({0, 30, 430, 440, 1027}));
    }

    void preparingAgainReplacesOrAppends()
    {
        Report report;
        report.LoadFromData(Template("<TfrxMemoView Name=\"M1\" Text=\"[Page#]/[TotalPages#]\"/>"),
                            QStringLiteral("f.fr3"));
        report.PrepareReport();
        // PrepareReport(true) replaces the prepared pages, so preparing twice still gives one
        // page. false appends a second run.
        report.PrepareReport(true);
        QCOMPARE(report.PreparedPages().Count(), 1);
        report.PrepareReport(false);
        QCOMPARE(report.PreparedPages().Count(), 2);
        // The appended page reads 2 of 2, so totals count every prepared page, not just one run.
        QCOMPARE(report.PreparedPages().pages[1].objects[0].text, QString("2/2"));
        // Later changes to the report leave prepared pages as they were.
        AsMemo(report.FindObject(u"M1")).SetText(QStringLiteral("changed"));
        // The prepared object holds its own node, so the template change leaves its text as it was
        // at preparation. const_cast only lets a MemoView wrap that node for reading.
        QCOMPARE(MemoView(const_cast<Node *>(report.PreparedPages().pages[0].objects[0].node.get())).Text(),
                 QString("[Page#]/[TotalPages#]"));
    }

    void shapesLinesAndGradientsDraw()
    {
        Report report;
        report.LoadFromData(
            Template("<TfrxShapeView Name=\"Box\" Left=\"10\" Top=\"10\" Width=\"100\" Height=\"60\" Color=\"65280\" "
                     "Frame.Color=\"255\" Frame.Width=\"3\"/>"
                     "<TfrxShapeView Name=\"Round\" Left=\"200\" Top=\"10\" Width=\"100\" Height=\"60\" "
                     "Fill.BackColor=\"16711680\" Shape=\"skEllipse\"/>"
                     "<TfrxLineView Name=\"Line\" Left=\"10\" Top=\"100\" Width=\"300\" Height=\"0\" "
                     "Frame.Width=\"4\" Frame.Color=\"255\"/>"
                     "<TfrxGradientView Name=\"G\" Left=\"10\" Top=\"150\" Width=\"300\" Height=\"50\" "
                     "BeginColor=\"0\" EndColor=\"16777215\"/>"
                     "<TfrxMemoView Name=\"Framed\" Left=\"10\" Top=\"250\" Width=\"100\" Height=\"50\" "
                     "Frame.Typ=\"15\" Frame.Width=\"2\" Fill.BackColor=\"65535\"/>"),
            QStringLiteral("f.fr3"));
        report.PrepareReport();
        const QImage page = report.PreparedPages().RenderImage(0);
        // The colours follow the integer form: 65280 is the green fill, 255 the red outline,
        // 16711680 blue and 65535 yellow.
        QVERIFY(Near(At(page, 60, 40), QColor(0, 255, 0)));   // fill
        // One unit inside the left edge, at x = 10, within the 3-wide outline.
        QVERIFY(Near(At(page, 11, 40), QColor(255, 0, 0)));   // outline
        QVERIFY(Near(At(page, 250, 40), QColor(0, 0, 255)));  // ellipse middle
        // The corner of the ellipse's bounding box, which lies outside the curve.
        QVERIFY(Near(At(page, 201, 11), Qt::white));          // outside the ellipse
        // The line is 4 wide at y = 100, so 5 units below it is past its stroke.
        QVERIFY(Near(At(page, 160, 100), QColor(255, 0, 0))); // the line
        QVERIFY(Near(At(page, 160, 105), Qt::white));
        // Grey is sampled 2 units in from each end of the 300-wide gradient.
        QVERIFY(qGray(At(page, 12, 175).rgb()) < 30);          // gradient begins black...
        QVERIFY(qGray(At(page, 308, 175).rgb()) > 225);        // ...and ends white
        QVERIFY(Near(At(page, 60, 275), QColor(255, 255, 0))); // memo background
        // x = 10 is the memo's left edge, where its frame is drawn.
        QVERIFY(Near(At(page, 10, 275), Qt::black));           // memo frame
    }

    // Each data row is 300 units, so a page of about 1047 units holds three: 7 rows give 3 + 3 +
    // 1, which is 3 pages. MediaBox is in points, 72 per inch, so 210 x 297 mm gives 595.3 x 841.9
    // and 100 x 150 mm gives 283.5 x 425.2, each checked within 1 point.
    void pdfHasOnePagePerPreparedPage_data()
    {
        QTest::addColumn<QString>("pageAttributes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QSize>("mediaBox"); // points
        QTest::newRow("A4 portrait, one page") << "" << 1 << 1 << QSize(595, 842);
        QTest::newRow("A4 portrait, three pages") << "" << 7 << 3 << QSize(595, 842);
        QTest::newRow("A4 landscape") << "Orientation=\"poLandscape\" PaperWidth=\"297\" PaperHeight=\"210\"" << 1 << 1
                                      << QSize(842, 595);
        QTest::newRow("custom paper") << "PaperWidth=\"100\" PaperHeight=\"150\" PaperSize=\"256\"" << 1 << 1
                                      << QSize(283, 425);
    }
    void pdfHasOnePagePerPreparedPage()
    {
        QFETCH(QString, pageAttributes);
        QFETCH(int, rows);
        QFETCH(int, pages);
        QFETCH(QSize, mediaBox);
        QByteArray xml = Template(QStringLiteral("<TfrxMasterData Name=\"Data\" Height=\"300\" RowCount=\"%1\">"
                                                 "<TfrxMemoView Name=\"M1\" Width=\"100\" Height=\"20\" Text=\"row\"/>"
                                                 "</TfrxMasterData>")
                                      .arg(rows));
        // The fixture's own paper attributes give way to the row's.
        if (!pageAttributes.isEmpty())
            xml.replace("PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\"", pageAttributes.toUtf8());
        Report report;
        report.LoadFromData(xml, QStringLiteral("f.fr3"));
        report.PrepareReport();
        QCOMPARE(report.PreparedPages().Count(), pages);
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        ExportPdf(report.PreparedPages(), pdf);
        // Counting "/Type /Page" entries must match the number of prepared pages.
        QCOMPARE(CountPdfPages(pdf), pages);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Only the first MediaBox is read, since every page in a row shares the same paper.
        const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
        // fromLatin1 maps each byte to one character, so the regular expression can search the
        // binary file.
        const QRegularExpressionMatch m = box.match(QString::fromLatin1(bytes));
        QVERIFY(m.hasMatch());
        QVERIFY(std::abs(m.captured(1).toDouble() - mediaBox.width()) <= 1);
        QVERIFY(std::abs(m.captured(2).toDouble() - mediaBox.height()) <= 1);
    }

    void pdfThatCannotBeWrittenIsAnError()
    {
        Report report;
        // No template is loaded, so the export has to fail because the folder does not exist.
        report.PrepareReport();
        QVERIFY_THROWS_EXCEPTION(Error,
                                 ExportPdf(report.PreparedPages(), dir.filePath(QStringLiteral("no/dir/x.pdf"))));
    }
};

TARVOK_TEST_MAIN(TestReport)
#include "tst_report.moc"
