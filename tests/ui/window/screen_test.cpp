// The browser screen: start-up order, the tab commands with their redraw and
// save rules, and the state coming back after a restart.
#include "link_detector.h"
#include "screen_fixture.h"

#include <QApplication>
#include <QProgressBar>
#include <QSignalSpy>

namespace {

// Runs a real BrowserScreen through start-up, tab commands, key presses and a restart, and checks
// the in-memory columns, the redraw signal and what reaches the settings. A test creates a
// ScreenFixture, stores a prepared BrowserState in it when it needs one, opens the screen, calls
// the handlers of BrowserScreenState and compares the ColumnModel objects. Loads and saves finish
// after the call that starts them, so their results are awaited with the QTRY macros, while the
// effects of a command on the model are checked at once. The fixture outlives the screen, which is
// what lets a second screen read what the first one wrote.
TabPtr doneTab(const QString& title, const QString& url = {}) {
    return TabModel::create(url.isEmpty() ? QStringLiteral("about:blank") : url, title, false, ("# " + title).toUtf8());
}

// A saved state with tabs A B C on the left (B active) and X on the right.
BrowserState threeAndOne() {
    BrowserState state(BrowserScreenState::welcomeAddress);
    for (const char* t : {"A", "B", "C"})
        state.leftColumn.tabs.append(doneTab(t));
    // The active tab has a neighbour on both sides, so a changed index shows whether it followed
    // its tab: closing A turns 1 into 0 with B still active.
    state.leftColumn.activeTabIndex = 1;
    state.rightColumn.tabs.append(doneTab("X"));
    state.rightColumn.activeTabIndex = 0;
    return state;
}

// The space is also the separator, so results are only unambiguous for one-word titles.
QString titles(const ColumnModel& column) {
    QStringList out;
    for (const TabPtr& tab : column.tabs)
        out << tab->title;
    return out.join(' ');
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data. The class has no fields, so nothing carries over between tests except through the
// application itself.
class ScreenTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartShowsHomeThenLoadsTheWelcomeDocument() {
        ScreenFixture f;
        // The screen is built by hand here, so that its state between construction and start() can
        // be checked.
        BrowserScreen screen(f.services());
        screen.show();
        BrowserState& state = screen.state()->browserState();
        // Holding the pointer shows later that the load fills this same tab in place: its title
        // goes from "Home" to the document's heading without a new tab.
        const TabPtr home = state.leftColumn.activeTab();
        QVERIFY(home);
        QCOMPARE(home->title, QString("Home"));
        QCOMPARE(home->url, BrowserScreenState::welcomeAddress);
        QCOMPARE(home->content, BrowserScreenState::welcomeText());
        QVERIFY(home->content.contains("written in Qt."));
        QVERIFY(home->isLoading);
        QCOMPARE(state.rightColumn.tabs.size(), 0);
        QVERIFY(screen.progressBar()->isVisible());

        screen.start();
        // QTRY_VERIFY keeps the event loop running while it polls; a plain check would still find
        // the tab loading.
        QTRY_VERIFY(!home->isLoading);
        QVERIFY(home->content.startsWith("# Welcome to Quorlin!"));
        QVERIFY(home->content != BrowserScreenState::welcomeText());
        QCOMPARE(home->title, QString("Welcome to Quorlin!"));
        // Checked without waiting: the bar has to be hidden by the time the tab is seen as loaded.
        QVERIFY(!screen.progressBar()->isVisible());
        // Nothing is stored in a new fixture, so this waits for the first save before its content
        // is read.
        QTRY_VERIFY(f.saved());
        QCOMPARE(f.saved()->leftColumn.tabs.first()->content, home->content);
    }

    void restoredStateLoadsOnlyTheActiveTabs() {
        ScreenFixture f;
        BrowserState stored = threeAndOne();
        stored.rightColumn.activeTabIndex = 5; // out of range: nothing to load there
        // Both words differ from anything a load would produce. All the tabs share about:blank, so
        // if A were loaded as well, its "kept" would turn into "# Blank Page".
        stored.leftColumn.tabs[1]->content = "stale";
        stored.leftColumn.tabs[0]->content = "kept";
        f.store(stored);
        auto screen = f.open();
        BrowserState& state = screen->state()->browserState();
        QVERIFY(!screen->progressBar()->isVisible());
        QCOMPARE(titles(state.leftColumn), QString("A B C"));
        const TabPtr active = state.leftColumn.activeTab();
        QVERIFY(!active->isLoading); // restored tabs show their saved content until the load replaces it
        QCOMPARE(active->content, QString("stale"));
        QTRY_COMPARE(active->content, QString("# Blank Page"));
        QCOMPARE(state.leftColumn.tabs[0]->content, QString("kept"));
        // The index 5 selects no tab in a column of one, so X keeps the content it was stored
        // with.
        QCOMPARE(state.rightColumn.tabs[0]->content, QString("# X"));
    }

    // The redraws column also says whether the command must save. A rejected close or reorder
    // still does both, while selecting the active tab or reopening with nothing closed does
    // neither.
    void commandsRedrawAndSave_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("redraws");
        QTest::addColumn<QString>("expectedLeft");
        QTest::addColumn<int>("expectedActive");
        QTest::newRow("select the active tab") << "select 1" << false << "A B C" << 1;
        QTest::newRow("select another tab") << "select 2" << true << "A B C" << 2;
        QTest::newRow("close left of active") << "close 0" << true << "B C" << 0;
        QTest::newRow("close out of range") << "close 7" << true << "A B C" << 1;
        // A is taken out and put back at index 2, giving B C A; B stays active and its index drops
        // from 1 to 0.
        QTest::newRow("reorder") << "reorder 0 2" << true << "B C A" << 0;
        // With three tabs the last valid target is 2, so 3 leaves the order and the active index
        // alone.
        QTest::newRow("reorder to count") << "reorder 0 3" << true << "A B C" << 1;
        QTest::newRow("reorder equal") << "reorder 1 1" << true << "A B C" << 1;
        QTest::newRow("reopen, nothing closed") << "reopen" << false << "A B C" << 1;
        // B leaves for the right column, and A, the tab before it, becomes active at index 0.
        QTest::newRow("move the active tab") << "move" << true << "A C" << 0;
    }
    void commandsRedrawAndSave() {
        QFETCH(QString, command);
        QFETCH(bool, redraws);
        ScreenFixture f;
        f.store(threeAndOne());
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        ColumnModel& left = state->browserState().leftColumn;
        QTRY_COMPARE(left.activeTab()->content, QString("# Blank Page"));
        // The save caused by the load has to be over before the marker is planted. Otherwise that
        // save could carry the marker into the store and fail the rows that expect no write.
        QTRY_VERIFY(f.saved() && f.saved()->leftColumn.tabs[1]->content == "# Blank Page");
        left.tabs[1]->title = "B"; // loading retitled it "Blank Page"
        // A change in memory only: it reaches the store with the next save, if any.
        left.tabs[0]->url = "unsaved-marker";

        // Created after the load has settled, so only redraws caused by the command are counted.
        QSignalSpy redraw(state, &BrowserScreenState::redrawRequested);
        const QStringList words = command.split(' ');
        if (words[0] == "select")
            state->handleSelectTab(true, words[1].toInt());
        else if (words[0] == "close")
            state->handleCloseTab(true, words[1].toInt());
        else if (words[0] == "reorder")
            state->handleReorderTab(true, words[1].toInt(), words[2].toInt());
        else if (words[0] == "reopen")
            state->handleReopenTab(true);
        else if (words[0] == "move")
            state->handleMoveToOtherColumn(true, left.activeTab());
        // Read straight after the call, so the signal has to be emitted before the handler
        // returns. More than one redraw is accepted.
        QCOMPARE(!redraw.isEmpty(), redraws);
        QTEST(titles(left), "expectedLeft");
        QTEST(left.activeTabIndex, "expectedActive");

        // The state is written on a thread of its own: wait for it, however busy the machine.
        const auto stored = [&f] {
            // The raw text is searched rather than the parsed tabs, so the marker is also found
            // when its tab has just been closed, as in the "close 0" row.
            QSettings settings(f.settingsPath(), Preferences::format());
            return settings.value(StateStore::stateKey).toString();
        };
        if (redraws) {
            QTRY_VERIFY(stored().contains("unsaved-marker")); // every redrawing command saves
            // Compared only once the marker has arrived, which proves that this is the state
            // written by the command and not the earlier one.
            QCOMPARE(titles(f.saved()->leftColumn), titles(left));
        } else {
            // A save that must not happen gives nothing to wait for, so a stray one gets 100 ms to
            // show up.
            QTest::qWait(100);
            QVERIFY(!stored().contains("unsaved-marker"));
        }
    }

