/*
 * Paints template objects with a QPainter in template units. DrawView chooses a drawer by the
 * object's Kind; each drawer reads its attributes through the ReportObjects helpers and usually
 * fills the background first, then draws its content, then the frame on top. DrawOptions steer the
 * output: design shows hidden objects and placeholders, screen shrinks pictures by averaging, and
 * memoText replaces a memo's stored text. Drawers that change painter state wrap it in save and
 * restore, so one object's clip, pen or transform does not leak into the next.
 */
#include "ReportPainter.h"

#include "ReportObjects.h"
#include "ReportValues.h"

#include <QTextLayout>
#include <QtMath>

#include <cmath>

namespace report {

namespace {

// Nothing is drawn with no sides or a fully transparent colour. The pen is at least 0.1 wide with
// flat caps; a double line is repeated inward at twice the width, so a left side of width 1 at x 0
// gets a second line at x 2.
void DrawFrame(QPainter &p, const QRectF &r, const FrameSpec &f)
{
    if (!f.sides || f.color.alpha() == 0)
        return;
    QPen pen(f.color, std::max(0.1, f.width), f.style, Qt::FlatCap);
    p.setPen(pen);
    const auto line = [&](QPointF a, QPointF b, QPointF inward) {
        p.drawLine(a, b);
        if (f.doubleLine)
            p.drawLine(a + inward * (f.width * 2), b + inward * (f.width * 2));
    };
    if (f.sides & 1)
        line(r.topLeft(), r.bottomLeft(), QPointF(1, 0));
    if (f.sides & 2)
        line(r.topRight(), r.bottomRight(), QPointF(-1, 0));
    if (f.sides & 4)
        line(r.topLeft(), r.topRight(), QPointF(0, 1));
    if (f.sides & 8)
        line(r.bottomLeft(), r.bottomRight(), QPointF(0, -1));
}

// A transparent fill leaves whatever is beneath showing.
void FillBackground(QPainter &p, const Node &node, const QRectF &r)
{
    const QColor fill = FillColor(node);
    if (fill.alpha() > 0)
        p.fillRect(r, fill);
}

// Owns one QTextLayout per paragraph, each positioned in one shared coordinate space; height is
// the total over all lines, spacing included.
struct MemoLayout {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double height = 0;
    double width = 0;
};

// Lays out each "\n" paragraph in turn and stacks their lines. AlignAbsolute keeps left and right
// fixed whatever the text direction.
MemoLayout LayOutMemo(const Node &memo, const QString &text, double width)
{
    static const QStringList hAligns = {QStringLiteral("haLeft"), QStringLiteral("haRight"), QStringLiteral("haCenter"),
                                        QStringLiteral("haBlock")};
    const FontSpec memoFont = FontOf(memo);
    const QFont font = memoFont.toFont();
    const bool wrap = Flag(memo, u"WordWrap", true);
    const double lineSpacing = Num(memo, u"LineSpacing", 2);
    QTextOption option;
    switch (Enum(memo, u"HAlign", hAligns, 0)) {
    case 1:
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        break;
    case 2:
        option.setAlignment(Qt::AlignHCenter);
        break;
    case 3:
        option.setAlignment(Qt::AlignJustify);
        break;
    default:
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        break;
    }
    option.setTextDirection(Flag(memo, u"RTLReading", false) ? Qt::RightToLeft : Qt::LeftToRight);
    // Without word wrap, each paragraph is given as many columns as it has characters, so it stays
    // on one line.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);

    MemoLayout result;
    result.width = width;
    double y = 0;
    bool firstLine = true;
    for (const QString &paragraph : text.split(u'\n')) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            if (wrap)
                line.setLineWidth(std::max(1.0, width));
            else
                line.setNumColumns(paragraph.size());
            if (!firstLine)
                y += lineSpacing;
            firstLine = false;
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        result.paragraphs.push_back(std::move(layout));
    }
    result.height = y;
    return result;
}

// Where the laid-out text starts inside the memo, by its vertical alignment.
double VerticalOffset(const Node &memo, double available, double height)
{
    static const QStringList vAligns = {QStringLiteral("vaTop"), QStringLiteral("vaBottom"),
                                        QStringLiteral("vaCenter")};
    switch (Enum(memo, u"VAlign", vAligns, 0)) {
    case 1:
        // Bottom: 50 units available and 30 used gives 20; centred gives 10.
        return available - height;
    case 2:
        return (available - height) / 2;
    default:
        return 0;
    }
}

// The background and frame are drawn even when the text is empty; only the text itself is skipped.
void DrawMemo(QPainter &p, const Node &memo, const QRectF &r, const DrawOptions &o)
{
    FillBackground(p, memo, r);
    // MemoView takes a non-const node, but Text() only reads it.
    const QString text = o.memoText ? *o.memoText : MemoView(const_cast<Node *>(&memo)).Text();
    if (!text.isEmpty()) {
        const double gapX = Num(memo, u"GapX", 2), gapY = Num(memo, u"GapY", 1);
        // Normalised into 0–359, so −90 becomes 270.
        const int rotation = ((Int(memo, u"Rotation", 0) % 360) + 360) % 360;
        const bool sideways = rotation == 90 || rotation == 270;
        // Text is laid out in the memo's own frame, then turned with it.
        const QSizeF box = sideways ? QSizeF(r.height(), r.width()) : r.size();
        const QRectF inner = QRectF(QPointF(0, 0), box).adjusted(gapX, gapY, -gapX, -gapY);
        const MemoLayout layout = LayOutMemo(memo, text, inner.width());
        p.save();
        // The clip is set before the transform, so it follows the unrotated rectangle.
        if (Flag(memo, u"Clipped", true))
            p.setClipRect(r, Qt::IntersectClip);
        p.translate(r.center());
        // The box is centred on the rectangle's centre and turned about it; then the origin moves
        // to the box's top-left corner.
        p.rotate(-rotation);
        p.translate(-box.width() / 2, -box.height() / 2);
        // The pen gives the laid-out text its colour.
        p.setPen(FontOf(memo).color);
        const QPointF origin(inner.left(), inner.top() + VerticalOffset(memo, inner.height(), layout.height));
        for (const auto &paragraph : layout.paragraphs)
            paragraph->draw(&p, origin);
        p.restore();
    }
    DrawFrame(p, r, FrameOf(memo));
}

// A grey box with crossed diagonals and a label; the pen width 0 is a cosmetic line of one device
// pixel at any scale. An empty label shows the object's name.
void DrawPlaceholder(QPainter &p, const Node &node, const QRectF &r, const QString &label)
{
    p.save();
    p.setPen(QPen(QColor(150, 150, 150), 0, Qt::DotLine));
    p.setBrush(QColor(235, 235, 235, 160));
    p.drawRect(r);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(90, 90, 90));
    p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, label.isEmpty() ? node.name() : label);
    p.restore();
}

