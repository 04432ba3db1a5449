#pragma once

#include <QString>

// The folder of the program's executable, ending in "/": Option.ini, Report/ and localdb/ live
// there. TARVOK_APP_DIR names another folder instead (tests and portable installs use it).
QString ProgramFolder();
