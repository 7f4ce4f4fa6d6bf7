// The tab strips of two columns side by side, driven with real mouse events:
// the command buttons, clicks, the cross, dragging a tab (500 ms hold) within
// and across columns; and the status bar's texts.
#include "status_bar_widget.h"
#include "tab_bar_widget.h"
#include "tab_drag_session.h"
#include "tab_widget.h"
#include "themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

// QTest carries data rows as meta-type values, so the optional used as a column in
// statusBarTexts_data has to be known to the meta-type system, declared at global scope ahead of
// its use.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

ColumnModel columnOf(const QStringList& titles, int active, int closed = 0) {
    ColumnModel column;
    for (const QString& title : titles)
        column.tabs.append(TabModel::create("asset://" + title, title, false, ("# " + title).toUtf8()));
    for (int i = 0; i < closed; ++i)
        column.closedTabs.append(TabModel::create("asset://closed", "Closed", false));
    column.activeTabIndex = active;
    return column;
}

// One strip with its model and a log of what it reported.
struct Strip {
    // The strip reads this object again after setColumn, as moveButtonReadsTheActiveTabAtPress
    // shows, so the tests hand over this member and not a temporary.
    ColumnModel column;
    // Signals in the order they arrived, as text such as "select 1". Comparing the whole list also
    // catches a signal that should not have come.
    QStringList calls;
    TabBarWidget* bar = nullptr;

    // The lambdas capture this, so the Strip must stay where it is while the bar lives. The
    // connections end with the bar, which is why calling listen again with a new bar in the next
    // test does not log anything twice.
    void listen(TabBarWidget* strip) {
        bar = strip;
        QObject::connect(bar, &TabBarWidget::newTabRequested, [this] { calls << "new"; });
        QObject::connect(bar, &TabBarWidget::selectTabRequested,
                         [this](int i) { calls << QString("select %1").arg(i); });
        QObject::connect(bar, &TabBarWidget::closeTabRequested, [this](int i) { calls << QString("close %1").arg(i); });
        QObject::connect(bar, &TabBarWidget::reopenTabRequested, [this] { calls << "reopen"; });
        QObject::connect(bar, &TabBarWidget::reorderTabRequested,
                         [this](int from, int to) { calls << QString("reorder %1 %2").arg(from).arg(to); });
        // This signal carries the tab itself and no index, so the log names it by title.
        QObject::connect(bar, &TabBarWidget::moveToOtherColumnRequested,
                         [this](const TabPtr& tab) { calls << "move " + tab->title; });
    }
};

// A point on the tab away from its cross. With the strip's height of 40 it is (40, 22);
// dragAcrossColumnsIsIgnored uses the same point as the grab offset.
QPoint bodyPoint(TabWidget* tab) { return QPoint(40, tab->height() / 2 + 2); }

} // namespace

// Each test and each data row gets a new window with two strips from init. The tests send mouse
// events to the widgets and compare what each Strip logged. No listener applies a command to a
// model, so after "reorder 0 2" the column is still in its old order. The drag session is one
// object shared by all the tests, so a test has to leave it empty.
class TabStripTest : public QObject {
    Q_OBJECT

    QWidget* m_window = nullptr;
    // Both strips live as long as the test object, while their bars belong to the window of the
    // current test; the bar pointers hold from init to cleanup.
    Strip m_left;
    Strip m_right;

    // Copies the models into the members first, then passes the members on. The copies share their
    // tab objects with the arguments, but the order of tabs and the active index are separate.
    void showStrips(const ColumnModel& left, const ColumnModel& right) {
        m_left.column = left;
        m_right.column = right;
        m_left.bar->setColumn(m_left.column);
        m_right.bar->setColumn(m_right.column);
        // Cleared after setColumn, so a test sees nothing that was logged while the strips were
        // being filled.
        m_left.calls.clear();
        m_right.calls.clear();
        // Handles posted events such as layout requests, so that sizes and positions read next
        // belong to the new columns.
        QCoreApplication::processEvents();
    }

