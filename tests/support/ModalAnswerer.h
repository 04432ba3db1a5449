#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

// Answers the modal windows that a handler under test opens, and records what they said.
// Message boxes are answered with their default (or only) button; other modal windows are
// handed to `onOtherModal` once per showing, or rejected when it is not set.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    ModalAnswerer();

    QStringList texts;    // text of every message box, in order
    QStringList captions; // their window titles
    QStringList classes;  // class names of the other modal windows seen
    std::function<void(QWidget *)> onOtherModal;
    // The buttons to press, by their text, on the next message boxes, one each; the default
    // button when the list is empty.
    QStringList nextButtons;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();
    QTimer timer;
    QWidget *handled = nullptr; // the other modal window of the current showing
};
