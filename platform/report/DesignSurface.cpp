/*
 * Draws one page of a report template at a zoom factor and turns mouse and key input into edits of
 * its element tree. ToPage and ToWidget convert between widget pixels and page units: subtract the
 * paper origin, divide by zoom, then subtract the top-left margins, so page (0,0) is the printable
 * area's corner. Objects in a band store their Top relative to the band's Top; InsertObject and
 * MoveToContainer subtract that Top before SetBounds. A press records the start point and bounds,
 * each move applies the total movement to that copy, and release may move the object into another
 * band. aboutToChange comes once before an edit's first real change, and changed comes after it.
 */
#include "DesignSurface.h"

#include "ReportPainter.h"
#include "ReportValues.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace report {

namespace {

// This is also the paper's top offset and its minimum left offset. sizeHint adds it on both sides.
constexpr double PaperGap = 24;  // widget pixels around the paper
// Handles are squares of this side centred on the selection's corners and edge midpoints. HandleAt
// widens each one by 2 pixels per side when hit testing.
constexpr double HandleSize = 7; // widget pixels

// A line may have zero width or height. Resizing lets it reach 0 instead of 2, hit tests widen it
// by 3 units, and it gets no dotted outline.
bool IsLine(const Node &node)
{
    return KindOf(node) == Kind::Line;
}

// Band strip colour chosen by band type; paintEvent makes it partly transparent. Any type not
// listed gets grey.
QColor BandTint(BandType type)
{
    switch (type) {
    case BandType::PageHeader:
    case BandType::PageFooter:
        return QColor(225, 236, 250);
    case BandType::ReportTitle:
    case BandType::ReportSummary:
        return QColor(232, 246, 232);
    case BandType::MasterData:
    case BandType::DetailData:
    case BandType::SubdetailData:
        return QColor(252, 244, 226);
    default:
        return QColor(240, 240, 240);
    }
}

} // namespace

// StrongFocus lets Delete, Escape and the arrow keys reach keyPressEvent. Mouse tracking lets
// mouseMoveEvent change the cursor over handles with no button held. The grey window colour fills
// the area around the paper.
DesignSurface::DesignSurface(Report &report, QWidget *parent) : QWidget(parent), report(report)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setLayoutDirection(Qt::LeftToRight); // a page has its own left and right
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
}

// Clears the selection, because the old one may belong to the previous page, and sizes the widget
// to the new paper.
void DesignSurface::SetPage(Node *newPage)
{
    page = newPage;
    Select(nullptr);
    updateGeometry();
    resize(sizeHint());
    update();
}

// Emits selectionChanged only on a real change, so selecting the same node again is silent.
void DesignSurface::Select(Node *node)
{
    if (node == selected)
        return;
    selected = node;
    update();
    emit selectionChanged(selected);
}

void DesignSurface::SetZoom(double z)
{
    // Zoom stays within 0.25 to 4; for example 10 becomes 4 and 0.1 becomes 0.25. The widget is
    // resized to the new scaled paper.
    zoom = std::clamp(z, 0.25, 4.0);
    updateGeometry();
    resize(sizeHint());
    update();
}

void DesignSurface::SetInsertTag(const QString &tag)
{
    insertTag = tag;
    setCursor(tag.isEmpty() ? Qt::ArrowCursor : Qt::CrossCursor);
}

QSizeF DesignSurface::PaperSize() const
{
    // The page's paper size in 96-dpi pixels; a fixed size is used when no page is set.
    return page ? PageSetupOf(*page).paperSize96() : QSizeF(793.7, 1122.5);
}

QSize DesignSurface::sizeHint() const
{
    // The scaled paper plus PaperGap on each side, rounded up. For example a paper 793.7 wide at
    // zoom 1 gives ceil(793.7 + 48) = 842.
    const QSizeF paper = PaperSize() * zoom;
    return QSize(int(std::ceil(paper.width() + 2 * PaperGap)), int(std::ceil(paper.height() + 2 * PaperGap)));
}

