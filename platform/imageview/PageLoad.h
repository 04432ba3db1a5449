#pragma once

#include "platform/imaging/ImageFile.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

// Reading a picture file for an image view, away from the widgets: safe on a worker thread.
namespace pageload {

// What the view asks for besides the file.
struct Request {
    QString path;
    bool autoOrient = false; // apply the EXIF orientation
    // The part of the page's size that the view will show it at when it fits the page to its
    // room (0 when it will not fit it): a JPEG is then first decoded at the smallest DCT scale that
    // still covers that size, for a quick first picture.
    QSize fitRoom;
};

struct Result {
    QString path;
    QString openError; // the file could not be opened or read (the picture is then null)
    QByteArray bytes;
    QImage picture;
    ImageFile::DecodeNote note;
    QSize fullSize;      // what the file declares, or the picture's size
    int denominator = 1; // the picture is the page at 1/denominator (the pixel budget)
    std::vector<QImage> frames;
    std::vector<int> delays; // ms, one per frame
    bool preview = false;    // a quick reduced picture only; the whole page follows
};

// The largest scale 1/1, 1/2, 1/4 or 1/8 whose decoded size keeps within the pixel budget, as
// the denominator; 8 when none does (the decode then says why).
int BudgetDenominator(QSize declared);
// The largest denominator (up to 8) whose decoded page still covers the page drawn to fit
// `room`; 1 when the page is shown at full size or more.
int FitDenominator(QSize declared, QSize room);

// A quick first picture of a JPEG page for a view that fits it to `request.fitRoom`, in the layout
// the screen draws from; null when the full decode would be no slower (small page, other format)
// or the file cannot be read this way.
QImage Preview(const QByteArray &bytes, const Request &request);

// Reads a file opened (perhaps without blocking) by the caller, to its end, and closes it. Raises
// Error "Cannot open file "<path>". <reason>" as ImageFile::ReadAll does.
QByteArray ReadOpened(int fd, const QString &path);

// The whole picture of the file's bytes: a JPEG or PNG as every page reader decodes it (a page
// above the pixel budget at the largest scale within it), other formats by their readers, every
// frame of a file that holds several.
// `recycle` is a picture that the decode may write into instead of fresh memory (the page the view
// showed before), used only when nothing else holds it.
Result Decode(QByteArray bytes, const Request &request, QImage recycle = QImage());

} // namespace pageload
