#pragma once

#include <QStringList>

#include <functional>

class QWidget;

struct TaskResult {
    QStringList errors; // messages of the steps that failed, in order
    int done = 0;       // steps run, failed ones included
    bool cancelled = false;
};

// Runs step(0) .. step(count - 1) on a worker thread while a progress box over `parent` counts
// them (it appears only when the work takes a while); the windows keep being drawn, and wait for
// the operator's input as WorkWait says, but for the progress box.
// A step fails by raising Error (or any std::exception); the others still run. Cancel stops
// before the next step.
TaskResult RunWithProgress(QWidget *parent, const QString &label, int count, const std::function<void(int)> &step);
