// The database settings window on the real window: what it shows from the options file, browsing
// an Access file and a MariaDB server through its own connection, Save and the reconnection it
// starts, and the two roads that open it.
#include "app/ModalOverlay.h"
#include "app/StartUp.h"
#include "app/TF_Main.h"
#include "database/TF_Settings.h"
#include "platform/dac/Connection.h"
#include "platform/dac/DataSet.h"
#include "platform/options/IniFile.h"
#include "support/ConnectedMainWindow.h"
#include "support/Files.h"
#include "support/LocalDb.h"
#include "support/TdsLoginListener.h"
#include "support/TestMain.h"
#include "tools/jet4/Jet4Writer.h"

#include "ui_TF_Main.h"
#include "ui_TF_Settings.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QScopeGuard>
#include <QScreen>

namespace {

const QStringList DbKeys = {"dbtype", "dbname", "address", "user", "password", "table", "fieldid", "fieldfilenumber"};

// An Access file with two tables whose columns differ, so that each pick shows its own list.
void writeArchive(const QString &path)
{
    // Creates the parent folder first, because paths such as files/archive.mdb name a folder that
    // a new program folder may not have yet.
    QDir().mkpath(QFileInfo(path).path());
    // Tbl_One gets two rows and Tbl_Two none. accessRoundTrip relies on those two rows when it
    // expects the main query to count 2 records after the reconnection.
    jet4::WriteFile(
        path, {{"Tbl_One",
                {{"id", jet4::ColumnType::Long}, {"filenumber", jet4::ColumnType::Text}},
                {{qint32(7), QString("7007")}, {qint32(8), QString("7008")}}},
               {"Tbl_Two",
                {{"code", jet4::ColumnType::Long}, {"cp", jet4::ColumnType::Text}, {"note", jet4::ColumnType::Text}},
                {}}});
}

// Collects the item texts in list order, so a test compares both the entries and their order in
// one QCOMPARE. An empty list gives an empty QStringList.
QStringList entries(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Scans the top-level widgets for the one named ModalOverlayName. A nullptr result is how the
// tests tell that the dimming layer has gone after a modal showing ends.
QWidget *findOverlay()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(ModalOverlayName))
            return w;
    return nullptr;
}

} // namespace

// Each private slot below is a test that runs between init and cleanup, inside a session of its
// own. The helpers above the slots build the main window and the settings window in start-up
// order, then drive the settings window the way an operator would.
class TestSettings : public QObject, ConnectedMainWindow {
    Q_OBJECT

    Ui::TF_Settings *ui() const { return F_Settings->ui; }

    // The "<absent>" default tells a key that Save never wrote apart from one written empty. For
    // example, escAndEnterDoNotClose expects "<absent>" for dbtype, and saveWritesEveryKeyInOrder
    // expects an empty string for fieldfilenumber.
    QString option(const QString &key) const { return IniFile(optionPath()).ReadString("db", key, "<absent>"); }

    // The main window and the settings window as after start-up, once the first connection step
    // has run on the local database.
    void start(bool withLocalDb = true)
    {
        // Passing false leaves no local database, so the first connection step fails.
        // saveFromTheWindowOfAFailedConnection starts that way.
        if (withLocalDb)
            PlaceLocalDb(appDir.path());
        createMainWindowWith<TF_Settings>();
        waitForConnectStep();
        // The main window is shown only after the connect step has run, so each test starts from
        // the state the operator would see.
        showMainWindow();
    }

    void showSettings()
    {
        F_Settings->show();
        // Waits for the window to be mapped before the test goes on, so that popups, clicks and
        // focus changes reach a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(F_Settings));
    }

    // The settings window shown over a started main window, with an Access file to browse in
    // files/ of the program folder; returns the file's path.
    QString showWithArchive(const QString &fileName = QStringLiteral("archive.mdb"))
    {
        const QString path = appDir.filePath("files/" + fileName);
        // The archive is written before start(), so the file already exists when the operator
        // types or chooses its path.
        writeArchive(path);
        start();
        showSettings();
        return path;
    }

    // An operator's pick: the list's popup opens and the entry is chosen in it with Enter.
    static bool pick(QComboBox *list, const QString &text)
    {
        // The match is exact and case-sensitive, so "MySql" will not match "MYSQL". A missing
        // entry returns false, and QVERIFY(pick(...)) then fails the test instead of choosing some
        // other entry.
        const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            return false;
        list->showPopup();
        // The key press would be lost if the popup's view were not visible yet, so the helper
        // waits up to five seconds and gives up with false.
        if (!QTest::qWaitFor([list] { return list->view()->isVisible(); }, 5000))
            return false;
        // Choosing in the popup with Return runs the window's handlers for an operator's choice.
        // Plain setCurrentIndex does not run them; connectStopsWithoutTypeOrAddress uses it for
        // exactly that reason.
        list->view()->setCurrentIndex(list->model()->index(index, 0));
        QTest::keyClick(list->view(), Qt::Key_Return);
        // Succeeds only when the popup has closed and the list's current index is the one that was
        // asked for.
        return QTest::qWaitFor([list] { return !list->view()->isVisible(); }, 5000) && list->currentIndex() == index;
    }

    // Picks Access, types the file's path and presses Connect.
    bool connectAccess(const QString &path)
    {
        // The type is picked before the address is typed, because picking a type empties the
        // address, user and password fields, as typeChangeEmptiesEverythingButTheCaption shows.
        if (!pick(ui()->Com_TypeDB, "Access"))
            return false;
        ui()->E_Address->setText(path);
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        // The result is read straight after the click, so the helper reports whether Connect
        // opened the window's own connection by the time the click returned.
        return F_Settings->UniConnection1->Connected();
    }

    void verifyListsEmpty()
    {
        // Checks all four name lists together: each must have no entries and show no text.
        for (QComboBox *list : {ui()->Com_DB, ui()->Com_Table, ui()->Com_ID, ui()->Com_FileNumber}) {
            QCOMPARE(list->count(), 0);
            QCOMPARE(list->currentText(), QString());
        }
    }

private slots:
    void initTestCase() { ApplyApplicationSettings(); }

    void init()
    {
        // Cleared before every session, so no test inherits a shown-main-window state from the
        // test before it.
        MainFormShown = false;
        beginSession();
    }

    void cleanup() { endSession(); }

