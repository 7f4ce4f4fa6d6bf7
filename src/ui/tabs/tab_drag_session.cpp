/*
 * Carries one tab under the pointer, from begin until a drop or a cancel. A non-null m_carried is
 * what makes the session active, and an application-wide event filter stays installed for just
 * that time. Each mouse step moves the card and looks up the tab below it again; both endings go
 * through finish, which clears the state.
 */
#include "tab_drag_session.h"

#include "floating_tab_card.h"
#include "tab_widget.h"

#include <QApplication>

TabDragSession& TabDragSession::instance() {
    // Made at first use with qApp as its parent, so the QApplication must exist by then.
    static TabDragSession* session = new TabDragSession(qApp);
    return *session;
}

TabDragSession::TabDragSession(QObject* parent) : QObject(parent) {}

QWidget* TabDragSession::card() const { return isActive() ? m_card : nullptr; }

void TabDragSession::addTab(TabWidget* tab) { m_tabs.append(tab); }

void TabDragSession::removeTab(TabWidget* tab) {
    m_tabs.removeOne(tab);
    // m_target is a plain pointer, so it must not outlive the tab.
    if (m_target == tab)
        m_target = nullptr;
}

void TabDragSession::begin(TabWidget* source, const TabPtr& tab, QPoint grabOffset, QPoint globalPos) {
    if (isActive())
        cancel();
    m_source = source;
    m_carried = tab;
    m_grabOffset = grabOffset;
    if (!m_card)
        m_card = new FloatingTabCard;
    m_card->setTab(tab);
    moveTo(globalPos);
    m_card->show();
    qApp->installEventFilter(this);
}

void TabDragSession::moveTo(QPoint globalPos) {
    m_card->move(globalPos - m_grabOffset);
    setTarget(tabAt(globalPos));
}

void TabDragSession::drop(QPoint globalPos) {
    TabWidget* target = tabAt(globalPos);
    // Copied because finish resets m_carried. Finishing first also means that whoever handles the
    // drop finds no drag active.
    const TabPtr carried = m_carried;
    finish();
    if (target)
        target->deliverDrop(carried);
}

void TabDragSession::cancel() { finish(); }

bool TabDragSession::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events for windows as well as widgets; those for non-widgets pass through,
    // so only the widget delivery is acted on.
    if (!isActive() || !watched->isWidgetType())
        return false;
    // Presses are swallowed too: nothing else reacts to the mouse while a tab is carried.
    return followDrag(*this, event) != DragStep::Other;
}

// The visible tab under a screen point, in any strip of any window.
TabWidget* TabDragSession::tabAt(QPoint globalPos) const {
    for (TabWidget* tab : m_tabs) {
        if (!tab->isVisible())
            continue;
        const QPoint local = tab->mapFromGlobal(globalPos);
        // The visible region leaves out what the scroll area clips, so a tab scrolled out of its
        // row cannot be hit.
        if (tab->rect().contains(local) && tab->visibleRegion().contains(local))
            return tab;
    }
    return nullptr;
}

void TabDragSession::setTarget(TabWidget* target) {
    if (m_target == target)
        return;
    TabWidget* old = m_target;
    m_target = target;
    if (old)
        old->update();
    if (target)
        target->update();
}

void TabDragSession::finish() {
    qApp->removeEventFilter(this);
    setTarget(nullptr);
    m_carried.reset();
    m_source = nullptr;
    if (m_card) {
        m_card->hide();
        m_card->setTab(nullptr);
    }
}
