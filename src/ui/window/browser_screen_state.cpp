/*
 * Turns what the reader does into changes of one shared BrowserState and gets the tabs' content
 * loaded. Handlers change a column or tab, then call redraw(), which also refreshes the list of
 * watched files. Loads go through loadTabContent(), which hands the address to the markdown
 * service and ends in finishTabLoad(), whether content, an error or a timeout comes first. Saves
 * are put off to the event loop, so several changes in a row become one write. start() is meant to
 * run once after construction, as it replaces the default state with the saved one before loading
 * the active tabs.
 */
#include "browser_screen_state.h"

#include "address_resolution.h"
#include "error_pages.h"
#include "local_file_watcher.h"
#include "markdown_service.h"
#include "non_markdown_dialog.h"
#include "state_store.h"
#include "state_writer.h"
#include "url_prompt_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>

// Used both as the address the state is built with and as what loadHomeTab() fetches when a column
// operation hands back a home tab.
const QString BrowserScreenState::welcomeAddress = QStringLiteral("asset://assets/markdown/welcome.md");

// Given to the home tab in the constructor, so a run with no saved state has something to show
// before a fetch ends.
QString BrowserScreenState::welcomeText() {
    return QStringLiteral("# Welcome to Quorlin!\n"
                          "\n"
                          "This is a browser for the indie web and local markdown files, written in Qt.\n"
                          "\n"
                          "## Features\n"
                          "* Renders Markdown content only\n"
                          "* Side-by-side columns for tabs\n"
                          "* Links open in the opposite column\n"
                          "* Supports local files with file:// URLs\n"
                          "* Loads files from application assets\n"
                          "* Remembers scroll position per tab\n"
                          "\n"
                          "## Try clicking these links:\n"
                          "\n"
                          "* [Visit quorlin.app](https://quorlin.app)\n"
                          "* [About Markdown](about:markdown)\n"
                          "* [Local Sample](sample.md)\n"
                          "* [Learn More](https://commonmark.org/help/)\n");
}

// Takes the place of the "open in browser" dialog when a tab that a web page led to ends at a
// local file that is not markdown; see loadTabContent().
QString BrowserScreenState::blockedLocalFilePage(const QString& url, const QString& contentType) {
    return QStringLiteral("# External Content\n\nThis local file was not opened in your default browser: a link on "
                          "a web page led to it, and the program that opens a local file can be one that runs it."
                          "\n\n**URL**: ") +
           url + QStringLiteral("\n**Content Type**: ") + contentType +
           QStringLiteral("\n\n_Open it from your file manager if you trust it._\n");
}

// Gives a tab whose address turned out not to be markdown some content of its own, so that its
// load can end like any other.
QString BrowserScreenState::externalContentPage(const QString& url, const QString& contentType) {
    return QStringLiteral("# External Content\n\nThis content was opened in your default browser because it's not "
                          "markdown.\n\n**URL**: ") +
           url + QStringLiteral("\n**Content Type**: ") + contentType +
           QStringLiteral("\n\n_Click on another markdown link to load content in this pane._\n");
}

