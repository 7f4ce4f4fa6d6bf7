/*
 * Swaps one shared source view into the document stack for tabs whose ids are in a set. Showing
 * and hiding carry the top line across, and sync reapplies the choice for the active tab.
 */
#include "column_source.h"

#include "link_detector.h"
#include "source_view.h"
#include "utf8_text.h"

#include <QStackedWidget>

ColumnSource::ColumnSource(QStackedWidget* stack, QObject* parent)
    : QObject(parent), m_stack(stack), m_view(new SourceView(stack)) {
    m_stack->addWidget(m_view);
}

bool ColumnSource::isShown() const { return m_stack->currentWidget() == m_view; }

void ColumnSource::sync(const TabPtr& active, LinkDetector* document) {
    const bool wanted = active && document && m_tabs.contains(active->id);
    if (!wanted) {
        // Without a document there is nothing to switch to, so the stack stays as it is.
        if (document && isShown())
            m_stack->setCurrentWidget(document);
        return;
    }
    // Unchanged text is not set again, which leaves the scroll position alone.
    if (!sameText(m_view->source(), active->content)) {
        // A reload: the reader stays on the same line.
        const int line = isShown() ? m_view->lineAtTop() : 1;
        m_view->setSource(active->content);
        m_view->scrollToLine(line);
    }
    m_stack->setCurrentWidget(m_view);
}

void ColumnSource::show(const TabPtr& tab, LinkDetector* document) {
    // The line is read while the document is still current, and applied only once the source has
    // its text and is on show.
    const int line = document->sourceLineAtTop();
    m_tabs.insert(tab->id);
    m_view->setSource(tab->content);
    m_stack->setCurrentWidget(m_view);
    m_view->scrollToLine(line);
}

int ColumnSource::hide(const QString& tabId, LinkDetector* document) {
    const int line = m_view->lineAtTop();
    m_tabs.remove(tabId);
    m_stack->setCurrentWidget(document);
    return line;
}