    // The two columns differ when emptied: the left one gets a new Home tab that loads the welcome
    // document, the right one stays empty.
    void closingTheLastTabs() {
        ScreenFixture f;
        BrowserState stored(BrowserScreenState::welcomeAddress);
        stored.leftColumn.tabs.append(doneTab("A"));
        stored.leftColumn.activeTabIndex = 0;
        stored.rightColumn.tabs.append(doneTab("X"));
        stored.rightColumn.activeTabIndex = 0;
        f.store(stored);
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        BrowserState& model = state->browserState();
        // Taken before the close, because index 0 holds the new Home tab afterwards.
        const QString closedId = model.leftColumn.tabs[0]->id;

        state->handleCloseTab(true, 0);
        const TabPtr home = model.leftColumn.activeTab();
        QCOMPARE(home->title, QString("Home"));
        QVERIFY(home->isLoading);
        QCOMPARE(model.leftColumn.closedTabs.last()->id, closedId);
        QTRY_VERIFY(!home->isLoading);
        QVERIFY(home->content.startsWith("# Welcome to Quorlin!"));

        state->handleCloseTab(false, 0);
        QCOMPARE(model.rightColumn.tabs.size(), 0);
        // An index of -1 means that the column has no active tab.
        QCOMPARE(model.rightColumn.activeTabIndex, -1);
        // The state stored at the beginning still has X on the right, so a size of 0 can only come
        // from the new save.
        QTRY_COMPARE(f.saved()->rightColumn.tabs.size(), 0);
        QCOMPARE(f.saved()->rightColumn.closedTabs.size(), 0); // an empty column's closed tabs are not read back
        QCOMPARE(f.saved()->leftColumn.closedTabs.size(), 1);
    }

