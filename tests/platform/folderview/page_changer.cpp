// Changes one page file a number of times by the roads the browser's commands take, as another
// workstation would while a test watches the same page:
//   page_changer turn PAGE N          N quarter turns to the right (the Rotate command)
//   page_changer count PAGE N         N changes of the picture that each add 1 to the red of its
//                                     top left pixel (the road of Adjust colours, Edit, Effects)
//   page_changer rewrite PAGE A B N   N rewrites in place, by turns with the bytes of files A and B
// With PAGE_CHANGER_GO set, it starts once that file exists, so that two of them start together.
#include "platform/core/Error.h"
#include "platform/folderview/ImageOps.h"
#include "platform/imaging/PageSource.h"
#include "platform/storage/DurableFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cstdio>

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(file.errorString());
    return file.readAll();
}

QImage addOne(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB888);
    QColor c = out.pixelColor(0, 0);
    c.setRed((c.red() + 1) % 256);
    out.setPixelColor(0, 0, c);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args.at(1);
    const QString page = args.at(2);
    const int times = args.last().toInt();
    const QString go = qEnvironmentVariable("PAGE_CHANGER_GO");
    for (QDeadlineTimer wait(20000); !go.isEmpty() && !QFile::exists(go);) {
        if (wait.hasExpired())
            return 3;
        QThread::usleep(200);
    }
    try {
        if (mode == QLatin1String("turn")) {
            for (int i = 0; i < times; ++i)
                ImageOps::TurnInPlace(page, ImageOps::Turn::RotateRight);
        } else if (mode == QLatin1String("count")) {
            for (int i = 0; i < times; ++i)
                PageSource::Change(page, addOne);
        } else if (mode == QLatin1String("rewrite") && args.size() == 6) {
            const QByteArray versions[] = {contentOf(args.at(3)), contentOf(args.at(4))};
            for (int i = 0; i < times; ++i)
                DurableFile::RewriteInPlace(page, versions[i % 2]);
        } else {
            return 2;
        }
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::printf("done\n");
    return 0;
}
