/*
 * Answers whether a column's outline shows and how wide it is by opening the settings store afresh
 * for each read, and passes each change to storePreference together with the writer, if one was
 * set. Nothing is cached here.
 */
#include "outline_preferences.h"

#include <algorithm>

const QString OutlinePreferences::visibleLeftKey = QStringLiteral("outline_visible_left");
const QString OutlinePreferences::visibleRightKey = QStringLiteral("outline_visible_right");
const QString OutlinePreferences::widthLeftKey = QStringLiteral("outline_width_left");
const QString OutlinePreferences::widthRightKey = QStringLiteral("outline_width_right");

OutlinePreferences::OutlinePreferences(std::function<std::unique_ptr<QSettings>()> openSettings)
    : m_openSettings(std::move(openSettings)) {}

bool OutlinePreferences::isVisible(bool isLeftColumn) const {
    const auto settings = m_openSettings ? m_openSettings() : nullptr;
    if (!settings)
        return false;
    // A key never written gives an invalid QVariant, which reads as false: outlines start hidden.
    return settings->value(isLeftColumn ? visibleLeftKey : visibleRightKey).toBool();
}

void OutlinePreferences::setVisible(bool isLeftColumn, bool visible) {
    storePreference(m_write, m_openSettings, isLeftColumn ? visibleLeftKey : visibleRightKey, visible);
}

int OutlinePreferences::width(bool isLeftColumn) const {
    const auto settings = m_openSettings ? m_openSettings() : nullptr;
    if (!settings)
        return 0;
    bool ok = false;
    const int saved = settings->value(isLeftColumn ? widthLeftKey : widthRightKey).toInt(&ok);
    // Only a width a panel can have; anything else written by hand is ignored.
    return ok && saved >= minimumWidth && saved <= maximumWidth ? saved : 0;
}

// Clamped to the range width() accepts, so a value stored here reads back: 40 is stored as 80,
// 1500 as 1000.
void OutlinePreferences::setWidth(bool isLeftColumn, int width) {
    storePreference(m_write, m_openSettings, isLeftColumn ? widthLeftKey : widthRightKey,
                    std::clamp(width, minimumWidth, maximumWidth));
}
