#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>

class QWidget;

// Runs a picture edit on a worker thread and waits for it, painting on meanwhile. When the edit
// takes longer than a moment a progress box appears over `owner` (a percentage when the edit
// reports one, else a busy bar). The operator's input waits as WorkWait says, so nothing can
// change the picture underneath it. An Error raised by the edit is raised again here.
QImage RunImageWork(QWidget *owner, const QString &label,
                    const std::function<QImage(std::atomic<int> &progress)> &work);

// How long an edit may take before the progress box shows.
constexpr int ImageWorkProgressDelayMs = 400;