    // Presses on the source, holds past the pick-up delay, moves to target
    // (some widget and a point in it) and releases there.
    void drag(TabWidget* source, QWidget* target, QPoint targetPoint) {
        // The press point becomes the grab offset, so it has to lie on the body; the cross would
        // close the tab.
        QTest::mousePress(source, Qt::LeftButton, {}, bodyPoint(source));
        // With a hold of 500 ms this waits 650 ms, which leaves the timer some slack on a busy
        // machine. qWait runs the event loop, without which the timer could not fire.
        QTest::qWait(TabWidget::longPressMs + 150);
        // A failed check in this helper returns from the helper alone, and the calling test goes
        // on with its own checks.
        QVERIFY(TabDragSession::instance().carried() == source->tab());
        // Two moves give an arrival over the target and then a step within it: for (120, 20) the
        // pointer goes to (115, 20) first.
        QTest::mouseMove(target, targetPoint - QPoint(5, 0));
        QTest::mouseMove(target, targetPoint);
        // The release is sent to the target although the press went to the source, so the session
        // must end the drag whichever widget gets the event.
        QTest::mouseRelease(target, Qt::LeftButton, {}, targetPoint);
        QVERIFY(!TabDragSession::instance().carried());
    }

private slots:
    void init() {
        m_window = new QWidget;
        m_window->resize(1700, 60);
        auto* layout = new QHBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent, so deleting it in cleanup also deletes the strips and their
        // connections.
        m_left.listen(new TabBarWidget(m_window));
        m_right.listen(new TabBarWidget(m_window));
        layout->addWidget(m_left.bar);
        layout->addWidget(m_right.bar);
        // The starting point for tests that set no columns of their own: A, B, C with A active on
        // the left, X, Y with Y active on the right. Their indexes and expected texts count on it.
        showStrips(columnOf({"A", "B", "C"}, 0), columnOf({"X", "Y"}, 1));
        m_window->show();
        // Visibility checks, grabbed images and positions on the screen need a window that is
        // really shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() {
        // Runs after a failed test too, when a tab may still be carried. The drag is cancelled
        // while the widgets it may refer to still exist, so this comes before the delete.
        TabDragSession::instance().cancel();
        delete m_window;
        m_window = nullptr;
    }

    void buttonsFollowTheModel_data() {
        QTest::addColumn<int>("tabCount");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<bool>("canReopen");
        QTest::addColumn<bool>("canMove");
        // Reopening depends on closed tabs alone, so it can be enabled in an empty column. Moving
        // needs an active index that names an existing tab.
        QTest::newRow("empty, nothing closed") << 0 << -1 << 0 << false << false;
        QTest::newRow("empty, tabs were closed") << 0 << -1 << 2 << true << false;
        QTest::newRow("no active tab") << 2 << -1 << 0 << false << false;
        // Two tabs have the indexes 0 and 1, so 2 is the first one outside: nothing to move, while
        // the closed tab keeps reopening enabled.
        QTest::newRow("active index at the count") << 2 << 2 << 1 << true << false;
        QTest::newRow("active index beyond") << 2 << 7 << 0 << false << false;
        QTest::newRow("active tab") << 2 << 1 << 1 << true << true;
    }
    void buttonsFollowTheModel() {
        QFETCH(int, tabCount);
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(bool, canReopen);
        QFETCH(bool, canMove);
        const QStringList titles = QStringList{"A", "B", "C"}.mid(0, tabCount);
        showStrips(columnOf(titles, active, closed), columnOf({}, -1));
        TabBarWidget* bar = m_left.bar;

        QVERIFY(bar->newTabButton()->isEnabled());
        QCOMPARE(bar->reopenTabButton()->isEnabled(), canReopen);
        QCOMPARE(bar->moveTabButton()->isEnabled(), canMove);
        QCOMPARE(bar->emptyLabel()->isVisible(), tabCount == 0);
        QCOMPARE(bar->emptyLabel()->text(), QString("No tabs open"));
        QCOMPARE(bar->tabWidgets().size(), tabCount);
        // With an index out of range no tab may look active, since i == active is then false for
        // every i.
        for (int i = 0; i < tabCount; ++i)
            QCOMPARE(bar->tabWidgetAt(i)->isActive(), i == active);

        // Disabled buttons report nothing; enabled ones report their command.
        for (QToolButton* button : {bar->newTabButton(), bar->reopenTabButton(), bar->moveTabButton()})
            QTest::mouseClick(button, Qt::LeftButton);
        // The order follows the clicks above. In the row "active tab" the log must be new, reopen,
        // move B.
        QStringList expected{"new"};
        if (canReopen)
            expected << "reopen";
        if (canMove)
            expected << "move " + titles.at(active);
        QCOMPARE(m_left.calls, expected);
    }

    void buttonTooltipsAndIconSizes() {
        TabBarWidget* bar = m_left.bar;
        QCOMPARE(bar->newTabButton()->toolTip(), QString("New Tab"));
        QCOMPARE(bar->reopenTabButton()->toolTip(), QString("Reopen Closed Tab"));
        QCOMPARE(bar->moveTabButton()->toolTip(), QString("Move Tab to Other Column"));
        QCOMPARE(bar->newTabButton()->iconSize(), QSize(20, 20));
        QCOMPARE(bar->moveTabButton()->iconSize(), QSize(18, 18));
        // The fixed heights 18 and 20 used as drag points fall inside the strip because of this.
        QCOMPARE(bar->height(), 40);
    }

