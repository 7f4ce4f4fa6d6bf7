/*
 * Supplies the accessible interfaces of the strip and its tabs, and presents the strip's parts as
 * one flat list whatever widgets they are nested in. Counting, indexing and hit testing all go
 * through children(), which is rebuilt at each call, so they agree on the order and follow tabs as
 * they come and go.
 */
#include "tab_bar_accessible.h"

#include "tab_accessible.h"
#include "tab_bar_widget.h"
#include "tab_widget.h"

#include <QLabel>
#include <QToolButton>

namespace {

// Qt passes the class name along with the object, and the static casts rely on the two matching.
// Null leaves other classes to the remaining factories.
QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("TabBarWidget"))
        return new TabBarAccessible(static_cast<TabBarWidget*>(object));
    if (className == QLatin1String("TabWidget"))
        return new TabAccessible(static_cast<TabWidget*>(object));
    return nullptr;
}

} // namespace

void TabBarAccessible::installFactory() {
    // A static's initialiser runs once, so further calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

TabBarAccessible::TabBarAccessible(TabBarWidget* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

TabBarWidget* TabBarAccessible::bar() const { return static_cast<TabBarWidget*>(widget()); }

QWidgetList TabBarAccessible::children() const {
    QWidgetList list;
    for (TabWidget* tab : bar()->tabWidgets())
        list << tab;
    // The label stands in for the missing tabs, so the buttons always come after at least one
    // child: three tabs put them at 3 to 6, no tabs at 1 to 4.
    if (list.isEmpty())
        list << bar()->emptyLabel();
    list << bar()->newTabButton() << bar()->reopenTabButton() << bar()->moveTabButton() << bar()->outlineButton();
    return list;
}

int TabBarAccessible::childCount() const { return int(children().size()); }

QAccessibleInterface* TabBarAccessible::child(int index) const {
    const QWidgetList list = children();
    return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
}

int TabBarAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // A null child, or a widget outside the list, gives -1.
    return child ? int(children().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
}

// Tabs scrolled out of the row may lie under the buttons: only what shows counts.
QAccessibleInterface* TabBarAccessible::childAt(int x, int y) const {
    for (QWidget* w : children()) {
        if (w->isVisible() && w->visibleRegion().contains(w->mapFromGlobal(QPoint(x, y))))
            return QAccessible::queryAccessibleInterface(w);
    }
    return nullptr;
}

QAccessibleInterface* TabBarAccessible::focusChild() const {
    // The strip holds the focus on behalf of its active tab, so that tab is named as the focused
    // one. With the focus elsewhere, or no active tab, Qt's own search decides.
    if (bar()->hasFocus()) {
        for (TabWidget* tab : bar()->tabWidgets()) {
            if (tab->isActive())
                return QAccessible::queryAccessibleInterface(tab);
        }
    }
    return QAccessibleWidget::focusChild();
}

QString TabBarAccessible::text(QAccessible::Text t) const {
    // The default name applies only while none is set on the widget.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return TabBarWidget::tr("Tabs");
    return QAccessibleWidget::text(t);
}
