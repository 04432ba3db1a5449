#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QStringList>

// A small page that says who wrote it: the top half in the writer's colour, the bottom half the
// page's index as eight black or white bars (bit 7 first). Flat 8x8 blocks survive JPEG.
namespace MarkedPage {

inline QColor TagColour(int tag)
{
    static const QColor colours[] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220),
                                     QColor(230, 230, 30)};
    return colours[tag % 4];
}

inline QImage Make(int tag, int index)
{
    QImage image(64, 32, QImage::Format_RGB888);
    QPainter p(&image);
    p.fillRect(0, 0, 64, 16, TagColour(tag));
    for (int bit = 0; bit < 8; ++bit)
        p.fillRect(bit * 8, 16, 8, 16, (index >> (7 - bit)) & 1 ? Qt::white : Qt::black);
    return image;
}

inline bool Near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// The writer's tag and the index read back, or -1s when the picture is not a marked page.
inline std::pair<int, int> Read(const QImage &image)
{
    if (image.size() != QSize(64, 32))
        return {-1, -1};
    int tag = -1;
    for (int t = 0; t < 4; ++t)
        if (Near(image.pixelColor(32, 8), TagColour(t)))
            tag = t;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit)
        index = index * 2 + (qGray(image.pixel(bit * 8 + 4, 24)) > 128 ? 1 : 0);
    return {tag, index};
}

inline QStringList OptionKeys()
{
    return {"dir", "w", "h", "SourceCamera", "SourceScaner", "ShowUI", "CH_Fit", "Ch_AutoSave"};
}

} // namespace MarkedPage