QPointF DesignSurface::PaperOrigin() const
{
    // Centres the paper when the widget is wider than it, but never closer than PaperGap to the
    // left edge. For example width 1000 and paper 800 at zoom 1 give left = max(24, 100) = 100.
    const double left = std::max(PaperGap, (width() - PaperSize().width() * zoom) / 2);
    return QPointF(left, PaperGap);
}

// Example: origin (24, 24), zoom 2 and left margin 10 mm. Widget x 224 maps to (224 - 24) / 2 - 10
// * UnitsPerMm. Without a page the default PageSetup margins are used.
QPointF DesignSurface::ToPage(const QPointF &widgetPos) const
{
    const PageSetup setup = page ? PageSetupOf(*page) : PageSetup();
    const QPointF margins(setup.marginsMm.left() * UnitsPerMm, setup.marginsMm.top() * UnitsPerMm);
    return (widgetPos - PaperOrigin()) / zoom - margins;
}

// The inverse of ToPage: adds the margins back, scales by zoom and offsets by the paper origin.
QPointF DesignSurface::ToWidget(const QPointF &pagePos) const
{
    const PageSetup setup = page ? PageSetupOf(*page) : PageSetup();
    const QPointF margins(setup.marginsMm.left() * UnitsPerMm, setup.marginsMm.top() * UnitsPerMm);
    return PaperOrigin() + (pagePos + margins) * zoom;
}

QRectF DesignSurface::WidgetRect(const Node &node) const
{
    const QRectF r = DesignBounds(node);
    // Normalized so that bounds running right-to-left or bottom-to-top still give a rectangle with
    // positive size.
    return QRectF(ToWidget(r.topLeft()), ToWidget(r.bottomRight())).normalized();
}

// Returns only the page's direct children of band kind, ordered by Top. stable_sort keeps document
// order when Tops are equal. With no page the result is empty.
std::vector<Node *> DesignSurface::Bands() const
{
    std::vector<Node *> bands;
    if (!page)
        return bands;
    for (const auto &child : page->children)
        if (KindOf(*child) == Kind::Band)
            bands.push_back(child.get());
    std::stable_sort(bands.begin(), bands.end(),
                     [](const Node *a, const Node *b) { return Num(*a, u"Top") < Num(*b, u"Top"); });
    return bands;
}

// Walks bands from the top down, and the very low start means the first band never moves. Each
// band must start at least 4 units below the previous band's bottom; for example Top 0 and Height
// 50 force the next band's Top to 54 or more. Bands are only pushed down, never pulled up.
void DesignSurface::ArrangeBands()
{
    // A band that grew pushes the ones below it down, so that bands never overlap in the designer.
    double bottom = -1e9;
    for (Node *band : Bands()) {
        if (Num(*band, u"Top") < bottom)
            SetNum(*band, QStringLiteral("Top"), bottom);
        bottom = Num(*band, u"Top") + Num(*band, u"Height") + 4;
    }
}

