/*
 * Shows the active tab of one column: its rendered document or its Markdown source, a progress
 * page while there is nothing to show yet, or a label when no tab is active. Model changes come in
 * through setColumn, which brings the strip, the page in front, the find bar and the outline into
 * line with the model; user commands go out as signals. Documents are kept by tab id in
 * m_documents, beside tables for scroll offsets, jumps, headings and failed anchors under the same
 * ids. The reader's scrolling is written into the tab, while jumps run under m_isRestoringScroll.
 */
#include "browser_column.h"

#include "busy_indicator.h"
#include "dropped_addresses.h"
#include "find_bar.h"
#include "find_highlighter.h"
#include "link_context_menu.h"
#include "link_detector.h"
#include "link_drag_session.h"
#include "outline_panel.h"
#include "platform_services.h"
#include "reading_place.h"
#include "source_view.h"
#include "status_bar_widget.h"
#include "tab_bar_widget.h"
#include "tab_context_menu.h"
#include "tab_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr int documentInset = 16;

} // namespace

BrowserColumn::BrowserColumn(bool isLeftColumn, QNetworkAccessManager* network, ColumnTimings timings, QWidget* parent)
    : QWidget(parent), m_isLeftColumn(isLeftColumn), m_network(network), m_timings(timings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The strip reports straight to the screen: the column adds nothing to tab commands.
    m_tabBar = new TabBarWidget(this);
    connect(m_tabBar, &TabBarWidget::newTabRequested, this, &BrowserColumn::newTabRequested);
    connect(m_tabBar, &TabBarWidget::selectTabRequested, this, &BrowserColumn::selectTabRequested);
    connect(m_tabBar, &TabBarWidget::closeTabRequested, this, &BrowserColumn::closeTabRequested);
    connect(m_tabBar, &TabBarWidget::reopenTabRequested, this, &BrowserColumn::reopenTabRequested);
    connect(m_tabBar, &TabBarWidget::reorderTabRequested, this, &BrowserColumn::reorderTabRequested);
    connect(m_tabBar, &TabBarWidget::moveToOtherColumnRequested, this, &BrowserColumn::moveToOtherColumnRequested);
    // A right click on a tab reaches the strip: tabs leave it to their parents.
    m_tabBar->installEventFilter(this);
    m_tabMenu = new TabContextMenu(this);
    // The menu speaks of tabs by id, these signals by index. The index is looked up when the
    // command fires, so a tab that moved while the menu was open is still found, and one that has
    // left the column gives -1 and emits nothing.
    auto byId = [this](void (BrowserColumn::*command)(int)) {
        return [this, command](const QString& tabId) {
            const int index = m_column ? m_column->indexOfTab(tabId) : -1;
            if (index >= 0)
                emit(this->*command)(index);
        };
    };
    connect(m_tabMenu, &TabContextMenu::reloadRequested, this, byId(&BrowserColumn::reloadTabRequested));
    connect(m_tabMenu, &TabContextMenu::duplicateRequested, this, byId(&BrowserColumn::duplicateTabRequested));
    connect(m_tabMenu, &TabContextMenu::closeRequested, this, byId(&BrowserColumn::closeTabRequested));
    connect(m_tabMenu, &TabContextMenu::exportPdfRequested, this, byId(&BrowserColumn::exportPdfRequested));
    connect(m_tabMenu, &TabContextMenu::closeOthersRequested, this, byId(&BrowserColumn::closeOtherTabsRequested));
    connect(m_tabMenu, &TabContextMenu::closeToTheRightRequested, this,
            byId(&BrowserColumn::closeTabsToRightRequested));
    // This signal carries the tab itself rather than an index, so byId does not fit it.
    connect(m_tabMenu, &TabContextMenu::moveToOtherColumnRequested, this, [this](const QString& tabId) {
        const int index = m_column ? m_column->indexOfTab(tabId) : -1;
        if (index >= 0)
            emit moveToOtherColumnRequested(m_column->tabs.at(index));
    });

    m_area = new QStackedWidget(this);
    m_area->setAutoFillBackground(true);
    m_area->setBackgroundRole(QPalette::Base);

    m_noTabLabel = new QLabel(tr("No tab selected"), m_area);
    m_noTabLabel->setAlignment(Qt::AlignCenter);
    // The area paints Base, so the label's own role would be Text.
    m_noTabLabel->setForegroundRole(QPalette::PlaceholderText);

    m_progressPage = new QWidget(m_area);
    auto* progressLayout = new QVBoxLayout(m_progressPage);
    progressLayout->addWidget(new BusyIndicator(m_progressPage), 0, Qt::AlignCenter);

    m_documentPage = new QWidget(m_area);
    auto* documentLayout = new QVBoxLayout(m_documentPage);
    documentLayout->setContentsMargins(documentInset, documentInset, documentInset, documentInset);
    m_documentStack = new QStackedWidget(m_documentPage);
    documentLayout->addWidget(m_documentStack);
    m_sourceView = new SourceView(m_documentStack);
    m_documentStack->addWidget(m_sourceView);
    // Both the view and its viewport are watched: eventFilter looks for key presses on the view
    // and for wheel events on the viewport, where a scroll area receives them.
    m_sourceView->installEventFilter(this);
    m_sourceView->viewport()->installEventFilter(this);
    connect(m_sourceView, &SourceView::sourceReady, this, [this] {
        if (m_finder->view() == m_sourceView)
            m_finder->refresh();
    });
    connect(m_sourceView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { markOutlineHeading(); });

    m_area->addWidget(m_noTabLabel);
    m_area->addWidget(m_progressPage);
    m_area->addWidget(m_documentPage);

    m_statusBar = new StatusBarWidget(this);

    m_findBar = new FindBar(this);
    m_finder = new FindHighlighter(this);
    connect(m_findBar, &FindBar::queryChanged, m_finder, &FindHighlighter::setQuery);
    connect(m_findBar, &FindBar::nextRequested, m_finder, &FindHighlighter::next);
    connect(m_findBar, &FindBar::previousRequested, m_finder, &FindHighlighter::previous);
    connect(m_finder, &FindHighlighter::resultsChanged, m_findBar, &FindBar::setResult);
    // Search steps go into the same jump history that landAt fills, so jumpBack can also return
    // from a match.
    connect(m_finder, &FindHighlighter::aboutToJump, this, [this](int from) {
        if (const TabPtr active = m_column ? m_column->activeTab() : nullptr)
            m_jumps[active->id].recordJump(from);
    });
    // Focus goes back to the text, where eventFilter listens for the slash that opens the bar
    // again.
    connect(m_findBar, &FindBar::closed, this, [this] {
        m_finder->setQuery({});
        m_finder->setView(nullptr);
        if (QTextEdit* view = currentTextView())
            view->setFocus(Qt::OtherFocusReason);
    });

    m_flashTimer = new QTimer(this);
    m_flashTimer->setSingleShot(true);
    m_flashTimer->setInterval(1500);
    connect(m_flashTimer, &QTimer::timeout, this, [this] {
        m_flashNote.clear();
        refreshStatusBar();
    });

    m_linkMenu = new LinkContextMenu(this);
    auto openLink = [this](bool inOtherColumn) {
        return [this, inOtherColumn](const QString& address, const QString& text) {
            emit openLinkRequested(address, text, m_column ? m_column->activeTab() : nullptr, inOtherColumn, true);
        };
    };
    connect(m_linkMenu, &LinkContextMenu::openInOtherColumn, this, openLink(true));
    connect(m_linkMenu, &LinkContextMenu::openInThisColumn, this, openLink(false));
    connect(m_linkMenu, &LinkContextMenu::openInSystemBrowser, this, [this](const QString& address) {
        emit openInSystemBrowserRequested(address, m_column ? m_column->activeTab() : nullptr);
    });

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_outline = new OutlinePanel(m_splitter);
    m_outline->hide();
    m_splitter->addWidget(m_outline);
    m_splitter->addWidget(m_area);
    // Extra width goes to the document when the column grows; the outline keeps the width it was
    // given.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->installEventFilter(this);
    connect(m_outline, &OutlinePanel::headingChosen, this, &BrowserColumn::scrollToHeading);
    connect(m_tabBar, &TabBarWidget::outlineToggleRequested, this, &BrowserColumn::outlineToggleRequested);
    // One store write when the reader lets go of the divider, not one per pixel.
    m_outlineWidthTimer = new QTimer(this);
    m_outlineWidthTimer->setSingleShot(true);
    m_outlineWidthTimer->setInterval(400);
    connect(m_outlineWidthTimer, &QTimer::timeout, this, [this] { emit outlineWidthChanged(m_outlineWidth); });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // A hidden widget counts as zero wide in sizes(), which would overwrite the remembered
        // outline width.
        if (m_outline->isHidden())
            return;
        m_outlineWidth = m_splitter->sizes().value(0);
        m_outlineWidthTimer->start();
    });

    layout->addWidget(m_tabBar);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_findBar);
    layout->addWidget(m_statusBar);
    setAcceptDrops(true);
}

