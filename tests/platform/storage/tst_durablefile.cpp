/*
 * Exercises DurableFile's ways of writing a file: creating one only under a free name, rewriting
 * in place so that the inode and hard links survive, changing a file through a callback, reading
 * it whole, and recovering what a killed writer left behind. init empties and recreates the
 * temporary folder before each test, and the forced link-publish road is switched off before and
 * after each test, so no data row's choice leaks into the next. The helpers inspect entries with
 * lstat, so links are looked at rather than followed. They also list the ".tarvok~" temporaries
 * that most tests expect to be gone, and take locks the way another process would.
 */
#include "platform/storage/DurableFile.h"
#include "support/Files.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the inode of the entry itself, or 0 when lstat fails; tests compare it before and after
// a write to show the file was rewritten rather than replaced by a new one.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Keeps only the permission bits, since 07777 masks off the file type; a regular file with
// rw-r--r-- gives 0644, a missing one -1.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Hidden is needed because every temporary name starts with a dot; System also lists broken
// symbolic links and special files, so a dangling temporary would still be caught.
QStringList temporaries(const QString &folder)
{
    return QDir(folder).entryList({".tarvok~*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Sets the umask for one scope.
struct UmaskScope {
    // umask returns the previous mask, which the destructor puts back; the mask is process-wide
    // and would otherwise carry into later tests.
    explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
    ~UmaskScope() { ::umask(old); }
    mode_t old;
};

// Holds the open-file lock that a reader (F_RDLCK: the first byte) or a copying writer (F_WRLCK:
// the first two bytes) of another process holds.
struct RangeHold {
    // A read lock needs only a read descriptor, a write lock a read-write one; if open fails, fd
    // is -1 and held stays false.
    RangeHold(const QString &path, short type)
        : fd(::open(QFile::encodeName(path).constData(), type == F_RDLCK ? O_RDONLY : O_RDWR))
    {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        // From offset 0 the lock covers one byte for a reader and two for a copying writer, the
        // ranges DurableFile is expected to test against.
        lock.l_len = type == F_RDLCK ? 1 : 2;
        // F_OFD_SETLK does not wait, and an open-file-description lock conflicts with locks taken
        // through other descriptors even in the same process, which lets this process play the
        // other program.
        held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    }
    // Closing the descriptor drops the lock at the end of the scope.
    ~RangeHold() { ::close(fd); }
    int fd;
    bool held = false;
};

} // namespace

class TestDurableFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString at(const QString &name) const { return dir.filePath(name); }

private slots:
    void init()
    {
        // removeRecursively deletes the folder itself too, so it has to be made again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        DurableFile::ForceLinkPublishForTesting(false);
    }
    // Runs even after a failed check, so a forced link road never outlives its test.
    void cleanup() { DurableFile::ForceLinkPublishForTesting(false); }

    void publishingNeverReplaces_data()
    {
        QTest::addColumn<QString>("occupant"); // what holds the name already
        QTest::addColumn<bool>("linkRoad");    // file systems without RENAME_NOREPLACE
        // Every occupant is tried on both publishing roads, eight rows in all.
        for (bool link : {false, true}) {
            const char *road = link ? "link then unlink" : "renameat2";
            QTest::addRow("nothing, %s", road) << "" << link;
            QTest::addRow("a page, %s", road) << "file" << link;
            QTest::addRow("a dangling link, %s", road) << "dangling" << link;
            QTest::addRow("a folder, %s", road) << "folder" << link;
        }
    }
    void publishingNeverReplaces()
    {
        QFETCH(QString, occupant);
        QFETCH(bool, linkRoad);
        DurableFile::ForceLinkPublishForTesting(linkRoad);
        const QString target = at("7_1.jpg");
        const QString outside = at("outside.jpg");
        if (occupant == "file")
            writeAll(target, "old page");
        else if (occupant == "dangling")
            QVERIFY(QFile::link(outside, target));
        else if (occupant == "folder")
            QVERIFY(QDir().mkdir(target));

        // A taken name makes CreateNew return false rather than throw, since the test goes on to
        // compare the result.
        const bool created = DurableFile::CreateNew(target, "new page");

        QCOMPARE(created, occupant.isEmpty());
        if (occupant.isEmpty())
            QCOMPARE(readAll(target), QByteArray("new page"));
        if (occupant == "file")
            QCOMPARE(readAll(target), QByteArray("old page"));
        QVERIFY(!QFileInfo::exists(outside)); // nothing went through the link
        // The refused cases must also remove the temporary they wrote.
        QCOMPARE(temporaries(dir.path()), QStringList());
    }

    void aNewFileTakesTheUmaskOrStaysWithItsOwner_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        // With Umask access the mode is 0666 less the umask: 0666 & ~002 = 0664, 0666 & ~022 =
        // 0644; OwnerOnly gives 0600 whatever the umask.
        QTest::newRow("shared group, umask 002") << int(DurableFile::Access::Umask) << 002 << 0664;
        QTest::newRow("umask 022") << int(DurableFile::Access::Umask) << 022 << 0644;
        QTest::newRow("owner only, umask 002") << int(DurableFile::Access::OwnerOnly) << 002 << 0600;
    }
    void aNewFileTakesTheUmaskOrStaysWithItsOwner()
    {
        QFETCH(int, access);
        QFETCH(int, mask);
        QFETCH(int, mode);
        UmaskScope scope{mode_t(mask)};
        QVERIFY(DurableFile::CreateNew(at("new"), "x", DurableFile::Access(access)));
        QCOMPARE(modeOf(at("new")), mode);
        // A change in place keeps the mode the file has meanwhile, less the rights it is told to drop.
        QVERIFY(::chmod(QFile::encodeName(at("new")).constData(), 0666) == 0);
        QVERIFY(DurableFile::ChangeInPlace(
            at("new"), [](const QByteArray &) { return std::optional<QByteArray>("y"); }, S_IROTH | S_IWOTH));
        // 0666 less S_IROTH|S_IWOTH (0006) gives 0660; the umask of 002 plays no part in a change
        // in place.
        QCOMPARE(modeOf(at("new")), 0660);
        QCOMPARE(readAll(at("new")), QByteArray("y"));
    }

    void changeInPlaceRefusesLinksAndFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // The reason must contain these texts; "Is a directory" is the standard strerror text for
        // EISDIR.
        QTest::newRow("link to a file") << "link"
                                        << "symbolic link";
        QTest::newRow("dangling link") << "dangling"
                                       << "symbolic link";
        QTest::newRow("folder") << "folder"
                                << "Is a directory";
    }
    void changeInPlaceRefusesLinksAndFolders()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString victim = at("victim.txt");
        const QString name = at("db.db");
        if (kind == "link") {
            writeAll(victim, "someone else's file\n");
            QVERIFY(QFile::link(victim, name));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(victim, name));
        } else {
            QVERIFY(QDir().mkdir(name));
        }
        // A refused target makes ChangeInPlace throw rather than return false.
        try {
            DurableFile::ChangeInPlace(
                name, [](const QByteArray &) { return std::optional<QByteArray>("[counter]\nnum=1\n"); });
            QFAIL("no error raised");
        } catch (const DurableFile::WriteFailure &e) {
            // The message must name the path and the reason must give the cause.
            QVERIFY2(e.message().contains(name) && e.reason().contains(reason), qPrintable(e.message()));
        }
        // No write went through the link: the linked file keeps its text and the dangling link's
        // target is still not there.
        QCOMPARE(readAll(victim), kind == "link" ? QByteArray("someone else's file\n") : QByteArray());
        // The link itself stays in place, dangling or not.
        QCOMPARE(QFileInfo(name).isSymLink(), kind != "folder");
        QCOMPARE(temporaries(dir.path()), QStringList());
    }

    void rewriteInPlaceKeepsTheInodeAndItsLinks()
    {
        const QString page = at("7_1.jpg");
        const QString alias = at("alias.jpg");
        // The alias is a hard link, so both names share one inode.
        writeAll(page, QByteArray(5000, 'a'));
        QVERIFY(::link(QFile::encodeName(page).constData(), QFile::encodeName(alias).constData()) == 0);
        const ino_t inode = inodeOf(page);
        const QDateTime born = birthOf(page);

        // First growing from 5000 to 12000 bytes and then shrinking to five checks that the
        // rewrite also truncates the leftover tail.
        for (const QByteArray &content : {QByteArray(12000, 'b'), QByteArray("short")}) {
            DurableFile::RewriteInPlace(page, content);
            QCOMPARE(readAll(page), content);
            QCOMPARE(readAll(alias), content); // the hard link sees the new content
            QCOMPARE(inodeOf(page), inode);
            // The birth time is unchanged, which a new file under the old name would not keep.
            QCOMPARE(birthOf(page), born);
        }
        QCOMPARE(temporaries(dir.path()), QStringList());
        // Write() of an existing file takes the same road.
        DurableFile::Write(page, "again");
        QCOMPARE(inodeOf(page), inode);
        QCOMPARE(readAll(alias), QByteArray("again"));
    }

    void rewriteRefusesALink()
    {
        const QString victim = at("victim.jpg");
        writeAll(victim, "someone else's file");
        QVERIFY(QFile::link(victim, at("7_1.jpg")));
        QVERIFY_THROWS_EXCEPTION(DurableFile::WriteFailure, DurableFile::Write(at("7_1.jpg"), "new"));
        QCOMPARE(readAll(victim), QByteArray("someone else's file"));
    }

    // An exclusive flock on another descriptor stands in for a concurrent writer.
    void rewriteWaitsBoundedlyForAnotherWriter()
    {
        const QString page = at("7_1.jpg");
        writeAll(page, "old");
        const int held = ::open(QFile::encodeName(page).constData(), O_RDWR);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        QElapsedTimer clock;
        clock.start();
        try {
            DurableFile::RewriteInPlace(page, "new");
            QFAIL("no error raised");
        } catch (const DurableFile::WriteFailure &e) {
            QVERIFY2(e.reason().contains("another program"), qPrintable(e.message()));
        }
        // The refusal comes after at most LockWaitMs plus two seconds of slack, not an endless
        // wait.
        QVERIFY(clock.elapsed() < DurableFile::LockWaitMs + 2000);
        ::close(held);
        // The failed rewrite leaves the old content.
        QCOMPARE(readAll(page), QByteArray("old"));
    }

    void recoveryFinishesAnInterruptedRewrite()
    {
        // A writer killed while copying: the page is half new, the complete copy lies beside it.
        const QString page = at("7_1.jpg");
        // The first six bytes are already new and the rest old; the "~rewrite" file beside the
        // page holds the whole new content.
        writeAll(page, "NEWNEWold-old-old-old");
        const ino_t inode = inodeOf(page);
        writeAll(at(".tarvok~7_1.jpg~rewrite"), "NEWNEWNEW");
        // A killed writer's half-written temporary files go; a live writer's stay.
        writeAll(at(".tarvok~7_2.jpg~Ab12Cd"), "half");
        writeAll(at(".tarvok~new~Zz99Yy"), "half");
        writeAll(at(".tarvok~new~Live00"), "being written");
        // The flock marks this temporary's writer as alive, so Recover must leave it.
        const int live = ::open(QFile::encodeName(at(".tarvok~new~Live00")).constData(), O_RDWR);
        QVERIFY(live >= 0 && ::flock(live, LOCK_EX) == 0);

        const QStringList rewritten = DurableFile::Recover(dir.path());

        // Recover returns only the pages it finished, not the temporaries it removed.
        QCOMPARE(rewritten, QStringList{page});
        QCOMPARE(readAll(page), QByteArray("NEWNEWNEW"));
        // The rewrite is finished by copying into the same inode.
        QCOMPARE(inodeOf(page), inode);
        QCOMPARE(temporaries(dir.path()), QStringList{".tarvok~new~Live00"});
        ::close(live);
        // Once the lock is gone, a second Recover removes the abandoned temporary.
        DurableFile::Recover(dir.path());
        QCOMPARE(temporaries(dir.path()), QStringList());
    }

    void readersAndCopyingWritersWaitBoundedlyForEachOther()
    {
        const QString page = at("7_1.jpg");
        writeAll(page, "old");
        QElapsedTimer clock;
        {
            const RangeHold reader(page, F_RDLCK);
            QVERIFY(reader.held);
            QByteArray bytes;
            // ReadWhole returns 0 on success, and a reader's lock does not hold off another
            // reader.
            QCOMPARE(DurableFile::ReadWhole(page, &bytes), 0); // readers share
            QCOMPARE(bytes, QByteArray("old"));
            clock.start();
            try {
                // A rewrite needs the range free of readers, so it fails and names the reader as
                // the cause.
                DurableFile::RewriteInPlace(page, "new");
                QFAIL("no error raised");
            } catch (const DurableFile::WriteFailure &e) {
                QVERIFY2(e.reason().contains("another program is reading it"), qPrintable(e.message()));
            }
            QVERIFY(clock.elapsed() < DurableFile::LockWaitMs + 2000);
            QCOMPARE(readAll(page), QByteArray("old"));
            QCOMPARE(temporaries(dir.path()), QStringList());
        }
        {
            const RangeHold writer(page, F_WRLCK);
            QVERIFY(writer.held);
            QByteArray bytes;
            clock.start();
            // Under a copying writer's lock, ReadWhole does not throw: after its bounded wait it
            // returns EWOULDBLOCK.
            QCOMPARE(DurableFile::ReadWhole(page, &bytes), EWOULDBLOCK);
            QVERIFY(clock.elapsed() < DurableFile::LockWaitMs + 2000);
        }
        // With both locks released, the same rewrite goes through.
        DurableFile::RewriteInPlace(page, "new");
        QCOMPARE(readAll(page), QByteArray("new"));
    }

    void aRewriteCutShortByACrashIsReadAsItWillBeFinished()
    {
        const QString page = at("7_1.jpg");
        writeAll(page, "NEWNEWold-old-old-old");
        const ino_t inode = inodeOf(page);
        writeAll(at(".tarvok~7_1.jpg~rewrite"), "NEWNEWNEW");
        QByteArray bytes;
        // With no writer holding the page, ReadWhole returns the whole rewrite lying beside it
        // rather than the half-copied page.
        QCOMPARE(DurableFile::ReadWhole(page, &bytes), 0);
        QCOMPARE(bytes, QByteArray("NEWNEWNEW"));
        {
            // A live writer owns the rewrite beside the page and has not begun to copy it.
            const int writer = ::open(QFile::encodeName(page).constData(), O_RDWR);
            QVERIFY(writer >= 0 && ::flock(writer, LOCK_EX) == 0);
            QCOMPARE(DurableFile::ReadWhole(page, &bytes), 0);
            // While a writer holds the page, the file beside it belongs to that writer, so the
            // page is read as it stands.
            QCOMPARE(bytes, QByteArray("NEWNEWold-old-old-old"));
            ::close(writer);
        }
        // The next change starts from the finished rewrite.
        DurableFile::Rewrite rewrite(page);
        // Opening a Rewrite first finishes the one left behind, so Content is the new text, the
        // page already holds it and the file beside it is gone.
        QCOMPARE(rewrite.Content(), QByteArray("NEWNEWNEW"));
        QCOMPARE(readAll(page), QByteArray("NEWNEWNEW"));
        QCOMPARE(DurableFile::ReadWhole(page, &bytes), 0); // readers may come meanwhile
        QCOMPARE(bytes, QByteArray("NEWNEWNEW"));
        QCOMPARE(temporaries(dir.path()), QStringList());
        // Commit writes into the same inode that has been there since the start.
        rewrite.Commit("changed");
        QCOMPARE(readAll(page), QByteArray("changed"));
        QCOMPARE(inodeOf(page), inode);
    }

    void aRewriteHoldsOffOtherWritersFromTheReadToTheWrite()
    {
        const QString page = at("7_1.jpg");
        writeAll(page, "1");
        {
            DurableFile::Rewrite first(page);
            QCOMPARE(first.Content(), QByteArray("1"));
            // Another writer (here another open file of this process) must wait for the commit.
            QVERIFY_THROWS_EXCEPTION(DurableFile::WriteFailure, DurableFile::Rewrite{page});
            first.Commit("2");
        }
        // Once the first Rewrite has gone out of scope, the next one sees the committed "2".
        DurableFile::Rewrite second(page);
        QCOMPARE(second.Content(), QByteArray("2"));
    }

    void recoveryLeavesARewriteInProgressAlone()
    {
        const QString page = at("7_1.jpg");
        writeAll(page, "old");
        writeAll(at(".tarvok~7_1.jpg~rewrite"), "new");
        const int writer = ::open(QFile::encodeName(page).constData(), O_RDWR);
        QVERIFY(writer >= 0 && ::flock(writer, LOCK_EX) == 0);
        // Under the writer's flock, Recover finishes nothing and keeps the rewrite file for that
        // writer.
        QCOMPARE(DurableFile::Recover(dir.path()), QStringList());
        QCOMPARE(readAll(page), QByteArray("old"));
        QCOMPARE(temporaries(dir.path()), QStringList{".tarvok~7_1.jpg~rewrite"});
        ::close(writer);
    }

    void aFullDiskLeavesEveryFileAsItWas()
    {
        // A 256 KiB file system; where it cannot be mounted the test is skipped with the reason.
        SmallDisk disk(256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString page = disk.path() + "/7_1.jpg";
        const QString counter = disk.path() + "/db.db";
        writeAll(page, QByteArray(40 * 1024, 'p'));
        writeAll(counter, "[counter]\nnum=1\n");
        // At 400 KiB the content cannot fit, so each write must fail for lack of space.
        const QByteArray big(400 * 1024, 'x');
        const ino_t inode = inodeOf(page);

        // Returns an empty string only for a failure caused by a full disk; otherwise it returns
        // text that QCOMPARE prints.
        auto expectFull = [](const std::function<void()> &write) {
            try {
                write();
                return QString("no error raised");
            } catch (const DurableFile::WriteFailure &e) {
                return e.reason().contains("No space left on device") ? QString() : e.message();
            }
        };
        QCOMPARE(expectFull([&] { DurableFile::CreateNew(disk.path() + "/7_2.jpg", big); }), QString());
        QCOMPARE(expectFull([&] { DurableFile::RewriteInPlace(page, big); }), QString());
        QCOMPARE(expectFull([&] {
                     DurableFile::ChangeInPlace(counter, [&](const QByteArray &) {
                         return std::optional<QByteArray>("[counter]\nnum=2\n" + big);
                     });
                 }),
                 QString());

        // The refused new file is not there at all, and the page keeps both its bytes and its
        // inode.
        QVERIFY(!QFileInfo::exists(disk.path() + "/7_2.jpg"));
        QCOMPARE(readAll(page), QByteArray(40 * 1024, 'p'));
        QCOMPARE(inodeOf(page), inode);
        QCOMPARE(readAll(counter), QByteArray("[counter]\nnum=1\n"));
        QCOMPARE(temporaries(disk.path()), QStringList());
    }

    // A change killed while it copied leaves its journal: a whole one finishes the change,
    // wherever it lies; one cut short, or one of a file since replaced, goes and touches nothing;
    // one whose file is locked by its writer stays.
    void recoveryFinishesJournalledChanges_data()
    {
        QTest::addColumn<bool>("far");      // in the account's journal folder, not beside the file
        QTest::addColumn<QString>("state"); // "whole", "cut", "other file", "writer at work"
        QTest::addColumn<bool>("finished");
        for (bool far : {false, true}) {
            const char *where = far ? "journal folder" : "beside";
            QTest::addRow("%s, whole", where) << far << "whole" << true;
            QTest::addRow("%s, cut short", where) << far << "cut" << false;
            QTest::addRow("%s, of a file since replaced", where) << far << "other file" << false;
            QTest::addRow("%s, writer at work", where) << far << "writer at work" << false;
        }
    }
    void recoveryFinishesJournalledChanges()
    {
        QFETCH(bool, far);
        QFETCH(QString, state);
        QFETCH(bool, finished);
        QTemporaryDir stateHome;
        // XDG_STATE_HOME points JournalFolder into a temporary folder, so a far journal never
        // lands in the real state folder.
        qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
        const QString file = at("Option.ini");
        // half is the file as the killed copy left it; next is the content the change meant to
        // write.
        const QByteArray half = "[Option]\nw=640\nh=4", next = "[Option]\nw=640\nh=480\n";
        writeAll(file, half); // the copy was cut by the kill
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
        // A cut journal carries only its first 9 bytes, "[Option]\n", fewer than the size its
        // header declares.
        const QByteArray content = state == "cut" ? next.left(9) : next;
        // The journal holds a header line, the canonical path, then device, inode, size and
        // SHA-256 hex of next, then the payload; "other file" adds one to the inode so the journal
        // no longer matches this file.
        const QByteArray journal = "tarvok journal 1\n" + QFile::encodeName(QFileInfo(file).canonicalFilePath()) +
                                   '\n' + QByteArray::number(quint64(st.st_dev)) + ' ' +
                                   QByteArray::number(quint64(st.st_ino) + (state == "other file" ? 1 : 0)) + ' ' +
                                   QByteArray::number(next.size()) + ' ' +
                                   QCryptographicHash::hash(next, QCryptographicHash::Sha256).toHex() + '\n' + content;
        const QString folder = far ? DurableFile::JournalFolder() : dir.path();
        QVERIFY(QDir().mkpath(folder));
        const QString journalPath =
            folder + (far ? "/.tarvok~Option.ini~0123456789ab~journal" : "/.tarvok~Option.ini~journal");
        writeAll(journalPath, journal);
        // The file is opened in every row but locked only for "writer at work".
        const int writer = ::open(QFile::encodeName(file).constData(), O_RDWR);
        if (state == "writer at work")
            QVERIFY(::flock(writer, LOCK_EX) == 0);

        const QStringList rewritten = DurableFile::Recover(dir.path());

        ::close(writer);
        QCOMPARE(rewritten, finished ? QStringList{file} : QStringList());
        QCOMPARE(readAll(file), finished ? next : half);
        // In every row the file keeps its inode.
        QCOMPARE(inodeOf(file), st.st_ino);
        QCOMPARE(QFileInfo::exists(journalPath), state == "writer at work");
        // Only a journal beside the file and kept for its writer stays among the folder's
        // temporaries; a far one lies elsewhere.
        QCOMPARE(temporaries(dir.path()),
                 far || state != "writer at work" ? QStringList() : QStringList{".tarvok~Option.ini~journal"});
        // A change of the file finishes a journal left behind before it reads the file.
        if (state == "writer at work") {
            // The callback is handed next, because the leftover journal is finished first, and
            // afterwards the journal is gone.
            QVERIFY(DurableFile::ChangeInPlace(
                file, [&](const QByteArray &current) { return std::optional<QByteArray>(current + "ShowUI=1\n"); }));
            QCOMPARE(readAll(file), next + "ShowUI=1\n");
            QVERIFY(!QFileInfo::exists(journalPath));
        }
        qunsetenv("XDG_STATE_HOME");
    }
};

TARVOK_TEST_MAIN(TestDurableFile)
#include "tst_durablefile.moc"
