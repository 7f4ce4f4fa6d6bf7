/*
 * Runs one column by handing the work to helpers (kept documents, scroll memory, anchors, source
 * view, outline, find bar) and keeping them in step. The screen's model enters through setColumn,
 * which picks the page to show, puts the active tab's document on it and then brings the helpers
 * up to date, in an order that matters because each step reads what the one before it set. User
 * actions come back through the signals wired in the constructor and in wireDocument, and through
 * eventFilter. m_shownTabId names the attached document, and currentDocumentView, derived from it,
 * guards nearly every action.
 */
#include "browser_column.h"

#include "column_outline.h"
#include "column_source.h"
#include "document_area.h"
#include "dropped_addresses.h"
#include "find_bar.h"
#include "find_highlighter.h"
#include "kept_documents.h"
#include "link_context_menu.h"
#include "link_detector.h"
#include "link_drag_session.h"
#include "reading_place.h"
#include "scroll_memory.h"
#include "source_view.h"
#include "status_bar_widget.h"
#include "tab_anchors.h"
#include "tab_bar_widget.h"
#include "tab_context_menu.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

BrowserColumn::BrowserColumn(bool isLeftColumn, QNetworkAccessManager* network, ColumnTimings timings, QWidget* parent)
    : QWidget(parent), m_isLeftColumn(isLeftColumn), m_scroll(new ScrollMemory(timings, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The strip reports straight to the screen: the column adds nothing to tab commands.
    m_tabBar = new TabBarWidget(this);
    // Two strips alike: a screen reader tells them apart by this name.
    m_tabBar->setAccessibleName(isLeftColumn ? tr("Tabs, left column") : tr("Tabs, right column"));
    connect(m_tabBar, &TabBarWidget::newTabRequested, this, &BrowserColumn::newTabRequested);
    connect(m_tabBar, &TabBarWidget::selectTabRequested, this, &BrowserColumn::selectTabRequested);
    connect(m_tabBar, &TabBarWidget::closeTabRequested, this, &BrowserColumn::closeTabRequested);
    connect(m_tabBar, &TabBarWidget::reopenTabRequested, this, &BrowserColumn::reopenTabRequested);
    connect(m_tabBar, &TabBarWidget::reorderTabRequested, this, &BrowserColumn::reorderTabRequested);
    connect(m_tabBar, &TabBarWidget::moveToOtherColumnRequested, this, &BrowserColumn::moveToOtherColumnRequested);
    m_tabMenu = new TabContextMenu(this);
    // The index comes from the strip, so it is checked against the model before a tab is read from
    // it.
    connect(m_tabBar, &TabBarWidget::tabMenuRequested, this, [this](int index, const QPoint& globalPosition) {
        if (m_column && index >= 0 && index < m_column->tabs.size())
            m_tabMenu->popup(this, m_column->tabs.at(index), index, int(m_column->tabs.size()), globalPosition);
    });
    // The menu names a tab by id while the screen's commands count by index, so the index is
    // looked up when the command is chosen. If the tab stood at 2 when the menu opened and the tab
    // at 0 has closed since, the command goes out with 1; a tab that is gone gives -1 and nothing
    // is sent.
    auto byId = [this](void (BrowserColumn::*command)(int)) {
        return [this, command](const QString& tabId) {
            if (const int index = m_column ? m_column->indexOfTab(tabId) : -1; index >= 0)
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
    // This signal carries the tab itself, not its index, so byId does not fit.
    connect(m_tabMenu, &TabContextMenu::moveToOtherColumnRequested, this, [this](const QString& tabId) {
        if (const int index = m_column ? m_column->indexOfTab(tabId) : -1; index >= 0)
            emit moveToOtherColumnRequested(m_column->tabs.at(index));
    });

    // The area comes first because the kept documents and the source view both live in its stack,
    // and m_anchors holds a reference to m_documents.
    m_area = new DocumentArea(this);
    m_documents = new KeptDocuments(network, m_area->documentStack(), this);
    connect(m_documents, &KeptDocuments::viewCreated, this, &BrowserColumn::wireDocument);
    m_anchors = std::make_unique<TabAnchors>(*m_documents);
    m_source = new ColumnSource(m_area->documentStack(), this);
    SourceView* sourceView = m_source->view();
    sourceView->installEventFilter(this);
    sourceView->viewport()->installEventFilter(this);
    // The source text can arrive after the find bar was pointed at this view, so the search is run
    // again on it, unless the finder is on a document.
    connect(sourceView, &SourceView::sourceReady, this, [this, sourceView] {
        if (m_finder->view() == sourceView)
            m_finder->refresh();
    });
    connect(sourceView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { markOutlineHeading(); });

    m_statusBar = new StatusBarWidget(this);

    m_findBar = new FindBar(this);
    m_finder = new FindHighlighter(this);
    connect(m_findBar, &FindBar::queryChanged, m_finder, &FindHighlighter::setQuery);
    connect(m_findBar, &FindBar::nextRequested, m_finder, &FindHighlighter::next);
    connect(m_findBar, &FindBar::previousRequested, m_finder, &FindHighlighter::previous);
    connect(m_finder, &FindHighlighter::resultsChanged, m_findBar, &FindBar::setResult);
    // The place the reader leaves is recorded before the finder moves, so jumpBack can return from
    // a search as it does from a heading.
    connect(m_finder, &FindHighlighter::aboutToJump, this, [this](int from) {
        if (const TabPtr active = activeTab())
            m_jumps[active->id].recordJump(from);
    });
    // Closing ends the search and gives the keyboard back to the text, source or document, that is
    // in front.
    connect(m_findBar, &FindBar::closed, this, [this] {
        m_finder->setQuery({});
        m_finder->setView(nullptr);
        if (QTextEdit* view = currentTextView())
            view->setFocus(Qt::OtherFocusReason);
    });

    m_linkMenu = new LinkContextMenu(this);
    // The last argument is true for a choice from the menu; the middle click in eventFilter sends
    // false, so the reader stays put.
    auto openLink = [this](bool inOtherColumn) {
        return [this, inOtherColumn](const QString& address, const QString& text) {
            emit openLinkRequested(address, text, activeTab(), inOtherColumn, true);
        };
    };
    connect(m_linkMenu, &LinkContextMenu::openInOtherColumn, this, openLink(true));
    connect(m_linkMenu, &LinkContextMenu::openInThisColumn, this, openLink(false));
    connect(m_linkMenu, &LinkContextMenu::openInSystemBrowser, this,
            [this](const QString& address) { emit openInSystemBrowserRequested(address, activeTab()); });

    // The outline takes the area into its splitter, which is why the layout below holds the
    // splitter and not m_area.
    m_outline = new ColumnOutline(m_area, this);
    connect(m_outline, &ColumnOutline::headingChosen, this, &BrowserColumn::scrollToHeading);
    connect(m_outline, &ColumnOutline::widthChanged, this, &BrowserColumn::outlineWidthChanged);
    connect(m_tabBar, &TabBarWidget::outlineToggleRequested, this, &BrowserColumn::outlineToggleRequested);

    layout->addWidget(m_tabBar);
    layout->addWidget(m_outline->splitter(), 1);
    layout->addWidget(m_findBar);
    layout->addWidget(m_statusBar);
    setAcceptDrops(true);
    // Focus can move anywhere in the application, so syncFocusRing ignores the signal's arguments
    // and works out the ring afresh.
    connect(qApp, &QApplication::focusChanged, this, &BrowserColumn::syncFocusRing);
}

// Only drops that hold nothing but Markdown or text files and web addresses
// are taken; the rest show the no-drop cursor.
void BrowserColumn::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedAddresses::from(*event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

// Qt sends move events only after an accepted enter, so the contents were already checked by then.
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

void BrowserColumn::openFindBar() {
    m_findBar->open();
    syncFind();
}

// With the bar closed there is no search to step through, so the call only opens it and the
// direction is dropped.
void BrowserColumn::findNext(bool forward) {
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
    // A closed bar must leave no marks, so nothing is searched until it opens; openFindBar calls
    // here again after opening it.
    if (m_findBar->isHidden())
        return;
    m_finder->setView(currentTextView());
    m_finder->setQuery(m_findBar->query());
}

// Kept documents stay wired while hidden, so a menu from any view but the one in front gets no
// link actions.
void BrowserColumn::showContextMenu(LinkDetector* view, QMenu* menu, const QPoint& position) {
    if (view != currentDocumentView())
        return;
    const TabPtr active = activeTab();
    m_linkMenu->addActionsAt(menu, *view, position, active ? active->url : QString());
}

void BrowserColumn::jumpBack() { jumpInHistory(true); }

void BrowserColumn::jumpForward() { jumpInHistory(false); }

// Both directions share one history for each tab, created empty on first use. An empty answer
// means there is nothing further that way and the view stays where it is.
void BrowserColumn::jumpInHistory(bool back) {
    const TabPtr active = activeTab();
    LinkDetector* view = currentDocumentView();
    // The jumps were made in the document, not in its source.
    if (!active || !view || isShowingSource())
        return;
    JumpHistory& history = m_jumps[active->id];
    const int current = view->verticalScrollBar()->value();
    const std::optional<int> target = back ? history.back(current) : history.forward(current);
    if (!target)
        return;
    m_scroll->jump(view, *target);
    // The bar is read back instead of storing the target, because a scroll bar clamps to its
    // range: a target of 5000 in a document that now ends at 4200 is remembered as 4200.
    active->scrollPosition = view->verticalScrollBar()->value();
}

// Looks up without inserting, unlike the [] used when recording. The result points into m_jumps,
// so do not hold it across a call that may add a tab's history.
const JumpHistory* BrowserColumn::jumpHistory(const QString& tabId) const {
    const auto it = m_jumps.constFind(tabId);
    return it == m_jumps.constEnd() ? nullptr : &*it;
}

void BrowserColumn::setZoom(int percent, bool announce) {
    // Announced before the check below, so a zoom step that changes nothing still tells the reader
    // the current value.
    if (announce)
        flashNote(tr("Zoom %1%").arg(percent));
    // 110 percent becomes 1.1. The comparison is fuzzy because these factors are not exact in
    // binary.
    const qreal factor = percent / 100.0;
    if (qFuzzyCompare(factor, m_documents->zoom()))
        return;
    m_documents->setZoom(factor);
    m_source->view()->setZoom(factor);
    // Hidden documents are zoomed too, so that a tab coming back matches the others. The place
    // must be captured before setZoom, since the old offset means another line at the new size;
    // the answer arrives through placeFound, wired in wireDocument.
    for (const QString& tabId : m_documents->tabIds()) {
        LinkDetector* view = m_documents->viewFor(tabId);
        const ReadingPlace place = ReadingPlace::capture(view);
        view->setZoom(factor);
        view->findPlace(place);
    }
}

void BrowserColumn::setOutlineVisible(bool visible) {
    // Set even when nothing else changes, so the strip's button cannot drift from the outline's
    // state.
    m_tabBar->setOutlineShown(visible);
    if (visible == isOutlineVisible())
        return;
    // Showing or hiding the outline changes the document's width and so its line breaks. The place
    // is taken at the old width and looked for again once the outline has changed.
    LinkDetector* view = currentDocumentView();
    const std::optional<ReadingPlace> place = view ? std::optional(ReadingPlace::capture(view)) : std::nullopt;
    m_outline->setVisible(visible);
    syncOutline();
    if (place)
        view->findPlace(*place);
}

bool BrowserColumn::isOutlineVisible() const { return m_outline->isVisible(); }

void BrowserColumn::setOutlineWidth(int width) { m_outline->setWidth(width); }

OutlinePanel* BrowserColumn::outline() const { return m_outline->panel(); }

// The outline always follows the document, as the headings come from it; the source view is passed
// along only while it is what the reader sees.
void BrowserColumn::syncOutline() {
    m_outline->follow(currentDocumentView(), isShowingSource() ? m_source->view() : nullptr);
}

void BrowserColumn::markOutlineHeading() { m_outline->markHeading(isShowingSource() ? m_source->view() : nullptr); }

void BrowserColumn::scrollToHeading(int heading) {
    const TabPtr active = activeTab();
    LinkDetector* view = currentDocumentView();
    // The heading number counts in the outline's view. If another document is in front by now, the
    // same number could name an unrelated heading, so the click is dropped.
    if (!active || !view || view != m_outline->view() || heading < 0 || heading >= int(view->headings().size()))
        return;
    // Moves in the source are not recorded in the jump history, which matches jumpInHistory doing
    // nothing while the source is shown.
    if (isShowingSource()) {
        m_source->view()->scrollToLine(view->headings()[size_t(heading)].sourceLine);
        return;
    }
    if (const std::optional<double> offset = view->offsetOfPosition(view->headings()[size_t(heading)].position))
        landAt(active, view, *offset);
}

void BrowserColumn::flashNote(const QString& note, int milliseconds) { m_statusBar->flashNote(note, milliseconds); }

void BrowserColumn::setTabNote(const QString& tabId, const QString& note) {
    // An empty note means no note, so the entry is removed and the table holds only tabs that have
    // something to say.
    if (note.isEmpty())
        m_tabNotes.remove(tabId);
    else
        m_tabNotes.insert(tabId, note);
    refreshStatusBar();
}

BrowserColumn::~BrowserColumn() {
    // Deleting the focused document moves the focus while the parts are half gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Null before the first setColumn as well as when no tab is active, so callers need only one
// check.
TabPtr BrowserColumn::activeTab() const { return m_column ? m_column->activeTab() : nullptr; }

void BrowserColumn::setColumn(const ColumnModel& column) {
    const bool firstModel = m_column == nullptr;
    m_column = &column;
    const TabPtr active = column.activeTab();

    if (active && (!m_lastTabId || *m_lastTabId != active->id)) {
        m_lastTabId = active->id;
        // Once the new front tab is on screen, bring back where it was left.
        if (!firstModel) {
            // The zero timer lets the rest of this call put the document on screen first. The
            // active tab is read again when it fires, because the model may have moved on. The
            // first model needs none of this: its document is built new and starts at its
            // remembered offset in showDocument.
            QTimer::singleShot(0, this, [this] {
                if (m_column) {
                    if (const TabPtr now = m_column->activeTab())
                        ensureScrollPositionRestored(now);
                }
            });
        }
    }

    m_tabBar->setColumn(column);

    // A loading tab shows progress only while its loadingStart is empty; once that holds text the
    // tab takes the document branch, though it is still loading.
    if (!active) {
        detachShownDocument();
        m_area->showNoTab();
    } else if (active->isLoading && active->loadingStart.isEmpty()) {
        detachShownDocument();
        m_area->showProgress();
    } else {
        // The documents page must be in front before showDocument, since currentDocumentView
        // answers null on the other pages. The call to applyPendingStart covers a view that
        // already has its final size and will get no resize event; otherwise eventFilter does it
        // later.
        m_area->showDocuments();
        showDocument(active);
        applyPendingStart();
    }
    // From here the order counts: the source view is settled first because the find bar, the
    // outline and the focus ring all ask whether it is shown, and eviction runs once m_shownTabId
    // names the new document.
    m_source->sync(active, currentDocumentView());
    m_documents->evict(m_shownTabId, m_column);
    refreshStatusBar();
    syncFind();
    syncOutline();
    nameDocuments();
    syncFocusRing();
}

void BrowserColumn::nameDocuments() {
    if (!m_column)
        return;
    const QString side = m_isLeftColumn ? tr("left column") : tr("right column");
    // Set only when the text differs, so a redraw with the same titles does not report a name
    // change to screen readers.
    auto name = [](QWidget* view, const QString& text) {
        if (view->accessibleName() != text)
            view->setAccessibleName(text);
    };
    for (const TabPtr& tab : m_column->tabs) {
        // A tab without a title is named by its address.
        const QString title = tab->title.isEmpty() ? tab->url : tab->title;
        if (LinkDetector* view = m_documents->viewFor(tab->id))
            name(view, tr("Document: %1, %2").arg(title, side));
        // All tabs share the one source view, so it carries the active tab's name.
        if (tab == activeTab())
            name(m_source->view(), tr("Source: %1, %2").arg(title, side));
    }
}

bool BrowserColumn::isShowingFocusRing() const { return m_area->isFocusRingShown(); }

void BrowserColumn::syncFocusRing() {
    QTextEdit* view = currentTextView();
    m_area->setFocusRingShown(view && view->hasFocus());
}

// Without a document in front the source does not count as shown, whatever m_source says.
bool BrowserColumn::isShowingSource() const { return currentDocumentView() && m_source->isShown(); }

// The view the reader is looking at, and therefore the one for searching, focus and the ring. Use
// currentDocumentView instead for headings and offsets, which exist only in the document.
QTextEdit* BrowserColumn::currentTextView() const {
    LinkDetector* view = currentDocumentView();
    if (view && m_source->isShown())
        return m_source->view();
    return view;
}

SourceView* BrowserColumn::sourceView() const { return m_source->view(); }

void BrowserColumn::toggleSource() {
    const TabPtr active = activeTab();
    LinkDetector* view = currentDocumentView();
    if (!active || !view)
        return;
    // Read before the switch, because hiding a view that has the focus moves the focus away.
    const bool hadFocus = currentTextView() && currentTextView()->hasFocus();
    if (!m_source->isWanted(active->id)) {
        m_source->show(active, view);
    } else {
        // The way back goes by line, not by offset: the document is put at the source line the
        // reader had reached, or the nearest one before it that has an offset. It is not recorded
        // as a jump, since the reader stays on the same text.
        const int line = m_source->hide(active->id, view);
        const double offset = view->offsetOfSourceLineAtOrBefore(line);
        m_scroll->jump(view, offset);
        active->scrollPosition = std::round(offset);
    }
    // The text takes the focus unless the reader was typing in the find field, which keeps it.
    if (hadFocus || !m_findBar->field()->hasFocus())
        currentTextView()->setFocus(Qt::OtherFocusReason);
    syncFind();
    markOutlineHeading();
    syncFocusRing();
}

void BrowserColumn::refreshStatusBar() {
    const TabPtr active = activeTab();
    // The last argument tells an active tab with an empty address apart from no tab at all.
    m_statusBar->setValues(active ? active->url : QString(), m_hoveredLink, active != nullptr);
    m_statusBar->setNote(active ? m_tabNotes.value(active->id) : QString());
}

LinkDetector* BrowserColumn::showDocument(const TabPtr& tab) {
    // Stays set until the end of the method, so an early return added in between would have to
    // clear it too.
    m_scroll->setAttaching(true);
    // Taken now because m_shownTabId is overwritten below, after which every tab would look as if
    // it had been shown before.
    const bool wasShown = m_shownTabId == tab->id;

    bool fresh = false;
    LinkDetector* view = m_documents->viewFor(tab->id);
    if (!view) {
        view = m_documents->create(tab);
        fresh = true;
    }
    m_documents->markUsed(tab->id);
    // The old document is detached while m_shownTabId still names it; detachShownDocument works
    // from that id and clears it.
    if (m_shownTabId != tab->id) {
        detachShownDocument();
        m_shownTabId = tab->id;
        m_area->documentStack()->setCurrentWidget(view);
    }
    // Read before any build, as building can move the scroll bar. Only a document built in this
    // call uses the value.
    const double initialOffset = m_scroll->attach(tab, view);

    const bool changed = m_documents->isStale(tab);
    // Keeping the reader's place makes sense only if there is one. A new view has none, a view
    // still waiting for its start has not reached it, and a hidden one is not being read, so those
    // three take the second branch and start from the remembered offset.
    if (changed && wasShown && !fresh && m_scroll->pendingStart() != view) {
        // New content for the document on screen (a reload): the reader stays
        // on the same text.
        const ReadingPlace place = ReadingPlace::capture(view);
        m_documents->build(tab);
        view->findPlace(place);
    } else if (fresh || changed) {
        // At its real width before building, so the document is laid out
        // once: the window's layouts are brought up to date first (a window
        // just shown or maximised has only asked for that).
        if (QLayout* top = window()->layout())
            top->activate();
        // The view may not have been given the stack's size yet. Built at another width, its lines
        // would break differently and it would have to be laid out again.
        view->setGeometry(m_area->documentStack()->rect());
        m_documents->build(tab);
        fresh = true;
    }
    // A document built now starts where the tab's scroll memory began; a kept
    // one is still where it was left.
    if (fresh)
        m_scroll->startAt(view, initialOffset);
    m_scroll->setAttaching(false);
    return view;
}

// Runs once for each view the kept documents create. The connections last as long as the view,
// which may outlive its time in front, so handlers check which document is shown. The tab is held
// weakly so that a closed tab is not kept alive by its document.
void BrowserColumn::wireDocument(LinkDetector* view, const TabPtr& tab) {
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
        return owner && m_anchors->isValid(owner, link);
    });
    // A long document's headings come from the worker that built it.
    connect(view, &LinkDetector::headingsFound, this, [this, weakTab, self](const AnchorIndex& headings) {
        const TabPtr owner = weakTab.lock();
        if (owner && self)
            m_anchors->offerHeadingTable(owner, self->markdownText(), headings);
    });
    // Back at the reader's place after a reload, a zoom or the outline coming or going.
    connect(view, &LinkDetector::placeFound, this, [this, view, weakTab](int offset) {
        const TabPtr owner = weakTab.lock();
        // A hidden document is still moved to its place, but only the one in front writes the
        // tab's scrollPosition.
        const bool shown = owner && owner->id == m_shownTabId && view == currentDocumentView();
        m_scroll->jump(view, offset, shown);
        if (shown)
            owner->scrollPosition = offset;
    });
    const QString id = tab->id;
    // The scroll memory is the receiver and the lambda captures it directly, so the connection
    // ends with it and does not touch the column.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, m_scroll,
            [scroll = m_scroll, id](int value) { scroll->remember(id, value); });
    // The whole of a long document replaces its start: marks follow.
    connect(view, &LinkDetector::documentCompleted, this, [this, view] {
        if (m_finder->view() == view)
            m_finder->refresh();
    });
    connect(view, &LinkDetector::contextMenuAboutToShow, this,
            [this, view](QMenu* menu, const QPoint& position) { showContextMenu(view, menu, position); });
    connect(view, &LinkDetector::documentReplaced, this, [this, view] {
        // The view is the same but its text is new, so the headings read from it earlier no longer
        // fit and are dropped before the outline follows it again.
        if (view == m_outline->view() || view == currentDocumentView()) {
            m_outline->forgetHeadings();
            syncOutline();
        }
    });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, view] {
        if (view == m_outline->view())
            markOutlineHeading();
    });
    // Both are watched because key presses reach the view while wheel and mouse events reach its
    // viewport; eventFilter compares against each.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    LinkDragSession::instance().watch(view, this);
}

