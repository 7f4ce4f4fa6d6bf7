#include "quote_bars.h"

#include "code_boxes.h"
#include "layout_pump.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace {

// The laid-out rectangle of what holds `position` directly in a top-level
// section: its block, or the whole code block or table it lies in.
QRectF outerRect(const QTextDocument& document, const std::vector<CodeBlockSpan>& codeBlocks, int position,
                 const QRectF& visible) {
    if (const int code = CodeBoxes::indexAt(codeBlocks, position); code >= 0) {
        if (const QRectF box = CodeBoxes::box(document, codeBlocks[size_t(code)], visible); !box.isEmpty())
            return box;
    }
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QTextBlock block = document.findBlock(position);
    QTextFrame* frame = QTextCursor(block).currentFrame();
    QTextFrame* outer = nullptr;
    // The root frame holds sections; a section holds the document's blocks and tables.
    while (frame && frame->parentFrame() && frame->parentFrame()->parentFrame()) {
        outer = frame;
        frame = frame->parentFrame();
    }
    return outer ? layout->frameBoundingRect(outer) : layout->blockBoundingRect(block);
}

} // namespace

void QuoteBars::paint(QPainter& painter, const QTextDocument& document, const std::vector<QuoteSpan>& quotes,
                      const std::vector<CodeBlockSpan>& codeBlocks, const QRectF& visible, QPointF offset,
                      const DocumentStyle& style) {
    if (quotes.empty())
        return;
    // The root frame's margins: printing widens them to the page's.
    const QTextFrameFormat margins = document.rootFrame()->frameFormat();
    const qreal left = margins.leftMargin();
    // (Not measured by the layout, which would lay the whole document out.)
    const qreal right =
        (document.textWidth() >= 0 ? document.textWidth() : document.pageSize().width()) - margins.rightMargin();
    const int firstVisible = LayoutPump::positionAtHeight(document, visible.top());
    const QTextBlock lastBlock = document.findBlock(LayoutPump::positionAtHeight(document, visible.bottom()));
    const int lastVisible = lastBlock.position() + lastBlock.length() - 1;
    const qreal barWidth = quoteBarPixels(document.defaultFont());
    for (const QuoteSpan& quote : quotes) {
        if (quote.start > lastVisible)
            break;
        if (quote.end <= quote.start || quote.end < firstVisible)
            continue;
        // Ends off screen are not measured: a long quote would have to be laid
        // out to its end. The painter clips the bar there anyway.
        const qreal top =
            quote.start >= firstVisible ? outerRect(document, codeBlocks, quote.start, visible).top() : visible.top();
        const qreal bottom = quote.end - 1 <= lastVisible
                                 ? outerRect(document, codeBlocks, quote.end - 1, visible).bottom()
                                 : visible.bottom();
        const qreal x = quote.rightToLeft ? right - quote.barLeft - barWidth : left + quote.barLeft;
        const QRectF bar(QPointF(x, top - quote.padding), QPointF(x + barWidth, bottom + quote.padding));
        painter.fillRect(bar.translated(offset), quote.barColor.isValid() ? quote.barColor : style.rule);
    }
}
