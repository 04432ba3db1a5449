/*
 * Shows modal message boxes with a single OK button: each public function picks an icon and a
 * caption and hands the text to one helper, which blocks until the box is dismissed.
 */
#include "MessageBoxes.h"

#include "Application.h"

#include <QApplication>
#include <QMessageBox>

namespace {

void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

} // namespace

void ShowWarning(const QString &text)
{
    showBox(QMessageBox::Warning, QStringLiteral("Warning"), text);
}

void ShowMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, Application::Title(), text);
}

void ShowError(const QString &text)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}