    void reopenReloadsATabClosedWhileLoading() {
        ScreenFixture f;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        ColumnModel& left = state->browserState().leftColumn;
        const TabPtr tab = left.createTab("Loading...", "about:blank");
        // The new tab sits at index 1, behind the Home tab that the first start created.
        state->handleCloseTab(true, 1);
        // The event loop has not run since createTab, so the tab enters the closed list still
        // loading and empty. Reopening has to start a load, or the wait below would time out.
        QVERIFY(tab->isLoading && tab->content.isEmpty());
        state->handleReopenTab(true);
        QCOMPARE(left.activeTab(), tab);
        QTRY_VERIFY(!tab->isLoading);
        QCOMPARE(tab->title, QString("Blank Page"));
    }

    void movingTheOnlyLeftTabGivesAHomeTab() {
        ScreenFixture f;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        BrowserState& model = state->browserState();
        const TabPtr first = model.leftColumn.activeTab();
        QTRY_VERIFY(!first->isLoading);
        // Set once loading is over, so that only the move could disturb it.
        first->scrollPosition = 300;
        state->handleMoveToOtherColumn(true, first);
        QCOMPARE(model.rightColumn.activeTab(), first);
        QCOMPARE(first->scrollPosition, 300.0);
        const TabPtr home = model.leftColumn.activeTab();
        // The moved tab must be replaced by a different object, not shared between the columns.
        QVERIFY(home && home != first);
        QVERIFY(home->isLoading);
        QTRY_VERIFY(!home->isLoading);
        QVERIFY(home->content.startsWith("# Welcome"));

        // A tab that is no longer in the column: nothing moves, the state is still saved.
        QSignalSpy redraw(state, &BrowserScreenState::redrawRequested);
        // The tab now lives on the right, so looking for it on the left finds nothing. The right
        // column must not receive it a second time.
        state->handleMoveToOtherColumn(true, first);
        QCOMPARE(redraw.size(), 1);
        QCOMPARE(model.rightColumn.tabs.size(), 1);
    }

