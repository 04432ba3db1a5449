// The dialogs of the folder view's commands: the live preview of the three picture dialogs and
// the picture-opening dialog with its filter and preview.
#include "platform/folderview/FolderDialogs.h"
#include "platform/imaging/PageCodec.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

namespace {

double meanOf(const QLabel *label)
{
    return Pictures::MeanLevel(label->pixmap().toImage());
}

} // namespace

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
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Original->pixmap().isNull() && dialog.PreviewsShown() >= 1, 10000);
        QVERIFY(!dialog.findChild<QPushButton *>("PreviewButton")->isEnabled());
        const double before = meanOf(dialog.Result);
        const int shown = dialog.PreviewsShown();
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
        dialog.Effects->setCurrentRow(int(ImageOps::EffectKind::Negative));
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
        EditImageDialog dialog(page, true);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.Original->text().contains("junk.jpg"), 10000);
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
        QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList({"a.PNG", "b.jpg", "c.Jpg"}), 10000);

        auto *preview = dialog.findChild<QLabel *>("Preview");
        QVERIFY(preview && preview->pixmap().isNull());
        emit dialog.currentChanged(folder + "/a.PNG");
        QTRY_VERIFY_WITH_TIMEOUT(!preview->pixmap().isNull(), 10000);
        QCOMPARE(Pictures::ReadQuadrants(preview->pixmap().toImage()), QString("RGBW"));
        emit dialog.currentChanged(folder + "/e.txt");
        QVERIFY(preview->pixmap().isNull());
    }
};

TARVOK_TEST_MAIN(TestFolderDialogs)
#include "tst_folderdialogs.moc"
