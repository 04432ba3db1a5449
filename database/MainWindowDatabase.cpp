// The main window's database components: the connection made shortly after start.
#include "app/TF_Main.h"

#include <QTimer>

void TF_Main::Timer_ConnectToDBTimer()
{
    Timer_ConnectToDB->stop();
}
