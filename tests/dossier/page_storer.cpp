// Stores pages through the program's own storing functions, for the reliability tests that run
// several of these at once or kill them at random moments.
//   page_storer store <folder> <dossier> <count> <tag>   stores <count> marked pages, prints each
//                                                        "<file name> <tag> <index>"
//   page_storer storm <base> <program folder>           stores, rewrites pages 7_1..7_3 and writes
//                                                        Option.ini without end, until killed
#include "MarkedPage.h"
#include "dossier/Dossier.h"
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"
#include "platform/options/IniFile.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>

namespace {

int store(const QStringList &args)
{
    const QString folder = args.at(0), dossier = args.at(1);
    const int count = args.at(2).toInt(), tag = args.at(3).toInt();
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = PageCodec::EncodeJpeg(MarkedPage::Make(tag, i));
        const DossierPage page = StoreDossierPage(folder, dossier, QStringLiteral(".jpg"), bytes);
        std::printf("%s %d %d\n", qPrintable(page.fileName), tag, i);
        std::fflush(stdout);
    }
    return 0;
}

[[noreturn]] void storm(const QStringList &args)
{
    const QString folder = MakeDossierDir(7, args.at(0));
    IniFile options(args.at(1) + QStringLiteral("/Option.ini"), DurableFile::Access::OwnerOnly);
    QRandomGenerator *random = QRandomGenerator::global();
    std::printf("ready\n");
    std::fflush(stdout);
    for (int round = 0;; ++round) {
        switch (random->bounded(3)) {
        case 0: // a capture or a scan
            StoreDossierPage(folder, QStringLiteral("7"), QStringLiteral(".jpg"),
                             PageCodec::EncodeJpeg(MarkedPage::Make(1, round % 256)));
            break;
        case 1: { // a write-back of one of the first pages
            const int page = 1 + random->bounded(3);
            PageCodec::WriteFile(folder + QStringLiteral("/7_%1.jpg").arg(page),
                                 PageCodec::EncodeJpeg(MarkedPage::Make(2 + round % 2, page)));
            break;
        }
        default: // an option changed in the main window
            options.WriteString(QStringLiteral("Option"), MarkedPage::OptionKeys().at(round % 8),
                                QString::number(round));
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    try {
        const QString mode = args.isEmpty() ? QString() : args.takeFirst();
        if (mode == QLatin1String("store") && args.size() == 4)
            return store(args);
        if (mode == QLatin1String("storm") && args.size() == 2)
            storm(args);
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 2;
}
