/*
 * Builds tabs and carries them to and from the JSON of the saved state. writeJson streams the
 * fields through a JsonTextWriter, and fromJson looks the same names up again, throwing at the
 * first value of the wrong kind. isLoading and loadingStart stay out of the JSON, so a tab read
 * back starts as not loading.
 */
#include "tab_model.h"

#include "json_reading.h"
#include "json_text_writer.h"

#include <QUuid>

// The history starts with the member url, not the parameter, which has been moved from by then.
// This works because url is declared before history in the class, and members are initialised in
// the order of their declaration.
TabModel::TabModel(QString id_, QString url_, QString title_, bool isLoading_, QByteArray content_,
                   double scrollPosition_)
    : id(std::move(id_)), url(std::move(url_)), title(std::move(title_)), content(std::move(content_)),
      isLoading(isLoading_), scrollPosition(scrollPosition_), history{url}, historyIndex(0) {}

TabPtr TabModel::create(QString url, QString title, bool isLoading, QByteArray content, double scrollPosition) {
    return std::make_shared<TabModel>(newId(), std::move(url), std::move(title), isLoading, std::move(content),
                                      scrollPosition);
}

QString TabModel::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void TabModel::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.key(QLatin1StringView("id"));
    out.value(id);
    out.key(QLatin1StringView("url"));
    out.value(url);
    out.key(QLatin1StringView("title"));
    out.value(title);
    out.key(QLatin1StringView("content"));
    out.value(QUtf8StringView(content));
    out.key(QLatin1StringView("scrollPosition"));
    out.value(scrollPosition);
    out.key(QLatin1StringView("history"));
    out.beginArray();
    for (const QString& entry : history)
        out.value(entry);
    out.endArray();
    out.key(QLatin1StringView("historyIndex"));
    out.value(historyIndex);
    if (openedFromWebPage) {
        out.key(QLatin1StringView("openedFromWebPage"));
        out.value(true);
    }
    out.endObject();
}

TabPtr TabModel::fromJson(const nlohmann::json& object) {
    using namespace json_reading;
    requireObject(object, "tab");
    auto tab = std::make_shared<TabModel>(requireString(object, "id"), requireString(object, "url"),
                                          requireString(object, "title"), false, requireUtf8(object, "content"));
    // The offset is optional: missing or null leaves the constructor's 0.0. An integer such as 120
    // is accepted as well as 120.5, since is_number covers both.
    const auto scroll = object.find("scrollPosition");
    if (scroll != object.end() && !scroll->is_null()) {
        if (!scroll->is_number())
            throw ReadError("scrollPosition is not a number");
        tab->scrollPosition = scroll->get<double>();
    }
    const auto& history = requireArray(object, "history");
    // The constructor has already put the url into the history. Without this the stored entries
    // would follow it, and historyIndex would point one entry too early.
    tab->history.clear();
    for (const auto& entry : history) {
        if (!entry.is_string())
            throw ReadError("history entry is not a string");
        tab->history.append(QString::fromStdString(entry.get<std::string>()));
    }
    tab->historyIndex = requireInt(object, "historyIndex");
    const auto fromWeb = object.find("openedFromWebPage");
    if (fromWeb != object.end() && !fromWeb->is_null()) {
        if (!fromWeb->is_boolean())
            throw ReadError("openedFromWebPage is not a boolean");
        tab->openedFromWebPage = fromWeb->get<bool>();
    }
    return tab;
}

QString TabModel::toString() const {
    return QStringLiteral("TabModel{id: %1, url: %2, title: %3, historyIndex: %4, historyLength: %5}")
        .arg(id, url, title)
        .arg(historyIndex)
        .arg(history.size());
}
