/*
 * Searches prepared pages for text and steps through the hits. TextFinder gathers matching memos
 * page by page, ordered by position on each page, and keeps a cursor that wraps at both ends.
 * FindBar searches again only when the field's text differs from the last searched text. It then
 * moves the cursor and emits found with the hit's page and rectangle, or page -1 when there is
 * none.
 */
#include "PreviewFind.h"

#include "ReportObjects.h"
#include "ReportValues.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace report {

// Uses a case-insensitive substring test on each memo's prepared text. Rectangles are in paper
// units, shifted by the object's offset and the page's left and top margins. An empty text clears
// the hits and returns 0.
int TextFinder::Find(const PreparedReport &pages, const QString &text)
{
    hits.clear();
    current = -1;
    if (text.isEmpty())
        return 0;
    for (int i = 0; i < pages.Count(); ++i) {
        const PreparedPage &page = pages.pages[size_t(i)];
        const QPointF origin(page.setup.marginsMm.left() * UnitsPerMm, page.setup.marginsMm.top() * UnitsPerMm);
        std::vector<FoundText> onPage;
        for (size_t k = 0; k < page.objects.size(); ++k) {
            const PreparedObject &object = page.objects[k];
            if (KindOf(*object.node) != Kind::Memo || !object.text.contains(text, Qt::CaseInsensitive))
                continue;
            onPage.push_back({i, int(k), Bounds(*object.node).translated(object.offset + origin).normalized()});
        }
        // Hits on a page sort by top and then by left. stable_sort keeps object order when both
        // are equal.
        std::stable_sort(onPage.begin(), onPage.end(), [](const FoundText &a, const FoundText &b) {
            return a.rect.top() < b.rect.top() || (a.rect.top() == b.rect.top() && a.rect.left() < b.rect.left());
        });
        hits.insert(hits.end(), onPage.begin(), onPage.end());
    }
    return int(hits.size());
}

const FoundText *TextFinder::Next()
{
    if (hits.empty())
        return nullptr;
    // Wraps around at the end. With 3 hits the cursor goes -1, 0, 1, 2, 0.
    current = (current + 1) % int(hits.size());
    return &hits[size_t(current)];
}

const FoundText *TextFinder::Previous()
{
    if (hits.empty())
        return nullptr;
    // From -1 or 0 it goes to the last hit, so Previous right after a new search shows the last
    // one.
    current = current <= 0 ? int(hits.size()) - 1 : current - 1;
    return &hits[size_t(current)];
}

FindBar::FindBar(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(new QLabel(QStringLiteral("جستجو:"), this));
    textField = new QLineEdit(this);
    textField->setClearButtonEnabled(true);
    layout->addWidget(textField, 1);
    previousButton = new QToolButton(this);
    previousButton->setText(QStringLiteral("قبلی"));
    layout->addWidget(previousButton);
    nextButton = new QToolButton(this);
    nextButton->setText(QStringLiteral("بعدی"));
    layout->addWidget(nextButton);
    countLabel = new QLabel(this);
    countLabel->setMinimumWidth(80);
    layout->addWidget(countLabel);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    layout->addWidget(close);

    connect(textField, &QLineEdit::returnPressed, this, &FindBar::FindNext);
    connect(nextButton, &QToolButton::clicked, this, &FindBar::FindNext);
    connect(previousButton, &QToolButton::clicked, this, &FindBar::FindPrevious);
    // Closing also emits found with page -1, so the preview removes its mark.
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        emit found(-1, {});
    });
}

void FindBar::SetPages(const PreparedReport *newPages)
{
    pages = newPages;
    searched.clear(); // the hits belong to the old pages
    countLabel->clear();
}

void FindBar::Start()
{
    show();
    textField->setFocus();
    textField->selectAll();
}

void FindBar::FindNext()
{
    Step(true);
}

void FindBar::FindPrevious()
{
    Step(false);
}

void FindBar::Step(bool forward)
{
    // Does nothing until pages are set. Because SetPages clears searched, the next step searches
    // again even when the text is the same.
    if (!pages)
        return;
    const QString text = textField->text();
    if (text != searched) {
        searched = text;
        finder.Find(*pages, text);
    }
    Show(forward ? finder.Next() : finder.Previous());
}

void FindBar::Show(const FoundText *hit)
{
    if (!hit) {
        // With no hit the label stays empty for an empty search and shows a not-found message
        // otherwise.
        countLabel->setText(searched.isEmpty() ? QString() : QStringLiteral("یافت نشد"));
        emit found(-1, {});
        return;
    }
    // Current is 0-based, so the label shows it plus one.
    countLabel->setText(QStringLiteral("%1 از %2").arg(finder.Current() + 1).arg(finder.Hits().size()));
    emit found(hit->page, hit->rect);
}

} // namespace report