// The services parameter is empty once moved from, so everything after it reads m_services.
// Members are initialised in the order the class declares them, so m_services has to stay declared
// before m_fileWatcher and m_stateWriter.
BrowserScreenState::BrowserScreenState(PlatformServices services, QNetworkAccessManager* network, QWidget* screen,
                                       QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_screen(screen),
      m_markdownService(new MarkdownService(network, this)),
      m_fileWatcher(new LocalFileWatcher(MarkdownService::defaultMaxBodyBytes, m_services.timings.fileSettleMs,
                                         m_services.timings.fileSettleMaxMs, this)),
      m_stateWriter(new StateWriter(m_services.openSettings, this)) {
    // This limit belongs to the service's requests. The load as a whole has its own limit,
    // loadTimeoutMs, kept by the timer in loadTabContent().
    m_markdownService->setRequestTimeoutMs(m_services.timings.requestTimeoutMs);
    connect(m_fileWatcher, &LocalFileWatcher::fileChanged, this, &BrowserScreenState::localFileChanged);
    connect(
        m_fileWatcher, &LocalFileWatcher::fileUnavailable, this,
        [this](const QString& path, LocalFileWatcher::Problem problem) { localFileUnavailable(path, int(problem)); });
    // The handlers use m_browserState without a null check, so a state has to exist from here on,
    // even before start() tries to restore one.
    auto home = std::make_shared<TabModel>(TabModel::newId(), welcomeAddress, QStringLiteral("Home"), true,
                                           welcomeText().toUtf8());
    m_browserState = std::make_unique<BrowserState>(welcomeAddress, home);
}

// The queued save has this object as its context and is dropped with it, so a save still pending
// must be written here or the last changes are lost.
BrowserScreenState::~BrowserScreenState() { flushPendingSave(); }

// A failed restore needs no handling: the state from the constructor stays and its home tab is
// loaded instead. Only the active tab of each column is fetched here, and a column without one is
// skipped.
void BrowserScreenState::start() {
    restoreBrowserState();
    for (const bool isLeft : {true, false}) {
        const ColumnModel& column = m_browserState->column(isLeft);
        if (const TabPtr tab = column.activeTab())
            loadTabContent(tab, tab->url, std::nullopt);
    }
}

// The watch list is rebuilt on each redraw, so code that adds, closes or finishes loading a tab
// only has to call this for the watcher to follow.
void BrowserScreenState::redraw() {
    watchLocalFiles();
    emit redrawRequested();
}

// Asked before a dialog is put up on m_screen. With no visible screen the dialog is skipped, and
// work that waits for an answer goes on without one.
bool BrowserScreenState::isScreenShown() const { return m_screen && m_screen->isVisible(); }

// ---- saved state ----

bool BrowserScreenState::restoreBrowserState() {
    auto settings = m_services.openSettings();
    if (!settings)
        return false;
    auto restored = StateStore::restore(*settings);
    if (!restored)
        return false;
    // Replaces the whole state, so a ColumnModel reference taken before this line is dangling
    // after it.
    m_browserState = std::make_unique<BrowserState>(std::move(*restored));
    // Restored tabs end the initial loading at once, without waiting for a fetch.
    m_isInitialLoading = false;
    redraw();
    return true;
}

// Calls made before the event loop runs again share one write: closing a tab and opening two more
// in one go saves once. The write reads the state when the timer fires, so it includes changes
// made after the first call.
void BrowserScreenState::saveBrowserState() {
    if (m_savePending)
        return;
    m_savePending = true;
    QTimer::singleShot(0, this, [this] {
        // flushPendingSave() may have written in the meantime and cleared the flag; the timer then
        // has nothing left to do.
        if (m_savePending)
            writeState();
    });
}

void BrowserScreenState::flushPendingSave() {
    if (m_savePending)
        writeState();
    // Comes after writeState() so that it also covers the save just handed over, and runs with
    // nothing pending because an earlier save may have been handed over already.
    m_stateWriter->finish();
}

void BrowserScreenState::writeState() {
    // Cleared before the permission check. If a refused write left it set, saveBrowserState()
    // would return early from then on and nothing more would be saved.
    m_savePending = false;
    // A mayWriteState that was not supplied counts as permission.
    if (m_services.mayWriteState && !m_services.mayWriteState())
        return;
    m_stateWriter->save(*m_browserState);
}

// ---- tab commands ----

void BrowserScreenState::handleNewTab(bool isLeftColumn) { showUrlPromptDialog(isLeftColumn); }

// The index is used as given, with no range check, so callers must pass a valid one. Choosing the
// active tab again causes neither a redraw nor a save.
void BrowserScreenState::handleSelectTab(bool isLeftColumn, int index) {
    ColumnModel& column = m_browserState->column(isLeftColumn);
    if (index == column.activeTabIndex)
        return;
    column.activeTabIndex = index;
    redraw();
    saveBrowserState();
}

// A null home means that the column operation had no home tab to hand back, so there is nothing to
// load.
void BrowserScreenState::loadHomeTab(const TabPtr& home) {
    if (home)
        loadTabContent(home, welcomeAddress, std::nullopt);
}

void BrowserScreenState::handleCloseTab(bool isLeftColumn, int index) {
    ColumnModel& column = m_browserState->column(isLeftColumn);
    if (index >= 0 && index < column.tabs.size())
        column.closeTab(index);
    // Only the left column has to keep a tab; the right one may end up empty. This runs even when
    // the index was out of range and nothing was closed.
    if (isLeftColumn)
        loadHomeTab(m_browserState->ensureLeftColumnHasTab());
    redraw();
    saveBrowserState();
}

void BrowserScreenState::handleReopenTab(bool isLeftColumn) {
    const TabPtr tab = m_browserState->column(isLeftColumn).reopenClosedTab();
    if (!tab)
        return;
    redraw();
    saveBrowserState();
    // A tab closed in the middle of a load has no finished content, so it is fetched again. Others
    // come back with what they showed.
    if (tab->content.isEmpty() || tab->isLoading)
        loadTabContent(tab, tab->url, std::nullopt);
}

void BrowserScreenState::handleReorderTab(bool isLeftColumn, int oldIndex, int newIndex) {
    m_browserState->column(isLeftColumn).reorderTab(oldIndex, newIndex);
    redraw();
    saveBrowserState();
}

void BrowserScreenState::handleMoveToOtherColumn(bool isLeftColumn, const TabPtr& tab) {
    // The position is looked up by id in the column named by the caller; a null tab or one no
    // longer there gives -1 and nothing moves.
    const int position = tab ? m_browserState->column(isLeftColumn).indexOfTab(tab->id) : -1;
    // Moving a tab can leave the left column without one, so a home tab may come back here and
    // needs loading, as in handleCloseTab().
    if (position >= 0)
        loadHomeTab(m_browserState->moveTabBetweenColumns(isLeftColumn, position));
    redraw();
    saveBrowserState();
}

void BrowserScreenState::handleReloadTab(bool isLeftColumn, int index) {
    const ColumnModel& column = m_browserState->column(isLeftColumn);
    if (index < 0 || index >= column.tabs.size())
        return;
    const TabPtr tab = column.tabs.at(index);
    if (tab->isLoading)
        return;
    // The empty note replaces what localFileUnavailable() may have said about the old content.
    emit tabNoteChanged(tab->id, {});
    loadTabContent(tab, tab->url, std::nullopt);
}

void BrowserScreenState::handleDuplicateTab(bool isLeftColumn, int index) {
    ColumnModel& column = m_browserState->column(isLeftColumn);
    if (index < 0 || index >= column.tabs.size())
        return;
    const TabPtr original = column.tabs.at(index);
    auto copy = TabModel::create(original->url, original->title, original->isLoading, original->content,
                                 original->scrollPosition);
    copy->history = original->history;
    copy->historyIndex = original->historyIndex;
    // Must be copied too: without it the duplicate would escape the limits on local files that
    // apply to tabs a web page led to.
    copy->openedFromWebPage = original->openedFromWebPage;
    column.appendTab(copy);
    // Moves the copy from the end to just after its original. With 4 tabs and index 1, the copy is
    // appended at 4 and moved to 2.
    column.reorderTab(int(column.tabs.size()) - 1, index + 1);
    redraw();
    saveBrowserState();
    // The running fetch delivers to the original only, so a copy made during a load needs a fetch
    // of its own. A finished tab's content was copied and is not fetched again.
    if (copy->isLoading)
        loadTabContent(copy, copy->url, std::nullopt);
}

void BrowserScreenState::handleCloseOtherTabs(bool isLeftColumn, int index) {
    ColumnModel& column = m_browserState->column(isLeftColumn);
    if (index < 0 || index >= column.tabs.size())
        return;
    // Kept by id, since the tab's index changes as tabs to its left are closed.
    const QString kept = column.tabs.at(index)->id;
    // From the right, so that the one closed last (reopened first) is the nearest.
    for (int i = int(column.tabs.size()) - 1; i >= 0; --i) {
        if (column.tabs.at(i)->id != kept)
            column.closeTab(i);
    }
    // Set last, when the indexes have settled. With tabs A B C D and index 2, the loop closes D, B
    // and A, and C is then found at 0.
    column.activeTabIndex = column.indexOfTab(kept);
    redraw();
    saveBrowserState();
}

void BrowserScreenState::handleCloseTabsToRight(bool isLeftColumn, int index) {
    ColumnModel& column = m_browserState->column(isLeftColumn);
    if (index < 0 || index >= column.tabs.size())
        return;
    // Going from the right keeps the remaining indexes valid: with 5 tabs and index 1, it closes
    // 4, 3 and 2.
    for (int i = int(column.tabs.size()) - 1; i > index; --i)
        column.closeTab(i);
    redraw();
    saveBrowserState();
}

// ---- local files ----

void BrowserScreenState::watchLocalFiles() {
    QStringList paths;
    for (const bool isLeft : {true, false}) {
        for (const TabPtr& tab : m_browserState->column(isLeft).tabs) {
            const QString path = localFilePath(tab->url);
            // A tab still loading is left out until finishTabLoad() clears its flag and redraws,
            // which adds its file to the list.
            if (!path.isEmpty() && !tab->isLoading)
                paths << path;
        }
    }
    m_fileWatcher->setWatchedFiles(paths);
}

// Returns a list of its own rather than walking the columns in the callers, because they emit
// signals and start loads for each tab found.
QList<TabPtr> BrowserScreenState::tabsShowingFile(const QString& path) const {
    QList<TabPtr> found;
    for (const bool isLeft : {true, false}) {
        for (const TabPtr& tab : m_browserState->column(isLeft).tabs) {
            // The tab's path is cleaned before comparing, so /notes/ and /notes/./ both match
            // /notes. The path passed in has to be in that form already.
            if (!tab->isLoading && QDir::cleanPath(localFilePath(tab->url)) == path)
                found << tab;
        }
    }
    return found;
}

// The tab keeps showing what it has; the reader's place stays where it is.
void BrowserScreenState::localFileChanged(const QString& path) {
    for (const TabPtr& tab : tabsShowingFile(path)) {
        // The file can be read again, so a note that it was removed or replaced no longer holds.
        emit tabNoteChanged(tab->id, {});
        loadTabContent(tab, tab->url, std::nullopt);
    }
}

void BrowserScreenState::localFileUnavailable(const QString& path, int problem) {
    for (const TabPtr& tab : tabsShowingFile(path)) {
        // A folder's page has an address ending in "/".
        const bool folder = tab->url.endsWith(u'/');
        QString note;
        switch (LocalFileWatcher::Problem(problem)) {
        case LocalFileWatcher::Problem::missing:
            note = folder ? QStringLiteral("The folder was removed; showing its last content until it is back.")
                          : QStringLiteral("The file was removed; showing its last content until it is back.");
            break;
        case LocalFileWatcher::Problem::notAFile:
            note = folder ? QStringLiteral("The folder was replaced by something that is not a folder; showing its "
                                           "last content.")
                          : QStringLiteral("The file was replaced by something that is not a file; showing its last "
                                           "content.");
            break;
        case LocalFileWatcher::Problem::tooLarge:
            // The size here is written out by hand, while the watcher gets its limit from
            // MarkdownService::defaultMaxBodyBytes in the constructor; a change to one needs a
            // change to the other.
            note = QStringLiteral("The file is now too large to show (over 64 MiB); showing its last content.");
            break;
        }
        emit tabNoteChanged(tab->id, note);
    }
}

// ---- navigation ----

void BrowserScreenState::openAddresses(bool isLeftColumn, const QStringList& addresses) {
    if (addresses.isEmpty())
        return;
    ColumnModel& column = m_browserState->column(isLeftColumn);
    QList<TabPtr> opened;
    // All tabs are created before the first load starts, so they appear together and in order. The
    // entries of opened and addresses match by index, which the loop below relies on.
    for (const QString& address : addresses)
        opened << column.createTab(QStringLiteral("Loading..."), address);
    redraw();
    for (int i = 0; i < opened.size(); ++i)
        loadTabContent(opened.at(i), addresses.at(i), std::nullopt);
    saveBrowserState();
}

void BrowserScreenState::handleLinkTap(const QString& linkAddress, const QString& linkText, const TabPtr& sourceTab) {
    handleOpenLink(linkAddress, linkText, sourceTab, true, true);
}

void BrowserScreenState::handleOpenInSystemBrowser(const QString& address, const TabPtr& sourceTab) {
    const QString baseUrl = sourceTab ? sourceTab->url : QString();
    const QUrl link(address);
    const QString target = link.isRelative() ? QUrl(baseUrl).resolved(link).toString(QUrl::FullyEncoded) : address;
    // A web page's link never hands a local file to the program that opens it,
    // nor does a local page that a web page led to.
    const bool fromWebPage = isWebAddress(baseUrl) || (sourceTab && sourceTab->openedFromWebPage);
    // Tests the resolved target, since a relative link on a local page turns into a file address
    // only after resolving.
    if (fromWebPage && QUrl(target).isLocalFile()) {
        showOpenError(target, QStringLiteral("a link on a web page cannot open a local file"));
        return;
    }
    openInSystemBrowser(target);
}

void BrowserScreenState::handleOpenLink(const QString& linkAddress, const QString& linkText, const TabPtr& sourceTab,
                                        bool inOtherColumn, bool activate) {
    // Empty links and links within the page, such as #notes, do not get a tab.
    if (linkAddress.isEmpty() || linkAddress.startsWith(QLatin1Char('#')))
        return;
    // False both for a source in the right column and for no source at all, which is why the
    // choice below tests sourceTab again.
    const bool sourceIsLeft = sourceTab && m_browserState->leftColumn.indexOfTab(sourceTab->id) >= 0;
    // Without a source tab, links open in the left column either way.
    ColumnModel& target = m_browserState->column(inOtherColumn ? !sourceIsLeft : (sourceIsLeft || !sourceTab));

    QString address = linkAddress;
    // If the link is not resolved below, the base travels with it to the fetch, and the tab holds
    // the address as written until finishTabLoad() stores the final one.
    std::optional<QString> base = sourceTab ? std::optional<QString>(sourceTab->url) : std::nullopt;
    // Links on web pages are resolved at once; the tab stores where it leads.
    if (base && resolvesAgainstWebPage(address, *base)) {
        address = resolveLinkAddress(address, *base);
        // Without a base, loadTabContent() takes the address as final and does not resolve it a
        // second time.
        base.reset();
    }

    // Read before createTab(), which can change the active tab.
    const int readingIndex = target.hasActiveTab() ? target.activeTabIndex : -1;
    const TabPtr tab = target.createTab(linkText.isEmpty() ? QStringLiteral("Loading...") : linkText, address);
    // Whatever a web page leads to stays marked as such, through its own links and restarts.
    tab->openedFromWebPage = (sourceTab && isWebAddress(sourceTab->url)) || (sourceTab && sourceTab->openedFromWebPage);
    // Opening in the background puts the reader back on the tab they had. In a column with no
    // active tab there is none to go back to, so the new tab is left as createTab() set it.
    if (!activate && readingIndex >= 0)
        target.activeTabIndex = readingIndex;
    redraw();
    loadTabContent(tab, address, base);
}

void BrowserScreenState::loadTabContent(const TabPtr& tab, QString address, std::optional<QString> baseUrl) {
    if (baseUrl && resolvesAgainstWebPage(address, *baseUrl)) {
        address = resolveLinkAddress(address, *baseUrl);
        // Stored before the fetch, so that a later reload of the tab goes to the resolved address
        // even if this load fails.
        tab->url = address;
        baseUrl.reset();
    }

    // Shared by the timer and both fetch callbacks. Once the timer sets it, whatever arrives later
    // for this load is ignored and the timeout page stays.
    auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(m_services.timings.loadTimeoutMs, this, [this, tab, timedOut, address] {
        // Nothing to time out when the load has ended, or when a tab not marked as loading is
        // being refreshed: that one keeps its present content until a result arrives.
        if (!tab->isLoading)
            return;
        *timedOut = true;
        onLoadTimeout(tab, address);
    });
    redraw();

    const bool fromWebPage = tab->openedFromWebPage;
    m_markdownService->fetchContent(
        address, baseUrl, this,
        [this, tab, timedOut, fromWebPage](const FetchResult& result) {
            if (*timedOut)
                return;
            try {
                if (result.isMarkdown) {
                    finishTabLoad(tab, LoadEnd::Delivered, result.content, extractTitle(result.content), result.url);
                    return;
                }
                // Comes after the markdown test, so a local markdown file still opens, and before
                // the dialog, which would offer to hand the file to another program. It looks at
                // the address the fetch ended at, not the one asked for.
                if (fromWebPage && result.url.startsWith(QStringLiteral("file:"))) {
                    finishTabLoad(tab, LoadEnd::Delivered,
                                  blockedLocalFilePage(result.url, result.contentType).toUtf8(),
                                  QStringLiteral("External Content"), result.url);
                    return;
                }
                // The load ends in the callback, so the tab goes on waiting while the dialog is
                // open.
                showNonMarkdownDialog(result.url, result.contentType, [this, tab, result] {
                    finishTabLoad(tab, LoadEnd::Delivered, externalContentPage(result.url, result.contentType).toUtf8(),
                                  QStringLiteral("External Content"), result.url);
                });
            } catch (const std::exception& error) {
                if (*timedOut)
                    return;
                // An exception becomes a page in the tab. Ending as Failed leaves the tab's
                // address alone, so a reload tries the same one again.
                finishTabLoad(tab, LoadEnd::Failed,
                              getErrorMarkdown(QStringLiteral("Error Loading Content"),
                                               QStringLiteral("Error details: ") + QString::fromUtf8(error.what()))
                                  .toUtf8(),
                              QStringLiteral("Error"));
            }
        },
        [this, tab, timedOut](const QByteArray& start) {
            // A tab that shows something already (a reload) goes on showing it.
            if (*timedOut || !tab->isLoading || !tab->content.isEmpty())
                return;
            // The beginning of the document, shown while the rest arrives. finishTabLoad() clears
            // it when the full content takes over.
            tab->loadingStart = start;
            redraw();
        });
}

// Every load ends here. Delivered stores the address and saves; Failed and TimedOut only put an
// error page in the tab, and TimedOut also leaves m_isInitialLoading as it was.
void BrowserScreenState::finishTabLoad(const TabPtr& tab, LoadEnd end, const QByteArray& content, const QString& title,
                                       const QString& url) {
    tab->isLoading = false;
    tab->loadingStart.clear();
    tab->content = content;
    tab->title = title;
    // The error endings pass no url, so storing it for them would wipe the address that a reload
    // needs.
    if (end == LoadEnd::Delivered)
        tab->url = url;
    if (end != LoadEnd::TimedOut)
        m_isInitialLoading = false;
    redraw();
    // An error page does not ask for a save by itself.
    if (end == LoadEnd::Delivered)
        saveBrowserState();
}

void BrowserScreenState::onLoadTimeout(const TabPtr& tab, const QString& address) {
    // The tab is looked up by id in both columns because it may have been closed or moved since
    // the load began. A closed tab keeps its loading flag, which makes handleReopenTab() fetch it
    // again.
    TabPtr found;
    for (const bool isLeft : {true, false}) {
        const ColumnModel& column = m_browserState->column(isLeft);
        const int index = column.indexOfTab(tab->id);
        if (index >= 0) {
            found = column.tabs.at(index);
            break;
        }
    }
    if (!found) {
        redraw();
        return;
    }
    finishTabLoad(
        found, LoadEnd::TimedOut,
        getErrorMarkdown(QStringLiteral("Loading Timed Out"),
                         QStringLiteral("The request to ") + address + QStringLiteral(" took too long to complete."))
            .toUtf8(),
        QStringLiteral("Error"));
}

// ---- dialogs ----

void BrowserScreenState::showUrlPromptDialog(bool isLeftColumn) {
    if (!isScreenShown())
        return;
    // Held weakly so that an open dialog does not keep the picker alive. If the picker is gone,
    // done still gets an empty answer, so the dialog is not left waiting.
    std::weak_ptr<FilePicker> picker = m_services.filePicker;
    auto* dialog = new UrlPromptDialog(
        [picker](QWidget* parent, std::function<void(std::optional<QString>)> done) {
            if (const auto p = picker.lock())
                p->pickMarkdownFile(parent, std::move(done));
            else
                done(std::nullopt);
        },
        m_screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once and the answer arrives here later. The side is captured rather than
    // the column, because the state may have been replaced by then.
    connect(dialog, &QDialog::finished, this, [this, dialog, isLeftColumn](int code) {
        const QString answer = dialog->answer();
        if (code != QDialog::Accepted || answer.isEmpty())
            return;
        const TabPtr tab = m_browserState->column(isLeftColumn).createTab(QStringLiteral("Loading..."), answer);
        redraw();
        loadTabContent(tab, answer, std::nullopt);
        saveBrowserState();
    });
    dialog->open();
    dialog->addressField()->setFocus();
}

// Each way through must lead to done, since the caller's tab stops loading only there: at once
// when no dialog is shown, otherwise when it closes, accepted or not.
void BrowserScreenState::showNonMarkdownDialog(const QString& address, const QString& contentType,
                                               std::function<void()> done) {
    if (m_alwaysOpenInBrowser) {
        openInSystemBrowser(address);
        done();
        return;
    }
    if (!isScreenShown()) {
        done();
        return;
    }
    auto* dialog = new NonMarkdownDialog(address, contentType, m_alwaysOpenInBrowser, m_screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Takes effect as soon as the box is ticked, even if the dialog is then cancelled.
    connect(dialog, &NonMarkdownDialog::alwaysOpenToggled, this,
            [this](bool checked) { m_alwaysOpenInBrowser = checked; });
    // address and done are captured by value, as the parameters are references that may not
    // outlive this call.
    connect(dialog, &QDialog::finished, this, [this, address, done](int code) {
        if (code == QDialog::Accepted)
            openInSystemBrowser(address);
        done();
    });
    dialog->open();
}

void BrowserScreenState::openInSystemBrowser(const QString& address) {
    // Strict parsing reports a malformed address as an error instead of quietly repairing it into
    // a different one.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        showOpenError(address, url.errorString());
        return;
    }
    const auto launcher = m_services.urlLauncher;
    // The order matters: the launcher is asked only about addresses that mayOpenInSystem()
    // accepts. No launcher, a refused address and one it cannot launch all end in the same
    // message.
    if (!launcher || !mayOpenInSystem(url) || !launcher->canLaunch(url)) {
        showOpenError(address, QStringLiteral("Could not launch ") + address);
        return;
    }
    launcher->launch(url);
}

void BrowserScreenState::showOpenError(const QString& address, const QString& error) {
    if (!isScreenShown())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Failed to Open URL"),
                                QStringLiteral("Could not open ") + address +
                                    QStringLiteral(" in your browser.\n\nError: ") + error,
                                QMessageBox::Ok, m_screen);
    // The address and error text can come from a page, and QMessageBox would otherwise render
    // anything in them that looks like HTML.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
