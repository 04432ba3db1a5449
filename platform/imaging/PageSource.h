#pragma once

#include "JpegTransform.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// What an image view keeps of the file it loaded, so that writing the picture back loses as
// little as it can: a JPEG that was only turned or mirrored is turned on its coefficients, and a
// re-encoded JPEG keeps the markers and the grey form of its file. No widgets.
class PageSource {
public:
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
