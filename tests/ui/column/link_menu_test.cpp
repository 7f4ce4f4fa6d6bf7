// The document's link and image menu, middle click, and jumping back after
// an in-page link, with real mouse and key events; links followed and their
// menu opened from the keyboard.
#include "link_detector.h"
#include "reader_fixture.h"
#include "tab_bar_widget.h"
#include "tab_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// The order matters to the keyboard rows below: one Tab reaches other.md, two reach #section-40.
// Both other.md and pic.png are relative, and openLinks writes them into the same directory.
QString linkDocument() {
    return "# Links\n\n[Other page](other.md) and [Down](#section-40) and ![pic](pic.png)\n\n" + sectionedDocument(50);
}

// The centre of the first occurrence of text, in viewport coordinates.
QPoint pointOf(LinkDetector* view, const QString& text) {
    // The text must occur in the document, because a failed find gives a null cursor and no usable
    // point. This search ignores case by default.
    const QTextCursor found = view->document()->find(text);
    QTextCursor middle(view->document());
    // Halfway between the ends keeps the point off the edges of the link. "Other page" has ten
    // characters, so a match starting at s gives s + 5.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return view->cursorRect(middle).center();
}

// An image takes up one object replacement character in the text, so the first such character
// marks the picture.
QPoint imagePoint(LinkDetector* view) {
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        const int at = block.text().indexOf(QChar::ObjectReplacementCharacter);
        if (at >= 0) {
            QTextCursor c(view->document());
            c.setPosition(block.position() + at);
            const QRect left = view->cursorRect(c);
            c.setPosition(block.position() + at + 1);
            // A caret rectangle is thin, so the horizontal centre is the mean of the carets before
            // and after the character: 100 and 140 give 120. This needs both carets on the same
            // line.
            return QPoint((left.x() + view->cursorRect(c).x()) / 2, view->cursorRect(c).center().y());
        }
    }
    // Without an image the result is the null point (0, 0), which is also the viewport's top left
    // corner.
    return {};
}

bool trigger(LinkDetector* view, const QPoint& at, const QString& title) {
    return ReaderFixture::triggerContextMenu(view->viewport(), at, title);
}

} // namespace

// Each test builds its own ReaderFixture, opens a page, sends events to the view or a tab, and
// then compares the live BrowserState. Where the change should survive, it also compares what the
// fixture has saved. Results that may arrive late are polled with the QTRY macros, the others are
// compared at once.
class LinkMenuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BrowserScreen> openLinks(ReaderFixture& f) {
        // The link target and the picture are on disk before the page that refers to them is
        // opened.
        f.writeDocument("# Other\n", f.dir.filePath("other.md"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        picture.save(f.dir.filePath("pic.png"));
        auto screen = f.openOn(linkDocument());
        // A null result stands for failure here, since QVERIFY cannot be used in a function that
        // returns a value. Callers therefore check the screen first.
        if (screen && !QTest::qWaitFor([&] { return ReaderFixture::view(screen.get()) != nullptr; }))
            return nullptr;
        return screen;
    }

private slots:
    // The page starts as one left tab, so 1 and 1 means a new tab on the right, and 2 and 0 a new
    // one on the left. An empty clipboard or launched column means that nothing may arrive there.
    void linkActionsDoWhatTheySay_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("leftTabs");
        QTest::addColumn<int>("rightTabs");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("launched");
        QTest::newRow("other column") << "Open in Other Column" << 1 << 1 << ""
                                      << "";
        QTest::newRow("this column") << "Open in This Column" << 2 << 0 << ""
                                     << "";
        QTest::newRow("copy address") << "Copy Link Address" << 1 << 0 << "other.md"
                                      << "";
        QTest::newRow("system browser") << "Open in System Browser" << 1 << 0 << ""
                                        << "other.md";
    }

