// The browser model's index rules: closing, reopening, reordering and moving tabs.
#include "browser_state.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// A column of tabs titled by the letters of `titles`, the one at `active` active.
ColumnModel columnOf(const QString& titles, int active) {
    // An empty string gives a column without tabs, for which callers pass -1 as the active index.
    ColumnModel column;
    for (const QChar c : titles)
        column.createTab(QString(c), QStringLiteral("asset://") + c);
    // New tabs start out loading; clearing the flag leaves the column looking like one whose pages
    // have finished.
    for (const TabPtr& tab : column.tabs)
        tab->isLoading = false;
    // Has to come after the loop, because createTab changes the active index itself.
    column.activeTabIndex = active;
    return column;
}

// With one-letter titles a single string comparison checks the number, identity and order of the
// tabs, and an empty list gives an empty string.
QString titlesOf(const QList<TabPtr>& tabs) {
    QString s;
    for (const TabPtr& tab : tabs)
        s += tab->title;
    return s;
}

} // namespace

class ModelTest : public QObject {
    Q_OBJECT

private slots:
    void newTabIsLoadingWithItsAddressAsHistory() {
        ColumnModel column;
        const TabPtr tab = column.createTab("T", "https://example.org/a.md");
        // Creating a tab also activates it, so the index goes from no selection to 0.
        QCOMPARE(column.activeTabIndex, 0);
        QVERIFY(tab->isLoading);
        QVERIFY(tab->content.isEmpty());
        QCOMPARE(tab->scrollPosition, 0.0);
        // The first address is already a history entry with the index pointing at it, so history
        // is not empty even before the page has loaded.
        QCOMPARE(tab->history, QStringList{"https://example.org/a.md"});
        QCOMPARE(tab->historyIndex, 0);
        // Matches a lowercase version 4 UUID without braces: the third group starts with the
        // version digit 4 and the fourth with a variant digit from 8 to b.
        static const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QVERIFY2(uuid4.match(tab->id).hasMatch(), qPrintable(tab->id));
        QVERIFY(column.createTab("U", "x")->id != tab->id);
        QCOMPARE(tab->toString(), QStringLiteral("TabModel{id: %1, url: https://example.org/a.md, title: T, "
                                                 "historyIndex: 0, historyLength: 1}")
                                      .arg(tab->id));
    }

    // In these rows the active index drops by one when the closed tab is at or before it, but not
    // below 0 while tabs remain. An empty expectedClosed means that nothing was closed.
    void closeTab_data() {
        QTest::addColumn<QString>("titles");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expectedTitles");
        QTest::addColumn<int>("expectedActive");
        QTest::addColumn<QString>("expectedClosed");
        // C is active at 2; removing B in front of it shifts C to 1, so the same tab stays active.
        QTest::newRow("left of active") << "ABC" << 2 << 1 << "AC" << 1 << "B";
        QTest::newRow("first, active last") << "ABC" << 2 << 0 << "BC" << 1 << "A";
        QTest::newRow("the active last") << "ABC" << 2 << 2 << "AB" << 1 << "C";
        // The index stays 0 but now refers to B, the tab that moved into the gap.
        QTest::newRow("the active first") << "ABC" << 0 << 0 << "BC" << 0 << "A";
        QTest::newRow("right of active") << "ABC" << 0 << 2 << "AB" << 0 << "C";
        QTest::newRow("only tab") << "A" << 0 << 0 << "" << -1 << "A";
        // An index outside the list must leave tabs, selection and closed stack untouched.
        QTest::newRow("index -1") << "ABC" << 1 << -1 << "ABC" << 1 << "";
        QTest::newRow("index = count") << "ABC" << 1 << 3 << "ABC" << 1 << "";
        // With -1 as the active index every tab lies to its right, so closing one must not select
        // another or push the index to -2.
        QTest::newRow("no active tab") << "AB" << -1 << 1 << "A" << -1 << "B";
    }
    void closeTab() {
        QFETCH(QString, titles);
        QFETCH(int, active);
        QFETCH(int, index);
        ColumnModel column = columnOf(titles, active);
        const TabPtr removed = column.closeTab(index);
        QFETCH(QString, expectedClosed);
        // closeTab returns null for a bad index. The null QString used then compares equal to the
        // empty string in the row.
        QCOMPARE(removed ? removed->title : QString(), expectedClosed);
        QTEST(titlesOf(column.tabs), "expectedTitles");
        QTEST(column.activeTabIndex, "expectedActive");
        // The column is freshly built and has closed nothing before, so its stack holds exactly
        // the tab closed here, or nothing.
        QCOMPARE(titlesOf(column.closedTabs), expectedClosed);
        QCOMPARE(column.canReopenTab(), !expectedClosed.isEmpty());
    }

