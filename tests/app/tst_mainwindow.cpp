/*
 * Tests the main window from creation through its first showing, where Option.ini is read, its
 * defaults are written back and the frame is centred. The tests also cover expanding into the
 * capture pages and collapsing again, the folder and dossier number checks, and the keys the
 * number field handles. Each case runs on a fresh temporary program folder named by
 * TARVOK_APP_DIR. MainFormShown is cleared before each case, so the next show() counts as the
 * first showing. create() stops the database timer, so its box never lands inside a box a test
 * opens. ModalAnswerer records or answers the message boxes and dialogs the window raises. One
 * case reruns this test binary under another account to test a program folder that cannot be
 * written.
 */
#include "app/TF_Main.h"
#include "database/TF_Grid.h"
#include "platform/options/IniFile.h"
#include "platform/storage/DurableFile.h"
#include "support/Files.h"
#include "support/ModalAnswerer.h"
#include "support/TestMain.h"

#include "ui_TF_Grid.h"
#include "ui_TF_Main.h"

#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> appDir;
    // Option.ini in the current case's program folder; it is rebuilt for every case, so the path
    // is never cached.
    QString optionPath() const { return appDir->filePath("Option.ini"); }

    // A main window as start-up creates it, on a program folder of its own. Its connection timer is
    // stopped: it fires at the first processing of messages, which in a slow run (a sanitizer
    // build) is inside whatever box a test opens first, and its own box would land there. The
    // database link has tests of its own.
    std::unique_ptr<TF_Main> create()
    {
        auto window = std::make_unique<TF_Main>();
        window->Timer_ConnectToDB->stop();
        return window;
    }

