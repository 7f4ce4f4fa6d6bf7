#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

class JsonTextWriter;

// One tab. Tabs are shared: the column that lists it, the column views that
// remember its scroll offset, and loads in flight that write their outcome
// into it wherever it has moved to by then.
class TabModel {
public:
    TabModel(QString id, QString url, QString title, bool isLoading, QByteArray content = {},
             double scrollPosition = 0.0);

    static std::shared_ptr<TabModel> create(QString url, QString title, bool isLoading, QByteArray content = {},
                                            double scrollPosition = 0.0);
    static QString newId();

    QString id;
    QString url;
    QString title;
    // The Markdown as UTF-8.
    QByteArray content;
    bool isLoading = false;
    double scrollPosition = 0.0;
    QStringList history;
    int historyIndex = 0;
    // A link on a web page led here (or to the tab that linked here): a local
    // file it shows is never handed to the system's default program. Stored
    // only when set, so older saved states read as before.
    bool openedFromWebPage = false;
    // While a long local file loads into an empty tab: its start, shown until
    // the whole of it arrives (UTF-8). Never saved.
    QByteArray loadingStart;

    void writeJson(JsonTextWriter& out) const;
    // Throws std::runtime_error (or a json exception) when the object breaks a reading rule.
    static std::shared_ptr<TabModel> fromJson(const nlohmann::json& object);

    QString toString() const;
};

using TabPtr = std::shared_ptr<TabModel>;
