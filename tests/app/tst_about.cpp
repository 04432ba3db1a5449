/*
 * Tests the about box: its designed look, that only Esc closes it, and that the main window's
 * About command shows it modally over the overlay layer. Each test builds a fresh main-window
 * fixture with an about box owned by that window, shows the window, and drops the fixture
 * afterwards, so no window outlives a test. ModalAnswerer steps in on the modal windows a command
 * opens and gathers their classes and texts for the checks.
 */
#include "app/ModalOverlay.h"
#include "app/StartUp.h"
#include "app/TF_About.h"
#include "app/TF_Main.h"
#include "support/ModalAnswerer.h"
#include "support/MainWindowFixture.h"
#include "support/TestMain.h"

#include "ui_TF_About.h"

#include <QLabel>

class TestAbout : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindowFixture> fixture;
    TF_Main *mainWindow = nullptr;

private slots:
    void initTestCase() { ApplyApplicationSettings(); }

    void init()
    {
        fixture = std::make_unique<MainWindowFixture>();
        mainWindow = fixture->window.get();
        // The main window is the parent, so it deletes the box with itself; the pointer is not
        // kept here, and the tests reach the box through F_About.
        new TF_About(mainWindow);
        mainWindow->show();
    }
    void cleanup()
    {
        // Destroys the main window and its about box child before the next init builds new ones.
        fixture.reset();
        mainWindow = nullptr;
    }

    void aboutBoxLooksAsDesigned()
    {
        QVERIFY(F_About->isHidden());
        QCOMPARE(F_About->windowTitle(), QString("درباره ما"));
        QCOMPARE(F_About->layoutDirection(), Qt::RightToLeft);
        // The version label below is checked against this same 457-pixel width, so the two must
        // change together.
        QCOMPARE(F_About->size(), QSize(457, 237));
        QCOMPARE(F_About->minimumSize(), F_About->maximumSize()); // a fixed border
        const Qt::WindowFlags flags = F_About->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        QCOMPARE(F_About->ui->LB_Vers->text(), QString("Version : 1399/10-06"));
        QCOMPARE(F_About->ui->LB_Vers->pos(), QPoint(323, 75));
        QVERIFY(F_About->ui->LB_Vers->font().bold());
        QVERIFY(F_About->ui->LB_Vers->geometry().right() < 457); // the whole text shows

        QCOMPARE(F_About->ui->Image1->geometry(), QRect(24, 32, 137, 129));
        QVERIFY(F_About->ui->Image1->hasScaledContents());
        const QImage logo = F_About->ui->Image1->pixmap().toImage();
        QVERIFY(!logo.isNull());
        QVERIFY(logo.hasAlphaChannel());
        // A see-through corner and an opaque centre show that the logo kept its alpha channel when
        // it was loaded.
        QCOMPARE(logo.pixelColor(0, 0).alpha(), 0);                                  // see-through corners
        QCOMPARE(logo.pixelColor(logo.width() / 2, logo.height() / 2).alpha(), 255); // a solid middle

        // Nothing in it takes the focus, so the window itself gets the keys.
        for (QWidget *child : F_About->findChildren<QWidget *>())
            QCOMPARE(child->focusPolicy(), Qt::NoFocus);
    }

    void onlyEscCloses_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "\x1b" << true;
        QTest::newRow("Enter") << int(Qt::Key_Return) << "\r" << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << "\r" << false;
        QTest::newRow("space") << int(Qt::Key_Space) << " " << false;
        QTest::newRow("letter") << int(Qt::Key_Q) << "q" << false;
        // This row has Key_unknown and only text, so a character alone must not close the box; the
        // F4 row has a key but no text.
        QTest::newRow("Persian letter") << int(Qt::Key_unknown) << "ب" << false;
        QTest::newRow("F4") << int(Qt::Key_F4) << "" << false;
    }
    void onlyEscCloses()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, closes);
        F_About->show();
        QVERIFY(QTest::qWaitForWindowExposed(F_About));
        // Through the window system, as a typed key arrives.
        QWindow *window = F_About->windowHandle();
        // Sent to the QWindow rather than the widget, so the key takes the application's normal
        // delivery path to whichever widget holds the focus.
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key(key), text, Qt::NoModifier);
        QCOMPARE(F_About->isVisible(), !closes);
    }

    void aboutButtonShowsTheBoxOverTheLayerUntilEsc()
    {
        bool overlaySeen = false;
        int looks = 0;
        ModalAnswerer answers;
        answers.onOtherModal = [&](QWidget *modal) {
            if (modal != F_About)
                return;
            // On the first look, the overlay must be visible and cover the main window's frame
            // before Esc is pressed. A second look means Esc left the box open; rejecting it lets
            // the command return, and the looks count then fails.
            if (++looks == 1) {
                QWidget *overlay = nullptr;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String(ModalOverlayName))
                        overlay = w;
                overlaySeen =
                    overlay && overlay->isVisible() && overlay->frameGeometry() == F_Main->frameGeometry();
                QTest::keyClick(F_About->windowHandle(), Qt::Key_Escape);
            } else {
                F_About->reject(); // Esc did not close it
            }
        };
        // The checks below run after this call returns, once the box has been closed by Esc or by
        // reject.
        F_Main->Btn_AboutClick();
        QVERIFY(overlaySeen);
        QCOMPARE(looks, 1);
        QVERIFY(!F_About->isVisible());
        QCOMPARE(answers.classes.count("TF_About"), 1);
        QVERIFY(answers.texts.isEmpty()); // nothing else was shown
    }

    void pressingTheButtonRunsTheCommand()
    {
        ModalAnswerer answers; // closes the about box
        // A real mouse click on the widget named Btn_About checks that the button is wired to the
        // command, not only that the command works.
        QTest::mouseClick(F_Main->findChild<QWidget *>("Btn_About"), Qt::LeftButton);
        QCOMPARE(answers.classes, QStringList{"TF_About"});
    }
};

TARVOK_TEST_MAIN(TestAbout)
#include "tst_about.moc"
