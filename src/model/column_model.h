#pragma once

#include "tab_model.h"

#include <QList>

// One column: its row of tabs, the active one, and the stack of recently closed tabs.
class ColumnModel {
public:
    static constexpr int maxClosedTabs = 10;

    ColumnModel() = default;
    explicit ColumnModel(TabPtr initialTab);

    QList<TabPtr> tabs;
    int activeTabIndex = -1;
    QList<TabPtr> closedTabs; // oldest first

    TabPtr createTab(const QString& title, const QString& url);
    // Appends `tab` at the end of the row and makes it the active tab.
    void appendTab(TabPtr tab);
    // Takes the tab at `index` out of the row, the active index moving as on
    // closing; null when the index is out of range.
    TabPtr takeTab(int index);
    TabPtr closeTab(int index);
    TabPtr reopenClosedTab();
    bool canReopenTab() const { return !closedTabs.isEmpty(); }
    // Moves the tab at oldIndex to newIndex (counted after the removal); the
    // active tab stays the same tab. False when either index is out of range.
    bool reorderTab(int oldIndex, int newIndex);

    // The tab at activeTabIndex, or null when the index lies outside the row.
    TabPtr activeTab() const;
    bool hasActiveTab() const { return activeTabIndex >= 0 && activeTabIndex < tabs.size(); }
    int indexOfTab(const QString& id) const;

    void writeJson(JsonTextWriter& out) const;
    // Reads all three keys; throws when a reading rule is broken.
    static ColumnModel fromJson(const nlohmann::json& object);
};
