/*
 * Turns places on the screen into positions in the text, and stretches of text into rectangles. A
 * viewport point is first moved into document coordinates, then given to the layout's hit test; a
 * height is answered by finding its block and searching that block's lines. The functions keep no
 * state: they read the scroll bars and the layout as they are at the call, so a result goes stale
 * once the view scrolls or the text is laid out anew.
 */
#include "document_position.h"

#include "layout_pump.h"
#include "sideways_scrolling.h"

#include <QAbstractTextDocumentLayout>
#include <QRectF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

QPointF documentPoint(const QTextEdit& view, const QPoint& viewportPosition) {
    const QPointF onPage =
        viewportPosition + QPointF(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
    const SidewaysScrolling* sideways = SidewaysScrolling::of(view);
    return sideways ? onPage + QPointF(sideways->offsetAt(onPage), 0) : onPage;
}

int documentPositionAt(const QTextEdit& view, const QPoint& viewportPosition, Qt::HitTestAccuracy accuracy) {
    return view.document()->documentLayout()->hitTest(documentPoint(view, viewportPosition), accuracy);
}

int linePositionAtHeight(const QTextDocument& document, double y) {
    const QTextBlock block = document.findBlock(LayoutPump::positionAtHeight(document, y));
    const QTextLayout* layout = block.layout();
    // Checked before the block's rectangle is asked for, since that would lay the block out; it
    // also keeps `high` from starting at -1.
    if (!layout || layout->lineCount() == 0)
        return block.position();
    const double top = document.documentLayout()->blockBoundingRect(block).top();
    int low = 0;
    int high = layout->lineCount() - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QTextLine line = layout->lineAt(middle);
        // Views scroll by whole pixels: a line that shows less than half of one is gone.
        if (top + line.y() + line.height() > y + 0.5)
            high = middle;
        else
            low = middle + 1;
    }
    return block.position() + layout->lineAt(low).textStart();
}

int topLinePosition(const QTextEdit& view, double below) {
    return linePositionAtHeight(*view.document(), view.verticalScrollBar()->value() + below);
}

QList<QRectF> textLineRects(const QTextDocument& document, int start, int end, bool onlyLaidOut) {
    QList<QRectF> lines;
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || (onlyLaidOut && layout->lineCount() == 0))
            continue;
        // Lays the block out. Its layout's position is within its table cell, if any.
        const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
        const int from = std::max(start, block.position()) - block.position();
        // A block's length counts its closing separator, which has no width on a line. For a block
        // at 10 of length 15, the range [12, 30) becomes [2, 14).
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            if (lineEnd <= from || lineStart >= to)
                continue;
            // In right-to-left text the later position lies further left, hence the min and abs
            // below.
            const qreal left = line.cursorToX(std::max(from, lineStart));
            const qreal right = line.cursorToX(std::min(to, lineEnd));
            lines << QRectF(std::min(left, right), line.y(), std::abs(right - left), line.height()).translated(origin);
        }
    }
    return lines;
}
