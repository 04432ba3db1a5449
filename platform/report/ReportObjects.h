#pragma once

#include "ReportGraphic.h"
#include "ReportNode.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QRectF>

namespace report {

enum class Kind { Report, Page, Band, Memo, Picture, Line, Shape, Gradient, OtherView, Other };
Kind KindOf(const Node &node);
bool IsView(const Node &node); // something drawn on a page: memo, picture, line, shape, gradient, others
QString KindName(Kind kind);   // "memo", "picture" ... for messages

enum class BandType {
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    ColumnHeader,
    ColumnFooter,
    Header,
    Footer,
    MasterData,
    DetailData,
    SubdetailData,
    GroupHeader,
    GroupFooter,
    Child,
    Overlay,
    Other,
};
BandType BandTypeOf(const Node &band);

// Left, Top, Width and Height in units; for an object, relative to its band (or to the page's
// printable area when it lies on the page itself).
QRectF Bounds(const Node &node);
void SetBounds(Node &node, const QRectF &bounds);

// Where `node` stands in the designer's view of its page: bands at their own Top, objects inside.
QRectF DesignBounds(const Node &node);

struct PageSetup {
    double widthMm = 210, heightMm = 297;
    QMarginsF marginsMm{10, 10, 10, 10};
    int paperSize = 9;
    bool landscape = false;
    QSizeF printableSize() const; // in units
    QSizeF paperSize96() const;   // in units
};
PageSetup PageSetupOf(const Node &page);
Node *PageOf(Node *node);

// The font an object prints with, inherited band → page when its ParentFont is on.
struct FontSpec {
    QString name = QStringLiteral("Arial");
    double height = -13; // negative: em height in units
    QColor color = Qt::black;
    int style = 0; // 1 bold, 2 italic, 4 underline, 8 strikeout
    QFont toFont() const;
};
FontSpec FontOf(const Node &node);
void SetFont(Node &node, const FontSpec &font); // also switches ParentFont off

QColor FillColor(const Node &node); // Fill.BackColor or Color; transparent when none

struct FrameSpec {
    int sides = 0; // left 1, right 2, top 4, bottom 8
    double width = 1;
    QColor color = Qt::black;
    Qt::PenStyle style = Qt::SolidLine;
    bool doubleLine = false;
};
FrameSpec FrameOf(const Node &node);

// A memo (TfrxMemoView, TfrxSysMemoView). Text newlines are "\n" here, CR LF in the file.
class MemoView {
public:
    explicit MemoView(Node *node) : node(node) {}
    QString Text() const;
    void SetText(const QString &text);
    Node *node;
};

// A picture object.
class PictureView {
public:
    explicit PictureView(Node *node) : node(node) {}
    // The stored picture: a file link when it names a readable file, else the embedded one.
    QImage Image() const;
    bool HasPicture() const;
    // The picture's own size in pixels (a JPEG's from its header).
    QSize NaturalSize() const;
    // The picture for drawing at `wanted` device pixels (screen or printer): a JPEG, embedded or
    // linked, decoded at 1/2, 1/4 or 1/8 when that still covers them or when the whole picture is
    // beyond the pixel budget (kept for the next drawing), else the full picture.
    QImage ImageFor(const QSize &wanted) const;
    // Loads a picture file into the object (kind by extension); raises Error naming the file.
    void LoadFromFile(const QString &path);
    void Assign(const Graphic &graphic, const QImage &decoded);
    void Clear();
    Node *node;
};

// The typed views the print command relies on: an object of another class raises Error.
MemoView AsMemo(Node *node);
PictureView AsPicture(Node *node);

} // namespace report
