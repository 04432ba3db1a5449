#pragma once

#include "Report.h"

#include <QTabWidget>

class QListWidget;
class QTreeWidget;

namespace report {

// The preview's side panel: the pages as small pictures, and the report's outline (each page
// with the outline lines printed on it). Choosing an entry asks the preview to go there.
class PreviewNavigator : public QTabWidget {
    Q_OBJECT
public:
    explicit PreviewNavigator(QWidget *parent = nullptr);

    void SetPages(const PreparedReport *pages); // the pictures are drawn when first shown
    void SetCurrentPage(int page);              // 1-based
    void ShowThumbnails() { setCurrentIndex(0); }
    void ShowOutline() { setCurrentIndex(1); }

    QListWidget *thumbnails = nullptr;
    QTreeWidget *outline = nullptr;

signals:
    void pageChosen(int page); // 1-based

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillThumbnails();
    void FillOutline();

    const PreparedReport *pages = nullptr;
    bool thumbnailsDrawn = false;
};

} // namespace report