    void keyboardShortcutsActOnTheFocusedColumn() {
        ScreenFixture f;
        f.store(threeAndOne());
        auto screen = f.open();
        // Key focus needs a window that is really on display, and the document views are awaited
        // as well because the keys are sent to them.
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        BrowserState& model = screen->state()->browserState();
        QTRY_VERIFY(screen->column(true)->currentDocumentView() && screen->column(false)->currentDocumentView());

        QWidget* left = screen->column(true)->currentDocumentView();
        left->setFocus();
        QTRY_VERIFY(left->hasFocus());
        // B is active at index 1, so this goes to 2, the next press wraps to 0, and Page Up wraps
        // back to 2.
        QTest::keyClick(left, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(model.leftColumn.activeTabIndex, 2);
        QTest::keyClick(left, Qt::Key_PageDown, Qt::ControlModifier); // wraps around
        QCOMPARE(model.leftColumn.activeTabIndex, 0);
        // Sent to whichever widget has focus after two switches, so it also shows that focus
        // stayed in the left column.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(model.leftColumn.activeTabIndex, 2);

        QWidget* right = screen->column(false)->currentDocumentView();
        right->setFocus();
        QTRY_VERIFY(right->hasFocus());
        QTest::keyClick(right, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(model.rightColumn.tabs.size(), 0);
        QCOMPARE(model.leftColumn.tabs.size(), 3);
        // Closing X removed the view that had focus, possibly leaving no focus widget; the screen
        // then takes the key. The shortcut must still act on the right column.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(), Qt::Key_T,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(model.rightColumn.tabs.size(), 1);
        // Reopening takes the tab off the closed list instead of copying it.
        QCOMPARE(model.rightColumn.closedTabs.size(), 0);
    }

    void everythingComesBackAfterARestart() {
        ScreenFixture f;
        // Kept as plain strings outside the block, because the first screen and its model are gone
        // when they are compared.
        QString leftIds, rightIds, rightTitle;
        {
            auto screen = f.open();
            BrowserScreenState* state = screen->state();
            BrowserState& model = state->browserState();
            QTRY_VERIFY(!model.leftColumn.activeTab()->isLoading);
            // A link tapped in a left tab opens on the right; the tap below, with no source tab,
            // opens on the left at index 1. That second tab is the one closed next.
            state->handleLinkTap("about:markdown", "About", model.leftColumn.activeTab());
            state->handleLinkTap("about:blank", "", nullptr);
            QTRY_VERIFY(!model.rightColumn.activeTab()->isLoading && !model.leftColumn.activeTab()->isLoading);
            state->handleCloseTab(true, 1);
            model.rightColumn.activeTab()->scrollPosition = 640;
            rightTitle = model.rightColumn.activeTab()->title;
            for (const TabPtr& t : model.leftColumn.tabs)
                leftIds += t->id;
            for (const TabPtr& t : model.rightColumn.tabs)
                rightIds += t->id;
            QTest::qWait(20);
            // The screen goes away without a further command: the scroll offset
            // is written with the state on the way out.
            state->saveBrowserState();
        }
        auto screen = f.open();
        BrowserState& model = screen->state()->browserState();
        QString l, r;
        for (const TabPtr& t : model.leftColumn.tabs)
            l += t->id;
        for (const TabPtr& t : model.rightColumn.tabs)
            r += t->id;
        // The ids are joined in tab order, so a changed order fails as well as a lost tab.
        QCOMPARE(l, leftIds);
        QCOMPARE(r, rightIds);
        QCOMPARE(model.rightColumn.activeTab()->scrollPosition, 640.0);
        QCOMPARE(model.rightColumn.activeTab()->title, rightTitle);
        QCOMPARE(model.leftColumn.closedTabs.size(), 1);
        QCOMPARE(model.leftColumn.closedTabs[0]->title, QString("Blank Page"));
        // The closed list must be usable after the restart, not merely present.
        screen->state()->handleReopenTab(true);
        QCOMPARE(model.leftColumn.activeTab()->title, QString("Blank Page"));
    }
};

// Supplies main() with an application object. The moc include below is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(ScreenTest)
#include "screen_test.moc"
