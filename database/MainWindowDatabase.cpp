// The main window's database components: the connection made shortly after start (and after each
// Save in the settings window), with its fall-back to the local Access database.
#include "app/TF_Main.h"

#include "database/TF_Settings.h"
#include "platform/dac/Connection.h"
#include "platform/dac/DataSet.h"
#include "platform/dac/DataSource.h"
#include "platform/options/IniFile.h"
#include "platform/ui/MessageBoxes.h"

#include <QApplication>
#include <QTimer>

#include <optional>

namespace {

// The busy cursor over the program while the connection step waits for a database; the windows
// keep repainting meanwhile (the connection waits on a thread of its own).
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

const QString DbSection = QStringLiteral("db");

QString ReadDbOption(const char *key)
{
    return OptionFile->ReadString(DbSection, QString::fromLatin1(key), QString());
}

} // namespace

void TF_Main::CreateDatabaseComponents()
{
    Connection1 = new dac::Connection(this);
    Query1 = new dac::Query(this);
    Query1->SetConnection(Connection1);
    UniDataSource1 = new dac::DataSource(this);
    UniDataSource1->SetDataSet(Query1);

    Timer_ConnectToDB = new QTimer(this);
    Timer_ConnectToDB->setInterval(100);
    connect(Timer_ConnectToDB, &QTimer::timeout, this, [this] { Timer_ConnectToDBTimer(); });
    Timer_ConnectToDB->start();
}

void TF_Main::ArmConnectTimer()
{
    Timer_ConnectToDB->start();
}

void TF_Main::ShowPendingSettings()
{
    if (!settingsPending || !F_Settings)
        return;
    settingsPending = false;
    F_Settings->show();
}

void TF_Main::ResetConnection()
{
    Connection1->Disconnect();
    Connection1->ClearConnectString();
    Connection1->SetLoginPrompt(false);
}

void TF_Main::OpenDossierQuery()
{
    // The table name goes in quoted, never as raw text: a name with a blank works, a schema-qualified
    // one ("sales.dossiers") names its schema, and no name can bring SQL of its own.
    SelectSQL = QStringLiteral("select * from ") + Connection1->QuoteTable(TableName);
    Query1->SetConnection(Connection1);
    Query1->Close();
    Query1->SetSQL(SelectSQL);
    Query1->Open();
}

void TF_Main::Timer_ConnectToDBTimer()
{
    // One arming, one attempt.
    Timer_ConnectToDB->stop();

    std::optional<BusyCursor> busy(std::in_place);
    const QString dbType = ReadDbOption("dbtype");
    if (!dbType.isEmpty()) {
        ResetConnection();
        Connection1->SetProviderName(dbType);
        // Only the exact text "Access" takes the file from the address; any other spelling is a
        // server type (and an Access provider then looks for the file named by dbname).
        if (dbType == u"Access") {
            Connection1->SetDatabase(ReadDbOption("address"));
        } else {
            Connection1->SetDatabase(ReadDbOption("dbname"));
            Connection1->SetServer(ReadDbOption("address"));
        }
        Connection1->SetUsername(ReadDbOption("user"));
        Connection1->SetPassword(ReadDbOption("password"));
        try {
            Connection1->Connect();
            if (!Connection1->Connected())
                return;
            TableName = ReadDbOption("table");
            FieldID = ReadDbOption("fieldid");
            FieldFileNumber = ReadDbOption("fieldfilenumber");
            OpenDossierQuery();
            return;
        } catch (const dac::QueryTimeoutError &e) {
            // The configured database is there but too slow to answer: the operator is told, and
            // the connection stays on it rather than turning to the local database unnoticed.
            busy.reset();
            ShowError(QStringLiteral("The dossier table \"%1\" did not answer within %2 seconds. %3")
                          .arg(TableName)
                          .arg(Connection1->QueryTimeout())
                          .arg(e.message()));
            return;
        } catch (const dac::NameError &e) {
            // A table setting that cannot be quoted safely is the administrator's to mend: said so,
            // and the connection stays on the configured database, where the procedures are.
            busy.reset();
            ShowError(QStringLiteral("The setting \"table\" of section [db] in Option.ini cannot be used. %1")
                          .arg(e.message()));
            return;
        } catch (const std::exception &) {
            // Whatever else failed on the configured database, the local one is tried without a word.
        }
    }

    ResetConnection();
    Connection1->SetProviderName(QStringLiteral("Access"));
    Connection1->SetDatabase(AppDir + QStringLiteral("localdb/local_db.mdb"));
    try {
        Connection1->Connect();
        if (Connection1->Connected()) {
            TableName = QStringLiteral("Tbl_Tarvok");
            FieldID = QStringLiteral("id");
            FieldFileNumber = QStringLiteral("filenumber");
            OpenDossierQuery();
        }
    } catch (const std::exception &) {
        // A reader that died on a damaged file lands here too: the connection failed, and it is left
        // unconnected whichever step failed.
        Connection1->Disconnect();
        busy.reset();
        ShowError(QStringLiteral("Can not connect to database"));
        // Not modal and without the overlay: the main window stays usable. Inside a box of the main
        // window's creation the settings window does not exist yet; start-up shows it once it does.
        if (F_Settings)
            F_Settings->show();
        else
            settingsPending = true;
    }
}
