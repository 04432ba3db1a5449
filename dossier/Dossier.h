#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Dossier folders, their page counters and the names of their pages. Plain functions without
// state: every storing road (camera, scanner, files added in the browser) calls the same ones, so
// the pages of a dossier land in one folder and are numbered in one sequence, also when several
// workstations store into one shared folder at once.

// <base>/<t>-<t+9999>/<h>-<h+99>/<n>, creating each missing level one at a time. The base folder
// itself is never created; failures are not reported here, they show when the caller writes.
// Before returning it finishes the page rewrites a crash interrupted in the dossier folder and
// removes the program's own temporary files whose writer is gone, so nothing reads a
// half-rewritten page; every other file in the folder (the operator's own) is left as it is.
QString MakeDossierDir(int32_t dossier, const QString &baseFolder);

// The highest page number handed out in the folder: `num` of section `counter` in <folder>/db.db,
// 0 when the file, the section or the key is missing or does not hold an integer.
int32_t GetDossierCounter(const QString &folder);

// Reads `num` afresh and writes it plus one, or `atLeast` when that is higher, and returns what it
// wrote. The read and the write happen under an exclusive lock on the folder, so two workstations
// sharing one base folder never hand out one number twice. Raises the INI write error naming db.db,
// an error when the folder stays locked by another workstation for seconds, and an error (writing
// nothing) when the counter is at the largest 32-bit number.
int32_t IncDossierCounter(const QString &folder, int32_t atLeast = 0);

// <dossier>_<n><extension>, the dossier text exactly as typed.
QString PageFileName(const QString &dossierText, int32_t pageNumber, const QString &extension = QStringLiteral(".jpg"));

// The page number a new page of this folder would take now: the counter plus one, moved on past
// any page file of that name that is already there (after db.db was deleted, say). Another
// workstation may take it first; StoreDossierPage decides for good.
int32_t NextFreePageNumber(const QString &folder, const QString &dossierText,
                           const QString &extension = QStringLiteral(".jpg"));

// For the roads whose failed page still uses up its number: raises the counter and returns
// `failure`, followed on a line of its own by the counter's error when that write fails too (a
// full disk, a vanished folder), so that the operator reads both.
QString UseUpPageNumber(const QString &folder, const QString &failure);

struct DossierPage {
    int32_t number = 0;
    QString fileName;
};

// Stores a new page holding `bytes` in the folder and raises the counter to its number. The page
// is written and flushed under a temporary name with no lock held; then, under the folder lock,
// it takes the counter's next number whose name is free, the counter is raised to it, and the
// page is published under that name with a primitive that never replaces a file (a name taken
// meanwhile moves it on to the next number). A page that cannot be written raises
// DurableFile::WriteFailure naming the page it would have been; the counter at its largest
// value, a linked db.db or a folder locked for seconds raise Error with nothing stored and the
// counter unchanged; a counter that cannot be written raises the INI error with the page stored.
DossierPage StoreDossierPage(const QString &folder, const QString &dossierText, const QString &extension,
                             const QByteArray &bytes);

// As StoreDossierPage, with the page's bytes made by `produce` (encoding, reading a file): both
// run on a worker thread while the calling thread waits as WorkWait says (the windows repaint, the
// operator's input waits).
// Errors are raised on the calling thread as StoreDossierPage raises them.
DossierPage StoreDossierPageInBackground(const QString &folder, const QString &dossierText, const QString &extension,
                                         std::function<QByteArray()> produce);
