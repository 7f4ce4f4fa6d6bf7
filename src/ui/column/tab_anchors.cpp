/*
 * Heading tables and failed anchors are kept in two hashes by tab id, while views are looked up in
 * the KeptDocuments passed in, which must outlive this object. landingFor and isValid both consult
 * two sources, the tab's heading table and the named anchors of its view. Links come with their
 * leading "#": it is cut off for those lookups, but the failed set stores the link whole.
 */
#include "tab_anchors.h"

#include "kept_documents.h"
#include "link_detector.h"
#include "long_document_handover.h"
#include "utf8_text.h"

TabAnchors::TabAnchors(const KeptDocuments& documents) : m_documents(documents) {}

const AnchorIndex* TabAnchors::knownHeadingTable(const TabPtr& tab) {
    auto it = m_headingPositions.find(tab->id);
    if (it == m_headingPositions.end()) {
        // For a long text nothing is stored, so a later call looks again and finds a table offered
        // in the meantime. The returned pointer leads into the hash and holds only until that
        // changes.
        if (!LongDocumentHandover::isShort(tab->content))
            return nullptr;
        it = m_headingPositions.insert(tab->id, AnchorIndex::extractHeadingPositions(QString::fromUtf8(tab->content)));
    }
    return &*it;
}

const AnchorIndex* TabAnchors::headingTable(const QString& tabId) const {
    const auto it = m_headingPositions.constFind(tabId);
    return it == m_headingPositions.constEnd() ? nullptr : &*it;
}

void TabAnchors::offerHeadingTable(const TabPtr& tab, const QByteArray& builtFrom, const AnchorIndex& headings) {
    if (sameText(tab->content, builtFrom) && !m_headingPositions.contains(tab->id))
        m_headingPositions.insert(tab->id, headings);
}

bool TabAnchors::isValid(const TabPtr& tab, const QString& anchorLink) {
    const AnchorIndex* table = knownHeadingTable(tab);
    // A failed mark outweighs both sources, even if the heading exists, until setFailed takes it
    // back.
    if (isFailed(tab->id, anchorLink))
        return false;
    if (const LinkDetector* view = m_documents.viewFor(tab->id); view && view->hasNamedAnchor(anchorLink.mid(1)))
        return true;
    return !table || table->contains(anchorLink.mid(1));
}

bool TabAnchors::isFailed(const QString& tabId, const QString& anchorLink) const {
    const auto it = m_failedAnchors.constFind(tabId);
    return it != m_failedAnchors.constEnd() && it->contains(anchorLink);
}

TabAnchors::Landing TabAnchors::landingFor(const TabPtr& tab, const LinkDetector* view, const QString& anchorLink) {
    const QString anchorId = anchorLink.mid(1);
    const AnchorIndex* table = knownHeadingTable(tab);
    const std::optional<AnchorTarget> target = table ? table->target(anchorId) : std::nullopt;
    const std::optional<double> named = view ? view->offsetOfNamedAnchor(anchorId) : std::nullopt;
    // An unfinished view must wait when the table has the heading, or when there is neither a
    // table nor a named place. A named place without a table is used at once.
    if ((target || (!table && !named)) && view && !view->isComplete()) {
        // The heading may lie beyond the start of the document shown so far.
        return {Landing::Kind::afterCompletion};
    }
    // A table that lacks the id, with no named place either, means nowhere, even while the view is
    // still being built.
    if (!view || !(named || target))
        return {};
    // Land on the place or heading as laid out; the line estimate only where
    // the heading line has no block of its own.
    return {Landing::Kind::offset,
            named ? *named : view->offsetOfSourceLine(target->sourceLine).value_or(target->estimatedOffset)};
}

void TabAnchors::setFailed(const QString& tabId, const QString& anchorLink, bool failed) {
    QSet<QString>& anchors = m_failedAnchors[tabId];
    // Repeating the current state ends here, which spares the view a needless restyling.
    const bool changed = failed ? !anchors.contains(anchorLink) : anchors.contains(anchorLink);
    if (!changed)
        return;
    if (failed)
        anchors.insert(anchorLink);
    else
        anchors.remove(anchorLink);
    // The set is updated first, so links drawn anew can find the new state.
    if (LinkDetector* doc = m_documents.viewFor(tabId))
        doc->refreshLinkStyles();
}
