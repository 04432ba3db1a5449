// What follows every stored page, camera or scanner: the saved notice, then the page's record.
#include "TF_Main.h"

#include "app/ModalOverlay.h"
#include "app/TF_ShowSaved.h"

#include <QScopeGuard>
#include <QTimer>

void TF_Main::FinishStoredPage(const QString &dossierText, const QString &pageFileName,
                               const std::function<void()> &afterNotice)
{
    storedPages.append({dossierText, pageFileName, afterNotice});
    // A page stored while the notice or the record window of another one is up (a second scanner
    // delivering, say) waits for it: the notice cannot be shown twice at once, and the road that
    // is showing it takes this page next.
    if (finishingPages)
        return;
    finishingPages = true;
    const auto done = qScopeGuard([this] {
        finishingPages = false;
        // A record step that raised leaves the pages after it: they still get their turn.
        if (!storedPages.isEmpty())
            QTimer::singleShot(0, this, [this] {
                if (!finishingPages && !storedPages.isEmpty()) {
                    const StoredPage next = storedPages.takeFirst();
                    FinishStoredPage(next.dossierText, next.pageFileName, next.afterNotice);
                }
            });
    });
    while (!storedPages.isEmpty()) {
        const StoredPage page = storedPages.takeFirst();
        ShowModalDimmed(F_Main, F_ShowSaved, true);
        if (page.afterNotice)
            page.afterNotice();
        RecordStoredPage(page.dossierText, page.pageFileName);
    }
}
