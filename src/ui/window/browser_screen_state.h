#pragma once

#include "browser_state.h"
#include "platform_services.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class LocalFileWatcher;
class MarkdownService;
class StateWriter;
class QNetworkAccessManager;
class QWidget;

// The screen's state and its commands: owns the browser model and the loading
// service, carries out tab commands, follows links into the opposite column,
// loads content into tabs and runs the prompt and the non-Markdown question.
// Views redraw on redrawRequested; every model change is saved.
class BrowserScreenState : public QObject {
    Q_OBJECT
public:
    static const QString welcomeAddress;
    static QString welcomeText();

    // `screen` is the widget dialogs belong to; they are shown only while it is.
    BrowserScreenState(PlatformServices services, QNetworkAccessManager* network, QWidget* screen,
                       QObject* parent = nullptr);
    ~BrowserScreenState() override;

    // Restores the saved state, then loads the active tab of each column.
    void start();

    BrowserState& browserState() { return *m_browserState; }
    MarkdownService* markdownService() const { return m_markdownService; }
    bool isInitialLoading() const { return m_isInitialLoading; }
    bool alwaysOpenInBrowser() const { return m_alwaysOpenInBrowser; }

    void handleNewTab(bool isLeftColumn);
    void handleSelectTab(bool isLeftColumn, int index);
    void handleCloseTab(bool isLeftColumn, int index);
    void handleReopenTab(bool isLeftColumn);
    void handleReorderTab(bool isLeftColumn, int oldIndex, int newIndex);
    void handleMoveToOtherColumn(bool isLeftColumn, const TabPtr& tab);
    // Loads the tab again from its address, showing its document until the new
    // one arrives; saved when the load delivers, like any load.
    void handleReloadTab(bool isLeftColumn, int index);
    // A copy of the tab (address, content, place) right after it, made active.
    void handleDuplicateTab(bool isLeftColumn, int index);
    // Closes every tab of the column but the one at `index`, or those after
    // it; each goes to the closed-tab stack as closing it alone does.
    void handleCloseOtherTabs(bool isLeftColumn, int index);
    void handleCloseTabsToRight(bool isLeftColumn, int index);

    // Opens each address as a new tab at the end of the column, the last one
    // active, loaded and saved like a tab from the prompt (the command line,
    // another instance, a drop).
    void openAddresses(bool isLeftColumn, const QStringList& addresses);

    void handleLinkTap(const QString& address, const QString& linkText, const TabPtr& sourceTab);
    // A followed link as a new tab at the end of the other column (what a tap
    // does) or of the source tab's own column; `activate` false leaves the
    // column's active tab in front (a middle click).
    void handleOpenLink(const QString& address, const QString& linkText, const TabPtr& sourceTab, bool inOtherColumn,
                        bool activate);
    // A link of the page at baseUrl handed to the system browser.
    // `sourceTab` is the tab whose link it is (null: none).
    void handleOpenInSystemBrowser(const QString& address, const TabPtr& sourceTab);
    void handleLinkHover(const std::optional<QString>&) {}

    // A local file shown by a tab opened from a web page is never handed to the
    // system's default program (see TabModel::openedFromWebPage).
    void loadTabContent(const TabPtr& tab, QString address, std::optional<QString> baseUrl);

    void showUrlPromptDialog(bool isLeftColumn);
    // Calls `done` once the question is settled, whatever the answer.
    void showNonMarkdownDialog(const QString& address, const QString& contentType, std::function<void()> done);
    void openInSystemBrowser(const QString& address);

    // Saves are coalesced into one at the next turn of the event loop, taken
    // from the model as it is then and written by the state writer's thread.
    void saveBrowserState();
    // Writes a pending save now and waits until every save is written
    // (before the window goes away).
    void flushPendingSave();
    StateWriter* stateWriter() const { return m_stateWriter; }
    bool restoreBrowserState();

    static QString externalContentPage(const QString& url, const QString& contentType);
    static QString blockedLocalFilePage(const QString& url, const QString& contentType);

    LocalFileWatcher* fileWatcher() const { return m_fileWatcher; }

signals:
    void redrawRequested();
    // A message about a tab for the status bar of a column showing it; an
    // empty note takes it back.
    void tabNoteChanged(const QString& tabId, const QString& note);

private:
    bool isScreenShown() const;
    void redraw();
    void watchLocalFiles();
    void localFileChanged(const QString& path);
    void localFileUnavailable(const QString& path, int problem);
    QList<TabPtr> tabsShowingFile(const QString& path) const;
    void loadHomeTab(const TabPtr& home);
    // How a load ended: the service delivered a result (at `url`, saved), or
    // the screen made an error page of its own (not saved; a time-out leaves
    // the initial-loading mark as it is).
    enum class LoadEnd { Delivered, Failed, TimedOut };
    void finishTabLoad(const TabPtr& tab, LoadEnd end, const QByteArray& content, const QString& title,
                       const QString& url = QString());
    void onLoadTimeout(const TabPtr& tab, const QString& address);
    void showOpenError(const QString& address, const QString& error);
    void writeState();

    PlatformServices m_services;
    QPointer<QWidget> m_screen;
    MarkdownService* m_markdownService;
    LocalFileWatcher* m_fileWatcher;
    StateWriter* m_stateWriter;
    std::unique_ptr<BrowserState> m_browserState;
    bool m_isInitialLoading = true;
    bool m_alwaysOpenInBrowser = false;
    bool m_savePending = false;
};
