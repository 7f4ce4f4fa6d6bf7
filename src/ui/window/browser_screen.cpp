/*
 * Builds the two-column browser view and connects it to its state object. Tab and link requests
 * from the columns and shortcuts go to the state, which signals when to redraw, and redraw() hands
 * the column models back to the widgets. Zoom, outline panels, printing and PDF export are steered
 * from here. Shortcuts that concern one column act on the one with the focus, or on the left when
 * neither has it. Printing and export finish in callbacks, which first check that the screen,
 * column and tab still exist.
 */
#include "browser_screen.h"

#include "browser_column.h"
#include "browser_screen_state.h"
#include "document_printing.h"
#include "find_bar.h"
#include "link_detector.h"
#include "outline_panel.h"
#include "outline_preferences.h"
#include "preferences.h"
#include "tab_bar_widget.h"
#include "zoom_controller.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>

BrowserScreen::BrowserScreen(PlatformServices services, QWidget* parent)
    : QWidget(parent), m_network(new QNetworkAccessManager(this)) {
    // The timings, settings opener and pickers are copied out first, because services is moved
    // into the state below and must not be read after that.
    const ScreenTimings timings = services.timings;
    m_zoom = new ZoomController(services.openSettings, this);
    m_outlinePreferences = std::make_unique<OutlinePreferences>(services.openSettings);
    m_filePicker = services.filePicker;
    m_printerPicker = services.printerPicker;
    m_state = new BrowserScreenState(std::move(services), m_network, this, this);
    // Zoom and outline settings are loaded through openSettings but saved through the state's
    // writer. The writer comes from m_state, so it can only be handed over once the state exists.
    const PreferenceWriter write = [writer = m_state->stateWriter()](const QString& key, const QVariant& value) {
        writer->setPreference(key, value);
    };
    m_zoom->setWriter(write);
    m_outlinePreferences->setWriter(write);

    m_progress = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: palette(alternate-base); }"
                                             "QProgressBar::chunk { background: palette(highlight); }"));

    // Makes one side. The inner lambdas outlive this constructor, so they copy isLeft and the
    // state pointer instead of referring to locals; the copied isLeft is what sends a column's
    // request to the right side of the state.
    auto makeColumn = [&](bool isLeft) {
        auto* column = new BrowserColumn(isLeft, m_network, timings.column, this);
        BrowserScreenState* state = m_state;
        connect(column, &BrowserColumn::newTabRequested, state, [state, isLeft] { state->handleNewTab(isLeft); });
        connect(column, &BrowserColumn::selectTabRequested, state,
                [state, isLeft](int index) { state->handleSelectTab(isLeft, index); });
        connect(column, &BrowserColumn::closeTabRequested, state,
                [state, isLeft](int index) { state->handleCloseTab(isLeft, index); });
        connect(column, &BrowserColumn::reopenTabRequested, state, [state, isLeft] { state->handleReopenTab(isLeft); });
        connect(column, &BrowserColumn::reorderTabRequested, state,
                [state, isLeft](int from, int to) { state->handleReorderTab(isLeft, from, to); });
        connect(column, &BrowserColumn::moveToOtherColumnRequested, state,
                [state, isLeft](const TabPtr& tab) { state->handleMoveToOtherColumn(isLeft, tab); });
        connect(column, &BrowserColumn::linkTapped, state, &BrowserScreenState::handleLinkTap);
        connect(column, &BrowserColumn::openLinkRequested, state, &BrowserScreenState::handleOpenLink);
        // Only the sign of the step counts: a step of 3 still zooms in once. The level belongs to
        // the screen, so a request from one column changes both.
        connect(column, &BrowserColumn::zoomStepRequested, this, [this](int step) {
            if (step > 0)
                m_zoom->zoomIn();
            else
                m_zoom->zoomOut();
            showZoom();
        });
        connect(column, &BrowserColumn::reloadTabRequested, state,
                [state, isLeft](int index) { state->handleReloadTab(isLeft, index); });
        connect(column, &BrowserColumn::duplicateTabRequested, state,
                [state, isLeft](int index) { state->handleDuplicateTab(isLeft, index); });
        connect(column, &BrowserColumn::closeOtherTabsRequested, state,
                [state, isLeft](int index) { state->handleCloseOtherTabs(isLeft, index); });
        connect(column, &BrowserColumn::closeTabsToRightRequested, state,
                [state, isLeft](int index) { state->handleCloseTabsToRight(isLeft, index); });
        connect(column, &BrowserColumn::openInSystemBrowserRequested, state,
                &BrowserScreenState::handleOpenInSystemBrowser);
        connect(column, &BrowserColumn::exportPdfRequested, this,
                [this, isLeft](int index) { exportPdf(isLeft, index); });
        connect(column, &BrowserColumn::outlineToggleRequested, this, [this, isLeft] { toggleOutline(isLeft); });
        connect(column, &BrowserColumn::outlineWidthChanged, this,
                [this, isLeft](int width) { m_outlinePreferences->setWidth(isLeft, width); });
        connect(column, &BrowserColumn::addressesDropped, state,
                [state, isLeft](const QStringList& addresses) { state->openAddresses(isLeft, addresses); });
        return column;
    };
    m_left = makeColumn(true);
    m_right = makeColumn(false);
    m_left->setZoom(m_zoom->percent(), false);
    m_right->setZoom(m_zoom->percent(), false);
    for (BrowserColumn* column : {m_left, m_right}) {
        column->setOutlineWidth(m_outlinePreferences->width(column->isLeftColumn()));
        column->setOutlineVisible(m_outlinePreferences->isVisible(column->isLeftColumn()));
    }

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // Equal stretch factors share the width left beside the one-pixel divider evenly.
    columns->addWidget(m_left, 1);
    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    divider->setBackgroundRole(QPalette::Mid);
    columns->addWidget(divider);
    columns->addWidget(m_right, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_progress);
    layout->addLayout(columns, 1);

    connect(m_state, &BrowserScreenState::redrawRequested, this, &BrowserScreen::redraw);
    // The signal names a tab but no side, so both columns are told.
    connect(m_state, &BrowserScreenState::tabNoteChanged, this, [this](const QString& tabId, const QString& note) {
        m_left->setTabNote(tabId, note);
        m_right->setTabNote(tabId, note);
    });
    addShortcuts();
    // Brings the widgets in line with the state's first models, before start() is called.
    redraw();
}

