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

#include <QMessageBox>
#include <QPushButton>

class TestStartUp : public QObject {
    Q_OBJECT
    QTemporaryDir appDir;

private slots:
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
        const QList<QWidget *> others = {F_About, F_ShowSaved, F_Settings, F_Grid, F_PrintCustom, F_Update};
        for (QWidget *w : others)
            QVERIFY2(w->isHidden(), w->metaObject()->className());
        F_Main->show();
        QVERIFY(F_Main->isVisible());
        for (QWidget *w : others)
            QVERIFY2(w->isHidden(), w->metaObject()->className());
        delete F_Main;
    }
};

TARVOK_TEST_MAIN(TestStartUp)
#include "tst_startup.moc"
