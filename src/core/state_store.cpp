/*
 * Stores the browser state as one JSON text under stateKey in QSettings. Reading reverses writing,
 * and text that cannot be parsed comes back as an empty result, not an exception, with a copy put
 * aside.
 */
#include "state_store.h"

#include "compact_json.h"
#include "preferences.h"

#include <exception>

namespace StateStore {

QByteArray serialize(const BrowserState& state) { return compactJson(state.toJson()); }

bool save(QSettings& settings, const BrowserState& state) {
    QByteArray json = serialize(state);
    // Our own store takes the UTF-8 as it is; any other gets text.
    if (settings.format() == Preferences::format())
        settings.setValue(stateKey, QVariant::fromValue(Preferences::Utf8Text{std::move(json)}));
    else
        settings.setValue(stateKey, QString::fromUtf8(json));
    // setValue may only cache the value; sync writes it out, so the status read next covers the
    // write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::optional<BrowserState> parse(const QByteArray& utf8) {
    try {
        return BrowserState::fromJson(nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<BrowserState> restore(QSettings& settings) {
    const QVariant stored = settings.value(stateKey);
    if (!stored.isValid())
        return std::nullopt;
    const QString text = stored.toString();
    std::optional<BrowserState> state = parse(text.toUtf8());
    if (!state) {
        // Keeps the unreadable text under its own key, as the next save overwrites stateKey.
        settings.setValue(rejectedKey, text);
        settings.sync();
    }
    return state;
}

} // namespace StateStore
