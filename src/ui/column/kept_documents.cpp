/*
 * Each tab id maps to one record: its view, the text and address that view was last built from,
 * and a use stamp. A view starts empty in create, is filled by build, and isStale compares the
 * record with the tab to tell whether build is due again. The stack and the hash change together,
 * with views entering both in create and leaving both in evict by way of drop.
 */
#include "kept_documents.h"

#include "column_model.h"
#include "link_detector.h"
#include "utf8_text.h"

#include <QStackedWidget>

KeptDocuments::KeptDocuments(QNetworkAccessManager* network, QStackedWidget* stack, QObject* parent)
    : QObject(parent), m_network(network), m_stack(stack) {}

LinkDetector* KeptDocuments::viewFor(const QString& tabId) const {
    const auto it = m_documents.constFind(tabId);
    return it == m_documents.constEnd() ? nullptr : it->view;
}

LinkDetector* KeptDocuments::create(const TabPtr& tab) {
    auto* view = new LinkDetector(m_network, m_stack);
    view->setZoom(m_zoom);
    // The slots of a direct connection run before the view is in the stack or the hash, so viewFor
    // still gives null for this tab there.
    emit viewCreated(view, tab);
    m_stack->addWidget(view);
    KeptDocument doc;
    doc.view = view;
    m_documents.insert(tab->id, doc);
    return view;
}

void KeptDocuments::markUsed(const QString& tabId) {
    const auto it = m_documents.find(tabId);
    // Stamps start at 1, so a view that was never marked, with 0, counts as the oldest.
    if (it != m_documents.end())
        it->lastUse = ++m_useCounter;
}

namespace {

// While a long file loads, the start of it; the whole keeps that screen.
const QByteArray& shownText(const TabModel& tab) { return tab.isLoading ? tab.loadingStart : tab.content; }

} // namespace

bool KeptDocuments::isStale(const TabPtr& tab) const {
    const auto it = m_documents.constFind(tab->id);
    // A tab without a kept view is not stale either, so false does not mean that a view exists.
    return it != m_documents.constEnd() && (!sameText(it->content, shownText(*tab)) || it->url != tab->url);
}

void KeptDocuments::build(const TabPtr& tab) {
    const auto it = m_documents.find(tab->id);
    if (it == m_documents.end())
        return;
    const QByteArray& text = shownText(*tab);
    if (tab->isLoading)
        it->view->showStart(text, tab->url);
    else
        it->view->setMarkdown(text, tab->url);
    // While loading, only the start is recorded, so isStale reports a difference once the tab
    // shows a longer whole text.
    it->content = text;
    it->url = tab->url;
}

void KeptDocuments::evict(const QString& shownTabId, const ColumnModel* column) {
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        const bool inColumn = column && column->indexOfTab(it.key()) >= 0;
        if (inColumn || it.key() == shownTabId || it->view->isComplete()) {
            ++it;
            continue;
        }
        drop(it->view);
        it = m_documents.erase(it);
    }
    while (m_documents.size() > keptDocuments) {
        auto victim = m_documents.end();
        bool victimInColumn = true;
        for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
            if (it.key() == shownTabId)
                continue;
            const bool inColumn = column && column->indexOfTab(it.key()) >= 0;
            // A view outside the column beats one inside, and the lower stamp decides between
            // equals. With stamps 1 to 5, all in the column and 1 on show, 2 goes; had the tab of
            // 4 left the column, 4 would go.
            if (victim == m_documents.end() || (victimInColumn && !inColumn) ||
                (inColumn == victimInColumn && it->lastUse < victim->lastUse)) {
                victim = it;
                victimInColumn = inColumn;
            }
        }
        if (victim == m_documents.end())
            return;
        LinkDetector* view = victim->view;
        // Erasing ends the iterator, hence the copy of the pointer above.
        m_documents.erase(victim);
        drop(view);
    }
}

void KeptDocuments::drop(LinkDetector* view) {
    m_stack->removeWidget(view);
    view->hide();
    // An empty document replaces its own, which a worker takes apart when it
    // is long, and stops the build of one still in progress.
    view->setMarkdown(QByteArray(), QString());
    // It may be the sender of the event that led here.
    view->deleteLater();
}
