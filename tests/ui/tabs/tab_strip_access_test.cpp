// The tab strip without a mouse: the keys of a focused strip and its Tab
// stops, driven with real key events on a strip that follows its model as the
// screen makes it do; the focus ring on the painted pixels; the tab menu
// opened from the keyboard in a column; and what a screen reader is told,
// through QAccessible as the platform's bridge reads it.
#include "browser_column.h"
#include "color_scheme.h"
#include "quorlin_theme.h"
#include "tab_bar_widget.h"
#include "tab_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QRegion>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

ColumnModel columnOf(int tabCount, int active) {
    ColumnModel column;
    for (int i = 0; i < tabCount; ++i) {
        const QString title = QString("Tab %1").arg(i);
        column.tabs.append(TabModel::create("asset://" + title, title, false, ("# " + title).toUtf8()));
    }
    column.closedTabs.append(TabModel::create("asset://closed", "Closed", false));
    column.activeTabIndex = active;
    return column;
}

// How many pixels of `area` (in the strip) changed from `before` to `after`,
// and how many of those by a contrast of at least 3:1.
struct Change {
    int changed = 0;
    int contrasting = 0;
};
Change changeIn(const QImage& before, const QImage& after, const QRegion& area) {
    Change change;
    for (const QRect& r : area) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor from = before.pixelColor(x, y);
                const QColor to = after.pixelColor(x, y);
                if (from == to)
                    continue;
                ++change.changed;
                if (ColorScheme::contrastRatio(from, to) >= 3.0)
                    ++change.contrasting;
            }
        }
    }
    return change;
}

// "Role: name", with the states a reader announces, for each child.
QStringList describeChildren(QAccessibleInterface* parent) {
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        const QAccessible::State state = child->state();
        QString line = QString("%1: %2").arg(QMetaEnum::fromType<QAccessible::Role>().valueToKey(child->role()),
                                             child->text(QAccessible::Name));
        if (state.selected)
            line += " (selected)";
        if (state.focused)
            line += " (focused)";
        out << line;
    }
    return out;
}

} // namespace

class TabStripAccessTest : public QObject {
    Q_OBJECT

    QWidget* m_window = nullptr;
    QLineEdit* m_before = nullptr;
    TabBarWidget* m_bar = nullptr;
    ColumnModel m_column;
    QStringList m_selected;

    // A field before the strip to come from with Tab, and the strip below it,
    // which makes a tab active when asked as the screen does.
    void show(const ColumnModel& column) {
        m_window = new QWidget;
        m_window->resize(900, 120);
        auto* layout = new QVBoxLayout(m_window);
        m_before = new QLineEdit(m_window);
        m_bar = new TabBarWidget(m_window);
        layout->addWidget(m_before);
        layout->addWidget(m_bar);
        m_column = column;
        m_bar->setColumn(m_column);
        connect(m_bar, &TabBarWidget::selectTabRequested, this, [this](int index) {
            m_selected << QString::number(index);
            m_column.activeTabIndex = index;
            m_bar->setColumn(m_column);
        });
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

private slots:
    void cleanup() {
        delete m_window;
        m_window = nullptr;
        m_selected.clear();
    }

    void keysSwitchTabs_data() {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("right") << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("left") << 2 << int(Qt::Key_Left) << 1;
        QTest::newRow("home") << 2 << int(Qt::Key_Home) << 0;
        QTest::newRow("end") << 0 << int(Qt::Key_End) << 3;
        QTest::newRow("right on the last tab") << 3 << int(Qt::Key_Right) << 3;
        QTest::newRow("left on the first tab") << 0 << int(Qt::Key_Left) << 0;
        QTest::newRow("right with no active tab") << -1 << int(Qt::Key_Right) << 0;
    }
    void keysSwitchTabs() {
        QFETCH(int, active);
        QFETCH(int, key);
        QFETCH(int, expected);
        show(columnOf(4, active));
        m_bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_bar, Qt::Key(key));
        QCOMPARE(m_selected, expected == active ? QStringList() : QStringList{QString::number(expected)});
        QVERIFY(m_bar->tabWidgetAt(expected)->isActive());
        // The strip keeps the focus, so the next key goes on from there.
        QVERIFY(m_bar->hasFocus());
    }

