#pragma once

#include <QAccessibleWidget>

class TabBarWidget;

// What a screen reader is told of a tab strip, as of a QTabBar: a "page tab
// list" whose children are its tabs (TabAccessible) in the row's order, then
// the "No tabs open" note while there are none, then the buttons. It is named
// by the strip's accessible name (the column says which column it is), else
// "Tabs"; while it has the focus, its focused child is the active tab.
class TabBarAccessible : public QAccessibleWidget {
public:
    explicit TabBarAccessible(TabBarWidget* bar);

    // Has QAccessible make these interfaces for strips and their tabs. Called
    // by the strip before any of its tabs is made; later calls do nothing.
    static void installFactory();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override;

private:
    TabBarWidget* bar() const;
    QWidgetList children() const;
};
