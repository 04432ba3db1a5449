// The folder thumbnail view on its own: what it lists, its sort keys, thumbnails that arrive from
// the workers, refreshing, selection and the operator's selection signal.
#include "platform/folderview/FolderView.h"
#include "platform/folderview/ThumbnailLoader.h"
#include "platform/imaging/PageCodec.h"
#include "support/Files.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>

Q_DECLARE_METATYPE(FolderView::SortKey)

namespace {

void pad(const QString &path, int bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::Append))
        qFatal("cannot pad %s", qPrintable(path));
    f.write(QByteArray(bytes, '\0')); // after the end marker: decoders do not look
}

// The rows whose thumbnails stand at least partly in the viewport.
QList<int> visibleRows(FolderView &view)
{
    QList<int> rows;
    for (int row = 0; row < view.ImageCount(); ++row)
        if (view.ThumbnailRect(row).intersects(view.viewport()->rect()))
            rows << row;
    return rows;
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(when, QFileDevice::FileModificationTime))
        qFatal("cannot set the time of %s", qPrintable(path));
}

} // namespace

class TestFolderView : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString folder;

    QString file(const QString &name) { return folder + "/" + name; }

    QStringList names(FolderView &view)
    {
        QStringList list;
        for (int i = 0; i < view.ImageCount(); ++i)
            list << QFileInfo(view.ImageFileName(i)).fileName();
        return list;
    }

    void showView(FolderView &view)
    {
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

private slots:
    void init()
    {
        folder = dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "-" +
                              QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
    }

    void pictureFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("jpg") << "7_1.jpg" << true;
        QTest::newRow("JPG upper case") << "7_1.JPG" << true;
        QTest::newRow("jpeg") << "scan.jpeg" << true;
        QTest::newRow("png mixed case") << "7_2.Png" << true;
        QTest::newRow("bmp") << "old.bmp" << true;
        QTest::newRow("counter file") << "db.db" << false;
        QTest::newRow("text") << "notes.txt" << false;
        QTest::newRow("no extension") << "jpg" << false;
    }
    void pictureFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QCOMPARE(FolderView::IsPictureFile(name), listed);
    }

    void listsThePicturesOfTheFolderOnly()
    {
        PageCodec::SaveJpeg(Pictures::Quadrants(), file("5_1.jpg"));
        PageCodec::SaveJpeg(Pictures::Quadrants(), file("5_2.JPG"));
        PageCodec::SavePng(Pictures::Quadrants(), file("5_3.png"));
        QFile db(file("db.db"));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("[counter]\nnum=3\n");
        db.close();
        QVERIFY(QDir().mkpath(file("sub.jpg"))); // a folder, however it is called
        PageCodec::SaveJpeg(Pictures::Quadrants(), file("sub.jpg/9_1.jpg"));
        FolderView view;
        view.SetFolder(folder);
        QCOMPARE(names(view), QStringList({"5_1.jpg", "5_2.JPG", "5_3.png"}));
        QCOMPARE(view.ImageFileName(0), file("5_1.jpg"));
        QCOMPARE(view.ImageFileName(3), QString());
        QCOMPARE(view.ImageFileName(-1), QString());
    }

    void missingFolderListsNothing()
    {
        FolderView view;
        view.SetFolder(folder + "/not-there");
        QCOMPARE(view.ImageCount(), 0);
        view.RefreshFileList();
        QCOMPARE(view.ImageCount(), 0);
    }

    void sortKeys_data()
    {
        QTest::addColumn<FolderView::SortKey>("key");
        QTest::addColumn<QStringList>("ascending");
        // p_1.png: 100x50, small file, made third, modified second.
        // p_2.jpg: 64x48, padded to the largest file, made first, modified last.
        // p_10.jpg: 300x300, made second, modified first.
        QTest::newRow("name, numbers in their order")
            << FolderView::SortKey::FileName << QStringList{"p_1.png", "p_2.jpg", "p_10.jpg"};
        QTest::newRow("type") << FolderView::SortKey::FileType << QStringList{"p_2.jpg", "p_10.jpg", "p_1.png"};
        QTest::newRow("file size") << FolderView::SortKey::FileSize << QStringList{"p_1.png", "p_10.jpg", "p_2.jpg"};
        QTest::newRow("creation") << FolderView::SortKey::CreateDate << QStringList{"p_2.jpg", "p_10.jpg", "p_1.png"};
        QTest::newRow("modification") << FolderView::SortKey::EditDate << QStringList{"p_10.jpg", "p_1.png", "p_2.jpg"};
        QTest::newRow("picture size") << FolderView::SortKey::ImageSize
                                      << QStringList{"p_2.jpg", "p_1.png", "p_10.jpg"};
    }
    void sortKeys()
    {
        QFETCH(FolderView::SortKey, key);
        QFETCH(QStringList, ascending);
        PageCodec::SaveJpeg(Pictures::Quadrants(64, 48), file("p_2.jpg"));
        pad(file("p_2.jpg"), 60000);
        waitForClockPast(dir.path(), birthOf(file("p_2.jpg")));
        PageCodec::SaveJpeg(Pictures::Quadrants(300, 300), file("p_10.jpg"));
        waitForClockPast(dir.path(), birthOf(file("p_10.jpg")));
        PageCodec::SavePng(Pictures::Quadrants(100, 50), file("p_1.png"));
        const QDateTime now = QDateTime::currentDateTime();
        setModified(file("p_10.jpg"), now.addSecs(-300));
        setModified(file("p_1.png"), now.addSecs(-200));
        setModified(file("p_2.jpg"), now.addSecs(-100));
        QVERIFY(QFileInfo(file("p_1.png")).size() < QFileInfo(file("p_10.jpg")).size());
        QVERIFY(QFileInfo(file("p_10.jpg")).size() < QFileInfo(file("p_2.jpg")).size());

        FolderView view;
        QSignalSpy order(&view, &FolderView::OrderChanged);
        view.SetFolder(folder);
        view.SetSortKey(key);
        QCOMPARE(view.GetSortKey(), key);
        QCOMPARE(names(view), ascending);
        view.SetSortDescending(true);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(names(view), descending);
        QCOMPARE(order.count(), key == FolderView::SortKey::FileName ? 1 : 2);
        // A refresh keeps the order.
        view.RefreshFileList();
        QCOMPARE(names(view), descending);
    }

    void thumbnailsArriveFromTheWorkers()
    {
        for (int i = 1; i <= 6; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(1240, 1754), file(QString("8_%1.jpg").arg(i)));
        FolderView view;
        QSignalSpy arrived(&view, &FolderView::ThumbnailArrived);
        view.SetFolder(folder);
        // Nothing was decoded while the folder was listed.
        for (int i = 0; i < 6; ++i)
            QVERIFY(!view.ThumbnailReady(i));
        QTRY_VERIFY_WITH_TIMEOUT(arrived.count() >= 6, 10000);
        for (int i = 0; i < 6; ++i) {
            const QImage t = view.Thumbnail(i);
            QVERIFY(!t.isNull());
            QVERIFY(t.width() <= 280 && t.height() <= 280);
            QCOMPARE(Pictures::ReadQuadrants(t), QString("RGBW"));
            QCOMPARE(view.ImageSize(i), QSize(1240, 1754));
        }
    }

    // A view on the screen that is yet to be drawn asks for no thumbnail until it is: the window
    // appears before the workers start. Then the whole cache's worth arrives, not only what shows.
    void aNewWindowIsDrawnBeforeTheWorkersStart()
    {
        for (int i = 1; i <= 30; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(124, 175), file(QString("6_%1.jpg").arg(i)));
        FolderView view;
        QSignalSpy arrived(&view, &FolderView::ThumbnailArrived);
        view.resize(200, 200); // room for a few thumbnails
        view.show();
        view.SetFolder(folder);
        QCOMPARE(view.ImageCount(), 30);
        QCOMPARE(view.Loader()->PendingCount(), 0);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 30, 10000);
        for (int i = 0; i < 30; ++i)
            QVERIFY(view.ThumbnailReady(i));
    }

    // The cells on the screen are made before the rest of what was asked for, whatever the order,
    // scroll or size was when it was asked: with one worker busy with a dossier in name order, a
    // sort newest first (as the browser's timer does), a scroll to the end or a taller window puts
    // the thumbnails now in view at the head of the queue (at most the one or two already being
    // made finish first).
    void cellsOnTheScreenAreMadeFirst_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("sorted newest first") << "sort";
        QTest::newRow("scrolled to the end") << "scroll";
        QTest::newRow("made taller") << "resize";
    }
    void cellsOnTheScreenAreMadeFirst()
    {
        QFETCH(QString, change);
        // Grainy pages take a few milliseconds each to decode, so the queue lasts far longer than
        // the change takes to make.
        QImage page(600, 850, QImage::Format_RGB888);
        QRandomGenerator grain(7);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width() * 3; ++x)
                page.scanLine(y)[x] = uchar(grain.bounded(256));
        const QByteArray jpeg = PageCodec::EncodeJpeg(page);
        const int pages = 64;
        for (int i = 1; i <= pages; ++i) {
            QFile f(file(QString("4_%1.jpg").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(jpeg);
        }
        FolderView view;
        view.Loader()->SetWorkerCount(1);
        QStringList served;
        connect(view.Loader(), &ThumbnailLoader::Loaded, this, [&](const QString &path) { served << path; });
        view.resize(400, 260); // two columns, about two rows
        view.show();
        view.SetFolder(folder);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (change == "resize") {
            // The middle of the dossier, made at once; then the window grows downward.
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
            QTRY_VERIFY_WITH_TIMEOUT(
                std::ranges::all_of(visibleRows(view), [&](int r) { return view.ThumbnailReady(r); }), 20000);
        }
        if (change == "sort") {
            view.SetSortKey(FolderView::SortKey::CreateDate);
            view.SetSortDescending(true);
        } else if (change == "scroll") {
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        } else {
            view.resize(400, 700);
        }
        // Laid out (a view that changed size does it after a pause) and drawn: from here on what
        // is in view comes first.
        QCoreApplication::processEvents();
        view.doItemsLayout();
        view.viewport()->repaint();
        const QStringList queue = view.Loader()->Queued();
        QSet<QString> wanted; // in view, neither made nor being made
        for (int row : visibleRows(view))
            if (queue.contains(view.ImageFileName(row)))
                wanted << view.ImageFileName(row);
        QVERIFY2(wanted.size() >= 3, "the queue ran dry before the change: make the pages slower to decode");
        QCOMPARE(QSet<QString>(queue.cbegin(), queue.cbegin() + wanted.size()), wanted);
        const qsizetype before = served.size();
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::all_of(visibleRows(view), [&](int r) { return view.ThumbnailReady(r); }),
                                 20000);
        // And the workers take them in that order. Thumbnails made before that (their delivery
        // may come later) are left out.
        const QSet<QString> queuedThen(queue.cbegin(), queue.cend());
        QStringList madeAfter;
        for (qsizetype i = before; i < served.size(); ++i)
            if (queuedThen.contains(served[i]))
                madeAfter << served[i];
        QVERIFY(madeAfter.size() >= wanted.size());
        QCOMPARE(QSet<QString>(madeAfter.cbegin(), madeAfter.cbegin() + wanted.size()), wanted);
        // The rest of what the view holds still arrives.
        QTRY_COMPARE_WITH_TIMEOUT(view.Loader()->PendingCount(), 0, 20000);
    }

    // Requests reach the workers at the end of the turn that made them; waiting for the loader
    // waits for those too.
    void waitingForTheLoaderCoversRequestsNotStartedYet()
    {
        for (int i = 1; i <= 3; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(), file(QString("5_%1.jpg").arg(i)));
        ThumbnailLoader loader;
        QSignalSpy loaded(&loader, &ThumbnailLoader::Loaded);
        for (int i = 1; i <= 3; ++i)
            loader.Request(file(QString("5_%1.jpg").arg(i)), 140);
        loader.WaitForDone();
        QCoreApplication::sendPostedEvents(&loader);
        QCOMPARE(loaded.count(), 3);
        for (const QList<QVariant> &result : loaded)
            QVERIFY(!result.at(1).value<QImage>().isNull());
    }

    void unreadablePictureIsMarkedNotRetried()
    {
        QFile junk(file("9_1.jpg"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no picture here");
        junk.close();
        FolderView view;
        QSignalSpy arrived(&view, &FolderView::ThumbnailArrived);
        showView(view);
        view.SetFolder(folder);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 10000);
        QVERIFY(!view.ThumbnailReady(0));
        view.viewport()->repaint(); // drawing it again asks for nothing more
        QCoreApplication::processEvents();
        QCOMPARE(view.Loader()->PendingCount(), 0);
        QCOMPARE(view.ImageSize(0), QSize());
    }

    void refreshKeepsSelectionAndFindsChanges()
    {
        for (int i = 1; i <= 4; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(), file(QString("3_%1.jpg").arg(i)));
        FolderView view;
        view.SetFolder(folder);
        QSignalSpy listed(&view, &FolderView::FolderListed);
        view.RefreshFileList();
        QCOMPARE(listed.count(), 0); // nothing changed, nothing redone
        view.SelectImage(1);
        view.selectionModel()->select(view.model()->index(3, 0), QItemSelectionModel::Select);
        QCOMPARE(view.SelectedFiles(), QStringList({file("3_2.jpg"), file("3_4.jpg")}));

        QVERIFY(QFile::remove(file("3_1.jpg")));
        PageCodec::SaveJpeg(Pictures::Quadrants(), file("3_0.jpg"));
        view.RefreshFileList();
        QCOMPARE(listed.count(), 1);
        QCOMPARE(names(view), QStringList({"3_0.jpg", "3_2.jpg", "3_3.jpg", "3_4.jpg"}));
        QCOMPARE(view.SelectedFiles(), QStringList({file("3_2.jpg"), file("3_4.jpg")}));
        QCOMPARE(view.SelectedImageIndex(), 1);
    }

    void changedFileGetsANewThumbnail()
    {
        PageCodec::SaveJpeg(Pictures::Quadrants(), file("4_1.jpg"));
        FolderView view;
        view.SetFolder(folder);
        QTRY_VERIFY_WITH_TIMEOUT(view.ThumbnailReady(0), 10000);
        QCOMPARE(Pictures::ReadQuadrants(view.Thumbnail(0)), QString("RGBW"));
        // Rewritten with another picture; the stamp differs, so the old thumbnail is no longer taken.
        PageCodec::SaveJpeg(Pictures::Quadrants().mirrored(true, false), file("4_1.jpg"));
        setModified(file("4_1.jpg"), QDateTime::currentDateTime().addSecs(5));
        view.RefreshFileList();
        view.InvalidateThumbnail(file("4_1.jpg"));
        showView(view);
        auto shown = [&] {
            return view.Thumbnail(0).isNull() ? QString() : Pictures::ReadQuadrants(view.Thumbnail(0));
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QString("GRWB"), 10000);
    }

    // What the cell draws is the thumbnail, fitted to the cell: at the zoom it was first drawn at,
    // at another zoom, and once the thumbnail is replaced (the fitted copy is not drawn stale).
    void cellsDrawTheirThumbnail()
    {
        PageCodec::SaveJpeg(Pictures::Quadrants(640, 480), file("2_1.jpg"));
        FolderView view;
        showView(view);
        view.SetFolder(folder);
        QTRY_VERIFY_WITH_TIMEOUT(view.ThumbnailReady(0), 10000);
        auto drawn = [&] {
            // The picture's box in the cell: inside the outer border, above the file name.
            const QRect cell = view.ThumbnailRect(0);
            const int border = view.look.outerBorder;
            const QRect box(cell.x() + border, cell.y() + border, view.ShownThumbnailSize().width(),
                            view.ShownThumbnailSize().height());
            return Pictures::ReadQuadrants(view.viewport()->grab(box).toImage());
        };
        QTRY_COMPARE_WITH_TIMEOUT(drawn(), QString("RGBW"), 5000);
        view.SetZoom(200);
        QTRY_COMPARE_WITH_TIMEOUT(drawn(), QString("RGBW"), 5000);
        view.SetEditedThumbnail(0, Pictures::Quadrants(640, 480).mirrored(true, true));
        QTRY_COMPARE_WITH_TIMEOUT(drawn(), QString("WBGR"), 5000);
    }

    void operatorSelectionsAreSignalled()
    {
        for (int i = 1; i <= 5; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(), file(QString("6_%1.jpg").arg(i)));
        FolderView view;
        view.setLayoutDirection(Qt::RightToLeft); // as in the browser
        view.SetFolder(folder);
        showView(view);
        QSignalSpy selected(&view, &FolderView::ImageSelect);

        // By command: no signal.
        view.SelectImage(2);
        view.SelectAllImages();
        view.GoLast();
        QCOMPARE(selected.count(), 0);
        QCOMPARE(view.SelectedImageIndex(), 4);

        // By the mouse.
        const QRect third = view.ThumbnailRect(2);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).toInt(), 2);
        QCOMPARE(view.SelectedIndexes(), QList<int>{2});

        // A right click selects too.
        const QRect first = view.ThumbnailRect(0);
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, first.center());
        QCOMPARE(selected.last().at(0).toInt(), 0);
        QCOMPARE(view.SelectedImageIndex(), 0);

        // Ctrl adds to the selection; the list comes in view order whatever the click order.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.ThumbnailRect(4).center());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, third.center());
        QCOMPARE(view.SelectedIndexes(), QList<int>({0, 2, 4}));
        QCOMPARE(view.SelectedCount(), 3);

        // By the keyboard. The view runs right to left, so Left moves on.
        view.SelectImage(1);
        QTest::keyClick(view.viewport(), Qt::Key_Left);
        QCOMPARE(selected.last().at(0).toInt(), 2);
        QTest::keyClick(view.viewport(), Qt::Key_Right);
        QCOMPARE(selected.last().at(0).toInt(), 1);
        QTest::keyClick(view.viewport(), Qt::Key_End);
        QCOMPARE(selected.last().at(0).toInt(), 4);

        view.DeselectAll();
        QCOMPARE(view.SelectedCount(), 0);
        QCOMPARE(view.SelectedImageIndex(), -1);
    }

    void moves()
    {
        for (int i = 1; i <= 3; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(), file(QString("2_%1.jpg").arg(i)));
        FolderView view;
        view.SetFolder(folder);
        view.GoNext();
        QCOMPARE(view.SelectedImageIndex(), 0);
        view.GoNext();
        view.GoNext();
        view.GoNext(); // stays on the last
        QCOMPARE(view.SelectedImageIndex(), 2);
        view.GoPrevious();
        QCOMPARE(view.SelectedImageIndex(), 1);
        view.GoFirst();
        QCOMPARE(view.SelectedImageIndex(), 0);
        view.GoPrevious();
        QCOMPARE(view.SelectedImageIndex(), 0);
        view.GoLast();
        QCOMPARE(view.SelectedImageIndex(), 2);
    }

    void displayStyles()
    {
        for (int i = 1; i <= 3; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(), file(QString("1_%1.jpg").arg(i)));
        FolderView view;
        view.SetFolder(folder);
        showView(view);
        using S = FolderView::DisplayStyle;
        const std::pair<S, int> styles[] = {
            {S::LargeThumbnails, 280}, {S::Details, 70}, {S::Thumbnails, 140}, {S::Column, 140}, {S::List, 140}};
        for (const auto &[style, side] : styles) {
            view.SetDisplayStyle(style);
            QCOMPARE(view.ShownThumbnailSize(), QSize(side, side));
            view.viewport()->repaint();
            const QRect a = view.ThumbnailRect(0);
            const QRect b = view.ThumbnailRect(1);
            QVERIFY(a.isValid() && b.isValid() && !a.intersects(b));
            if (style == S::Details || style == S::Column || style == S::List)
                QVERIFY2(b.top() > a.top(), "one item under the other");
            else
                QCOMPARE(b.top(), a.top());
            // Down moves to the next picture in the one-column styles.
            view.SelectImage(0);
            if (style != S::Thumbnails && style != S::LargeThumbnails) {
                QTest::keyClick(view.viewport(), Qt::Key_Down);
                QCOMPARE(view.SelectedImageIndex(), 1);
            }
        }
        // Ctrl with the wheel zooms the thumbnails; the wheel alone does not.
        view.SetDisplayStyle(S::Thumbnails);
        QWheelEvent zoomIn(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), {}, QPoint(0, 120), Qt::NoButton,
                           Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &zoomIn);
        QVERIFY(view.Zoom() > 100);
        const int zoomed = view.Zoom();
        QWheelEvent scroll(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &scroll);
        QCOMPARE(view.Zoom(), zoomed);
    }
};

TARVOK_TEST_MAIN(TestFolderView)
#include "tst_folderview.moc"
