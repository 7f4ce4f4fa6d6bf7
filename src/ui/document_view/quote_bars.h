#pragma once

#include "markdown_document_builder.h"

#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;
class QTextDocument;

// Paints the left bars of a document's blockquotes, which the
// builder lays out as indented blocks, on screen and on printed pages alike;
// a quote's bar runs past the boxes of its code blocks.
// Drawn under the text, only for quotes that reach into `visible` (document
// coordinates); `offset` maps document coordinates to the painter's.
class QuoteBars {
public:
    static void paint(QPainter& painter, const QTextDocument& document, const std::vector<QuoteSpan>& quotes,
                      const std::vector<CodeBlockSpan>& codeBlocks, const QRectF& visible, QPointF offset,
                      const DocumentStyle& style);
};
