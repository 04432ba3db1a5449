/*
 * Keeps a read-only grid on the main window's query in step with that query's current record, and
 * lets a chosen record's file number fill the main window's dossier field. The proxy model puts a
 * marker in the vertical header on the current record's row. Selection changes push the record
 * number to the query, and the query's record changes pull the grid's current row back. A left
 * double-click, or Enter caught by the event filter, chooses the record and closes the window.
 */
#include "TF_Grid.h"

#include "ui_TF_Grid.h"
#include "ui_TF_Main.h"

#include "app/TF_Main.h"
#include "platform/dac/DataSet.h"
#include "platform/dac/DataSource.h"

#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMouseEvent>

// Set by the constructor, and cleared by the destructor only while it still points at that window,
// so an older window's destruction leaves a newer one's pointer in place.
TF_Grid *F_Grid = nullptr;

namespace {

// The grid's record indicator column: a marker on the row of the data set's current record.
class RecordIndicator : public QIdentityProxyModel {
public:
    RecordIndicator(dac::DataSource *source, QObject *parent) : QIdentityProxyModel(parent)
    {
        setSourceModel(source);
        if (dac::DataSet *records = source->GetDataSet()) {
            // A record move re-announces every row's header, because both the row losing the
            // marker and the row gaining it must repaint; with no rows there is no range to
            // report.
            connect(records, &dac::DataSet::RecordChanged, this, [this] {
                if (rowCount() > 0)
                    emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
            });
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal)
            return QIdentityProxyModel::headerData(section, orientation, role);
        if (role != Qt::DisplayRole)
            return {};
        return section == CurrentRow() ? QStringLiteral("\u25B8") : QString();
    }

    int CurrentRow() const
    {
        const auto *source = static_cast<dac::DataSource *>(sourceModel());
        // RecNo counts from 1 and the view's rows from 0, so record 3 marks row 2; a RecNo of 0
        // gives -1, which matches no section, so no marker shows.
        return source && source->GetDataSet() ? source->GetDataSet()->RecNo() - 1 : -1;
    }
};

dac::DataSet *Records()
{
    return F_Main ? F_Main->Query1 : nullptr;
}

} // namespace

TF_Grid::TF_Grid(QWidget *parent) : QDialog(parent), ui(new Ui::TF_Grid)
{
    F_Grid = this;
    ui->setupUi(this);
    // No border, no title bar, above the other windows.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(302, 356);

    QTableView *grid = ui->DBGrid1;
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setAttribute(Qt::WA_Hover); // hot-tracked titles
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    if (F_Main && F_Main->UniDataSource1) {
        grid->setModel(new RecordIndicator(F_Main->UniDataSource1, this));
        // Moving in the grid moves the query's current record, and the other way round.
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [](const QModelIndex &current) {
            if (current.isValid() && Records())
                Records()->SetRecNo(current.row() + 1);
        });
        connect(F_Main->Query1, &dac::DataSet::RecordChanged, this, [this] { FollowCurrentRecord(); });
        connect(grid->model(), &QAbstractItemModel::modelReset, this, [this] { FollowCurrentRecord(); });
        FollowCurrentRecord();
    }
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
}

TF_Grid::~TF_Grid()
{
    if (F_Grid == this)
        F_Grid = nullptr;
    delete ui;
}

void TF_Grid::FollowCurrentRecord()
{
    QTableView *grid = ui->DBGrid1;
    const dac::DataSet *records = Records();
    if (!grid->model() || !records || records->RecNo() == 0)
        return;
    const int row = records->RecNo() - 1;
    // This ends the round trip: setting the current index below fires currentRowChanged, which
    // sets RecNo, which fires RecordChanged and calls back here, where the rows now match.
    if (grid->currentIndex().row() == row)
        return;
    // With no current index the column is -1; clamping it to 0 picks the first column, and
    // otherwise the current column stays as the row changes.
    const int column = std::max(grid->currentIndex().column(), 0);
    grid->selectionModel()->setCurrentIndex(grid->model()->index(row, column),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TF_Grid::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TF_Grid::FormShow()
{
    // Just below the dossier number field, wherever the main window stands.
    const QRect field = F_Main->ui->E_Parvande->geometry();
    const QPoint main = F_Main->frameGeometry().topLeft();
    move(main.x() + field.left() + 2, main.y() + field.top() + field.height() + 25);
}

void TF_Grid::keyPressEvent(QKeyEvent *event)
{
    // The browser has no key of its own: Esc does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TF_Grid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->DBGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            DBGrid1DblClick();
        // The double-click still goes on to the view.
        return false;
    }
    if (watched == ui->DBGrid1 && event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        int code = keyEvent->key();
        DBGrid1KeyDown(code, keyEvent->modifiers());
        // A handler that zeroes the key code swallows the key.
        if (code == 0)
            return true;
        // Return and Enter both become character 13, the code DBGrid1KeyPress treats as a choice;
        // keys without text give a null character and skip it.
        QChar key = keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter ? QChar(13)
                    : keyEvent->text().isEmpty()                                          ? QChar()
                                                                                          : keyEvent->text()[0];
        if (!key.isNull()) {
            DBGrid1KeyPress(key);
            // ChooseRecord nulls the character once a record is chosen, so the key goes no
            // further.
            if (key.isNull())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_Grid::FocusDossierField()
{
    // The field is on another window: that window becomes the active one, as a click would make it.
    F_Main->activateWindow();
    F_Main->ui->E_Parvande->setFocus();
}

void TF_Grid::ChooseRecord(QChar *key)
{
    // Raises before anything changes when the query is closed or has no such column.
    const QString number = F_Main->Query1->FieldByName(FieldFileNumber).AsString();
    QLineEdit *field = F_Main->ui->E_Parvande;
    field->setText(number);
    FocusDossierField();
    field->selectAll();
    if (key)
        *key = QChar(0);
    close();
}

void TF_Grid::DBGrid1DblClick()
{
    ChooseRecord(nullptr);
}

void TF_Grid::DBGrid1KeyPress(QChar &Key)
{
    if (Key == QChar(13))
        ChooseRecord(&Key);
}

void TF_Grid::DBGrid1KeyDown(int &Key, Qt::KeyboardModifiers)
{
    const dac::DataSet *records = F_Main->Query1;
    // Up on the first record, or in an empty table, hands focus back to the dossier field instead
    // of staying in the grid.
    if (Key == Qt::Key_Up && (records->RecNo() == 1 || records->RecordCount() == 0))
        FocusDossierField();
}
