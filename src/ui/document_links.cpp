/*
 * Finds the link under the pointer and colours links by hover, press and, for anchors, whether the
 * target exists. Hover and validity are written into the document's character formats, while the
 * pressed tint is an extra selection of the view and edits nothing. Restyling the current document
 * goes through restyleLink, which puts indexes aside until applyStaleStyles if the layout pump is
 * incomplete. Hover is kept both as a span index and as an address, because several spans can
 * share one address.
 */
#include "document_links.h"

#include "document_position.h"
#include "layout_pump.h"
#include "link_styling.h"

#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>

// The viewport's cursor is remembered at construction, so the view must already have its normal
// text cursor by then.
DocumentLinks::DocumentLinks(QTextEdit* view, LayoutPump* pump)
    : m_view(view), m_pump(pump), m_textCursorShape(view->viewport()->cursor()) {}

void DocumentLinks::setDocument(QTextDocument* document, std::vector<LinkSpan> links) {
    m_document = document;
    m_links = std::move(links);
    m_linksByAddress.reset(); // made when first asked for
    m_staleLinks.clear();
}

int DocumentLinks::indexAt(const QPoint& viewportPosition) const {
    if (m_links.empty() || !m_document)
        return -1;
    const int position = documentPositionAt(*m_view, viewportPosition);
    if (position < 0)
        return -1;
    // Needs links sorted by start and not overlapping; the end is exclusive. With links 5 to 9 and
    // 12 to 20, position 14 gives index 1. Position 9 picks the first link as candidate but is not
    // below its end, so the result is -1.
    const auto after = std::upper_bound(m_links.begin(), m_links.end(), position,
                                        [](int p, const LinkSpan& link) { return p < link.start; });
    if (after == m_links.begin())
        return -1;
    const auto link = std::prev(after);
    return position < link->end ? int(link - m_links.begin()) : -1;
}

bool DocumentLinks::setHovered(int index) {
    // False tells the caller that the pointer is still on the same span, or still on none.
    if (index == m_hoveredSpan)
        return false;
    // Copied before the member changes: restyleLink compares against m_hoveredLink, so the old
    // address loses its hover look only once the new one is in place.
    const std::optional<QString> previous = m_hoveredLink;
    m_hoveredSpan = index;
    m_hoveredLink = index >= 0 ? std::optional<QString>(m_links[size_t(index)].address) : std::nullopt;
    // Moving between two spans of the same address changes the index but needs no restyling.
    if (previous != m_hoveredLink) {
        if (previous)
            restyle(*previous);
        if (m_hoveredLink)
            restyle(*m_hoveredLink);
    }
    m_view->viewport()->setCursor(index >= 0 ? QCursor(Qt::PointingHandCursor) : m_textCursorShape);
    return true;
}

// Clears the pointer state and the pressed tint without reading m_links or editing character
// formats.
void DocumentLinks::forgetPointer() {
    m_hoveredLink.reset();
    m_hoveredSpan = -1;
    m_pressedSpan = -1;
    m_view->setExtraSelections({});
}

void DocumentLinks::showTextCursor() { m_view->viewport()->setCursor(m_textCursorShape); }

void DocumentLinks::setPressed(int index) {
    m_pressedSpan = index;
    // Stays empty for a negative index, and setting an empty list removes the earlier tint.
    QList<QTextEdit::ExtraSelection> selections;
    if (index >= 0) {
        const LinkSpan& link = m_links[size_t(index)];
        QTextEdit::ExtraSelection tint;
        tint.cursor = QTextCursor(m_document);
        tint.cursor.setPosition(link.start);
        tint.cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        QColor color = QColor::fromRgba(getLinkColor(link.type, true, link.anchorIsValid));
        color.setAlphaF(0.14f);
        tint.format.setBackground(color);
        selections.append(tint);
    }
    m_view->setExtraSelections(selections);
}

namespace {

// Gives every anchor link the answer `isValid` has for its address, asked once
// an address (`validity` holds answers known already), and hands those whose
// answer changed to `changed`.
void reanswerAnchors(std::vector<LinkSpan>& links, QHash<QString, bool> validity,
                     const std::function<bool(const QString&)>& isValid,
                     const std::function<void(LinkSpan&)>& changed) {
    for (LinkSpan& link : links) {
        if (link.type != LinkType::anchor)
            continue;
        // The hash is passed by value, so answers added here last for this one pass and the
        // caller's copy is unchanged.
        auto known = validity.find(link.address);
        if (known == validity.end())
            known = validity.insert(link.address, isValid(link.address));
        if (link.anchorIsValid == *known)
            continue;
        // Updated before the callback, which reads the flag to choose the colour.
        link.anchorIsValid = *known;
        changed(link);
    }
}

} // namespace

void DocumentLinks::recolourAnchors(const std::function<bool(const QString&)>& isValid) {
    // The callback gets a reference into m_links itself, so the distance from the start of its
    // storage is the link's index.
    reanswerAnchors(m_links, {}, isValid, [this](LinkSpan& link) { restyleLink(int(&link - m_links.data())); });
}

void DocumentLinks::recolourAnchors(MarkdownDocument& built, const std::function<bool(const QString&)>& isValid) {
    // Before the document is shown no edit costs a layout: it has none yet,
    // or one made on a worker with a null page size, which lays nothing out.
    QHash<QString, bool> validity;
    // The document's own anchors need no question: an anchor named "intro" enters "#intro" as
    // valid, and isValid is asked about the remaining addresses.
    for (const NamedAnchor& anchor : built.anchors)
        validity.insert(u'#' + anchor.name, true);
    reanswerAnchors(built.links, validity, isValid, [&built](LinkSpan& link) {
        QTextCursor cursor(built.document.get());
        cursor.setPosition(link.start);
        cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(linkStateFormat(link.type, false, link.anchorIsValid));
    });
}

void DocumentLinks::applyStaleStyles() {
    // Emptied first, as restyleLink may put indexes back into m_staleLinks during the loop.
    const QSet<int> links = std::exchange(m_staleLinks, {});
    for (const int index : links)
        restyleLink(index);
}

void DocumentLinks::restyle(const QString& address) {
    // Built once for a document, at the first hover that needs it, and dropped by setDocument.
    if (!m_linksByAddress)
        m_linksByAddress = indexByAddress(m_links);
    for (const int index : m_linksByAddress->value(address))
        restyleLink(index);
}

void DocumentLinks::restyleLink(int index) {
    // Only the index is kept, not a format, so a postponed link gets the hover and validity that
    // hold when it is finally styled.
    if (!m_pump->isComplete()) {
        m_staleLinks.insert(index);
        m_pump->schedule();
        return;
    }
    const LinkSpan& link = m_links[size_t(index)];
    QTextCursor cursor(m_document);
    cursor.setPosition(link.start);
    cursor.setPosition(link.end, QTextCursor::KeepAnchor);
    // Compares addresses rather than spans, so every span restyled for the hovered address lights
    // up together. Merging leaves other properties of the text, such as bold, in place.
    cursor.mergeCharFormat(linkStateFormat(link.type, m_hoveredLink == link.address, link.anchorIsValid));
}
