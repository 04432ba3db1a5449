#include "platform/core/Error.h"
#include "platform/options/IniFile.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestIniFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Option.ini")); }

private slots:
    void cleanup() { QFile::remove(path()); }

    void missingFileReadsDefaults()
    {
        IniFile ini(path());
        QCOMPARE(ini.ReadString("Option", "dir", "C:\\"), QString("C:\\"));
        QCOMPARE(ini.ReadInteger("Option", "w", 320), 320);
        QCOMPARE(ini.ReadBool("Option", "CH_Fit", true), true);
        QVERIFY(!QFile::exists(path())); // reading never creates the file
    }

    void firstWritesCreateSectionAndKeysInOrder()
    {
        IniFile ini(path());
        ini.WriteBool("Option", "CH_Fit", true);
        ini.WriteBool("Option", "Ch_AutoSave", true);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nCH_Fit=1\nCh_AutoSave=1\n"));
    }

    void newFileIsOwnerOnly()
    {
        IniFile ini(path(), DurableFile::Access::OwnerOnly);
        ini.WriteString("db", "password", "secret");
        QCOMPARE(QFile::permissions(path()) & 0x0077, QFileDevice::Permissions());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // A file holding a secret is owner-only after every write, not only when it is made; any other
    // file takes the umask, so that a group can share it.
    void modeAfterEveryWrite_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("options made readable by all") << int(DurableFile::Access::OwnerOnly) << 0644 << 0600;
        QTest::newRow("counter left owner-only") << int(DurableFile::Access::Umask) << 0600 << 0664;
    }
    void modeAfterEveryWrite()
    {
        QFETCH(int, access);
        QFETCH(int, before);
        QFETCH(int, after);
        const mode_t oldMask = ::umask(002);
        writeAll(path(), "[Option]\nw=1\n");
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), mode_t(before)) == 0);
        IniFile(path(), DurableFile::Access(access)).WriteInteger("Option", "w", 2);
        ::umask(oldMask);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), after);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nw=2\n"));
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("LF") << QByteArray("[Option]\nw=1\nh=2\n") << QByteArray("[Option]\nw=1\nh=3\n");
        QTest::newRow("CR LF") << QByteArray("[Option]\r\nw=1\r\nh=2\r\n") << QByteArray("[Option]\r\nw=1\r\nh=3\r\n");
        QTest::newRow("lone CR") << QByteArray("[Option]\rw=1\rh=2\r") << QByteArray("[Option]\rw=1\rh=3\r");
        QTest::newRow("mixed, no end") << QByteArray("[Option]\rw=1\r\nh=2") << QByteArray("[Option]\rw=1\r\nh=3");
        QTest::newRow("key added after a last line without an end")
            << QByteArray("[Option]\r\nw=1") << QByteArray("[Option]\r\nw=1\r\nh=3");
    }
    void lineEnds()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        writeAll(path(), before);
        IniFile ini(path());
        QCOMPARE(ini.ReadInteger("Option", "w", 0), 1);
        ini.WriteInteger("Option", "h", 3);
        QCOMPARE(readAll(path()), after);
    }

    // A file carried over from the Windows system: its Persian password is in Windows-1256.
    void windows1256LinesReadAndKeepTheirBytes()
    {
        const QByteArray password = "\xd1\xe3\xd2 \xda\xc8\xe6\xd1"; // "رمز عبور" in Windows-1256
        const QByteArray before = "[Option]\r\ndir=D:\\Scans\r\n[db]\r\npassword=" + password + "\r\nuser=sa\r\n";
        writeAll(path(), before);
        IniFile ini(path());
        QCOMPARE(ini.ReadString("db", "password", {}), QStringLiteral("رمز عبور"));
        // The settings window writes every key back: what was read keeps its bytes.
        ini.WriteString("db", "password", ini.ReadString("db", "password", {}));
        ini.WriteString("db", "user", "admin");
        ini.WriteString("Option", "dir", "D:\\Scans");
        QCOMPARE(readAll(path()), QByteArray(before).replace("user=sa", "user=admin"));
        // A new value is written as UTF-8 and reads back as written.
        ini.WriteString("db", "password", QStringLiteral("گذرواژه"));
        QCOMPARE(ini.ReadString("db", "password", {}), QStringLiteral("گذرواژه"));
        QVERIFY(readAll(path()).startsWith("[Option]\r\ndir=D:\\Scans\r\n[db]\r\npassword=\xda\xaf"));
    }

    void aValueWithALineBreakIsRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("LF") << "a\nb";
        QTest::newRow("CR") << "a\rb";
        QTest::newRow("CR LF at the end") << "ab\r\n";
    }
    void aValueWithALineBreakIsRefusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, value);
        writeAll(path(), "[db]\nuser=sa\n");
        IniFile ini(path());
        try {
            ini.WriteString("db", "password", value);
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains("line break") && e.message().contains("password"), qPrintable(e.message()));
        }
        QCOMPARE(readAll(path()), QByteArray("[db]\nuser=sa\n"));
        QVERIFY_THROWS_EXCEPTION(Error, ini.CheckValue("password", value));
    }

    void aLinkIsNeverWrittenThrough()
    {
        const QString victim = dir.filePath("world-readable.txt");
        writeAll(victim, "public\n");
        QVERIFY(QFile::link(victim, path()));
        IniFile ini(path(), DurableFile::Access::OwnerOnly);
        try {
            ini.WriteString("db", "password", "secret");
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith("Unable to write to " + path() + ": ") &&
                         e.message().contains("symbolic link"),
                     qPrintable(e.message()));
        }
        QCOMPARE(readAll(victim), QByteArray("public\n"));
        QVERIFY(QFileInfo(path()).isSymLink());
        QFile::remove(victim);
    }

    // A file that exists but cannot be read would lose all it holds: it is never rewritten.
    void anUnreadableFileIsNeverRewritten()
    {
        writeAll(path(), "[Option]\nw=1\n");
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0200) == 0); // write only
        const QString folder = dir.path();
        auto attempt = [&] {
            try {
                IniFile(path()).WriteInteger("Option", "h", 2);
                return 1;
            } catch (const Error &e) {
                return e.message().contains("Permission denied") ? 0 : 2;
            }
        };
        int outcome;
        if (::geteuid() == 0) {
            // Root reads every file: the attempt runs as another account.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            QVERIFY(::chown(QFile::encodeName(path()).constData(), 65534, 65534) == 0);
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? attempt() : 3);
            int status = 0;
            QVERIFY(::waitpid(child, &status, 0) == child && WIFEXITED(status));
            outcome = WEXITSTATUS(status);
            if (outcome == 3)
                QSKIP("cannot switch to another account here");
        } else {
            outcome = attempt();
        }
        QCOMPARE(outcome, 0);
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0600) == 0);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nw=1\n"));
    }

    void writesKeepEveryOtherLine()
    {
        writeAll(path(),
                 "; kept comment\n[Option]\nw=640\n  h = 480 \n\n[db]\naddress=host\nstray line\n[Other]\nx=1\n");
        IniFile ini(path());
        ini.WriteInteger("Option", "h", 600);     // replaced in place
        ini.WriteString("Option", "dir", "/srv"); // new key goes to the end of its section
        ini.WriteString("db", "user", "sa");      // likewise, after the stray line
        ini.WriteString("New", "k", "v");         // new section at the end
        QCOMPARE(readAll(path()), QByteArray("; kept comment\n[Option]\nw=640\nh=600\ndir=/srv\n\n[db]\naddress=host\n"
                                             "stray line\nuser=sa\n[Other]\nx=1\n[New]\nk=v\n"));
    }

    void crlfFilesStayCrlf()
    {
        writeAll(path(), "[Option]\r\nw=1\r\n");
        IniFile(path()).WriteInteger("Option", "h", 2);
        QCOMPARE(readAll(path()), QByteArray("[Option]\r\nw=1\r\nh=2\r\n"));
    }

    void sectionsAndKeysIgnoreCase()
    {
        writeAll(path(), "[OPTION]\nSAVETODB=1\n");
        IniFile ini(path());
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), true);
        ini.WriteBool("option", "SaveToDb", false);
        QCOMPARE(readAll(path()), QByteArray("[OPTION]\nSaveToDb=0\n"));
    }

    void everyReadLooksAtTheFile()
    {
        IniFile ini(path());
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), false);
        writeAll(path(), "[Option]\nsavetodb=1\n");
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), true);
        writeAll(path(), "[Option]\nsavetodb=0\n");
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), false);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("asInteger");    // default 320
        QTest::addColumn<bool>("asBoolFalse"); // default false
        QTest::addColumn<bool>("asBoolTrue");  // default true
        QTest::newRow("decimal") << QByteArray("640") << 640 << true << true;
        QTest::newRow("zero") << QByteArray("0") << 0 << false << false;
        QTest::newRow("two is true") << QByteArray("2") << 2 << true << true;
        QTest::newRow("0x hex") << QByteArray("0x280") << 640 << true << true;
        QTest::newRow("0X hex") << QByteArray("0X1e0") << 480 << true << true;
        QTest::newRow("dollar hex") << QByteArray("$10") << 16 << true << true;
        QTest::newRow("negative") << QByteArray("-1") << -1 << true << true;
        QTest::newRow("digits then letters") << QByteArray("640abc") << 320 << false << true;
        QTest::newRow("word true") << QByteArray("true") << 320 << false << true;
        QTest::newRow("word yes") << QByteArray("yes") << 320 << false << true;
        QTest::newRow("empty") << QByteArray("") << 320 << false << true;
        QTest::newRow("out of range") << QByteArray("99999999999") << 320 << false << true;
        QTest::newRow("bare 0x") << QByteArray("0x") << 320 << false << true;
    }
    void decoding()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, asInteger);
        QFETCH(bool, asBoolFalse);
        QFETCH(bool, asBoolTrue);
        writeAll(path(), "[Option]\nv=" + stored + "\n");
        IniFile ini(path());
        QCOMPARE(ini.ReadInteger("Option", "v", 320), asInteger);
        QCOMPARE(ini.ReadBool("Option", "v", false), asBoolFalse);
        QCOMPARE(ini.ReadBool("Option", "v", true), asBoolTrue);
    }

    void integersAndBooleansAreWrittenPlainly()
    {
        IniFile ini(path());
        ini.WriteInteger("Option", "SourceCamera", -1);
        ini.WriteBool("Option", "ShowUI", false);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nSourceCamera=-1\nShowUI=0\n"));
    }

    void longTextIsCut()
    {
        IniFile ini(path());
        const QString longText(3000, u'a');
        ini.WriteString("Option", "dir", longText);
        QCOMPARE(ini.ReadString("Option", "dir", {}).size(), 2047);
        QVERIFY(readAll(path()).contains(longText.toUtf8())); // the file keeps what was written
    }

    void persianTextRoundTrip()
    {
        IniFile ini(path());
        ini.WriteString("Option", "dir", QStringLiteral("/srv/اسکن"));
        QCOMPARE(ini.ReadString("Option", "dir", {}), QStringLiteral("/srv/اسکن"));
    }

    void readOnlyFileRaisesAndKeepsContent()
    {
        writeAll(path(), "[Option]\nw=1\n");
        QFile::setPermissions(path(), QFileDevice::ReadOwner);
        IniFile ini(path());
        try {
            ini.WriteInteger("Option", "w", 2);
            QFAIL("no error raised");
        } catch (const Error &e) {
            QCOMPARE(
                e.message(),
                QStringLiteral("Unable to write to %1: Permission denied").arg(QFileInfo(path()).absoluteFilePath()));
        }
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nw=1\n"));
    }

    void unwritableFolderRaises()
    {
        IniFile ini(dir.filePath("no/such/folder/Option.ini"));
        try {
            ini.WriteBool("Option", "CH_Fit", true);
            QFAIL("no error raised");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to %1: No such file or directory")
                                      .arg(dir.filePath("no/such/folder/Option.ini")));
        }
    }
};

TARVOK_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
