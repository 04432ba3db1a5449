#pragma once

#include <QString>
#include <stdexcept>

// The one error type the program raises. Whatever handler does not catch it ends up in the
// application object's error box, and the program goes on.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), text(message) {}
    const QString &message() const { return text; }

private:
    QString text;
};
