/*
 * Loads the saved zoom once, at construction, then moves it along the sorted step table, and
 * stores and announces each real change through setPercent.
 */
#include "zoom_controller.h"

#include <algorithm>
#include <iterator>

const QString ZoomController::settingsKey = QStringLiteral("document_zoom_percent");

ZoomController::ZoomController(std::function<std::unique_ptr<QSettings>()> openSettings, QObject* parent)
    : QObject(parent), m_openSettings(std::move(openSettings)) {
    if (!m_openSettings)
        return;
    if (const auto settings = m_openSettings()) {
        bool ok = false;
        const int saved = settings->value(settingsKey).toInt(&ok);
        // Only a level the steps know; anything else written by hand is ignored.
        if (ok && std::find(std::begin(steps), std::end(steps), saved) != std::end(steps))
            m_percent = saved;
    }
}

// The first step strictly above the present one: 100 gives 110, and 300 gives the end, so nothing
// happens.
void ZoomController::zoomIn() {
    const auto next = std::upper_bound(std::begin(steps), std::end(steps), m_percent);
    if (next != std::end(steps))
        setPercent(*next);
}

// lower_bound lands on the present step itself, so the one before it is wanted: 100 gives 90.
void ZoomController::zoomOut() {
    const auto at = std::lower_bound(std::begin(steps), std::end(steps), m_percent);
    if (at != std::begin(steps))
        setPercent(*std::prev(at));
}

void ZoomController::reset() { setPercent(defaultPercent); }

void ZoomController::setPercent(int percent) {
    if (percent == m_percent)
        return;
    // Set before the signal, so a slot that calls percent() or factor() reads the new level.
    m_percent = percent;
    storePreference(m_write, m_openSettings, settingsKey, percent);
    emit zoomChanged(percent);
}
