/*
 * Checks the dossier functions one workstation at a time, on a base folder that init empties
 * before every slot. It covers the three folder levels MakeDossierDir builds for a number and the
 * db.db counter read and raised by GetDossierCounter and IncDossierCounter. It also covers page
 * names, free page numbers, and how StoreDossierPage handles symbolic links, a counter at its
 * highest, abandoned temporary files and a folder locked by another process. The last slot starts
 * two counter_incrementer processes on one folder to check that the counter never hands out a
 * number twice.
 */
#include "dossier/Dossier.h"
#include "platform/core/Error.h"
#include "platform/storage/DurableFile.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestDossier : public QObject {
    Q_OBJECT
    QTemporaryDir base;

private slots:
    void init()
    {
        // Removing and recreating the base keeps one slot's folders and db.db files out of the
        // next, since the temporary directory itself is made once for the whole object.
        QDir(base.path()).removeRecursively();
        QDir().mkpath(base.path());
    }

    // Each row gives a number and the three levels expected under the base: a range of ten
    // thousand, a range of one hundred, then the number itself; for 250 that is 0-9999, 200-299
    // and 250.
    void folderLevels_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("levels");
        QTest::newRow("10000") << 10000 << "10000-19999/10000-10099/10000";
        QTest::newRow("9999") << 9999 << "0-9999/9900-9999/9999";
        QTest::newRow("250") << 250 << "0-9999/200-299/250";
        QTest::newRow("7") << 7 << "0-9999/0-99/7";
        QTest::newRow("0") << 0 << "0-9999/0-99/0";
        // The negative rows fix the exact level text for numbers below zero, where a minus sign
        // inside a range reads as, for example, -200--101.
        QTest::newRow("-5") << -5 << "0-9999/0-99/-5";
        QTest::newRow("-250") << -250 << "0-9999/-200--101/-250";
        QTest::newRow("-10001") << -10001 << "-10000--1/-10000--9901/-10001";
        // The upper end 2147489999 is larger than the largest int, so these two rows check that
        // the range text at both extremes comes out without wrapping.
        QTest::newRow("largest") << 2147483647 << "2147480000-2147489999/2147483600-2147483699/2147483647";
        QTest::newRow("lowest") << int(-2147483647 - 1)
                                << "-2147480000--2147470001/-2147483600--2147483501/-2147483648";
    }
    void folderLevels()
    {
        QFETCH(int, n);
        QFETCH(QString, levels);
        const QString folder = MakeDossierDir(n, base.path());
        QCOMPARE(folder, base.path() + u'/' + levels);
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder)); // every level was created
    }

    // MakeDossierDir builds the levels only under a base that exists and must not make the base
    // itself, yet it still returns the full path.
    void baseFolderIsNeverCreated()
    {
        const QString missing = base.filePath("gone");
        const QString folder = MakeDossierDir(250, missing);
        QCOMPARE(folder, missing + "/0-9999/200-299/250");
        QVERIFY(!QFileInfo::exists(missing));
    }

    // A trailing separator on the base must give the same folder, compared after both paths are
    // resolved on disk.
    void baseWithTrailingSlashNamesTheSameFolder()
    {
        const QString a = MakeDossierDir(7, base.path());
        const QString b = MakeDossierDir(7, base.path() + u'/');
        QCOMPARE(QFileInfo(b).canonicalFilePath(), QFileInfo(a).canonicalFilePath());
    }

    void counterReadsAndIncrements()
    {
        const QString folder = MakeDossierDir(250, base.path());
        // A folder without db.db reads as counter 0, and the first increment writes the file with
        // num=1 in a [counter] section.
        QCOMPARE(GetDossierCounter(folder), 0);
        QVERIFY(!QFileInfo::exists(folder + "/db.db")); // reading creates nothing
        QCOMPARE(IncDossierCounter(folder), 1);
        QCOMPARE(readAll(folder + "/db.db"), QByteArray("[counter]\nnum=1\n"));
        // The roads pass the folder with a trailing separator: the same file.
        QCOMPARE(GetDossierCounter(folder + u'/'), 1);
        QCOMPARE(IncDossierCounter(folder + u'/'), 2);
        QCOMPARE(GetDossierCounter(folder), 2);
    }

    // Each row gives a db.db content and the counter it must read as: text that is not an integer,
    // a missing key or another section all read as 0, and 0x10 reads as 16, so the increment after
    // it must give 17.
    void counterValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("counter");
        QTest::newRow("set by hand") << QByteArray("[counter]\nnum=41\n") << 41;
        QTest::newRow("not an integer") << QByteArray("[counter]\nnum=many\n") << 0;
        QTest::newRow("no key") << QByteArray("[counter]\n") << 0;
        QTest::newRow("other section") << QByteArray("[other]\nnum=9\n") << 0;
        QTest::newRow("hexadecimal") << QByteArray("[counter]\nnum=0x10\n") << 16;
    }
    void counterValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, counter);
        const QString folder = MakeDossierDir(7, base.path());
        writeAll(folder + "/db.db", content);
        QCOMPARE(GetDossierCounter(folder), counter);
        QCOMPARE(IncDossierCounter(folder), counter + 1);
    }

    // The increment rewrites only the num value: the comment line, the other section and the other
    // key in [counter] keep their place and text.
    void otherLinesOfDbDbSurvive()
    {
        const QString folder = MakeDossierDir(7, base.path());
        writeAll(folder + "/db.db", "; scanned on site\n[meta]\nowner=ali\n[counter]\nnum=3\nnote=x\n");
        QCOMPARE(IncDossierCounter(folder), 4);
        QCOMPARE(readAll(folder + "/db.db"),
                 QByteArray("; scanned on site\n[meta]\nowner=ali\n[counter]\nnum=4\nnote=x\n"));
    }

    // The second argument is a floor, so the result is the larger of counter plus one and that
    // floor: counter 0 with floor 5 gives 5, then counter 5 with floor 3 gives 6.
    void incrementNeverLowersBelowAtLeast()
    {
        const QString folder = MakeDossierDir(7, base.path());
        QCOMPARE(IncDossierCounter(folder, 5), 5);
        QCOMPARE(IncDossierCounter(folder, 3), 6);
    }

    // With db.db readable but not writable, the increment must raise an Error that names the file
    // and the system's reason, and the stored value 2 must still read back.
    void readOnlyCounterRaisesNamingTheFile()
    {
        const QString folder = MakeDossierDir(7, base.path());
        writeAll(folder + "/db.db", "[counter]\nnum=2\n");
        QFile::setPermissions(folder + "/db.db", QFileDevice::ReadOwner);
        try {
            IncDossierCounter(folder + u'/');
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith("Unable to write to ") && e.message().endsWith("db.db: Permission denied"),
                     qPrintable(e.message()));
        }
        QCOMPARE(GetDossierCounter(folder), 2);
    }

    // Incrementing in a folder that does not exist raises an Error instead of creating the folder
    // or the file.
    void missingFolderRaises()
    {
        QVERIFY_THROWS_EXCEPTION(Error, IncDossierCounter(base.filePath("gone/0-9999/0-99/7/")));
    }

    // The dossier text goes into the name as given, not parsed, so 007 and $FA stay as written;
    // the extension keeps its case and may be empty.
    void pageNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("name");
        QTest::newRow("camera") << "250" << 1 << ".jpg"
                                << "250_1.jpg";
        QTest::newRow("leading zeros kept") << "007" << 1 << ".jpg"
                                            << "007_1.jpg";
        QTest::newRow("hex text kept") << "$FA" << 3 << ".jpg"
                                       << "$FA_3.jpg";
        QTest::newRow("added file keeps its case") << "7" << 12 << ".PNG"
                                                   << "7_12.PNG";
        QTest::newRow("added file without extension") << "7" << 2 << ""
                                                      << "7_2";
    }
    void pageNames()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, ext);
        QFETCH(QString, name);
        QCOMPARE(PageFileName(text, n, ext), name);
    }

    // NextFreePageNumber goes past both the counter and any page file already named with the same
    // text: with pages 1 and 2 on disk and counter 0 it gives 3, and with counter 3 it gives 4.
    void nextFreePageNumberSkipsExistingPages()
    {
        const QString folder = MakeDossierDir(7, base.path());
        QCOMPARE(NextFreePageNumber(folder, "007"), 1);
        writeAll(folder + "/007_1.jpg", "page");
        writeAll(folder + "/007_2.jpg", "page");
        // db.db was lost: the counter says 0, yet pages 1 and 2 are there.
        QCOMPARE(NextFreePageNumber(folder, "007"), 3);
        QCOMPARE(NextFreePageNumber(folder, "7"), 1); // another text names other files
        QCOMPARE(IncDossierCounter(folder, 3), 3);
        QCOMPARE(NextFreePageNumber(folder, "007"), 4);
    }

    void counterAtItsHighestStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("decimal") << QByteArray("[counter]\nnum=2147483647\n");
        // The hexadecimal row also uses CRLF line endings, so the counter must be read from such a
        // file as well.
        QTest::newRow("hexadecimal") << QByteArray("[counter]\r\nnum=0x7fffffff\r\n");
    }
    // With num at 2147483647, both storing a page and incrementing must refuse, since the next
    // number would not fit in an int.
    void counterAtItsHighestStoresNothing()
    {
        QFETCH(QByteArray, stored);
        const QString folder = MakeDossierDir(7, base.path());
        writeAll(folder + "/db.db", stored);
        for (int road = 0; road < 2; ++road) {
            try {
                if (road == 0)
                    StoreDossierPage(folder, "7", ".jpg", "page");
                else
                    IncDossierCounter(folder);
                QFAIL("no error raised");
            } catch (const DurableFile::WriteFailure &e) {
                QFAIL(qPrintable(e.message()));
            } catch (const Error &e) {
                QVERIFY2(e.message().contains("highest value, 2147483647") &&
                             e.message().contains("Nothing was stored"),
                         qPrintable(e.message()));
            }
        }
        // Afterwards db.db is byte for byte as stored, no page or temporary file exists, and the
        // next free number stays at the largest int instead of going past it.
        QCOMPARE(readAll(folder + "/db.db"), stored);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"db.db"});
        QCOMPARE(NextFreePageNumber(folder, "7"), 2147483647);
    }

    // The store skips a name held by a dangling link and a page already on disk, so it creates
    // 7_3.jpg; the link is left in place and its target is never created.
    void aStoredPageNeverReplacesAFileOrFollowsALink()
    {
        const QString folder = MakeDossierDir(7, base.path());
        const QString outside = base.filePath("outside.jpg");
        QVERIFY(QFile::link(outside, folder + "/7_1.jpg")); // a dangling link named as the next page
        writeAll(folder + "/7_2.jpg", "kept");              // a page whose db.db was lost
        const DossierPage page = StoreDossierPage(folder, "7", ".jpg", "new page");
        QCOMPARE(page.number, 3);
        QCOMPARE(page.fileName, QString("7_3.jpg"));
        QCOMPARE(readAll(folder + "/7_3.jpg"), QByteArray("new page"));
        QCOMPARE(readAll(folder + "/7_2.jpg"), QByteArray("kept"));
        QVERIFY(QFileInfo(folder + "/7_1.jpg").isSymLink());
        QVERIFY(!QFileInfo::exists(outside));
        QCOMPARE(GetDossierCounter(folder), 3);
    }

    // When db.db is a symbolic link, the store must refuse with a message naming the link, leave
    // the file it points to unchanged and create no page.
    void aLinkedCounterIsRefusedAndNothingStored()
    {
        const QString folder = MakeDossierDir(7, base.path());
        const QString victim = base.filePath("victim.ini");
        writeAll(victim, "[other]\nx=1\n");
        QVERIFY(QFile::link(victim, folder + "/db.db"));
        try {
            StoreDossierPage(folder, "7", ".jpg", "page");
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(folder + "/db.db") && e.message().contains("symbolic link"),
                     qPrintable(e.message()));
        }
        QCOMPARE(readAll(victim), QByteArray("[other]\nx=1\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"db.db"});
    }

    // Only the program's own temporary files go; the operator's files (backups of the counter
    // among them) are never removed or changed, by opening the folder or by storing pages.
    void openingAFolderRemovesOnlyTheProgramsAbandonedTemporaryFiles()
    {
        const QString folder = MakeDossierDir(7, base.path());
        // These three names count as the program's abandoned temporary files and must be gone once
        // the folder has been opened.
        for (const char *name : {".tarvok~new~Qw12Er", ".tarvok~db.db~Ty34Ui", ".tarvok~db.db~journal"})
            writeAll(folder + u'/' + name, "[counter]\nnum=");
        // A file of the same kind under an exclusive flock stands for a writer still at work, so
        // it must be kept; the descriptor is closed only after both opens and the store, so the
        // lock is held throughout.
        writeAll(folder + "/.tarvok~new~Live00", "[counter]\nnum=");
        const int live = ::open(QFile::encodeName(folder + "/.tarvok~new~Live00").constData(), O_RDWR);
        QVERIFY(live >= 0 && ::flock(live, LOCK_EX) == 0); // a writer at work on another workstation
        // Some operator files share the program's prefix, such as .tarvok~notes and
        // .tarvok~x~toolong1, to check that the prefix alone does not get a file removed.
        const QStringList operators = {"db.db.backup", "db.db.2024q1",  "db.db.Ab12Cd",      "db.db.bak~",
                                       "notes.txt",    ".tarvok~notes", ".tarvok~x~toolong1"};
        QHash<QString, QDateTime> changed;
        for (const QString &name : operators) {
            writeAll(folder + u'/' + name, "the operator's own " + name.toUtf8());
            // The modification times are recorded so the end can check that no operator file was
            // rewritten, not only that its content still matches.
            changed.insert(name, QFileInfo(folder + u'/' + name).lastModified());
        }
        QCOMPARE(MakeDossierDir(7, base.path()), folder);
        StoreDossierPage(folder, "7", ".jpg", "page");
        QCOMPARE(MakeDossierDir(7, base.path()), folder);
        ::close(live);
        // Expected at the end: the operator files, the one stored page, db.db and the locked
        // temporary file.
        QStringList expected = operators + QStringList{"7_1.jpg", "db.db", ".tarvok~new~Live00"};
        expected.sort();
        QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        present.sort();
        QCOMPARE(present, expected);
        for (const QString &name : operators) {
            QCOMPARE(readAll(folder + u'/' + name), "the operator's own " + name.toUtf8());
            QCOMPARE(QFileInfo(folder + u'/' + name).lastModified(), changed.value(name));
        }
    }

    void aBusyFolderGivesAMessageWithinSeconds()
    {
        const QString folder = MakeDossierDir(7, base.path());
        const int held = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0); // another workstation stuck while storing
        QElapsedTimer clock;
        clock.start();
        try {
            StoreDossierPage(folder, "7", ".jpg", "page");
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains("is busy") && e.message().contains("Nothing was stored"),
                     qPrintable(e.message()));
        }
        // The store must give up within the lock wait plus two seconds of slack, with a message
        // saying the folder is busy and nothing was stored.
        QVERIFY(clock.elapsed() < DurableFile::LockWaitMs + 2000);
        ::close(held);
        // Nothing, not even db.db, may be left by the refused store, and once the lock is released
        // the first store gets page 1.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(StoreDossierPage(folder, "7", ".jpg", "page").number, 1);
    }

    void concurrentIncrementsNeverRepeatANumber()
    {
        // Two counter_incrementer processes raise the same counter 150 times each; every value
        // they print must be distinct, and the counter must end at 300.
        const QString folder = MakeDossierDir(99, base.path());
        const QString helper = QCoreApplication::applicationDirPath() + "/counter_incrementer";
        const int perProcess = 150;
        QProcess a, b;
        a.start(helper, {folder, QString::number(perProcess)});
        b.start(helper, {folder, QString::number(perProcess)});
        QVERIFY(a.waitForFinished(60000));
        QVERIFY(b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QSet<int> seen;
        for (QProcess *p : {&a, &b}) {
            const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
            for (const QByteArray &line : lines) {
                // Splitting on newline leaves an empty last piece after the final value, and that
                // piece is skipped.
                if (line.isEmpty())
                    continue;
                const int v = line.toInt();
                QVERIFY2(!seen.contains(v), qPrintable(QString("number %1 handed out twice").arg(v)));
                seen.insert(v);
            }
        }
        QCOMPARE(seen.size(), 2 * perProcess);
        QCOMPARE(GetDossierCounter(folder), 2 * perProcess);
    }
};

TARVOK_TEST_MAIN(TestDossier)
#include "tst_dossier.moc"
