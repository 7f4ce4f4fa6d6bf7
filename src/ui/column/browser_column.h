#pragma once

#include "column_model.h"
#include "jump_history.h"
#include "scroll_memory.h"
#include "tab_bar_widget.h"

#include <QHash>
#include <QWidget>
#include <memory>
#include <optional>

class AnchorIndex;
class ColumnOutline;
class ColumnSource;
class DocumentArea;
class FindBar;
class FindHighlighter;
class KeptDocuments;
class LinkContextMenu;
class LinkDetector;
class OutlinePanel;
class QLabel;
class QMenu;
class QNetworkAccessManager;
class QTextEdit;
class SourceView;
class StatusBarWidget;
class TabAnchors;
class TabContextMenu;

// One column of the window: tab strip, the active tab's document (or a
// placeholder, or a progress indicator while loading) and the status bar.
// Wires the parts that do the work: the kept documents (KeptDocuments), each
// tab's scroll offset (ScrollMemory), in-page anchors (TabAnchors), the
// outline (ColumnOutline), the Markdown source (ColumnSource) and find in page.
// Reports to the screen with signals: the tab strip's commands (indexes count
// in the column's `tabs`) and followed links.
class BrowserColumn : public QWidget {
    Q_OBJECT
public:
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
    bool isRestoringScroll() const;
    bool isAnchorFailed(const QString& tabId, const QString& anchorLink) const;
    // The tab's heading table, null until it was first needed.
    const AnchorIndex* headingTable(const QString& tabId) const;

    TabBarWidget* tabBar() const { return m_tabBar; }
    StatusBarWidget* statusBar() const { return m_statusBar; }
    // The document on screen, or null while no tab is active or it is loading.
    LinkDetector* currentDocumentView() const;
    // A kept document of the tab, shown or not; null when none is kept.
    LinkDetector* documentViewFor(const QString& tabId) const;
    QLabel* noTabLabel() const;
    bool isShowingProgress() const;

    // Find in page: the bar at the bottom of the column and the marks it puts
    // on the shown document.
    void openFindBar();
    void findNext(bool forward);
    FindBar* findBar() const { return m_findBar; }
    FindHighlighter* finder() const { return m_finder; }

    // Back to where the reader was before the last jump in the active tab's
    // document (an in-page link, a find), and forward again.
    void jumpBack();
    void jumpForward();
    const JumpHistory* jumpHistory(const QString& tabId) const;

    // The heading tree beside the document, and its width (0 keeps the
    // panel's own). Showing it keeps the reader on the same text.
    void setOutlineVisible(bool visible);
    bool isOutlineVisible() const;
    void setOutlineWidth(int width);
    OutlinePanel* outline() const;
    // Scrolls the shown document to its heading-th heading, as an anchor link
    // would (a jump that Alt+Left returns from).
    void scrollToHeading(int heading);

    // Switches the active tab between its document and its Markdown text,
    // keeping the same region in view. Kept per tab while the column lives.
    void toggleSource();
    bool isShowingSource() const;
    SourceView* sourceView() const;
    // What the reader sees of the active tab: its document or its source; null when neither.
    QTextEdit* currentTextView() const;
    // Whether the column shows that its document (or source) has the keyboard
    // focus, by a ring in the highlight colour around it.
    bool isShowingFocusRing() const;

    // Scales every document of the column (the reader stays on the same text)
    // and, when `announce`, shows the level in the status bar for a moment.
    void setZoom(int percent, bool announce = true);

    // A message in the status bar for a moment.
    void flashNote(const QString& note, int milliseconds = 1500);

    // A status-bar message about a tab, shown while it is the active tab; an
    // empty note takes it back.
    void setTabNote(const QString& tabId, const QString& note);

signals:
    void newTabRequested();
    void selectTabRequested(int index);
    void closeTabRequested(int index);
    void reopenTabRequested();
    void reorderTabRequested(int oldIndex, int newIndex);
    void moveToOtherColumnRequested(const TabPtr& tab);
    // Ctrl+wheel over the document: +1 to zoom in, -1 to zoom out.
    void zoomStepRequested(int step);
    // From a tab's right-click menu.
    void reloadTabRequested(int index);
    void duplicateTabRequested(int index);
    void closeOtherTabsRequested(int index);
    void closeTabsToRightRequested(int index);
    void exportPdfRequested(int index);
    // Every followed link that is not an in-page anchor; sourceTab may be null.
    void linkTapped(const QString& address, const QString& linkText, const TabPtr& sourceTab);
    // A link to open as a new tab at the end of the other column or of this
    // one; `activate` false keeps the column's active tab in front.
    void openLinkRequested(const QString& address, const QString& linkText, const TabPtr& sourceTab, bool inOtherColumn,
                           bool activate);
    // A link of the page at baseUrl for the system browser.
    void openInSystemBrowserRequested(const QString& address, const TabPtr& sourceTab);
    // Files or web addresses dropped on the column, to open at its end.
    void addressesDropped(const QStringList& addresses);
    // The outline button or its key; the width once the reader has stopped dragging the divider.
    void outlineToggleRequested();
    void outlineWidthChanged(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    LinkDetector* showDocument(const TabPtr& tab);
    // Connects a view just made for the tab to the column.
    void wireDocument(LinkDetector* view, const TabPtr& tab);
    void detachShownDocument();
    void applyPendingStart();
    TabPtr activeTab() const;
    void refreshStatusBar();
    void syncFind();
    void jumpInHistory(bool back);
    void showContextMenu(LinkDetector* view, QMenu* menu, const QPoint& position);
    // Jumps the tab's shown document to offset as a followed anchor does.
    void landAt(const TabPtr& tab, LinkDetector* view, double offset);
    void syncOutline();
    void markOutlineHeading();
    // Names each kept document (and the source) for screen readers after its
    // tab's title and the column's side.
    void nameDocuments();
    void syncFocusRing();

    bool m_isLeftColumn;
    ScrollMemory* m_scroll;
    const ColumnModel* m_column = nullptr;

    std::optional<QString> m_hoveredLink;
    std::optional<QString> m_lastTabId;

    KeptDocuments* m_documents = nullptr;
    std::unique_ptr<TabAnchors> m_anchors;
    QString m_shownTabId;

    TabBarWidget* m_tabBar = nullptr;
    StatusBarWidget* m_statusBar = nullptr;
    DocumentArea* m_area = nullptr;
    FindBar* m_findBar = nullptr;
    FindHighlighter* m_finder = nullptr;
    LinkContextMenu* m_linkMenu = nullptr;
    TabContextMenu* m_tabMenu = nullptr;
    QHash<QString, QString> m_tabNotes;
    QHash<QString, JumpHistory> m_jumps;
    ColumnOutline* m_outline = nullptr;
    ColumnSource* m_source = nullptr;
};
