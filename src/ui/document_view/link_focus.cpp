/*
 * Merges links and openable summaries into one list ordered by document position, then moves a
 * single focus index around it as a ring, passing over stops that are hidden or that the caller
 * rejects. The stops hold positions in the document given to setDocument, and its pointer is kept
 * without ownership, so a replaced document needs a new call before the next move. The ring
 * painter uses none of this state.
 */
#include "link_focus.h"

#include "document_position.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// The contrast ratio of two colours as WCAG measures it.
qreal contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The lighter colour goes on top, so argument order does not matter: black and white give 1.05
    // / 0.05 = 21, equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void LinkFocus::setDocument(const QTextDocument* document, const std::vector<LinkSpan>& links,
                            const std::vector<DetailsSpan>& details) {
    m_document = document;
    m_stops.clear();
    m_current = -1;
    m_stops.reserve(links.size() + details.size());
    for (size_t i = 0; i < links.size(); ++i)
        m_stops.push_back({links[i].start, links[i].end, int(i), -1});
    for (size_t i = 0; i < details.size(); ++i) {
        // A summary over no content opens nothing, as a click on it does not.
        if (details[i].contentEnd > details[i].contentStart)
            m_stops.push_back({details[i].summaryStart, details[i].summaryEnd, -1, int(i)});
    }
    // The binary search in move relies on this order.
    std::stable_sort(m_stops.begin(), m_stops.end(), [](const Stop& a, const Stop& b) { return a.start < b.start; });
}

const LinkFocus::Stop* LinkFocus::current() const {
    return m_current >= 0 && m_current < int(m_stops.size()) ? &m_stops[size_t(m_current)] : nullptr;
}

bool LinkFocus::shows(const Stop& stop) const { return m_document && m_document->findBlock(stop.start).isVisible(); }

bool LinkFocus::move(bool forward, int fromPosition, const std::function<bool(int)>& reachable) {
    const int count = int(m_stops.size());
    if (count == 0)
        return false;
    int at = m_current;
    if (at < 0) {
        // Just before the first stop from the position on, or just after the last one before it.
        const auto first = std::lower_bound(m_stops.begin(), m_stops.end(), fromPosition,
                                            [](const Stop& stop, int p) { return stop.start < p; });
        // With starts 10, 20, 30 and position 15, the search gives index 1: forward begins at 0
        // and steps to 20, backward begins at 1 and steps to 10.
        at = int(first - m_stops.begin()) - (forward ? 1 : 0);
    }
    for (int step = 1; step <= count; ++step) {
        // Adding count before the second remainder keeps the index from going negative: from 0
        // back among 3 stops, -1 becomes 2. The last step returns to a focused stop itself, so a
        // lone visible one keeps the focus.
        const int candidate = ((at + (forward ? step : -step)) % count + count) % count;
        const Stop& stop = m_stops[size_t(candidate)];
        if (shows(stop) && (!reachable || reachable(stop.start))) {
            m_current = candidate;
            return true;
        }
    }
    // The focus stays where it was.
    return false;
}

void LinkFocus::paintRing(QPainter& painter, const QRectF& rect, const QPalette& palette) {
    const QColor page = palette.color(QPalette::Base);
    QColor ring = palette.color(QPalette::Highlight);
    if (contrast(ring, page) < 3.0)
        ring = palette.color(QPalette::Text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, ringWidth));
    painter.setBrush(Qt::NoBrush);
    // Drawn just outside the text, so that nothing of it is covered or moves.
    const qreal out = ringWidth / 2 + 1;
    painter.drawRoundedRect(rect.adjusted(-out, -out, out, out), 3, 3);
    painter.restore();
}
