#pragma once

#include "tab_model.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class ColumnModel;
class LinkDetector;
class QNetworkAccessManager;
class QStackedWidget;

// The documents a column keeps built, one view per tab, in the column's
// document stack: coming back to a tab shows its view again instead of
// building its document once more. A few are kept; those of tabs no longer in
// the column go first.
class KeptDocuments : public QObject {
    Q_OBJECT
public:
    static constexpr int keptDocuments = 4;

    KeptDocuments(QNetworkAccessManager* network, QStackedWidget* stack, QObject* parent = nullptr);

    // The tab's view, or null when none is kept.
    LinkDetector* viewFor(const QString& tabId) const;
    QStringList tabIds() const { return m_documents.keys(); }

    // A new, empty view for the tab in the stack, announced by viewCreated
    // before it is returned.
    LinkDetector* create(const TabPtr& tab);
    // The tab's view was shown: it is kept longer than those shown before.
    void markUsed(const QString& tabId);
    // Whether the tab's text or address differ from what its view was built from.
    bool isStale(const TabPtr& tab) const;
    // Builds the tab's document in its view from the tab's text and address;
    // while a long file loads, from the start of it (the whole text keeps
    // that first screen).
    void build(const TabPtr& tab);

    // Scales the documents built from now on.
    void setZoom(qreal factor) { m_zoom = factor; }
    qreal zoom() const { return m_zoom; }

    // Lets go of the least recently shown views beyond keptDocuments, never
    // that of `shownTabId`; the views of tabs no longer in `column` first,
    // and at once while they are still being built.
    void evict(const QString& shownTabId, const ColumnModel* column);

signals:
    void viewCreated(LinkDetector* view, const TabPtr& tab);

private:
    void drop(LinkDetector* view);

    struct KeptDocument {
        LinkDetector* view = nullptr;
        QByteArray content; // UTF-8
        QString url;
        quint64 lastUse = 0;
    };

    QNetworkAccessManager* m_network;
    QStackedWidget* m_stack;
    QHash<QString, KeptDocument> m_documents;
    quint64 m_useCounter = 0;
    qreal m_zoom = 1.0;
};
