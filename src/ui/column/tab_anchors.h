#pragma once

#include "anchor_index.h"
#include "tab_model.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

class KeptDocuments;
class LinkDetector;

// The in-page anchors ("#id") of a column's tabs: each tab's heading table,
// made from its text when first needed (a long text's comes from the worker
// that builds its document), the anchors that led nowhere (their links are
// drawn as broken), and where an anchor leads in a tab's document.
class TabAnchors {
public:
    explicit TabAnchors(const KeptDocuments& documents);

    // Where an anchor leads in a shown document: to an offset, nowhere, or
    // not known before the whole of a long document is there (nor before
    // its headings are).
    struct Landing {
        enum class Kind { nowhere, afterCompletion, offset };
        Kind kind = Kind::nowhere;
        double offset = 0.0;
    };
    // `view` is the tab's document on screen, null when it is not shown.
    Landing landingFor(const TabPtr& tab, const LinkDetector* view, const QString& anchorLink);
    // Marks the anchor as leading nowhere, or as leading somewhere again; the
    // tab's kept document draws its links anew when that changes.
    void setFailed(const QString& tabId, const QString& anchorLink, bool failed);
    bool isFailed(const QString& tabId, const QString& anchorLink) const;
    // An anchor of a long text whose headings are not known yet counts as
    // valid until they are.
    bool isValid(const TabPtr& tab, const QString& anchorLink);

    // The tab's heading table, made from its text the first time; null for a
    // long text until its document's build offers one: decoding and reading
    // all of it here would hold up the window.
    const AnchorIndex* knownHeadingTable(const TabPtr& tab);
    // Null until it was first needed.
    const AnchorIndex* headingTable(const QString& tabId) const;
    // A table found while building `builtFrom`: kept when that is still the
    // tab's text and it has none yet.
    void offerHeadingTable(const TabPtr& tab, const QByteArray& builtFrom, const AnchorIndex& headings);

private:
    const KeptDocuments& m_documents;
    QHash<QString, AnchorIndex> m_headingPositions;
    QHash<QString, QSet<QString>> m_failedAnchors;
};
