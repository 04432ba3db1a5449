// Recording stored pages in the dossier database through its two stored procedures.
#include "app/TF_Main.h"
#include "platform/dac/StoredProc.h"
#include "platform/options/IniFile.h"

#include <memory>

namespace {

// Records a stored page in the dossier database through two stored procedures on the main window's
// connection. Each call gets its own procedure object, named and prepared before any parameter is
// set. Only the execution is guarded, so a failure there comes back as false, while a failure in
// preparing or in looking up a parameter reaches the caller as an exception.
const QString insertProcedure = QStringLiteral("_2836_images_insert_from_tarvok");
const QString updateProcedure = QStringLiteral("_2837_images_update_from_tarvok");

// A procedure object of its own for each call, freed whatever happens.
std::unique_ptr<dac::StoredProc> prepareProcedure(dac::Connection *connection, const QString &name)
{
    auto proc = std::make_unique<dac::StoredProc>(connection);
    proc->SetStoredProcName(name);
    proc->Prepare();
    return proc;
}

} // namespace

bool TF_Main::InsertToDB(QString &aID, const QString &aFileNumber, const QString &aFileName)
{
    auto proc = prepareProcedure(Connection1, insertProcedure);
    // The insert sends this one empty text for every parameter except the file number and the file
    // name.
    const QString none;
    proc->ParamByName(QStringLiteral("@cp")).SetAsString(aFileNumber);
    proc->ParamByName(QStringLiteral("@c_insura")).SetAsString(none);
    proc->ParamByName(QStringLiteral("@cc")).SetAsString(none);
    proc->ParamByName(QStringLiteral("@UR")).SetAsString(none);
    proc->ParamByName(QStringLiteral("@UL")).SetAsString(none);
    proc->ParamByName(QStringLiteral("@LL")).SetAsString(none);
    proc->ParamByName(QStringLiteral("@LR")).SetAsString(none);
    proc->ParamByName(QStringLiteral("@descr")).SetAsString(none);
    proc->ParamByName(QStringLiteral("@nfile")).SetAsString(aFileName);
    try {
        proc->ExecProc();
        // The id comes from the s_result field after execution; on failure aID keeps whatever the
        // caller passed in, and RecordStoredPage then stops before the update window.
        aID = proc->FieldByName(QStringLiteral("s_result")).AsString();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TF_Main::UpdateToDB(const QString &id_images, const QString &c_insura, const QString &cp_expert, const QString &cc,
                         const QString &UR, const QString &UL, const QString &LL, const QString &LR,
                         const QString &descr)
{
    // Each argument goes through as text, unchecked, to the parameter of the matching name; true
    // means only that execution raised nothing.
    auto proc = prepareProcedure(Connection1, updateProcedure);
    proc->ParamByName(QStringLiteral("@id_images")).SetAsString(id_images);
    proc->ParamByName(QStringLiteral("@c_insura")).SetAsString(c_insura);
    proc->ParamByName(QStringLiteral("@cp_expert")).SetAsString(cp_expert);
    proc->ParamByName(QStringLiteral("@cc")).SetAsString(cc);
    proc->ParamByName(QStringLiteral("@UR")).SetAsString(UR);
    proc->ParamByName(QStringLiteral("@UL")).SetAsString(UL);
    proc->ParamByName(QStringLiteral("@LL")).SetAsString(LL);
    proc->ParamByName(QStringLiteral("@LR")).SetAsString(LR);
    proc->ParamByName(QStringLiteral("@descr")).SetAsString(descr);
    try {
        proc->ExecProc();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
