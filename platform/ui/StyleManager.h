#pragma once

#include <QString>
#include <QStringList>

// Applies one of the program's own styles to every window.
class StyleManager {
public:
    static QStringList StyleNames();
    // Applies the named style. An unknown name shows "Style '<name>' not found" in an error box
    // with a Close button, leaves the system's look in place and returns false.
    static bool TrySetStyle(const QString &name);
};
