/*
 * Answers a screen reader's questions about a tab and its close cross, reading the widget's state
 * at each call instead of keeping a copy. TabAccessible looks up through the widget's ancestors
 * for the strip, which serves as its parent and tells it about focus. It creates the cross's
 * interface when the child is first asked for, keeps its id, and deletes it in its own destructor.
 */
#include "tab_accessible.h"

#include "tab_bar_widget.h"
#include "tab_widget.h"

#include <QPointer>

namespace {

// The cross is an area of the tab, not an object, so object() is null and the interface is reached
// by its registered id. The tab is held by a QPointer: once it is destroyed, isValid() turns false
// and the other calls return empty answers or do nothing.
class CloseCrossAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit CloseCrossAccessible(TabWidget* tab) : m_tab(tab) {}

    bool isValid() const override { return !m_tab.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_tab ? m_tab->window()->windowHandle() : nullptr; }
    // The cast matters: with two base classes, the action part sits at another address than the
    // object itself, and a void pointer can't be adjusted later.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_tab.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? TabWidget::tr("Close Tab") : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_tab)
            return {};
        // In the tab's own coordinates, while accessibility works in screen coordinates.
        const QRect cross = m_tab->closeButtonRect();
        return QRect(m_tab->mapToGlobal(cross.topLeft()), cross.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!m_tab || !m_tab->isVisible())
            s.invisible = true;
        else if (m_tab->visibleRegion().isEmpty())
            s.offscreen = true;
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // As a click on the cross.
    void doAction(const QString& actionName) override {
        if (m_tab && actionName == pressAction())
            emit m_tab->closeRequested();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TabWidget> m_tab;
};

} // namespace

TabAccessible::TabAccessible(TabWidget* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

TabAccessible::~TabAccessible() {
    // Zero means the cross was never asked for, so there is nothing to delete.
    if (m_closeId)
        QAccessible::deleteAccessibleInterface(m_closeId);
}

TabWidget* TabAccessible::tabWidget() const { return static_cast<TabWidget*>(widget()); }

TabBarWidget* TabAccessible::strip() const {
    // Climbs past the widgets in between; a tab outside any strip gets null, and parent() then
    // falls back to the plain widget parent.
    for (QWidget* w = widget()->parentWidget(); w; w = w->parentWidget()) {
        if (auto* bar = qobject_cast<TabBarWidget*>(w))
            return bar;
    }
    return nullptr;
}

QAccessibleInterface* TabAccessible::parent() const {
    if (TabBarWidget* bar = strip())
        return QAccessible::queryAccessibleInterface(bar);
    return QAccessibleWidget::parent();
}

int TabAccessible::childCount() const { return 1; }

QAccessibleInterface* TabAccessible::child(int index) const {
    if (index != 0)
        return nullptr;
    // Made once and then looked up by id, so that repeated calls give the same pointer, which
    // indexOfChild relies on.
    if (!m_closeId)
        m_closeId = QAccessible::registerAccessibleInterface(new CloseCrossAccessible(tabWidget()));
    return QAccessible::accessibleInterface(m_closeId);
}

int TabAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Doesn't create the cross: while there is no id, no pointer can be it.
    return child && m_closeId && child == QAccessible::accessibleInterface(m_closeId) ? 0 : -1;
}

QAccessibleInterface* TabAccessible::childAt(int x, int y) const {
    QAccessibleInterface* cross = child(0);
    return cross->rect().contains(x, y) ? cross : nullptr;
}

QString TabAccessible::text(QAccessible::Text t) const {
    const TabPtr tab = tabWidget()->tab();
    // A name set explicitly on the widget goes before the title.
    if (t != QAccessible::Name || !tab || !widget()->accessibleName().isEmpty())
        return QAccessibleWidget::text(t);
    // A title of blanks alone counts as none and gives the address; line breaks and runs of spaces
    // become single spaces.
    return tab->title.trimmed().isEmpty() ? tab->url : tab->title.simplified();
}

QAccessible::State TabAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    const TabWidget* tab = tabWidget();
    const TabBarWidget* bar = strip();
    s.selectable = true;
    s.selected = tab->isActive();
    // The strip takes the focus for its active tab.
    s.focusable = bar && bar->focusPolicy() != Qt::NoFocus;
    // The keyboard focus belongs to the strip's widget, so it is reported on the active tab alone.
    s.focused = tab->isActive() && bar && bar->hasFocus();
    s.busy = tab->tab() && tab->tab()->isLoading;
    if (!s.invisible && tab->visibleRegion().isEmpty())
        s.offscreen = true;
    return s;
}

QStringList TabAccessible::actionNames() const { return {pressAction()}; }

// As a click on the tab.
void TabAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction())
        emit tabWidget()->selectRequested();
}

QStringList TabAccessible::keyBindingsForAction(const QString&) const { return {}; }
