/*
 * Tests ShowModalDimmed, which lays a dimming window over an owner while a form runs modally, and
 * CentreOnScreenAtFirstShow. Each test makes a real showing. showAndLook sets a ModalAnswerer
 * callback that records the overlay and form geometry into a Seen while the form is up, then
 * rejects the form so the call returns. The tests compare these records with the expected frame,
 * opacity, colour and placement. They also check that no overlay window is left afterwards,
 * including when the call throws.
 */
#include "app/ModalOverlay.h"
#include "app/StartUp.h"
#include "app/TF_About.h"
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "platform/core/Error.h"
#include "platform/ui/WindowPlacement.h"
#include "support/ModalAnswerer.h"
#include "support/MainWindowFixture.h"
#include "support/TestMain.h"

#include "ui_TF_Main.h"

#include <QScreen>

namespace {

// Finds the overlay among the top-level widgets by its object name and returns nullptr when there
// is none, which the tests use to show it was destroyed.
QWidget *findOverlay()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(ModalOverlayName))
            return w;
    return nullptr;
}

// What was on the screen while a window stood over the layer.
struct Seen {
    bool overlayShown = false;
    QRect overlayFrame;
    // Stays -1 when no overlay was found, so a missing layer fails the alpha check instead of
    // matching a real value.
    int alpha = -1;
    bool frameless = false;
    QColor colour;
    QWidget *modal = nullptr;
    QRect formFrame;
};

// Runs ShowModalDimmed and looks at the screen while Form is up, then closes Form.
int showAndLook(QWidget *owner, QDialog *form, bool centre, Seen &seen)
{
    ModalAnswerer answers;
    // Everything is read while the form is still modal; rejecting it last ends the modal run so
    // ShowModalDimmed can return its result.
    answers.onOtherModal = [&](QWidget *modal) {
        if (QWidget *overlay = findOverlay()) {
            seen.overlayShown = overlay->isVisible();
            seen.overlayFrame = overlay->frameGeometry();
            seen.alpha = qRound(overlay->windowOpacity() * 255);
            seen.frameless = overlay->windowFlags() & Qt::FramelessWindowHint;
            // Takes the pixel at the overlay's middle from a grab, away from any edge, as the
            // layer's fill colour.
            seen.colour = overlay->grab().toImage().pixelColor(overlay->width() / 2, overlay->height() / 2);
        }
        seen.modal = modal;
        seen.formFrame = form->frameGeometry();
        form->reject();
    };
    return ShowModalDimmed(owner, form, centre);
}

} // namespace

class TestModalOverlay : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindowFixture> fixture;
    TF_Main *mainWindow = nullptr;