    // The tab's box reaches from the top of the strip to its bottom, and the
    // texts that stand for nothing take the muted colour.
    void tabBoxFillsTheStrip() {
        TabBarWidget* bar = m_left.bar;
        // Index 1 is B, which is not active, so its box has the plain window colour.
        TabWidget* inactive = bar->tabWidgetAt(1);
        QCOMPARE(inactive->height(), bar->height());
        QCOMPARE(inactive->mapTo(bar, QPoint(0, 0)).y(), 0);
        // The image is read with widget coordinates, which match its pixels at a device pixel
        // ratio of 1.
        const QImage image = bar->grab().toImage();
        const QPoint left = inactive->mapTo(bar, QPoint(inactive->width() / 2, 0));
        const QColor box = bar->palette().color(QPalette::Window);
        // Rows 1 and 39 of a strip 40 high, halfway along the tab, are clear of the title. rgb()
        // compares the colour without regard to alpha.
        QCOMPARE(image.pixelColor(left.x(), 1).rgb(), box.rgb());
        QCOMPARE(image.pixelColor(left.x(), bar->height() - 1).rgb(), box.rgb());

        showStrips(columnOf({}, -1, 0), columnOf({}, -1));
        QLabel* empty = bar->emptyLabel();
        // Asking for the label's own foreground role gives the colour it paints with, whether it
        // changed its role or its palette.
        QCOMPARE(empty->palette().color(empty->foregroundRole()), bar->palette().color(QPalette::PlaceholderText));
    }

