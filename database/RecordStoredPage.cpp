// The page record step at the end of the camera and scanner roads.
#include "app/TF_Main.h"

#include "platform/ui/IniFile.h"

void TF_Main::RecordStoredPage(const QString &aFileNumber, const QString &aFileName)
{
    // Read afresh at every page, so that switching recording on in Option.ini by hand takes effect
    // at the next page. The insert itself comes with the page records.
    if (!OptionFile->ReadBool(OptionSection, QStringLiteral("savetodb"), false))
        return;
    Q_UNUSED(aFileNumber);
    Q_UNUSED(aFileName);
}
