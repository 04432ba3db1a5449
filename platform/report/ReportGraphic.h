#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace report {

// Pictures kept inside templates (`Picture.PropData`, `BackPicture.PropData`): the uppercase hex of
// a property stream holding the graphic's class name and its data.
enum class GraphicKind { Bitmap, Jpeg, Png };

struct Graphic {
    GraphicKind kind = GraphicKind::Bitmap;
    QByteArray data; // the file as it is on disk: BMP, JPEG or PNG
};

// The hex property text for a graphic, and back. Decoding never raises: an empty or unreadable
// property gives a null image (the picture then prints empty, as an empty picture does).
QString EncodePropData(const Graphic &graphic);
QImage DecodePropData(const QString &hex);
// The graphic's own bytes inside a property text (for tests and for keeping them on save).
Graphic ExtractGraphic(const QString &hex, bool *ok = nullptr);

// Reads a picture file the way a picture object loads one: its kind follows the file's extension
// (jpg/jpeg → JPEG, png → PNG, bmp → bitmap; other kinds Qt reads become PNG). A missing file,
// an unknown extension or data that does not decode as that kind raises Error naming the file.
// `jpegReduction` 2, 4 or 8 decodes a JPEG at that fraction of its size (DCT scaling; all of the
// file is still read, so a damaged one still fails); other kinds decode whole.
Graphic LoadPictureFile(const QString &path, QImage *decoded, int jpegReduction = 1);

QImage DecodeGraphic(const Graphic &graphic);

} // namespace report