// Only drops that hold nothing but Markdown or text files and web addresses
// are taken; the rest show the no-drop cursor.
void BrowserColumn::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedAddresses::from(*event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

// No second look at the data: Qt sends move events to a widget only after it has accepted the
// drag's enter event.
void BrowserColumn::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void BrowserColumn::dropEvent(QDropEvent* event) {
    const QStringList addresses = DroppedAddresses::from(*event->mimeData());
    if (addresses.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit addressesDropped(addresses);
}

// The bar must be open before syncFind runs, since that returns at once while the bar is hidden.
void BrowserColumn::openFindBar() {
    m_findBar->open();
    syncFind();
}

void BrowserColumn::findNext(bool forward) {
    // The first request with the bar closed only opens it; stepping through matches starts with
    // the next one.
    if (m_findBar->isHidden()) {
        openFindBar();
        return;
    }
    if (forward)
        m_finder->next();
    else
        m_finder->previous();
}

// The find bar follows the document in front: another tab, or the same tab's
// document built again.
void BrowserColumn::syncFind() {
    if (m_findBar->isHidden())
        return;
    // The view is the source or the rendered document, whichever is in front, or null when the
    // column shows progress or no tab.
    m_finder->setView(currentTextView());
    m_finder->setQuery(m_findBar->query());
}

// Finds the tab under the pointer by testing each visible tab widget in its own coordinates. The
// widget's position in the strip serves as the index into the model's tabs, so both must be in the
// same order; the loop stops at the shorter of the two. False lets the event go on to the strip.
bool BrowserColumn::showTabMenu(const QPoint& globalPosition) {
    if (!m_column)
        return false;
    const QList<TabWidget*> tabs = m_tabBar->tabWidgets();
    for (int i = 0; i < tabs.size() && i < m_column->tabs.size(); ++i) {
        if (tabs[i]->isVisible() && tabs[i]->rect().contains(tabs[i]->mapFromGlobal(globalPosition))) {
            m_tabMenu->popup(this, m_column->tabs.at(i), i, int(m_column->tabs.size()), globalPosition);
            return true;
        }
    }
    return false;
}

void BrowserColumn::showContextMenu(LinkDetector* view, QMenu* menu, const QPoint& position) {
    if (view != currentDocumentView())
        return;
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    std::optional<LinkContextMenu::Link> link;
    if (const std::optional<LinkSpan> span = view->linkAt(position)) {
        // A relative address is resolved against the tab's own url before its scheme is checked:
        // "b.md" in a document at /docs/a.md becomes /docs/b.md with the scheme of that document.
        // Links starting with # are excluded separately, because they resolve to the current
        // document and would pass for an ordinary address.
        const QUrl target = QUrl(active ? active->url : QString()).resolved(QUrl(span->address));
        link = LinkContextMenu::Link{span->address, span->text,
                                     !span->address.startsWith(QLatin1Char('#')) &&
                                         SystemUrlLauncher::isAllowedScheme(target)};
    }
    std::optional<LinkContextMenu::Image> image;
    QImage shown;
    if (const std::optional<ImageSpan> span = view->imageAt(position, &shown))
        image = LinkContextMenu::Image{span->address, shown};
    m_linkMenu->addActions(menu, link, image);
}

void BrowserColumn::jumpBack() { jumpInHistory(true); }

void BrowserColumn::jumpForward() { jumpInHistory(false); }

void BrowserColumn::jumpInHistory(bool back) {
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    LinkDetector* view = currentDocumentView();
    // The jumps were made in the document, not in its source.
    if (!active || !view || isShowingSource())
        return;
    JumpHistory& history = m_jumps[active->id];
    const int current = view->verticalScrollBar()->value();
    const std::optional<int> target = back ? history.back(current) : history.forward(current);
    if (!target)
        return;
    // The guard goes up before the scroll, so onDocumentScrolled does not record it, and the
    // offset is stored by hand. It is read back from the scroll bar because the bar limits values
    // to its range, so the target and the place reached can differ.
    startGuard();
    jumpTo(view, *target);
    active->scrollPosition = view->verticalScrollBar()->value();
}

// The lookup adds no entry for an unknown tab, unlike m_jumps[]. The pointer leads into the
// container itself, so it is for use at once, not for keeping while further jumps are recorded.
const JumpHistory* BrowserColumn::jumpHistory(const QString& tabId) const {
    const auto it = m_jumps.constFind(tabId);
    return it == m_jumps.constEnd() ? nullptr : &*it;
}

void BrowserColumn::setZoom(int percent, bool announce) {
    // The note comes before the comparison below, so a zoom command that changes nothing, as at
    // the end of the range, still tells the reader the current zoom.
    if (announce)
        flashNote(tr("Zoom %1%").arg(percent));
    const qreal factor = percent / 100.0;
    if (qFuzzyCompare(factor, m_zoom))
        return;
    m_zoom = factor;
    m_sourceView->setZoom(factor);
    // Kept documents in the back are zoomed too, so they are right when their tab returns. Each
    // place is captured before its zoom changes, since the new line breaks give the old offset
    // another meaning. A tab id without a controller yields an empty weak pointer: its view is
    // still moved, but no tab offset is written.
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        LinkDetector* view = it->view;
        const ReadingPlace place = ReadingPlace::capture(view);
        view->setZoom(factor);
        returnToPlace(view, place, m_controllersByTab.value(it.key()).tab);
    }
}

// Scrolls a view back to a captured place after its layout or text has changed. Only the shown
// document takes the guard and writes its tab's offset; a document in the back is moved without
// touching the tab. The tab is held weakly, since the wait for a long document can outlast it.
void BrowserColumn::returnToPlace(LinkDetector* view, const ReadingPlace& place, const std::weak_ptr<TabModel>& tab) {
    QPointer<LinkDetector> alive(view);
    auto land = [this, alive, place, tab] {
        if (!alive)
            return;
        const int offset = place.offsetIn(alive);
        const TabPtr owner = tab.lock();
        const bool shown = owner && owner->id == m_shownTabId && alive == currentDocumentView();
        if (shown)
            startGuard();
        jumpTo(alive, offset);
        if (shown)
            owner->scrollPosition = offset;
    };
    if (view->isComplete()) {
        land();
        return;
    }
    // A long document shows its start first; the place is looked for in the whole.
    connect(view, &LinkDetector::documentCompleted, this, land, Qt::SingleShotConnection);
}

void BrowserColumn::setOutlineVisible(bool visible) {
    // The button is set even when the panel already has the wanted state, so the two cannot drift
    // apart.
    m_tabBar->setOutlineShown(visible);
    if (visible == isOutlineVisible())
        return;
    LinkDetector* view = currentDocumentView();
    // Captured before the panel appears or goes, because that changes the document's width and
    // with it every line break.
    const std::optional<ReadingPlace> place = view ? std::optional(ReadingPlace::capture(view)) : std::nullopt;
    m_outline->setVisible(visible);
    if (visible)
        applyOutlineWidth();
    // Runs after setVisible, as it does nothing for a hidden outline; headings are therefore not
    // filled in until the panel is opened.
    syncOutline();
    if (place)
        returnToPlace(view, *place, m_controllersByTab.value(m_shownTabId).tab);
}

// Asks whether the panel was hidden explicitly. isVisible() would also be false while the window
// itself is not on screen yet, and a panel opened at start-up would count as closed.
bool BrowserColumn::isOutlineVisible() const { return !m_outline->isHidden(); }

void BrowserColumn::setOutlineWidth(int width) {
    if (width <= 0)
        return;
    m_outlineWidth = width;
    if (isOutlineVisible())
        applyOutlineWidth();
}

// Before the column has its size the splitter would only scale the width
// down; it is set again once the splitter is laid out.
void BrowserColumn::applyOutlineWidth() {
    const int width = m_outlineWidth > 0 ? m_outlineWidth : OutlinePanel::defaultWidth;
    // With a remembered width of 240 and a splitter still 0 wide, this turns true and the sizes
    // asked for are 240 and 1. When the splitter is resized to 1000, eventFilter calls again, the
    // flag turns false and the sizes become 240 and 760.
    m_outlineWidthPending = m_splitter->width() <= width;
    m_splitter->setSizes({width, std::max(1, m_splitter->width() - width)});
}

void BrowserColumn::syncOutline() {
    if (!isOutlineVisible())
        return;
    LinkDetector* view = currentDocumentView();
    // The list is filled again only for another view, so frequent calls from setColumn leave it
    // alone. A view whose text was replaced keeps its pointer; the documentReplaced handler
    // therefore clears m_outlineView first to force a refill. Without a view the list is emptied.
    if (view != m_outlineView || !view) {
        m_outlineView = view;
        m_outline->setHeadings(view ? view->headings() : std::vector<HeadingSpan>{});
    }
    markOutlineHeading();
}

void BrowserColumn::markOutlineHeading() {
    if (!isOutlineVisible() || !m_outlineView)
        return;
    if (!isShowingSource()) {
        m_outline->setCurrentHeading(m_outlineView->headingAtTop());
        return;
    }
    const std::vector<HeadingSpan>& headings = m_outlineView->headings();
    const int line = m_sourceView->lineAtTop();
    const auto after = std::upper_bound(headings.begin(), headings.end(), line,
                                        [](int l, const HeadingSpan& heading) { return l < heading.sourceLine; });
    m_outline->setCurrentHeading(int(after - headings.begin()) - 1);
}

void BrowserColumn::scrollToHeading(int heading) {
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    LinkDetector* view = currentDocumentView();
    // The index belongs to the list the panel shows, so it is used only while that list comes from
    // the document in front; in another document it would name a different heading.
    if (!active || !view || view != m_outlineView || heading < 0 || heading >= int(view->headings().size()))
        return;
    if (isShowingSource()) {
        m_sourceView->scrollToLine(view->headings()[size_t(heading)].sourceLine);
        return;
    }
    // A position that yields no offset leaves the reader in place. Going through landAt records
    // the jump, which the source branch above does not do.
    if (const std::optional<double> offset = view->offsetOfPosition(view->headings()[size_t(heading)].position))
        landAt(active, view, *offset);
}

void BrowserColumn::flashNote(const QString& note, int milliseconds) {
    m_flashNote = note;
    // Starting a running timer begins its time anew, so a second note is shown for its full time
    // and not cut short by the first one's end.
    m_flashTimer->start(milliseconds);
    refreshStatusBar();
}

void BrowserColumn::setTabNote(const QString& tabId, const QString& note) {
    // An empty note removes the entry. Notes are kept for tabs in the back as well and show up
    // when refreshStatusBar next runs with that tab active.
    if (note.isEmpty())
        m_tabNotes.remove(tabId);
    else
        m_tabNotes.insert(tabId, note);
    refreshStatusBar();
}

BrowserColumn::~BrowserColumn() = default;

// Called whenever the column or its active tab has changed. It keeps a pointer to the model, not a
// copy, so the column must stay alive while this widget uses it. The steps build on one another:
// the page in front decides what currentDocumentView returns, and the source, find bar and outline
// all ask for that.
void BrowserColumn::setColumn(const ColumnModel& column) {
    const bool firstModel = m_column == nullptr;
    m_column = &column;
    const TabPtr active = column.activeTab();

    if (active && (!m_lastTabId || *m_lastTabId != active->id)) {
        m_lastTabId = active->id;
        // Once the new front tab is on screen, bring back where it was left.
        if (!firstModel) {
            // Runs once control is back in the event loop, after the page below has been chosen.
            // The active tab is asked for again, as it may have changed by then.
            QTimer::singleShot(0, this, [this] {
                if (m_column) {
                    if (const TabPtr now = m_column->activeTab())
                        ensureScrollPositionRestored(now);
                }
            });
        }
    }

    m_tabBar->setColumn(column);

    if (!active) {
        detachShownDocument();
        m_area->setCurrentWidget(m_noTabLabel);
    } else if (active->isLoading && active->loadingStart.isEmpty()) {
        // Reached only while there is no text to show. As soon as loadingStart holds something,
        // the branch below shows it as a document although the tab is still loading.
        detachShownDocument();
        m_area->setCurrentWidget(m_progressPage);
    } else {
        m_area->setCurrentWidget(m_documentPage);
        // The page takes the area's size now rather than at a later layout pass: showDocument
        // builds at the stack's width, and hasSettledGeometry requires page and area to agree
        // before the start offset is applied.
        m_documentPage->setGeometry(m_area->rect());
        showDocument(active);
        applyPendingStart();
    }
    syncSource(active);
    // Must follow showDocument, which notes the shown tab in m_shownTabId; eviction passes over
    // that one. Find bar and outline come last, when it is settled which view is in front.
    evictDocuments();
    refreshStatusBar();
    syncFind();
    syncOutline();
}

bool BrowserColumn::isShowingSource() const {
    return currentDocumentView() && m_documentStack->currentWidget() == m_sourceView;
}

QTextEdit* BrowserColumn::currentTextView() const {
    LinkDetector* view = currentDocumentView();
    if (view && m_documentStack->currentWidget() == m_sourceView)
        return m_sourceView;
    return view;
}

void BrowserColumn::syncSource(const TabPtr& active) {
    LinkDetector* view = currentDocumentView();
    // One source view serves all tabs of the column; m_sourceTabs remembers which of them the
    // reader has switched to source, so the choice survives a change of tabs.
    const bool wanted = active && view && m_sourceTabs.contains(active->id);
    if (!wanted) {
        if (view && m_documentStack->currentWidget() == m_sourceView)
            m_documentStack->setCurrentWidget(view);
        return;
    }
    if (m_sourceView->source() != active->content) {
        // A reload: the reader stays on the same line.
        const bool shown = m_documentStack->currentWidget() == m_sourceView;
        const int line = shown ? m_sourceView->lineAtTop() : 1;
        m_sourceView->setSource(active->content);
        m_sourceView->scrollToLine(line);
    }
    m_documentStack->setCurrentWidget(m_sourceView);
}

void BrowserColumn::toggleSource() {
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    LinkDetector* view = currentDocumentView();
    if (!active || !view)
        return;
    const bool hadFocus = currentTextView() && currentTextView()->hasFocus();
    if (!m_sourceTabs.contains(active->id)) {
        // The line is read while the rendered view is still in front, then looked up in the
        // source: line numbers mean the same in both views, scroll offsets do not. The way back
        // below works likewise.
        const int line = view->sourceLineAtTop();
        m_sourceTabs.insert(active->id);
        m_sourceView->setSource(active->content);
        m_documentStack->setCurrentWidget(m_sourceView);
        m_sourceView->scrollToLine(line);
    } else {
        const int line = m_sourceView->lineAtTop();
        m_sourceTabs.remove(active->id);
        m_documentStack->setCurrentWidget(view);
        startGuard();
        // The reader may have stopped on a line that starts no block of its own, such as the
        // middle of a paragraph, so the nearest place at or before it is taken. The offset is
        // stored by hand because the guard keeps the scroll itself from being recorded.
        const double offset = view->offsetOfSourceLineAtOrBefore(line);
        jumpTo(view, offset);
        active->scrollPosition = std::round(offset);
    }
    // Focus follows to the newly shown view unless the reader is typing in the find field, which
    // keeps it.
    if (hadFocus || !m_findBar->field()->hasFocus())
        currentTextView()->setFocus(Qt::OtherFocusReason);
    syncFind();
    markOutlineHeading();
}

void BrowserColumn::refreshStatusBar() {
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    m_statusBar->setValues(active ? active->url : QString(), m_hoveredLink, active != nullptr);
    // A passing note hides the tab's own note for its time only: both are stored apart, so the
    // tab's note returns when the flash timer clears m_flashNote.
    m_statusBar->setNote(!m_flashNote.isEmpty() ? m_flashNote : active ? m_tabNotes.value(active->id) : QString());
}

// Makes the entry when a tab is first met and fixes initialOffset at that moment; later scrolling
// changes only the tab's scrollPosition. The controller holds the tab weakly, so this table does
// not keep a closed tab alive.
BrowserColumn::ScrollController& BrowserColumn::getScrollController(const TabPtr& tab) {
    auto it = m_controllersByTab.find(tab->id);
    if (it == m_controllersByTab.end()) {
        ScrollController controller;
        controller.initialOffset = tab->scrollPosition;
        controller.tab = tab;
        it = m_controllersByTab.insert(tab->id, controller);
    }
    return *it;
}

// Every scroll of the shown document lands in its tab at once, except the
// offsets passed while the column moves the view itself.
void BrowserColumn::onDocumentScrolled(const QString& tabId, int value) {
    // Nothing is recorded for a tab without an attached view, so moving a kept document in the
    // back leaves its tab's offset alone. The same goes for a view still waiting for its start
    // offset, whose position says nothing about the reader yet.
    const auto it = m_controllersByTab.constFind(tabId);
    if (it == m_controllersByTab.constEnd() || !it->attached || m_isRestoringScroll || m_attaching ||
        it->attached == m_pendingStartView)
        return;
    // The connection is bound to a tab id, and a dropped view awaiting deletion still has it. Only
    // the bar of the view attached now may write the offset.
    if (sender() != it->attached->verticalScrollBar())
        return;
    if (const TabPtr tab = it->tab.lock())
        tab->scrollPosition = value;
}

// Brings the tab's document to the front, making a view if none is kept and rebuilding the text
// only when content or url differ. m_attaching stays set throughout, so scroll changes caused by
// building or resizing are not taken for the reader's.
LinkDetector* BrowserColumn::showDocument(const TabPtr& tab) {
    ScrollController& controller = getScrollController(tab);
    m_attaching = true;
    // Read before m_shownTabId changes below; it tells a reload of the document on screen from a
    // change of tabs.
    const bool wasShown = m_shownTabId == tab->id;

    bool fresh = false;
    auto it = m_documents.find(tab->id);
    if (it == m_documents.end()) {
        auto* view = new LinkDetector(m_network, m_documentStack);
        view->setZoom(m_zoom);
        // The handlers below live as long as the view, which can outlast its tab in this column. A
        // shared pointer in them would keep a closed tab alive, so they hold a weak one and do
        // nothing once it is gone.
        const std::weak_ptr<TabModel> weakTab = tab;
        QPointer<LinkDetector> self(view);
        connect(view, &LinkDetector::linkTapped, this, [this, view](const QString& address, const QString& text) {
            if (view == currentDocumentView())
                handleLinkTap(address, text);
        });
        connect(view, &LinkDetector::linkHovered, this, [this, view](const std::optional<QString>& address) {
            if (view == currentDocumentView())
                handleLinkHover(address);
        });
        // A kept document asks about its own tab, whichever tab is in front.
        view->setAnchorPredicate([this, weakTab](const QString& link) {
            const TabPtr owner = weakTab.lock();
            return owner && isValidAnchorFor(owner, link);
        });
        // A long document's headings come from the worker that built it.
        connect(view, &LinkDetector::headingsFound, this, [this, weakTab, self](const AnchorIndex& headings) {
            const TabPtr owner = weakTab.lock();
            // Headings are taken only if the view's text is the tab's present content. Those of a
            // loading start, or of a text replaced while the worker ran, would put anchors on the
            // wrong lines.
            if (owner && self && owner->content == self->markdownText() && !m_headingPositions.contains(owner->id))
                m_headingPositions.insert(owner->id, headings);
        });
        const QString id = tab->id;
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this, id](int value) { onDocumentScrolled(id, value); });
        // The whole of a long document replaces its start: marks follow.
        connect(view, &LinkDetector::documentCompleted, this, [this, view] {
            if (m_finder->view() == view)
                m_finder->refresh();
        });
        connect(view, &LinkDetector::contextMenuAboutToShow, this,
                [this, view](QMenu* menu, const QPoint& position) { showContextMenu(view, menu, position); });
        connect(view, &LinkDetector::documentReplaced, this, [this, view] {
            if (view == m_outlineView || view == currentDocumentView()) {
                // The view's address is unchanged, so syncOutline would take the list for current;
                // forgetting the view makes it read the headings again.
                m_outlineView = nullptr;
                syncOutline();
            }
        });
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, view] {
            if (view == m_outlineView)
                markOutlineHeading();
        });
        m_documentStack->addWidget(view);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        LinkDragSession::instance().watch(view, this);
        KeptDocument doc;
        doc.view = view;
        it = m_documents.insert(tab->id, doc);
        fresh = true;
    }
    // This reference leads into m_documents and is used until the return, so nothing in between
    // may add or drop a document.
    KeptDocument& doc = *it;
    doc.lastUse = ++m_useCounter;
    // The old document is detached first: detachShownDocument works on m_shownTabId and clears it,
    // so setting the new id earlier would detach the wrong tab.
    if (m_shownTabId != tab->id) {
        detachShownDocument();
        m_shownTabId = tab->id;
        m_documentStack->setCurrentWidget(doc.view);
    }
    controller.attached = doc.view;

    // While a long file loads, the start of it; the whole keeps that screen.
    const QString& text = tab->isLoading ? tab->loadingStart : tab->content;
    const auto showText = [&] {
        if (tab->isLoading)
            doc.view->showStart(text, tab->url);
        else
            doc.view->setMarkdown(text, tab->url);
        doc.content = text;
        doc.url = tab->url;
    };
    // A change of url alone also rebuilds the document, even with the same text, since the view is
    // given the url along with the text.
    const bool changed = doc.content != text || doc.url != tab->url;
    // Applies only to a document the reader has already been looking at. A view still waiting for
    // its start offset has no reading place to keep, so it goes to the branch below and gets its
    // start again.
    if (changed && wasShown && !fresh && m_pendingStartView != doc.view) {
        // New content for the document on screen (a reload): the reader stays
        // on the same text.
        const ReadingPlace place = ReadingPlace::capture(doc.view);
        showText();
        returnToPlace(doc.view, place, tab);
    } else if (fresh || changed) {
        // At its real width before building, so the document is laid out once.
        doc.view->setGeometry(m_documentStack->rect());
        showText();
        // From here on fresh means that the text was built just now, which includes a kept view
        // whose tab changed while it was in the back.
        fresh = true;
    }
    // A document built now starts where the tab's scroll memory began; a kept
    // one is still where it was left.
    if (fresh) {
        // Only noted here; applyPendingStart makes the jump when the view has its final size, at
        // once or after a later resize or show event.
        m_pendingStartView = doc.view;
        m_pendingStartOffset = controller.initialOffset;
    }
    m_attaching = false;
    return doc.view;
}

