#pragma once

#include "Report.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace report {

// Text found on the prepared pages: every memo whose prepared text holds it (letter case ignored),
// in page order, top to bottom.
struct FoundText {
    int page = -1;   // 0-based
    int object = -1; // index into the page's objects
    QRectF rect;     // the memo on its paper, in units
};

class TextFinder {
public:
    // Looks for `text` anew; returns the number of hits and stands before the first.
    int Find(const PreparedReport &pages, const QString &text);
    const std::vector<FoundText> &Hits() const { return hits; }
    int Current() const { return current; } // 0-based, -1 before the first

    // The next or previous hit, round the end; nullptr when there is none.
    const FoundText *Next();
    const FoundText *Previous();

private:
    std::vector<FoundText> hits;
    int current = -1;
};

// The preview's find bar: the text, next and previous, and "n of m".
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent = nullptr);

    void SetPages(const PreparedReport *pages);
    void Start(); // shows the bar with the text field focused
    void FindNext();
    void FindPrevious();

    QLineEdit *textField = nullptr;
    QToolButton *nextButton = nullptr;
    QToolButton *previousButton = nullptr;
    QLabel *countLabel = nullptr;
    const TextFinder &Finder() const { return finder; }

signals:
    void found(int page, const QRectF &rect); // page -1: nothing to mark

private:
    void Step(bool forward);
    void Show(const FoundText *hit);

    const PreparedReport *pages = nullptr;
    TextFinder finder;
    QString searched; // the text the hits were found for
};

} // namespace report