// Both columns follow the one level; each shows it for a moment, also when
// a limit left it unchanged.
void BrowserScreen::showZoom() {
    m_left->setZoom(m_zoom->percent());
    m_right->setZoom(m_zoom->percent());
}

// The column's present visibility decides the new one, which is stored for that side alone and
// then shown.
void BrowserScreen::toggleOutline(bool isLeftColumn) {
    const bool visible = !column(isLeftColumn)->isOutlineVisible();
    m_outlinePreferences->setVisible(isLeftColumn, visible);
    column(isLeftColumn)->setOutlineVisible(visible);
}

PrintSource BrowserScreen::printSourceOf(const BrowserColumn& column, const TabModel& tab) const {
    if (const LinkDetector* view = column.documentViewFor(tab.id))
        return view->printSource();
    // No screen holds its document: the pages are built from the text alone.
    PrintSource source;
    source.markdownText = tab.content;
    source.baseUrl = tab.url;
    source.homeSiteHostPrefix = Preferences::homeSiteHostPrefix();
    source.zoom = m_zoom->factor();
    // The style depends on the zoom, so the factor is filled in first.
    source.style = DocumentPrinting::pageStyle(source.zoom);
    return source;
}

void BrowserScreen::printActiveDocument(bool isLeftColumn) {
    BrowserColumn* target = column(isLeftColumn);
    const TabPtr tab = m_state->browserState().column(isLeftColumn).activeTab();
    // A tab that is still loading counts as nothing to print, and so does a screen made without a
    // printer picker.
    if (!tab || tab->isLoading || !m_printerPicker) {
        target->flashNote(tr("Nothing to print"));
        return;
    }
    // The callback may run after the tab was closed or the screen destroyed, so it holds only
    // guarded and weak references, which do not keep the tab alive either.
    QPointer<BrowserScreen> self(this);
    QPointer<BrowserColumn> alive(target);
    const std::weak_ptr<TabModel> printed = tab;
    m_printerPicker->pickPrinter(this, [self, alive, printed](std::shared_ptr<QPrinter> printer) {
        const TabPtr tab = printed.lock();
        // Without a printer, or with one of the others gone, the job ends without a note.
        if (!self || !alive || !tab || !printer)
            return;
        // Copied, so that the closing note names the title that was printed even if the tab
        // navigates or closes meanwhile.
        const QString title = tab->title;
        printer->setDocName(title);
        alive->flashNote(tr("Printing \"%1\"").arg(title), 4000);
        DocumentPrinting::print(
            self->printSourceOf(*alive, *tab), printer, alive, [alive, title](const QString& error) {
                alive->flashNote(
                    error.isEmpty() ? tr("Printed \"%1\"").arg(title) : tr("Could not print: %1").arg(error), 4000);
            });
    });
}

