// The windows on a real desktop: an X server with a window manager (openbox), where stacking,
// frames and maximising happen as an operator sees them.
#include "app/ModalOverlay.h"
#include "app/StartUp.h"
#include "app/TF_About.h"
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "database/TF_Settings.h"
#include "database/TF_Update.h"
#include "platform/imaging/PageCodec.h"
#include "platform/ui/MessageBoxes.h"
#include "review/TF_View.h"
#include "support/DesktopSession.h"
#include "support/LocalDb.h"
#include "support/MainWindowFixture.h"
#include "support/ModalAnswerer.h"
#include "support/Pictures.h"
#include "support/TestMain.h"

#include "ui_TF_Main.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleOptionButton>
#include <QToolButton>

#include <functional>

namespace {

// A loaded machine's window manager can take seconds to answer; the waits end as soon as it has.
constexpr int settleMs = 20000;
// How long a frame must stand still to count as settled: a manager answering an earlier request
// late moves it again within this.
constexpr int stillMs = 700;

QWidget *findOverlay()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(ModalOverlayName) && w->isVisible())
            return w;
    return nullptr;
}

int luminance(const QColor &c)
{
    return (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
    DesktopSession *desktop;
    QString skipReason;
    std::unique_ptr<MainWindowFixture> fixture;
    TF_Main *mainWindow = nullptr;

public:
    TestDesktop(DesktopSession *desktop, const QString &reason) : desktop(desktop), skipReason(reason) {}

private:
    // The manager has framed the window and the frame stands where Qt believes it does.
    bool framed(QWidget *w) const
    {
        const QRect outer = desktop->OuterFrame(w->winId());
        return w->isVisible() && outer.isValid() && outer != desktop->OuterFrame(0) && outer.size() != w->size() &&
               outer == w->frameGeometry();
    }

    bool waitFramed(QWidget *w) const
    {
        if (QTest::qWaitFor([&] { return framed(w); }, settleMs))
            return true;
        qWarning() << w->metaObject()->className() << "outer" << desktop->OuterFrame(w->winId()) << "Qt's frame"
                   << w->frameGeometry() << "inner" << w->geometry();
        return false;
    }

    // Where the outer frame stands once it has stood still for a while and meets `wanted`.
    QRect settledFrame(QWidget *w, const std::function<bool(const QRect &)> &wanted = {}) const
    {
        QRect last;
        QElapsedTimer still;
        // A frame still moving or elsewhere at the end is returned as it is: the caller's checks
        // then fail.
        (void)QTest::qWaitFor(
            [&] {
                const QRect now = desktop->OuterFrame(w->winId());
                if (now != last || (wanted && !wanted(now)))
                    still.start();
                last = now;
                return still.elapsed() >= stillMs;
            },
            settleMs);
        return last;
    }

    void showMain()
    {
        mainWindow->show();
        QVERIFY(waitFramed(mainWindow));
    }

    QString screenshotPath(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("TARVOK_SCREENSHOTS");
        return folder.isEmpty() ? QString() : QDir(folder).filePath(name + ".png");
    }

private slots:
    void initTestCase()
    {
        if (!desktop)
            QSKIP(qPrintable(skipReason));
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        ApplyApplicationSettings();
    }

    void init()
    {
        fixture = std::make_unique<MainWindowFixture>();
        mainWindow = fixture->window.get();
        new TF_About(mainWindow);
        new TF_ShowSaved(mainWindow);
        new TF_Settings(mainWindow);
        new TF_Update(mainWindow);
    }
    void cleanup()
    {
        fixture.reset();
        mainWindow = nullptr;
    }

    void firstShowingCentresTheFrame100PixelsAboveTheMiddle()
    {
        showMain();
        const QRect outer = settledFrame(mainWindow, [](const QRect &frame) {
            return frame.left() == DesktopSession::ScreenWidth / 2 - frame.width() / 2 &&
                   frame.top() == DesktopSession::ScreenHeight / 2 - frame.height() / 2 - 100;
        });
        QVERIFY(outer.height() > mainWindow->height()); // a caption bar and borders
        QCOMPARE(outer.left(), DesktopSession::ScreenWidth / 2 - outer.width() / 2);
        QCOMPARE(outer.top(), DesktopSession::ScreenHeight / 2 - outer.height() / 2 - 100);
    }

    void collapsingGivesThe315By90FrameCentredAboveTheMiddle()
    {
        showMain();
        mainWindow->ui->CH_EnableTake->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(desktop->OuterFrame(mainWindow->winId()).width() > 1000, settleMs);
        mainWindow->ui->CH_EnableTake->setChecked(false);
        const QRect wanted(DesktopSession::ScreenWidth / 2 - 315 / 2, DesktopSession::ScreenHeight / 2 - 90 / 2 - 100,
                           315, 90);
        const QRect outer = settledFrame(mainWindow, [&](const QRect &frame) { return frame == wanted; });
        QCOMPARE(outer.size(), QSize(315, 90));
        QCOMPARE(outer.left(), DesktopSession::ScreenWidth / 2 - 315 / 2);
        QCOMPARE(outer.top(), DesktopSession::ScreenHeight / 2 - 90 / 2 - 100);
    }

    // The layer lies between the owner and the window shown over it, and the owner's pixels
    // around that window are darker than before.
    void layerStacksBetweenOwnerAndWindowAndDimsTheOwner_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("about box over the bar") << "about" << false;
        QTest::newRow("saved notice over the bar") << "saved" << false;
        QTest::newRow("settings over the bar") << "settings" << false;
        QTest::newRow("about box over the maximised window") << "about" << true;
    }
    void layerStacksBetweenOwnerAndWindowAndDimsTheOwner()
    {
        QFETCH(QString, form);
        QFETCH(bool, expanded);
        QDialog *dialog = form == "about"   ? static_cast<QDialog *>(F_About)
                          : form == "saved" ? static_cast<QDialog *>(F_ShowSaved)
                                            : static_cast<QDialog *>(F_Settings);
        showMain();
        if (expanded) {
            mainWindow->ui->CH_EnableTake->setChecked(true);
            QTRY_VERIFY_WITH_TIMEOUT(desktop->OuterFrame(mainWindow->winId()).width() > 1000, settleMs);
        }
        const QRect owner = settledFrame(mainWindow);
        // A point of the owner that the shown window leaves free: the caption bar's left end.
        const QPoint probe(owner.left() + 6, owner.top() + 6);
        QTRY_VERIFY_WITH_TIMEOUT(luminance(desktop->ScreenPixel(probe.x(), probe.y())) > 60, settleMs);
        const QColor before = desktop->ScreenPixel(probe.x(), probe.y());

        int ownerAt = -1, layerAt = -1, dialogAt = -1;
        QColor during;
        QString shot = screenshotPath(QStringLiteral("dimmed-%1%2").arg(form, expanded ? "-maximised" : ""));
        ModalAnswerer answers;
        answers.onOtherModal = [&](QWidget *modal) {
            if (modal != dialog)
                return;
            // Looked at until the layer is in its place or the time is up; checked afterwards, so
            // that the window is closed either way.
            if (QWidget *layer = findOverlay()) {
                (void)QTest::qWaitFor(
                    [&] {
                        const QList<unsigned long> order = desktop->Stacking();
                        ownerAt = int(order.indexOf(mainWindow->winId()));
                        layerAt = int(order.indexOf(layer->winId()));
                        dialogAt = int(order.indexOf(dialog->winId()));
                        during = desktop->ScreenPixel(probe.x(), probe.y());
                        return ownerAt >= 0 && layerAt > ownerAt && dialogAt > layerAt &&
                               luminance(during) * 2 < luminance(before);
                    },
                    settleMs);
            }
            if (!shot.isEmpty())
                desktop->SaveScreen(shot);
            if (form != "saved")
                dialog->reject();
        };
        ShowModalDimmed(F_Main, dialog, true);
        QVERIFY2(ownerAt >= 0 && layerAt > ownerAt && dialogAt > layerAt,
                 qPrintable(
                     QStringLiteral("stacking owner %1, layer %2, window %3").arg(ownerAt).arg(layerAt).arg(dialogAt)));
        // No compositing manager runs here: the layer draws the owner darkened by black at 150 of 255
        // itself, rather than hiding it in black.
        QVERIFY2(
            qAbs(luminance(during) - luminance(before) * 105 / 255) <= 12,
            qPrintable(QStringLiteral("owner pixel %1 before, %2 while dimmed").arg(before.name(), during.name())));
        QTRY_COMPARE_WITH_TIMEOUT(desktop->ScreenPixel(probe.x(), probe.y()), before, settleMs);
    }

    void aboutBoxFirstShowingIsCentredOnTheWorkAreaByItsFrame()
    {
        showMain();
        settledFrame(mainWindow);
        const QRect work = F_About->screen()->availableGeometry();
        const auto centredOnWork = [&](const QRect &frame) {
            return frame.left() == work.left() + (work.width() - frame.width()) / 2 &&
                   frame.top() == work.top() + (work.height() - frame.height()) / 2;
        };
        QRect first;
        ModalAnswerer answers;
        answers.onOtherModal = [&](QWidget *modal) {
            QVERIFY(waitFramed(modal));
            first = settledFrame(modal, centredOnWork);
            modal->close();
        };
        ShowModalDimmed(F_Main, F_About, true);
        QVERIFY(first.height() > 237); // the client area and the caption bar
        QVERIFY(first.width() >= 457);
        QCOMPARE(first.left(), work.left() + (work.width() - first.width()) / 2);
        QCOMPARE(first.top(), work.top() + (work.height() - first.height()) / 2);

        // Later showings are centred on the bar, by the frames of both.
        const QRect owner = settledFrame(mainWindow);
        const auto centredOnOwner = [&](const QRect &frame) {
            return frame.left() == owner.left() + owner.width() / 2 - frame.width() / 2 &&
                   frame.top() == owner.top() + owner.height() / 2 - frame.height() / 2;
        };
        QRect later;
        answers.onOtherModal = [&](QWidget *modal) {
            QVERIFY(waitFramed(modal));
            later = settledFrame(modal, centredOnOwner);
            modal->close();
        };
        ShowModalDimmed(F_Main, F_About, true);
        QCOMPARE(later.size(), first.size());
        QCOMPARE(later.left(), owner.left() + owner.width() / 2 - later.width() / 2);
        QCOMPARE(later.top(), owner.top() + owner.height() / 2 - later.height() / 2);
    }

    void recordWindowIsCentredOnTheScreenThenKeepsItsPlace()
    {
        showMain();
        settledFrame(mainWindow);
        QRect first;
        ModalAnswerer answers;
        answers.onOtherModal = [&](QWidget *modal) {
            QVERIFY(waitFramed(modal));
            first = settledFrame(modal);
            modal->move(first.topLeft() + QPoint(-130, 70)); // the operator drags it away
            QVERIFY(QTest::qWaitFor([&] { return settledFrame(modal).topLeft() == first.topLeft() + QPoint(-130, 70); },
                                    settleMs));
            modal->close();
        };
        F_Update->exec();
        const QRect work = F_Update->screen()->availableGeometry();
        QCOMPARE(first.left(), work.left() + (work.width() - first.width()) / 2);
        QCOMPARE(first.top(), work.top() + (work.height() - first.height()) / 2);

        QRect later;
        answers.onOtherModal = [&](QWidget *modal) {
            QVERIFY(waitFramed(modal));
            later = settledFrame(modal);
            modal->close();
        };
        F_Update->exec();
        QCOMPARE(later.topLeft(), first.topLeft() + QPoint(-130, 70));
    }

    // The manager maximises the browser just before its first drawing, and again after the operator
    // restores it: each time the picture on the screen is drawn whole. Memory nobody drew shows
    // black; the browser has no black areas, only thin black letters.
    void browserIsDrawnWholeWhenTheManagerResizesIt()
    {
        QTemporaryDir base;
        QVERIFY(QDir().mkpath(base.filePath("0-9999/0-99/7")));
        for (int i = 1; i <= 3; ++i)
            PageCodec::SaveJpeg(Pictures::Quadrants(), base.filePath(QString("0-9999/0-99/7/7_%1.jpg").arg(i)));
        auto *view = new TF_View;
        const QPointer<TF_View> guard = view;
        view->FileNumber = "7";
        view->FileDir = base.path();
        view->show();
        QVERIFY(waitFramed(view));
        const auto blackShare = [&] {
            const QRect inner = view->geometry();
            int samples = 0, black = 0;
            for (int y = inner.top() + 3; y < inner.bottom(); y += 37)
                for (int x = inner.left() + 3; x < inner.right(); x += 37) {
                    ++samples;
                    black += luminance(desktop->ScreenPixel(x, y)) < 16;
                }
            return samples ? black * 100 / samples : 100;
        };
        const auto maximised = [&](const QRect &frame) { return frame.width() >= DesktopSession::ScreenWidth; };
        QVERIFY(maximised(settledFrame(view, maximised)));
        QTRY_VERIFY2_WITH_TIMEOUT(blackShare() <= 2, qPrintable(QString("%1% black").arg(blackShare())), settleMs);

        view->showNormal();
        QVERIFY(!maximised(settledFrame(view, [&](const QRect &f) { return !maximised(f); })));
        QTRY_VERIFY2_WITH_TIMEOUT(blackShare() <= 2, qPrintable(QString("%1% black").arg(blackShare())), settleMs);
        view->showMaximized();
        QVERIFY(maximised(settledFrame(view, maximised)));
        QTRY_VERIFY2_WITH_TIMEOUT(blackShare() <= 2, qPrintable(QString("%1% black").arg(blackShare())), settleMs);
        if (const QString shot = screenshotPath("browser-maximised"); !shot.isEmpty())
            desktop->SaveScreen(shot);
        delete guard.data();
    }

    // Every caption of the bar and the two pages fits its control at the form's size, in the face
    // that stands in for Tahoma on this desktop and under the program's style sheet: the glyph (and the 4 pixels
    // the style puts between glyph and text) and the text inside the control's contents, which
    // the sheet's border and padding narrow.
    void captionsFitTheirControls()
    {
        TF_Main *w = mainWindow;                // made after the program's settings (initTestCase)
        w->ui->CH_EnableTake->setChecked(true); // the pages show
        QStringList clipped;
        int checked = 0;
        const auto check = [&](QWidget *control, const QString &text, int needed, int available) {
            if (text.trimmed().isEmpty())
                return;
            ++checked;
            if (needed > available)
                clipped << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                               .arg(control->objectName(), text)
                               .arg(needed)
                               .arg(available);
        };
        for (QAbstractButton *button : w->findChildren<QAbstractButton *>()) {
            if (button->window() != w)
                continue; // the windows the bar owns have their own captions
            const int text = button->fontMetrics().horizontalAdvance(button->text());
            if (auto *box = qobject_cast<QCheckBox *>(button)) {
                QStyleOptionButton option;
                option.initFrom(box);
                option.text = box->text();
                const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
                check(box, box->text(), text, contents.width());
                continue;
            }
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const auto *tool = qobject_cast<QToolButton *>(button);
            const bool glyphShown =
                !button->icon().isNull() && (!tool || tool->toolButtonStyle() != Qt::ToolButtonTextOnly);
            check(button, button->text(), text + (glyphShown ? button->iconSize().width() + 4 : 0), contents.width());
        }
        for (QLabel *label : w->findChildren<QLabel *>())
            if (label->window() == w)
                check(label, label->text(), label->fontMetrics().horizontalAdvance(label->text()),
                      label->contentsRect().width());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
        QVERIFY(checked >= 15); // every caption of the form was looked at
    }
    // The about box, the settings window and the message boxes have the close button alone on
    // their frames: openbox offers neither minimising nor maximising them.
    void fixedDialogsOfferOnlyTheCloseButton()
    {
        showMain();
        QMap<QString, QStringList> actions;
        const auto look = [&](const QString &name, QWidget *window) {
            // Managed once the manager has said what it allows.
            QTRY_VERIFY_WITH_TIMEOUT(desktop->AllowedActions(window->winId()).contains("CLOSE"), settleMs);
            actions[name] = desktop->AllowedActions(window->winId());
            if (const QString shot = screenshotPath("frame-" + name); !shot.isEmpty())
                desktop->SaveScreen(shot);
        };
        F_About->show();
        look("about", F_About);
        F_About->hide();
        F_Settings->show();
        look("settings", F_Settings);
        F_Settings->hide();
        QTimer poll;
        bool seen = false; // the look waits, and the timer fires meanwhile
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QWidget *box = QApplication::activeModalWidget(); box && !seen) {
                seen = true;
                look("message box", box);
                box->close();
            }
        });
        poll.start(50);
        ShowWarning("a warning");
        poll.stop();
        QCOMPARE(actions.size(), 3);
        for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
            QVERIFY2(!it.value().contains("MINIMIZE"), qPrintable(it.key() + ": " + it.value().join(' ')));
            QVERIFY2(!it.value().contains("MAXIMIZE_HORZ"), qPrintable(it.key() + ": " + it.value().join(' ')));
            QVERIFY2(it.value().contains("MOVE"), qPrintable(it.key() + ": " + it.value().join(' ')));
        }
    }

    // The program itself, its main window closed by the frame's close button while SANE's device
    // listing never ends (a backend waiting for a network scanner): the process ends all the same.
    void processEndsWhileTheScannerListingIsStuck()
    {
        QTemporaryDir appDir;
        PlaceLocalDb(appDir.path()); // the database link connects without a word
        const QString mark = appDir.filePath("listing-began");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVOK_APP_DIR", appDir.path());
        env.insert("TARVOK_SANE_LIBRARY", TARVOK_STUCK_SANE);
        env.insert("STUCK_SANE_MARK", mark);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(TARVOK_EXECUTABLE, {});
        QVERIFY(program.waitForStarted());
        const auto cleanup = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        QList<unsigned long> windows;
        // The bar is the program's only window at first.
        QTRY_VERIFY_WITH_TIMEOUT((windows = desktop->WindowsOfProcess(program.processId())).size() == 1, settleMs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), settleMs);

        desktop->CloseWindow(windows.first());
        QElapsedTimer sinceClose;
        sinceClose.start();
        // Far beyond the time the process takes to end; a process waiting for the listing would
        // wait for ever.
        if (!program.waitForFinished(15000) && qEnvironmentVariableIsSet("TARVOK_DEBUG_STUCK"))
            QProcess::execute("gdb",
                              {"-p", QString::number(program.processId()), "-batch", "-ex", "thread apply all bt 8"});
        QVERIFY2(program.state() == QProcess::NotRunning, "the process still runs after its main window closed");
        qInfo("the process ended %lld ms after the main window was asked to close", sinceClose.elapsed());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

TARVOK_DESKTOP_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
