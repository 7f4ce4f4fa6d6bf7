#pragma once

#include "column_model.h"

// The whole browser: two columns and the address given to new Home tabs.
class BrowserState {
public:
    explicit BrowserState(QString homeUrl, TabPtr initialLeftTab = nullptr);

    ColumnModel leftColumn;
    ColumnModel rightColumn;
    QString homeUrl;

    ColumnModel& column(bool isLeftColumn) { return isLeftColumn ? leftColumn : rightColumn; }
    const ColumnModel& column(bool isLeftColumn) const { return isLeftColumn ? leftColumn : rightColumn; }

    // Returns the Home tab made when the move emptied the left column, else null.
    TabPtr moveTabBetweenColumns(bool fromLeft, int index);
    TabPtr ensureLeftColumnHasTab();

    // A copy that shares nothing mutable with this one (its strings are
    // shared, so it is cheap): for writing on another thread.
    BrowserState snapshot() const;

    void writeJson(JsonTextWriter& out) const;
    // All or nothing: throws when any part of the document breaks a reading rule.
    static BrowserState fromJson(const nlohmann::json& object);

private:
    static void reconstructColumn(ColumnModel& column, const nlohmann::json& object);
};
