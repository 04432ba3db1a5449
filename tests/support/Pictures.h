#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>

// Small fixture pictures whose orientation can be read back after a round trip through JPEG:
// four flat quadrants, red top left, green top right, blue bottom left, white bottom right.
namespace Pictures {

// Four flat quarters in reading order: top left, top right, bottom left, bottom right.
inline QImage Quarters(int w, int h, QImage::Format format, const QColor (&colors)[4])
{
    QImage image(w, h, format);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, colors[0]);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, colors[1]);
    p.fillRect(0, h / 2, w / 2, h - h / 2, colors[2]);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, colors[3]);
    return image;
}

inline QImage Quadrants(int w = 64, int h = 48)
{
    return Quarters(w, h, QImage::Format_RGB888,
                    {QColor(220, 20, 20), QColor(20, 200, 20), QColor(20, 20, 220), QColor(250, 250, 250)});
}

// The same four quarters in pure red, green, blue and white, for pixel checks without JPEG.
inline QImage PureQuarters(int w, int h)
{
    return Quarters(w, h, QImage::Format_RGB32,
                    {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 255)});
}

// The nearest of R, G, B, W (or ? for none near) of one pixel.
inline QChar Classify(QRgb c)
{
    struct Ref {
        QChar name;
        int r, g, b;
    };
    const Ref refs[] = {{u'R', 220, 20, 20}, {u'G', 20, 200, 20}, {u'B', 20, 20, 220}, {u'W', 250, 250, 250}};
    for (const Ref &ref : refs)
        if (std::abs(qRed(c) - ref.r) + std::abs(qGreen(c) - ref.g) + std::abs(qBlue(c) - ref.b) < 90)
            return ref.name;
    return u'?';
}

// Colours at the centres of the four quadrants: top left, top right, bottom left, bottom right.
inline QString ReadQuadrants(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    QString s;
    s += Classify(img.pixel(w / 4, h / 4));
    s += Classify(img.pixel(3 * w / 4, h / 4));
    s += Classify(img.pixel(w / 4, 3 * h / 4));
    s += Classify(img.pixel(3 * w / 4, 3 * h / 4));
    return s;
}

inline double MeanLevel(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            sum += qRed(c) + qGreen(c) + qBlue(c);
        }
    return sum / (3.0 * img.width() * img.height());
}

} // namespace Pictures
