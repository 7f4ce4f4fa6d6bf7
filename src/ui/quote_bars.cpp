/*
 * Paints a background and a left bar behind the quotes of a laid-out document. The character span
 * of a quote is turned into the rectangles of its first and last position, which together give one
 * area in document coordinates; `offset` moves it to where the painter draws. Quotes outside the
 * visible part are passed over.
 */
#include "quote_bars.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace {

// The laid-out rectangle of what holds `position` directly in a top-level
// section: its block, or the whole code block or table it lies in.
QRectF outerRect(const QTextDocument& document, int position) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QTextBlock block = document.findBlock(position);
    QTextFrame* frame = QTextCursor(block).currentFrame();
    QTextFrame* outer = nullptr;
    // The root frame holds sections; a section holds the document's blocks and frames.
    while (frame && frame->parentFrame() && frame->parentFrame()->parentFrame()) {
        // For a table directly in a section this runs once and keeps the table. For a plain block
        // the current frame is the section itself, the loop does not run, and `outer` stays null.
        outer = frame;
        frame = frame->parentFrame();
    }
    return outer ? layout->frameBoundingRect(outer) : layout->blockBoundingRect(block);
}

} // namespace

void QuoteBars::paint(QPainter& painter, const QTextDocument& document, const std::vector<QuoteSpan>& quotes,
                      const QRectF& visible, QPointF offset, const DocumentStyle& style) {
    if (quotes.empty())
        return;
    const int firstVisible = document.documentLayout()->hitTest(visible.topLeft(), Qt::FuzzyHit);
    const int lastVisible = document.documentLayout()->hitTest(visible.bottomRight(), Qt::FuzzyHit);
    // A font set in points reports a pixel size of -1, hence the two formulas: 16 px gives 7.2,
    // rounded to 7.
    const qreal padding =
        std::round(document.defaultFont().pixelSize() > 0 ? document.defaultFont().pixelSize() * 0.45
                                                          : document.defaultFont().pointSizeF() * 0.6);
    const qreal left = document.documentMargin();
    const qreal right = document.textWidth() > 0 ? document.textWidth() - document.documentMargin()
                                                 : document.size().width() - document.documentMargin();
    for (const QuoteSpan& quote : quotes) {
        // Stopping here instead of skipping relies on the quotes being ordered by start.
        if (quote.start > lastVisible && lastVisible >= 0)
            break;
        if (quote.end <= quote.start || (firstVisible >= 0 && quote.end < firstVisible))
            continue;
        const QRectF first = outerRect(document, quote.start);
        // `end` is exclusive, so the last character of the quote is at end - 1.
        const QRectF last = outerRect(document, quote.end - 1);
        const QRectF area(QPointF(left + quote.barLeft, first.top() - padding),
                          QPointF(right, last.bottom() + padding));
        painter.fillRect(area.translated(offset), style.quoteBackground);
        painter.fillRect(QRectF(area.topLeft(), QSizeF(3, area.height())).translated(offset),
                         quote.barColor.isValid() ? quote.barColor : style.quoteBar);
    }
}
