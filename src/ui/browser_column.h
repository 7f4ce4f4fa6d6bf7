#pragma once

#include "anchor_index.h"
#include "column_model.h"
#include "tab_bar_widget.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QNetworkAccessManager;
class QStackedWidget;
class LinkDetector;
class StatusBarWidget;
class TabBarWidget;

// The column's own jumps are protected by restoreGuardMs; a restoration waiting
// for its document retries every restoreRetryMs. Tests shorten these.
struct ColumnTimings {
    int restoreGuardMs = 100;
    int restoreRetryMs = 50;
};

// One column of the window: tab strip, the active tab's document (or a
// placeholder, or a progress indicator while loading) and the status bar.
// Remembers each tab's scroll offset in the tab itself and brings it back when
// the tab returns to the front. Documents already built are kept for a few
// tabs, so coming back to a tab does not build its document again.
// Reports to the screen with signals: the tab strip's commands (indexes count
// in the column's `tabs`) and followed links.
class BrowserColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int keptDocuments = 4;
    static constexpr double restoreTolerance = 5.0;

    BrowserColumn(bool isLeftColumn, QNetworkAccessManager* network, ColumnTimings timings = {},
                  QWidget* parent = nullptr);
    ~BrowserColumn() override;

    // Redraw from the current model. The column object must stay valid until
    // the next call (the screen may replace its whole state once, after a restore).
    void setColumn(const ColumnModel& column);
    const ColumnModel* column() const { return m_column; }
    bool isLeftColumn() const { return m_isLeftColumn; }

    // Handed to the document view.
    void handleLinkTap(const QString& address, const QString& linkText);
    void handleLinkHover(const std::optional<QString>& address);
    bool isValidAnchorLink(const QString& anchorLink);

    // Jumps the tab's document to the heading of anchorLink ("#id"); false (and
    // the link is marked failed) when there is no such heading or the tab's
    // document is not on screen.
    bool scrollToAnchor(const TabPtr& tab, const QString& anchorLink);
    void ensureScrollPositionRestored(const TabPtr& tab, int attempts = 3);

    std::optional<QString> hoveredLink() const { return m_hoveredLink; }
    bool isRestoringScroll() const { return m_isRestoringScroll; }
    bool isAnchorFailed(const QString& tabId, const QString& anchorLink) const;
    // The tab's heading table, null until it was first needed.
    const AnchorIndex* headingTable(const QString& tabId) const;

    TabBarWidget* tabBar() const { return m_tabBar; }
    StatusBarWidget* statusBar() const { return m_statusBar; }
    // The document on screen, or null while no tab is active or it is loading.
    LinkDetector* currentDocumentView() const;
    // A kept document of the tab, shown or not; null when none is kept.
    LinkDetector* documentViewFor(const QString& tabId) const;
    QLabel* noTabLabel() const { return m_noTabLabel; }
    bool isShowingProgress() const;

signals:
    void newTabRequested();
    void selectTabRequested(int index);
    void closeTabRequested(int index);
    void reopenTabRequested();
    void reorderTabRequested(int oldIndex, int newIndex);
    void moveToOtherColumnRequested(const TabPtr& tab);
    // Every followed link that is not an in-page anchor; sourceTab may be null.
    void linkTapped(const QString& address, const QString& linkText, const TabPtr& sourceTab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ScrollController {
        double initialOffset = 0.0;
        std::weak_ptr<TabModel> tab;
        QPointer<LinkDetector> attached;
    };
    struct KeptDocument {
        LinkDetector* view = nullptr;
        QString content;
        QString url;
        quint64 lastUse = 0;
    };

    ScrollController& getScrollController(const TabPtr& tab);
    void onDocumentScrolled(const QString& tabId, int value);
    LinkDetector* showDocument(const TabPtr& tab);
    void detachShownDocument();
    void evictDocuments();
    AnchorIndex& headingTableFor(const TabPtr& tab);
    bool isValidAnchorFor(const TabPtr& tab, const QString& anchorLink);
    void jumpTo(LinkDetector* view, double offset);
    void applyPendingStart();
    bool hasSettledGeometry(LinkDetector* view) const;
    void startGuard();
    void refreshStatusBar();

    bool m_isLeftColumn;
    QNetworkAccessManager* m_network;
    ColumnTimings m_timings;
    const ColumnModel* m_column = nullptr;

    std::optional<QString> m_hoveredLink;
    QHash<QString, ScrollController> m_controllersByTab;
    QHash<QString, AnchorIndex> m_headingPositions;
    QHash<QString, QSet<QString>> m_failedAnchors;
    std::optional<QString> m_lastTabId;
    bool m_isRestoringScroll = false;
    bool m_attaching = false;
    // A document built for the front tab starts at its controller's initial
    // offset once it is laid out at its real size.
    QPointer<LinkDetector> m_pendingStartView;
    double m_pendingStartOffset = 0.0;

    QHash<QString, KeptDocument> m_documents;
    QString m_shownTabId;
    quint64 m_useCounter = 0;

    TabBarWidget* m_tabBar = nullptr;
    StatusBarWidget* m_statusBar = nullptr;
    QStackedWidget* m_area = nullptr;
    QLabel* m_noTabLabel = nullptr;
    QWidget* m_progressPage = nullptr;
    QWidget* m_documentPage = nullptr;
    QStackedWidget* m_documentStack = nullptr;
};
