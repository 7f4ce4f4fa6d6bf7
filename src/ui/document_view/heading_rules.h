#pragma once

#include "markdown_document_builder.h"

#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;
class QTextDocument;

// Paints the rule under the text of first- and second-level headings, in the
// room below them that the builder leaves (DocumentStyle::headingRuleOffset),
// on screen and on printed pages alike; only for headings that reach into
// `visible` (document coordinates); `offset` maps document coordinates to the painter's.
class HeadingRules {
public:
    static void paint(QPainter& painter, const QTextDocument& document, const std::vector<HeadingSpan>& headings,
                      const QRectF& visible, QPointF offset, const DocumentStyle& style);
};