private slots:
    void init()
    {
        // A new folder for each case, so no case sees another's Option.ini.
        appDir = std::make_unique<QTemporaryDir>();
        qputenv("TARVOK_APP_DIR", appDir->path().toLocal8Bit());
        // The flag is global, so without this a window made in a later case would skip its
        // first-showing work.
        MainFormShown = false;
    }
    void cleanup()
    {
        // Gives back the owner's write permission that the read-only case takes away from
        // Option.ini.
        QFile::setPermissions(optionPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        appDir.reset();
    }

    void creationSetsProgramFolderAndOptionsObject()
    {
        auto w = create();
        QCOMPARE(F_Main, w.get());
        // AppDir is the absolute program folder with a trailing slash; the options file name below
        // is AppDir and the name joined directly, so it relies on that slash.
        QCOMPARE(AppDir, QDir(appDir->path()).absolutePath() + u'/');
        QVERIFY(OptionFile);
        QCOMPARE(OptionFile->fileName(), AppDir + "Option.ini");
        QVERIFY(!QFile::exists(optionPath())); // creation reads and writes nothing
        QCOMPARE(w->windowTitle(), QString("Tarvok 1399-10-06"));
        // The bar's size as built, before any showing changes it.
        QCOMPARE(w->size(), QSize(306, 57));
    }

    void firstStartWithoutOptionsFile()
    {
        auto w = create();
        w->show();
        QCOMPARE(readAll(optionPath()), QByteArray("[Option]\nCH_Fit=1\nCh_AutoSave=1\n"));
        QVERIFY(w->ui->CH_Fit->isChecked());
        QVERIFY(w->ui->Ch_AutoSave->isChecked());
        // Save Picture is enabled only while Auto Save is unticked; the stored-options case
        // unticks it and finds the button enabled.
        QVERIFY(!w->ui->Btn_SavePicture->isEnabled());
        QVERIFY(!w->ui->Ch_ShowUI->isChecked());
        QCOMPARE(w->ui->Com_PerSize->currentText(), QString("352*288"));
        QCOMPARE(w->ui->VideoGrabber1->size(), QSize(320, 240));
        QCOMPARE(w->ui->E_Dir->text(), QString("C:\\"));
        QCOMPARE(w->ui->E_Dir->toolTip(), QString("C:\\"));
        QCOMPARE(w->ui->E_Parvande->text(), QString("0"));
        QVERIFY(MainFormShown);
    }

    void storedOptionsAreRestored()
    {
        // The dir value has blanks around it and w is written in hex (0x280 is 640). The reader
        // trims the first and parses the second, which gives the 640x480 preview below.
        writeAll(optionPath(),
                 "[Option]\ndir = /srv/scans \nw=0x280\nh=480\nCH_Fit=0\nCh_AutoSave=0\nShowUI=1\nSourceCamera=7\n");
        auto w = create();
        w->show();
        QCOMPARE(w->ui->E_Dir->text(), QString("/srv/scans"));
        QCOMPARE(w->ui->E_Dir->toolTip(), QString("/srv/scans"));
        QVERIFY(!w->ui->CH_Fit->isChecked());
        QVERIFY(!w->ui->Ch_AutoSave->isChecked());
        QVERIFY(w->ui->Btn_SavePicture->isEnabled());
        QVERIFY(w->ui->Ch_ShowUI->isChecked());
        QCOMPARE(w->ui->VideoGrabber1->size(), QSize(640, 480));
        // Camera 7 is past the end of the source list, so nothing is selected.
        QCOMPARE(w->ui->Com_SourceCamera->currentIndex(), -1); // beyond the list
        QCOMPARE(w->ui->Com_PerSize->currentIndex(), 3);       // whatever w and h hold
        // The folder change and the ticked ShowUI wrote their values back, the same values, which
        // leave the file as it was; the unticked boxes ran no handler and wrote nothing.
        QCOMPARE(readAll(optionPath()), QByteArray("[Option]\ndir = /srv/scans \nw=0x280\nh=480\nCH_Fit=0\nCh_AutoSave=0\n"
                                                   "ShowUI=1\nSourceCamera=7\n"));
    }

    void laterShowingsDoNothing()
    {
        auto w = create();
        w->show();
        w->ui->CH_Fit->setChecked(false);
        w->hide();
        // The file now asks for CH_Fit, but a second showing reads nothing, so the box stays
        // unticked.
        writeAll(optionPath(), "[Option]\nCH_Fit=1\n");
        w->show();
        QVERIFY(!w->ui->CH_Fit->isChecked());
    }

    void firstShowingCentresAboveTheMiddle()
    {
        auto w = create();
        w->show();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect frame = w->frameGeometry();
        // The frame is centred across the screen and stands 100 pixels above the vertical middle.
        // With a 1024x768 screen and a 315x90 frame, left is 512 - 157 = 355 and top is 384 - 45 -
        // 100 = 239.
        QCOMPARE(frame.left(), screen.width() / 2 - frame.width() / 2);
        QCOMPARE(frame.top(), screen.height() / 2 - frame.height() / 2 - 100);
    }

    void readOnlyOptionsFileStopsTheFirstShowing()
    {
        writeAll(optionPath(), "[Option]\ndir=/srv/scans\n");
        // Owner read only, so the first write of the first showing fails.
        QFile::setPermissions(optionPath(), QFileDevice::ReadOwner);
        ModalAnswerer answers;
        auto w = create();
        w->show();
        // The error box may come after show() returns, so the test waits up to 5 s for it.
        QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 1, 5000);
        QCOMPARE(answers.texts.first(),
                 "Unable to write to " + QFileInfo(optionPath()).absoluteFilePath() + ": Permission denied");
        QCOMPARE(answers.captions.first(), QString("Error"));
        // CH_Fit's write failed: the later steps did not run, the window is shown all the same.
        QVERIFY(w->ui->CH_Fit->isChecked());
        QVERIFY(!w->ui->Ch_AutoSave->isChecked());
        QCOMPARE(w->ui->E_Dir->text(), QString("C:\\"));
        QVERIFY(w->isVisible());
        QVERIFY(MainFormShown);
        // The failed write left the file's bytes untouched.
        QCOMPARE(readAll(optionPath()), QByteArray("[Option]\ndir=/srv/scans\n"));
        // The program goes on: the next operator action works.
        w->ui->E_Parvande->setText("12");
        QCOMPARE(w->ui->E_Parvande->text(), QString("12"));
    }

    // The first showing's writes keep their order and content and reach the disk with one flush
    // (the file's own, and its folder's when it is made).
    void firstShowingReachesTheDiskWithOneFlush_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("flushes");
        // No file: the file is made, so both its own flush and its folder's flush are counted (2).
        QTest::newRow("no options file") << QByteArray() << QByteArray("[Option]\nCH_Fit=1\nCh_AutoSave=1\n") << 2;
        // The existing file keeps its CRLF endings and its key order. ShowUI=5 and Ch_AutoSave=0x1
        // are rewritten as 1, and CH_Fit=2 as 1, while dir stays as written. Only the file's own
        // flush is counted (1).
        QTest::newRow("four writes") << QByteArray("[Option]\r\nShowUI=5\r\nCH_Fit=2\r\nCh_AutoSave=0x1\r\ndir=/old\r\n")
                                     << QByteArray("[Option]\r\nShowUI=1\r\nCH_Fit=1\r\nCh_AutoSave=1\r\ndir=/old\r\n")
                                     << 1;
    }
    void firstShowingReachesTheDiskWithOneFlush()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, flushes);
        if (!before.isNull())
            writeAll(optionPath(), before);
        auto w = create();
        const int start = DurableFile::FlushCount();
        w->show();
        QCOMPARE(DurableFile::FlushCount() - start, flushes);
        QCOMPARE(readAll(optionPath()), after);
        // No temporary or backup file is left beside Option.ini after the write.
        QCOMPARE(QDir(appDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Option.ini"});
    }

    // A program folder closed to the operator, with Option.ini theirs to write: the start writes
    // the file in place and the first showing runs to its end. Run as another account, since the
    // tests run as root, whom no folder stops.
    void aProgramFolderThatCannotBeWrittenIsNoObstacle()
    {
        // The child process's side: the parent below starts this binary with this variable set and
        // only this function named.
        if (qEnvironmentVariableIsSet("TARVOK_CLOSED_APP_DIR")) { // the other account's side
            qputenv("TARVOK_APP_DIR", qgetenv("TARVOK_CLOSED_APP_DIR"));
            // Confirms that the account running this side really cannot write the folder.
            QVERIFY(::access(qgetenv("TARVOK_CLOSED_APP_DIR").constData(), W_OK) != 0);
            ModalAnswerer answers;
            auto w = create();
            w->show();
            QCOMPARE(answers.texts, QStringList());
            QVERIFY(w->ui->Ch_ShowUI->isChecked()); // the last step that writes ran
            QCOMPARE(w->ui->E_Dir->text(), QString("/srv/scans"));
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            QCOMPARE(w->frameGeometry().top(), screen.height() / 2 - w->frameGeometry().height() / 2 - 100);
            return;
        }
        // state and runtime are handed to the other account and serve as its XDG_STATE_HOME,
        // TMPDIR and HOME, so the program can write there even though the program folder is
        // closed.
        QTemporaryDir state, runtime;
        const QByteArray before = "[Option]\r\ndir=/srv/scans\r\nShowUI=1\r\n[db]\r\npassword=secret\r\n";
        writeAll(optionPath(), before);
        QVERIFY(::chmod(QFile::encodeName(optionPath()).constData(), 0600) == 0);
        struct stat was {};
        QVERIFY(::stat(QFile::encodeName(optionPath()).constData(), &was) == 0);
        const bool root = ::geteuid() == 0;
        // As root, Option.ini and the two directories go to account 65534, so the child can write
        // them after it switches.
        if (root) {
            for (const QString &path : {optionPath(), state.path(), runtime.path()})
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        // As root, 0755 leaves only root able to write the folder. Otherwise 0555 takes away the
        // current account's own write permission.
        QVERIFY(::chmod(QFile::encodeName(appDir->path()).constData(), root ? 0755 : 0555) == 0);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVOK_CLOSED_APP_DIR", appDir->path());
        env.insert("XDG_STATE_HOME", state.path());
        env.insert("TMPDIR", runtime.path());
        env.insert("HOME", runtime.path());
        child.setProcessEnvironment(env);
        if (root) {
            // Runs in the child before exec: it drops the supplementary groups, then the group,
            // then the user. Exit code 125 reports that the switch failed, and the parent turns
            // that into a skip.
            child.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(125);
            });
        }
        child.start(QCoreApplication::applicationFilePath(), {"aProgramFolderThatCannotBeWrittenIsNoObstacle"});
        QVERIFY(child.waitForFinished(60000));
        ::chmod(QFile::encodeName(appDir->path()).constData(), 0700);
        if (child.exitCode() == 125)
            QSKIP("cannot switch to another account here");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().right(3000).constData());
        // The two new keys are appended at the end of [Option], before [db], with the file's CRLF
        // endings, and the [db] section is left as it was.
        QCOMPARE(readAll(optionPath()), QByteArray("[Option]\r\ndir=/srv/scans\r\nShowUI=1\r\nCH_Fit=1\r\nCh_AutoSave=1\r\n"
                                                   "[db]\r\npassword=secret\r\n"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(optionPath()).constData(), &st) == 0);
        // The same inode shows the file was rewritten in place, not replaced by a new file, which
        // would need write access to the folder.
        QCOMPARE(st.st_ino, was.st_ino);
        QCOMPARE(st.st_uid, root ? uid_t(65534) : was.st_uid);
        // The file's 0600 mode is kept.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(QDir(appDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Option.ini"});
    }

    void enableTakeExpandsAndCollapses()
    {
        auto w = create();
        w->show();
        QVERIFY(w->ui->PageControl1->isHidden());
        // Expanding maximises the window, shows the pages, adds the minimise and maximise buttons,
        // lifts the fixed size and puts the focus on the number field.
        w->ui->CH_EnableTake->click();
        QVERIFY(w->isMaximized());
        QVERIFY(w->ui->PageControl1->isVisible());
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)); // sizeable border
        QCOMPARE(w->focusWidget(), w->ui->E_Parvande);
        QTRY_VERIFY_WITH_TIMEOUT(w->ui->PageControl1->height() > 100, 3000);

        // Start is pressed before collapsing, to show that collapsing stops capture without
        // releasing the button.
        w->ui->Btn_Start->setChecked(true);
        w->ui->CH_EnableTake->click();
        QVERIFY(!w->isMaximized());
        QVERIFY(w->ui->PageControl1->isHidden());
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Collapsing gives a fixed 315x90 frame, placed by the same rule as the first showing: 100
        // pixels above the middle.
        QCOMPARE(w->frameGeometry().size(), QSize(315, 90));
        QCOMPARE(w->minimumSize(), w->maximumSize()); // single, fixed border again
        QVERIFY(w->ui->Btn_Start->isChecked());       // the stop leaves Start down
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(w->frameGeometry().left(), screen.width() / 2 - 315 / 2);
        QCOMPARE(w->frameGeometry().top(), screen.height() / 2 - 90 / 2 - 100);
    }

    void folderControlsShowOnlyInTheExpandedWindow()
    {
        auto w = create();
        w->show();
        // A double-click at (300, 5) on Panel2 toggles the folder controls, but only in the
        // expanded window.
        QTest::mouseDClick(w->ui->Panel2, Qt::LeftButton, {}, QPoint(300, 5));
        QVERIFY(w->ui->E_Dir->isHidden()); // nothing happens in the bar
        w->ui->CH_EnableTake->click();
        QTest::mouseDClick(w->ui->Panel2, Qt::LeftButton, {}, QPoint(300, 5));
        QVERIFY(!w->ui->LB_Save->isHidden());
        QVERIFY(!w->ui->E_Dir->isHidden());
        QVERIFY(!w->ui->Btn_Dir->isHidden());
        QVERIFY(!w->ui->Btn_Dir->isEnabled());
        // A double-click on the folder field toggles whether Btn_Dir is enabled; a second
        // double-click turns it back.
        QTest::mouseDClick(w->ui->E_Dir, Qt::LeftButton);
        QVERIFY(w->ui->Btn_Dir->isEnabled());
        QTest::mouseDClick(w->ui->E_Dir, Qt::LeftButton);
        QVERIFY(!w->ui->Btn_Dir->isEnabled());
        QTest::mouseDClick(w->ui->Panel2, Qt::LeftButton, {}, QPoint(300, 5));
        QVERIFY(w->ui->LB_Save->isHidden());
        QVERIFY(w->ui->E_Dir->isHidden());
        QVERIFY(w->ui->Btn_Dir->isHidden());
    }

    void folderPickerStoresTheChosenFolder()
    {
        QTemporaryDir chosen;
        auto w = create();
        w->show();
        ModalAnswerer answers;
        answers.onOtherModal = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            dialog->selectFile(chosen.path());
            static_cast<QDialog *>(dialog)->accept();
        };
        // A chosen folder goes to the field, its tooltip and the dir key of Option.ini.
        w->Btn_DirClick();
        QCOMPARE(w->ui->E_Dir->text(), chosen.path());
        QCOMPARE(w->ui->E_Dir->toolTip(), chosen.path());
        QCOMPARE(IniFile(optionPath()).ReadString("Option", "dir", {}), chosen.path());
    }

    void cancelledFolderPickerChangesNothing()
    {
        auto w = create();
        w->show();
        const QByteArray before = readAll(optionPath());
        ModalAnswerer answers; // rejects the dialog
        w->Btn_DirClick();
        QCOMPARE(answers.classes, QStringList{"QFileDialog"});
        QCOMPARE(w->ui->E_Dir->text(), QString("C:\\"));
        // Option.ini keeps the bytes the first showing left in it.
        QCOMPARE(readAll(optionPath()), before);
    }

    void baseFolderCheck_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("passes");
        QTest::newRow("not set") << "C:\\" << false;
        QTest::newRow("lower-case drive passes") << "c:\\" << true;
        QTest::newRow("a real folder") << "/srv/scans" << true;
    }
    void baseFolderCheck()
    {
        QFETCH(QString, folder);
        QFETCH(bool, passes);
        auto w = create();
        w->show();
        w->ui->E_Dir->setText(folder);
        ModalAnswerer answers;
        QCOMPARE(w->CheckBaseFolder(), passes);
        if (passes) {
            QVERIFY(answers.texts.isEmpty());
            QVERIFY(answers.classes.isEmpty());
        } else {
            QCOMPARE(answers.texts, QStringList{QStringLiteral("مسیر ذخیره را مشخص کنید")});
            QCOMPARE(answers.captions, QStringList{"Warning"});
            QCOMPARE(answers.classes, QStringList{"QFileDialog"}); // then the folder picker opened
        }
    }

    void dossierNumberCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("form text 0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        // The trailing blank makes the text fail as a number, as letters do.
        QTest::newRow("number and blank") << "12 " << false;
        // 2147483648 is one past the largest signed 32-bit value.
        QTest::newRow("beyond 32 bits") << "2147483648" << false;
        QTest::newRow("letters") << "12a" << false;
        QTest::newRow("plain") << "250" << true;
        QTest::newRow("leading zeros") << "007" << true;
        // The $ hex form and negative numbers pass the check.
        QTest::newRow("hexadecimal") << "$FA" << true;
        QTest::newRow("negative") << "-5" << true;
    }
    void dossierNumberCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        auto w = create();
        w->show();
        w->ui->E_Parvande->setText(text);
        // The focus is moved away first, so the focus check below shows that a failing check gives
        // the focus back to the field.
        w->ui->CH_EnableTake->setFocus();
        ModalAnswerer answers;
        QCOMPARE(w->CheckDossierNumber(), passes);
        if (passes) {
            QVERIFY(answers.texts.isEmpty());
        } else {
            QCOMPARE(answers.texts, QStringList{QStringLiteral("شماره پرونده را وارد کنید")});
            QCOMPARE(w->focusWidget(), w->ui->E_Parvande);
        }
        // The check never rewrites the field, whether it passes or fails.
        QCOMPARE(w->ui->E_Parvande->text(), text);
    }

    void enterInTheNumberFieldIsSwallowed()
    {
        ModalAnswerer answers; // the View command runs and finds no base folder
        auto w = create();
        w->show();
        // Makes the window active, so the simulated keys reach the focused field.
        QApplication::setActiveWindow(w.get());
        w->ui->E_Parvande->setFocus();
        w->ui->E_Parvande->setText("250");
        QSignalSpy returns(w->ui->E_Parvande, &QLineEdit::returnPressed);
        QTest::keyClick(w->ui->E_Parvande, Qt::Key_Return);
        QTest::keyClick(w->ui->E_Parvande, Qt::Key_Enter);
        QCOMPARE(returns.count(), 0); // the field never saw the key
        QCOMPARE(w->ui->E_Parvande->text(), QString("250"));
        QTest::keyClick(w->ui->E_Parvande, Qt::Key_7);
        QCOMPARE(w->ui->E_Parvande->text(), QString("2507")); // other keys pass
        // The handler turns character 13 into a null character, which swallows it, and returns
        // every other character as it came.
        QCOMPARE(w->E_ParvandeKeyPress(QChar(13)), QChar());
        QCOMPARE(w->E_ParvandeKeyPress(QChar(u'5')), QChar(u'5'));
        // Return, Enter and the direct call each ran the View command, and nothing else did.
        QCOMPARE(answers.texts, QStringList(3, QStringLiteral("فولدر ذخیره برنامه را تعیین نمایید")));
    }

    void previewDoubleClickTogglesMaximized()
    {
        auto w = create();
        w->show();
        w->ui->CH_EnableTake->click();
        QVERIFY(w->isMaximized());
        // Double-clicking the preview toggles maximising without leaving the expanded mode.
        QTest::mouseDClick(w->ui->VideoGrabber1, Qt::LeftButton);
        QVERIFY(!w->isMaximized());
        QVERIFY(w->ui->PageControl1->isVisible()); // still the expanded mode
        QTest::mouseDClick(w->ui->VideoGrabber1, Qt::LeftButton);
        QVERIFY(w->isMaximized());
    }

    void closeReleasesTheOptionsObject()
    {
        auto w = create();
        w->show();
        w->close();
        // Closing the window frees the options object and clears the global pointer.
        QCOMPARE(OptionFile, nullptr);
    }

    // F4 and Alt+Down, the keys that open a field's list, show the record browser under the
    // dossier number field; other keys do not.
    void listKeysOpenTheRecordBrowser_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
        QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier) << false;
        QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier) << false;
    }
    void listKeysOpenTheRecordBrowser()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        auto w = create();
        // The record browser is made with the main window as its parent, so it goes when the
        // window goes.
        new TF_Grid(w.get());
        w->show();
        // A known place for the window, so the browser's offset from its frame can be compared.
        w->move(120, 90);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->ui->E_Parvande->setFocus();
        QTest::keyClick(w->ui->E_Parvande, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(F_Grid->isVisible(), opens);
        QCOMPARE(w->ui->E_Parvande->text(), QString("0")); // the key typed nothing
        if (opens) {
            const QPoint corner = w->frameGeometry().topLeft();
            // The browser's frame stands 44 pixels right of and 70 pixels below the main window's
            // frame corner.
            QCOMPARE(F_Grid->frameGeometry().topLeft(), corner + QPoint(44, 70));
            QTRY_VERIFY(F_Grid->ui->DBGrid1->hasFocus()); // the browser's keys work at once
        }
    }

    // The Scaner page's controls take the focus in the order 0 to 6: Reload, Scan, Show UI, the
    // source list, Save Picture, Fit to screen, Auto Save.
    void scannerPageTabOrder()
    {
        // Auto Save unticked enables Save Picture; a disabled button would drop out of the Tab
        // chain.
        IniFile(optionPath()).WriteBool("Option", "Ch_AutoSave", false); // Save Picture enabled
        auto w = create();
        w->show();
        w->ui->CH_EnableTake->setChecked(true);
        // Page 1 holds the scanner controls.
        w->ui->PageControl1->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QApplication::setActiveWindow(w.get());
        w->ui->Btn_Reload->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        // Six Tabs after the first focus give the seven names compared below.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"Btn_Reload", "Btn_Scaner", "Ch_ShowUI", "Com_SourceScaner", "Btn_SavePicture",
                                     "CH_Fit", "Ch_AutoSave"}));
    }

    void scannerButtonsCarryGlyphsAndCameraLabelsStandAtTop10()
    {
        auto w = create();
        for (QPushButton *button : {w->ui->Btn_Scaner, w->ui->Btn_SavePicture, w->ui->Btn_Reload}) {
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
            // The glyph drawn at the button's icon size.
            const QImage glyph = button->icon().pixmap(button->iconSize()).toImage();
            int drawn = 0;
            for (int y = 0; y < glyph.height(); ++y)
                for (int x = 0; x < glyph.width(); ++x)
                    drawn += glyph.pixelColor(x, y).alpha() > 128;
            // More than an eighth of its pixels must be mostly opaque; a 16x16 glyph needs more
            // than 32.
            QVERIFY2(drawn > glyph.width() * glyph.height() / 8, qPrintable(button->objectName()));
            QVERIFY(!button->text().isEmpty()); // the caption stays beside the glyph
        }
        // The three labels stand 10 pixels from the top of their parent.
        for (QLabel *label : {w->ui->Label3, w->ui->Label4, w->ui->Label6})
            QCOMPARE(label->y(), 10);
    }
};

TARVOK_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