// Lets go of the document without deleting it: the view stays with m_documents until it is
// evicted, and showDocument can attach it again. With nothing shown it does nothing.
void BrowserColumn::detachShownDocument() {
    if (m_shownTabId.isEmpty())
        return;
    m_scroll->detach(m_shownTabId);
    m_shownTabId.clear();
    // The pointer left that document with it.
    if (m_hoveredLink) {
        m_hoveredLink.reset();
        refreshStatusBar();
    }
}

LinkDetector* BrowserColumn::currentDocumentView() const {
    // The id alone is not enough: the view counts as current only while the documents page is in
    // front.
    if (m_shownTabId.isEmpty() || !m_area->isShowingDocuments())
        return nullptr;
    return m_documents->viewFor(m_shownTabId);
}

LinkDetector* BrowserColumn::documentViewFor(const QString& tabId) const { return m_documents->viewFor(tabId); }

bool BrowserColumn::isShowingProgress() const { return m_area->isShowingProgress(); }

QLabel* BrowserColumn::noTabLabel() const { return m_area->noTabLabel(); }

// An offset only means the same line at the width the document is shown at,
// so the start waits for the view's real size.
void BrowserColumn::applyPendingStart() {
    // Null when no start is waiting, so calling this at any time is harmless. If the size is not
    // final yet, the start stays pending for the next resize or show event.
    LinkDetector* view = m_scroll->pendingStart();
    if (view && m_area->hasSettledGeometry(view))
        m_scroll->finishStart(m_documents->viewFor(m_shownTabId));
}