// Unhooks the shown document from its tab but keeps its view in m_documents, so returning to the
// tab needs no rebuild. With nothing shown it does nothing.
void BrowserColumn::detachShownDocument() {
    if (m_shownTabId.isEmpty())
        return;
    const auto it = m_controllersByTab.find(m_shownTabId);
    if (it != m_controllersByTab.end()) {
        // A start offset still waiting for this view is dropped with it, or a later resize could
        // act on a document no longer in front.
        if (it->attached == m_pendingStartView)
            m_pendingStartView = nullptr;
        it->attached = nullptr;
    }
    m_shownTabId.clear();
    // The pointer left that document with it.
    if (m_hoveredLink) {
        m_hoveredLink.reset();
        refreshStatusBar();
    }
}

// Keeps a few recently shown documents; those of tabs no longer in this
// column go first, and at once while they are still being built.
void BrowserColumn::evictDocuments() {
    const auto dropView = [this](LinkDetector* view) {
        m_documentStack->removeWidget(view);
        view->hide();
        // An empty document replaces its own, which a worker takes apart
        // when it is long, and stops the build of one still in progress.
        view->setMarkdown(QString(), QString());
        // It may be the sender of the event that led here.
        view->deleteLater();
    };
    // First pass: drops documents still being built whose tab has left the column, however few are
    // kept. Finished ones of such tabs stay until the limit below is passed. The view is dropped
    // before its entry is erased, as the iterator is needed to reach it.
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        const bool inColumn = m_column && m_column->indexOfTab(it.key()) >= 0;
        if (inColumn || it.key() == m_shownTabId || it->view->isComplete()) {
            ++it;
            continue;
        }
        dropView(it->view);
        it = m_documents.erase(it);
    }
    while (m_documents.size() > keptDocuments) {
        auto victim = m_documents.end();
        bool victimInColumn = true;
        for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
            if (it.key() == m_shownTabId)
                continue;
            const bool inColumn = m_column && m_column->indexOfTab(it.key()) >= 0;
            // A document whose tab has left the column goes before one whose tab is still here,
            // and among equals the least recently used goes. With B in the column last used at 3
            // and C gone from it last used at 5, C is chosen in whichever order the two come up.
            if (victim == m_documents.end() || (victimInColumn && !inColumn) ||
                (inColumn == victimInColumn && it->lastUse < victim->lastUse)) {
                victim = it;
                victimInColumn = inColumn;
            }
        }
        // Only the shown document is left, and it stays whatever the limit; without this return
        // the code below would use an end iterator.
        if (victim == m_documents.end())
            return;
        LinkDetector* view = victim->view;
        m_documents.erase(victim);
        dropView(view);
    }
}

