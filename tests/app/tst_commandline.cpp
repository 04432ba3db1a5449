// The dossier number given on the command line, taken at the main window's first showing.
#include "app/TF_Main.h"
#include "platform/ui/Application.h"

#include "ui_TF_Main.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The application keeps referring to these, so each case can put its own argument in place.
int programArgc = 2;
char programName[] = "tarvok";
QByteArray argument;
char *programArgv[] = {programName, nullptr, nullptr};
} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir appDir;

private slots:
    void initTestCase() { qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit()); }

    void dossierArgument_data()
    {
        QTest::addColumn<QByteArray>("arg");
        QTest::addColumn<QString>("field");
        QTest::newRow("a number") << QByteArray("250") << "250";
        QTest::newRow("leading zeros kept") << QByteArray("007") << "007";
        QTest::newRow("beyond 32 bits still taken") << QByteArray("4294967296") << "4294967296";
        QTest::newRow("hexadecimal") << QByteArray("$FA") << "$FA";
        QTest::newRow("zero") << QByteArray("0") << "0";
        QTest::newRow("not a number") << QByteArray("abc") << "0";
        QTest::newRow("trailing blank") << QByteArray("12 ") << "0";
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << "0";
        QTest::newRow("empty") << QByteArray("") << "0";
    }
    void dossierArgument()
    {
        QFETCH(QByteArray, arg);
        QFETCH(QString, field);
        argument = arg;
        programArgv[1] = argument.data();
        programArgc = 2;
        QCOMPARE(QCoreApplication::arguments().value(1), QString::fromLatin1(arg));
        MainFormShown = false;
        TF_Main w;
        w.show();
        QCOMPARE(w.ui->E_Parvande->text(), field);
    }

    void noArgument()
    {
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    programArgv[1] = argument.data();
    Application app(programArgc, programArgv);
    TestCommandLine test;
    char *testArgv[] = {argv[0], nullptr};
    return QTest::qExec(&test, 1, testArgv);
}

#include "tst_commandline.moc"
