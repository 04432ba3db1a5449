// The dialogs of the folder view's commands: the live preview of the three picture dialogs, the
// contact sheet's file and the picture-opening dialog with its filter and preview.
#include "platform/folderview/FolderDialogs.h"
#include "platform/imaging/PageCodec.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

#include <functional>

namespace {

// Reduces what a label currently shows to one mean level, so that two labels, or one label before
// and after a change, can be compared by brightness.
double meanOf(const QLabel *label)
{
    return Pictures::MeanLevel(label->pixmap().toImage());
}

// Hands the next modal window to `act` once it shows; returns what it recorded.
void OnNextModal(std::function<void(QWidget *)> act)
{
    // The timer has no parent and deletes itself once it has handed over a window. Polling from
    // the event loop is what lets `act` run while the caller is blocked inside the call that shows
    // the modal window, so the timer must be started before that call.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        QWidget *modal = QApplication::activeModalWidget();
        // A modal widget that exists but is not yet visible is skipped, and the next tick, 5 ms
        // later, checks again, so `act` never gets a window that is still being set up.
        if (!modal || !modal->isVisible())
            return;
        // Stopping before `act` runs keeps further ticks from firing while `act` clicks or presses
        // keys, which can close this window and open another.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start(5);
}

} // namespace

// Every slot builds its own dialog, but `dir` is one temporary folder shared by all of them, so
// each test works with its own file names or sub-folder inside it.
class TestFolderDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void lockedPreviewFollowsEachChange()
    {
        const QString page = dir.filePath("page.jpg");
        PageCodec::SaveJpeg(Pictures::Quadrants(400, 300), page);
        AdjustColoursDialog dialog(page, true);
        dialog.show();
        // With the preview locked, the first preview arrives without pressing anything, and the
        // Preview button stays disabled, as the next line checks.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Original->pixmap().isNull() && dialog.PreviewsShown() >= 1, 10000);
        QVERIFY(!dialog.findChild<QPushButton *>("PreviewButton")->isEnabled());
        const double before = meanOf(dialog.Result);
        const int shown = dialog.PreviewsShown();
        // A brightness of 60 must raise the result's mean by more than 20 levels, while the
        // original's mean stays within 1 level of where it was.
        dialog.Brightness->setValue(60);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.PreviewsShown() > shown && meanOf(dialog.Result) > before + 20, 10000);
        QVERIFY(qAbs(meanOf(dialog.Original) - before) < 1); // the picture itself stays as it was
        QVERIFY(!dialog.IsIdentity());
    }

    void unlockedPreviewWaitsForTheButton()
    {
        const QString page = dir.filePath("page.png");
        PageCodec::SavePng(Pictures::Quadrants(400, 300), page);
        ImageEffectsDialog dialog(page, false);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.PreviewsShown() >= 1, 10000);
        const int shown = dialog.PreviewsShown();
        // The list's rows are taken to follow the order of ImageOps::EffectKind, so this row is
        // the negative effect.
        dialog.Effects->setCurrentRow(int(ImageOps::EffectKind::Negative));
        // Lets any queued preview work start before counting, so an unchanged count shows that the
        // unlocked dialog did not react to the change.
        QCoreApplication::processEvents();
        QCOMPARE(dialog.PreviewsShown(), shown); // no work was even started
        auto *button = dialog.findChild<QPushButton *>("PreviewButton");
        QVERIFY(button->isEnabled());
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.PreviewsShown() > shown, 10000);
        QCOMPARE(Pictures::ReadQuadrants(dialog.Result->pixmap().toImage()), QString("????"));
        // Locking it again shows the current settings at once.
        dialog.Strength->setValue(10);
        const int before = dialog.PreviewsShown();
        // Turning the lock on must show a preview for strength 10 by itself, with no press of the
        // button.
        dialog.LockPreview->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.PreviewsShown() > before, 10000);
    }

    void unreadablePictureSaysSo()
    {
        const QString page = dir.filePath("junk.jpg");
        QFile f(page);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("junk");
        f.close();
        // Given a file that cannot be decoded, the dialog puts text naming the file into the
        // Original label in place of a picture.
        EditImageDialog dialog(page, true);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.Original->text().contains("junk.jpg"), 10000);
    }

    void contactSheetNamesResolveAgainstTheFolderShown_data()
    {
        QTest::addColumn<QString>("typed");
        // In both columns, "<other>" is replaced by the path of a second folder, so the full-path
        // row does not depend on where the temporary folder lies.
        QTest::addColumn<QString>("target"); // below the folder shown
        QTest::newRow("a bare name becomes a JPEG") << "sheet"
                                                    << "sheet.jpg";
        QTest::newRow("an extension is kept") << "sheet.png"
                                              << "sheet.png";
        QTest::newRow("a name in a sub-folder") << "sub/sheet.jpg"
                                                << "sub/sheet.jpg";
        QTest::newRow("blanks around are dropped") << "  sheet.jpg "
                                                   << "sheet.jpg";
        QTest::newRow("a full path stays") << "<other>/x.jpg"
                                           << "<other>/x.jpg";
    }
    void contactSheetNamesResolveAgainstTheFolderShown()
    {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        const QString shown = dir.filePath("shown");
        const QString other = dir.filePath("other");
        ContactSheetDialog dialog;
        dialog.SetFolder(shown);
        QCOMPARE(dialog.FolderShown->text(), shown);
        dialog.FileName->setText(typed.replace("<other>", other));
        // For a relative name, the expected path is the shown folder, "/" and the target, e.g.
        // "sheet" gives "<dir>/shown/sheet.jpg"; a full path must come back as typed.
        QCOMPARE(dialog.Target(),
                 target.startsWith("<other>") ? target.replace("<other>", other) : shown + u'/' + target);
    }

    void contactSheetFolderIsTheOneTheFileDialogShowed()
    {
        const QString other = dir.filePath("browsed");
        QDir().mkpath(other);
        ContactSheetDialog dialog;
        dialog.SetFolder(dir.path());
        dialog.show();
        // Set up before the click, because Browse opens a modal file dialog whose loop only ends
        // when `act` rejects it.
        OnNextModal([&](QWidget *modal) {
            auto *files = qobject_cast<QFileDialog *>(modal);
            QVERIFY(files);
            QCOMPARE(QDir(files->directory()).absolutePath(), dir.path()); // opens where the dialog stands
            files->setDirectory(other);
            files->reject(); // cancelled, but the folder it showed stays
        });
        dialog.findChild<QPushButton *>("Browse")->click();
        // Even though the file dialog was cancelled, the dialog takes over the folder it was
        // showing.
        QCOMPARE(dialog.Folder(), other);
        QCOMPARE(dialog.FolderShown->text(), other);
        dialog.FileName->setText("sheet");
        QCOMPARE(dialog.Target(), other + "/sheet.jpg");
    }

    void contactSheetAsksBeforeReplacing_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("accepted");
        // NoButton means no question is expected, so no handler is set up for it; an answer of -1
        // presses Escape instead of clicking a button.
        QTest::newRow("a new file: no question") << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("an existing file, Yes") << true << int(QMessageBox::Yes) << true;
        QTest::newRow("an existing file, No") << true << int(QMessageBox::No) << false;
        QTest::newRow("an existing file, Esc") << true << -1 << false;
    }
    void contactSheetAsksBeforeReplacing()
    {
        QFETCH(bool, exists);
        QFETCH(int, answer);
        QFETCH(bool, accepted);
        const QString folder = dir.filePath("replace");
        QDir().mkpath(folder);
        // The rows share this folder, so the file is removed first; otherwise the "new file" row
        // could find a file left by an earlier row.
        QFile::remove(folder + "/sheet.jpg");
        if (exists) {
            QFile file(folder + "/sheet.jpg");
            // Opening for writing creates an empty file, which is closed when `file` goes out of
            // scope.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ContactSheetDialog dialog;
        dialog.SetFolder(folder);
        dialog.FileName->setText("sheet");
        dialog.show();
        QString asked;
        if (answer != QMessageBox::NoButton)
            OnNextModal([&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                QVERIFY(box);
                asked = box->text();
                if (answer == -1)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->button(QMessageBox::StandardButton(answer))->click();
            });
        // accept() runs the dialog's own check for an existing file, and the handler set up above
        // answers the question. A refusal leaves the dialog open and its result not Accepted.
        dialog.accept();
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(dialog.isVisible(), !accepted); // No keeps the operator in the dialog
        if (exists)
            QVERIFY2(asked.contains(folder + "/sheet.jpg"), qPrintable(asked));
    }

    void pictureOpenDialogListsPicturesWhateverTheirCase()
    {
        const QString folder = dir.filePath("choose");
        QDir().mkpath(folder);
        PageCodec::SavePng(Pictures::Quadrants(), folder + "/a.PNG");
        PageCodec::SaveJpeg(Pictures::Quadrants(), folder + "/b.jpg");
        PageCodec::SaveJpeg(Pictures::Quadrants(), folder + "/c.Jpg");
        PageCodec::SaveJpeg(Pictures::Quadrants(), folder + "/d.jpeg");
        QFile(folder + "/e.txt").open(QIODevice::WriteOnly);
        PictureOpenDialog dialog;
        // SetFilter takes "label|patterns" with the patterns separated by semicolons; the dialog
        // turns that into one Qt name filter with the patterns separated by spaces.
        dialog.SetFilter("All (*.png;*.jpg)|*.png;*.jpg");
        QCOMPARE(dialog.nameFilters(), QStringList{"All (*.png *.jpg)"});
        dialog.setDirectory(folder);
        dialog.show();
        auto *list = dialog.findChild<QListView *>("listView");
        QVERIFY(list);
        auto names = [&] {
            QStringList shown;
            const QModelIndex root = list->rootIndex();
            for (int r = 0; r < list->model()->rowCount(root); ++r)
                shown << list->model()->index(r, 0, root).data().toString();
            shown.sort();
            return shown;
        };
        // The listing fills in asynchronously, hence the retry. Case is ignored, so a.PNG and
        // c.Jpg are listed, while d.jpeg and e.txt match neither pattern and are left out.
        QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList({"a.PNG", "b.jpg", "c.Jpg"}), 10000);

        auto *preview = dialog.findChild<QLabel *>("Preview");
        QVERIFY(preview && preview->pixmap().isNull());
        // Emitting currentChanged directly drives the preview as if the current file had changed.
        emit dialog.currentChanged(folder + "/a.PNG");
        QTRY_VERIFY_WITH_TIMEOUT(!preview->pixmap().isNull(), 10000);
        QCOMPARE(Pictures::ReadQuadrants(preview->pixmap().toImage()), QString("RGBW"));
        emit dialog.currentChanged(folder + "/e.txt");
        // A file that is not a picture clears the preview at once, with no wait.
        QVERIFY(preview->pixmap().isNull());
    }
};

TARVOK_TEST_MAIN(TestFolderDialogs)
#include "tst_folderdialogs.moc"
