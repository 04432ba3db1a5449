#pragma once

#include <QImage>
#include <QString>

// Reading and writing the page files of a dossier. Every writer replaces its target only when the
// new file is complete; every failure raises Error naming the file and the reason.
namespace PageCodec {

// Baseline JPEG, quality 90, JFIF 1.01 without resolution, YCbCr 4:2:0. Grey and line-art pages
// are written as colour (three components).
void SaveJpeg(const QImage &image, const QString &path);

// Decodes a JPEG, at 1/1, 1/2, 1/4 or 1/8 of its size (DCT scaling, for thumbnails and previews).
QImage LoadJpeg(const QString &path, int scaleDenominator = 1);

QImage LoadPng(const QString &path);
void SavePng(const QImage &image, const QString &path);

} // namespace PageCodec