    void closedStackKeepsTheTenNewestAndReopensNewestFirst() {
        ColumnModel column = columnOf("ABCDEFGHIJKL", 0);
        // Closes A to K in turn, always at index 0, leaving only L. The stack is limited to ten,
        // so A, the oldest, falls out and B to K remain, oldest first.
        for (int i = 0; i < 11; ++i)
            column.closeTab(0);
        QCOMPARE(titlesOf(column.closedTabs), QString("BCDEFGHIJK"));
        // The changed scroll position is a mark that would be lost if reopening built a new tab
        // from the address.
        column.tabs.first()->scrollPosition = 42;
        const TabPtr keep = column.tabs.first();
        // Closing L empties the column and pushes B off the stack, which now runs from C to L.
        column.closeTab(0);
        QCOMPARE(column.activeTabIndex, -1);
        const TabPtr reopened = column.reopenClosedTab();
        QCOMPARE(reopened, keep); // the same object, fields as they were
        QCOMPARE(reopened->scrollPosition, 42.0);
        QCOMPARE(column.activeTabIndex, 0);
        // K comes next, as the newest one left. It is appended behind L and becomes active, hence
        // the order LK and the index 1.
        QCOMPARE(column.reopenClosedTab()->title, QString("K"));
        QCOMPARE(titlesOf(column.tabs), QString("LK"));
        QCOMPARE(column.activeTabIndex, 1);
        // Takes back the remaining eight tabs, J down to C. The loop ends only because reopening
        // returns null once the stack is empty.
        while (column.reopenClosedTab()) {
        }
        QVERIFY(!column.canReopenTab());
        QCOMPARE(column.reopenClosedTab(), nullptr);
    }

    // The target is the index the tab has after the move, and the selection follows the active tab
    // itself instead of staying at its old position.
    void reorderTab_data() {
        QTest::addColumn<QString>("titles");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expectedTitles");
        QTest::addColumn<int>("expectedActive");
        // Taking A out gives BCD, and inserting it at 2 gives BCAD. B, still active, slides from 1
        // to 0.
        QTest::newRow("A to 2, B active") << "ABCD" << 1 << 0 << 2 << "BCAD" << 0;
        QTest::newRow("D to 0, C active") << "ABCD" << 2 << 3 << 0 << "DABC" << 3;
        QTest::newRow("active itself") << "ABCD" << 1 << 1 << 3 << "ACDB" << 3;
        QTest::newRow("first onto third") << "ABC" << 0 << 0 << 2 << "BCA" << 2;
        // C is inserted in front of A, so the active A is pushed from 0 to 1.
        QTest::newRow("third onto first") << "ABC" << 0 << 2 << 0 << "CAB" << 1;
        QTest::newRow("equal indices") << "ABC" << 1 << 1 << 1 << "ABC" << 1;
        // The count itself is not a valid target: the last position is count - 1, and anything
        // beyond it changes nothing.
        QTest::newRow("new = count") << "ABC" << 1 << 0 << 3 << "ABC" << 1;
        QTest::newRow("old = count") << "ABC" << 1 << 3 << 0 << "ABC" << 1;
    }
    void reorderTab() {
        QFETCH(QString, titles);
        QFETCH(int, active);
        QFETCH(int, from);
        QFETCH(int, to);
        ColumnModel column = columnOf(titles, active);
        column.reorderTab(from, to);
        QTEST(titlesOf(column.tabs), "expectedTitles");
        QTEST(column.activeTabIndex, "expectedActive");
    }

