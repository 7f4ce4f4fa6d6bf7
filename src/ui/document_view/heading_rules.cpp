/*
 * Finds the visible range as text positions, then walks the sorted headings from there and fills
 * one thin rectangle for each first- or second-level heading. LayoutPump turns the view's top and
 * bottom into positions, and the document's layout gives the block geometry. Nothing is kept
 * between calls.
 */
#include "heading_rules.h"

#include "layout_pump.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

void HeadingRules::paint(QPainter& painter, const QTextDocument& document, const std::vector<HeadingSpan>& headings,
                         const QRectF& visible, QPointF offset, const DocumentStyle& style) {
    if (headings.empty())
        return;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // Printing lays margins out in the device's resolution.
    const QPaintDevice* device = layout->paintDevice();
    // Style sizes are in pixels at 96 dpi: a 192 dpi device gives 2.0, no device 1.0.
    const qreal scale = device ? device->logicalDpiY() / 96.0 : 1.0;
    const int firstVisible = LayoutPump::positionAtHeight(document, visible.top());
    const QTextBlock lastBlock = document.findBlock(LayoutPump::positionAtHeight(document, visible.bottom()));
    // The block's length counts its separator, so a block at 100 of length 20 ends at 119.
    const int lastVisible = lastBlock.position() + lastBlock.length() - 1;
    const QTextFrameFormat margins = document.rootFrame()->frameFormat();
    // An unset text width is negative; the document's laid-out width stands in.
    const qreal right =
        (document.textWidth() > 0 ? document.textWidth() : document.size().width()) - margins.rightMargin();
    const qreal thickness = style.headingRuleThickness() * scale;
    // A heading's rule lies below its block: one above the view may reach into it.
    auto it = std::lower_bound(headings.begin(), headings.end(), firstVisible,
                               [](const HeadingSpan& heading, int p) { return heading.position < p; });
    if (it != headings.begin())
        --it;
    for (; it != headings.end() && it->position <= lastVisible; ++it) {
        if (it->level > 2)
            continue;
        const QTextBlock block = document.findBlock(it->position);
        // A hidden block or one without lines has no place to hang a rule from.
        if (!block.isVisible() || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QRectF lines = layout->blockBoundingRect(block);
        // The level is used directly as the index into headingScale.
        const qreal size = bodyPixels(document.defaultFont()) * DocumentStyle::headingScale[it->level];
        const qreal top = lines.bottom() + DocumentStyle::headingRuleOffset(std::round(size)) * scale;
        const QTextBlockFormat format = block.blockFormat();
        const qreal left = lines.left() + (format.leftMargin() + format.indent() * document.indentWidth()) * scale;
        painter.fillRect(QRectF(QPointF(left, top), QPointF(right, top + thickness)).translated(offset),
                         style.headingRule);
    }
}
