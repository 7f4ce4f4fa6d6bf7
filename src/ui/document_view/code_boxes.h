#pragma once

#include "markdown_document_builder.h"

#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;
class QTextDocument;

// The boxes of a document's code blocks, whose lines the builder lays out as
// indented blocks: where they lie, and their painting on screen and on
// printed pages alike.
class CodeBoxes {
public:
    // The right edge of the column a document's top-level blocks are laid
    // out in (the root frame's margins: printing widens them to the page's).
    static qreal columnRight(const QTextDocument& document);
    // The index of the code block holding `position`, or -1.
    static int indexAt(const std::vector<CodeBlockSpan>& blocks, int position);
    // Where `block`'s box lies in document coordinates, as far as it reaches
    // into `visible`: ends off it are not measured, as a long block would have
    // to be laid out to its end. Empty while hidden or not laid out.
    static QRectF box(const QTextDocument& document, const CodeBlockSpan& block, const QRectF& visible);
    // Paints the boxes that reach into `visible` (document coordinates) under
    // the text; `offset` maps document coordinates to the painter's.
    static void paint(QPainter& painter, const QTextDocument& document, const std::vector<CodeBlockSpan>& blocks,
                      const QRectF& visible, QPointF offset, const DocumentStyle& style);
};
