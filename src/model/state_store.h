#pragma once

#include "browser_state.h"

#include <QSettings>
#include <optional>

// Reads and writes the browsing state as one compact JSON text in the preference store.
namespace StateStore {

inline constexpr char stateKey[] = "quorlin_browser_state";
// A stored state that could not be read is kept here before anything can
// overwrite it, so the user's tabs can still be recovered by hand.
inline constexpr char rejectedKey[] = "quorlin_browser_state_rejected";

QByteArray serialize(const BrowserState& state);

// Writes and syncs; false when the store could not be written (callers drop it).
bool save(QSettings& settings, const BrowserState& state);

// The state a stored text holds, or nothing when it breaks a reading rule.
std::optional<BrowserState> parse(const QByteArray& utf8);
// The stored state, or nothing when there is none or it breaks a reading rule.
std::optional<BrowserState> restore(QSettings& settings);

} // namespace StateStore
