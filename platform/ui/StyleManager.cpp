/*
 * Keeps a table of built-in styles, each a display name paired with a style sheet resource path.
 * It lists the names and applies a chosen one by loading its sheet over the Fusion style.
 */
#include "StyleManager.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

namespace {

struct StyleEntry {
    const char *name;
    const char *sheet;
};

// The styles shipped among the program's resources.
constexpr StyleEntry styles[] = {
    {"Amethyst Kamri", ":/styles/amethyst-kamri.qss"},
};

} // namespace

QStringList StyleManager::StyleNames()
{
    QStringList names;
    for (const auto &s : styles)
        names << QString::fromLatin1(s.name);
    return names;
}

bool StyleManager::TrySetStyle(const QString &name)
{
    for (const auto &s : styles) {
        if (name != QLatin1String(s.name))
            continue;
        QFile sheet(QString::fromLatin1(s.sheet));
        // A sheet that cannot be opened leaves the loop and ends in the same error box as an
        // unknown name, with nothing changed.
        if (!sheet.open(QIODevice::ReadOnly))
            break;
        // The sheet is drawn over Fusion, which honours every rule of a style sheet.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        // Set on the whole application, so every window takes it, including windows already open.
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        return true;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Style '%1' not found").arg(name),
                    QMessageBox::Close);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
    return false;
}
