#pragma once

#include "tools/jet4/Jet4Writer.h"

#include <QDir>

// Places localdb/local_db.mdb in a program folder, as the build does beside the program, with the
// given rows of Tbl_Tarvok (id, filenumber). A main window created on that folder then connects to
// it silently instead of showing "Can not connect to database" at its timer's first tick: tests
// that create TF_Main and let events run need it (or must answer that box). Link tarvok_jet4.
inline QString PlaceLocalDb(const QString &programFolder, const QList<QList<jet4::Value>> &rows = {})
{
    QDir(programFolder).mkpath(QStringLiteral("localdb"));
    const QString path = QDir(programFolder).filePath(QStringLiteral("localdb/local_db.mdb"));
    jet4::WriteFile(path, {{QStringLiteral("Tbl_Tarvok"),
                            {{QStringLiteral("id"), jet4::ColumnType::Long},
                             {QStringLiteral("filenumber"), jet4::ColumnType::Text}},
                            rows}});
    return path;
}
