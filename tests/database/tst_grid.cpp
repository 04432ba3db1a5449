// The record browser on the real window, over the main window's query on a local Access database:
// placement, the shared current record, choosing a record by double click or Enter, the Up arrow.
#include "app/StartUp.h"
#include "app/TF_Main.h"
#include "database/TF_Grid.h"
#include "platform/dac/DataSet.h"
#include "platform/dac/DataSource.h"
#include "support/ConnectedMainWindow.h"
#include "support/LocalDb.h"
#include "support/TestMain.h"

#include "ui_TF_Grid.h"
#include "ui_TF_Main.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QTableView>

namespace {

// Four records of id and file number: the third has a null file number, which reads back as an
// empty string, and the fourth keeps its leading zero as text, so choosing it must give "0042" and
// not a number.
const QList<QList<jet4::Value>> dossiers = {{qint32(1), QString("1001")},
                                            {qint32(2), QString("1002")},
                                            {qint32(3), std::monostate()},
                                            {qint32(4), QString("0042")}};

} // namespace

// ConnectedMainWindow supplies main, appDir, boxes and the session helpers; init builds a fresh
// main window and browser for every test, and cleanup ends that session, so no test sees another's
// record position or window state.
class TestGrid : public QObject, ConnectedMainWindow {
    Q_OBJECT

    QTableView *grid() const { return F_Grid->ui->DBGrid1; }
    // The main window's dossier-number field, which choosing a record fills and which the Up arrow
    // from the first record moves the focus to.
    QLineEdit *number() const { return main->ui->E_Parvande; }

    // Reconnects the main window to a local database with these rows.
    void reconnect(const QList<QList<jet4::Value>> &rows)
    {
        // The rows are written into the database file before the timer is armed, so the connect
        // step that follows opens the new rows and not the ones init placed.
        PlaceLocalDb(appDir.path(), rows);
        main->ArmConnectTimer();
        // The connect step runs from Timer_ConnectToDB, so the timer going inactive marks that the
        // step has run; opening the file may take up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(!main->Timer_ConnectToDB->isActive(), 20000);
        QVERIFY(main->Query1->Active());
    }

    // The browser shown and active, with the focus in its grid.
    void showGrid()
    {
        // Key clicks and focus checks below need the browser to be the active window; setFocus on
        // an inactive window may only take effect once it is activated, hence the wait and the
        // QTRY on the focus widget.
        F_Grid->show();
        F_Grid->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F_Grid));
        grid()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), grid());
    }

    // Aims at column 1 of the row; visualRect is in viewport coordinates, which is why clickRow
    // sends its click to the viewport rather than to the table itself.
    QPoint cellCentre(int row) const { return grid()->visualRect(grid()->model()->index(row, 1)).center(); }

    void clickRow(int row) { QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(row)); }

    // The vertical header serves as the record indicator: the current record's row shows the
    // indicator mark, and every other row shows an empty string.
    QString indicatorAt(int row) const { return grid()->model()->headerData(row, Qt::Vertical).toString(); }

