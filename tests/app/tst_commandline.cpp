// The dossier number given on the command line, taken at the main window's first showing.
#include "app/TF_Main.h"
#include "platform/ui/Application.h"
#include "platform/options/IniFile.h"
#include "review/TF_View.h"
#include "support/LocalDb.h"
#include "support/ModalAnswerer.h"

#include "ui_TF_Main.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The application keeps referring to these, so each case can put its own argument in place.
int programArgc = 2;
// The name fills argv[0]; the application is built once, in main, from programArgc and
// programArgv.
char programName[] = "tarvok";
// Holds the current case's argument bytes; programArgv[1] points into this buffer, so it is
// re-pointed after each assignment.
QByteArray argument;
// The third slot stays null and ends the list, whether argc is 1 or 2.
char *programArgv[] = {programName, nullptr, nullptr};
} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir appDir;

private slots:
    void initTestCase()
    {
        // Points the program folder at the temporary directory, so Option.ini is read from and
        // written to there.
        qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
        // The database link connects without a word: its timer may tick inside the View command's
        // box, and only that box is under test here.
        PlaceLocalDb(appDir.path());
    }

    void dossierArgument_data()
    {
        QTest::addColumn<QByteArray>("arg");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("warning"); // of the View command, which runs for a taken number
        const QString noFolder = QStringLiteral("فولدر ذخیره برنامه را تعیین نمایید");
        const QString noNumber = QStringLiteral("شماره پرونده را وارد کنید");
        // A taken number is put in the field and then viewed; with no base folder in Option.ini,
        // the View command stops at the folder warning.
        QTest::newRow("a number") << QByteArray("250") << "250" << noFolder;
        QTest::newRow("leading zeros kept") << QByteArray("007") << "007" << noFolder;
        // 4294967296 fits in 64 bits and so is taken, but the dossier number check rejects it, so
        // the View command warns about the number instead.
        QTest::newRow("beyond 32 bits still taken") << QByteArray("4294967296") << "4294967296" << noNumber;
        QTest::newRow("hexadecimal") << QByteArray("$FA") << "$FA" << noFolder;
        // Every row whose field shows "0" runs no View command and so raises no box.
        QTest::newRow("zero") << QByteArray("0") << "0" << QString();
        QTest::newRow("not a number") << QByteArray("abc") << "0" << QString();
        QTest::newRow("trailing blank") << QByteArray("12 ") << "0" << QString();
        // Twenty digits overflow 64 bits; the argument is dropped and the field keeps the form's
        // 0.
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << "0" << QString();
        QTest::newRow("empty") << QByteArray("") << "0" << QString();
    }
    void dossierArgument()
    {
        QFETCH(QByteArray, arg);
        QFETCH(QString, field);
        QFETCH(QString, warning);
        ModalAnswerer answers;
        argument = arg;
        programArgv[1] = argument.data();
        programArgc = 2;
        // Checks that the application reads the freshly placed argv[1], not the argument it was
        // built with.
        QCOMPARE(QCoreApplication::arguments().value(1), QString::fromLatin1(arg));
        // Clears the flag, so the show below counts as the first showing, when the argument is
        // taken.
        MainFormShown = false;
        TF_Main w;
        w.show();
        QCOMPARE(w.ui->E_Parvande->text(), field);
        QCOMPARE(answers.texts, warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    void numberWithABaseFolderOpensTheBrowser()
    {
        QTemporaryDir base;
        // Gives the View command a base folder, so it opens the browser instead of warning.
        IniFile(appDir.filePath("Option.ini")).WriteString("Option", "dir", base.path());
        argument = "250";
        programArgv[1] = argument.data();
        programArgc = 2;
        ModalAnswerer answers;
        MainFormShown = false;
        TF_Main w;
        w.show();
        // Removed at once, so no later case finds a base folder.
        QFile::remove(appDir.filePath("Option.ini"));
        QList<TF_View *> views;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<TF_View *>(top))
                views << v;
        QCOMPARE(views.size(), 1);
        QCOMPARE(views[0]->FileNumber, QString("250"));
        QCOMPARE(views[0]->FileDir, base.path());
        // 250 lands in the 0-9999 range and then the 200-299 range, and the View command made its
        // folder there.
        QVERIFY(QFileInfo(base.path() + "/0-9999/200-299/250").isDir());
        QCOMPARE(answers.texts, QStringList());
        // The browser is a top-level window with no parent, so it would outlive this case.
        delete views[0];
    }

    void noArgument()
    {
        // With argc at 1 the application sees no argument, and the field keeps "0".
        programArgc = 1;
        MainFormShown = false;
        TF_Main w;
        w.show();
        QCOMPARE(w.ui->E_Parvande->text(), QString("0"));
    }
};

int main(int, char **argv)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // An offscreen platform needs no display for the windows these cases show.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    programArgv[1] = argument.data();
    Application app(programArgc, programArgv);
    TestCommandLine test;
    // QTest gets an argv of its own, so the dossier argument is never read as a test function
    // name.
    char *testArgv[] = {argv[0], nullptr};
    return QTest::qExec(&test, 1, testArgv);
}

#include "tst_commandline.moc"
