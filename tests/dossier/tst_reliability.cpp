// Storage under stress: several workstations storing into one dossier, writers killed at random
// moments, a full disk and a folder shared by two accounts of one group.
#include "MarkedPage.h"
#include "dossier/Dossier.h"
#include "platform/imaging/PageCodec.h"
#include "platform/storage/DurableFile.h"
#include "platform/core/Error.h"
#include "platform/options/IniFile.h"
#include "support/Files.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The page_storer helper is expected in the same folder as the test binary.
QString helper()
{
    return QCoreApplication::applicationDirPath() + "/page_storer";
}

// lstat reports on a link itself rather than its target, and 0 stands for a path that cannot be
// examined.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The numbers of the pages named <dossier>_<n>.jpg in a folder.
QList<int> pageNumbers(const QString &folder, const QString &dossier)
{
    // The greedy first group takes everything up to the last underscore, so 7_12.jpg yields
    // dossier 7 and number 12; names of other dossiers or with other extensions are skipped.
    static const QRegularExpression name(QStringLiteral("^(.+)_(\\d+)\\.jpg$"));
    QList<int> numbers;
    for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const auto m = name.match(file);
        if (m.hasMatch() && m.captured(1) == dossier)
            numbers << m.captured(2).toInt();
    }
    return numbers;
}

// Files in the folder that are neither pages nor the counter: temporary files left behind.
QStringList leftovers(const QString &folder)
{
    // System is included so that entries such as broken symbolic links are listed too; anything
    // that does not end in .jpg and is not db.db counts as a leftover.
    QStringList rest;
    for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!file.endsWith(".jpg") && file != "db.db")
            rest << file;
    return rest;
}

int killStorms()
{
    // The number of kill rounds comes from TARVOK_KILL_STORMS, and 50 is used when it is unset,
    // not a number or not positive.
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TARVOK_KILL_STORMS", &ok);
    return ok && n > 0 ? n : 50;
}

} // namespace

class TestReliability : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    QString base;