// A picture with no size shows a placeholder in design mode and nothing otherwise; the frame is
// drawn in both cases.
void DrawPicture(QPainter &p, const Node &node, const QRectF &r, const DrawOptions &o)
{
    FillBackground(p, node, r);
    const PictureView view(const_cast<Node *>(&node));
    // The size first (from a JPEG's header), then a decode at the scale the device's pixels need.
    QImage image;
    const QSizeF natural = QSizeF(view.NaturalSize());
    if (natural.isEmpty()) {
        if (o.design)
            DrawPlaceholder(p, node, r, node.name());
    } else {
        const bool stretched = Flag(node, u"Stretched", true);
        const bool keepAspect = Flag(node, u"KeepAspectRatio", true);
        const bool center = Flag(node, u"Center", false);
        QRectF target;
        if (stretched && keepAspect) {
            // A 400 × 400 picture in a 200 × 100 rectangle scales by 0.25 to 100 × 100 at the
            // top-left corner, or centred when Center is on.
            const double scale = std::min(r.width() / natural.width(), r.height() / natural.height());
            target = QRectF(r.topLeft(), natural * scale);
            if (center)
                target.moveCenter(r.center());
        } else if (stretched) {
            target = r;
        } else {
            // Unstretched, one picture pixel takes one unit.
            target = QRectF(r.topLeft(), natural);
            if (center)
                target.moveCenter(r.center());
        }
        // A printer gets every pixel its resolution can show (and no more than the pixel budget
        // allows); a page far bigger than its place is decoded at 1/2, 1/4 or 1/8.
        const QSize device = p.transform().mapRect(target).size().toSize();
        image = view.ImageFor(device);
        if (o.screen) {
            // Shrunk here by averaging: the painter's own filter only blends neighbours, which
            // breaks up thin strokes such as the text on a scanned page.
            if (!device.isEmpty() && (image.width() > device.width() || image.height() > device.height()))
                image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // Transparent builds an alpha channel from a mask of the pixels matching the key colour,
        // white by default.
        if (Flag(node, u"Transparent", false)) {
            const QColor key = Colour(node, u"TransparentColor", Qt::white);
            image = image.convertToFormat(QImage::Format_ARGB32);
            const QImage mask = image.createMaskFromColor(key.rgb(), Qt::MaskOutColor);
            image.setAlphaChannel(mask.convertToFormat(QImage::Format_Grayscale8));
        }
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        // Smoothing is on for the screen, or when the object's HightQuality flag asks for it.
        p.setRenderHint(QPainter::SmoothPixmapTransform, o.screen || Flag(node, u"HightQuality", false));
        p.drawImage(target, image);
        p.restore();
    }
    DrawFrame(p, r, FrameOf(node));
}

// The same pen as DrawFrame, built from the object's frame settings.
QPen StrokeOf(const Node &node)
{
    const FrameSpec f = FrameOf(node);
    QPen pen(f.color, std::max(0.1, f.width), f.style, Qt::FlatCap);
    return pen;
}

// d is the unit direction from `from` to `tip`. With tip (100, 0), from (0, 0), length 20 and
// width 5, the base is (80, 0) and the wings are (80, 5) and (80, −5). A zero-length line gets no
// head.
void DrawArrow(QPainter &p, const Node &node, QPointF tip, QPointF from)
{
    const double length = Num(node, u"ArrowLength", 20), width = Num(node, u"ArrowWidth", 5);
    QPointF d = tip - from;
    const double n = std::hypot(d.x(), d.y());
    if (n <= 0)
        return;
    d /= n;
    const QPointF perp(-d.y(), d.x());
    const QPointF base = tip - d * length;
    const QPolygonF head{base + perp * width, tip, base - perp * width};
    if (Flag(node, u"ArrowSolid", false)) {
        // A solid head is filled with Color, or the frame colour when that is transparent; the
        // brush is reset afterwards so later drawing is not filled.
        QColor fill = Colour(node, u"Color", Qt::transparent);
        if (fill.alpha() == 0)
            fill = FrameOf(node).color;
        p.setBrush(fill);
        p.drawPolygon(head);
        p.setBrush(Qt::NoBrush);
    } else {
        p.drawPolyline(head);
    }
}

// Runs from the top-left corner. Without Diagonal, the longer extent by magnitude chooses
// horizontal or vertical, so a 100 × 0.5 rectangle gives a horizontal line.
void DrawLine(QPainter &p, const Node &node, const QRectF &r)
{
    QPointF a = r.topLeft(), b;
    if (Flag(node, u"Diagonal", false))
        b = a + QPointF(r.width(), r.height());
    else if (std::abs(r.width()) > std::abs(r.height()))
        b = a + QPointF(r.width(), 0);
    else
        b = a + QPointF(0, r.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(StrokeOf(node));
    p.drawLine(a, b);
    // Each head points away from the other end: the start head has its tip at a, the end head at
    // b.
    if (Flag(node, u"ArrowStart", false))
        DrawArrow(p, node, a, b);
    if (Flag(node, u"ArrowEnd", false))
        DrawArrow(p, node, b, a);
    p.restore();
}

// The shape is inset by half the frame width so the stroke stays inside the rectangle: width 2
// insets by 1. Frame sides play no part here; only a transparent frame colour removes the outline.
void DrawShape(QPainter &p, const Node &node, const QRectF &r)
{
    static const QStringList shapes = {QStringLiteral("skRectangle"), QStringLiteral("skRoundRectangle"),
                                       QStringLiteral("skEllipse"),   QStringLiteral("skTriangle"),
                                       QStringLiteral("skDiamond"),   QStringLiteral("skDiagonal1"),
                                       QStringLiteral("skDiagonal2")};
    const FrameSpec frame = FrameOf(node);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(frame.color.alpha() ? StrokeOf(node) : QPen(Qt::NoPen));
    const QColor fill = FillColor(node);
    p.setBrush(fill.alpha() ? QBrush(fill) : QBrush(Qt::NoBrush));
    const double half = frame.width / 2;
    const QRectF s = r.adjusted(half, half, -half, -half);
    switch (Enum(node, u"Shape", shapes, 0)) {
    case 1: {
        const double curve = Num(node, u"Curve", 0);
        // The radius is Curve × 10, else a quarter of the shorter side, capped at half of it. In a
        // 100 × 40 box that is 10 without a curve, and 20 rather than 30 with Curve 3.
        double radius = curve > 0 ? curve * 10 : std::min(s.width(), s.height()) / 4;
        radius = std::min(radius, std::min(s.width(), s.height()) / 2);
        p.drawRoundedRect(s, radius, radius);
        break;
    }
    case 2:
        p.drawEllipse(s);
        break;
    case 3:
        p.drawPolygon(QPolygonF{QPointF(s.center().x(), s.top()), s.bottomRight(), s.bottomLeft()});
        break;
    case 4:
        p.drawPolygon(QPolygonF{QPointF(s.center().x(), s.top()), QPointF(s.right(), s.center().y()),
                                QPointF(s.center().x(), s.bottom()), QPointF(s.left(), s.center().y())});
        break;
    case 5:
        p.drawLine(s.bottomLeft(), s.topRight());
        break;
    case 6:
        p.drawLine(s.topLeft(), s.bottomRight());
        break;
    default:
        p.drawRect(s);
        break;
    }
    p.restore();
}

// Style indices: 0 horizontal, 1 vertical, 2 elliptic, 3 rectangle, 4 vertical centre, 5
// horizontal centre. The frame is drawn over the gradient.
void DrawGradient(QPainter &p, const Node &node, const QRectF &r)
{
    static const QStringList styles = {QStringLiteral("gsHorizontal"), QStringLiteral("gsVertical"),
                                       QStringLiteral("gsElliptic"),   QStringLiteral("gsRectangle"),
                                       QStringLiteral("gsVertCenter"), QStringLiteral("gsHorizCenter")};
    const QColor begin = Colour(node, u"BeginColor", Qt::white);
    const QColor end = Colour(node, u"EndColor", ColorFromInt(8421504));
    const int style = Enum(node, u"Style", styles, 0);
    p.save();
    if (style == 3) {
        // Rectangles shrinking toward the middle, outer Begin to inner End.
        const int steps = std::clamp(int(std::min(r.width(), r.height()) / 2), 1, 128);
        for (int i = 0; i < steps; ++i) {
            const double t = double(i) / steps;
            const QColor c = QColor::fromRgbF(begin.redF() + (end.redF() - begin.redF()) * t,
                                              begin.greenF() + (end.greenF() - begin.greenF()) * t,
                                              begin.blueF() + (end.blueF() - begin.blueF()) * t);
            const double dx = r.width() / 2 * t, dy = r.height() / 2 * t;
            p.fillRect(r.adjusted(dx, dy, -dx, -dy), c);
        }
    } else {
        QGradient gradient;
        switch (style) {
        case 1:
        case 4:
            // Styles 1 and 4 run top to bottom; styles 0 and 5 fall to the default, left to right.
            gradient = QLinearGradient(r.topLeft(), r.bottomLeft());
            break;
        case 2: {
            // Bounding-box mode fits the radial gradient to the rectangle, with End at the centre
            // and Begin at the edge.
            QRadialGradient radial(QPointF(0.5, 0.5), 0.5);
            radial.setCoordinateMode(QGradient::ObjectBoundingMode);
            gradient = radial;
            break;
        }
        default:
            gradient = QLinearGradient(r.topLeft(), r.topRight());
            break;
        }
        if (style == 2) {
            gradient.setColorAt(0, end);
            gradient.setColorAt(1, begin);
        } else if (style == 4 || style == 5) {
            gradient.setColorAt(0, begin);
            gradient.setColorAt(0.5, end);
            gradient.setColorAt(1, begin);
        } else {
            gradient.setColorAt(0, begin);
            gradient.setColorAt(1, end);
        }
        p.fillRect(r, gradient);
    }
    p.restore();
    DrawFrame(p, r, FrameOf(node));
}

} // namespace

// Hidden objects are skipped except in design mode. Reports, pages, bands and other nodes draw
// nothing here.
void DrawView(QPainter &p, const Node &object, const QRectF &rect, const DrawOptions &options)
{
    if (!Flag(object, u"Visible", true) && !options.design)
        return;
    switch (KindOf(object)) {
    case Kind::Memo:
        DrawMemo(p, object, rect, options);
        break;
    case Kind::Picture:
        DrawPicture(p, object, rect, options);
        break;
    case Kind::Line:
        DrawLine(p, object, rect);
        break;
    case Kind::Shape:
        DrawShape(p, object, rect);
        break;
    case Kind::Gradient:
        DrawGradient(p, object, rect);
        break;
    case Kind::OtherView:
        // Objects of kinds this program does not draw keep their place and frame.
        FillBackground(p, object, rect);
        if (options.design)
            DrawPlaceholder(p, object, rect, object.name() + u'\n' + object.tag);
        DrawFrame(p, rect, FrameOf(object));
        break;
    default:
        break;
    }
}

// Fills the printable area with the page Color, then draws the back picture stretched over it,
// ignoring the picture's aspect ratio. The decode is cached on the page node, whose cache may be
// filled from a const node.
void DrawPageBackground(QPainter &p, const Node &page, const QRectF &printable)
{
    const QColor colour = Colour(page, u"Color", Qt::transparent);
    if (colour.alpha() > 0)
        p.fillRect(printable, colour);
    const QString back = page.value(u"BackPicture.PropData");
    if (!back.isEmpty()) {
        QImage image = page.cachedPicture(u"BackPicture.PropData");
        if (image.isNull()) {
            image = DecodePropData(back);
            page.cachePicture(u"BackPicture.PropData", image);
        }
        if (!image.isNull()) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(printable, image);
            p.restore();
        }
    }
    DrawFrame(p, printable, FrameOf(page));
}

} // namespace report
