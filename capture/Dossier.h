#pragma once

#include <QString>
#include <cstdint>

// Dossier folders, their page counters and the names of their pages. Plain functions without
// state: every storing road (camera, scanner, files added in the browser) calls the same ones, so
// the pages of a dossier land in one folder and are numbered in one sequence.

// <base>/<t>-<t+9999>/<h>-<h+99>/<n>, creating each missing level one at a time. The base folder
// itself is never created; failures are not reported here, they show when the caller writes.
QString MakeDossierDir(int32_t dossier, const QString &baseFolder);

// The highest page number handed out in the folder: `num` of section `counter` in <folder>/db.db,
// 0 when the file, the section or the key is missing or does not hold an integer.
int32_t GetDossierCounter(const QString &folder);

// Reads `num` afresh and writes it plus one, or `atLeast` when that is higher, and returns what it
// wrote. The read and the write happen under an exclusive lock on the folder, so two workstations
// sharing one base folder never hand out one number twice. Raises the INI write error naming db.db.
int32_t IncDossierCounter(const QString &folder, int32_t atLeast = 0);

// <dossier>_<n><extension>, the dossier text exactly as typed.
QString PageFileName(const QString &dossierText, int32_t pageNumber, const QString &extension = QStringLiteral(".jpg"));

// The page number a new page of this folder takes: the counter plus one, moved on past any page
// file of that name that is already there, so that no storing road ever replaces an existing page
// (after db.db was deleted, say). Pass the number used to IncDossierCounter as `atLeast`.
int32_t NextFreePageNumber(const QString &folder, const QString &dossierText, const QString &extension = QStringLiteral(".jpg"));
