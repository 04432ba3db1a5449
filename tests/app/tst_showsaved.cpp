#include "app/ModalOverlay.h"
#include "app/StartUp.h"
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "support/MainWindowFixture.h"
#include "support/TestMain.h"

#include "ui_TF_ShowSaved.h"

#include <QElapsedTimer>
#include <QLabel>

class TestShowSaved : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindowFixture> fixture;
    TF_Main *mainWindow = nullptr;

    // One showing through the layer, as the storing roads make it; returns its length in ms.
    qint64 showNotice(int *result = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        const int r = ShowModalDimmed(F_Main, F_ShowSaved, true);
        if (result)
            *result = r;
        return clock.elapsed();
    }

private slots:
    void initTestCase() { ApplyApplicationSettings(); }

    void init()
    {
        fixture = std::make_unique<MainWindowFixture>();
        mainWindow = fixture->window.get();
        new TF_ShowSaved(mainWindow);
        mainWindow->show();
    }
    void cleanup()
    {
        fixture.reset();
        mainWindow = nullptr;
    }

    void noticeLooksAsDesigned()
    {
        QVERIFY(F_ShowSaved->isHidden());
        QVERIFY(F_ShowSaved->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(F_ShowSaved->size(), QSize(198, 62));
        QCOMPARE(F_ShowSaved->ui->Label1->text(), QString("تصویر مورد نظر ذخیره شد"));
        // Laid out as 138 x 16 at (32, 21); wider where the font needs it, about the same centre.
        const QLabel *label = F_ShowSaved->ui->Label1;
        QCOMPARE(label->y(), 21);
        QCOMPARE(label->height(), 16);
        QVERIFY(label->width() >= 138);
        QVERIFY(std::abs(label->geometry().center().x() - QRect(32, 21, 138, 16).center().x()) <= 1);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        QVERIFY(label->geometry().left() >= 0 && label->geometry().right() < 198);
        QCOMPARE(F_ShowSaved->Timer1->interval(), 500);
        QVERIFY(!F_ShowSaved->Timer1->isActive()); // disabled until a showing
        // White, whatever the program's style gives other windows.
        const QImage look = F_ShowSaved->grab().toImage();
        QCOMPARE(look.pixelColor(3, 3), QColor(Qt::white));
        QCOMPARE(look.pixelColor(194, 58), QColor(Qt::white));
    }

    void closesItselfAfterHalfASecond()
    {
        bool modalMeanwhile = false;
        QTimer::singleShot(100, this,
                           [&] { modalMeanwhile = QApplication::activeModalWidget() == F_ShowSaved; });
        int result = -1;
        const qint64 ms = showNotice(&result);
        QVERIFY2(ms >= 500 && ms < 2500, qPrintable(QString::number(ms)));
        QVERIFY(modalMeanwhile);                  // the main window takes no input meanwhile
        QCOMPARE(result, int(QDialog::Rejected)); // closed, so cancel
        QVERIFY(!F_ShowSaved->isVisible());
        QVERIFY(!F_ShowSaved->Timer1->isActive());
    }

    void eachShowingLastsItsFullHalfSecond_data()
    {
        QTest::addColumn<int>("firstClosedAfter"); // 0: the first closes itself
        QTest::newRow("one after the other") << 0;
        QTest::newRow("after one closed early") << 150;
    }
    void eachShowingLastsItsFullHalfSecond()
    {
        QFETCH(int, firstClosedAfter);
        if (firstClosedAfter) {
            // Closed by someone else: its timer is still running when the next showing comes.
            QTimer::singleShot(firstClosedAfter, F_ShowSaved, [] { F_ShowSaved->reject(); });
            const qint64 first = showNotice();
            QVERIFY2(first < 500, qPrintable(QString::number(first)));
            QVERIFY(F_ShowSaved->Timer1->isActive());
        } else {
            QVERIFY(showNotice() >= 500);
        }
        for (int showing = 2; showing <= 3; ++showing) {
            const qint64 ms = showNotice();
            QVERIFY2(ms >= 500 && ms < 2500, qPrintable(QString::number(ms)));
        }
    }
};

TARVOK_TEST_MAIN(TestShowSaved)
#include "tst_showsaved.moc"