    void linkActionsDoWhatTheySay() {
        QFETCH(QString, action);
        QFETCH(int, leftTabs);
        QFETCH(int, rightTabs);
        QFETCH(QString, clipboard);
        QFETCH(QString, launched);
        ReaderFixture f;
        auto screen = openLinks(f);
        QVERIFY(screen);
        // The clipboard outlives a row, so text copied by an earlier one would spoil the rows that
        // expect it empty.
        QGuiApplication::clipboard()->clear();
        LinkDetector* view = ReaderFixture::view(screen.get());
        QVERIFY(trigger(view, pointOf(view, "Other page"), action));

        BrowserState& model = screen->state()->browserState();
        QCOMPARE(model.leftColumn.tabs.size(), leftTabs);
        QCOMPARE(model.rightColumn.tabs.size(), rightTabs);
        // More than one tab in total means that the action opened one, which must be last and
        // active: with two tabs, index 1.
        if (leftTabs + rightTabs > 1) {
            const ColumnModel& target = rightTabs ? model.rightColumn : model.leftColumn;
            QCOMPARE(target.activeTabIndex, int(target.tabs.size()) - 1);
            // "Other" is the heading inside other.md, not the link text "Other page", so this
            // waits until the file has been read.
            QTRY_COMPARE(target.activeTab()->title, QString("Other"));
            // The argument true selects the left column, hence the comparison with 0. Saving may
            // lag behind the model, so it is polled.
            QTRY_COMPARE(f.saved()->column(rightTabs == 0).tabs.size(), target.tabs.size());
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        // value(0) yields an empty value when nothing was launched, so a missing launch fails the
        // comparison instead of reading past the end.
        if (launched.isEmpty())
            QVERIFY(f.launcher->launched.isEmpty());
        else
            QCOMPARE(f.launcher->launched.value(0).toString(), "file://" + f.dir.filePath(launched));
    }

    // Tab to a link, then Enter or the Menu key, in a column on screen.
    void theKeyboardReachesTheLinks_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("rightTabs");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("Enter opens in the other column") << 1 << int(Qt::Key_Return) << 1 << "" << false;
        QTest::newRow("Enter on an anchor scrolls") << 2 << int(Qt::Key_Return) << 0 << "" << true;
        QTest::newRow("the Menu key copies the address") << 1 << int(Qt::Key_Menu) << 0 << "other.md" << false;
    }
    void theKeyboardReachesTheLinks() {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(int, rightTabs);
        QFETCH(QString, clipboard);
        QFETCH(bool, scrolled);
        ReaderFixture f;
        auto screen = openLinks(f);
        QVERIFY(screen);
        QGuiApplication::clipboard()->clear();
        LinkDetector* view = ReaderFixture::view(screen.get());
        view->setFocus();
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(view, Qt::Key_Tab);
        // Tab normally moves focus to the next widget. Here it has to stay in the view and step
        // through the links.
        QVERIFY(view->hasFocus());
        if (key == Qt::Key_Menu) {
            QTest::keyClick(view, Qt::Key_Menu);
            // The menu has to open without blocking, or keyClick would not return while it is
            // still up.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QAction* copy = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text() == u"Copy Link Address")
                    copy = action;
            }
            // Closing comes before the check so that a failure leaves no popup open. The action is
            // triggered afterwards, so it must survive the close.
            menu->close();
            QVERIFY(copy);
            copy->trigger();
        } else {
            QTest::keyClick(view, Qt::Key(key));
        }
        BrowserState& model = screen->state()->browserState();
        QCOMPARE(model.leftColumn.tabs.size(), 1);
        QCOMPARE(model.rightColumn.tabs.size(), rightTabs);
        if (rightTabs)
            QTRY_COMPARE(model.rightColumn.activeTab()->title, QString("Other"));
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        if (scrolled)
            QTRY_VERIFY(view->verticalScrollBar()->value() > 0);
        else
            QCOMPARE(view->verticalScrollBar()->value(), 0);
    }

    void imageActionsCopy() {
        ReaderFixture f;
        auto screen = openLinks(f);
        QVERIFY(screen);
        LinkDetector* view = ReaderFixture::view(screen.get());
        // The picture may load after the text and shift the layout, so the point is worked out
        // again on every try.
        QTRY_VERIFY([&] {
            QImage shown;
            return view->imageAt(imagePoint(view), &shown) && !shown.isNull();
        }());
        QVERIFY(trigger(view, imagePoint(view), "Copy Image Address"));
        QCOMPARE(QGuiApplication::clipboard()->text(), "file://" + f.dir.filePath("pic.png"));
        QVERIFY(trigger(view, imagePoint(view), "Copy Image"));
        // The size is that of the picture written by openLinks, which shows that pixels replaced
        // the address copied just before.
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
    }

    // Titles are joined with spaces, and the click is on B. Closing the others counts A, C and D,
    // so 3; closing to the right counts C and D, so 2. Moving a tab does not count as closing it.
    void tabMenuCommands_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("closed");
        QTest::newRow("reload") << "Reload"
                                << "A B2 C D"
                                << "" << 0;
        QTest::newRow("duplicate") << "Duplicate"
                                   << "A B B C D"
                                   << "" << 0;
        QTest::newRow("move") << "Move to Other Column"
                              << "A C D"
                              << "B" << 0;
        QTest::newRow("close") << "Close"
                               << "A C D"
                               << "" << 1;
        QTest::newRow("close others") << "Close Other Tabs"
                                      << "B"
                                      << "" << 3;
        QTest::newRow("close to the right") << "Close Tabs to the Right"
                                            << "A B"
                                            << "" << 2;
    }

    // Right click on the second of four tabs.
    void tabMenuCommands() {
        QFETCH(QString, action);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, closed);
        ReaderFixture f;
        BrowserState state(BrowserScreenState::welcomeAddress);
        for (const QString name : {"A", "B", "C", "D"}) {
            const QString path = f.dir.filePath(name + ".md");
            f.writeDocument("# " + name + "\n", path);
            state.leftColumn.tabs.append(
                TabModel::create("file://" + path, name, false, ("# " + name + "\n").toUtf8()));
        }
        // A is active while B is clicked, so a command that acted on the active tab would give the
        // wrong titles.
        state.leftColumn.activeTabIndex = 0;
        f.store(state);
        // B.md changes after the state holding its old content is stored. Reload is the row that
        // shows B2; Duplicate still shows B twice.
        f.writeDocument("# B2\n", f.dir.filePath("B.md"));
        auto screen = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        TabWidget* tab = screen->column(true)->tabBar()->tabWidgetAt(1);
        QVERIFY(tab);
        QVERIFY(ReaderFixture::triggerContextMenu(tab, tab->rect().center(), action));

        auto titles = [](const ColumnModel& column) {
            QStringList out;
            for (const TabPtr& t : column.tabs)
                out << t->title;
            return out.join(' ');
        };
        BrowserState& model = screen->state()->browserState();
        QTRY_COMPARE(titles(model.leftColumn), left);
        QCOMPARE(titles(model.rightColumn), right);
        QCOMPARE(model.leftColumn.closedTabs.size(), closed);
        QTRY_COMPARE(titles(f.saved()->leftColumn), left);
        QCOMPARE(f.saved()->leftColumn.closedTabs.size(), closed);
    }

    void middleClickOpensInTheOtherColumnBehind() {
        ReaderFixture f;
        auto screen = openLinks(f);
        QVERIFY(screen);
        BrowserState& model = screen->state()->browserState();
        // A first tab on the right makes "behind" visible: in an empty column the new tab would
        // have index 0 anyway.
        screen->state()->handleLinkTap("other.md", "First", model.leftColumn.activeTab());
        QTRY_COMPARE(model.rightColumn.tabs.size(), 1);
        LinkDetector* view = ReaderFixture::view(screen.get());

        QTest::mouseClick(view->viewport(), Qt::MiddleButton, {}, pointOf(view, "Other page"));
        QCOMPARE(model.rightColumn.tabs.size(), 2);
        QCOMPARE(model.rightColumn.activeTabIndex, 0);
        QCOMPARE(model.leftColumn.activeTabIndex, 0);
        QTRY_COMPARE(model.rightColumn.tabs[1]->title, QString("Other"));
    }

    void jumpBackAndForwardAfterAnAnchor() {
        ReaderFixture f;
        auto screen = openLinks(f);
        QVERIFY(screen);
        LinkDetector* view = ReaderFixture::view(screen.get());
        QScrollBar* bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 2000);
        // A start other than 0 tells a return to the old place from a jump to the top. It is set
        // before pointOf, whose viewport coordinates change with scrolling.
        bar->setValue(20);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointOf(view, "Down"));
        // The value is read straight after the click, so the jump must be finished by then, not
        // animated.
        const int anchor = bar->value();
        QVERIFY(anchor > 1000);

        view->setFocus();
        QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(bar->value(), 20);
        // The tab's own record of the position may follow the scroll bar later, so it is polled.
        QTRY_COMPARE(ReaderFixture::tab(screen.get())->scrollPosition, 20.0);
        QTest::keyClick(view, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(bar->value(), anchor);
        // The mouse buttons must walk the same history as Alt with the arrow keys, ending at the
        // same two positions.
        QTest::mouseClick(view->viewport(), Qt::BackButton, {}, QPoint(50, 50));
        QCOMPARE(bar->value(), 20);
        QTest::mouseClick(view->viewport(), Qt::ForwardButton, {}, QPoint(50, 50));
        QCOMPARE(bar->value(), anchor);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(LinkMenuTest)
#include "link_menu_test.moc"
