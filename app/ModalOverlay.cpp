#include "ModalOverlay.h"

#include <QDialog>

int ShowModalDimmed(QWidget *Owner, QWidget *Form, bool Centre)
{
    (void)Owner;
    (void)Centre;
    if (auto *dialog = qobject_cast<QDialog *>(Form))
        return dialog->exec();
    return 0;
}