private slots:
    void initTestCase() { ApplyApplicationSettings(); }

    // Globals the main window reads are reset before each session, so a value set by one test
    // (choosingWithoutTheColumn sets FieldFileNumber) does not reach the next.
    void init()
    {
        MainFormShown = false;
        FieldFileNumber.clear();
        beginSession();
        PlaceLocalDb(appDir.path(), dossiers);
        createMainWindowWith<TF_Grid>();
        waitForConnectStep();
        QCOMPARE(main->Query1->RecordCount(), 4);
        showMainWindow();
        // "777" is a sentinel: every test in which choosing must change nothing checks that the
        // field still reads it.
        number()->setText("777");
        // The main window's own focus starts elsewhere, so that a move to the number field shows at
        // once, before the window system has activated the main window.
        main->ui->CH_EnableTake->setFocus();
    }

    void cleanup() { endSession(); }

    void windowAsDesigned()
    {
        QVERIFY(F_Grid->isHidden()); // nothing opens it
        const Qt::WindowFlags flags = F_Grid->windowFlags();
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QCOMPARE(F_Grid->windowTitle(), QString());
        // A fixed size with minimum equal to maximum means the user cannot resize the browser, and
        // the grid fills its whole area from (0, 0).
        QCOMPARE(F_Grid->size(), QSize(302, 356));
        QCOMPARE(F_Grid->minimumSize(), F_Grid->maximumSize());
        QCOMPARE(grid()->geometry(), QRect(0, 0, 302, 356));

        // Every column of the dossier table, titled with its name, one row per record, read-only.
        auto *proxy = qobject_cast<QAbstractProxyModel *>(grid()->model());
        QVERIFY(proxy);
        // The grid reads the main window's own data source through a proxy, not a copy; this is
        // what lets grid and Query1 share one current record in the tests below.
        QCOMPARE(proxy->sourceModel(), main->UniDataSource1);
        QCOMPARE(grid()->model()->rowCount(), 4);
        QCOMPARE(grid()->model()->columnCount(), 2);
        QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), "id");
        QCOMPARE(grid()->model()->headerData(1, Qt::Horizontal).toString(), "filenumber");
        QCOMPARE(grid()->model()->index(3, 1).data().toString(), "0042");
        QCOMPARE(grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Switching off the edit triggers would still leave cells editable by other means, so the
        // model's flags are checked too.
        QVERIFY(!(grid()->model()->flags(grid()->model()->index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(grid()->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(!grid()->horizontalHeader()->isHidden());
        QVERIFY(!grid()->verticalHeader()->isHidden()); // the record indicator column
        QVERIFY(grid()->horizontalHeader()->sectionsClickable());
        QCOMPARE(grid()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QVERIFY(grid()->showGrid());
        QVERIFY(grid()->tabKeyNavigation());
    }

    // Each start point is checked twice: placement is taken from the main window's position at
    // each showing, not only at the first.
    void placedBelowTheNumberField_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::newRow("top left") << QPoint(0, 0);
        QTest::newRow("middle") << QPoint(200, 150);
        QTest::newRow("odd place") << QPoint(613, 77);
    }
    void placedBelowTheNumberField()
    {
        QFETCH(QPoint, mainAt);
        main->move(mainAt);
        // QTRY because the window system applies the move asynchronously; the browser's place, by
        // contrast, is set during show itself and compared at once.
        QTRY_COMPARE(main->frameGeometry().topLeft(), mainAt);
        F_Grid->show();
        // Worked example: with the main window at (200, 150), the browser's frame lands at (244,
        // 220); after the move by (31, 9), to (231, 159), the next showing puts it at (275, 229).
        QCOMPARE(F_Grid->frameGeometry().topLeft(), mainAt + QPoint(44, 70));
        // At every showing: the main window moved meanwhile.
        F_Grid->hide();
        main->move(mainAt + QPoint(31, 9));
        QTRY_COMPARE(main->frameGeometry().topLeft(), mainAt + QPoint(31, 9));
        F_Grid->show();
        QCOMPARE(F_Grid->frameGeometry().topLeft(), mainAt + QPoint(31 + 44, 9 + 70));
    }

    // The grid and the query share one current record.
    void gridAndQueryShareTheCurrentRecord()
    {
        // Grid rows count from 0 and RecNo counts from 1, so row r always pairs with record r + 1.
        showGrid();
        QCOMPARE(grid()->currentIndex().row(), 0);
        QCOMPARE(main->Query1->RecNo(), 1);
        QCOMPARE(indicatorAt(0), QString("\u25B8"));

        // Clicking row 2 makes record 3 current; Down then makes record 4 current, and the
        // indicator mark moves from row 2 to row 3.
        clickRow(2);
        QCOMPARE(main->Query1->RecNo(), 3);
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(main->Query1->RecNo(), 4);
        QCOMPARE(indicatorAt(3), QString("\u25B8"));
        QCOMPARE(indicatorAt(2), QString());

        // The other direction: moving the query moves the grid's current index and leaves exactly
        // one selected row, the new one.
        main->Query1->SetRecNo(2);
        QCOMPARE(grid()->currentIndex().row(), 1);
        QCOMPARE(grid()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(grid()->selectionModel()->selectedRows().first().row(), 1);

        // A new connection reopens the query: the grid shows the new rows from the first one on.
        reconnect({{qint32(9), QString("9009")}, {qint32(10), QString("9010")}});
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(grid()->model()->index(1, 1).data().toString(), "9010");
        QCOMPARE(grid()->currentIndex().row(), 0);
        QCOMPARE(main->Query1->RecNo(), 1);
    }

    void choosingARecord_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("chosen");
        const QList<std::pair<int, QString>> rows = {{0, "1001"}, {1, "1002"}, {2, QString()}, {3, "0042"}};
        // Every road is crossed with every row, giving twelve data rows; the null record expects
        // an empty string.
        for (const QString road : {"double click", "Enter", "keypad Enter"}) {
            for (const auto &[row, chosen] : rows)
                QTest::addRow("%s on row %d", qPrintable(road), row) << road << row << chosen;
        }
    }
    void choosingARecord()
    {
        QFETCH(QString, road);
        QFETCH(int, row);
        QFETCH(QString, chosen);
        showGrid();
        clickRow(row);
        QCOMPARE(main->Query1->RecNo(), row + 1);
        // The spy shows whether the view itself saw the Enter: the browser must consume the key
        // before the view would emit activated.
        QSignalSpy gridSawEnter(grid(), &QAbstractItemView::activated);

        if (road == "double click")
            QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(row));
        else
            QTest::keyClick(grid(), road == "Enter" ? Qt::Key_Return : Qt::Key_Enter);

        // The chosen number lands in the field, the browser hides, and the focus moves within the
        // main window at once; the application focus follows only once the main window is
        // activated, hence the QTRY.
        QCOMPARE(number()->text(), chosen);
        QVERIFY(!F_Grid->isVisible());
        QCOMPARE(main->focusWidget(), number());
        QTRY_COMPARE(QApplication::focusWidget(), number());
        // The whole text is selected, so typing replaces it; an empty number has no selection.
        QCOMPARE(number()->selectedText(), chosen);
        QCOMPARE(number()->hasSelectedText(), !chosen.isEmpty());
        if (road != "double click")
            QCOMPARE(gridSawEnter.count(), 0); // the key was swallowed
        QCOMPARE(boxes->texts, QStringList());
        // F_Grid becomes null when the browser is destroyed (see createdAtStartUp), so a non-null
        // pointer here shows that choosing only hid it.
        QVERIFY(F_Grid); // hidden, not destroyed
    }

    // Without a usable dossier-number column nothing changes: the error box, and the browser stays.
    void choosingWithoutTheColumn_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("closeQuery");
        for (const QString road : {"double click", "Enter"}) {
            QTest::addRow("%s, no column name", qPrintable(road)) << road << QString() << false;
            QTest::addRow("%s, column not in the table", qPrintable(road)) << road << "nosuch" << false;
            QTest::addRow("%s, query closed", qPrintable(road)) << road << "filenumber" << true;
        }
    }
    void choosingWithoutTheColumn()
    {
        QFETCH(QString, road);
        QFETCH(QString, column);
        QFETCH(bool, closeQuery);
        showGrid();
        clickRow(1);
        // The column name is set after the click, so the click itself still moves the record while
        // the choice then finds no column.
        FieldFileNumber = column;
        if (closeQuery) {
            main->Query1->Close();
            QCOMPARE(grid()->model()->rowCount(), 0);
        }
        // A fixed point in the viewport rather than a cell centre, since with the query closed
        // there is no row to aim at.
        if (road == "double click")
            QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        else
            QTest::keyClick(grid(), Qt::Key_Return);
        // The expected text is built from the column name, so the empty-name case expects "Field
        // '' not found".
        QCOMPARE(boxes->texts, QStringList{QStringLiteral("Field '%1' not found").arg(column)});
        QCOMPARE(number()->text(), "777");
        QVERIFY(F_Grid->isVisible());
        QCOMPARE(main->focusWidget(), main->ui->CH_EnableTake);
    }

    void upArrow_data()
    {
        // Up on the first record, or where there is no record, leaves the grid for the number
        // field; elsewhere it is the grid's own move up: row 1 (record 2) gives record 1, and row
        // 3 (record 4) gives record 3.
        QTest::addColumn<int>("rows");     // records in the table; -1: the query is closed
        QTest::addColumn<int>("startRow"); // where the grid stands
        QTest::addColumn<bool>("toNumber");
        QTest::addColumn<int>("recNoAfter");
        QTest::newRow("first record") << 4 << 0 << true << 1;
        QTest::newRow("second record") << 4 << 1 << false << 1;
        QTest::newRow("last record") << 4 << 3 << false << 3;
        QTest::newRow("open, no records") << 0 << -1 << true << 0;
        QTest::newRow("query closed") << -1 << -1 << true << 0;
    }
    void upArrow()
    {
        QFETCH(int, rows);
        QFETCH(int, startRow);
        QFETCH(bool, toNumber);
        QFETCH(int, recNoAfter);
        // An open query with no rows; the closed case instead closes after showing, so the browser
        // is first shown over an open query.
        if (rows == 0)
            reconnect({});
        showGrid();
        if (rows < 0)
            main->Query1->Close();
        if (startRow >= 0)
            clickRow(startRow);

        QTest::keyClick(grid(), Qt::Key_Up);
        QVERIFY(F_Grid->isVisible());
        QCOMPARE(main->Query1->RecNo(), recNoAfter);
        if (toNumber) {
            // The focus moves to the number field inside the main window while the browser stays
            // visible; without the move, the grid keeps the application focus.
            QCOMPARE(main->focusWidget(), number());
            QTRY_COMPARE(QApplication::focusWidget(), number());
        } else {
            QCOMPARE(main->focusWidget(), main->ui->CH_EnableTake);
            QCOMPARE(QApplication::focusWidget(), grid());
        }
        QCOMPARE(number()->text(), "777");
        QCOMPARE(boxes->texts, QStringList());
    }

    // Keys without a handler of the browser do what the grid does with them, and nothing closes it.
    void otherKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("recNoAfter");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 2;
        QTest::newRow("Down") << int(Qt::Key_Down) << 3;
        QTest::newRow("letter") << int(Qt::Key_A) << 2;
        // clickRow lands in column 1, the last of the two, so Tab wraps to the next record's first
        // column and moves the query from record 2 to 3.
        QTest::newRow("Tab from the last column") << int(Qt::Key_Tab) << 3; // on to the next record
    }
    void otherKeys()
    {
        QFETCH(int, key);
        showGrid();
        clickRow(1);
        QTest::keyClick(grid(), Qt::Key(key));
        QVERIFY(F_Grid->isVisible());
        // QTEST reads recNoAfter from the current data row directly, so the test body needs no
        // QFETCH for it.
        QTEST(main->Query1->RecNo(), "recNoAfter");
        QCOMPARE(number()->text(), "777");
        QCOMPARE(main->focusWidget(), main->ui->CH_EnableTake);
    }

    // Start-up creates the browser with the other windows, hidden.
    void createdAtStartUp()
    {
        delete F_Grid;
        QCOMPARE(F_Grid, nullptr);
        // CreateOtherWindows builds a new browser owned by the main window, hidden, and already
        // bound to the open query, which still holds the four records.
        CreateOtherWindows();
        QVERIFY(F_Grid);
        QVERIFY(F_Grid->isHidden());
        QCOMPARE(F_Grid->parentWidget(), main);
        QCOMPARE(F_Grid->ui->DBGrid1->model()->rowCount(), 4);
    }
};

// TestGrid declares Q_OBJECT inside this .cpp, so the generated tst_grid.moc must be included
// after the class for its slots to be found.
TARVOK_TEST_MAIN(TestGrid)
#include "tst_grid.moc"
