/*
 * Holds the two-column state, moves tabs between the columns, and copies, saves and restores the
 * whole. Tabs are held by shared pointer, so a plain copy would still refer to the same tab
 * objects; snapshot clones them. Reading builds a fresh state and returns it only once both
 * columns have been read.
 */
#include "browser_state.h"

#include "json_reading.h"
#include "json_text_writer.h"

BrowserState::BrowserState(QString homeUrl_, TabPtr initialLeftTab)
    : leftColumn(std::move(initialLeftTab)), homeUrl(std::move(homeUrl_)) {}

// Null can mean a bad index as well as a move that left the left column with tabs. The moved tab
// becomes active in its new column.
TabPtr BrowserState::moveTabBetweenColumns(bool fromLeft, int index) {
    TabPtr tab = column(fromLeft).takeTab(index);
    if (!tab)
        return nullptr;
    column(!fromLeft).appendTab(std::move(tab));
    return ensureLeftColumnHasTab();
}

TabPtr BrowserState::ensureLeftColumnHasTab() {
    if (!leftColumn.tabs.isEmpty())
        return nullptr;
    return leftColumn.createTab(QStringLiteral("Home"), homeUrl);
}

namespace {

TabPtr copied(const TabPtr& tab) { return tab ? std::make_shared<TabModel>(*tab) : nullptr; }

ColumnModel copied(const ColumnModel& column) {
    ColumnModel copy = column;
    // The list copy above duplicates only pointers; each is replaced by one to a clone.
    for (TabPtr& tab : copy.tabs)
        tab = copied(tab);
    for (TabPtr& tab : copy.closedTabs)
        tab = copied(tab);
    return copy;
}

} // namespace

BrowserState BrowserState::snapshot() const {
    BrowserState copy = *this;
    copy.leftColumn = copied(leftColumn);
    copy.rightColumn = copied(rightColumn);
    return copy;
}

void BrowserState::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.key(QLatin1StringView("homeUrl"));
    out.value(homeUrl);
    out.key(QLatin1StringView("leftColumn"));
    leftColumn.writeJson(out);
    out.key(QLatin1StringView("rightColumn"));
    rightColumn.writeJson(out);
    out.endObject();
}

void BrowserState::reconstructColumn(ColumnModel& column, const nlohmann::json& object) {
    using namespace json_reading;
    requireObject(object, "column");
    const auto tabs = object.find("tabs");
    if (tabs == object.end())
        return;
    if (!tabs->is_array())
        throw ReadError("tabs is not an array");
    // Without tabs the column stays as constructed, with active index -1, and its other keys
    // aren't read.
    if (tabs->empty())
        return;
    column = ColumnModel::fromJson(object);
}

BrowserState BrowserState::fromJson(const nlohmann::json& object) {
    using namespace json_reading;
    requireObject(object, "state");
    BrowserState state(requireString(object, "homeUrl"));
    reconstructColumn(state.leftColumn, require(object, "leftColumn"));
    reconstructColumn(state.rightColumn, require(object, "rightColumn"));
    return state;
}
