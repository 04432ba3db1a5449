#pragma once

#include "Report.h"

#include <QWidget>

namespace report {

// The designer's page: draws one page of the report as it prints (bands as tinted strips) and lets
// the operator select, move and resize objects with the mouse or the arrow keys, and place new
// ones. All changes go straight into the report's element tree.
class DesignSurface : public QWidget {
    Q_OBJECT
public:
    explicit DesignSurface(Report &report, QWidget *parent = nullptr);

    void SetPage(Node *page);
    Node *Page() const { return page; }
    Node *Selected() const { return selected; }
    void Select(Node *node);

    double Zoom() const { return zoom; }
    void SetZoom(double zoom);

    // The next press on the page places an object of this class there (empty: none).
    void SetInsertTag(const QString &tag);
    QString InsertTag() const { return insertTag; }

    // Conversions between the widget and the page's printable area (template units).
    QPointF ToPage(const QPointF &widgetPos) const;
    QPointF ToWidget(const QPointF &pagePos) const;
    QRectF WidgetRect(const Node &node) const;

    // Topmost object (or band) under a point of the printable area.
    Node *NodeAt(const QPointF &pagePos) const;
    // The band under a point, or the page itself where no band is.
    Node *ContainerAt(const QPointF &pagePos) const;

    // A new object of class `tag` at a point of the printable area, inside the band there.
    Node *InsertObject(const QString &tag, const QPointF &pagePos);
    void DeleteSelected();
    // Moves an object into another band (or onto the page), keeping where it stands.
    void MoveToContainer(Node *object, Node *container);

    QSize sizeHint() const override;

signals:
    void aboutToChange();          // before every change: the designer keeps an undo step
    void changed();                // after a change to the report
    void selectionChanged(Node *); // also with nullptr
    void inserted(Node *);
    void editRequested(Node *); // double click on an object

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    int HandleAt(const QPointF &widgetPos) const;
    QList<QRectF> Handles(const QRectF &r) const;
    std::vector<Node *> Bands() const;
    void ArrangeBands();
    QPointF PaperOrigin() const;
    QSizeF PaperSize() const;

    Report &report;
    Node *page = nullptr;
    Node *selected = nullptr;
    double zoom = 1;
    QString insertTag;

    enum class Drag { None, Move, Resize } drag = Drag::None;
    int handle = -1;
    QPointF pressPage;
    QRectF pressBounds;
    bool dragChanged = false;
};

} // namespace report
