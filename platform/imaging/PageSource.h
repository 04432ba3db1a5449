#pragma once

#include "JpegTransform.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

// The one road by which the windows read and write page pixels. The static functions serve the
// browser's commands and printing: they read a page never in the middle of another writer's
// rewrite, and change it under its lock from the read to the write, so that two windows or two
// workstations never lose each other's change. An object is what an image view keeps of the file
// it loaded, so that writing the picture back loses as little as it can: a JPEG that was only
// turned or mirrored is turned on its coefficients, and a re-encoded JPEG keeps the markers and
// the grey form of its file. No command writes over a page that was read damaged. No widgets.
class PageSource {
public:
    // A page as read from its file.
    struct Page {
        QByteArray bytes;
        QImage picture;       // what could be read
        bool damaged = false; // the file breaks off or holds corrupt data
    };
    // Reads and decodes a page. Raises Error naming the file when it holds no readable picture.
    static Page Read(const QString &path);

    // Changes the picture of a page in its file: read, changed and written back in the kind of
    // picture it holds (a JPEG keeps its markers and grey form). A damaged page is refused.
    // Raises Error naming the file.
    static void Change(const QString &path, const std::function<QImage(const QImage &)> &edit);
    // Writes `picture` over a page in the kind of picture the file holds, its lock held.
    static void Replace(const QString &path, const QImage &picture);
    // Turns or mirrors a page in its file: a JPEG on its coefficients where its size allows, else
    // encoded again (no pixel trimmed). A damaged page is refused. Raises Error naming the file.
    static void Turn(const QString &path, JpegTransform::Op op);

    // The refusal to write over a damaged page.
    static Error DamagedRefusal(const QString &path);

    // The file at `path` held `bytes`, decoded to `picture`; `damaged` when it broke off.
    void Loaded(const QString &path, const QByteArray &bytes, const QImage &picture, bool damaged);
    // The view's picture was turned or mirrored as a whole.
    void Turned(JpegTransform::Op op) { turn = JpegTransform::Then(turn, op); }
    JpegTransform::Op Turn() const { return turn; }
    void SetTurn(JpegTransform::Op op) { turn = op; }
    bool Damaged() const { return damaged; }

    // Writes `picture` to `path` in the format the name gives. A damaged page is not written over
    // its own file, which still holds what could not be read. With `dotsPerInch` the file records
    // that resolution (JFIF density, PNG pHYs). Raises Error naming the file.
    void Save(const QImage &picture, const QString &path, int dotsPerInch = 0);

private:
    // Whether `picture` is the loaded one, turned as recorded and otherwise unchanged.
    bool onlyTurned(const QImage &picture) const;

    QString path;
    QByteArray bytes;
    QImage original;
    JpegTransform::Op turn = JpegTransform::Op::None;
    bool damaged = false;
};
