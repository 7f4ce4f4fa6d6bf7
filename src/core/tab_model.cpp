/*
 * Holds the state of one tab and converts it to and from JSON. toJson and fromJson must agree on
 * keys and types; a wrongly typed history entry or optional value throws, so no half-read tab is
 * returned. The loading flag is not written, and a tab read back starts as not loading.
 */
#include "tab_model.h"

#include "json_reading.h"

#include <QUuid>

// history{url} reads the member, as url_ has been moved from by then, so the class must declare
// url before history.
TabModel::TabModel(QString id_, QString url_, QString title_, bool isLoading_, QString content_, double scrollPosition_)
    : id(std::move(id_)), url(std::move(url_)), title(std::move(title_)), content(std::move(content_)),
      isLoading(isLoading_), scrollPosition(scrollPosition_), history{url}, historyIndex(0) {}

TabPtr TabModel::create(QString url, QString title, bool isLoading, QString content, double scrollPosition) {
    return std::make_shared<TabModel>(newId(), std::move(url), std::move(title), isLoading, std::move(content),
                                      scrollPosition);
}

QString TabModel::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

nlohmann::ordered_json TabModel::toJson() const {
    // Built key by key with moves: an initializer list would copy the content twice.
    nlohmann::ordered_json tab = nlohmann::ordered_json::object();
    tab["id"] = id.toStdString();
    tab["url"] = url.toStdString();
    tab["title"] = title.toStdString();
    tab["content"] = content.toStdString();
    tab["scrollPosition"] = scrollPosition;
    // ordered_json keeps its keys in a vector, so adding another key may move the values: history_
    // must not be used once historyIndex is added.
    auto& history_ = tab["history"] = nlohmann::ordered_json::array();
    for (const QString& entry : history)
        history_.push_back(entry.toStdString());
    tab["historyIndex"] = historyIndex;
    if (openedFromWebPage)
        tab["openedFromWebPage"] = true;
    return tab;
}

TabPtr TabModel::fromJson(const nlohmann::json& object) {
    using namespace json_reading;
    requireObject(object, "tab");
    auto tab = std::make_shared<TabModel>(requireString(object, "id"), requireString(object, "url"),
                                          requireString(object, "title"), false, requireString(object, "content"));
    const auto scroll = object.find("scrollPosition");
    // A missing or null value leaves the constructor's default. Null can come from toJson itself,
    // as the library writes NaN and infinity that way.
    if (scroll != object.end() && !scroll->is_null()) {
        if (!scroll->is_number())
            throw ReadError("scrollPosition is not a number");
        tab->scrollPosition = scroll->get<double>();
    }
    const auto& history = requireArray(object, "history");
    // The constructor has already put url in the history. Without clearing, a saved [a, b] with
    // url b would become [b, a, b], and historyIndex would point one entry too early.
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
