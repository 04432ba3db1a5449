#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <sane/sane.h>

// One frame as a SANE backend sends it: its parameters and the bytes read until end of file.
struct SaneFrame {
    SANE_Parameters parameters{};
    QByteArray data;
};

// Builds the page from the frames of one image: a single grey or RGB frame, or the red, green and
// blue frames of a three-pass scanner in any order. Depth 1 grey (line art) comes out as a
// one-bit image with 1 = black, as SANE defines it; 8 and 16 bit grey as grey images; colour as
// RGB. Frames of unknown height (a hand scanner reports -1 lines) take the height that the data
// gives. Returns a null image and sets `error` for what it cannot read.
QImage ImageFromSaneFrames(const QList<SaneFrame> &frames, QString &error);
