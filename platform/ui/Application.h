#pragma once

#include <QApplication>

// The application object. An error that no handler caught ends that handler only: its message
// goes to the error box and the program carries on with the next event.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    // The title is the caption of plain message boxes.
    static void SetTitle(const QString &title);
    static QString Title();

    bool notify(QObject *receiver, QEvent *event) override;
};

// A caption as a one-line title bar shows it: each line break becomes a separator.
QString OneLineCaption(const QString &caption);
