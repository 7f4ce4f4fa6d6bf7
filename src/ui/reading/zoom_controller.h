#pragma once

#include "state_writer.h"
#include <QObject>

#include <QSettings>
#include <functional>
#include <memory>

// The documents' zoom level, one for both columns, in steps from 50% to 300%,
// kept in the preference store.
class ZoomController : public QObject {
    Q_OBJECT
public:
    static constexpr int steps[] = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
    static constexpr int defaultPercent = 100;
    static const QString settingsKey;

    // Reads the saved level; `openSettings` may give nothing (no store).
    explicit ZoomController(std::function<std::unique_ptr<QSettings>()> openSettings, QObject* parent = nullptr);

    int percent() const { return m_percent; }
    qreal factor() const { return m_percent / 100.0; }

    // One step up or down (nothing at the limits), or back to 100%.
    void zoomIn();
    void zoomOut();
    void reset();

    // Writes go there instead of to a store opened here: writing rewrites
    // the whole store, which may hold a long browsing state.
    void setWriter(PreferenceWriter write) { m_write = std::move(write); }

signals:
    void zoomChanged(int percent);

private:
    void setPercent(int percent);

    std::function<std::unique_ptr<QSettings>()> m_openSettings;
    PreferenceWriter m_write;
    int m_percent = defaultPercent;
};
