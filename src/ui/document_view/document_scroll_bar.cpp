#include "document_scroll_bar.h"

#include "layout_pump.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Qt's figure is the height times 100; a little below its overflow, so that
// the estimate here takes over before Qt's goes wrong.
constexpr double trustedHeight = std::numeric_limits<int>::max() / 100.0 - 100'000;

} // namespace

DocumentScrollBar::DocumentScrollBar(QTextEdit* view) : QScrollBar(Qt::Vertical, view), m_view(view) {}

void DocumentScrollBar::follow(QTextDocument* document) {
    disconnect(m_followed);
    // Connected after the view's own handler, so it runs after it.
    if (document)
        m_followed = connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                             &DocumentScrollBar::correctRange);
    correctRange();
}

bool DocumentScrollBar::correctRange() {
    const std::optional<int> maximum = tallDocumentMaximum();
    if (!maximum || *maximum == this->maximum())
        return false;
    setRange(0, *maximum);
    return true;
}

void DocumentScrollBar::sliderChange(SliderChange change) {
    // Setting the range again from here comes back through here, with the
    // value still where it was; it is brought within the range after.
    if (change == SliderRangeChange && correctRange())
        return;
    QScrollBar::sliderChange(change);
}

std::optional<int> DocumentScrollBar::tallDocumentMaximum() const {
    const QTextDocument* document = m_view->document();
    if (!document || document->isEmpty())
        return std::nullopt;
    const QTextBlock last = document->lastBlock();
    double height = 0;
    if (last.layout() && last.layout()->lineCount() > 0) {
        // Laid out to its end: the size is known without laying anything out.
        height = document->documentLayout()->documentSize().height();
    } else {
        // As Qt does, the height so far in proportion to the characters laid out.
        const QTextBlock next = document->findBlock(LayoutPump::positionAtHeight(*document, 1e12));
        const QTextBlock laidOut = next.previous();
        if (!laidOut.isValid())
            return std::nullopt;
        const double bottom = document->documentLayout()->blockBoundingRect(laidOut).bottom();
        if (bottom <= trustedHeight)
            return std::nullopt; // Qt's own figure holds so far
        const double share = double(next.position()) / std::max(1, document->characterCount());
        height = bottom / std::max(share, 0.01);
    }
    if (height <= trustedHeight)
        return std::nullopt;
    const double maximum = std::ceil(height) - m_view->viewport()->height();
    return int(std::clamp(maximum, 0.0, double(std::numeric_limits<int>::max())));
}
