/*
 * Checks IniFile against real files in a temporary folder: defaults when a file is missing, writes
 * that keep the file's other lines, line ends, encoding, inode, owner and mode, and refusals that
 * leave the file byte for byte as it was. Helpers fork children that switch to another account
 * when the run has root, so that folders and files which root could always write can still be met.
 * ClosedFolder points XDG_STATE_HOME at a folder of its own for as long as it lives. The later
 * tests kill writers mid-write, fill a small disk and count flushes through DurableFile, expecting
 * no leftover temporaries in any case.
 */
#include "platform/core/Error.h"
#include "platform/options/IniFile.h"
#include "support/Files.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct stat statOf(const QString &path)
{
    // Value-initialised because the return of lstat is ignored: a missing path then yields
    // all-zero fields. lstat, unlike stat, describes a link itself rather than its target.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The account tests switch to, to meet folders that cannot be written (root writes any folder).
constexpr uid_t otherAccount = 65534;
// Both ids are also what giveAway hands paths to, so a switched child owns what it is given.
constexpr gid_t otherGroup = 65534;

// Runs `work` in a child process as otherAccount; its exit code, or -1 when the switch failed.
// Without root the child keeps the test's own account.
int asOtherAccount(const std::function<int()> &work)
{
    // The child both switches account and runs work; the parent only waits and maps its exit
    // status.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only root may switch. setgroups drops supplementary groups, and setgid must come before
        // setuid, because once the user id is dropped the group can no longer be changed. Exit
        // code 125 marks a failed switch, so work must not return 125 itself.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(otherGroup) != 0 || ::setuid(otherAccount) != 0))
            ::_exit(125);
        ::_exit(work());
    }
    int status = 0;
    // -2 when waiting fails or the child did not exit normally, for instance when a signal killed
    // it.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -2;
    // WEXITSTATUS keeps only the low 8 bits, so work's codes must lie in 0..255.
    return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

// Hands a path to otherAccount (for the child above).
void giveAway(const QString &path)
{
    // Without root a chown to another account would fail, so the path stays the test's own.
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(path).constData(), otherAccount, otherGroup) == 0);
}

