#pragma once

#include <QList>
#include <QPointer>
#include <functional>

class QWidget;

// How the program waits, on the user-interface thread, for work that runs elsewhere (a worker
// thread, the database's thread, the camera). Every such wait goes through this class, so that the
// operator meets one rule:
//
// - The windows go on repainting, timers run, and the signals of other threads arrive: the wait is
//   a loop over every event but the operator's input.
// - The operator's input reaches no window of the program meanwhile, so that nothing can start
//   anything underneath the work, nor change what it works on:
//   - keys are kept, in the order typed, and delivered once the outermost wait is over, to whatever
//     has the focus then (a message box that the wait ends in takes them, as a blocked window's
//     queued keys would go); none is dropped;
//   - clicks, double clicks, wheel turns and touches are dropped (a click is not replayed on a
//     window that the work may have changed); the pointer still moves and hovers.
// - A window of the wait's own (a progress box with Cancel, see AcceptInputIn) is the exception:
//   it takes the operator's input as usual.
// - The busy cursor shows over the program while it waits, unless the wait has such a window.
//
// Waits may nest; the rule holds until the outermost one ends. Without a QApplication (a program
// with no windows) the wait only loops over the events.
//
//   bool done = false;
//   ... the work ends with a queued call on this thread that sets done ...
//   WorkWait().Until([&] { return done; });
class WorkWait {
public:
    WorkWait();
    ~WorkWait();
    WorkWait(const WorkWait &) = delete;
    WorkWait &operator=(const WorkWait &) = delete;

    // A window of the wait's own that takes input as usual (its children included). No busy cursor.
    void AcceptInputIn(QWidget *window);

    // Handles events until finished() answers true. finished is asked after every batch of events:
    // the work's end must come as an event to this thread (a queued call or signal).
    void Until(const std::function<bool()> &finished);

private:
    QList<QPointer<QWidget>> own;
};