// Null while the progress page or the label is in front, even if documents are kept. It still
// returns the rendered view when its source covers it; callers for whom that matters ask
// isShowingSource as well.
LinkDetector* BrowserColumn::currentDocumentView() const {
    if (m_shownTabId.isEmpty() || m_area->currentWidget() != m_documentPage)
        return nullptr;
    const auto it = m_documents.constFind(m_shownTabId);
    return it == m_documents.constEnd() ? nullptr : it->view;
}

LinkDetector* BrowserColumn::documentViewFor(const QString& tabId) const {
    const auto it = m_documents.constFind(tabId);
    return it == m_documents.constEnd() ? nullptr : it->view;
}

bool BrowserColumn::isShowingProgress() const { return m_area->currentWidget() == m_progressPage; }

// While the guard is up onDocumentScrolled leaves the tab's offset alone, so code that jumps to a
// new place has to store the offset itself.
void BrowserColumn::startGuard() {
    m_isRestoringScroll = true;
    // A later jump sets the flag again; this timer still clears it at its own time.
    QTimer::singleShot(m_timings.restoreGuardMs, this, [this] { m_isRestoringScroll = false; });
}

// True once the layout has reached the view. For an area of 800 by 600 and the inset of 16, the
// stack must lie at 16, 16 and measure 768 by 568, and the view must fill it. It is also false
// while the source covers the view, so a start offset waits for the view to be shown.
bool BrowserColumn::hasSettledGeometry(LinkDetector* view) const {
    const QMargins inset(documentInset, documentInset, documentInset, documentInset);
    return view->isVisible() && m_area->currentWidget() == m_documentPage && m_documentStack->currentWidget() == view &&
           m_documentPage->size() == m_area->size() && m_documentStack->geometry() == m_documentPage->rect() - inset &&
           view->size() == m_documentStack->size();
}

