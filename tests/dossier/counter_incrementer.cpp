// Raises a dossier counter a number of times and prints each value it handed out; two of these
// run at once in the counter test.
#include "dossier/Dossier.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const int times = args.at(2).toInt();
    for (int i = 0; i < times; ++i)
        std::printf("%d\n", IncDossierCounter(args.at(1)));
    return 0;
}
