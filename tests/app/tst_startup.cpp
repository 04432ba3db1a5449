/*
 * Tests the program's start-up steps: applying the style and title, refusing an unknown style with
 * a message box, and creating the windows with only the main one shown. It also checks preparing
 * an unshown browser, and how the style draws fonts, spin boxes and multi-line captions.
 * ModalAnswerer records the texts of message boxes raised during a step, so an empty list shows
 * the step was silent.
 */
#include "app/StartUp.h"
#include "app/TF_About.h"
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "database/TF_Grid.h"
#include "database/TF_Settings.h"
#include "database/TF_Update.h"
#include "platform/ui/StyleManager.h"
#include "review/TF_PrintCustom.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include <QGlyphRun>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextLayout>
#include <QWindow>

class TestStartUp : public QObject {
    Q_OBJECT
    QTemporaryDir appDir;

private slots:
    // Points TARVOK_APP_DIR at a temporary directory owned by the test object, so it exists for
    // every test.
    void initTestCase() { qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit()); }

    void styleAndTitle()
    {
        ModalAnswerer answers;
        ApplyApplicationSettings();
        QVERIFY(answers.texts.isEmpty());
        QCOMPARE(Application::Title(), QString("Tarvok"));
        QVERIFY(qApp->styleSheet().contains("QPushButton"));
        QCOMPARE(StyleManager::StyleNames(), QStringList{"Amethyst Kamri"});
    }

    void unknownStyleSaysSoWithACloseButton()
    {
        const QString sheet = qApp->styleSheet();
        QStringList buttons;
        ModalAnswerer answers;
        QTimer probe;
        // Polls every millisecond for an active modal message box and collects its button texts
        // while TrySetStyle runs; "&Close" is accepted because the text may carry a mnemonic.
        connect(&probe, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                for (QAbstractButton *b : box->buttons())
                    buttons << b->text();
        });
        probe.start(1);
        QVERIFY(!StyleManager::TrySetStyle("Carbon"));
        QCOMPARE(answers.texts, QStringList{"Style 'Carbon' not found"});
        QVERIFY(buttons.contains("&Close") || buttons.contains("Close"));
        QCOMPARE(qApp->styleSheet(), sheet); // the look stays as it was
    }

    void sevenWindowsInOrderOnlyTheMainOneShown()
    {
        CreateWindows();
        QVERIFY(F_Main && F_About && F_ShowSaved && F_Settings && F_Grid && F_PrintCustom && F_Update);
        // The six forms besides the main one must start hidden and stay hidden once the main
        // window is shown.
        const QList<QWidget *> others = {F_About, F_ShowSaved, F_Settings, F_Grid, F_PrintCustom, F_Update};
        for (QWidget *w : others)
            QVERIFY2(w->isHidden(), w->metaObject()->className());
        F_Main->show();
        QVERIFY(F_Main->isVisible());
        for (QWidget *w : others)
            QVERIFY2(w->isHidden(), w->metaObject()->className());
        delete F_Main;
    }

    // The browser built at start to warm Qt's caches is never shown (so it opens no dossier) and
    // leaves no window behind.
    void preparingABrowserLeavesNothingBehind()
    {
        struct ShowWatch : QObject {
            QStringList shown;
            // Records the object name of each window that gets a Show event; returning false
            // passes every event on to its target.
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Show && watched->isWidgetType() &&
                    static_cast<QWidget *>(watched)->isWindow())
                    shown << watched->objectName();
                return false;
            }
        } watch;
        qApp->installEventFilter(&watch);
        // Comparing the count of top-level widgets before and after shows that any window built
        // for the browser is gone again.
        const qsizetype windows = QApplication::topLevelWidgets().size();
        ModalAnswerer answers;
        PrepareBrowserWindow();
        // Delivers pending events so that a queued show would still reach the filter.
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&watch);
        QCOMPARE(watch.shown, QStringList());
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        QVERIFY(answers.texts.isEmpty());
    }

    // The forms' Tahoma: Latin words in Liberation Sans, Persian words in Noto Sans Arabic UI.
    void tahomaDrawsPersianInAPersianFace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Latin") << "Select Source Camera";
        QTest::newRow("Persian") << "تصویر مورد نظر ذخیره شد";
        QTest::newRow("both") << "Version : 1399 درباره ما";
    }
    void tahomaDrawsPersianInAPersianFace()
    {
        QFETCH(QString, text);
        ApplyApplicationSettings();
        QFont tahoma(QStringLiteral("Tahoma"));
        tahoma.setPixelSize(13);
        // One laid-out line is enough to get glyph runs, which carry the font actually chosen for
        // each character.
        QTextLayout layout(text, tahoma);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        static const QRegularExpression word(QStringLiteral("\\w+"));
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // A word counts as Persian by the script of its first character. In the "both" row,
            // "1399" is Common script, so it is expected in Liberation Sans like "Version".
            const bool persian = m.captured().front().script() == QChar::Script_Arabic;
            const QString wanted = persian ? "Noto Sans Arabic UI" : "Liberation Sans";
            // Every glyph run covering the word's range must use the wanted family, compared
            // without regard to case.
            for (const QGlyphRun &run : layout.glyphRuns(int(m.capturedStart()), int(m.capturedLength())))
                QVERIFY2(run.rawFont().familyName().compare(wanted, Qt::CaseInsensitive) == 0,
                         qPrintable(m.captured() + " in " + run.rawFont().familyName()));
        }
    }

    // A bordered spin box under the style still shows its two arrows.
    void spinBoxesShowTheirArrows()
    {
        ApplyApplicationSettings();
        QSpinBox spin;
        spin.setRange(0, 100);
        spin.setValue(50);
        spin.resize(80, 24);
        spin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spin));
        const QImage image = spin.grab().toImage();
        // The arrows are dark strokes in the buttons' column at the right; the digits stand left.
        auto darkPixels = [&](int top, int bottom) {
            // Counts pixels darker than gray 128 in the columns from width-16 to width-3, over the
            // rows from top up to bottom-1. At 80 x 24 that is columns 64 to 77, with rows 2 to 11
            // for the up arrow and 12 to 21 for the down arrow.
            int dark = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = image.width() - 16; x < image.width() - 2; ++x)
                    dark += qGray(image.pixel(x, y)) < 128;
            return dark;
        };
        QVERIFY2(darkPixels(2, image.height() / 2) >= 6, "no up arrow");
        QVERIFY2(darkPixels(image.height() / 2, image.height() - 2) >= 6, "no down arrow");
    }

    // A title bar has one line: a caption's line breaks show as separators, and the window keeps
    // its caption as it was set.
    void captionLineBreaksShowAsSeparators()
    {
        QWidget window;
        const QString caption = " Zoom in : 12_1.jpg  From File : 12     Created: 1/2/26 10:00\r\n"
                                "   Modified: 1/2/26 11:00\r\n";
        window.setWindowTitle(caption);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // windowTitle returns the caption unchanged. The platform window's title instead turns
        // each line break, with the spaces after it, into " | " and drops the trailing "\r\n"; the
        // leading space stays.
        QCOMPARE(window.windowTitle(), caption);
        QCOMPARE(window.windowHandle()->title(),
                 QString(" Zoom in : 12_1.jpg  From File : 12     Created: 1/2/26 10:00 | Modified: 1/2/26 11:00"));
        window.setWindowTitle("one\ntwo");
        QCOMPARE(window.windowHandle()->title(), QString("one | two"));
        window.setWindowTitle("plain");
        QCOMPARE(window.windowHandle()->title(), QString("plain"));
    }
};

TARVOK_TEST_MAIN(TestStartUp)
#include "tst_startup.moc"
