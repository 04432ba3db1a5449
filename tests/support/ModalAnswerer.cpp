/*
 * Polls the active modal widget every 5 ms. A message box has its text and caption recorded and is
 * answered by the next queued button text, else its default button, else its first button, else
 * done(0). Any other modal is recorded once per showing by class name, then handed to onOtherModal
 * or, as a dialog, rejected. The event filter clears handled when that widget hides or is
 * destroyed, so its next showing counts again.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

ModalAnswerer::ModalAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start(5);
}

bool ModalAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    // Only the tracked widget is released, and events are never swallowed.
    if (watched == handled && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)) {
        watched->removeEventFilter(this);
        handled = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        texts << box->text();
        captions << box->windowTitle();
        QAbstractButton *button = box->defaultButton();
        if (!nextButtons.isEmpty()) {
            const QString wanted = nextButtons.takeFirst();
            button = nullptr;
            for (QAbstractButton *b : box->buttons())
                if (b->text() == wanted)
                    button = b;
            if (!button) {
                texts << QStringLiteral("(no button \"%1\")").arg(wanted); // fails the count check
                box->done(0);
                return;
            }
        }
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().constFirst();
        if (button)
            button->click();
        else
            box->done(0);
        return;
    }
    if (modal == handled)
        return; // still the same showing
    handled = modal;
    modal->installEventFilter(this);
    classes << QString::fromLatin1(modal->metaObject()->className());
    if (onOtherModal)
        onOtherModal(modal);
    else if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
}