// An offset only means the same line at the width the document is shown at,
// so the start waits for the view's real size.
void BrowserColumn::applyPendingStart() {
    LinkDetector* view = m_pendingStartView;
    if (!view || !hasSettledGeometry(view))
        return;
    // Cleared before the jump, so the start is applied once. The test below drops it if the view
    // no longer belongs to the shown tab.
    m_pendingStartView = nullptr;
    if (m_documents.value(m_shownTabId).view == view)
        jumpTo(view, m_pendingStartOffset);
}

bool BrowserColumn::eventFilter(QObject* watched, QEvent* event) {
    // Does not return here: the splitter still has to handle its own resize event.
    if (watched == m_splitter && event->type() == QEvent::Resize && m_outlineWidthPending && isOutlineVisible())
        applyOutlineWidth();
    if (watched == m_tabBar && event->type() == QEvent::ContextMenu)
        return showTabMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    LinkDetector* shown = currentDocumentView();
    if (event->type() == QEvent::Wheel && shown &&
        (watched == shown->viewport() || watched == m_sourceView->viewport())) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // With Ctrl held the event is used up even without vertical movement, so the text view
        // neither scrolls nor zooms on its own. Each event counts as one step, however large its
        // delta.
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (wheel->angleDelta().y() != 0)
                emit zoomStepRequested(wheel->angleDelta().y() > 0 ? 1 : -1);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && shown && watched == shown->viewport()) {
        // The mouse's own back and forward buttons.
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::BackButton || button == Qt::ForwardButton) {
            jumpInHistory(button == Qt::BackButton);
            return true;
        }
        // A middle click opens the link in the other column and leaves the
        // reader where they are.
        if (button == Qt::MiddleButton) {
            const std::optional<LinkSpan> link = shown->linkAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // A link within the document, or a click beside any link, is not used up here and goes
            // on to the view.
            if (link && !link->address.startsWith(QLatin1Char('#'))) {
                emit openLinkRequested(link->address, link->text, m_column ? m_column->activeTab() : nullptr, true,
                                       false);
                return true;
            }
        }
    }
    if (event->type() == QEvent::KeyPress && shown && (watched == shown || watched == m_sourceView)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The typed text is compared, not the key, so the slash also works on keyboards that need
        // Shift for it, such as Shift+7 on a German one. That is why only Ctrl and Alt are ruled
        // out.
        if (key->text() == QLatin1String("/") && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            openFindBar();
            return true;
        }
    }
    // Several such events may queue several calls; the first that finds the size settled clears
    // the pending view, and the rest return at once.
    if (watched == m_pendingStartView && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // After the view has laid its document out for the new size.
        QTimer::singleShot(0, this, [this] { applyPendingStart(); });
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserColumn::jumpTo(LinkDetector* view, double offset) {
    // A long document may still be laid out in slices; the view goes there
    // once it has come that far.
    view->scrollToOffset(offset);
}

// Retries until the tab has a view with its real size. Each retry passes one attempt less, so a
// call with 3 looks at most three times, restoreRetryMs apart, and then gives up. An offset of 0
// needs no restoring and ends the retries.
void BrowserColumn::ensureScrollPositionRestored(const TabPtr& tab, int attempts) {
    if (attempts <= 0 || !tab)
        return;
    const auto it = m_controllersByTab.constFind(tab->id);
    if (it == m_controllersByTab.constEnd())
        return;
    // A view still waiting for its real size counts as not attached yet.
    LinkDetector* view = it->attached;
    if (view && view != m_pendingStartView) {
        if (tab->scrollPosition <= 0)
            return;
        const double current = view->verticalScrollBar()->value();
        // Within the tolerance the view stays put, which avoids a needless jump and a guard that
        // would keep the reader's own scrolling from being recorded.
        if (std::abs(current - tab->scrollPosition) > restoreTolerance) {
            startGuard();
            jumpTo(view, tab->scrollPosition);
        }
        return;
    }
    if (tab->scrollPosition > 0) {
        QTimer::singleShot(m_timings.restoreRetryMs, this,
                           [this, tab, attempts] { ensureScrollPositionRestored(tab, attempts - 1); });
    }
}

void BrowserColumn::handleLinkTap(const QString& address, const QString& linkText) {
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    // Links within the document are settled here and never reach the linkTapped signal, not even
    // when no tab is active.
    if (address.startsWith(QLatin1Char('#'))) {
        if (active)
            scrollToAnchor(active, address);
        return;
    }
    emit linkTapped(address, linkText, active);
}

void BrowserColumn::handleLinkHover(const std::optional<QString>& address) {
    if (m_hoveredLink == address)
        return;
    m_hoveredLink = address;
    refreshStatusBar();
}

// Extracts the headings at first need, unless a worker's table has already arrived through
// headingsFound. Callers get a reference into m_headingPositions and must not hold it while
// entries are added.
AnchorIndex& BrowserColumn::headingTableFor(const TabPtr& tab) {
    auto it = m_headingPositions.find(tab->id);
    if (it == m_headingPositions.end())
        it = m_headingPositions.insert(tab->id, AnchorIndex::extractHeadingPositions(tab->content));
    return *it;
}

// Tells a view whether a link within its document leads anywhere. A recorded failure counts before
// everything else, so a link that could not be followed stays invalid until scrollToAnchor
// succeeds with it. Otherwise a named anchor in the kept view or a heading will do; mid(1) turns
// "#setup" into "setup".
bool BrowserColumn::isValidAnchorFor(const TabPtr& tab, const QString& anchorLink) {
    const AnchorIndex& table = headingTableFor(tab);
    const QSet<QString>& failed = m_failedAnchors[tab->id];
    if (failed.contains(anchorLink))
        return false;
    if (const LinkDetector* view = documentViewFor(tab->id); view && view->hasNamedAnchor(anchorLink.mid(1)))
        return true;
    return table.contains(anchorLink.mid(1));
}

bool BrowserColumn::isValidAnchorLink(const QString& anchorLink) {
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    return active && isValidAnchorFor(active, anchorLink);
}

bool BrowserColumn::isAnchorFailed(const QString& tabId, const QString& anchorLink) const {
    const auto it = m_failedAnchors.constFind(tabId);
    return it != m_failedAnchors.constEnd() && it->contains(anchorLink);
}

const AnchorIndex* BrowserColumn::headingTable(const QString& tabId) const {
    const auto it = m_headingPositions.constFind(tabId);
    return it == m_headingPositions.constEnd() ? nullptr : &*it;
}

void BrowserColumn::landAt(const TabPtr& tab, LinkDetector* view, double offset) {
    // The place being left is recorded before the scroll moves the bar, so jumpBack returns to it.
    m_jumps[tab->id].recordJump(view->verticalScrollBar()->value());
    startGuard();
    jumpTo(view, offset);
    const QString tabId = tab->id;
    const std::weak_ptr<TabModel> weakTab = tab;
    // The offset is stored after the guard time, and only if the tab still has a view attached and
    // still exists. It is stored as a whole number: 412.6 becomes 413.
    QTimer::singleShot(m_timings.restoreGuardMs, this, [this, tabId, weakTab, offset] {
        const auto it = m_controllersByTab.constFind(tabId);
        if (it != m_controllersByTab.constEnd() && it->attached) {
            if (const TabPtr owner = weakTab.lock())
                owner->scrollPosition = std::round(offset);
        }
    });
}

// Follows a link within the document and keeps m_failedAnchors in step with the outcome. True
// means that the view was moved or will be once a long document is complete; false means that the
// link was marked as failed or there was no tab.
bool BrowserColumn::scrollToAnchor(const TabPtr& tab, const QString& anchorLink) {
    if (!tab)
        return false;
    const QString anchorId = anchorLink.mid(1);
    LinkDetector* view = getScrollController(tab).attached;
    const AnchorIndex& table = headingTableFor(tab);
    QSet<QString>& failed = m_failedAnchors[tab->id];
    const std::optional<AnchorTarget> target = table.target(anchorId);
    const std::optional<double> named = view ? view->offsetOfNamedAnchor(anchorId) : std::nullopt;

    if (target && view && !view->isComplete()) {
        // The heading may lie beyond the start of the document shown so far.
        const std::weak_ptr<TabModel> weakTab = tab;
        // The second call finds the document complete and so passes this branch; the connection
        // fires once, which keeps a later rebuild from repeating the jump.
        connect(
            view, &LinkDetector::documentCompleted, this,
            [this, weakTab, anchorLink] {
                if (const TabPtr owner = weakTab.lock())
                    scrollToAnchor(owner, anchorLink);
            },
            Qt::SingleShotConnection);
        return true;
    }

    bool changed = false;
    bool scrolled = false;
    // A named anchor wins over a heading of the same name. Without an attached view even a known
    // target counts as a failure, since nothing can be scrolled.
    if ((named || target) && view) {
        // Land on the place or heading as laid out; the line estimate only
        // where the heading line has no block of its own.
        const double offset =
            named ? *named : view->offsetOfSourceLine(target->sourceLine).value_or(target->estimatedOffset);
        landAt(tab, view, offset);
        // remove() is true only if the link had been marked as failed, so links are restyled when
        // one recovers and not after every successful jump.
        changed = failed.remove(anchorLink);
        scrolled = true;
    } else if (!failed.contains(anchorLink)) {
        failed.insert(anchorLink);
        changed = true;
    }
    // The view styles links by asking isValidAnchorFor through its predicate, so it has to ask
    // again when the set of failed links has changed.
    if (changed) {
        if (LinkDetector* doc = documentViewFor(tab->id))
            doc->refreshLinkStyles();
    }
    return scrolled;
}