    // Tab reaches the strip, then each enabled button. A click on a tab gives
    // the strip the focus, so the column's keys act there, with no ring until
    // a key is pressed; a click on a button leaves the focus where it was.
    void tabStopsAfterTheStrip() {
        show(columnOf(3, 0));
        m_before->setFocus();
        QList<QWidget*> stops;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget();
        }
        QCOMPARE(stops,
                 (QList<QWidget*>{m_bar, m_bar->newTabButton(), m_bar->reopenTabButton(), m_bar->moveTabButton()}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), m_bar);
        QVERIFY(m_bar->tabWidgetAt(0)->isFocusRingShown());

        m_before->setFocus();
        QTest::mouseClick(m_bar->newTabButton(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), m_before);
        QTest::mouseClick(m_bar->tabWidgetAt(2), Qt::LeftButton, {}, QPoint(40, 20));
        QCOMPARE(m_selected, QStringList{"2"});
        QCOMPARE(QApplication::focusWidget(), m_bar);
        // As in Qt's styles, the ring waits for the keyboard.
        QVERIFY(!m_bar->tabWidgetAt(2)->isFocusRingShown());
        QTest::keyClick(m_bar, Qt::Key_End);
        QVERIFY(m_bar->tabWidgetAt(2)->isFocusRingShown());
    }

    // A column without tabs has nothing to switch: Tab goes to its buttons,
    // a strip that loses its last tab hands the focus to "New Tab", and so
    // does one given the focus (F6 among the panes).
    void emptyStripIsNoTabStop() {
        show(columnOf(1, 0));
        m_bar->setFocus(Qt::TabFocusReason);
        m_column.tabs.clear();
        m_column.activeTabIndex = -1;
        m_bar->setColumn(m_column);
        QCOMPARE(QApplication::focusWidget(), m_bar->newTabButton());
        m_before->setFocus();
        QTest::keyClick(m_before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_bar->newTabButton());
        m_before->setFocus();
        m_bar->setFocus(Qt::ShortcutFocusReason);
        QCOMPARE(QApplication::focusWidget(), m_bar->newTabButton());
    }

    // Focus shows on the active tab, then on the button Tab goes to, in a
    // line that stands out at 3:1 from what was there in either theme; the
    // tab's title and the button's icon stay as they were.
    void focusShowsARing_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void focusShowsARing() {
        QFETCH(bool, dark);
        show(columnOf(3, 1));
        m_window->setPalette(QuorlinTheme::palette(ColorScheme::fromSeed(QColor::fromRgba(ColorScheme::seed), dark)));
        TabWidget* tab = m_bar->tabWidgetAt(1);
        QToolButton* button = m_bar->newTabButton();
        const QRect tabArea(tab->mapTo(m_bar, QPoint(0, 0)), tab->size());
        const QRect buttonArea = button->geometry();
        // The title's line, between the ring's top and bottom edges.
        const QRect title =
            QRect(tab->mapTo(m_bar, tab->titleRect().topLeft()), tab->titleRect().size()).adjusted(0, 8, 0, -8);
        QRect icon(QPoint(0, 0), button->iconSize());
        icon.moveCenter(buttonArea.center());
        const QImage unfocused = m_bar->grab().toImage();

        m_bar->setFocus(Qt::TabFocusReason);
        const QImage onStrip = m_bar->grab().toImage();
        const Change ring = changeIn(unfocused, onStrip, tabArea);
        // At least a line of two pixels along the tab's top edge.
        QVERIFY2(ring.contrasting >= 2 * tab->width(), qPrintable(QString::number(ring.contrasting)));
        QCOMPARE(changeIn(unfocused, onStrip, title).changed, 0);
        QCOMPARE(changeIn(unfocused, onStrip, QRegion(m_bar->rect()) - tabArea).changed, 0);

        QTest::keyClick(m_bar, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        const QImage onButton = m_bar->grab().toImage();
        QCOMPARE(changeIn(unfocused, onButton, tabArea).changed, 0);
        QVERIFY(changeIn(unfocused, onButton, buttonArea).contrasting >= 2 * button->width());
        QCOMPARE(changeIn(unfocused, onButton, icon).changed, 0);
        QCOMPARE(tab->geometry().size(), tabArea.size());
    }

    // A "page tab list" of the tabs, each with its close cross, then the
    // buttons; the active tab is the selected one, and focused with the strip.
    void stripIsAPageTabList() {
        ColumnModel column = columnOf(3, 1);
        column.tabs[2]->title.clear();
        show(column);
        QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(m_bar);
        QCOMPARE(strip->role(), QAccessible::PageTabList);
        QCOMPARE(strip->text(QAccessible::Name), "Tabs");
        const QStringList buttons{"Button: New Tab", "Button: Reopen Closed Tab", "Button: Move Tab to Other Column",
                                  "CheckBox: Outline"};
        QCOMPARE(describeChildren(strip),
                 QStringList({"PageTab: Tab 0", "PageTab: Tab 1 (selected)", "PageTab: asset://Tab 2"}) + buttons);
        for (int i = 0; i < strip->childCount(); ++i) {
            QAccessibleInterface* child = strip->child(i);
            QCOMPARE(child->parent(), strip);
            QCOMPARE(strip->indexOfChild(child), i);
            if (i < 3) {
                QVERIFY(child->state().selectable);
                QCOMPARE(describeChildren(child), QStringList{"Button: Close Tab"});
                QCOMPARE(child->child(0)->parent(), child);
            }
        }

        m_bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_bar, Qt::Key_Right);
        QCOMPARE(describeChildren(strip),
                 QStringList({"PageTab: Tab 0", "PageTab: Tab 1", "PageTab: asset://Tab 2 (selected) (focused)"}) +
                     buttons);
        QCOMPARE(strip->focusChild(), strip->child(2));

        // Their actions do what a click does.
        QSignalSpy closed(m_bar, &TabBarWidget::closeTabRequested);
        strip->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_selected.last(), "0");
        strip->child(1)->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(closed.value(0).value(0).toInt(), 1);

        // The focus goes on to "New Tab" with the last tab.
        m_column.tabs.clear();
        m_bar->setColumn(m_column);
        QStringList empty = QStringList{"StaticText: No tabs open"} + buttons;
        empty[1] += " (focused)";
        QCOMPARE(describeChildren(strip), empty);
    }

    void columnsNameTheirStrips_data() {
        QTest::addColumn<bool>("isLeftColumn");
        QTest::addColumn<QString>("name");
        QTest::newRow("left") << true << "Tabs, left column";
        QTest::newRow("right") << false << "Tabs, right column";
    }
    void columnsNameTheirStrips() {
        QFETCH(bool, isLeftColumn);
        QFETCH(QString, name);
        QNetworkAccessManager network;
        BrowserColumn column(isLeftColumn, &network);
        QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(column.tabBar());
        QCOMPARE(strip->role(), QAccessible::PageTabList);
        QCOMPARE(strip->text(QAccessible::Name), name);
    }

    // The menu is the active tab's and opens at it, wherever the strip's
    // middle is: "Move to Other Column" hands over the tab being read.
    void menuKeyOpensTheActiveTabsMenu_data() {
        QTest::addColumn<int>("tabCount");
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("how");
        QTest::newRow("menu key, last of four") << 4 << 3 << "menu key";
        QTest::newRow("Shift+F10, first of four") << 4 << 0 << "shift+f10";
        // What the platform makes of the menu key: an event at the focused widget's middle.
        QTest::newRow("keyboard menu event, last of four") << 4 << 3 << "event";
        QTest::newRow("keyboard menu event, only tab") << 1 << 0 << "event";
    }
    void menuKeyOpensTheActiveTabsMenu() {
        QFETCH(int, tabCount);
        QFETCH(int, active);
        QFETCH(QString, how);
        QNetworkAccessManager network;
        const ColumnModel column = columnOf(tabCount, active);
        BrowserColumn browserColumn(true, &network);
        browserColumn.resize(700, 400);
        browserColumn.setColumn(column);
        TabPtr moved;
        connect(&browserColumn, &BrowserColumn::moveToOtherColumnRequested, this,
                [&moved](const TabPtr& tab) { moved = tab; });
        browserColumn.show();
        browserColumn.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&browserColumn));
        TabBarWidget* bar = browserColumn.tabBar();
        bar->setFocus(Qt::TabFocusReason);

        if (how == "menu key") {
            QTest::keyClick(bar, Qt::Key_Menu);
        } else if (how == "shift+f10") {
            QTest::keyClick(bar, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            const QPoint middle = bar->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, middle, bar->mapToGlobal(middle));
            QApplication::sendEvent(bar, &event);
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        TabWidget* shown = bar->tabWidgetAt(active);
        QCOMPARE(menu->pos(), shown->mapToGlobal(QPoint(0, shown->height())));
        QAction* move = nullptr;
        for (QAction* action : menu->actions())
            move = action->text() == "Move to Other Column" ? action : move;
        QVERIFY(move);
        menu->close();
        move->trigger();
        QCOMPARE(moved, column.tabs.at(active));
    }
};

QTEST_MAIN(TabStripAccessTest)
#include "tab_strip_access_test.moc"