private slots:
    void init()
    {
        // base sits inside the temporary directory and is emptied and recreated for each slot,
        // while work itself lasts for the whole object.
        base = work.filePath("base");
        QDir(base).removeRecursively();
        QVERIFY(QDir().mkpath(base));
    }

    // Four helpers, tagged 0 to 3, each store 200 marked pages into dossier 7 at the same time.
    void fourWorkstationsStoreIntoOneDossier()
    {
        const QString folder = MakeDossierDir(7, base);
        const int writers = 4, pages = 200;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int tag = 0; tag < writers; ++tag) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(helper(), {"store", folder, "7", QString::number(pages), QString::number(tag)});
        }
        QHash<QString, std::pair<int, int>> written; // file name -> writer, index
        for (auto &p : processes) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            for (const QByteArray &line : p->readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() != 3)
                    continue;
                const QString name = QString::fromUtf8(parts[0]);
                // A name reported by two writers would mean that two stores claimed the same page
                // number.
                QVERIFY2(!written.contains(name), qPrintable(name + " reported saved twice"));
                written.insert(name, {parts[1].toInt(), parts[2].toInt()});
            }
        }
        QCOMPARE(written.size(), writers * pages);
        QCOMPARE(pageNumbers(folder, "7").size(), writers * pages);
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            // Each file is decoded and its mark compared with the writer and index that reported
            // it, which catches a page overwritten by another writer's store.
            const auto mark = MarkedPage::Read(PageCodec::LoadJpeg(folder + u'/' + it.key()));
            QVERIFY2(mark == it.value(), qPrintable(it.key() + " holds another writer's page"));
        }
        // The counter must equal the 800 pages exactly, and no temporary file may remain once all
        // writers have finished.
        QCOMPARE(GetDossierCounter(folder), writers * pages);
        QCOMPARE(leftovers(folder), QStringList());
    }

    void killedWritersLoseNothing()
    {
        const QString program = work.filePath("program");
        QVERIFY(QDir().mkpath(program));
        const QString folder = MakeDossierDir(7, base);
        QHash<QString, ino_t> inodes;
        // Pages 1 to 3 are stored before any storm and their inode numbers kept: the storm
        // rewrites these pages, and a rewrite must keep the same file on disk.
        for (int i = 1; i <= 3; ++i) {
            const DossierPage page =
                StoreDossierPage(folder, "7", ".jpg", PageCodec::EncodeJpeg(MarkedPage::Make(2, i)));
            inodes.insert(folder + u'/' + page.fileName, inodeOf(folder + u'/' + page.fileName));
        }
        // Option.ini starts with all eight keys at 0, so a key that later goes missing or cannot
        // be read shows up as -1.
        IniFile options(program + "/Option.ini", DurableFile::Access::OwnerOnly);
        for (const QString &key : MarkedPage::OptionKeys())
            options.WriteString("Option", key, "0");

        const int storms = killStorms();
        for (int storm = 0; storm < storms; ++storm) {
            QProcess p;
            p.start(helper(), {"storm", base, program});
            // The helper prints ready before its endless loop, so waiting for it makes the kill
            // land during the storm and not during start-up.
            QVERIFY(p.waitForReadyRead(10000));
            // The kill lands at a random moment of the storm.
            QThread::usleep(QRandomGenerator::global()->bounded(1000, 60000));
            p.kill();
            QVERIFY(p.waitForFinished(10000));
            // The helper never returns from the storm, so only a crash exit caused by the kill is
            // accepted.
            QVERIFY2(p.exitStatus() == QProcess::CrashExit, p.readAllStandardError().constData());

            MakeDossierDir(7, base); // opening the folder finishes what the kill interrupted
            const QList<int> numbers = pageNumbers(folder, "7");
            for (int n : numbers) {
                const QString page = folder + QStringLiteral("/7_%1.jpg").arg(n);
                QImage image;
                try {
                    image = PageCodec::LoadJpeg(page);
                } catch (const Error &e) {
                    QFAIL(qPrintable(QStringLiteral("after kill %1: %2").arg(storm).arg(e.message())));
                }
                // Every page file must decode and show one of the four tags, so a half-written
                // page fails here.
                QVERIFY2(MarkedPage::Read(image).first >= 0, qPrintable(page));
            }
            for (auto it = inodes.cbegin(); it != inodes.cend(); ++it)
                QVERIFY2(inodeOf(it.key()) == it.value(), qPrintable(it.key() + " lost its inode"));
            // The three pages stored beforehand keep numbers non-empty, so max_element always
            // points at a value; the counter must not lag behind any page on disk.
            QVERIFY(GetDossierCounter(folder) >= *std::max_element(numbers.cbegin(), numbers.cend()));
            QCOMPARE(leftovers(folder), QStringList());
            // Recovering the program folder must leave Option.ini as its only file, with every key
            // still holding a non-negative number.
            DurableFile::Recover(program); // as the program does at start
            QCOMPARE(QDir(program).entryList(QDir::Files | QDir::Hidden), QStringList{"Option.ini"});
            for (const QString &key : MarkedPage::OptionKeys())
                QVERIFY2(options.ReadInteger("Option", key, -1) >= 0, qPrintable(key));
        }
    }

    void aFullDiskGivesAClearMessageAndKeepsEveryFile()
    {
        // The small disk holds 600 KiB, and the test is skipped where it cannot be mounted.
        SmallDisk disk(600 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString folder = MakeDossierDir(7, disk.path());
        IniFile options(disk.path() + "/Option.ini", DurableFile::Access::OwnerOnly);
        for (const QString &key : MarkedPage::OptionKeys())
            options.WriteString("Option", key, "1");
        const QByteArray optionsBefore = readAll(disk.path() + "/Option.ini");

        // Pages of noise do not compress: the disk fills after a few of them.
        QImage noise(300, 300, QImage::Format_RGB888);
        // Random pixels leave JPEG nothing to compress, so each page takes a large share of the
        // disk.
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, QRandomGenerator::global()->generate());
        const QByteArray page = PageCodec::EncodeJpeg(noise);
        int stored = 0;
        QString failure;
        // Stores go on until the first write failure, at most 100 times; the failure must give the
        // system's reason and name the page being written.
        for (int i = 0; i < 100 && failure.isEmpty(); ++i) {
            try {
                StoreDossierPage(folder, "7", ".jpg", page);
                ++stored;
            } catch (const DurableFile::WriteFailure &e) {
                failure = e.message();
            }
        }
        QVERIFY2(failure.contains("No space left on device") && failure.contains(folder + "/7_"), qPrintable(failure));
        QVERIFY(stored > 0);
        // The counter must equal the pages actually stored, so the failed store left it unraised,
        // and every stored page must hold the full encoded bytes.
        QCOMPARE(GetDossierCounter(folder), stored); // the counter survived the full disk
        QCOMPARE(pageNumbers(folder, "7").size(), stored);
        for (int n : pageNumbers(folder, "7"))
            QCOMPARE(readAll(folder + QStringLiteral("/7_%1.jpg").arg(n)), page); // none empty or cut

        // A rewrite that does not fit keeps the page as it was.
        const QString first = folder + "/7_1.jpg";
        const QByteArray bigger = page + page + page;
        // Three copies of the page cannot fit, so the rewrite must fail and leave the old content
        // in place.
        QVERIFY_THROWS_EXCEPTION(Error, PageCodec::WriteFile(first, bigger));
        QCOMPARE(readAll(first), page);

        // Options: the write fails with the reason; the file keeps every key.
        try {
            // A 300 KiB option value cannot fit either: the error names Option.ini and the reason,
            // and the file stays byte-identical.
            options.WriteString("Option", "dir", QString(300 * 1024, u'x'));
            QFAIL("no error raised");
        } catch (const Error &e) {
            QVERIFY2(
                e.message().startsWith("Unable to write to " + disk.path() + "/Option.ini: No space left on device"),
                qPrintable(e.message()));
        }
        QCOMPARE(readAll(disk.path() + "/Option.ini"), optionsBefore);
        QCOMPARE(leftovers(folder), QStringList());
    }

    void twoAccountsOfOneGroupShareABaseFolder()
    {
        // Switching between accounts needs root, so the test is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("switching between two accounts needs root");
        const gid_t group = 61000;
        const uid_t accounts[] = {61001, 61002};
        // The accounts must reach the helper and the folder.
        QDir shared(work.filePath("shared"));
        QVERIFY(QDir().mkpath(shared.path()));
        // Both accounts need to pass through the work and shared folders to reach the helper and
        // the dossier.
        for (const QString &path : {work.path(), shared.path()})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        QVERIFY(::chown(QFile::encodeName(shared.path()).constData(), 0, group) == 0);
        // Mode 02775 sets the setgid bit so that new entries inherit the group, and group write
        // lets both accounts create files.
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 02775) == 0);
        const QString folder = MakeDossierDir(250, shared.path());
        // Each of the three levels MakeDossierDir created as root gets the same group and mode.
        for (const QString &level : {folder, QFileInfo(folder).path(), QFileInfo(QFileInfo(folder).path()).path()}) {
            QVERIFY(::chown(QFile::encodeName(level).constData(), 0, group) == 0);
            QVERIFY(::chmod(QFile::encodeName(level).constData(), 02775) == 0);
        }
        if (::access(QFile::encodeName(helper()).constData(), X_OK) != 0)
            QSKIP("the helper program is not reachable by other accounts");

        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QProcess>();
            const uid_t uid = accounts[i];
            // In the child, supplementary groups are dropped and the group is set before the user,
            // since after setuid the process can no longer change its group; exit code 3 marks a
            // failed switch, and umask 002 keeps group write on new files.
            p->setChildProcessModifier([uid, group] {
                ::setgroups(0, nullptr);
                if (::setgid(group) != 0 || ::setuid(uid) != 0)
                    ::_exit(3);
                ::umask(002);
            });
            p->start(helper(), {"store", folder, "250", "40", QString::number(i)});
            processes.push_back(std::move(p));
        }
        for (auto &p : processes) {
            QVERIFY(p->waitForFinished(60000));
            if (p->exitCode() == 3)
                QSKIP("cannot switch to the test accounts here");
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        // Two accounts storing 40 pages each must give 80 pages and counter 80, and every listed
        // file, db.db included, must have mode 0664 and belong to the shared group.
        QCOMPARE(pageNumbers(folder, "250").size(), 80);
        QCOMPARE(GetDossierCounter(folder), 80);
        for (const QString &file : QDir(folder).entryList(QDir::Files)) {
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(folder + u'/' + file).constData(), &st) == 0);
            QVERIFY2((st.st_mode & 0777) == 0664 && st.st_gid == group, qPrintable(file));
        }
    }
};

TARVOK_TEST_MAIN(TestReliability)
#include "tst_reliability.moc"
