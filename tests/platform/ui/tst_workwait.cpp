// What the operator's keys and clicks do while the program waits for work: real input through the
// X server, on a private desktop with a window manager.
#include "platform/ui/WorkWait.h"
#include "support/DesktopSession.h"
#include "support/RealInput.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A window with a line edit that has the focus, as the operator left it before the wait.
struct TypingWindow {
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QPushButton *button = new QPushButton(QStringLiteral("Press"), &window);
    int presses = 0;

    TypingWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++presses; });
        window.setGeometry(200, 200, 300, 120);
        window.show();
        window.activateWindow();
        edit->setFocus();
    }

    bool ready() const
    {
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == edit && edit->window()->isActiveWindow(); },
                               10000);
    }
};

// Runs `during` from the wait's own loop, then ends the wait `endAfterMs` later.
void waitWhile(WorkWait &wait, const std::function<void()> &during, int endAfterMs)
{
    bool ended = false;
    QTimer::singleShot(100, [&] {
        during();
        QTimer::singleShot(endAfterMs, [&] { ended = true; });
    });
    wait.Until([&] { return ended; });
}

} // namespace

class TestWorkWait : public QObject {
    Q_OBJECT
    DesktopSession *desktop;
    QString skipReason;

public:
    TestWorkWait(DesktopSession *desktop, const QString &reason) : desktop(desktop), skipReason(reason) {}

private slots:
    void initTestCase()
    {
        if (!desktop)
            QSKIP(qPrintable(skipReason));
        QVERIFY(RealInput().Usable());
    }

    // Keys typed during the wait reach nothing meanwhile; afterwards they all come, in order, to
    // the widget that has the focus.
    void keysComeAfterTheWait()
    {
        TypingWindow w;
        QVERIFY(w.ready());
        RealInput input;
        QString duringWait;
        const QCursor *cursor = nullptr;
        WorkWait wait;
        waitWhile(
            wait,
            [&] {
                input.Type("ab1");
                // Typed at intervals, as an operator would.
                QTimer::singleShot(400, [&] { input.Type("c"); });
                QTimer::singleShot(900, [&] {
                    duringWait = w.edit->text();
                    cursor = QApplication::overrideCursor();
                    QVERIFY(cursor && cursor->shape() == Qt::WaitCursor);
                });
            },
            1200);
        QCOMPARE(duringWait, QString());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(w.edit->text(), QString("ab1c"), 5000);
        // Keys typed afterwards follow as usual.
        input.Type("d");
        QTRY_COMPARE_WITH_TIMEOUT(w.edit->text(), QString("ab1cd"), 5000);
    }

    // A click during the wait starts nothing, then or later.
    void clicksAreDropped()
    {
        TypingWindow w;
        QVERIFY(w.ready());
        RealInput input;
        int pressesDuring = -1;
        WorkWait wait;
        waitWhile(
            wait,
            [&] {
                input.Click(w.button->mapToGlobal(w.button->rect().center()));
                QTimer::singleShot(500, [&] { pressesDuring = w.presses; });
            },
            800);
        QCOMPARE(pressesDuring, 0);
        QTest::qWait(500);
        QCOMPARE(w.presses, 0);
        // The same click after the wait presses the button.
        input.Click(w.button->mapToGlobal(w.button->rect().center()));
        QTRY_COMPARE_WITH_TIMEOUT(w.presses, 1, 5000);
    }

    // A wait that ends in a message box: the keys typed meanwhile go to the box, which has the
    // focus then (Esc closes it), not to the window beneath it.
    void aBoxAfterTheWaitTakesTheKeys()
    {
        TypingWindow w;
        QVERIFY(w.ready());
        RealInput input;
        WorkWait wait;
        waitWhile(
            wait, [&] { input.Key("Escape"); }, 700);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarvok"), QStringLiteral("It failed"), QMessageBox::Ok,
                        &w.window);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &box, &QMessageBox::reject);
        guard.start(10000);
        box.exec();
        QVERIFY2(guard.isActive(), "the box was not closed by the key typed during the wait");
        QCOMPARE(w.edit->text(), QString());
    }

    // Nested waits hold the keys until the outermost one ends.
    void nestedWaitsHoldUntilTheOuterEnds()
    {
        TypingWindow w;
        QVERIFY(w.ready());
        RealInput input;
        QString afterInner = "unset";
        WorkWait outer;
        waitWhile(
            outer,
            [&] {
                WorkWait inner;
                waitWhile(
                    inner, [&] { input.Type("x"); }, 500);
                QTest::qWait(300); // an event loop after the inner wait, still inside the outer one
                afterInner = w.edit->text();
            },
            300);
        QCOMPARE(afterInner, QString());
        QTRY_COMPARE_WITH_TIMEOUT(w.edit->text(), QString("x"), 5000);
    }

    // A window of the wait's own (a progress box with Cancel) takes the operator's input; the
    // others wait, and there is no busy cursor.
    void ownWindowTakesInput()
    {
        TypingWindow w;
        QVERIFY(w.ready());
        QWidget progress;
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), &progress);
        new QVBoxLayout(&progress);
        progress.layout()->addWidget(cancel);
        progress.setGeometry(600, 200, 200, 80);
        bool cancelled = false;
        connect(cancel, &QPushButton::clicked, [&] { cancelled = true; });
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        RealInput input;
        const QCursor *cursor = reinterpret_cast<const QCursor *>(1);
        WorkWait wait;
        wait.AcceptInputIn(&progress);
        QTimer::singleShot(300, [&] {
            cursor = QApplication::overrideCursor();
            input.Click(w.button->mapToGlobal(w.button->rect().center()));
            input.Click(cancel->mapToGlobal(cancel->rect().center()));
        });
        QTimer stop;
        stop.setSingleShot(true);
        stop.start(10000);
        wait.Until([&] { return cancelled || !stop.isActive(); });
        QVERIFY(cancelled);
        QCOMPARE(cursor, nullptr);
        QTest::qWait(300);
        QCOMPARE(w.presses, 0);
    }
};

TARVOK_DESKTOP_TEST_MAIN(TestWorkWait)
#include "tst_workwait.moc"
