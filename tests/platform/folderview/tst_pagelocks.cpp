// Two workstations on one page: the browser's commands in two processes change a page without
// losing each other's change, and a reader never gets a page in the middle of a rewrite.
#include "platform/folderview/ImageOps.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "platform/imaging/PageSource.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include <QProcess>

class TestPageLocks : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    static QString helper() { return QCoreApplication::applicationDirPath() + "/page_changer"; }

    // Starts `count` helpers with `args`, lets them go at once and waits for them.
    QList<QByteArray> runTogether(int count, const QStringList &args, const QString &gate)
    {
        QFile::remove(gate);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PAGE_CHANGER_GO", gate);
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < count; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->setProcessEnvironment(env);
            processes.back()->start(helper(), args);
            if (!processes.back()->waitForStarted(10000))
                return {};
        }
        QFile go(gate);
        if (!go.open(QIODevice::WriteOnly))
            return {"cannot open the gate"};
        QList<QByteArray> errors;
        for (auto &p : processes) {
            if (!p->waitForFinished(60000))
                errors << "still running";
            else if (p->exitCode() != 0)
                errors << p->readAllStandardError();
        }
        return errors;
    }

private slots:
    void twoWorkstationsTurningOnePageLoseNoTurn()
    {
        // Three quarter turns each: six in all turn the page by 180 degrees; a lost turn leaves it
        // at 270, 0 or 90.
        const QString page = path("12_1.jpg");
        const QImage original = Pictures::Quadrants(1280, 960);
        for (int round = 0; round < 3; ++round) {
            PageCodec::SaveJpeg(original, page);
            const QList<QByteArray> errors = runTogether(2, {"turn", page, "3"}, path("go"));
            QVERIFY2(errors.isEmpty(), errors.join(" | ").constData());
            const QImage turned = PageCodec::LoadJpeg(page);
            QCOMPARE(turned.size(), original.size());
            QCOMPARE(Pictures::ReadQuadrants(turned), QString("WBGR"));
        }
    }

    void twoWorkstationsChangingOnePageLoseNoChange()
    {
        // Each change adds one to a pixel; the page counts the changes that reached it.
        const QString page = path("12_2.png");
        QImage noise(640, 480, QImage::Format_RGB888);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixelColor(x, y, QColor((x * 31 + y * 17) % 256, (x * y) % 256, (x ^ y) % 256));
        noise.setPixelColor(0, 0, QColor(0, 0, 0));
        PageCodec::SavePng(noise, page);
        const int each = 10;
        const QList<QByteArray> errors = runTogether(2, {"count", page, QString::number(each)}, path("go"));
        QVERIFY2(errors.isEmpty(), errors.join(" | ").constData());
        const QImage after = PageCodec::LoadPng(page);
        QCOMPARE(after.pixelColor(0, 0).red(), 2 * each);
        QCOMPARE(after.pixelColor(1, 0), noise.pixelColor(1, 0));
    }

    void aReaderNeverGetsAPageInTheMiddleOfARewrite()
    {
        // Two versions of different sizes and content: any mix of them, or one cut short, is
        // neither.
        const QString page = path("12_3.jpg");
        const QByteArray a = QByteArray(3 * 1024 * 1024, 'a') + "end of a";
        const QByteArray b = QByteArray(2 * 1024 * 1024, 'b') + "end of b";
        QFile fa(path("a")), fb(path("b"));
        QVERIFY(fa.open(QIODevice::WriteOnly) && fa.write(a) == a.size());
        QVERIFY(fb.open(QIODevice::WriteOnly) && fb.write(b) == b.size());
        fa.close();
        fb.close();
        QVERIFY(QFile::copy(path("a"), page));

        QProcess writer;
        writer.start(helper(), {"rewrite", page, path("b"), path("a"), "120"});
        QVERIFY(writer.waitForStarted(10000));
        int reads = 0, mixed = 0;
        QSet<QByteArray> seen;
        while (writer.state() != QProcess::NotRunning) {
            // The roads of the zoom window, the thumbnails and printing.
            const QByteArray bytes = ImageFile::ReadAll(page);
            ++reads;
            if (bytes == a)
                seen.insert("a");
            else if (bytes == b)
                seen.insert("b");
            else
                ++mixed;
            QCoreApplication::processEvents();
        }
        QVERIFY2(writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0, writer.readAllStandardError().constData());
        QVERIFY2(mixed == 0, qPrintable(QString("%1 of %2 reads were no whole version").arg(mixed).arg(reads)));
        QCOMPARE(seen.size(), 2); // the reader did run while the page changed
        QCOMPARE(ImageFile::ReadAll(page), a);
    }
};

TARVOK_TEST_MAIN(TestPageLocks)
#include "tst_pagelocks.moc"
