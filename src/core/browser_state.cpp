/*
 * Holds the two tab columns and the home address, moves tabs between the columns and converts the
 * whole to and from JSON. Operations that may empty the left column refill it with a home tab.
 */
#include "browser_state.h"

#include "json_reading.h"

BrowserState::BrowserState(QString homeUrl_, TabPtr initialLeftTab)
    : leftColumn(std::move(initialLeftTab)), homeUrl(std::move(homeUrl_)) {}

// Returns the home tab created when the move emptied the left column, otherwise null. Null
// therefore also stands for a move that found no tab at the index.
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

nlohmann::ordered_json BrowserState::toJson() const {
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["homeUrl"] = homeUrl.toStdString();
    state["leftColumn"] = leftColumn.toJson();
    state["rightColumn"] = rightColumn.toJson();
    return state;
}

// Leaves the column as constructed when the list of tabs is missing or empty; a list of the wrong
// type throws.
void BrowserState::reconstructColumn(ColumnModel& column, const nlohmann::json& object) {
    using namespace json_reading;
    requireObject(object, "column");
    const auto tabs = object.find("tabs");
    if (tabs == object.end())
        return;
    if (!tabs->is_array())
        throw ReadError("tabs is not an array");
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
