// The image browser and the zoom window on the pages they meet in practice: turns written back
// without loss, pages cut short, files that are no picture.
#include "ZoomFixture.h"

#include "platform/folderview/FolderDialogs.h"
#include "platform/folderview/FolderView.h"
#include "review/TF_View.h"
#include "support/TestMain.h"
#include "ui_TF_View.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QSlider>
#include <QSpinBox>

using namespace zoomtest;

namespace {

// A busy picture whose size is a whole number of 16 x 16 blocks.
QImage busyPage(int w = 64, int h = 48)
{
    // Each channel mixes x and y in its own way and wraps at 256, so there is detail in every
    // block. At x = 3, y = 2 the pixel is red (111 + 22) % 256 = 133, green (9 + 14) % 256 = 23
    // and blue (3 ^ 2) * 5 = 5.
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * x + y * 7) % 256, (x ^ y) * 5 % 256));
    return image;
}

// EXIF, XMP and a comment, as a camera or a scanning program leaves them.
PageCodec::JpegModel metadata()
{
    PageCodec::JpegModel model;
    // Two APP1 segments and one comment segment, in this order. The byte arrays given an explicit
    // length keep their embedded zero bytes, where a plain C string would end.
    model.markers = {{0xE1, QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0", 16)},
                     {0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>"},
                     {0xFE, "front desk"}};
    return model;
}

// The APPn and comment segments of a JPEG other than the JFIF header, in file order.
QList<QByteArray> metadataSegments(const QByteArray &jpeg)
{
    QList<QByteArray> list;
    // Starts past the two-byte start-of-image marker that opens every JPEG.
    qsizetype i = 2;
    // Walks the segment headers until one of three things: the start-of-scan marker, a byte that
    // is not 0xFF, or fewer than four bytes left for a marker and its length. The coded picture
    // after SOS is never read.
    while (i + 4 <= jpeg.size() && quint8(jpeg[i]) == 0xFF && quint8(jpeg[i + 1]) != 0xDA) {
        const quint8 marker = quint8(jpeg[i + 1]);
        // The segment length is big-endian and counts its own two bytes but not the marker. So FF
        // FE 00 0C carries a 10-byte body, and the next segment starts 2 + 12 = 14 bytes on.
        const int length = (quint8(jpeg[i + 2]) << 8) | quint8(jpeg[i + 3]);
        const QByteArray body = jpeg.mid(i + 4, length - 2);
        // Only APP0 to APP15 and COM count. The JFIF APP0 is left out because the encoder writes
        // that header itself. Each entry starts with its marker byte, so equal bodies under
        // different markers still differ, and comparing the lists checks their order too.
        if (((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) && !body.startsWith(QByteArray("JFIF\0", 5)))
            list.append(QByteArray(1, char(marker)) + body);
        i += 2 + length;
    }
    return list;
}

// Both sides of a pixel comparison go through this, so they share one format whatever the decoder
// returns.
QImage decoded(const QString &path)
{
    return PageCodec::DecodeJpeg(readAll(path)).convertToFormat(QImage::Format_RGB888);
}

} // namespace

// Each test runs inside a session begun in init and ended in cleanup. The folder, base, answers,
// page and OpenZoom that the tests use unqualified come from ZoomSession.
class TestReviewPages : public QObject, ZoomSession {
    Q_OBJECT

    // A browser on the session's dossier, every thumbnail made.
    TF_View *browser()
    {
        // Number 12 and the session's base folder make the browser list the dossier that holds the
        // 12_n.jpg pages the tests write. The window has no parent and is deleted in cleanup.
        auto *v = new TF_View;
        v->FileNumber = QStringLiteral("12");
        v->FileDir = base->path();
        v->show();
        FolderView *fv = v->ui->IEFolderMView1;
        // Ready only when at least one page is listed and each listed thumbnail is done, so an
        // empty listing early in loading does not count.
        const auto ready = [fv] {
            for (int i = 0; i < fv->ImageCount(); ++i)
                if (!fv->ThumbnailReady(i))
                    return false;
            return fv->ImageCount() > 0;
        };
        // A timeout only warns. The test goes on, and its own checks report what is missing.
        if (!QTest::qWaitFor(ready, 5000))
            qWarning("thumbnails did not arrive");
        return v;
    }

    // Clicks the thumbnail's centre so the browser's own click handling runs, as it does for the
    // operator. The path must be listed, since the result of IndexOf is used unchecked.
    static void select(TF_View *v, const QString &path)
    {
        FolderView *fv = v->ui->IEFolderMView1;
        const int idx = fv->IndexOf(path);
        QTest::mouseClick(fv->viewport(), Qt::LeftButton, {}, fv->ThumbnailRect(idx).center());
    }

private slots:
    void init()
    {
        beginSession();
        // Progress boxes finish by themselves; every other box is recorded and answered.
        answers->onOtherModal = [](QWidget *modal) {
            // Modals that are not dialogs are left alone as well.
            if (!qobject_cast<QProgressDialog *>(modal))
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
        };
    }
    void cleanup()
    {
        // Their menus are top-level widgets too, and go with them.
        QList<QPointer<TF_View>> browsers;
        // The browsers are collected first, because deleting while walking topLevelWidgets would
        // change the list being walked. A QPointer becomes null for a browser already deleted
        // along with another, and deleting null does nothing.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<TF_View *>(w))
                browsers << v;
        for (const QPointer<TF_View> &v : browsers)
            delete v.data();
        endSession();
    }

    // ---- the browser

    void browserTurnsWrittenBackLoseNothing_data()
    {
        QTest::addColumn<QStringList>("items");
        // Each sequence brings the page back to where it started. Four quarter turns make a full
        // turn, and each turn-and-mirror pair undoes itself when repeated, so the final pixels
        // must match the first decode exactly.
        QTest::newRow("four times right") << QStringList(4, "RotateRight1");
        QTest::newRow("180, mirror, 180, mirror")
            << QStringList{"Rotate1801", "FlipHorizontal1", "Rotate1801", "FlipHorizontal1"};
        QTest::newRow("left, mirror vertically, twice")
            << QStringList{"RotateLeft1", "FlipVertical1", "RotateLeft1", "FlipVertical1"};
    }
    void browserTurnsWrittenBackLoseNothing()
    {
        QFETCH(QStringList, items);
        const QString path = folder + "/12_1.jpg";
        // The page carries both the busy picture and the metadata segments, so a loss of pixels
        // and a dropped segment would each show.
        WriteBytes(path, PageCodec::EncodeJpeg(busyPage(), metadata()));
        const QByteArray original = readAll(path);
        const QImage before = decoded(path);
        TF_View *v = browser();
        // Autosave must be on for each command to write the file.
        QVERIFY(v->GetAutoSaveChanges());
        select(v, path);
        for (const QString &item : items) {
            // Each step waits for the file's bytes to change before the next command, so no two
            // write-backs overlap.
            const QByteArray last = readAll(path);
            v->findChild<QAction *>(item)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(readAll(path) != last, 5000);
        }
        QCOMPARE(answers->texts, QStringList());
        // Pixels identical after four write-backs mean that no step coded the picture again with
        // loss.
        QCOMPARE(decoded(path), before);
        // The segments come back with the same markers, bodies and order as written.
        QCOMPARE(metadataSegments(readAll(path)), metadataSegments(original));
    }

    void damagedPageShowsWhatSurvivesAndIsNotWrittenBack()
    {
        const QString path = folder + "/12_1.jpg";
        const QByteArray whole = PageCodec::EncodeJpeg(Pictures::Quadrants(320, 240));
        // Forty percent of the bytes, computed in integers as size * 4 / 10: a 10000-byte file
        // keeps its first 4000.
        const QByteArray cut = whole.left(whole.size() * 4 / 10);
        WriteBytes(path, cut);
        // A whole second page to switch to, so the damage note can be seen to follow the
        // selection.
        page("12_2.jpg");
        TF_View *v = browser();
        FolderView *fv = v->ui->IEFolderMView1;
        const int idx = fv->IndexOf(path);
        // The first two letters are the top-left and top-right quadrants. The rows kept from the
        // top of the file decode, so those two survive.
        QCOMPARE(Pictures::ReadQuadrants(fv->Thumbnail(idx)).left(2), QString("RG")); // the top survives
        auto *note = v->findChild<QLabel *>("StatusDamage");
        QVERIFY(note);

        // Selecting the whole page first shows the note empty there, so it is set only by the
        // damaged page.
        select(v, folder + "/12_2.jpg");
        QCOMPARE(note->text(), QString());
        select(v, path);
        QCOMPARE(note->text(), QString("The file is damaged: only the part that could be read is shown."));

        // Autosave is on, so the turn would write the page back. Instead the browser refuses and
        // names the file in its message.
        v->findChild<QAction *>("RotateRight1")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(answers->texts.size(), 1, 5000);
        QVERIFY2(answers->texts.first().contains(path) && answers->texts.first().contains("damaged"),
                 qPrintable(answers->texts.first()));
        // The file keeps exactly the cut bytes.
        QCOMPARE(readAll(path), cut);
        answers->texts.clear();
    }

    void noCommandWritesOverADamagedPage_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("adjust colours") << "DoAdjustPreviews1";
        QTest::newRow("edit") << "DoEditPreviews1";
        QTest::newRow("effects") << "DoEffectPreviews1";
        QTest::newRow("rotate") << "RotateRight1";
        QTest::newRow("mirror") << "FlipHorizontal1";
    }
    void noCommandWritesOverADamagedPage()
    {
        QFETCH(QString, item);
        const QString path = folder + "/12_1.jpg";
        const QByteArray whole = PageCodec::EncodeJpeg(Pictures::Quadrants(320, 240));
        // Sixty percent this time: 6 / 10 of a 10000-byte file is 6000 bytes.
        const QByteArray cut = whole.left(whole.size() * 6 / 10);
        WriteBytes(path, cut);
        page("12_2.jpg");
        TF_View *v = browser();
        QVERIFY(v->GetAutoSaveChanges()); // as the browser opens
        select(v, path);
        // Replaces the session's answer. Each command's dialog gets a visible change and is
        // accepted, so only the damage check stops the write.
        answers->onOtherModal = [](QWidget *modal) {
            // The rows of the effect list are taken to follow the order of ImageOps::EffectKind,
            // so the Negative value doubles as its row.
            if (auto *d = qobject_cast<AdjustColoursDialog *>(modal))
                d->Brightness->setValue(60);
            else if (auto *d = qobject_cast<EditImageDialog *>(modal))
                d->Scale->setValue(50);
            else if (auto *d = qobject_cast<ImageEffectsDialog *>(modal))
                d->Effects->setCurrentRow(int(ImageOps::EffectKind::Negative));
            else
                return; // progress boxes finish by themselves
            // Only the three dialog kinds reach this cast; every other modal returned above.
            qobject_cast<QDialog *>(modal)->accept();
        };
        v->findChild<QAction *>(item)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(answers->texts.size(), 1, 5000);
        const QString message = answers->texts.first();
        // The refusal names the damaged file.
        QVERIFY2(message.contains(path) && message.contains("damaged"), qPrintable(message));
        QCOMPARE(readAll(path), cut);
        // The other page takes the same command.
        answers->texts.clear();
        // The same command on the whole page must change it. That shows the refusal comes from the
        // damage, not from the command failing.
        const QByteArray other = readAll(folder + "/12_2.jpg");
        select(v, folder + "/12_2.jpg");
        v->findChild<QAction *>(item)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(readAll(folder + "/12_2.jpg") != other, 5000);
        // The whole page brings no message at all.
        QCOMPARE(answers->texts, QStringList());
    }

    // ---- the zoom window

    void zoomSavesAPageOnlyTurnedWithoutLoss()
    {
        const QString path = folder + "/12_1.jpg";
        WriteBytes(path, PageCodec::EncodeJpeg(busyPage(), metadata()));
        const QByteArray original = readAll(path);
        const QImage before = decoded(path);
        TF_Zoom *z = OpenZoom(path);
        QVERIFY(QTest::qWaitForWindowExposed(z));
        // Saved after each quarter turn: every save turns the file itself.
        for (int i = 0; i < 4; ++i) {
            z->SpeedButton19Click(); // Rotate right
            z->SaveLayot1Click();
        }
        QCOMPARE(answers->texts, QStringList());
        // After four saves the page is upright again, with pixels identical to the first decode. A
        // lossy encode at any of the saves would break this.
        QCOMPARE(decoded(path), before);
        // The segments survive four saves unchanged and in order.
        QCOMPARE(metadataSegments(readAll(path)), metadataSegments(original));
    }

    void zoomKeepsMetadataWhenAnnotationsAreMerged()
    {
        const QString path = folder + "/12_1.jpg";
        WriteBytes(path, PageCodec::EncodeJpeg(busyPage(), metadata()));
        const QByteArray original = readAll(path);
        TF_Zoom *z = OpenZoom(path);
        QVERIFY(QTest::qWaitForWindowExposed(z));
        AnnotatedImageView *v = z->ui->ImageEnVect1;
        // A copy of the shown picture in RGB32, which QPainter can draw on.
        QImage marked = v->image().convertToFormat(QImage::Format_RGB32);
        // The black bar covers x 4 to 23 and y 4 to 13.
        QPainter(&marked).fillRect(4, 4, 20, 10, Qt::black);
        v->setImage(marked);
        z->SaveLayot1Click();
        QCOMPARE(metadataSegments(readAll(path)), metadataSegments(original));
        // Pixel (10, 8) lies inside the bar. Testing for a value under 40 rather than 0 leaves
        // room for JPEG rounding, and still shows the mark was merged into the saved pixels.
        QVERIFY(decoded(path).pixelColor(10, 8).value() < 40);
    }

    void zoomWritesTransparentAreasAsWhite()
    {
        // A red card on a green backdrop; Remove Chroma-Key makes the backdrop transparent.
        QImage card(80, 60, QImage::Format_RGB32);
        card.fill(QColor(0, 200, 0));
        // The red card covers x 25 to 54 and y 20 to 39. So (40, 30) is inside it and (3, 3) is
        // backdrop.
        QPainter(&card).fillRect(25, 20, 30, 20, QColor(220, 0, 0));
        // page() writes the card as the dossier's page and returns its path.
        const QString path = page("12_1.jpg", card);
        TF_Zoom *z = OpenZoom(path);
        QVERIFY(QTest::qWaitForWindowExposed(z));
        z->findChild<QAction *>("RemoveChromaKey1")->trigger();
        // The command is done only once the shown image gains an alpha channel.
        QTRY_VERIFY_WITH_TIMEOUT(z->ui->ImageEnVect1->image().hasAlphaChannel(), 5000);
        z->SaveLayot1Click();
        const QImage saved = decoded(path);
        // JPEG has no alpha, so the transparent backdrop must come out white. Requiring each
        // channel over 240 allows for coding error.
        const QColor corner = saved.pixelColor(3, 3);
        QVERIFY2(corner.red() > 240 && corner.green() > 240 && corner.blue() > 240, qPrintable(corner.name()));
        // The card itself keeps its red.
        QVERIFY(saved.pixelColor(40, 30).red() > 180);
    }

    void zoomSaysWhyAPageShowsNothingOrLittle_data()
    {
        // bytes is the whole file and shown says whether a picture appears. notice is part of the
        // view's load notice, and saveRefusal is part of the message a save brings; either is
        // empty where nothing is expected.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("saveRefusal");
        const QByteArray whole = PageCodec::EncodeJpeg(Pictures::Quadrants(320, 240));
        // The same cut as in the browser test: shown in part, then refused on save.
        QTest::newRow("cut at 40 %") << whole.left(whole.size() * 4 / 10) << true << "damaged" << "damaged";
        QTest::newRow("a letter") << QByteArray("Dear operator, this is no page.") << false << "cannot be shown" << "";
        QTest::newRow("empty") << QByteArray() << false << "empty" << "";
        // The first 200 bytes hold headers but no scan, so nothing decodes.
        QTest::newRow("headers only") << whole.left(200) << false << "missing SOS marker" << "";
        // A file whose header declares 65500 x 65500 pixels is not shown at all.
        QTest::newRow("a giant") << readAll(QStringLiteral(TARVOK_FIXTURES "/declares-65500x65500-baseline.jpg"))
                                 << false << "more than any scanner or camera makes" << "";
        // 280 million pixels: over the budget whole, shown at a scale within it, never saved back.
        QTest::newRow("beyond the budget")
            << readAll(QStringLiteral(TARVOK_FIXTURES "/page-20000x14000-arithmetic.jpg")) << true
            << "too large to be shown whole" << "shown reduced";
        // A whole page shows with no notice, and no save is tried.
        QTest::newRow("a whole page") << whole << true << "" << "";
    }
    void zoomSaysWhyAPageShowsNothingOrLittle()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        QFETCH(QString, notice);
        QFETCH(QString, saveRefusal);
        const QString path = folder + "/12_1.jpg";
        WriteBytes(path, bytes);
        TF_Zoom *z = OpenZoom(path);
        QVERIFY(QTest::qWaitForWindowExposed(z));
        AnnotatedImageView *v = z->ui->ImageEnVect1;
        // shown is true exactly when the view holds an image.
        QCOMPARE(!v->image().isNull(), shown);
        // An empty notice column requires no notice at all, not just any notice.
        if (notice.isEmpty())
            QCOMPARE(v->loadNotice(), QString());
        else
            QVERIFY2(v->loadNotice().contains(notice), qPrintable(v->loadNotice()));
        // Opening reports only through the view's notice; no message box comes.
        QCOMPARE(answers->texts, QStringList());
        if (!saveRefusal.isEmpty()) {
            // A damaged or reduced page is not written over itself.
            QTest::keyClick(z->windowHandle(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE_WITH_TIMEOUT(answers->texts.size(), 1, 5000);
            QVERIFY2(answers->texts.first().contains(saveRefusal), qPrintable(answers->texts.first()));
            // The file keeps its bytes exactly.
            QCOMPARE(readAll(path), bytes);
            answers->texts.clear();
        }
    }
};

TARVOK_TEST_MAIN(TestReviewPages)
#include "tst_review_pages.moc"
