// The page record step at the end of the camera and scanner roads.
#include "app/TF_Main.h"
#include "database/TF_Update.h"
#include "platform/options/IniFile.h"

void TF_Main::RecordStoredPage(const QString &dossierText, const QString &pageFileName)
{
    // Read afresh at every page: switching it in the file takes effect at the next one.
    if (!OptionFile->ReadBool(OptionSection, QStringLiteral("savetodb"), false))
        return;
    QString id;
    if (!InsertToDB(id, dossierText, pageFileName))
        return;
    F_Update->aID = id;
    F_Update->exec();
}
