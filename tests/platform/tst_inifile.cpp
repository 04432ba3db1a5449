/*
 * Tests the IniFile settings store against real files in a temporary folder. It covers reads that
 * fall back to defaults, writes that edit one line and leave the rest alone, the file's mode,
 * case-insensitive names, how stored text becomes integers and booleans, and the Error raised when
 * nothing can be written. Every slot builds its own IniFile on path(), and cleanup() deletes that
 * file after each slot. Tests that need prior content write it with writeAll first, then compare
 * exact bytes with readAll.
 */
#include "platform/ui/Error.h"
#include "platform/ui/IniFile.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <sys/stat.h>

class TestIniFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Every slot uses the same file name, so cleanup() is what keeps one slot's file from reaching
    // the next.
    QString path() const { return dir.filePath(QStringLiteral("Option.ini")); }

private slots:
    // QtTest runs this after every test function and every data row, so each starts with no file.
    void cleanup() { QFile::remove(path()); }

    // The reads return their defaults and must leave no file behind.
    void missingFileReadsDefaults()
    {
        IniFile ini(path());
        QCOMPARE(ini.ReadString("Option", "dir", "C:\\"), QString("C:\\"));
        QCOMPARE(ini.ReadInteger("Option", "w", 320), 320);
        QCOMPARE(ini.ReadBool("Option", "CH_Fit", true), true);
        QVERIFY(!QFile::exists(path())); // reading never creates the file
    }

    // With no file yet, the section header comes first and the keys follow in call order, each
    // ending in a bare LF.
    void firstWritesCreateSectionAndKeysInOrder()
    {
        IniFile ini(path());
        ini.WriteBool("Option", "CH_Fit", true);
        ini.WriteBool("Option", "Ch_AutoSave", true);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nCH_Fit=1\nCh_AutoSave=1\n"));
    }

    // The mode is checked twice: through Qt, where 0x0077 covers the group and other read, write
    // and execute bits, and through stat as octal 0600.
    void newFileIsOwnerOnly()
    {
        IniFile ini(path());
        ini.WriteString("db", "password", "secret");
        QCOMPARE(QFile::permissions(path()) & 0x0077, QFileDevice::Permissions());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // The file is set to 0644 beforehand; the write must keep that mode rather than give it the
    // 0600 used for new files.
    void existingModeIsKept()
    {
        writeAll(path(), "[Option]\nw=1\n");
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0644) == 0);
        IniFile(path()).WriteInteger("Option", "w", 2);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0644);
    }

    // The padded " h = 480 " line is rewritten as "h=600". The new key "dir" lands after the
    // section's last non-blank line, ahead of the blank line. In [db] the stray line counts as
    // content, so "user" follows it. The unknown section [New] is appended at the very end.
    void writesKeepEveryOtherLine()
    {
        writeAll(path(), "; kept comment\n[Option]\nw=640\n  h = 480 \n\n[db]\naddress=host\nstray line\n[Other]\nx=1\n");
        IniFile ini(path());
        ini.WriteInteger("Option", "h", 600);     // replaced in place
        ini.WriteString("Option", "dir", "/srv"); // new key goes to the end of its section
        ini.WriteString("db", "user", "sa");      // likewise, after the stray line
        ini.WriteString("New", "k", "v");         // new section at the end
        QCOMPARE(readAll(path()), QByteArray("; kept comment\n[Option]\nw=640\nh=600\ndir=/srv\n\n[db]\naddress=host\n"
                                             "stray line\nuser=sa\n[Other]\nx=1\n[New]\nk=v\n"));
    }

    // A line added to a CRLF file gets CRLF too.
    void crlfFilesStayCrlf()
    {
        writeAll(path(), "[Option]\r\nw=1\r\n");
        IniFile(path()).WriteInteger("Option", "h", 2);
        QCOMPARE(readAll(path()), QByteArray("[Option]\r\nw=1\r\nh=2\r\n"));
    }

    // The existing header keeps its upper case, while the rewritten key takes the caller's
    // spelling.
    void sectionsAndKeysIgnoreCase()
    {
        writeAll(path(), "[OPTION]\nSAVETODB=1\n");
        IniFile ini(path());
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), true);
        ini.WriteBool("option", "SaveToDb", false);
        QCOMPARE(readAll(path()), QByteArray("[OPTION]\nSaveToDb=0\n"));
    }

    // The IniFile is built before the file exists, and each later read sees the latest content, so
    // nothing is cached between calls.
    void everyReadLooksAtTheFile()
    {
        IniFile ini(path());
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), false);
        writeAll(path(), "[Option]\nsavetodb=1\n");
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), true);
        writeAll(path(), "[Option]\nsavetodb=0\n");
        QCOMPARE(ini.ReadBool("Option", "savetodb", false), false);
    }

    // Integers accept decimal, 0x, 0X or $ hex, and a sign. Anything else falls back to the
    // default 320, including trailing letters, an empty value or a number beyond int. ReadBool is
    // true for any parsed nonzero value and otherwise returns its default, so the two bool columns
    // differ only on the rows that fail to parse.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("asInteger"); // default 320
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
        // The empty row still writes a "v=" line, so the key exists but its value is empty.
        writeAll(path(), "[Option]\nv=" + stored + "\n");
        IniFile ini(path());
        QCOMPARE(ini.ReadInteger("Option", "v", 320), asInteger);
        QCOMPARE(ini.ReadBool("Option", "v", false), asBoolFalse);
        QCOMPARE(ini.ReadBool("Option", "v", true), asBoolTrue);
    }

    // Both values are stored as plain decimal text, with false written as 0.
    void integersAndBooleansAreWrittenPlainly()
    {
        IniFile ini(path());
        ini.WriteInteger("Option", "SourceCamera", -1);
        ini.WriteBool("Option", "ShowUI", false);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nSourceCamera=-1\nShowUI=0\n"));
    }

    // 3000 characters go into the file whole, but a read returns only the first 2047.
    void longTextIsCut()
    {
        IniFile ini(path());
        const QString longText(3000, u'a');
        ini.WriteString("Option", "dir", longText);
        QCOMPARE(ini.ReadString("Option", "dir", {}).size(), 2047);
        QVERIFY(readAll(path()).contains(longText.toUtf8())); // the file keeps what was written
    }

    // Non-ASCII text must survive a write and a read unchanged.
    void persianTextRoundTrip()
    {
        IniFile ini(path());
        ini.WriteString("Option", "dir", QStringLiteral("/srv/اسکن"));
        QCOMPARE(ini.ReadString("Option", "dir", {}), QStringLiteral("/srv/اسکن"));
    }

    // The file is made owner-read-only before the write. Afterwards, write permission is given
    // back and the content must be byte for byte what it was.
    void readOnlyFileRaisesAndKeepsContent()
    {
        writeAll(path(), "[Option]\nw=1\n");
        QFile::setPermissions(path(), QFileDevice::ReadOwner);
        IniFile ini(path());
        try {
            ini.WriteInteger("Option", "w", 2);
            QFAIL("no error raised");
        } catch (const Error &e) {
            // The message names the absolute path built by QFileInfo.
            QCOMPARE(e.message(), QStringLiteral("Unable to write to %1").arg(QFileInfo(path()).absoluteFilePath()));
        }
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nw=1\n"));
    }

    // The missing folders are not created; the write raises instead.
    void unwritableFolderRaises()
    {
        IniFile ini(dir.filePath("no/such/folder/Option.ini"));
        try {
            ini.WriteBool("Option", "CH_Fit", true);
            QFAIL("no error raised");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to %1").arg(dir.filePath("no/such/folder/Option.ini")));
        }
    }
};

TARVOK_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
