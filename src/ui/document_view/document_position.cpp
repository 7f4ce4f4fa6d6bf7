#include "document_position.h"

#include "layout_pump.h"
#include "sideways_scrolling.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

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
