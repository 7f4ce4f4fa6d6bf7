#pragma once

#include "state_writer.h"

#include <QSettings>
#include <functional>
#include <memory>

// Whether each column shows its outline, and how wide, kept in the preference store.
class OutlinePreferences {
public:
    static const QString visibleLeftKey;
    static const QString visibleRightKey;
    static const QString widthLeftKey;
    static const QString widthRightKey;
    static constexpr int minimumWidth = 80;
    static constexpr int maximumWidth = 1000;

    // `openSettings` may give nothing (no store): the defaults then hold.
    explicit OutlinePreferences(std::function<std::unique_ptr<QSettings>()> openSettings);

    bool isVisible(bool isLeftColumn) const;
    void setVisible(bool isLeftColumn, bool visible);
    // The width saved, or 0 when none is.
    int width(bool isLeftColumn) const;
    void setWidth(bool isLeftColumn, int width);

    // Writes go there instead of to a store opened here: writing rewrites
    // the whole store, which may hold a long browsing state.
    void setWriter(PreferenceWriter write) { m_write = std::move(write); }

private:
    std::function<std::unique_ptr<QSettings>()> m_openSettings;
    PreferenceWriter m_write;
};
