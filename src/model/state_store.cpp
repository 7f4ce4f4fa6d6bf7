#include "state_store.h"

#include "json_text_writer.h"
#include "preferences.h"

#include <QBuffer>
#include <exception>

namespace {

// The JSON of a state the store writes straight into its file. It is measured
// once, when made, since the store writes the length before the text.
class StateText final : public TextSource {
public:
    explicit StateText(BrowserState state) : m_state(std::move(state)) {
        JsonTextWriter measure;
        m_state.writeJson(measure);
        m_size = measure.size();
    }

    qint64 utf8Size() const override { return m_size; }

    qint64 writeUtf8(QIODevice& device) const override {
        JsonTextWriter out(&device);
        m_state.writeJson(out);
        return out.finish() ? out.size() : -1;
    }

private:
    const BrowserState m_state;
    qint64 m_size = 0;
};

} // namespace

namespace StateStore {

QByteArray serialize(const BrowserState& state) {
    JsonTextWriter measure;
    state.writeJson(measure);
    QByteArray json;
    json.reserve(measure.size());
    QBuffer buffer(&json);
    buffer.open(QIODevice::WriteOnly);
    JsonTextWriter out(&buffer);
    state.writeJson(out);
    out.finish();
    return json;
}

bool save(QSettings& settings, const BrowserState& state) {
    // Our own store writes the text into its file as it goes; any other gets it whole.
    // The store keeps the value and may write it again later: it gets a copy that
    // shares nothing mutable with the model.
    if (settings.format() == Preferences::format())
        settings.setValue(stateKey, QVariant::fromValue(Preferences::StreamedText{
                                        std::make_shared<const StateText>(state.snapshot())}));
    else
        settings.setValue(stateKey, QString::fromUtf8(serialize(state)));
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
        settings.setValue(rejectedKey, text);
        settings.sync();
    }
    return state;
}

} // namespace StateStore
