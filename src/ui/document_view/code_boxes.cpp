/*
 * Works out where the boxes behind a document's code blocks lie and paints them as rounded
 * rectangles. Both entry points that measure boxes first turn the visible area into a range of
 * text positions, then measure lines at a block's two ends within that range, so a long block
 * costs no more than a short one. Nothing is kept between calls: geometry comes from the
 * document's layout each time. The block list must be sorted by position without overlaps, because
 * it is searched by bisection.
 */
#include "code_boxes.h"

#include "layout_pump.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace {

// The rectangle of the lines of the block holding `position`, between its
// margins. Lines that keep their columns may reach past the right one.
QRectF linesRect(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    const QRectF placed = document.documentLayout()->blockBoundingRect(block);
    const QRectF lines = block.layout()->boundingRect();
    const qreal left = placed.left() + lines.left();
    // Unwrapped lines take their right edge from the column, not from their text: with a column
    // ending at 700 and a right margin of 20, the box's lines end at 680 however long the code is.
    const qreal right = block.blockFormat().nonBreakableLines()
                            ? CodeBoxes::columnRight(document) - block.blockFormat().rightMargin()
                            : left + lines.width();
    return QRectF(left, placed.top(), right - left, placed.height());
}

// Printing lays margins out in the device's resolution.
qreal deviceScale(const QTextDocument& document) {
    const QPaintDevice* device = document.documentLayout()->paintDevice();
    // On a 1200 dpi printer this gives 12.5; without a paint device, sizes stay as they are.
    return device ? device->logicalDpiY() / 96.0 : 1.0;
}

} // namespace

qreal CodeBoxes::columnRight(const QTextDocument& document) {
    // A document without a set text width reports a negative one, so its laid-out size is used
    // instead.
    const qreal width = document.textWidth() > 0 ? document.textWidth() : document.size().width();
    return width - document.rootFrame()->frameFormat().rightMargin();
}

int CodeBoxes::indexAt(const std::vector<CodeBlockSpan>& blocks, int position) {
    // The first block starting after the position is found, so the one before it is the sole
    // candidate. With blocks 10–20 and 40–50, position 20 gives index 0, as ends are inclusive,
    // and 30 gives -1.
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), position,
                                        [](int p, const CodeBlockSpan& block) { return p < block.start; });
    if (position < 0 || after == blocks.begin() || position > std::prev(after)->end)
        return -1;
    return int(std::prev(after) - blocks.begin());
}

namespace {

// The laid-out blocks that reach into `visible`: from the start of the first
// to the end of the last.
std::pair<int, int> visibleRange(const QTextDocument& document, const QRectF& visible) {
    const QTextBlock last = document.findBlock(LayoutPump::positionAtHeight(document, visible.bottom()));
    // length() counts the block's closing separator, so a block at 100 with length 11 ends at 110.
    return {LayoutPump::positionAtHeight(document, visible.top()), last.position() + last.length() - 1};
}

QRectF boxIn(const QTextDocument& document, const CodeBlockSpan& block, const QRectF& visible,
             std::pair<int, int> range) {
    const auto [firstVisible, lastVisible] = range;
    if (block.start > lastVisible || block.end < firstVisible || !document.findBlock(block.start).isVisible())
        return {};
    const qreal inset = codeBoxPadding(document.defaultFont()) * deviceScale(document);
    const QRectF first = linesRect(document, std::max(block.start, firstVisible));
    if (first.isEmpty())
        return {};
    // An end out of view is put one inset beyond the visible area, so no false edge shows there:
    // for a view from 1000 to 1600 and an inset of 8, a block passing right through gets 992 to
    // 1608.
    const qreal top = block.start >= firstVisible ? first.top() - inset : visible.top() - inset;
    const qreal bottom =
        block.end <= lastVisible ? linesRect(document, block.end).bottom() + inset : visible.bottom() + inset;
    return QRectF(QPointF(first.left() - inset, top), QPointF(first.right() + inset, bottom));
}

} // namespace

QRectF CodeBoxes::box(const QTextDocument& document, const CodeBlockSpan& block, const QRectF& visible) {
    return boxIn(document, block, visible, visibleRange(document, visible));
}

void CodeBoxes::paint(QPainter& painter, const QTextDocument& document, const std::vector<CodeBlockSpan>& blocks,
                      const QRectF& visible, QPointF offset, const DocumentStyle& style) {
    if (blocks.empty())
        return;
    // Worked out once here and shared by all the boxes, where box() does it for its single block.
    const std::pair<int, int> range = visibleRange(document, visible);
    const qreal radius = bodyPixels(document.defaultFont()) * DocumentStyle::codeRadius * deviceScale(document);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.codeBackground);
    // Skips the blocks that end above the view; the loop then stops at the first one starting
    // below it.
    auto it = std::lower_bound(blocks.begin(), blocks.end(), range.first,
                               [](const CodeBlockSpan& block, int p) { return block.end < p; });
    for (; it != blocks.end() && it->start <= range.second; ++it) {
        const QRectF area = boxIn(document, *it, visible, range);
        if (area.isEmpty())
            continue;
        painter.drawRoundedRect(area.translated(offset), radius, radius);
    }
    painter.restore();
}
