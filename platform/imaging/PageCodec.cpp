#include "PageCodec.h"

#include "platform/ui/Error.h"

#include <QImageReader>
#include <QSaveFile>

// Interim implementation over Qt's image plugins.
namespace PageCodec {

void SaveJpeg(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.convertToFormat(QImage::Format_RGB888).save(&file, "JPG", 90) ||
        !file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QImage LoadJpeg(const QString &path, int scaleDenominator)
{
    QImageReader reader(path, "JPG");
    QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, reader.errorString()));
    if (scaleDenominator > 1)
        image = image.scaled(image.size() / scaleDenominator);
    return image;
}

QImage LoadPng(const QString &path)
{
    QImageReader reader(path, "PNG");
    QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, reader.errorString()));
    return image;
}

void SavePng(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace PageCodec