    // The icons come from SVG resources and are drawn in the theme's colour,
    // sharp at any device pixel ratio.
    void iconsAreDrawnInTheThemeColour_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"document", "close", "new_tab", "reopen_tab", "move_tab", "outline"})
            QTest::newRow(name) << QString(name);
    }
    void iconsAreDrawnInTheThemeColour() {
        QFETCH(QString, name);
        QVERIFY(ThemedIcon::isValid(name));
        QPalette palette;
        palette.setColor(QPalette::WindowText, QColor(200, 10, 10));
        // 24 by 24 at a ratio of 2 must give 48 by 48 real pixels, not a small pixmap scaled up.
        const QPixmap pixmap = ThemedIcon::icon(name, palette).pixmap(QSize(24, 24), 2.0);
        QCOMPARE(pixmap.size(), QSize(48, 48));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Edge pixels are partly transparent and their colour may be rounded, so the exact
                // comparison is kept to fully opaque ones.
                if (pixel.alpha() == 255) {
                    ++inked;
                    QCOMPARE(pixel.rgb(), QColor(200, 10, 10).rgb());
                }
            }
        }
        // A blank image would pass the loop without a single comparison; this makes sure something
        // was drawn.
        QVERIFY(inked > 20);
    }

    // The move button hands over the tab active when pressed, and the tab
    // object itself.
    void moveButtonReadsTheActiveTabAtPress() {
        TabPtr handed;
        TabBarWidget bar;
        connect(&bar, &TabBarWidget::moveToOtherColumnRequested, this, [&handed](const TabPtr& tab) { handed = tab; });
        ColumnModel column = columnOf({"A", "B", "C"}, 0);
        bar.setColumn(column);
        // Changed without another setColumn: C must be handed over, where a strip that remembered
        // the index would give A.
        column.activeTabIndex = 2;
        QTest::mouseClick(bar.moveTabButton(), Qt::LeftButton);
        // Compares pointers, so a copy of the tab with the same title would fail.
        QCOMPARE(handed, column.tabs.at(2));
    }

    void clicks_data() {
        QTest::addColumn<bool>("onCross");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short press selects") << false << 100 << "select 1";
        // The expected text is the whole log, so a selection sent along with the closing would
        // show up as a second entry.
        QTest::newRow("cross closes without selecting") << true << 0 << "close 1";
        // Held past the delay and released in place: dropped on itself, ignored.
        QTest::newRow("long press is no click") << false << TabWidget::longPressMs + 150 << "";
    }
    void clicks() {
        QFETCH(bool, onCross);
        QFETCH(int, holdMs);
        QFETCH(QString, expected);
        TabWidget* tab = m_left.bar->tabWidgetAt(1);
        const QPoint at = onCross ? tab->closeButtonRect().center() : bodyPoint(tab);
        QTest::mousePress(tab, Qt::LeftButton, {}, at);
        if (holdMs > 0)
            QTest::qWait(holdMs);
        QTest::mouseRelease(tab, Qt::LeftButton, {}, at);
        QCOMPARE(m_left.calls.join(','), expected);
        QVERIFY(!TabDragSession::instance().carried());
        QVERIFY(!TabDragSession::instance().card());
    }

    void dragWithinColumn_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        // The second number is the index of the tab dropped on. A released on C gives 0 and 2,
        // which reorderTab turns into B, C, A.
        QTest::newRow("first onto last") << 0 << 2 << "reorder 0 2";
        QTest::newRow("last onto first") << 2 << 0 << "reorder 2 0";
        QTest::newRow("onto itself") << 1 << 1 << "";
    }
    void dragWithinColumn() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        TabWidget* source = m_left.bar->tabWidgetAt(from);
        TabWidget* target = m_left.bar->tabWidgetAt(to);
        drag(source, target, QPoint(120, 20));
        QCOMPARE(m_left.calls.join(','), expected);
        QVERIFY(m_right.calls.isEmpty());
    }

    // While carried, the copy follows the pointer at the grab offset and the
    // tab under the pointer is tinted; a tab of the other column also lights
    // up, but dropping there changes nothing.
    void dragAcrossColumnsIsIgnored() {
        TabWidget* source = m_left.bar->tabWidgetAt(0);
        TabWidget* target = m_right.bar->tabWidgetAt(1);
        const QPoint grab = bodyPoint(source);
        QTest::mousePress(source, Qt::LeftButton, {}, grab);
        QTest::qWait(TabWidget::longPressMs + 150);
        QWidget* card = TabDragSession::instance().card();
        QVERIFY(card && card->isVisible());
        // The pointer has not moved since the pick-up, so the tab under it is the source itself.
        QVERIFY(source->isDropHighlighted());

        // With the grab at (40, 22), the copy's corner must now lie 60 to the right of the
        // target's corner and 4 above it.
        const QPoint over(100, 18);
        QTest::mouseMove(target, over);
        QVERIFY(target->isDropHighlighted());
        QVERIFY(!source->isDropHighlighted());
        QCOMPARE(card->width(), TabWidget::preferredWidth);
        QCOMPARE(card->pos() + grab, target->mapToGlobal(over));

        QTest::mouseRelease(target, Qt::LeftButton, {}, over);
        QVERIFY(!TabDragSession::instance().card());
        QVERIFY(!target->isDropHighlighted());
        QVERIFY(m_left.calls.isEmpty());
        QVERIFY(m_right.calls.isEmpty());
    }

    // Released over a button or the empty part of the strip: nothing at all.
    void dropOutsideAnyTab_data() {
        QTest::addColumn<bool>("onButton");
        QTest::newRow("button") << true;
        QTest::newRow("empty strip") << false;
    }
    void dropOutsideAnyTab() {
        QFETCH(bool, onButton);
        QWidget* target = onButton ? static_cast<QWidget*>(m_right.bar->newTabButton())
                                   : static_cast<QWidget*>(m_right.bar->tabRow()->viewport());
        // The right strip holds two tabs, so a point 10 short of the viewport's right end lies
        // beyond them.
        const QPoint point = onButton ? target->rect().center() : QPoint(target->width() - 10, 20);
        drag(m_left.bar->tabWidgetAt(0), target, point);
        QVERIFY(m_left.calls.isEmpty());
        QVERIFY(m_right.calls.isEmpty());
        // The pointer may have crossed tabs on its way, and a tint left behind would show here.
        for (TabWidget* tab : m_left.bar->tabWidgets() + m_right.bar->tabWidgets())
            QVERIFY(!tab->isDropHighlighted());
    }

    // Views are kept by tab id, so a reorder only moves them.
    void viewsFollowTheirTabs() {
        QList<TabWidget*> before = m_left.bar->tabWidgets();
        // Reordering a copy and storing it back gives the strip a changed list with the same tab
        // objects, hence the same ids.
        ColumnModel reordered = m_left.column;
        reordered.reorderTab(0, 2);
        m_left.column = reordered;
        m_left.bar->setColumn(m_left.column);
        const QList<TabWidget*> after = m_left.bar->tabWidgets();
        // Compares widget pointers: A, B, C became B, C, A, and new widgets for the same tabs
        // would fail. A was active and stays so at its new index.
        QCOMPARE(after, (QList<TabWidget*>{before[1], before[2], before[0]}));
        QCOMPARE(after[2]->tab()->title, QString("A"));
        QVERIFY(after[2]->isActive());
        // The new order reaches the positions when the layout runs, so x() is read after the
        // events.
        QCoreApplication::processEvents();
        QVERIFY(after[1]->x() < after[2]->x());
    }

    void loadingMarkSpinsOnlyWhileLoading() {
        ColumnModel column = columnOf({"A"}, 0);
        column.tabs[0]->isLoading = true;
        showStrips(column, columnOf({}, -1));
        TabWidget* tab = m_left.bar->tabWidgetAt(0);
        QVERIFY(tab->isSpinning());
        // The tab object is the same one as before, so its view is kept and the pointer taken
        // above still holds.
        m_left.column.tabs[0]->isLoading = false;
        m_left.bar->setColumn(m_left.column);
        QVERIFY(!tab->isSpinning());
    }

    void titlesAreCutAtTheEnd() {
        const QString longTitle = QString("A rather long document title ").repeated(4);
        showStrips(columnOf({longTitle, "Short", ""}, 0), columnOf({}, -1));
        for (TabWidget* tab : m_left.bar->tabWidgets())
            QCOMPARE(tab->width(), TabWidget::preferredWidth);
        const QString shown = m_left.bar->tabWidgetAt(0)->elidedTitle();
        // The ellipsis is one character, so chopping one leaves what must be an unchanged
        // beginning of the title.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(longTitle.startsWith(shown.chopped(1)));
        QCOMPARE(m_left.bar->tabWidgetAt(1)->elidedTitle(), QString("Short"));
        QCOMPARE(m_left.bar->tabWidgetAt(2)->elidedTitle(), QString());
    }

    // More tabs than fit: the row scrolls and the buttons stay in the strip.
    void rowScrollsButtonsStay() {
        QStringList titles;
        for (int i = 0; i < 12; ++i)
            titles << QString("Tab %1").arg(i);
        showStrips(columnOf(titles, 11), columnOf({}, -1));
        // Layout and scrolling may take further turns of the event loop, so both checks are
        // repeated until they hold.
        QTRY_VERIFY(m_left.bar->tabRow()->horizontalScrollBar()->maximum() > 0);
        // The active tab at the end was scrolled into view.
        QTRY_VERIFY(m_left.bar->tabRow()->horizontalScrollBar()->value() > 0);
        for (QToolButton* button :
             {m_left.bar->newTabButton(), m_left.bar->reopenTabButton(), m_left.bar->moveTabButton()}) {
            QVERIFY(button->isVisible());
            QVERIFY(m_left.bar->rect().contains(button->geometry()));
            QVERIFY(button->geometry().left() >= m_left.bar->tabRow()->geometry().right());
        }
    }

    void statusBarTexts_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("hovered");
        QTest::addColumn<bool>("hasActiveTab");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("primary");
        const QString url = "file:///home/u/notes.md";
        QTest::newRow("tab address") << url << std::optional<QString>() << true << url << false;
        QTest::newRow("hovered link as written")
            << url << std::optional<QString>("../b.md") << true << "../b.md" << true;
        // An optional tells "no link hovered" from "a link with an empty address hovered": the
        // first shows the tab's address, the second an empty text in the highlight colour.
        QTest::newRow("empty hovered link") << url << std::optional<QString>("") << true << "" << true;
        // Without an active tab the text stays empty even though a link is given.
        QTest::newRow("no active tab") << "" << std::optional<QString>("x.md") << false << "" << false;
    }
    void statusBarTexts() {
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, hovered);
        QFETCH(bool, hasActiveTab);
        QFETCH(QString, text);
        QFETCH(bool, primary);
        StatusBarWidget bar;
        bar.resize(300, 24);
        bar.setValues(url, hovered, hasActiveTab);
        QCOMPARE(bar.text(), text);
        QCOMPARE(bar.height(), 24);
        if (hasActiveTab)
            QCOMPARE(bar.textColor(), bar.palette().color(primary ? QPalette::Highlight : QPalette::PlaceholderText));
    }

    void statusBarCutsLongAddresses() {
        StatusBarWidget bar;
        bar.resize(200, 24);
        // 326 characters cannot fit in a width of 200, so the text is sure to be cut.
        const QString url = "https://example.org/" + QString("very-long-path/").repeated(20) + "end.md";
        bar.setValues(url, std::nullopt, true);
        const QString shown = bar.elidedText();
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(url.startsWith(shown.chopped(1)));
    }
};

// The test class is declared in this source file, so its moc output has to be included below it.
QTEST_MAIN(TabStripTest)
#include "tab_strip_test.moc"