private slots:
    void initTestCase() { ApplyApplicationSettings(); }

    void init()
    {
        fixture = std::make_unique<MainWindowFixture>();
        mainWindow = fixture->window.get();
        new TF_About(mainWindow);
        new TF_ShowSaved(mainWindow);
        mainWindow->show();
    }
    void cleanup()
    {
        fixture.reset();
        mainWindow = nullptr;
    }

    void overlayCoversTheOwnerFrameIncluded_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::newRow("bar") << false;
        QTest::newRow("maximised") << true;
    }
    void overlayCoversTheOwnerFrameIncluded()
    {
        QFETCH(bool, expanded);
        // Checking this box maximises the main window, as the next comparison asserts; the
        // maximised frame can take time to reach the work area, hence the wait of up to 3000 ms.
        mainWindow->ui->CH_EnableTake->setChecked(expanded);
        QCOMPARE(mainWindow->isMaximized(), expanded);
        if (expanded)
            QTRY_COMPARE_WITH_TIMEOUT(mainWindow->frameGeometry(), mainWindow->screen()->availableGeometry(),
                                      3000);
        const QRect ownerFrame = mainWindow->frameGeometry();
        QVERIFY(ownerFrame != mainWindow->geometry()); // the frame and caption are part of it

        Seen seen;
        const int result = showAndLook(F_Main, F_About, true, seen);
        QVERIFY(seen.overlayShown);
        // The layer must match the owner's frame geometry, caption and border included, not only
        // its client area.
        QCOMPARE(seen.overlayFrame, ownerFrame);
        // Opacity is read back on a 0 to 255 scale, so 150 means about 0.59.
        QCOMPARE(seen.alpha, 150);
        QVERIFY(seen.frameless);
        QCOMPARE(seen.colour, QColor(Qt::black));
        QCOMPARE(seen.modal, static_cast<QWidget *>(F_About)); // the form is over the layer, modal
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!findOverlay()); // destroyed with the call
        QVERIFY(!F_About->isVisible());
    }

    // Expected corners come from halving the owner and form sizes separately. In the whole-screen
    // row, 800/2 - 457/2 = 400 - 228 = 172, while (800 - 457)/2 would give 171. A form wider than
    // its owner lands left of it: 100 + 25 - 99 = 26.
    void centringUsesIntegerHalves_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QSize>("form");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("notice over the bar")
            << QRect(100, 300, 315, 90) << QSize(198, 62) << QPoint(158, 314);
        QTest::newRow("odd sizes") << QRect(7, 13, 101, 51) << QSize(31, 21) << QPoint(42, 28);
        QTest::newRow("form wider than owner") << QRect(100, 100, 50, 40) << QSize(198, 62) << QPoint(26, 89);
        QTest::newRow("whole screen") << QRect(0, 0, 800, 800) << QSize(457, 237) << QPoint(172, 282);
    }
    void centringUsesIntegerHalves()
    {
        QFETCH(QRect, owner);
        QFETCH(QSize, form);
        QFETCH(QPoint, expected);
        // Frameless windows make frame geometry equal to geometry, so the overlay frame can be
        // compared with the rectangle set here.
        QWidget ownerWindow(nullptr, Qt::Window | Qt::FramelessWindowHint);
        ownerWindow.setGeometry(owner);
        ownerWindow.show();
        QDialog dialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        dialog.setFixedSize(form);
        Seen seen;
        showAndLook(&ownerWindow, &dialog, true, seen);
        QCOMPARE(seen.overlayFrame, owner);
        QCOMPARE(seen.formFrame.topLeft(), expected);
    }

    void withoutCentreTheFormStaysPut()
    {
        QDialog dialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        dialog.setFixedSize(100, 50);
        dialog.move(13, 17);
        Seen seen;
        // With centre false the form keeps its own position, but the overlay is still shown.
        showAndLook(F_Main, &dialog, false, seen);
        QCOMPARE(seen.formFrame.topLeft(), QPoint(13, 17));
        QVERIFY(seen.overlayShown);
    }

    void firstShowingStandsOnTheWorkAreaLaterOnesOnTheOwner_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("about box") << "about";
        QTest::newRow("saved notice") << "saved";
    }
    // The first showing must be centred on the work area by halving the difference; later showings
    // are centred on the owner by halving each size on its own.
    void firstShowingStandsOnTheWorkAreaLaterOnesOnTheOwner()
    {
        QFETCH(QString, form);
        QDialog *dialog = form == "about" ? static_cast<QDialog *>(F_About) : F_ShowSaved;
        // The notice closes itself; the about box is closed by the look.
        const auto showOnce = [&] {
            Seen seen;
            if (form == "about")
                showAndLook(F_Main, dialog, true, seen);
            else
                ShowModalDimmed(F_Main, dialog, true);
            return dialog->frameGeometry();
        };
        const QRect work = dialog->screen()->availableGeometry();
        const QRect first = showOnce();
        QCOMPARE(first.left(), work.left() + (work.width() - first.width()) / 2);
        QCOMPARE(first.top(), work.top() + (work.height() - first.height()) / 2);

        const QRect owner = F_Main->frameGeometry();
        // Two more showings prove the owner placement holds after the first showing, not only
        // once.
        for (int showing = 2; showing <= 3; ++showing) {
            const QRect later = showOnce();
            QCOMPARE(later.left(), owner.left() + owner.width() / 2 - later.width() / 2);
            QCOMPARE(later.top(), owner.top() + owner.height() / 2 - later.height() / 2);
        }
        // The bar stands 100 pixels above the middle, so the two places differ.
        QVERIFY(first.top() != owner.top() + owner.height() / 2 - first.height() / 2);
    }

    // The form is 300 px wider and 120 px taller than the work area, so centring would give
    // offsets of -150 and -60. The first show instead puts it at the work area's top-left,
    // overriding the move to (500, 500). The second show keeps the moved position, so the centring
    // happens once.
    void screenCentringNeverGoesPastTheDesktopCorner()
    {
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QDialog big(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        big.setFixedSize(work.width() + 300, work.height() + 120);
        CentreOnScreenAtFirstShow(&big);
        big.move(500, 500);
        big.show();
        QCOMPARE(big.frameGeometry().topLeft(), work.topLeft());
        big.hide();
        big.move(40, 30);
        big.show();
        QCOMPARE(big.frameGeometry().topLeft(), QPoint(40, 30));
    }

    // After the throw the overlay must be gone and F_About left as it was: visible and not modal.
    // A plain QWidget, which is not a QDialog, must make the call throw as well.
    void overlayIsRemovedWhenTheShowingRaises()
    {
        // A window that already stands on the screen cannot be made modal.
        F_About->show();
        try {
            ShowModalDimmed(F_Main, F_About, true);
            QFAIL("no error raised");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("Cannot make a visible window modal"));
        }
        QVERIFY(!findOverlay());
        QVERIFY(F_About->isVisible());
        QVERIFY(!F_About->isModal());

        QWidget plain;
        QVERIFY_THROWS_EXCEPTION(Error, ShowModalDimmed(F_Main, &plain, true));
        QVERIFY(!findOverlay());
    }
};

TARVOK_TEST_MAIN(TestModalOverlay)
#include "tst_modaloverlay.moc"
