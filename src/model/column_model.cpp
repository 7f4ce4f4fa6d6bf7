/*
 * Keeps a row of tabs, the index of the active one and a stack of closed tabs, and converts them
 * to and from JSON. Adding and removing go through appendTab and takeTab, which adjust the active
 * index along with the row; closing and reopening pass the same tab object between row and stack.
 */
#include "column_model.h"

#include "json_reading.h"
#include "json_text_writer.h"

ColumnModel::ColumnModel(TabPtr initialTab) {
    if (initialTab) {
        tabs.append(std::move(initialTab));
        activeTabIndex = 0;
    }
}

TabPtr ColumnModel::createTab(const QString& title, const QString& url) {
    auto tab = TabModel::create(url, title, true);
    appendTab(tab);
    return tab;
}

void ColumnModel::appendTab(TabPtr tab) {
    // Taken before the append, the size is the index the new tab will get.
    activeTabIndex = int(tabs.size());
    tabs.append(std::move(tab));
}

// Removing the active tab activates its left neighbour, or the new first tab if it was at 0. With
// 2 active, taking 0 or 2 gives 1, while taking 3 leaves 2.
TabPtr ColumnModel::takeTab(int index) {
    if (index < 0 || index >= tabs.size())
        return nullptr;
    TabPtr removed = tabs.takeAt(index);
    if (tabs.isEmpty())
        activeTabIndex = -1;
    else if (activeTabIndex >= index)
        activeTabIndex = std::max(0, activeTabIndex - 1);
    return removed;
}

TabPtr ColumnModel::closeTab(int index) {
    TabPtr removed = takeTab(index);
    if (!removed)
        return nullptr;
    closedTabs.append(removed);
    // A loop, because a list read from JSON may exceed the limit by more than one.
    while (closedTabs.size() > maxClosedTabs)
        closedTabs.removeFirst();
    return removed;
}

// The most recently closed tab returns at the end of the row, not at its former place.
TabPtr ColumnModel::reopenClosedTab() {
    if (closedTabs.isEmpty())
        return nullptr;
    TabPtr tab = closedTabs.takeLast();
    appendTab(tab);
    return tab;
}

bool ColumnModel::reorderTab(int oldIndex, int newIndex) {
    const int n = int(tabs.size());
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= n || newIndex >= n)
        return false;
    tabs.move(oldIndex, newIndex);
    const int a = activeTabIndex;
    // Tabs between the two positions shift by one towards the gap. With 2 active, moving 0 to 3
    // makes it 1, and moving 3 to 1 makes it 3.
    if (a == oldIndex)
        activeTabIndex = newIndex;
    else if (oldIndex < a && a <= newIndex)
        activeTabIndex = a - 1;
    else if (newIndex <= a && a < oldIndex)
        activeTabIndex = a + 1;
    return true;
}

TabPtr ColumnModel::activeTab() const { return hasActiveTab() ? tabs.at(activeTabIndex) : nullptr; }

int ColumnModel::indexOfTab(const QString& id) const {
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs.at(i)->id == id)
            return i;
    return -1;
}

static void writeTabs(JsonTextWriter& out, const QList<TabPtr>& tabs) {
    out.beginArray();
    for (const TabPtr& tab : tabs)
        tab->writeJson(out);
    out.endArray();
}

void ColumnModel::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.key(QLatin1StringView("activeTabIndex"));
    out.value(activeTabIndex);
    out.key(QLatin1StringView("tabs"));
    writeTabs(out, tabs);
    out.key(QLatin1StringView("closedTabs"));
    writeTabs(out, closedTabs);
    out.endObject();
}

static QList<TabPtr> tabsFromJson(const nlohmann::json& array) {
    QList<TabPtr> tabs;
    tabs.reserve(qsizetype(array.size()));
    for (const auto& element : array)
        tabs.append(TabModel::fromJson(element));
    return tabs;
}

ColumnModel ColumnModel::fromJson(const nlohmann::json& object) {
    using namespace json_reading;
    requireObject(object, "column");
    ColumnModel column;
    // The index is kept as read; if it lies outside the row, activeTab returns null.
    column.activeTabIndex = requireInt(object, "activeTabIndex");
    column.tabs = tabsFromJson(requireArray(object, "tabs"));
    // This key alone may be absent, leaving the stack empty; if present, it must be an array.
    if (object.contains("closedTabs"))
        column.closedTabs = tabsFromJson(requireArray(object, "closedTabs"));
    return column;
}