// The PDF goes beside a local file by default, else into the home folder.
void BrowserScreen::exportPdf(bool isLeftColumn, int index) {
    BrowserColumn* target = column(isLeftColumn);
    const ColumnModel& model = m_state->browserState().column(isLeftColumn);
    // The index comes from a signal, so it is checked against the current tabs before use.
    if (index < 0 || index >= int(model.tabs.size()) || !m_filePicker)
        return;
    const TabPtr tab = model.tabs.at(index);
    const QUrl address(tab->url);
    QString suggested;
    if (address.isLocalFile()) {
        const QFileInfo file(address.toLocalFile());
        // Only the last suffix is replaced: notes.v2.md suggests notes.v2.pdf in the same folder.
        suggested = file.dir().filePath(file.completeBaseName() + QStringLiteral(".pdf"));
    } else {
        QString name = tab->title.trimmed();
        // Separators, characters that some file systems reserve and control characters become
        // underscores, so a title cannot add folders to the path: "A/B: C?" becomes "A_B_ C_".
        name.replace(QRegularExpression(QStringLiteral(R"([/\\:*?"<>|\x00-\x1f])")), QStringLiteral("_"));
        // The title is cut to 100 characters before the suffix is added, so ".pdf" always
        // survives; a blank title gives document.pdf.
        suggested = QDir::home().filePath((name.isEmpty() ? QStringLiteral("document") : name.left(100)) +
                                          QStringLiteral(".pdf"));
    }
    QPointer<BrowserScreen> self(this);
    QPointer<BrowserColumn> alive(target);
    // The tab is held weakly while the picker is open, so closing it then cancels the export
    // instead of keeping its document in memory.
    const std::weak_ptr<TabModel> exported = tab;
    m_filePicker->pickPdfFile(this, suggested, [self, alive, exported](std::optional<QString> path) {
        const TabPtr tab = exported.lock();
        // An empty path means that no file was chosen, and nothing is written.
        if (!self || !alive || !tab || !path)
            return;
        const QString file = *path;
        DocumentPrinting::exportPdf(
            self->printSourceOf(*alive, *tab), file, tab->title, alive, [alive, file](const QString& error) {
                alive->flashNote(
                    error.isEmpty() ? tr("Saved %1").arg(file) : tr("Could not save the PDF: %1").arg(error), 4000);
            });
    });
}

// The left column is the default: it is the answer when nothing has the focus or when the focus
// lies outside both columns.
bool BrowserScreen::isFocusInLeftColumn() const {
    const QWidget* focus = QApplication::focusWidget();
    return !(focus && m_right->isAncestorOf(focus));
}

// The order of this list is the order in which F6 walks: both documents first, then the tab strip,
// outline and find field of the left column, then those of the right. Missing, hidden and disabled
// panes are left out, so the list has to be made anew for each move.
QList<QWidget*> BrowserScreen::focusPanes() const {
    QList<QWidget*> panes;
    auto add = [&panes](QWidget* pane) {
        if (pane && pane->isVisible() && pane->isEnabled())
            panes.append(pane);
    };
    add(m_left->currentTextView());
    add(m_right->currentTextView());
    for (BrowserColumn* column : {m_left, m_right}) {
        add(column->tabBar());
        if (column->isOutlineVisible())
            add(column->outline());
        add(column->findBar()->field());
    }
    return panes;
}

void BrowserScreen::moveFocusToPane(bool forward) {
    const QList<QWidget*> panes = focusPanes();
    if (panes.isEmpty())
        return;
    const QWidget* focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < panes.size() && focus; ++i) {
        // A focused child counts as its pane, so a move from inside a pane goes to the next pane
        // and not to its own start.
        if (panes[i] == focus || panes[i]->isAncestorOf(focus)) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        // Somewhere else in a column (a find bar's button): count from its document.
        at = panes.indexOf(column(isFocusInLeftColumn())->currentTextView());
    }
    const qsizetype count = panes.size();
    // Adding count - 1 steps back without a negative remainder. With 5 panes, forward from 4 gives
    // 5 % 5 = 0 and backward from 0 gives 4 % 5 = 4. If no starting pane was found, forward begins
    // at the first and backward at the last.
    const qsizetype next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    panes[next]->setFocus(Qt::ShortcutFocusReason);
}

