#include "StartUp.h"

#include "app/TF_About.h"
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "database/TF_Grid.h"
#include "database/TF_Settings.h"
#include "database/TF_Update.h"
#include "platform/ui/Application.h"
#include "platform/ui/StyleManager.h"
#include "review/TF_PrintCustom.h"

void ApplyApplicationSettings()
{
    StyleManager::TrySetStyle(QStringLiteral("Amethyst Kamri"));
    Application::SetTitle(QStringLiteral("Tarvok"));
}

void CreateWindows()
{
    new TF_Main;
    new TF_About(F_Main);
    new TF_ShowSaved(F_Main);
    new TF_Settings(F_Main);
    new TF_Grid(F_Main);
    new TF_PrintCustom(F_Main);
    new TF_Update(F_Main);
}

int RunTarvok(int argc, char **argv)
{
    Application app(argc, argv);
    // Closing the main window ends the run, whatever other window is open.
    app.setQuitOnLastWindowClosed(false);
    ApplyApplicationSettings();
    CreateWindows();
    F_Main->show();
    const int result = app.exec();
    delete F_Main;
    return result;
}
