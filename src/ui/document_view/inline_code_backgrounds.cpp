/*
 * Walks the code spans that touch the visible range, splits each by block and then by line, and
 * draws one rounded rectangle per piece. Horizontal edges come from the text layout's cursor
 * positions, vertical ones from the code's own font metrics around the baseline. The spans must be
 * in document order, as the search and the early end of the loop rely on it.
 */
#include "inline_code_backgrounds.h"

#include "layout_pump.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

void InlineCodeBackgrounds::paint(QPainter& painter, const QTextDocument& document,
                                  const std::vector<InlineCodeSpan>& spans, const QRectF& visible, QPointF offset,
                                  const DocumentStyle& style) {
    if (spans.empty())
        return;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    QPaintDevice* device = layout->paintDevice();
    const qreal scale = device ? device->logicalDpiY() / 96.0 : 1.0;
    const int firstVisible = LayoutPump::positionAtHeight(document, visible.top());
    const QTextBlock lastBlock = document.findBlock(LayoutPump::positionAtHeight(document, visible.bottom()));
    const int lastVisible = lastBlock.position() + lastBlock.length() - 1;
    const qreal radius = bodyPixels(document.defaultFont()) * DocumentStyle::codeRadius * scale;
    // Pen, brush and antialiasing are changed below; the restore at the end gives them back to the
    // caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.inlineCodeBackground);
    auto it = std::lower_bound(spans.begin(), spans.end(), firstVisible,
                               [](const InlineCodeSpan& span, int p) { return span.end < p; });
    for (; it != spans.end() && it->start <= lastVisible; ++it) {
        // QTextCursor takes a non-const document; it is only read through here.
        QTextCursor at(const_cast<QTextDocument*>(&document));
        // A cursor reports the format of the character before it, so one past the start gives that
        // of the first code character.
        at.setPosition(it->start + 1);
        const QTextCharFormat format = at.charFormat();
        const QFontMetricsF metrics(format.font(), device);
        const qreal across = inlineCodePadding(format) * scale;
        const qreal along = inlineCodePaddingAlong(format) * scale;
        for (QTextBlock block = document.findBlock(it->start); block.isValid() && block.position() < it->end;
             block = block.next()) {
            const QTextLayout* lines = block.layout();
            if (!block.isVisible() || !lines || lines->lineCount() == 0)
                continue;
            const QPointF origin = layout->blockBoundingRect(block).topLeft();
            const int from = std::max(it->start, block.position()) - block.position();
            // Both ends are relative to the block, without its separator. A span 10 to 30 in a
            // block at 20 of length 15 gives 0 to 10.
            const int to = std::min(it->end, block.position() + block.length() - 1) - block.position();
            for (int i = lines->lineForTextPosition(from).lineNumber(); i >= 0 && i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const int a = std::max(from, line.textStart());
                const int b = std::min(to, line.textStart() + line.textLength());
                // This line starts at or past the end of the code, so the later ones do too.
                if (a >= b)
                    break;
                // Code written right to left runs from its right end; the room
                // before it is on that side.
                const qreal start = line.cursorToX(a);
                const qreal end = line.cursorToX(b);
                // Only the piece that begins the code in this block gets the room; wrapped lines
                // start flush.
                const qreal room = a == from ? across : 0;
                // With room 4, code from x 50 to 90 covers 46 to 90; right to left, from 90 to 50,
                // it covers 50 to 94.
                const qreal left = start <= end ? start - room : end;
                const qreal right = start <= end ? end : start + room;
                // Measured from the baseline, so that taller text on the same line does not
                // stretch the background.
                const qreal baseline = line.y() + line.ascent();
                const QRectF area(QPointF(left, baseline - metrics.ascent() - along),
                                  QPointF(right, baseline + metrics.descent() + along));
                // Line coordinates are relative to the block's layout, so the block's origin is
                // added before the offset.
                painter.drawRoundedRect(area.translated(origin + offset), radius, radius);
            }
        }
    }
    painter.restore();
}
