#include "browser_column.h"

#include "busy_indicator.h"
#include "link_detector.h"
#include "status_bar_widget.h"
#include "tab_bar_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int documentInset = 16;

} // namespace

BrowserColumn::BrowserColumn(bool isLeftColumn, QNetworkAccessManager* network, ColumnTimings timings,
                             QWidget* parent)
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

    m_area->addWidget(m_noTabLabel);
    m_area->addWidget(m_progressPage);
    m_area->addWidget(m_documentPage);

    m_statusBar = new StatusBarWidget(this);

    layout->addWidget(m_tabBar);
    layout->addWidget(m_area, 1);
    layout->addWidget(m_statusBar);
}

BrowserColumn::~BrowserColumn() = default;

void BrowserColumn::setColumn(const ColumnModel& column) {
    const bool firstModel = m_column == nullptr;
    m_column = &column;
    const TabPtr active = column.activeTab();

    if (active && (!m_lastTabId || *m_lastTabId != active->id)) {
        m_lastTabId = active->id;
        // Once the new front tab is on screen, bring back where it was left.
        if (!firstModel) {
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
    } else if (active->isLoading) {
        detachShownDocument();
        m_area->setCurrentWidget(m_progressPage);
    } else {
        m_area->setCurrentWidget(m_documentPage);
        m_documentPage->setGeometry(m_area->rect());
        showDocument(active);
        applyPendingStart();
    }
    evictDocuments();
    refreshStatusBar();
}

void BrowserColumn::refreshStatusBar() {
    const TabPtr active = m_column ? m_column->activeTab() : nullptr;
    m_statusBar->setValues(active ? active->url : QString(), m_hoveredLink, active != nullptr);
}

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
    const auto it = m_controllersByTab.constFind(tabId);
    if (it == m_controllersByTab.constEnd() || !it->attached || m_isRestoringScroll || m_attaching ||
        it->attached == m_pendingStartView)
        return;
    if (sender() != it->attached->verticalScrollBar())
        return;
    if (const TabPtr tab = it->tab.lock())
        tab->scrollPosition = value;
}

LinkDetector* BrowserColumn::showDocument(const TabPtr& tab) {
    ScrollController& controller = getScrollController(tab);
    m_attaching = true;

    bool fresh = false;
    auto it = m_documents.find(tab->id);
    if (it == m_documents.end()) {
        auto* view = new LinkDetector(m_network, m_documentStack);
        const std::weak_ptr<TabModel> weakTab = tab;
        QPointer<LinkDetector> self(view);
        view->setHandlers(
            [this, self](const QString& address, const QString& text) {
                if (self && self == currentDocumentView())
                    handleLinkTap(address, text);
            },
            [this, self](const std::optional<QString>& address) {
                if (self && self == currentDocumentView())
                    handleLinkHover(address);
            },
            // A kept document asks about its own tab, whichever tab is in front.
            [this, weakTab](const QString& link) {
                const TabPtr owner = weakTab.lock();
                return owner && isValidAnchorFor(owner, link);
            });
        const QString id = tab->id;
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this, id](int value) { onDocumentScrolled(id, value); });
        m_documentStack->addWidget(view);
        view->installEventFilter(this);
        KeptDocument doc;
        doc.view = view;
        it = m_documents.insert(tab->id, doc);
        fresh = true;
    }
    KeptDocument& doc = *it;
    doc.lastUse = ++m_useCounter;
    if (m_shownTabId != tab->id) {
        detachShownDocument();
        m_shownTabId = tab->id;
        m_documentStack->setCurrentWidget(doc.view);
    }
    controller.attached = doc.view;

    if (fresh || doc.content != tab->content || doc.url != tab->url) {
        // At its real width before building, so the document is laid out once.
        doc.view->setGeometry(m_documentStack->rect());
        doc.view->setMarkdown(tab->content, tab->url);
        doc.content = tab->content;
        doc.url = tab->url;
        fresh = true;
    }
    // A document built now starts where the tab's scroll memory began; a kept
    // one is still where it was left.
    if (fresh) {
        m_pendingStartView = doc.view;
        m_pendingStartOffset = controller.initialOffset;
    }
    m_attaching = false;
    return doc.view;
}