QStringList ownTemporaries(const QString &folder)
{
    // Hidden is needed because the pattern begins with a dot; tests compare the result with an
    // empty list to show that no such file stayed behind.
    return QDir(folder).entryList({".tarvok~*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// A file in a folder the writer cannot write: the folder belongs to root (or is read-only for a
// test run without root), the file to the writer.
struct ClosedFolder {
    QTemporaryDir parent;
    QTemporaryDir state; // the writer's own journal folder
    // The closed folder is a child of parent, so parent itself stays writable and QTemporaryDir
    // can remove it.
    QString folder() const { return parent.filePath("program"); }
    QString file() const { return folder() + "/Option.ini"; }
    // The order matters: folder and file are created while the folder is still writable, handed
    // over, and only then is the folder closed, after which nothing new can be made in it.
    void make(const QByteArray &content)
    {
        QVERIFY(QDir().mkpath(folder()));
        writeAll(file(), content);
        // 0755 lets the other account pass through parent to reach the folder.
        QVERIFY(::chmod(QFile::encodeName(parent.path()).constData(), 0755) == 0);
        // After the chown below, 0600 means only the writer's account may read or write the file.
        QVERIFY(::chmod(QFile::encodeName(file()).constData(), 0600) == 0);
        giveAway(file());
        giveAway(state.path());
        QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0555) == 0);
        // qputenv changes the whole test process, and forked children inherit it, so writers and
        // the test see the same state folder.
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    }
    // The destructor body runs before the members are destroyed, so reopening the folder here lets
    // QTemporaryDir delete its contents afterwards.
    ~ClosedFolder()
    {
        ::chmod(QFile::encodeName(folder()).constData(), 0755);
        // Unset so that later tests use the default state folder again.
        qunsetenv("XDG_STATE_HOME");
    }
};

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Option.ini")); }

private slots:
    // Qt Test calls cleanup after every test function, so each starts without Option.ini; other
    // files made in dir are not removed here.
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
        // A new file gets LF line ends, its section header first and keys in the order they were
        // written.
        QCOMPARE(readAll(path()), QByteArray("[Option]\nCH_Fit=1\nCh_AutoSave=1\n"));
    }

    void newFileIsOwnerOnly()
    {
        IniFile ini(path(), DurableFile::Access::OwnerOnly);
        ini.WriteString("db", "password", "secret");
        // 0x0077 covers the group and other permission flags of QFileDevice, which must all be
        // clear.
        QCOMPARE(QFile::permissions(path()) & 0x0077, QFileDevice::Permissions());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        // Checked with stat as well, because QFile::permissions also reports user flags next to
        // owner flags; the exact mode must be 0600.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // An existing file is written in place: it keeps its inode, owner, group and mode; a file that
    // holds a secret only loses the rights of other accounts. The umask plays no part.
    void modeAfterEveryWrite_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // With OwnerOnly only the bits for other accounts are dropped: 0644 & ~0007 gives 0640,
        // and group rights stay.
        QTest::newRow("options readable by all") << int(DurableFile::Access::OwnerOnly) << 0644 << 0640;
        QTest::newRow("options shared by a group") << int(DurableFile::Access::OwnerOnly) << 0664 << 0660;
        QTest::newRow("options writable by all") << int(DurableFile::Access::OwnerOnly) << 0666 << 0660;
        QTest::newRow("options owner-only") << int(DurableFile::Access::OwnerOnly) << 0600 << 0600;
        // With Umask the existing mode is kept exactly, whatever it is.
        QTest::newRow("counter owner-only") << int(DurableFile::Access::Umask) << 0600 << 0600;
        QTest::newRow("counter shared by a group") << int(DurableFile::Access::Umask) << 0664 << 0664;
    }
    void modeAfterEveryWrite()
    {
        QFETCH(int, access);
        QFETCH(int, before);
        QFETCH(int, after);
        // A mask of 077 would strip every group bit from a file made anew, so the expected 0640,
        // 0660 and 0664 show that the old file's mode was kept, not the umask applied.
        const mode_t oldMask = ::umask(077);
        writeAll(path(), "[Option]\nw=1\n");
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), mode_t(before)) == 0);
        if (::geteuid() == 0) // a file of another account, which root writes for it
            QVERIFY(::chown(QFile::encodeName(path()).constData(), otherAccount, 61000) == 0);
        const struct stat was = statOf(path());
        // A temporary IniFile: it is made, writes and is destroyed within this one statement.
        IniFile(path(), DurableFile::Access(access)).WriteInteger("Option", "w", 2);
        ::umask(oldMask);
        const struct stat st = statOf(path());
        QCOMPARE(int(st.st_mode & 0777), after);
        // The same inode shows the file was rewritten in place, not replaced by a renamed new
        // file.
        QCOMPARE(st.st_ino, was.st_ino);
        QCOMPARE(st.st_uid, was.st_uid);
        QCOMPARE(st.st_gid, was.st_gid);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nw=2\n"));
        // No temporary of the writer may remain in the folder after a successful write.
        QCOMPARE(ownTemporaries(dir.path()), QStringList());
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("LF") << QByteArray("[Option]\nw=1\nh=2\n") << QByteArray("[Option]\nw=1\nh=3\n");
        QTest::newRow("CR LF") << QByteArray("[Option]\r\nw=1\r\nh=2\r\n") << QByteArray("[Option]\r\nw=1\r\nh=3\r\n");
        QTest::newRow("lone CR") << QByteArray("[Option]\rw=1\rh=2\r") << QByteArray("[Option]\rw=1\rh=3\r");
        // Each line keeps its own end; the changed line h=2 had none and still has none.
        QTest::newRow("mixed, no end") << QByteArray("[Option]\rw=1\r\nh=2") << QByteArray("[Option]\rw=1\r\nh=3");
        // The added key follows the file's CR LF, and since the old last line had no end, the new
        // last line has none either.
        QTest::newRow("key added after a last line without an end")
            << QByteArray("[Option]\r\nw=1") << QByteArray("[Option]\r\nw=1\r\nh=3");
    }
    void lineEnds()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        writeAll(path(), before);
        IniFile ini(path());
        // Reading first shows that lines with these ends are parsed before any write.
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
        // Only the user line changes; the password and dir lines written back with their read
        // values keep their original bytes.
        QCOMPARE(readAll(path()), QByteArray(before).replace("user=sa", "user=admin"));
        // A new value is written in the file's own encoding and reads back as written.
        ini.WriteString("db", "password", QStringLiteral("گذرواژه"));
        QCOMPARE(ini.ReadString("db", "password", {}), QStringLiteral("گذرواژه"));
        // Only the start of the file is compared, up to the rewritten password line.
        QVERIFY(readAll(path()).startsWith(
            "[Option]\r\ndir=D:\\Scans\r\n[db]\r\npassword=\x90\xd0\xd1\xe6\xc7\x8e\xe5\r\n"));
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
            // The message must name both the problem and the key.
            QVERIFY2(e.message().contains("line break") && e.message().contains("password"), qPrintable(e.message()));
        }
        // Nothing at all was written: the user line is still there unchanged.
        QCOMPARE(readAll(path()), QByteArray("[db]\nuser=sa\n"));
        // CheckValue raises the same Error for the value alone, with no file touched.
        QVERIFY_THROWS_EXCEPTION(Error, ini.CheckValue("password", value));
    }

    void aLinkIsNeverWrittenThrough()
    {
        const QString victim = dir.filePath("world-readable.txt");
        writeAll(victim, "public\n");
        // path() is made a symbolic link to victim; writing through it would put the secret into
        // victim.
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
        // The target is untouched and the link itself is still in place, not replaced by a regular
        // file.
        QCOMPARE(readAll(victim), QByteArray("public\n"));
        QVERIFY(QFileInfo(path()).isSymLink());
        QFile::remove(victim);
    }

    // A file that exists but cannot be read would lose all it holds: it is never rewritten.
    void anUnreadableFileIsNeverRewritten()
    {
        writeAll(path(), "[Option]\nw=1\n");
        // 0200 leaves the owner only the right to write.
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0200) == 0); // write only
        const QString folder = dir.path();
        // Codes: 0 only for an Error naming the denied permission, 1 when the write went through,
        // 2 for any other Error; they travel back as the child's exit status.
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
        // Restores the read bit so the content can be checked.
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0600) == 0);
        QCOMPARE(readAll(path()), QByteArray("[Option]\nw=1\n"));
    }

    void writesKeepEveryOtherLine()
    {
        // The file holds a comment, a key with blanks round it and after its value, a blank line
        // and a line without '=', all of which must survive.
        writeAll(path(),
                 "; kept comment\n[Option]\nw=640\n  h = 480 \n\n[db]\naddress=host\nstray line\n[Other]\nx=1\n");
        IniFile ini(path());
        ini.WriteInteger("Option", "h", 600);     // replaced in place
        ini.WriteString("Option", "dir", "/srv"); // new key goes to the end of its section
        ini.WriteString("db", "user", "sa");      // likewise, after the stray line
        ini.WriteString("New", "k", "v");         // new section at the end
        // The replaced line loses its blanks. dir lands after the last key of Option, before the
        // blank line, while in db the stray line counts as part of the section, so user follows
        // it.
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
        // The section header keeps its stored case; the rewritten key line takes the case of the
        // key as written.
        QCOMPARE(readAll(path()), QByteArray("[OPTION]\nSaveToDb=0\n"));
    }

    void everyReadLooksAtTheFile()
    {
        // The file does not exist yet; each later read must see the file as it is at that moment.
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
        // asBoolFalse and asBoolTrue differ only where the value cannot be parsed, since only then
        // does the default decide.
        QTest::newRow("decimal") << QByteArray("640") << 640 << true << true;
        QTest::newRow("zero") << QByteArray("0") << 0 << false << false;
        QTest::newRow("two is true") << QByteArray("2") << 2 << true << true;
        // 0x280 is 2*256 + 8*16 = 640, and 0X1e0 below is 256 + 14*16 = 480.
        QTest::newRow("0x hex") << QByteArray("0x280") << 640 << true << true;
        QTest::newRow("0X hex") << QByteArray("0X1e0") << 480 << true << true;
        // A leading $ also marks hex: $10 reads as 16.
        QTest::newRow("dollar hex") << QByteArray("$10") << 16 << true << true;
        QTest::newRow("negative") << QByteArray("-1") << -1 << true << true;
        // Trailing letters make the whole value unparsable, so the integer default 320 is returned
        // and each boolean returns its own default.
        QTest::newRow("digits then letters") << QByteArray("640abc") << 320 << false << true;
        // Words are not taken as booleans; they fall back to the defaults like any other
        // unparsable text.
        QTest::newRow("word true") << QByteArray("true") << 320 << false << true;
        QTest::newRow("word yes") << QByteArray("yes") << 320 << false << true;
        QTest::newRow("empty") << QByteArray("") << 320 << false << true;
        // A value beyond int range falls back to the default instead of wrapping.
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
        // Negative integers keep their sign, and booleans are written as 0 and 1.
        QCOMPARE(readAll(path()), QByteArray("[Option]\nSourceCamera=-1\nShowUI=0\n"));
    }

    void longTextIsCut()
    {
        IniFile ini(path());
        const QString longText(3000, u'a');
        ini.WriteString("Option", "dir", longText);
        // A read is capped at 2047 characters even though the value holds 3000.
        QCOMPARE(ini.ReadString("Option", "dir", {}).size(), 2047);
        // toUtf8 suffices because the text is plain ASCII; the file keeps all 3000 characters.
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
        // Only the owner's read bit stays, so the file cannot be written.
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
        // None of these folders exist; the write reports the system's reason rather than creating
        // them.
        IniFile ini(dir.filePath("no/such/folder/Option.ini"));
        try {
            ini.WriteBool("Option", "CH_Fit", true);
            QFAIL("no error raised");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to %1: No such file or directory")
                                      .arg(dir.filePath("no/such/folder/Option.ini")));
        }
    }

    // The encoding is the whole file's; changed and added lines are written in it, line ends as
    // the file has them. A null `after` means the write is refused and the file left as it was.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reads"); // what `key` reads as before the write
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // Prefixes the little-endian byte order mark and copies the string's UTF-16 code units as
        // they lie in memory, two bytes each.
        auto le = [](const QString &text) {
            return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        };
        // Prefixes the big-endian byte order mark and writes each code unit high byte first.
        auto be = [](const QString &text) {
            QByteArray bytes("\xfe\xff");
            for (QChar c : text)
                bytes += char(c.unicode() >> 8), bytes += char(c.unicode() & 0xff);
            return bytes;
        };
        QTest::newRow("UTF-16 LE (Notepad), changed key") << le("[Option]\r\ndir=D:\\Scans\r\nw=1\r\n") << "dir"
                                                          << "D:\\Scans"
                                                          << "E:\\اسکن" << le("[Option]\r\ndir=E:\\اسکن\r\nw=1\r\n");
        QTest::newRow("UTF-16 LE (Notepad), added key") << le("[Option]\r\ndir=D:\\Scans\r\n") << "h"
                                                        << ""
                                                        << "3" << le("[Option]\r\ndir=D:\\Scans\r\nh=3\r\n");
        // A new section is added after the unended last line: CR LF is put before it, and the new
        // last line has no end.
        QTest::newRow("UTF-16 LE, added section after a last line without an end")
            << le("[db]\r\nuser=sa") << "w"
            << ""
            << "1" << le("[db]\r\nuser=sa\r\n[Option]\r\nw=1");
        QTest::newRow("UTF-16 BE, added key") << be("[Option]\r\nw=1\r\n") << "w"
                                              << "1"
                                              << "640" << be("[Option]\r\nw=640\r\n");
        // The reads column shows the dir line read as Windows-1256, like the rest of the file,
        // even though its bytes would also pass as UTF-8.
        QTest::newRow("Windows-1256 line that is also valid UTF-8")
            << QByteArray("[Option]\r\ndir=\xd1\x90\r\n[db]\r\npassword=\xd1\xe3\xd2\r\n") << "dir"
            << QStringLiteral("رگ") << QStringLiteral("گذر")
            << QByteArray("[Option]\r\ndir=\x90\xd0\xd1\r\n[db]\r\npassword=\xd1\xe3\xd2\r\n");
        QTest::newRow("Windows-1256, added key")
            << QByteArray("[Option]\r\ndir=\xd1\xe3\xd2\r\n") << "h"
            << "" << QStringLiteral("ر") << QByteArray("[Option]\r\ndir=\xd1\xe3\xd2\r\nh=\xd1\r\n");
        // A null after asks for a refusal: the new text cannot be put into the file's encoding, so
        // nothing may change.
        QTest::newRow("Windows-1256, a character it cannot hold")
            << QByteArray("[Option]\r\ndir=\xd1\xe3\xd2\r\n") << "dir" << QStringLiteral("رمز") << QStringLiteral("中")
            << QByteArray();
        // The byte order mark stays in front of the rewritten file.
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xef\xbb\xbf[Option]\nw=1\n") << "w"
                                                      << "1"
                                                      << "2" << QByteArray("\xef\xbb\xbf[Option]\nw=2\n");
        QTest::newRow("UTF-8 without one, Persian added")
            << QByteArray("[Option]\nw=1\n") << "dir"
            << "" << QStringLiteral("ر") << QByteArray("[Option]\nw=1\ndir=\xd8\xb1\n");
        // after is the marker "unchanged": writing the value a key already reads as, blanks
        // ignored, must leave the file byte for byte as it was.
        QTest::newRow("same value with a trailing blank") << QByteArray("[Option]\r\ndir=/srv \r\n") << "dir"
                                                          << "/srv"
                                                          << "/srv" << QByteArray("unchanged");
        QTest::newRow("same Windows-1256 value")
            << QByteArray("[Option]\r\ndir = \xd1\xe3\xd2\r\n") << "dir" << QStringLiteral("رمز")
            << QStringLiteral("رمز") << QByteArray("unchanged");
    }
    void encodings()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, reads);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeAll(path(), before);
        IniFile ini(path());
        QCOMPARE(ini.ReadString("Option", key, {}), reads);
        // Only a null QByteArray means refusal; the marker "unchanged" is a non-null value.
        if (after.isNull()) {
            try {
                ini.WriteString("Option", key, value);
                QFAIL("no error raised");
            } catch (const Error &e) {
                // The message must name the file's encoding and say that the file was left alone.
                QVERIFY2(e.message().contains("Windows-1256") && e.message().contains("nothing was written"),
                         qPrintable(e.message()));
            }
            QCOMPARE(readAll(path()), before);
            return;
        }
        ini.WriteString("Option", key, value);
        QCOMPARE(readAll(path()), after == "unchanged" ? before : after);
        // Every written value reads back the same, whatever the file's encoding.
        QCOMPARE(ini.ReadString("Option", key, {}), value);
    }

    // The program folder may be closed to the operator while Option.ini is theirs to write.
    void aFolderThatCannotBeWrittenIsNoObstacle()
    {
        ClosedFolder closed;
        closed.make("[Option]\r\nw=1\r\n[db]\r\npassword=secret\r\n");
        const struct stat was = statOf(closed.file());
        const int outcome = asOtherAccount([&] {
            // Without root the child keeps the test's account, which here owns the folder; if that
            // account can still write the folder, the case cannot be shown.
            if (::access(QFile::encodeName(closed.folder()).constData(), W_OK) == 0)
                return 3; // the folder is writable after all: nothing is shown
            try {
                IniFile ini(closed.file(), DurableFile::Access::OwnerOnly);
                ini.WriteInteger("Option", "w", 640);
                ini.WriteString("Option", "dir", "/srv/scans");
                // The read happens in the child too, which checks that the write is seen at once.
                return ini.ReadInteger("Option", "w", 0) == 640 ? 0 : 2;
            } catch (const Error &e) {
                // The parent only sees the exit code, so the reason is printed for the test log.
                std::fprintf(stderr, "%s\n", qPrintable(e.message()));
                return 1;
            }
        });
        // -1 means the child could not switch account; 3 means the folder stayed writable for it.
        if (outcome == -1 || outcome == 3)
            QSKIP("no account here for which the folder is closed");
        QCOMPARE(outcome, 0);
        QCOMPARE(readAll(closed.file()),
                 QByteArray("[Option]\r\nw=640\r\ndir=/srv/scans\r\n[db]\r\npassword=secret\r\n"));
        const struct stat st = statOf(closed.file());
        // Same inode, owner and mode: the file was rewritten in place, not replaced.
        QCOMPARE(st.st_ino, was.st_ino);
        QCOMPARE(st.st_uid, was.st_uid);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(ownTemporaries(closed.folder()), QStringList());
        QCOMPARE(ownTemporaries(DurableFile::JournalFolder()), QStringList()); // the journal went too
    }

    // Writers killed at random moments, in a folder they may write and in one they may not: the
    // file is always whole, and the program's next start leaves nothing behind.
    void killedWritersLeaveAWholeFile_data()
    {
        QTest::addColumn<bool>("closedFolder");
        QTest::newRow("journal beside the file") << false;
        QTest::newRow("journal in the account's folder") << true;
    }
    void killedWritersLeaveAWholeFile()
    {
        QFETCH(bool, closedFolder);
        ClosedFolder closed;
        closed.make("[Option]\nk0=0\nk1=0\nk2=0\nk3=0\n");
        // In this case the folder is opened to everyone, so the writer may create files beside
        // Option.ini.
        if (!closedFolder)
            QVERIFY(::chmod(QFile::encodeName(closed.folder()).constData(), 0777) == 0);
        const QString file = closed.file();
        const ino_t inode = statOf(file).st_ino;
        bool written = false; // the writers got through, not only survived
        for (int storm = 0; storm < 30; ++storm) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (::geteuid() == 0 && (::setgid(otherGroup) != 0 || ::setuid(otherAccount) != 0))
                    ::_exit(125);
                IniFile ini(file, DurableFile::Access::OwnerOnly);
                // The loop never ends: only the kill stops it, so the child never returns into the
                // test. Lengths vary: round 1 writes k1 as 1 + 7919 % 3000 = 1920 ones, round 2
                // writes k2 as 1 + 15838 % 3000 = 839 twos.
                for (int round = 0;; ++round) // values that grow and shrink the file
                    ini.WriteString("Option", QStringLiteral("k%1").arg(round % 4),
                                    QString(1 + (round * 7919) % 3000, QChar(u'0' + round % 10)));
            }
            // Waits between 2000 and 79999 microseconds, since bounded excludes its upper limit.
            QThread::usleep(QRandomGenerator::global()->bounded(2000, 80000));
            ::kill(child, SIGKILL);
            int status = 0;
            QVERIFY(::waitpid(child, &status, 0) == child);
            // The writer must still be running, so the kill lands while it writes.
            QVERIFY2(WIFSIGNALED(status), "the writer ended before the kill");

            DurableFile::Recover(closed.folder()); // as the program does at start
            const IniFile ini(file);
            for (int k = 0; k < 4; ++k) {
                const QString v = ini.ReadString("Option", QStringLiteral("k%1").arg(k), {});
                // Each key must read as a non-empty run of a single character, as every written
                // value is; a mix or an empty value would show a torn write.
                QVERIFY2(!v.isEmpty() && v == QString(v.size(), v.front()),
                         qPrintable(QStringLiteral("after kill %1: k%2 reads %3").arg(storm).arg(k).arg(v.left(20))));
            }
            // The file must also still end with a line end after recovery.
            QVERIFY(readAll(file).endsWith('\n'));
            for (int k = 0; k < 4; ++k)
                written = written || ini.ReadString("Option", QStringLiteral("k%1").arg(k), {}) != "0";
            // Across all 30 kills the file keeps its inode, and neither folder holds a leftover.
            QCOMPARE(statOf(file).st_ino, inode);
            QCOMPARE(ownTemporaries(closed.folder()), QStringList());
            QCOMPARE(ownTemporaries(DurableFile::JournalFolder()), QStringList());
        }
        QVERIFY(written);
    }

    // A full disk: the write fails with the system's reason and the file keeps every byte.
    void aFullDiskKeepsTheFile()
    {
        // A disk of 128 KiB; the test is skipped where none can be mounted.
        SmallDisk disk(128 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString file = disk.path() + "/Option.ini";
        const QByteArray before = "[Option]\r\nw=640\r\n[db]\r\npassword=secret\r\n";
        writeAll(file, before);
        const ino_t inode = statOf(file).st_ino;
        disk.fill();
        IniFile ini(file, DurableFile::Access::OwnerOnly);
        // Both a small value and one larger than the whole disk must fail while it is full.
        for (const QString &value : {QString(300, u'x'), QString(200 * 1024, u'y')}) {
            try {
                ini.WriteString("Option", "dir", value);
                QFAIL("no error raised");
            } catch (const Error &e) {
                QVERIFY2(e.message().startsWith("Unable to write to " + file + ": No space left on device"),
                         qPrintable(e.message()));
            }
            // After each failure the bytes, inode and folder are exactly as before.
            QCOMPARE(readAll(file), before);
            QCOMPARE(statOf(file).st_ino, inode);
            QCOMPARE(ownTemporaries(disk.path()), QStringList());
        }
        // Once room is made, writes succeed again with the same IniFile.
        disk.makeRoom();
        ini.WriteString("Option", "dir", "/srv");
        QCOMPARE(ini.ReadString("Option", "dir", {}), QString("/srv"));
    }

    // A run of writes reaches the file at once, each of them, and the disk with one flush.
    void aRunOfWritesIsFlushedOnce_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("flushes");
        QTest::newRow("existing file") << true << 1;
        // A new file needs two flushes: the file and its folder.
        QTest::newRow("new file: the file and its folder") << false << 2;
    }
    void aRunOfWritesIsFlushedOnce()
    {
        QFETCH(bool, exists);
        QFETCH(int, flushes);
        if (exists)
            writeAll(path(), "[Option]\nw=1\n");
        IniFile ini(path(), DurableFile::Access::OwnerOnly);
        // FlushCount only grows, so the test compares differences from start.
        const int start = DurableFile::FlushCount();
        {
            IniFile::OneFlush oneFlush(ini);
            ini.WriteBool("Option", "CH_Fit", true);
            QVERIFY(readAll(path()).contains("CH_Fit=1\n")); // in the file at once
            ini.WriteBool("Option", "Ch_AutoSave", true);
            ini.WriteString("Option", "dir", "/srv");
            // Within the run no write has flushed yet, though each is already in the file.
            QCOMPARE(DurableFile::FlushCount(), start);
            oneFlush.Finish();
            QCOMPARE(DurableFile::FlushCount(), start + flushes);
        }
        // Destroying oneFlush after Finish adds no further flush.
        QCOMPARE(DurableFile::FlushCount(), start + flushes);
        QCOMPARE(readAll(path()),
                 QByteArray(exists ? "[Option]\nw=1\n" : "[Option]\n") + "CH_Fit=1\nCh_AutoSave=1\ndir=/srv\n");
        QCOMPARE(ownTemporaries(dir.path()), QStringList());
        // Outside a run every write is flushed before it returns.
        ini.WriteString("Option", "dir", "/srv/2");
        // A write outside a run flushes on its own.
        QVERIFY(DurableFile::FlushCount() > start + flushes);
    }
};

// TARVOK_TEST_MAIN receives TestIniFile, and the moc file is included because this Q_OBJECT class
// is declared in the .cpp itself.
TARVOK_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
