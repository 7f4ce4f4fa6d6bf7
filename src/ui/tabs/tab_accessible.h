#pragma once

#include <QAccessibleWidget>

class TabBarWidget;
class TabWidget;

// What a screen reader is told of one tab: a "page tab" named by the tab's
// title (its address while it has none), selected while it is the column's
// active tab, focused while the strip has the focus and it is active, busy
// while it loads; "Press" makes it active. Its one child is the close cross,
// a "Close Tab" push button. Its parent is the strip (TabBarAccessible), not
// the scrolling row the widget sits in.
class TabAccessible : public QAccessibleWidget {
public:
    explicit TabAccessible(TabWidget* tab);
    ~TabAccessible() override;

    QAccessibleInterface* parent() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    TabWidget* tabWidget() const;
    TabBarWidget* strip() const;

    // The close cross has no widget of its own: its interface is made on
    // demand and registered by id, as QTabBar's tabs are.
    mutable QAccessible::Id m_closeId = 0;
};
