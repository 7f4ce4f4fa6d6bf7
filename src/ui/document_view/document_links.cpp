#include "document_links.h"

#include "document_position.h"
#include "layout_pump.h"
#include "link_styling.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>

namespace {

// A cursor that selects the link's characters.
QTextCursor linkCursor(QTextDocument* document, const LinkSpan& link) {
    QTextCursor cursor(document);
    cursor.setPosition(link.start);
    cursor.setPosition(link.end, QTextCursor::KeepAnchor);
    return cursor;
}

// Gives the link the look it has with no pointer over it.
void showAtRest(QTextDocument* document, const LinkSpan& link, const LinkContrast& contrast) {
    linkCursor(document, link).mergeCharFormat(linkStateFormat(link.type, false, link.anchorIsValid, contrast));
}

} // namespace

DocumentLinks::DocumentLinks(QTextEdit* view, LayoutPump* pump)
    : m_view(view), m_pump(pump), m_textCursorShape(view->viewport()->cursor()) {}

void DocumentLinks::setDocument(QTextDocument* document, std::vector<LinkSpan> links, const LinkContrast& contrast) {
    m_document = document;
    m_links = std::move(links);
    m_contrast = contrast;
    m_linksByAddress.reset(); // made when first asked for
    m_staleLinks.clear();
}

int DocumentLinks::indexAt(const QPoint& viewportPosition) const {
    if (m_links.empty() || !m_document)
        return -1;
    const int position = documentPositionAt(*m_view, viewportPosition);
    if (position < 0)
        return -1;
    const auto after = std::upper_bound(m_links.begin(), m_links.end(), position,
                                        [](int p, const LinkSpan& link) { return p < link.start; });
    if (after == m_links.begin())
        return -1;
    const auto link = std::prev(after);
    return position < link->end ? int(link - m_links.begin()) : -1;
}

bool DocumentLinks::setHovered(int index) {
    if (index == m_hoveredSpan)
        return false;
    const std::optional<QString> previous = m_hoveredLink;
    m_hoveredSpan = index;
    m_hoveredLink = index >= 0 ? std::optional<QString>(m_links[size_t(index)].address) : std::nullopt;
    if (previous != m_hoveredLink)
        showStates();
    m_view->viewport()->setCursor(index >= 0 ? QCursor(Qt::PointingHandCursor) : m_textCursorShape);
    return true;
}

void DocumentLinks::forgetPointer() {
    m_hoveredLink.reset();
    m_hoveredSpan = -1;
    m_pressedSpan = -1;
    m_view->setExtraSelections({});
}

void DocumentLinks::showTextCursor() { m_view->viewport()->setCursor(m_textCursorShape); }

void DocumentLinks::setPressed(int index) {
    m_pressedSpan = index;
    showStates();
}

// Hover and press are drawn over the document, not written into it: an edit
// lays its block out again, at a cost that grows with the document, and an
// address may have hundreds of links. Only laid-out links are lit, so that
// drawing them lays nothing out, and of a great many only those nearest the
// pointer's.
void DocumentLinks::showStates() {
    QList<QTextEdit::ExtraSelection> selections;
    if (m_hoveredLink && m_hoveredSpan >= 0) {
        if (!m_linksByAddress)
            m_linksByAddress = indexByAddress(m_links);
        const QList<int> same = m_linksByAddress->value(*m_hoveredLink);
        constexpr qsizetype mostLit = 256;
        const qsizetype at = std::lower_bound(same.begin(), same.end(), m_hoveredSpan) - same.begin();
        const qsizetype first =
            std::clamp<qsizetype>(at - mostLit / 2, 0, std::max<qsizetype>(0, same.size() - mostLit));
        for (qsizetype i = first; i < std::min(same.size(), first + mostLit); ++i) {
            const LinkSpan& link = m_links[size_t(same[i])];
            const QTextLayout* layout = m_document->findBlock(link.start).layout();
            if (!layout || layout->lineCount() == 0)
                continue;
            selections.append(
                {linkCursor(m_document, link), linkStateFormat(link.type, true, link.anchorIsValid, m_contrast)});
        }
    }
    if (m_pressedSpan >= 0) {
        const LinkSpan& link = m_links[size_t(m_pressedSpan)];
        QColor color = QColor::fromRgba(getLinkColor(link.type, true, link.anchorIsValid, m_contrast));
        color.setAlphaF(0.14f);
        QTextCharFormat tint;
        tint.setBackground(color);
        selections.append({linkCursor(m_document, link), tint});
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
        auto known = validity.find(link.address);
        if (known == validity.end())
            known = validity.insert(link.address, isValid(link.address));
        if (link.anchorIsValid == *known)
            continue;
        link.anchorIsValid = *known;
        changed(link);
    }
}

} // namespace

void DocumentLinks::recolourAnchors(const std::function<bool(const QString&)>& isValid) {
    reanswerAnchors(m_links, {}, isValid, [this](LinkSpan& link) { restyleLink(int(&link - m_links.data())); });
}

void DocumentLinks::recolourAnchors(MarkdownDocument& built, const std::function<bool(const QString&)>& isValid,
                                    const LinkContrast& contrast) {
    // Before the document is shown no edit costs a layout: it has none yet,
    // or one made on a worker with a null page size, which lays nothing out.
    QHash<QString, bool> validity;
    for (const NamedAnchor& anchor : built.anchors)
        validity.insert(u'#' + anchor.name, true);
    reanswerAnchors(built.links, validity, isValid,
                    [&built, &contrast](LinkSpan& link) { showAtRest(built.document.get(), link, contrast); });
}

void DocumentLinks::applyStaleStyles() {
    const QSet<int> links = std::exchange(m_staleLinks, {});
    for (const int index : links)
        restyleLink(index);
}

void DocumentLinks::restyleLink(int index) {
    if (!m_pump->isComplete()) {
        m_staleLinks.insert(index);
        m_pump->schedule();
        return;
    }
    showAtRest(m_document, m_links[size_t(index)], m_contrast);
}