// The usual tab keys of desktop browsers, acting on the column that has the focus.
void BrowserScreen::addShortcuts() {
    auto* nextPane = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(nextPane, &QShortcut::activated, this, [this] { moveFocusToPane(true); });
    auto* previousPane = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(previousPane, &QShortcut::activated, this, [this] { moveFocusToPane(false); });

    // The column is worked out when the key is pressed, not when the shortcut is made, so each
    // action receives the side that has the focus at that moment.
    auto add = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] { action(isFocusInLeftColumn()); });
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_T), [this](bool left) { m_state->handleNewTab(left); });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this](bool left) {
        const ColumnModel& column = m_state->browserState().column(left);
        // A column without an active tab has no valid index to close.
        if (column.hasActiveTab())
            m_state->handleCloseTab(left, column.activeTabIndex);
    });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this](bool left) { m_state->handleReopenTab(left); });
    auto step = [this](bool left, int by) {
        const ColumnModel& column = m_state->browserState().column(left);
        const int count = int(column.tabs.size());
        // Adding count keeps the remainder from going negative: with 3 tabs and the first active,
        // a step of -1 gives (0 - 1 + 3) % 3 = 2, the last tab. A single tab has nowhere to go.
        if (count > 1 && column.hasActiveTab())
            m_state->handleSelectTab(left, (column.activeTabIndex + by + count) % count);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [step](bool left) { step(left, 1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [step](bool left) { step(left, -1); });

    // Reading commands, on the focused column's document.
    add(QKeySequence(Qt::CTRL | Qt::Key_F), [this](bool left) { column(left)->openFindBar(); });
    add(QKeySequence(Qt::Key_F3), [this](bool left) { column(left)->findNext(true); });
    add(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this](bool left) { column(left)->findNext(false); });
    // Wraps a ZoomController method as a shortcut action. The side is ignored because both columns
    // share the level.
    auto zoomKey = [this](void (ZoomController::*change)()) {
        return [this, change](bool) {
            (m_zoom->*change)();
            showZoom();
        };
    };
    // Zooming in takes several key forms, since plus is a shifted key on many keyboard layouts and
    // a key of its own on the number pad.
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), zoomKey(&ZoomController::zoomIn));
    add(QKeySequence(Qt::CTRL | Qt::Key_Plus), zoomKey(&ZoomController::zoomIn));
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus), zoomKey(&ZoomController::zoomIn));
    add(QKeySequence(Qt::CTRL | Qt::Key_Minus), zoomKey(&ZoomController::zoomOut));
    add(QKeySequence(Qt::CTRL | Qt::Key_0), zoomKey(&ZoomController::reset));
    auto reload = [this](bool left) {
        m_state->handleReloadTab(left, m_state->browserState().column(left).activeTabIndex);
    };
    // Back and forward here are jumps made by the column itself; the tab state is not involved.
    add(QKeySequence(Qt::ALT | Qt::Key_Left), [this](bool left) { column(left)->jumpBack(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Right), [this](bool left) { column(left)->jumpForward(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this](bool left) { toggleOutline(left); });
    add(QKeySequence(Qt::CTRL | Qt::Key_U), [this](bool left) { column(left)->toggleSource(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_P), [this](bool left) { printActiveDocument(left); });
    add(QKeySequence(Qt::Key_F5), reload);
    add(QKeySequence(Qt::CTRL | Qt::Key_R), reload);
}

BrowserScreen::~BrowserScreen() {
    // Columns go first: they hold on to tabs the state is about to drop.
    delete m_left;
    delete m_right;
    // redraw() tests these pointers, so a redraw request that comes during the rest of the
    // teardown does nothing.
    m_left = m_right = nullptr;
}

void BrowserScreen::start() {
    m_state->start();
    // Set before the redraw, which makes the first attempt to focus a document.
    m_documentFocusPending = true;
    redraw();
}

// Gives a document the focus once after start. Each redraw calls this, and it keeps trying until a
// document exists or the reader has put the focus somewhere else.
void BrowserScreen::focusDocumentAfterStart() {
    if (!m_documentFocusPending)
        return;
    const QWidget* focus = QApplication::focusWidget();
    // Showing the window gives the first control in the chain, the left tab
    // strip, the focus; anything else is the reader's own choice.
    const bool untouched =
        !focus || !isAncestorOf(focus) || focus == m_left->tabBar() || m_left->tabBar()->isAncestorOf(focus);
    if (!untouched) {
        // The reader's choice ends the attempts for good, so a document that appears later does
        // not take the focus away.
        m_documentFocusPending = false;
        return;
    }
    // The left document is preferred; the right one serves when the left column shows none.
    QTextEdit* document = m_left->currentTextView();
    if (!document)
        document = m_right->currentTextView();
    // No document yet: the pending flag stays set and a later redraw tries again.
    if (!document)
        return;
    m_documentFocusPending = false;
    document->setFocus(Qt::OtherFocusReason);
}

// Passes the whole state to the widgets, so it can be called at any time and repeated. The focus
// step comes last, so that it sees the columns as just updated.
void BrowserScreen::redraw() {
    if (!m_left || !m_right)
        return;
    m_progress->setVisible(m_state->isInitialLoading());
    BrowserState& state = m_state->browserState();
    m_left->setColumn(state.leftColumn);
    m_right->setColumn(state.rightColumn);
    focusDocumentAfterStart();
}
