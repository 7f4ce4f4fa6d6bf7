#include "state_store.h"

#include "compact_json.h"

#include <exception>

namespace StateStore {

QByteArray serialize(const BrowserState& state) {
    return compactJson(state.toJson());
}

bool save(QSettings& settings, const BrowserState& state) {
    try {
        settings.setValue(stateKey, QString::fromUtf8(serialize(state)));
        settings.sync();
        return settings.status() == QSettings::NoError;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<BrowserState> restore(QSettings& settings) {
    const QVariant stored = settings.value(stateKey);
    if (!stored.isValid())
        return std::nullopt;
    const QString text = stored.toString();
    try {
        const QByteArray utf8 = text.toUtf8();
        return BrowserState::fromJson(nlohmann::ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size()));
    } catch (const std::exception&) {
        settings.setValue(rejectedKey, text);
        settings.sync();
        return std::nullopt;
    }
}

} // namespace StateStore
