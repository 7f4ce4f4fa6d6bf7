#pragma once

#include "markdown_document_builder.h"

#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;
class QTextDocument;

// Paints the rounded background of inline code under each line it lies on,
// reaching into the room the builder leaves on its sides, on screen and on
// printed pages alike; only for code that reaches into `visible` (document
// coordinates); `offset` maps document coordinates to the painter's.
class InlineCodeBackgrounds {
public:
    static void paint(QPainter& painter, const QTextDocument& document, const std::vector<InlineCodeSpan>& spans,
                      const QRectF& visible, QPointF offset, const DocumentStyle& style);
};
