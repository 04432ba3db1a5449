#pragma once

#include "Report.h"

#include <QAbstractScrollArea>

#include <map>

namespace report {

// The prepared pages one below the other, as the preview shows them. Each page is drawn once per
// zoom into a picture of the screen's own pixels (pictures and text smoothed) and kept; scrolling
// and repainting only copy those. It also marks a found text and shows the operator's selection:
// objects clicked on, or a region dragged out, on one page.
class PreviewPages : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PreviewPages(QWidget *parent = nullptr);

    // The pages to show (kept by the caller); the view goes back to the first.
    void SetPages(const PreparedReport *pages);

    int pageCount() const;
    int currentPage() const { return current; } // 1-based
    void setCurrentPage(int page);              // scrolls the page's top into view
    double zoomFactor() const { return zoom; }
    void setZoomFactor(double factor);
    void zoomIn(double factor = 1.25) { setZoomFactor(zoom * factor); }
    void zoomOut(double factor = 1.25) { setZoomFactor(zoom / factor); }
    void fitToWidth();
    void fitInView();

    // A rectangle on a page (0-based, template units inside the paper) marked as the found text;
    // page -1 clears the mark.
    void SetHit(int page, const QRectF &rect);
    int HitPage() const { return hitPage; }

    // Selection: while on, a click picks the object under it (Shift adds to the pick) and a drag
    // picks a region; Esc or switching it off drops the selection.
    void SetSelecting(bool on);
    bool Selecting() const { return selecting; }
    int SelectionPage() const { return selectionPage; } // 0-based, -1 when nothing is selected
    const std::vector<int> &SelectedObjects() const { return selectedObjects; }
    QRectF SelectedRegion() const { return selectedRegion; } // units inside the paper
    // What is selected in paper units (region, or the objects' bounds); empty when nothing is.
    QRectF SelectionBounds() const;
    void ClearSelection();

    // The page as drawn for the current zoom (device pixels), drawn now if it was not yet.
    QImage PageImage(int index) const;
    // Where page `index` stands in the scrolled content, in logical pixels.
    QRect PageRect(int index) const;
    // The point of the viewport as a page (0-based, -1 when between pages) and paper units.
    int PageAt(const QPoint &viewportPoint, QPointF *units = nullptr) const;

signals:
    void currentPageChanged(int page);
    void zoomChanged(double factor);
    void selectionChanged();
    void painted(); // after a paint that drew every page in sight

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QSize PageSize(int index) const; // logical pixels at the zoom
    void Relayout();
    void UpdateCurrent();
    QPoint ContentOffset() const;
    void PaintMarks(QPainter &p, int index, const QRect &pageRect);
    void SelectAt(int page, const QPointF &units, bool add);

    const PreparedReport *pages = nullptr;
    double zoom = 1;
    int current = 1;
    std::vector<int> tops; // each page's top in the content
    int contentWidth = 0, contentHeight = 0;
    mutable std::map<int, QImage> drawn; // page → picture at the current zoom

    int hitPage = -1;
    QRectF hitRect;

    bool selecting = false;
    int selectionPage = -1;
    std::vector<int> selectedObjects;
    QRectF selectedRegion;
    bool dragging = false;
    QPointF dragStart;
};

} // namespace report
