/*
 * Returns TARVOK_APP_DIR, or the executable's folder when that is unset or empty, made absolute
 * and ending in "/".
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

QString ProgramFolder()
{
    QString folder = qEnvironmentVariable("TARVOK_APP_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    folder = QDir(folder).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
