#pragma once

#include "ReportNode.h"

#include <QPainter>

namespace report {

// Draws template objects on a painter whose units are the template's (96-dpi pixels). The same
// code draws the prepared pages (preview, printer, PDF) and the designer's page, so what the
// designer shows is what prints.
struct DrawOptions {
    bool design = false;               // unresolved expressions, placeholders for empty pictures
    const QString *memoText = nullptr; // the memo's text after expressions, when prepared
    // For the screen: pictures smoothly scaled from a decode no larger than the pixels they cover.
    bool screen = false;
};

// `rect` is where the object stands on the painter.
void DrawView(QPainter &p, const Node &object, const QRectF &rect, const DrawOptions &options = {});

// The page's colour, background picture and frame inside the margins.
void DrawPageBackground(QPainter &p, const Node &page, const QRectF &printable);

} // namespace report