// Returning true swallows the event, so the view never sees it. Everything else goes on to the
// base class.
bool BrowserColumn::eventFilter(QObject* watched, QEvent* event) {
    LinkDetector* shown = currentDocumentView();
    if (event->type() == QEvent::Wheel && shown &&
        (watched == shown->viewport() || watched == m_source->view()->viewport())) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // A sideways wheel with Ctrl has a y of 0 and asks for no zoom step, yet is still
            // swallowed so that it does not scroll. A notch up, 120, sends 1 and a notch down,
            // -120, sends -1, whatever the distance.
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
            // An in-page link has no use for another column, so a middle click on one falls
            // through to the view.
            if (link && !link->address.startsWith(QLatin1Char('#'))) {
                emit openLinkRequested(link->address, link->text, activeTab(), true, false);
                return true;
            }
        }
    }
    if (event->type() == QEvent::KeyPress && shown && (watched == shown || watched == m_source->view())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Compared by the text typed, not by key code, so it also works where the slash needs
        // Shift, as with Shift+7 on a German keyboard. Ctrl and Alt combinations are left for
        // other uses.
        if (key->text() == QLatin1String("/") && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            openFindBar();
            return true;
        }
    }
    // With no start pending the left side can never match, since watched is not null. The filter
    // sees the event before the view does, hence the timer.
    if (watched == m_scroll->pendingStart() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // After the view has laid its document out for the new size.
        QTimer::singleShot(0, this, [this] { applyPendingStart(); });
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserColumn::ensureScrollPositionRestored(const TabPtr& tab, int attempts) {
    m_scroll->ensureRestored(tab, attempts);
}

bool BrowserColumn::isRestoringScroll() const { return m_scroll->isRestoring(); }

void BrowserColumn::handleLinkTap(const QString& address, const QString& linkText) {
    const TabPtr active = activeTab();
    // Anchors such as "#intro" stay in this document and are dropped when no tab is active. Other
    // links go to the screen even then, with a null tab.
    if (address.startsWith(QLatin1Char('#'))) {
        if (active)
            scrollToAnchor(active, address);
        return;
    }
    emit linkTapped(address, linkText, active);
}

void BrowserColumn::handleLinkHover(const std::optional<QString>& address) {
    // Also covers leaving twice, where both values are empty, and spares the status bar a redraw.
    if (m_hoveredLink == address)
        return;
    m_hoveredLink = address;
    refreshStatusBar();
}

bool BrowserColumn::isValidAnchorLink(const QString& anchorLink) {
    const TabPtr active = activeTab();
    return active && m_anchors->isValid(active, anchorLink);
}

bool BrowserColumn::isAnchorFailed(const QString& tabId, const QString& anchorLink) const {
    return m_anchors->isFailed(tabId, anchorLink);
}

const AnchorIndex* BrowserColumn::headingTable(const QString& tabId) const { return m_anchors->headingTable(tabId); }

void BrowserColumn::landAt(const TabPtr& tab, LinkDetector* view, double offset) {
    // Recorded before landing, while the bar still shows the place being left; afterwards jumpBack
    // would lead to where the reader already is.
    m_jumps[tab->id].recordJump(view->verticalScrollBar()->value());
    m_scroll->land(tab, view, offset);
}

bool BrowserColumn::scrollToAnchor(const TabPtr& tab, const QString& anchorLink) {
    if (!tab)
        return false;
    LinkDetector* view = m_scroll->attachedView(tab);
    const TabAnchors::Landing landing = m_anchors->landingFor(tab, view, anchorLink);
    // The heading may be in the part of a long document that is not there yet. The jump then waits
    // for the whole and runs this method again from the top, so the anchor is looked up afresh and
    // may still turn out to fail.
    if (landing.kind == TabAnchors::Landing::Kind::afterCompletion) {
        const std::weak_ptr<TabModel> weakTab = tab;
        connect(
            view, &LinkDetector::documentCompleted, this,
            [this, weakTab, anchorLink] {
                if (const TabPtr owner = weakTab.lock())
                    scrollToAnchor(owner, anchorLink);
            },
            Qt::SingleShotConnection);
        // True here means that the jump is waiting, not that it has landed, so the link is not
        // marked failed yet.
        return true;
    }
    const bool found = landing.kind == TabAnchors::Landing::Kind::offset;
    if (found)
        landAt(tab, view, landing.offset);
    // Set both ways: a jump that works also clears the mark left by an earlier failure, as when a
    // reload has brought the heading in.
    m_anchors->setFailed(tab->id, anchorLink, !found);
    return found;
}