// Paints in three layers. First the paper and its shadow in widget pixels. Then the page
// background, band strips and objects in page units under a translated and scaled painter. Last
// the selection frame and handles, back in widget pixels, so they keep a fixed size at any zoom.
void DesignSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // With no page only the grey window background shows.
    if (!page)
        return;
    const PageSetup setup = PageSetupOf(*page);
    const QRectF paper(PaperOrigin(), PaperSize() * zoom);
    p.fillRect(paper.translated(3, 3), QColor(80, 80, 80));
    p.fillRect(paper, Qt::white);

    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    // After translate and scale, painter coordinates are page units with (0,0) at the printable
    // corner, the same as DesignBounds.
    p.translate(ToWidget(QPointF(0, 0)));
    p.scale(zoom, zoom);
    const QRectF printable(QPointF(0, 0), setup.printableSize());
    DrawPageBackground(p, *page, printable);
    // Pen width 0 is Qt's cosmetic one-pixel pen, so outlines stay thin at any zoom.
    p.setPen(QPen(QColor(170, 170, 170), 0, Qt::DashLine));
    p.drawRect(printable);

    QFont captionFont(QStringLiteral("Arial"));
    captionFont.setPixelSize(9);
    for (Node *band : Bands()) {
        const QRectF r = DesignBounds(*band);
        QColor tint = BandTint(BandTypeOf(*band));
        tint.setAlpha(150);
        p.fillRect(r, tint);
        p.setPen(QPen(QColor(150, 160, 180), 0));
        p.drawRect(r);
        p.setFont(captionFont);
        p.setPen(QColor(90, 100, 120));
        // AlignAbsolute keeps the caption at the right even if the layout direction were
        // right-to-left. The caption is the band name followed by its tag from the fifth character
        // on.
        p.drawText(r.adjusted(2, 1, -2, 0), Qt::AlignRight | Qt::AlignTop | Qt::AlignAbsolute,
                   band->name() + QStringLiteral(": ") + band->tag.mid(4));
    }
    const auto drawObject = [&](const Node &object) {
        const QRectF r = DesignBounds(object);
        DrawOptions options;
        options.design = true;
        DrawView(p, object, r, options);
        // Objects with no frame sides, other than lines and shapes, get a dotted outline so they
        // can still be seen and grabbed.
        if (!IsLine(object) && FrameOf(object).sides == 0 && KindOf(object) != Kind::Shape) {
            p.setPen(QPen(QColor(160, 160, 160), 0, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
    };
    // Band contents are drawn first and page-level objects last, so page-level objects lie on top.
    // NodeAt tests in the reverse order.
    for (Node *band : Bands())
        for (const auto &child : band->children)
            if (IsView(*child))
                drawObject(*child);
    for (const auto &child : page->children)
        if (IsView(*child))
            drawObject(*child);
    p.restore();

    // The page itself is never framed. The frame uses widget coordinates because the painter was
    // restored.
    if (selected && selected != page) {
        const QRectF r = WidgetRect(*selected);
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        p.setPen(QColor(0, 60, 160));
        p.setBrush(Qt::white);
        for (const QRectF &h : Handles(r))
            p.drawRect(h);
    }
}

// Builds eight handles clockwise from the top-left: 0 top-left, 1 top, 2 top-right, 3 right, 4
// bottom-right, 5 bottom, 6 bottom-left, 7 left. mouseMoveEvent uses the index to choose which
// edges move and which cursor to show.
QList<QRectF> DesignSurface::Handles(const QRectF &r) const
{
    QList<QRectF> handles;
    const auto at = [&](double x, double y) {
        return QRectF(x - HandleSize / 2, y - HandleSize / 2, HandleSize, HandleSize);
    };
    // A band still gets eight entries, all null except index 5, so each index keeps its meaning;
    // HandleAt skips the null ones.
    if (selected && KindOf(*selected) == Kind::Band) {
        // A band only changes its height.
        for (int i = 0; i < 8; ++i)
            handles << (i == 5 ? at(r.center().x(), r.bottom()) : QRectF());
        return handles;
    }
    handles << at(r.left(), r.top()) << at(r.center().x(), r.top()) << at(r.right(), r.top())
            << at(r.right(), r.center().y()) << at(r.right(), r.bottom()) << at(r.center().x(), r.bottom())
            << at(r.left(), r.bottom()) << at(r.left(), r.center().y());
    return handles;
}

// Returns -1 when nothing or only the page is selected. When handles overlap on a tiny selection,
// the lowest index wins.
int DesignSurface::HandleAt(const QPointF &widgetPos) const
{
    if (!selected || selected == page)
        return -1;
    const QList<QRectF> handles = Handles(WidgetRect(*selected));
    for (int i = 0; i < handles.size(); ++i)
        if (!handles[i].isNull() && handles[i].adjusted(-2, -2, 2, 2).contains(widgetPos))
            return i;
    return -1;
}

// Tests in reverse paint order, so the topmost object wins. Page-level objects come first, then
// each band's objects from the bottom band and last child upward, and only then the band strips.
// An object is therefore chosen over the band holding it.
Node *DesignSurface::NodeAt(const QPointF &pagePos) const
{
    if (!page)
        return nullptr;
    const auto hit = [&](const Node &node) {
        QRectF r = DesignBounds(node).normalized();
        if (IsLine(node))
            r.adjust(-3, -3, 3, 3); // a thin line is hard to hit otherwise
        return r.contains(pagePos);
    };
    for (auto it = page->children.rbegin(); it != page->children.rend(); ++it)
        if (IsView(**it) && hit(**it))
            return it->get();
    const std::vector<Node *> bands = Bands();
    for (auto band = bands.rbegin(); band != bands.rend(); ++band)
        for (auto it = (*band)->children.rbegin(); it != (*band)->children.rend(); ++it)
            if (IsView(**it) && hit(**it))
                return it->get();
    for (auto band = bands.rbegin(); band != bands.rend(); ++band)
        if (hit(**band))
            return *band;
    return nullptr;
}

// Returns the first band in Top order whose strip holds the point. Points in gaps between bands or
// outside all bands give the page.
Node *DesignSurface::ContainerAt(const QPointF &pagePos) const
{
    for (Node *band : Bands())
        if (DesignBounds(*band).contains(pagePos))
            return band;
    return page;
}

// Emits aboutToChange before building the node. The name comes from report.UniqueName, using the
// tag with four characters removed at each end. The default size depends on kind. The new node is
// selected directly, and then changed, inserted and selectionChanged are emitted in that order.
Node *DesignSurface::InsertObject(const QString &tag, const QPointF &pagePos)
{
    if (!page)
        return nullptr;
    emit aboutToChange();
    Node *container = ContainerAt(pagePos);
    auto node = std::make_unique<Node>(tag);
    const Kind kind = KindOf(*node);
    QString base = tag.mid(4);
    base.chop(4); // TfrxMemoView → Memo
    node->set(QStringLiteral("Name"), report.UniqueName(base));
    QSizeF size(150, 40);
    switch (kind) {
    case Kind::Memo:
        size = QSizeF(200, 22);
        break;
    case Kind::Picture:
        size = QSizeF(35 * UnitsPerMm, 27 * UnitsPerMm);
        node->set(QStringLiteral("HightQuality"), FormatBool(true));
        break;
    case Kind::Line:
        size = QSizeF(150, 0);
        break;
    case Kind::Shape:
        size = QSizeF(100, 60);
        break;
    default:
        break;
    }
    QPointF at = pagePos;
    if (container != page)
        at.ry() -= Num(*container, u"Top");
    // Example: a press at (12.6, 30.2) inside a band with Top 20 places the object at (13, 10) in
    // that band.
    SetBounds(*node, QRectF(QPointF(std::round(at.x()), std::round(at.y())), size));
    Node *added = container->append(std::move(node));
    selected = added;
    update();
    emit changed();
    emit inserted(added);
    emit selectionChanged(added);
    return added;
}

// Deletes only a view object that has a parent, so bands and the page stay. The selection is
// cleared before take, and the unique_ptr that take returns is discarded, which destroys the node.
void DesignSurface::DeleteSelected()
{
    if (!selected || !IsView(*selected) || !selected->parent)
        return;
    emit aboutToChange();
    Node *gone = selected;
    selected = nullptr;
    gone->parent->take(gone);
    update();
    emit changed();
    emit selectionChanged(nullptr);
}

// The object must have a parent. Its design bounds are read before take and then made relative to
// the new band's Top. For example an object at page y 120 moved into a band with Top 100 gets Top
// 20. Emits no signals; the caller does.
void DesignSurface::MoveToContainer(Node *object, Node *container)
{
    if (!object || !container || object->parent == container)
        return;
    const QRectF where = DesignBounds(*object);
    std::unique_ptr<Node> taken = object->parent->take(object);
    QRectF bounds = where;
    if (container != page)
        bounds.translate(0, -Num(*container, u"Top"));
    SetBounds(*taken, bounds);
    container->append(std::move(taken));
}

// In insert mode a press places one object and leaves insert mode; the tag is copied first because
// SetInsertTag clears it. Otherwise a press on a handle keeps the selection and starts a resize,
// and a press elsewhere selects what lies under the point. A band can be resized but never moved.
void DesignSurface::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    if (event->button() != Qt::LeftButton || !page)
        return;
    const QPointF pos = ToPage(event->position());
    if (!insertTag.isEmpty()) {
        const QString tag = insertTag;
        SetInsertTag(QString());
        InsertObject(tag, pos);
        return;
    }
    drag = Drag::None;
    dragChanged = false;
    handle = HandleAt(event->position());
    if (handle < 0)
        Select(NodeAt(pos));
    if (!selected)
        return;
    pressPage = pos;
    // Stored, band-relative bounds. Every move event applies the whole movement since the press to
    // this copy.
    pressBounds = Bounds(*selected);
    drag = handle >= 0 ? Drag::Resize : (KindOf(*selected) == Kind::Band ? Drag::None : Drag::Move);
}

void DesignSurface::mouseMoveEvent(QMouseEvent *event)
{
    // With no drag, only the cursor follows the pointer; the shapes array is indexed by handle
    // number.
    if (drag == Drag::None || !selected) {
        const int h = HandleAt(event->position());
        static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor,
                                                 Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                 Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        if (insertTag.isEmpty())
            setCursor(h >= 0 ? shapes[h] : Qt::ArrowCursor);
        return;
    }
    const QPointF delta = ToPage(event->position()) - pressPage;
    // The total movement since the press, rounded to whole units, so rounding never accumulates. A
    // drag emits aboutToChange once, at its first non-zero step, and a click without movement
    // changes nothing.
    const double dx = std::round(delta.x()), dy = std::round(delta.y());
    if (!dragChanged && dx == 0 && dy == 0)
        return;
    if (!dragChanged)
        emit aboutToChange();
    dragChanged = true;
    QRectF r = pressBounds;
    if (drag == Drag::Move) {
        r.translate(dx, dy);
    } else {
        // Only the edges named by the handle move, and each stops at minimum distance from the
        // opposite edge. Example: left 10 and right 50 with handle 0 dragged by dx 45 give left =
        // min(55, 48) = 48.
        const double minimum = IsLine(*selected) ? 0 : 2;
        double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
        if (handle == 0 || handle == 6 || handle == 7)
            left = std::min(left + dx, right - minimum);
        if (handle == 2 || handle == 3 || handle == 4)
            right = std::max(right + dx, left + minimum);
        if (handle == 0 || handle == 1 || handle == 2)
            top = std::min(top + dy, bottom - minimum);
        if (handle == 4 || handle == 5 || handle == 6)
            bottom = std::max(bottom + dy, top + minimum);
        r = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    SetBounds(*selected, r);
    // A resized band may now overlap the band below it, so the bands below are pushed down.
    if (KindOf(*selected) == Kind::Band)
        ArrangeBands();
    update();
    emit changed();
}

void DesignSurface::mouseReleaseEvent(QMouseEvent *)
{
    // Only a view object that really moved is re-parented, to the band under its centre.
    // aboutToChange was already emitted at the first move, so only changed follows here.
    if (drag == Drag::Move && dragChanged && selected && IsView(*selected)) {
        // Dropped over another band: it belongs there now.
        Node *target = ContainerAt(DesignBounds(*selected).center());
        if (target != selected->parent) {
            MoveToContainer(selected, target);
            update();
            emit changed();
        }
    }
    drag = Drag::None;
    handle = -1;
}

void DesignSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on empty paper does nothing.
    if (Node *node = NodeAt(ToPage(event->position()))) {
        Select(node);
        emit editRequested(node);
    }
}

// Delete removes the selection, and Escape leaves insert mode. The arrow keys nudge the selection
// by one unit, or with Shift change its width or height by one unit, down to 2 (0 for lines). Each
// key press is its own undo step, and nudged objects never change band. Other keys go to QWidget.
void DesignSurface::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        DeleteSelected();
        return;
    }
    if (event->key() == Qt::Key_Escape && !insertTag.isEmpty()) {
        SetInsertTag(QString());
        return;
    }
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (!selected || !IsView(*selected))
        return;
    emit aboutToChange();
    QRectF r = Bounds(*selected);
    if (event->modifiers() & Qt::ShiftModifier)
        r.setSize(QSizeF(std::max(IsLine(*selected) ? 0.0 : 2.0, r.width() + dx),
                         std::max(IsLine(*selected) ? 0.0 : 2.0, r.height() + dy)));
    else
        r.translate(dx, dy);
    SetBounds(*selected, r);
    update();
    emit changed();
}

} // namespace report