    void removeFileExt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        // As the rows expect, the result is the name without its last four characters when a dot
        // is placed as in these rows, and empty otherwise. For example, "archive.accdb" has 13
        // characters, and cutting four leaves "archive.a".
        QTest::newRow("mdb") << "local_db.mdb"
                             << "local_db";
        QTest::newRow("accdb: four characters only") << "archive.accdb"
                                                     << "archive.a";
        QTest::newRow("two dots") << "name.tar.gz"
                                  << "name.ta";
        // With no dot, a dot followed by a backslash or colon, or a name of four characters or
        // fewer, the result is empty. "ab.c" loses all four of its characters.
        QTest::newRow("no dot") << "archive" << QString();
        QTest::newRow("short: a.b") << "a.b" << QString();
        QTest::newRow("four characters") << "ab.c" << QString();
        // "abc.d" has five characters, so cutting four leaves "a".
        QTest::newRow("five characters") << "abc.d"
                                         << "a";
        QTest::newRow("backslash after the dot") << "old.v2\\name" << QString();
        QTest::newRow("colon after the dot") << "x.y:z" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void removeFileExt()
    {
        QFETCH(QString, name);
        QTEST(RemoveFileExt(name), "result");
    }

    void controlsAsDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // A width of -1 marks a label whose size is not fixed. For these rows only the position,
        // the caption and the fit of the caption are checked.
        QTest::newRow("Label1") << "Label1" << QRect(17, 24, -1, -1) << "Selected DB Type";
        QTest::newRow("Com_TypeDB") << "Com_TypeDB" << QRect(17, 40, 145, 21) << QString();
        QTest::newRow("Label2") << "Label2" << QRect(185, 24, -1, -1) << "Address";
        QTest::newRow("E_Address") << "E_Address" << QRect(185, 40, 171, 21) << QString();
        QTest::newRow("Label3") << "Label3" << QRect(362, 24, -1, -1) << "User";
        QTest::newRow("E_User") << "E_User" << QRect(362, 40, 125, 21) << QString();
        QTest::newRow("Label4") << "Label4" << QRect(493, 24, -1, -1) << "Password";
        QTest::newRow("E_Password") << "E_Password" << QRect(493, 40, 125, 21) << QString();
        QTest::newRow("Btn_Connect") << "Btn_Connect" << QRect(17, 75, 601, 25) << "Connect";
        QTest::newRow("Label5") << "Label5" << QRect(17, 106, -1, -1) << "Select DB";
        QTest::newRow("Com_DB") << "Com_DB" << QRect(17, 122, 145, 21) << QString();
        QTest::newRow("Label6") << "Label6" << QRect(174, 106, -1, -1) << "Select Tabel";
        QTest::newRow("Com_Table") << "Com_Table" << QRect(171, 122, 145, 21) << QString();
        QTest::newRow("Label7") << "Label7" << QRect(322, 106, -1, -1) << "Select Culemn ID";
        QTest::newRow("Com_ID") << "Com_ID" << QRect(322, 122, 145, 21) << QString();
        QTest::newRow("Label8") << "Label8" << QRect(473, 106, -1, -1) << "Select Culemn File Number";
        QTest::newRow("Com_FileNumber") << "Com_FileNumber" << QRect(473, 122, 145, 21) << QString();
        QTest::newRow("Btn_Save") << "Btn_Save" << QRect(17, 168, 145, 25) << "Save";
    }
    void controlsAsDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        start();
        // Looks each control up by its object name. A control renamed in the form fails here, at
        // QVERIFY(control).
        auto *control = F_Settings->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->pos(), geometry.topLeft());
        // Every row with a width of -1 is a Label, so the qobject_cast in the else branch always
        // yields a label for the data above.
        if (geometry.width() > 0) {
            QCOMPARE(control->size(), geometry.size());
        } else {
            auto *label = qobject_cast<QLabel *>(control);
            QCOMPARE(label->text(), text);
            // The caption shows whole and stays inside the window.
            QVERIFY(label->sizeHint().width() <= label->width());
            // right() is the last pixel column of the label, so it must be smaller than the
            // window's width for the caption to end inside the window.
            QVERIFY(label->geometry().right() < F_Settings->width());
        }
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), text);
            QVERIFY(!button->icon().isNull()); // a button with a glyph
            // Neither button is a default button, so Enter in the window cannot press Save.
            // escAndEnterDoNotClose relies on that.
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        // The lists are not editable, so their values can only come from the entries that
        // connecting and browsing put there.
        if (auto *list = qobject_cast<QComboBox *>(control))
            QVERIFY(!list->isEditable());
    }

    void windowAsDesigned()
    {
        start();
        // After start() the settings window exists but is hidden. Only showSettings or the
        // settings button shows it.
        QVERIFY(F_Settings->isHidden());
        QCOMPARE(F_Settings->windowTitle(), QString("Settings"));
        QCOMPARE(F_Settings->size(), QSize(639, 207));
        // A minimum size equal to the maximum size means the operator cannot resize the window.
        QCOMPARE(F_Settings->minimumSize(), F_Settings->maximumSize());
        const Qt::WindowFlags flags = F_Settings->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(F_Settings->font().family(), QString("Tahoma"));
        QCOMPARE(F_Settings->font().pointSize(), 8);

        // The type list has a fixed order: Sql Server, MySql, Access. The stored type is matched
        // against these texts.
        QCOMPARE(entries(ui()->Com_TypeDB), QStringList({"Sql Server", "MySql", "Access"}));
        for (QComboBox *list : {ui()->Com_DB, ui()->Com_Table, ui()->Com_ID, ui()->Com_FileNumber})
            QCOMPARE(list->count(), 0);

        // The password shows as stars only.
        QCOMPARE(ui()->E_Password->echoMode(), QLineEdit::Password);
        QStyleOptionFrame option;
        // The style is asked which character masks a password field, using options built from the
        // field itself. The answer must be '*'.
        option.initFrom(ui()->E_Password);
        QCOMPARE(ui()->E_Password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, ui()->E_Password),
                 int('*'));
        QCOMPARE(ui()->Btn_Connect->text(), QString("Connect"));

        // Tab order.
        const QList<QWidget *> order = {ui()->Com_TypeDB,  ui()->Com_DB,     ui()->Com_Table, ui()->E_Address,
                                        ui()->E_User,      ui()->E_Password, ui()->Com_ID,    ui()->Com_FileNumber,
                                        ui()->Btn_Connect, ui()->Btn_Save};
        // For each control, the focus chain is followed past widgets that cannot take Tab focus,
        // such as labels, to the next Tab stop. That stop must be the next control in the order
        // list. The two lists Com_DB and Com_Table come before E_Address.
        for (int i = 0; i + 1 < order.size(); ++i) {
            QWidget *next = order[i]->nextInFocusChain();
            while (next && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, order[i + 1]);
        }
    }

    // Every showing reads the eight keys; the lists of names are empty in a new run, so Save at once
    // writes them empty and keeps the other four.
    void showingReadsTheOptions_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Sql Server") << "Sql Server"
                                    << "Sql Server";
        // The stored type is matched without regard to case, and the list's own spelling is shown.
        // So "sql server" shows as "Sql Server".
        QTest::newRow("sql server") << "sql server"
                                    << "Sql Server";
        QTest::newRow("MYSQL") << "MYSQL"
                               << "MySql";
        QTest::newRow("Access") << "Access"
                                << "Access";
        // A type that no entry matches, and an empty one, leave the type list with no current
        // entry (index -1).
        QTest::newRow("unknown type") << "Oracle" << QString();
        QTest::newRow("empty type") << QString() << QString();
    }
    void showingReadsTheOptions()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // The password mixes a semicolon, a quote, an equals sign, a space and a hash. This checks
        // that the round trip through the options file keeps every character as typed.
        const QString password = QStringLiteral("p;a's=s #1");
        writeOptions({{"dbtype", stored},
                      {"address", "db.example:3307"},
                      {"user", "clerk"},
                      {"password", password},
                      {"dbname", "archive"},
                      {"table", "docs"},
                      {"fieldid", "id"},
                      {"fieldfilenumber", "cp"}});
        start();
        showSettings();
        QCOMPARE(ui()->Com_TypeDB->currentText(), shown);
        QCOMPARE(ui()->Com_TypeDB->currentIndex() < 0, shown.isEmpty());
        QCOMPARE(ui()->E_Address->text(), "db.example:3307");
        QCOMPARE(ui()->E_User->text(), "clerk");
        QCOMPARE(ui()->E_Password->text(), password);
        // displayText is what the field paints, so it must not contain the password itself.
        QVERIFY(!ui()->E_Password->displayText().contains(password));
        verifyListsEmpty();
        QCOMPARE(ui()->Btn_Connect->text(), "Connect");
        QVERIFY(!F_Settings->UniConnection1->Connected());

        // Save on a fresh run: the window hides and the main window's connect timer is armed.
        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);
        QVERIFY(!F_Settings->isVisible());
        QVERIFY(main->Timer_ConnectToDB->isActive());
        // The type is written as shown, not as stored. A stored "sql server" comes back as "Sql
        // Server", and a stored "Oracle" comes back empty.
        QCOMPARE(option("dbtype"), shown);
        QCOMPARE(option("address"), "db.example:3307");
        QCOMPARE(option("user"), "clerk");
        QCOMPARE(option("password"), password); // as typed, in a file other accounts cannot read
        for (const QString key : {"dbname", "table", "fieldid", "fieldfilenumber"})
            QCOMPARE(option(key), QString());
        // Neither the read nor the write permission for other accounts may be set on the options
        // file after Save.
        QCOMPARE(QFile::permissions(optionPath()) & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
        // boxes->texts must stay empty, so Save raised no message.
        QCOMPARE(boxes->texts, QStringList());
    }

    // Save writes all eight keys in their order, however the file held them before.
    void saveWritesEveryKeyInOrder()
    {
        // The file starts with two of the keys, in the reverse of their write order.
        writeOptions({{"fieldfilenumber", "old"}, {"table", "old"}});
        start();
        showSettings();
        QVERIFY(pick(ui()->Com_TypeDB, "MySql"));
        ui()->E_Address->setText("srv");
        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);
        QFile file(optionPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Finds the [db] section, then reads its lines up to the next section header. Each key is
        // the text before the first '='.
        const qsizetype section = text.indexOf("[db]");
        QVERIFY(section >= 0);
        QStringList keys;
        for (const QString &line : text.mid(section).split('\n').mid(1)) {
            if (line.startsWith('['))
                break;
            if (line.contains('='))
                keys << line.section('=', 0, 0).trimmed();
        }
        // Keys already present keep their place; the new ones follow in the order they were written.
        QCOMPARE(keys, QStringList(
                           {"fieldfilenumber", "table", "dbtype", "address", "user", "password", "dbname", "fieldid"}));
        QCOMPARE(option("dbtype"), "MySql");
        // The old "old" value is replaced by an empty string, because Com_FileNumber had no
        // entries to choose from.
        QCOMPARE(option("fieldfilenumber"), QString());
    }

    // A value the options file cannot hold stops the Save before any key is written.
    void aValueWithALineBreakStopsTheSaveBeforeAnyWrite()
    {
        writeOptions({{"address", "old"}, {"password", "old"}});
        start();
        showSettings();
        // The bytes are taken after the window has been shown, so the comparison below covers only
        // what Save could have changed.
        const QByteArray before = readAll(optionPath());
        QVERIFY(pick(ui()->Com_TypeDB, "MySql"));
        ui()->E_Address->setText("srv");
        ui()->E_Password->setText("first\nsecond");
        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);
        // A single message must name both the line break and the password field.
        QCOMPARE(boxes->texts.size(), 1);
        QVERIFY2(boxes->texts[0].contains("line break") && boxes->texts[0].contains("password"),
                 qPrintable(boxes->texts[0]));
        // The file must be identical byte for byte. Address comes before password in the write
        // order, so even "srv" must not have been written before the check stopped the Save.
        QCOMPARE(readAll(optionPath()), before);
    }

    void escAndEnterDoNotClose_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::newRow("Esc in an edit") << "E_User" << int(Qt::Key_Escape);
        QTest::newRow("Enter in an edit") << "E_Password" << int(Qt::Key_Return);
        // Key_Enter is the keypad key, which is separate from Key_Return.
        QTest::newRow("keypad Enter in an edit") << "E_Address" << int(Qt::Key_Enter);
        QTest::newRow("Enter on Save") << "Btn_Save" << int(Qt::Key_Return);
        QTest::newRow("Esc on Save") << "Btn_Save" << int(Qt::Key_Escape);
    }
    void escAndEnterDoNotClose()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        start();
        showSettings();
        F_Settings->activateWindow();
        // The window has to be the active window, or the key sent to its window handle would not
        // reach the focused control.
        QVERIFY(QTest::qWaitForWindowActive(F_Settings));
        auto *target = F_Settings->findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // The key goes to the window, which delivers it to the control that has focus. That is how
        // a real key press arrives.
        QTest::keyClick(F_Settings->windowHandle(), Qt::Key(key));
        QVERIFY(F_Settings->isVisible());
        QCOMPARE(option("dbtype"), "<absent>"); // Save did not run
    }

    // The single database entry that an Access file gives, then its tables and their columns.
    void browseAccessFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("entry");
        QTest::newRow("local_db.mdb") << "local_db.mdb"
                                      << "local_db";
        QTest::newRow("archive.accdb") << "archive.accdb"
                                       << "archive.a";
        // With no usable extension the single entry is an empty text, so the expected list holds
        // one empty string, not zero entries.
        QTest::newRow("no dot") << "archive" << QString();
        QTest::newRow("a.b") << "a.b" << QString();
        // Four characters are cut from "بایگانی 1.mdb", leaving the name with its blank and digit
        // intact.
        QTest::newRow("blank and Persian letters") << "بایگانی 1.mdb"
                                                   << "بایگانی 1";
    }
    void browseAccessFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, entry);
        const QString path = showWithArchive(fileName);
        ui()->E_User->setText("clerk"); // emptied by the type change below
        QVERIFY(connectAccess(path));
        QCOMPARE(boxes->texts, QStringList());
        QCOMPARE(ui()->Btn_Connect->text(), "Connected");
        dac::Connection *c = F_Settings->UniConnection1;
        QCOMPARE(c->ProviderKind(), dac::Provider::Access);
        // For Access the file path is the connection's database, and no server or user is set.
        // Username is empty because the type pick cleared E_User before Connect.
        QCOMPARE(c->Database(), path);
        QCOMPARE(c->Server(), QString());
        QCOMPARE(c->Username(), QString());
        QCOMPARE(c->LoginPrompt(), false);
        QCOMPARE(entries(ui()->Com_DB), QStringList{entry});
        // Nothing is preselected: the operator has to pick the database before any tables are
        // listed.
        QCOMPARE(ui()->Com_DB->currentIndex(), -1);
        QCOMPARE(ui()->Com_Table->count(), 0);

        QVERIFY(pick(ui()->Com_DB, entry));
        QCOMPARE(entries(ui()->Com_Table), QStringList({"Tbl_One", "Tbl_Two"}));
        QCOMPARE(ui()->Com_Table->currentIndex(), -1);
        // For Access, picking the database does not change the connection's database. In
        // browseMySqlServer the same pick sets the connection's database to the picked name.
        QCOMPARE(c->Database(), path); // the connection stays on its file

        QVERIFY(pick(ui()->Com_Table, "Tbl_Two"));
        QCOMPARE(entries(ui()->Com_ID), QStringList({"code", "cp", "note"}));
        // Both column lists get the same columns of the picked table, in table order.
        QCOMPARE(entries(ui()->Com_FileNumber), QStringList({"code", "cp", "note"}));
        QCOMPARE(ui()->Com_ID->currentIndex(), -1);
        QCOMPARE(ui()->Com_FileNumber->currentIndex(), -1);

        QVERIFY(pick(ui()->Com_ID, "cp"));
        QVERIFY(pick(ui()->Com_Table, "Tbl_One"));
        QCOMPARE(entries(ui()->Com_ID), QStringList({"id", "filenumber"}));
        // Choosing another table lists its columns again and drops the earlier pick, so "cp" from
        // Tbl_Two does not carry over.
        QCOMPARE(ui()->Com_ID->currentText(), QString());

        // Picking the database again lists its tables anew and empties the columns.
        QVERIFY(pick(ui()->Com_DB, entry));
        // Picking the database again refills the tables and clears both column lists.
        QCOMPARE(ui()->Com_Table->count(), 2);
        QCOMPARE(ui()->Com_ID->count(), 0);
        QCOMPARE(ui()->Com_FileNumber->count(), 0);
        QCOMPARE(boxes->texts, QStringList());
    }

    // Browse, Save, and the main connection follows; at the next showing the picks come back and
    // the browsing goes on without a new Connect.
    void accessRoundTrip()
    {
        const QString path = showWithArchive();
        QVERIFY(connectAccess(path));
        QVERIFY(pick(ui()->Com_DB, "archive"));
        QVERIFY(pick(ui()->Com_Table, "Tbl_One"));
        QVERIFY(pick(ui()->Com_ID, "id"));
        QVERIFY(pick(ui()->Com_FileNumber, "filenumber"));
        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);
        QVERIFY(!F_Settings->isVisible());
        QCOMPARE(option("dbtype"), "Access");
        QCOMPARE(option("address"), path);
        QCOMPARE(option("dbname"), "archive");
        QCOMPARE(option("table"), "Tbl_One");
        QCOMPARE(option("fieldid"), "id");
        QCOMPARE(option("fieldfilenumber"), "filenumber");

        // The timer is armed at once by Save. The wait of up to 20 s for it to stop covers the
        // main reconnection running.
        QVERIFY(main->Timer_ConnectToDB->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000);
        QCOMPARE(main->Connection1->Database(), path);
        // TableName and FieldFileNumber are read after the reconnection, and the query counts the
        // two rows that writeArchive put in Tbl_One.
        QCOMPARE(TableName, "Tbl_One");
        QCOMPARE(FieldFileNumber, "filenumber");
        QCOMPARE(main->Query1->RecordCount(), 2);
        // The window's own connection is a second one, still open.
        QVERIFY(F_Settings->UniConnection1 != main->Connection1);
        QVERIFY(F_Settings->UniConnection1->Connected());

        // The second showing restores all four picks and keeps the "Connected" caption. Because
        // the window's connection is still open, picking Tbl_Two lists its columns without
        // pressing Connect.
        showSettings();
        QCOMPARE(ui()->Com_TypeDB->currentText(), "Access");
        QCOMPARE(ui()->E_Address->text(), path);
        QCOMPARE(ui()->Com_DB->currentText(), "archive");
        QCOMPARE(ui()->Com_Table->currentText(), "Tbl_One");
        QCOMPARE(ui()->Com_ID->currentText(), "id");
        QCOMPARE(ui()->Com_FileNumber->currentText(), "filenumber");
        QCOMPARE(ui()->Btn_Connect->text(), "Connected");
        QVERIFY(pick(ui()->Com_Table, "Tbl_Two"));
        QCOMPARE(entries(ui()->Com_ID), QStringList({"code", "cp", "note"}));
        QCOMPARE(boxes->texts, QStringList());
    }

    void typeChangeEmptiesEverythingButTheCaption()
    {
        const QString path = showWithArchive();
        QVERIFY(connectAccess(path));
        QVERIFY(pick(ui()->Com_DB, "archive"));
        QVERIFY(pick(ui()->Com_Table, "Tbl_One"));
        ui()->E_User->setText("clerk");
        ui()->E_Password->setText("secret");

        QVERIFY(pick(ui()->Com_TypeDB, "MySql"));
        QCOMPARE(ui()->E_Address->text(), QString());
        QCOMPARE(ui()->E_User->text(), QString());
        QCOMPARE(ui()->E_Password->text(), QString());
        verifyListsEmpty();
        QVERIFY(!F_Settings->UniConnection1->Connected());
        // The caption keeps "Connected" even though the type change closed the window's
        // connection. Only the fields and lists are cleared.
        QCOMPARE(ui()->Btn_Connect->text(), "Connected");

        // A showing selects from the stored values and runs no change handler.
        writeOptions({{"dbtype", "Sql Server"}, {"address", "srv"}});
        F_Settings->hide();
        showSettings();
        QCOMPARE(ui()->Com_TypeDB->currentText(), "Sql Server");
        QCOMPARE(ui()->E_Address->text(), "srv");
    }

    void connectStopsWithoutTypeOrAddress_data()
    {
        QTest::addColumn<bool>("clearType");
        QTest::addColumn<bool>("clearAddress");
        QTest::newRow("no type") << true << false;
        QTest::newRow("no address") << false << true;
    }
    void connectStopsWithoutTypeOrAddress()
    {
        QFETCH(bool, clearType);
        QFETCH(bool, clearAddress);
        const QString path = showWithArchive();
        QVERIFY(connectAccess(path));
        QVERIFY(pick(ui()->Com_DB, "archive"));
        if (clearType)
            ui()->Com_TypeDB->setCurrentIndex(-1); // as a stored type that matches no entry leaves it
        if (clearAddress)
            ui()->E_Address->clear();

        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        // With either the type or the address missing, Connect clears the lists and closes the
        // connection. It raises no message and leaves the caption as it was.
        verifyListsEmpty();
        QVERIFY(!F_Settings->UniConnection1->Connected());
        QCOMPARE(ui()->Btn_Connect->text(), "Connected");
        QCOMPARE(boxes->texts, QStringList());
    }

    // A stored type that matches no entry: Connect only empties the lists.
    void unknownStoredTypeConnectsNothing()
    {
        // The address points at the local database that start() places, so only the unknown type
        // stops the connect.
        writeOptions({{"dbtype", "Oracle"}, {"address", appDir.filePath("localdb/local_db.mdb")}});
        start();
        showSettings();
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        QVERIFY(!F_Settings->UniConnection1->Connected());
        // No provider is set on the connection, and the caption keeps "Connect" because the window
        // never connected.
        QCOMPARE(F_Settings->UniConnection1->ProviderName(), QString());
        verifyListsEmpty();
        QCOMPARE(ui()->Btn_Connect->text(), "Connect");
        QCOMPARE(boxes->texts, QStringList());
    }

    // A failed Connect reaches the error box with the driver's message; the lists stay empty and
    // the caption stays as it was.
    void failedConnect_data()
    {
        QTest::addColumn<bool>("needsMySql");
        QTest::addColumn<bool>("connectedBefore");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        const QString missing = appDir.filePath("nowhere/x.mdb");
        const QString closed = ClosedAddress();
        // Every case runs twice: once on a fresh window and once after a successful Access browse.
        // The second run checks that the "Connected" caption survives a failure.
        for (const bool before : {false, true}) {
            const char *when = before ? " after a success" : "";
            QTest::addRow("missing Access file%s", when) << false << before << "Access" << missing << "does not exist";
            QTest::addRow("unreachable MySQL server%s", when) << false << before << "MySql" << closed << "connect";
            // The message for this row is empty, and contains("") is always true, so this row only
            // checks that a single error box appears.
            QTest::addRow("unreachable SQL Server%s", when) << false << before << "Sql Server" << closed << "";
            QTest::addRow("refused MySQL login%s", when) << true << before << "MySql" << QString() << "denied";
        }
    }
    void failedConnect()
    {
        QFETCH(bool, needsMySql);
        QFETCH(bool, connectedBefore);
        QFETCH(QString, type);
        QFETCH(QString, address);
        QFETCH(QString, message);
        MySqlFixture db;
        // Only the refused-login row needs the server. It takes the fixture's address and user, so
        // the server answers and rejects the wrong password.
        if (needsMySql) {
            TARVOK_REQUIRE_MYSQL();
            QVERIFY2(db.Create(), qPrintable(db.Error()));
            address = db.Address;
        }
        const QString archive = showWithArchive();
        if (connectedBefore) {
            QVERIFY(connectAccess(archive));
            QVERIFY(pick(ui()->Com_DB, "archive"));
        }
        // The type is picked after the optional browse, and that pick already closes the window's
        // connection.
        QVERIFY(pick(ui()->Com_TypeDB, type));
        ui()->E_Address->setText(address);
        ui()->E_User->setText(needsMySql ? db.User : "clerk");
        const QString password = QStringLiteral("Wr0ng;pa'ss");
        ui()->E_Password->setText(password);
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);

        QCOMPARE(boxes->texts.size(), 1);
        QCOMPARE(boxes->captions, QStringList{"Error"});
        QVERIFY2(boxes->texts[0].contains(message, Qt::CaseInsensitive), qPrintable(boxes->texts[0]));
        // The error text must not include the typed password, however the driver words its
        // failure.
        QVERIFY(!boxes->texts[0].contains(password));
        verifyListsEmpty();
        QVERIFY(!F_Settings->UniConnection1->Connected());
        // The caption shows the earlier state: "Connected" after a success, otherwise still
        // "Connect".
        QCOMPARE(ui()->Btn_Connect->text(), connectedBefore ? "Connected" : "Connect");
        QVERIFY(F_Settings->isVisible());
    }

    // The driver's message reaches the box as the driver gave it: the typed password changes none
    // of its letters.
    void connectErrorShowsTheDriversMessage()
    {
        start();
        showSettings();
        QVERIFY(pick(ui()->Com_TypeDB, "Access"));
        const QString missing = appDir.filePath("nowhere/archive.mdb");
        ui()->E_Address->setText(missing);
        // The one-letter password "e" occurs many times in the expected message. Any masking of
        // the password inside the message would change those letters, and the exact comparison
        // would fail.
        ui()->E_Password->setText("e");
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        QCOMPARE(boxes->texts, QStringList{QString("The Access database file \"%1\" does not exist").arg(missing)});
    }

    // Whichever way connecting fails, in this window or in the main connection, no message, log
    // line or command line carries the password.
    void connectFailuresNeverCarryThePassword_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("passwordTail");
        QTest::addColumn<bool>("windowFails"); // whether this window's Connect fails already
        const auto row = [](const char *name, const QString &type, const QString &address, const QString &tail,
                            bool windowFails) { QTest::newRow(name) << type << address << tail << windowFails; };
        // Placeholders in angle brackets are replaced in the test below with a missing path, a
        // text file, a damaged copy, the fixture's server or the listener.
        row("Access: missing file", "Access", "<dir>/nowhere.mdb", "", true);
        row("Access: not a database", "Access", "<text>", "", true);
        // The damaged file passes the window's Connect with no message, so only the main
        // connection's failure adds a box in this row.
        row("Access: damaged file", "Access", "<damaged>", "", false);
        row("MySQL: closed port", "MySql", ClosedAddress(), "", true);
        row("MySQL: unknown host", "MySql", "no-such-host.invalid", "", true);
        if (MySqlFixture::Available())
            row("MySQL: refused login", "MySql", "<mysql>", "", true);
        // The SQL Server addresses put a comma between the host and the port, as the listener
        // address below does.
        row("SQL Server: closed port", "Sql Server", ClosedAddress().replace(':', ','), "", true);
        row("SQL Server: login dropped", "Sql Server", "<listener>", "", true);
        // The tail is appended to the password for this row only. The search below still uses the
        // fixed prefix.
        row("SQL Server: refused password", "Sql Server", "<listener>", "};PORT=1;X={", true);
    }
    void connectFailuresNeverCarryThePassword()
    {
        QFETCH(QString, type);
        QFETCH(QString, address);
        QFETCH(QString, passwordTail);
        QFETCH(bool, windowFails);
        const QString password = "Pw7-distinct-q" + passwordTail;
        // Searching for the prefix rather than the whole password also catches a password that
        // appears cut off or altered after its first characters.
        const QString distinct = QStringLiteral("Pw7-distinct-q");

        MySqlFixture db;
        // The listener is started for every row, even the rows whose address does not use it.
        TdsLoginListener listener;
        QVERIFY(listener.Listen());
        if (address == "<mysql>") {
            QVERIFY2(db.Create(), qPrintable(db.Error()));
            address = db.Address;
        }
        address.replace("<listener>", QStringLiteral("127.0.0.1,%1").arg(listener.Port()));
        address.replace("<dir>", appDir.path());
        if (address == "<text>") {
            address = appDir.filePath("text.mdb");
            QFile text(address);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("no database here\n");
        }
        if (address == "<damaged>") {
            address = appDir.filePath("damaged.mdb");
            QVERIFY(QFile::copy(QFINDTESTDATA("../support/fixtures/damaged-local_db.mdb"), address));
        }

        // The Access reader runs through a script that notes its command lines.
        const QString commandLines = appDir.filePath("reader-command-lines");
        // The script appends its own path and every argument to the command-line file, then execs
        // the real reader with the same arguments.
        const QString script = appDir.filePath("reader");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '%1'\nexec '%2' \"$@\"\n")
                        .arg(commandLines, QCoreApplication::applicationDirPath() + "/tarvok-mdbreader")
                        .toUtf8());
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("TARVOK_MDBREADER", script.toLocal8Bit());
        // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture
        // anything. The log is therefore static and is cleared for each row.
        static QStringList log;
        log.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { log << text; });
        // The guard restores the previous handler and removes the variable on every exit from the
        // test, including an early return from a failed QVERIFY.
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            qunsetenv("TARVOK_MDBREADER");
        });

        // The settings window's own connection.
        start();
        showSettings();
        QVERIFY(pick(ui()->Com_TypeDB, type));
        ui()->E_Address->setText(address);
        // Without the fixture, db.User is empty and a fixed user name is typed instead.
        ui()->E_User->setText(db.User.isEmpty() ? "clerk" : db.User);
        ui()->E_Password->setText(password);
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        const int windowBoxes = windowFails ? 1 : 0;
        QCOMPARE(boxes->texts.size(), windowBoxes);

        // The main connection with the same settings, and no local database to fall back on.
        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);
        // Removing the local database leaves the main connection nothing to fall back on, so the
        // saved settings must fail by themselves and add exactly one ConnectFailed box.
        QFile::remove(appDir.filePath("localdb/local_db.mdb"));
        waitForConnectStep();
        QTRY_COMPARE_WITH_TIMEOUT(boxes->texts.size(), windowBoxes + 1, 20000);
        QCOMPARE(boxes->texts.constLast(), ConnectFailed);

        QFile lines(commandLines);
        // If the file cannot be opened, commands is empty, and the check on the next line fails
        // instead of passing the password search by default.
        const QString commands = lines.open(QIODevice::ReadOnly) ? QString::fromUtf8(lines.readAll()) : QString();
        QVERIFY2(commands.contains("localdb/local_db.mdb"), qPrintable(commands)); // the script saw the reader's runs
        // Every message text, every logged line and every recorded reader command line is searched
        // for the password prefix.
        for (const QString &text : boxes->texts + log + QStringList{commands})
            QVERIFY2(!text.contains(distinct), qPrintable(text));
    }

    // A SQL Server that lists a database name FreeTDS could not carry in the next login: picking it
    // is refused with a message naming the field; a sound name browses on.
    void sqlServerDatabaseNameThatCannotBeCarried()
    {
        using T = TdsLoginListener;
        T server;
        QVERIFY(server.Listen());
        const QString hostile = QStringLiteral("x};SERVER=127.0.0.1;PORT=1;{");
        // The listener answers a query that mentions sys.databases with two names and one that
        // mentions sys.tables with a single Docs. Anything else gets an empty answer.
        server.SetAnswers([hostile](const QByteArray &request) -> std::optional<QByteArray> {
            if (T::Carries(request, "sys.databases"))
                return T::NVarCharColumn("name") + T::NVarCharRow("archive") + T::NVarCharRow(hostile) +
                       T::Done(0x10, 2);
            if (T::Carries(request, "sys.tables"))
                return T::NVarCharColumn("name") + T::NVarCharRow("Docs") + T::Done(0x10, 1);
            return T::Done(0, 0);
        });
        start();
        showSettings();
        QVERIFY(pick(ui()->Com_TypeDB, "Sql Server"));
        ui()->E_Address->setText(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        ui()->E_User->setText("scan");
        ui()->E_Password->setText("secret");
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        QCOMPARE(boxes->texts, QStringList());
        // Both names are listed, so the refusal comes only when one of them is picked.
        QCOMPARE(entries(ui()->Com_DB), QStringList({"archive", hostile}));

        QVERIFY(pick(ui()->Com_DB, hostile));
        QCOMPARE(boxes->texts.size(), 1);
        QVERIFY2(boxes->texts[0].startsWith("The database name cannot be passed to SQL Server"),
                 qPrintable(boxes->texts[0]));
        // The refused pick lists no tables.
        QCOMPARE(ui()->Com_Table->count(), 0);
        QVERIFY(pick(ui()->Com_DB, "archive"));
        QCOMPARE(entries(ui()->Com_Table), QStringList{"Docs"});
        // A sound name still browses after the refusal, and no further box appears.
        QCOMPARE(boxes->texts.size(), 1);
    }

    void addressClick_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("Access, file chosen") << "Access" << true << true;
        QTest::newRow("Access, cancelled") << "Access" << false << true;
        QTest::newRow("Sql Server") << "Sql Server" << true << false;
        QTest::newRow("MySql") << "MySql" << true << false;
    }
    void addressClick()
    {
        QFETCH(QString, type);
        QFETCH(bool, confirm);
        QFETCH(bool, dialog);
        // chosen.mdb is written before the dialog opens, so the file typed into the dialog exists.
        const QString chosen = showWithArchive("chosen.mdb");
        QVERIFY(pick(ui()->Com_TypeDB, type));
        ui()->E_Address->setText("typed by hand");
        // The handler runs for every other modal window. Windows that are not file dialogs are
        // ignored, and a file dialog is either accepted with the typed path or cancelled.
        boxes->onOtherModal = [&](QWidget *modal) {
            auto *files = qobject_cast<QFileDialog *>(modal);
            if (!files)
                return;
            if (confirm) {
                // Typed into the dialog's name field, as an operator may.
                if (auto *name = files->findChild<QLineEdit *>("fileNameEdit"))
                    name->setText(chosen);
                // accept is virtual, so this call still reaches QFileDialog's own accept. That
                // check passes because the typed file exists.
                static_cast<QDialog *>(files)->accept(); // QFileDialog::accept checks the file
            } else {
                files->reject();
            }
        };
        QTest::mouseClick(ui()->E_Address, Qt::LeftButton);
        // Only Access opens a file dialog on a click in the address field. For the servers the
        // field just takes the click.
        QCOMPARE(boxes->classes, dialog ? QStringList{"QFileDialog"} : QStringList());
        // The address changes only when the dialog is accepted. A cancelled dialog, or no dialog
        // at all, keeps the hand-typed text.
        QCOMPARE(ui()->E_Address->text(), dialog && confirm ? chosen : QStringLiteral("typed by hand"));

        // Every click opens it again.
        if (dialog) {
            QTest::mouseClick(ui()->E_Address, Qt::LeftButton);
            QCOMPARE(boxes->classes.size(), 2);
        }
    }

    // Browsing a server: its databases, then the tables of the one picked, then their columns;
    // Save moves the main connection there, and the picks come back at the next showing.
    void browseMySqlServer()
    {
        TARVOK_REQUIRE_MYSQL();
        MySqlFixture db;
        QVERIFY2(db.Create(), qPrintable(db.Error()));
        // The docs table gets three columns and two rows, and the archive table two columns. Their
        // names differ from the Access archive's, so each list shows which source it came from.
        QVERIFY2(db.Exec("CREATE TABLE docs (id INT, filenumber VARCHAR(20), note VARCHAR(20))"),
                 qPrintable(db.Error()));
        QVERIFY2(db.Exec("INSERT INTO docs VALUES (1, '5001', 'a'), (2, '5002', 'b')"), qPrintable(db.Error()));
        QVERIFY2(db.Exec("CREATE TABLE archive (code INT, cp VARCHAR(20))"), qPrintable(db.Error()));
        start();
        showSettings();

        QVERIFY(pick(ui()->Com_TypeDB, "MySql"));
        ui()->E_Address->setText(db.Address);
        ui()->E_User->setText(db.User);
        ui()->E_Password->setText(db.Password);
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        QCOMPARE(boxes->texts, QStringList());
        dac::Connection *c = F_Settings->UniConnection1;
        QVERIFY(c->Connected());
        QCOMPARE(c->ProviderName(), "MySQL");
        QCOMPARE(c->Server(), db.Address);
        // Connect names no database. Picking a database later sets it on the connection.
        QCOMPARE(c->Database(), QString()); // no database named for the connect
        QCOMPARE(c->Username(), db.User);
        QCOMPARE(ui()->Btn_Connect->text(), "Connected");
        // The server lists other databases as well, so the test checks only that the fixture's
        // database is among the entries.
        QVERIFY2(entries(ui()->Com_DB).contains(db.Database), qPrintable(entries(ui()->Com_DB).join(',')));
        QCOMPARE(ui()->Com_DB->currentIndex(), -1);

        QVERIFY(pick(ui()->Com_DB, db.Database));
        QCOMPARE(c->Database(), db.Database);
        QCOMPARE(entries(ui()->Com_Table), QStringList({"archive", "docs"}));
        QVERIFY(pick(ui()->Com_Table, "docs"));
        QCOMPARE(entries(ui()->Com_ID), QStringList({"id", "filenumber", "note"}));
        QCOMPARE(entries(ui()->Com_FileNumber), QStringList({"id", "filenumber", "note"}));
        QVERIFY(pick(ui()->Com_ID, "id"));
        QVERIFY(pick(ui()->Com_FileNumber, "filenumber"));
        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);

        QVERIFY(!F_Settings->isVisible());
        // MySqlOptions gives the key and value pairs expected in the options file after this Save.
        for (const auto &[key, value] : MySqlOptions(db, "MySql", "docs"))
            QCOMPARE(option(key), value);
        QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000);
        QCOMPARE(main->Connection1->ProviderKind(), dac::Provider::MySql);
        QCOMPARE(TableName, "docs");
        // The main connection follows the saved settings and reads the two rows inserted into
        // docs.
        QCOMPARE(main->Query1->RecordCount(), 2);

        showSettings();
        QCOMPARE(ui()->Com_TypeDB->currentText(), "MySql");
        // The stored password comes back into the field at the next showing.
        QCOMPARE(ui()->E_Password->text(), db.Password);
        QCOMPARE(ui()->Com_DB->currentText(), db.Database);
        QCOMPARE(ui()->Com_Table->currentText(), "docs");
        QCOMPARE(ui()->Com_ID->currentText(), "id");
        QCOMPARE(ui()->Com_FileNumber->currentText(), "filenumber");
        QCOMPARE(ui()->Btn_Connect->text(), "Connected");
        QVERIFY(pick(ui()->Com_Table, "archive"));
        QCOMPARE(entries(ui()->Com_ID), QStringList({"code", "cp"}));
        QCOMPARE(boxes->texts, QStringList());
    }

    // The settings button: modal over the dimmed main window, the first time centred on the screen,
    // later centred on the main window.
    void settingsButtonShowsTheWindowOverTheLayer()
    {
        writeOptions({{"dbtype", "MySql"}, {"address", "srv"}});
        start();
        main->move(40, 30);
        // The state is recorded while the modal showing runs, because the layer is gone and the
        // geometry may differ once the showing ends.
        struct Look {
            bool overlay = false;
            bool modal = false;
            QRect frame;
            QString address;
        };
        QList<Look> looks;
        boxes->onOtherModal = [&](QWidget *modal) {
            if (modal != F_Settings)
                return;
            QWidget *overlay = findOverlay();
            looks << Look{overlay && overlay->isVisible() && overlay->frameGeometry() == main->frameGeometry(),
                          F_Settings->isModal(), F_Settings->frameGeometry(), ui()->E_Address->text()};
            // The first showing is closed with the close box, so nothing is written. The second
            // queues a Save click with a zero timer, so the click runs inside the modal loop after
            // this handler returns.
            if (looks.size() == 1)
                F_Settings->close(); // the close box: nothing written
            else
                QTimer::singleShot(0, F_Settings, [this] { QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton); });
        };

        QTest::mouseClick(main->ui->Btn_Setting, Qt::LeftButton);
        QCOMPARE(looks.size(), 1);
        QVERIFY(looks[0].overlay);
        QVERIFY(looks[0].modal);
        QCOMPARE(looks[0].address, "srv");
        const QRect work = F_Settings->screen()->availableGeometry();
        // The first showing is centred in the screen's work area, clamped at 0. For example, a
        // work area 1920 wide starting at 0 with a frame 655 wide gives left (1920-655)/2 = 632.
        QCOMPARE(looks[0].frame.left(), std::max(work.left() + (work.width() - looks[0].frame.width()) / 2, 0));
        QCOMPARE(looks[0].frame.top(), std::max(work.top() + (work.height() - looks[0].frame.height()) / 2, 0));
        QCOMPARE(findOverlay(), nullptr);
        QVERIFY(!F_Settings->isVisible());
        // Closing with the close box arms no reconnection and writes no key, so user stays
        // "<absent>".
        QVERIFY(!main->Timer_ConnectToDB->isActive());
        QCOMPARE(option("user"), "<absent>");

        writeOptions({{"address", "other"}});
        QTest::mouseClick(main->ui->Btn_Setting, Qt::LeftButton);
        QCOMPARE(looks.size(), 2);
        QVERIFY(looks[1].overlay);
        QCOMPARE(looks[1].address, "other"); // read afresh at every showing
        const QRect owner = main->frameGeometry();
        // Later showings are centred on the main window's frame, with each half taken separately
        // in integers. For example, a frame starting at 40 and 801 wide with a window 655 wide
        // gives 40+400-327 = 113.
        QCOMPARE(looks[1].frame.topLeft(), QPoint(owner.left() + owner.width() / 2 - looks[1].frame.width() / 2,
                                                  owner.top() + owner.height() / 2 - looks[1].frame.height() / 2));
        // Save ended the modal showing and re-armed the connection.
        QCOMPARE(findOverlay(), nullptr);
        QVERIFY(!F_Settings->isVisible());
        QCOMPARE(option("address"), "other");
        // The user is written as an empty string because E_User was empty in the second showing.
        QCOMPARE(option("user"), QString());
        QVERIFY(main->Timer_ConnectToDB->isActive());
        QCOMPARE(boxes->texts, QStringList());
    }

    // Left open by a failed connection, the window cannot be made modal: the error box, the layer
    // goes, the window stays as it was.
    void settingsButtonWhileShownWithoutTheLayer()
    {
        start();
        // The window is shown without the layer, as a failed connection leaves it, before the
        // settings button is pressed.
        showSettings();
        ui()->E_User->setText("typed");
        QTest::mouseClick(main->ui->Btn_Setting, Qt::LeftButton);
        QCOMPARE(boxes->texts, QStringList{"Cannot make a visible window modal"});
        QCOMPARE(findOverlay(), nullptr);
        QVERIFY(F_Settings->isVisible());
        QVERIFY(!F_Settings->isModal());
        // The refusal leaves the window as it was: the typed user is kept and no modal widget is
        // active.
        QCOMPARE(ui()->E_User->text(), "typed");
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // Opened by a connection that failed even on the local database: Save hides it and tries again;
    // failing again brings the box and the window back, a working setting does not.
    void saveFromTheWindowOfAFailedConnection()
    {
        start(false);
        // With no local database, start-up shows one ConnectFailed box and leaves the settings
        // window visible.
        QCOMPARE(boxes->texts, QStringList{ConnectFailed});
        QVERIFY(F_Settings->isVisible());

        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);
        QVERIFY(!F_Settings->isVisible());
        // Nothing was picked, so Save writes an empty type and arms another attempt. That attempt
        // fails too and brings back the second box and the window.
        QCOMPARE(option("dbtype"), QString());
        QVERIFY(main->Timer_ConnectToDB->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(boxes->texts.size(), 2, 20000);
        QTRY_VERIFY(F_Settings->isVisible());

        const QString archive = appDir.filePath("files/archive.mdb");
        writeArchive(archive);
        QVERIFY(pick(ui()->Com_TypeDB, "Access"));
        ui()->E_Address->setText(archive);
        // This Connect browses the archive in the window that the failure brought back.
        QTest::mouseClick(ui()->Btn_Connect, Qt::LeftButton);
        QVERIFY(pick(ui()->Com_DB, "archive"));
        QVERIFY(pick(ui()->Com_Table, "Tbl_One"));
        QVERIFY(pick(ui()->Com_FileNumber, "filenumber"));
        QTest::mouseClick(ui()->Btn_Save, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000);
        QVERIFY(main->Connection1->Connected());
        QCOMPARE(TableName, "Tbl_One");
        QCOMPARE(FieldFileNumber, "filenumber");
        // Com_ID was never picked, so FieldID is empty while the other picked names carry over.
        QCOMPARE(FieldID, QString());
        // The working setting adds no third box and leaves the window hidden.
        QCOMPARE(boxes->texts.size(), 2);
        QVERIFY(!F_Settings->isVisible());
    }
};

TARVOK_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
