/*
 * Each tab has a record with the offset it was first seen at, a weak link to the tab and the view
 * now showing it. remember writes scrolls into the tab, while jump raises m_isRestoring so that
 * the column's own moves are not written. For a newly built document startAt parks the view and
 * its offset, and until finishStart makes that jump, remember and ensureRestored treat the view as
 * not ready.
 */
#include "scroll_memory.h"

#include "link_detector.h"

#include <QScrollBar>
#include <QTimer>
#include <cmath>

ScrollMemory::ScrollMemory(ColumnTimings timings, QObject* parent) : QObject(parent), m_timings(timings) {}

ScrollMemory::ScrollController& ScrollMemory::controllerFor(const TabPtr& tab) {
    auto it = m_controllersByTab.find(tab->id);
    // The initial offset is taken once: a tab first seen at 120 and later scrolled to 300 still
    // gets 120 from attach. The returned reference points into the hash, so it must not be held
    // across another insertion.
    if (it == m_controllersByTab.end()) {
        ScrollController controller;
        controller.initialOffset = tab->scrollPosition;
        controller.tab = tab;
        it = m_controllersByTab.insert(tab->id, controller);
    }
    return *it;
}

double ScrollMemory::attach(const TabPtr& tab, LinkDetector* view) {
    ScrollController& controller = controllerFor(tab);
    controller.attached = view;
    return controller.initialOffset;
}

void ScrollMemory::detach(const QString& tabId) {
    const auto it = m_controllersByTab.find(tabId);
    if (it == m_controllersByTab.end())
        return;
    // A start still pending for this view is dropped with it, so finishStart will not move a
    // document that has left the screen.
    if (it->attached == m_pendingStartView)
        m_pendingStartView = nullptr;
    it->attached = nullptr;
}

// Asking for the view also creates the tab's record, which fixes its initial offset at that
// moment.
LinkDetector* ScrollMemory::attachedView(const TabPtr& tab) { return controllerFor(tab).attached; }

void ScrollMemory::remember(const QString& tabId, int value) {
    const auto it = m_controllersByTab.constFind(tabId);
    if (it == m_controllersByTab.constEnd() || !it->attached || m_isRestoring || m_attaching ||
        it->attached == m_pendingStartView)
        return;
    // Scrolls of a view that is no longer the attached one are ignored; a call from outside a
    // signal has no sender and is ignored too.
    if (sender() != it->attached->verticalScrollBar())
        return;
    if (const TabPtr tab = it->tab.lock())
        tab->scrollPosition = value;
}

void ScrollMemory::startGuard() {
    m_isRestoring = true;
    // A later jump sets the flag again; this timer still clears it at its own time.
    QTimer::singleShot(m_timings.restoreGuardMs, this, [this] { m_isRestoring = false; });
}

void ScrollMemory::jump(LinkDetector* view, double offset, bool guarded) {
    if (guarded)
        startGuard();
    // A long document may still be laid out in slices; the view goes there
    // once it has come that far.
    view->scrollToOffset(offset);
}

void ScrollMemory::land(const TabPtr& tab, LinkDetector* view, double offset) {
    jump(view, offset);
    const QString tabId = tab->id;
    const std::weak_ptr<TabModel> weakTab = tab;
    // The guarded jump is not remembered, so the offset is written here, rounded: 240.6 becomes
    // 241. The weak pointer keeps the wait from holding a closed tab alive.
    QTimer::singleShot(m_timings.restoreGuardMs, this, [this, tabId, weakTab, offset] {
        const auto it = m_controllersByTab.constFind(tabId);
        if (it != m_controllersByTab.constEnd() && it->attached) {
            if (const TabPtr owner = weakTab.lock())
                owner->scrollPosition = std::round(offset);
        }
    });
}

void ScrollMemory::startAt(LinkDetector* view, double offset) {
    m_pendingStartView = view;
    m_pendingStartOffset = offset;
}

LinkDetector* ScrollMemory::pendingStart() const { return m_pendingStartView; }

void ScrollMemory::finishStart(LinkDetector* shown) {
    LinkDetector* view = m_pendingStartView;
    // Cleared before the jump, which is unguarded, so remember may record the scroll it causes.
    m_pendingStartView = nullptr;
    if (view && shown == view)
        jump(view, m_pendingStartOffset, false);
}

void ScrollMemory::ensureRestored(const TabPtr& tab, int attempts) {
    if (attempts <= 0 || !tab)
        return;
    const auto it = m_controllersByTab.constFind(tab->id);
    if (it == m_controllersByTab.constEnd())
        return;
    // A view still waiting for its real size counts as not attached yet.
    LinkDetector* view = it->attached;
    if (view && view != m_pendingStartView) {
        if (tab->scrollPosition <= 0)
            return;
        const double current = view->verticalScrollBar()->value();
        // With a tolerance of 5, a view at 200 stays put for a stored 204 but jumps for 206.
        if (std::abs(current - tab->scrollPosition) > restoreTolerance)
            jump(view, tab->scrollPosition);
        return;
    }
    if (tab->scrollPosition > 0) {
        // With the default times, three attempts check at about 0, 50 and 100 ms; the call after
        // that finds none left and stops. The lambda's copy keeps the tab alive meanwhile.
        QTimer::singleShot(m_timings.restoreRetryMs, this,
                           [this, tab, attempts] { ensureRestored(tab, attempts - 1); });
    }
}