void BrowserColumn::detachShownDocument() {
    if (m_shownTabId.isEmpty())
        return;
    const auto it = m_controllersByTab.find(m_shownTabId);
    if (it != m_controllersByTab.end()) {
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
// column go first.
void BrowserColumn::evictDocuments() {
    while (m_documents.size() > keptDocuments) {
        auto victim = m_documents.end();
        bool victimInColumn = true;
        for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
            if (it.key() == m_shownTabId)
                continue;
            const bool inColumn = m_column && m_column->indexOfTab(it.key()) >= 0;
            if (victim == m_documents.end() || (victimInColumn && !inColumn) ||
                (inColumn == victimInColumn && it->lastUse < victim->lastUse)) {
                victim = it;
                victimInColumn = inColumn;
            }
        }
        if (victim == m_documents.end())
            return;
        LinkDetector* view = victim->view;
        m_documents.erase(victim);
        m_documentStack->removeWidget(view);
        view->hide();
        // It may be the sender of the event that led here.
        view->deleteLater();
    }
}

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

bool BrowserColumn::isShowingProgress() const {
    return m_area->currentWidget() == m_progressPage;
}

void BrowserColumn::startGuard() {
    m_isRestoringScroll = true;
    // A later jump sets the flag again; this timer still clears it at its own time.
    QTimer::singleShot(m_timings.restoreGuardMs, this, [this] { m_isRestoringScroll = false; });
}

bool BrowserColumn::hasSettledGeometry(LinkDetector* view) const {
    const QMargins inset(documentInset, documentInset, documentInset, documentInset);
    return view->isVisible() && m_area->currentWidget() == m_documentPage &&
           m_documentStack->currentWidget() == view && m_documentPage->size() == m_area->size() &&
           m_documentStack->geometry() == m_documentPage->rect() - inset && view->size() == m_documentStack->size();
}

// An offset only means the same line at the width the document is shown at,
// so the start waits for the view's real size.
void BrowserColumn::applyPendingStart() {
    LinkDetector* view = m_pendingStartView;
    if (!view || !hasSettledGeometry(view))
        return;
    m_pendingStartView = nullptr;
    if (m_documents.value(m_shownTabId).view == view)
        jumpTo(view, m_pendingStartOffset);
}

bool BrowserColumn::eventFilter(QObject* watched, QEvent* event) {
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

AnchorIndex& BrowserColumn::headingTableFor(const TabPtr& tab) {
    auto it = m_headingPositions.find(tab->id);
    if (it == m_headingPositions.end())
        it = m_headingPositions.insert(tab->id, AnchorIndex::extractHeadingPositions(tab->content));
    return *it;
}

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
    if ((named || target) && view) {
        // Land on the place or heading as laid out; the line estimate only
        // where the heading line has no block of its own.
        const double offset = named ? *named
                                    : view->offsetOfSourceLine(target->sourceLine).value_or(target->estimatedOffset);
        startGuard();
        jumpTo(view, offset);
        const QString tabId = tab->id;
        const std::weak_ptr<TabModel> weakTab = tab;
        QTimer::singleShot(m_timings.restoreGuardMs, this, [this, tabId, weakTab, offset] {
            const auto it = m_controllersByTab.constFind(tabId);
            if (it != m_controllersByTab.constEnd() && it->attached) {
                if (const TabPtr owner = weakTab.lock())
                    owner->scrollPosition = std::round(offset);
            }
        });
        changed = failed.remove(anchorLink);
        scrolled = true;
    } else if (!failed.contains(anchorLink)) {
        failed.insert(anchorLink);
        changed = true;
    }
    if (changed) {
        if (LinkDetector* doc = documentViewFor(tab->id))
            doc->refreshLinkStyles();
    }
    return scrolled;
}