    void moveTabBetweenColumns_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("leftActive");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("rightActive");
        QTest::addColumn<bool>("fromLeft");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expectedLeft");
        QTest::addColumn<int>("expectedLeftActive");
        QTest::addColumn<QString>("expectedRight");
        QTest::addColumn<int>("expectedRightActive");
        // "H" stands for a Home tab made because the left column ran empty.
        QTest::newRow("only left tab") << "A" << 0 << "" << -1 << true << 0 << "H" << 0 << "A" << 0;
        // B is appended behind X and becomes active there, while the left selection falls back to
        // A, the neighbour before the gap.
        QTest::newRow("active left to right") << "ABC" << 1 << "X" << 0 << true << 1 << "AC" << 0 << "XB" << 1;
        QTest::newRow("left of active") << "ABC" << 2 << "" << -1 << true << 0 << "BC" << 1 << "A" << 0;
        QTest::newRow("right of active") << "ABC" << 0 << "" << -1 << true << 2 << "AB" << 0 << "C" << 0;
        // Only the left column gets a Home tab when it runs empty; the right one may stay empty
        // with -1 as its active index.
        QTest::newRow("last right tab") << "A" << 0 << "X" << 0 << false << 0 << "AX" << 1 << "" << -1;
        QTest::newRow("index = count") << "AB" << 0 << "X" << 0 << true << 2 << "AB" << 0 << "X" << 0;
        QTest::newRow("index -1") << "AB" << 0 << "X" << 0 << false << -1 << "AB" << 0 << "X" << 0;
    }
    void moveTabBetweenColumns() {
        QFETCH(QString, left);
        QFETCH(int, leftActive);
        QFETCH(QString, right);
        QFETCH(int, rightActive);
        QFETCH(bool, fromLeft);
        QFETCH(int, index);
        BrowserState state("asset://assets/markdown/welcome.md");
        state.leftColumn = columnOf(left, leftActive);
        state.rightColumn = columnOf(right, rightActive);
        // Fetched before the move, since the index refers to something else afterwards. For an
        // index out of range, value returns a null pointer instead of asserting.
        const TabPtr moved = state.column(fromLeft).tabs.value(index);
        state.moveTabBetweenColumns(fromLeft, index);
        // Shortens the Home title to one letter, so it fits the one-letter-per-tab notation of the
        // rows.
        QString leftTitles = titlesOf(state.leftColumn.tabs).replace("Home", "H");
        QTEST(leftTitles, "expectedLeft");
        QTEST(state.leftColumn.activeTabIndex, "expectedLeftActive");
        QTEST(titlesOf(state.rightColumn.tabs), "expectedRight");
        QTEST(state.rightColumn.activeTabIndex, "expectedRightActive");
        // Compares pointers, so the very same tab object must arrive on the other side and not a
        // copy. Rows with a bad index have a null tab and skip this.
        if (moved && !state.column(fromLeft).tabs.contains(moved))
            QVERIFY(state.column(!fromLeft).tabs.contains(moved));
    }

    void homeTabMadeForAnEmptyLeftColumn() {
        BrowserState state("asset://assets/markdown/welcome.md", TabModel::create("u", "A", false));
        // Null means that no tab had to be made, as the left column already holds the one given to
        // the constructor.
        QCOMPARE(state.ensureLeftColumnHasTab(), nullptr);
        // Moves the only left tab away, which makes the state fill the column with a Home tab at
        // the address passed first to the constructor.
        state.moveTabBetweenColumns(true, 0);
        const TabPtr home = state.leftColumn.activeTab();
        QVERIFY(home);
        QCOMPARE(home->title, QString("Home"));
        QCOMPARE(home->url, QString("asset://assets/markdown/welcome.md"));
        QVERIFY(home->isLoading);
        QVERIFY(home->content.isEmpty());
    }
};

// The guiless variant creates only a core application, so these tests run without a display;
// nothing in them needs fonts or windows.
QTEST_GUILESS_MAIN(ModelTest)
#include "model_test.moc"
