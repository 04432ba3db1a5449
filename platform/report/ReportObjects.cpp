/*
 * Gives typed meaning to the raw template nodes: it sorts a node into a Kind or BandType by its
 * tag, reads and writes geometry, page setup, fonts, fills and frames through the attribute
 * helpers, and wraps memo and picture nodes in small views. Font lookup climbs the parent chain
 * while ParentFont is on, and DesignBounds uses the parent band or page to place a node.
 * PictureView keeps its decoded images in the node's own picture cache, per attribute and
 * reduction, so repeated draws reuse one decode; the cache is refilled after setGraphic because
 * changing the attribute drops it. AsMemo and AsPicture raise Error on a node of any other kind.
 */
#include "ReportObjects.h"

#include "ReportValues.h"

#include "platform/core/Error.h"

#include "platform/imaging/PageCodec.h"

#include <QFileInfo>

namespace report {

// Exact tags are tested first, then the band table, and only then the Tfrx…View suffix test, so a
// memo or picture tag never falls into OtherView. A tag matching nothing is Other.
Kind KindOf(const Node &node)
{
    const QString &t = node.tag;
    if (t == u"TfrxReport")
        return Kind::Report;
    if (t == u"TfrxReportPage")
        return Kind::Page;
    if (t == u"TfrxMemoView" || t == u"TfrxSysMemoView")
        return Kind::Memo;
    if (t == u"TfrxPictureView")
        return Kind::Picture;
    if (t == u"TfrxLineView")
        return Kind::Line;
    if (t == u"TfrxShapeView")
        return Kind::Shape;
    if (t == u"TfrxGradientView")
        return Kind::Gradient;
    if (BandTypeOf(node) != BandType::Other)
        return Kind::Band;
    if (t.startsWith(u"Tfrx") && t.endsWith(u"View"))
        return Kind::OtherView;
    return Kind::Other;
}

// Report, Page, Band and Other are not views; every view kind, including ones this program does
// not draw, is.
bool IsView(const Node &node)
{
    switch (KindOf(node)) {
    case Kind::Memo:
    case Kind::Picture:
    case Kind::Line:
    case Kind::Shape:
    case Kind::Gradient:
    case Kind::OtherView:
        return true;
    default:
        return false;
    }
}

// OtherView and Other share the generic word "object", since messages have no better name for
// them.
QString KindName(Kind kind)
{
    switch (kind) {
    case Kind::Report:
        return QStringLiteral("report");
    case Kind::Page:
        return QStringLiteral("page");
    case Kind::Band:
        return QStringLiteral("band");
    case Kind::Memo:
        return QStringLiteral("memo");
    case Kind::Picture:
        return QStringLiteral("picture");
    case Kind::Line:
        return QStringLiteral("line");
    case Kind::Shape:
        return QStringLiteral("shape");
    case Kind::Gradient:
        return QStringLiteral("gradient");
    case Kind::OtherView:
    case Kind::Other:
        break;
    }
    return QStringLiteral("object");
}

// A case-sensitive linear scan; the three TfrxDataBand tags share SubdetailData with
// TfrxSubdetailData. BandType::Other is what tells KindOf a node is not a band.
BandType BandTypeOf(const Node &band)
{
    static const QList<QPair<QString, BandType>> types = {
        {QStringLiteral("TfrxReportTitle"), BandType::ReportTitle},
        {QStringLiteral("TfrxReportSummary"), BandType::ReportSummary},
        {QStringLiteral("TfrxPageHeader"), BandType::PageHeader},
        {QStringLiteral("TfrxPageFooter"), BandType::PageFooter},
        {QStringLiteral("TfrxColumnHeader"), BandType::ColumnHeader},
        {QStringLiteral("TfrxColumnFooter"), BandType::ColumnFooter},
        {QStringLiteral("TfrxHeader"), BandType::Header},
        {QStringLiteral("TfrxFooter"), BandType::Footer},
        {QStringLiteral("TfrxMasterData"), BandType::MasterData},
        {QStringLiteral("TfrxDetailData"), BandType::DetailData},
        {QStringLiteral("TfrxSubdetailData"), BandType::SubdetailData},
        {QStringLiteral("TfrxDataBand4"), BandType::SubdetailData},
        {QStringLiteral("TfrxDataBand5"), BandType::SubdetailData},
        {QStringLiteral("TfrxDataBand6"), BandType::SubdetailData},
        {QStringLiteral("TfrxGroupHeader"), BandType::GroupHeader},
        {QStringLiteral("TfrxGroupFooter"), BandType::GroupFooter},
        {QStringLiteral("TfrxChild"), BandType::Child},
        {QStringLiteral("TfrxOverlay"), BandType::Overlay},
    };
    for (const auto &[tag, type] : types)
        if (band.tag == tag)
            return type;
    return BandType::Other;
}

// The four stored attributes as they are, with no conversion and no account of the parent;
// DesignBounds adds the band offset.
QRectF Bounds(const Node &node)
{
    return QRectF(Num(node, u"Left"), Num(node, u"Top"), Num(node, u"Width"), Num(node, u"Height"));
}

void SetBounds(Node &node, const QRectF &bounds)
{
    SetNum(node, QStringLiteral("Left"), bounds.left());
    SetNum(node, QStringLiteral("Top"), bounds.top());
    SetNum(node, QStringLiteral("Width"), bounds.width());
    SetNum(node, QStringLiteral("Height"), bounds.height());
}

// A band stored under a page takes x 0 and the page's printable width, so a band with a narrower
// stored Width still spans the page; a band without a parent keeps its stored rectangle.
QRectF DesignBounds(const Node &node)
{
    QRectF r = Bounds(node);
    if (KindOf(node) == Kind::Band) {
        // A band spans the printable width whatever width it stores.
        if (const Node *page = node.parent)
            r = QRectF(0, r.top(), PageSetupOf(*page).printableSize().width(), r.height());
        return r;
    }
    // Only y is shifted: a memo at Top 5 in a band at Top 100 stands at 105. Objects lying on a
    // page keep their stored rectangle.
    if (node.parent && KindOf(*node.parent) == Kind::Band)
        r.translate(0, Num(*node.parent, u"Top"));
    return r;
}

QSizeF PageSetup::printableSize() const
{
    // With the default page, 210 − 10 − 10 = 190 mm across and 297 − 10 − 10 = 277 mm down, each
    // times UnitsPerMm.
    return QSizeF((widthMm - marginsMm.left() - marginsMm.right()) * UnitsPerMm,
                  (heightMm - marginsMm.top() - marginsMm.bottom()) * UnitsPerMm);
}

QSizeF PageSetup::paperSize96() const
{
    return QSizeF(widthMm * UnitsPerMm, heightMm * UnitsPerMm);
}

// Width and height are taken as stored, not swapped for landscape; the Orientation flag is
// reported separately.
PageSetup PageSetupOf(const Node &page)
{
    PageSetup s;
    s.widthMm = Num(page, u"PaperWidth", 210);
    s.heightMm = Num(page, u"PaperHeight", 297);
    // A zero or negative paper size falls back to the default; the margins are used as stored.
    if (s.widthMm <= 0)
        s.widthMm = 210;
    if (s.heightMm <= 0)
        s.heightMm = 297;
    s.marginsMm = QMarginsF(Num(page, u"LeftMargin", 10), Num(page, u"TopMargin", 10), Num(page, u"RightMargin", 10),
                            Num(page, u"BottomMargin", 10));
    s.paperSize = Int(page, u"PaperSize", 9);
    s.landscape = page.value(u"Orientation") == u"poLandscape";
    return s;
}

// Starts with `node` itself, so a page returns itself; null when no page lies on the way up.
Node *PageOf(Node *node)
{
    while (node && KindOf(*node) != Kind::Page)
        node = node->parent;
    return node;
}

// Style bits 1, 2, 4 and 8 map to bold, italic, underline and strikeout; hinting is off so glyph
// widths do not change with the device.
QFont FontSpec::toFont() const
{
    QFont font(name);
    // Pixel sizes, so that the font keeps its size on a scaled printer painter.
    font.setPixelSize(std::max(1, int(std::lround(height < 0 ? -height : height * 0.8))));
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

namespace {

// Missing attributes keep FontSpec's defaults; a fully transparent colour is read as black so text
// never vanishes.
FontSpec OwnFont(const Node &node)
{
    FontSpec f;
    f.name = node.value(u"Font.Name", f.name);
    f.height = Num(node, u"Font.Height", f.height);
    f.color = Colour(node, u"Font.Color", f.color);
    if (f.color.alpha() == 0)
        f.color = Qt::black;
    f.style = Int(node, u"Font.Style", 0);
    return f;
}

} // namespace

// Recurses upward while ParentFont is on (on when absent), stopping at a page, the report or a
// node with no parent, whose own font is then used.
FontSpec FontOf(const Node &node)
{
    const Kind kind = KindOf(node);
    if (kind == Kind::Page || kind == Kind::Report || !node.parent)
        return OwnFont(node);
    if (!Flag(node, u"ParentFont", true))
        return OwnFont(node);
    return FontOf(*node.parent);
}

// Font.Charset is always written as "1", whatever was stored before.
void SetFont(Node &node, const FontSpec &font)
{
    node.set(QStringLiteral("ParentFont"), FormatBool(false));
    node.set(QStringLiteral("Font.Name"), font.name);
    node.set(QStringLiteral("Font.Height"), FormatFloat(font.height));
    node.set(QStringLiteral("Font.Color"), FormatColor(font.color));
    node.set(QStringLiteral("Font.Style"), QString::number(font.style));
    node.set(QStringLiteral("Font.Charset"), QStringLiteral("1"));
}

// Fill.BackColor wins whenever present, even if its value is transparent; Color is read only when
// it is absent.
QColor FillColor(const Node &node)
{
    if (node.has(u"Fill.BackColor"))
        return Colour(node, u"Fill.BackColor", Qt::transparent);
    return Colour(node, u"Color", Qt::transparent);
}

// Frame.Typ is read as a number or, failing that, as names; "ftLeft, ftBottom" gives 1 | 8 = 9,
// and the names' list order matches FrameSpec's left 1, right 2, top 4, bottom 8.
FrameSpec FrameOf(const Node &node)
{
    FrameSpec f;
    const QString typ = node.value(u"Frame.Typ");
    bool ok = false;
    f.sides = typ.trimmed().toInt(&ok);
    if (!ok) { // also as a set of names: "ftLeft, ftTop"
        f.sides = 0;
        const QStringList names = {QStringLiteral("ftLeft"), QStringLiteral("ftRight"), QStringLiteral("ftTop"),
                                   QStringLiteral("ftBottom")};
        for (int i = 0; i < names.size(); ++i)
            if (typ.contains(names[i], Qt::CaseInsensitive))
                f.sides |= 1 << i;
    }
    f.width = Num(node, u"Frame.Width", 1);
    f.color = Colour(node, u"Frame.Color", Qt::black);
    static const QStringList styles = {QStringLiteral("fsSolid"),      QStringLiteral("fsDash"),
                                       QStringLiteral("fsDot"),        QStringLiteral("fsDashDot"),
                                       QStringLiteral("fsDashDotDot"), QStringLiteral("fsDouble")};
    // Index 0 and anything unmatched keep the solid pen; fsDouble keeps a solid pen and only sets
    // doubleLine.
    switch (Enum(node, u"Frame.Style", styles, 0)) {
    case 1:
        f.style = Qt::DashLine;
        break;
    case 2:
        f.style = Qt::DotLine;
        break;
    case 3:
        f.style = Qt::DashDotLine;
        break;
    case 4:
        f.style = Qt::DashDotDotLine;
        break;
    case 5:
        f.doubleLine = true;
        break;
    default:
        break;
    }
    return f;
}

// Text is preferred to Memo.Text; CR LF and a lone CR both become LF.
QString MemoView::Text() const
{
    QString text = node->has(u"Text") ? node->value(u"Text") : node->value(u"Memo.Text");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// "a\r\nb\n" becomes "a\nb\n", then "a\nb" once the closing breaks are dropped, and is stored as
// "a\r\nb". Memo.Text is removed so that Text() reads the value written here.
void MemoView::SetText(const QString &text)
{
    QString stored = text;
    stored.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    stored.replace(u'\r', u'\n');
    while (stored.endsWith(u'\n'))
        stored.chop(1); // the format strips the closing line break
    stored.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    node->remove(u"Memo.Text");
    node->set(QStringLiteral("Text"), stored);
}

// A link is used only when it names an existing file. When its load fails or gives nothing, the
// embedded picture is used instead.
QImage PictureView::Image() const
{
    const QString link = node->value(u"FileLink");
    if (!link.isEmpty()) {
        QImage cached = node->cachedPicture(u"FileLink");
        if (cached.isNull() && QFileInfo(link).isFile()) {
            try {
                LoadPictureFile(link, &cached);
            } catch (const Error &) {
                cached = QImage(); // a link to nothing is an empty picture
            }
            // Only a non-null result is cached, so a failed load is tried again on the next call.
            if (!cached.isNull())
                node->cachePicture(u"FileLink", cached);
        }
        if (!cached.isNull())
            return cached;
    }
    QImage image = node->cachedPicture(u"Picture.PropData");
    if (image.isNull()) {
        // No graphic behind the attribute gives a null image, which HasPicture reports as no
        // picture.
        if (const auto graphic = node->graphic(u"Picture.PropData"))
            image = DecodeGraphic(*graphic);
        if (!image.isNull())
            node->cachePicture(u"Picture.PropData", image);
    }
    return image;
}

namespace {

// The same test Image applies, so both pick the same source for a node.
bool UsesFileLink(const Node &node)
{
    const QString link = node.value(u"FileLink");
    return !link.isEmpty() && QFileInfo(link).isFile();
}

} // namespace

// Avoids a full decode where it can. A linked file's header size is tried first; for the embedded
// picture, a cached full decode, then a JPEG header. Anything else falls through to Image(), whose
// decode is then cached.
QSize PictureView::NaturalSize() const
{
    if (UsesFileLink(*node)) {
        // A linked page's size from its header: a page too big to decode whole still has one.
        const QSize declared = PageCodec::DeclaredSizeOfFile(node->value(u"FileLink"));
        if (declared.isValid())
            return declared;
    } else {
        const QImage full = node->cachedPicture(u"Picture.PropData");
        if (!full.isNull())
            return full.size();
        const auto graphic = node->graphic(u"Picture.PropData");
        if (!graphic)
            return {};
        if (graphic->kind == GraphicKind::Jpeg) {
            const QSize size = PageCodec::DeclaredSize(graphic->data);
            if (size.isValid())
                return size;
        }
    }
    return Image().size();
}

namespace {

// The DCT scale for drawing a JPEG of `natural` pixels at `wanted` device pixels: the smallest
// decode that still has a pixel for every pixel drawn, and never one beyond the pixel budget.
int ReductionFor(const QSize &natural, const QSize &wanted)
{
    // Takes the coarser of the two scales, so the pixel budget overrides a request for detail.
    return std::max(PageCodec::ScaleCovering(natural, wanted), PageCodec::ScaleWithinBudget(natural));
}

} // namespace

// A cached full decode always wins, whatever size is wanted. Reduced decodes are cached per
// reduction beside it, and a reduction of 1 routes to Image() so the full decode is cached once.
QImage PictureView::ImageFor(const QSize &wanted) const
{
    if (UsesFileLink(*node)) {
        const QString link = node->value(u"FileLink");
        const QImage full = node->cachedPicture(u"FileLink");
        if (!full.isNull())
            return full;
        const int reduction = ReductionFor(PageCodec::DeclaredSizeOfFile(link), wanted);
        if (reduction == 1)
            return Image();
        QImage image = node->cachedPicture(u"FileLink", reduction);
        if (image.isNull()) {
            try {
                LoadPictureFile(link, &image, reduction);
            } catch (const Error &) {
                // Unlike Image(), a failing link here gives an empty picture rather than the
                // embedded one.
                return QImage(); // a link to nothing is an empty picture
            }
            node->cachePicture(u"FileLink", image, reduction);
        }
        return image;
    }
    const QImage full = node->cachedPicture(u"Picture.PropData");
    if (!full.isNull())
        return full;
    const auto graphic = node->graphic(u"Picture.PropData");
    // Only an embedded JPEG can be decoded reduced; other kinds get the full image.
    if (!graphic || graphic->kind != GraphicKind::Jpeg)
        return Image();
    const int reduction = ReductionFor(PageCodec::DeclaredSize(graphic->data), wanted);
    if (reduction == 1)
        return Image();
    QImage image = node->cachedPicture(u"Picture.PropData", reduction);
    if (image.isNull()) {
        try {
            image = PageCodec::DecodeJpeg(graphic->data, reduction);
        } catch (const Error &) {
            // A failed reduced decode falls back to the full picture.
            return Image();
        }
        node->cachePicture(u"Picture.PropData", image, reduction);
    }
    return image;
}

bool PictureView::HasPicture() const
{
    return !Image().isNull();
}

// If the file cannot be read, LoadPictureFile raises before the node is touched, so the object
// keeps its old picture.
void PictureView::LoadFromFile(const QString &path)
{
    // A JPEG page is checked by decoding it at 1/8, which reads all of it; the full decode waits
    // until something prints at full size.
    QImage image;
    const Graphic graphic = LoadPictureFile(path, &image, 8);
    node->remove(u"FileLink"); // the picture now lives in the object
    node->setGraphic(QStringLiteral("Picture.PropData"), graphic);
    // The cache is filled after setGraphic, since changing the attribute drops the cached
    // pictures; a JPEG is cached as the 1/8 decode, any other kind as the full picture.
    node->cachePicture(u"Picture.PropData", image, graphic.kind == GraphicKind::Jpeg ? 8 : 1);
}

void PictureView::Assign(const Graphic &graphic, const QImage &decoded)
{
    node->remove(u"FileLink"); // the picture now lives in the object
    node->setGraphic(QStringLiteral("Picture.PropData"), graphic);
    // With no decoded image given, the graphic is decoded here so the cache holds a full picture.
    node->cachePicture(u"Picture.PropData", decoded.isNull() ? DecodeGraphic(graphic) : decoded);
}

// With both attributes gone, Image() finds neither source and HasPicture turns false.
void PictureView::Clear()
{
    node->remove(u"Picture.PropData");
    node->remove(u"FileLink");
}

namespace {

// Names the object, its actual kind and tag, and the wanted kind; a null node gets its own
// message.
Error TypeError(const Node *node, Kind wanted)
{
    if (!node)
        return Error(QStringLiteral("The report has no object to use as a %1.").arg(KindName(wanted)));
    return Error(QStringLiteral("The report object \"%1\" is a %2 (%3), not a %4.")
                     .arg(node->name(), KindName(KindOf(*node)), node->tag, KindName(wanted)));
}

} // namespace

// TfrxSysMemoView passes too, since KindOf counts it as a memo.
MemoView AsMemo(Node *node)
{
    if (!node || KindOf(*node) != Kind::Memo)
        throw TypeError(node, Kind::Memo);
    return MemoView(node);
}

PictureView AsPicture(Node *node)
{
    if (!node || KindOf(*node) != Kind::Picture)
        throw TypeError(node, Kind::Picture);
    return PictureView(node);
}

} // namespace report
