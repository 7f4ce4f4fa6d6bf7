// Getting around the window by keyboard and hearing it with a screen reader:
// F6 between the panes, the first focus, the focus ring around a document,
// the names screen readers read and the events they are sent.
#include "find_bar.h"
#include "outline_model.h"
#include "outline_panel.h"
#include "reader_fixture.h"
#include "status_bar_widget.h"
#include "tab_bar_widget.h"
#include "url_prompt_dialog.h"

#include <QAccessible>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

class PanesTest : public QObject {
    Q_OBJECT

    // A screen with a document in each column: "Alpha Doc" on the left, "Beta Doc" on the right.
    static std::unique_ptr<BrowserScreen> openOnTwo(ReaderFixture& f) {
        const QString left = "# Alpha Doc\n\n" + sectionedDocument(60);
        const QString right = "# Beta Doc\n\n" + sectionedDocument(20, 100);
        const QString rightPath = f.dir.filePath("beta.md");
        f.writeDocument(left);
        f.writeDocument(right, rightPath);
        BrowserState state(BrowserScreenState::welcomeAddress);
        state.leftColumn.tabs.append(TabModel::create("file://" + f.documentPath(), "Alpha Doc", false, left.toUtf8()));
        state.leftColumn.activeTabIndex = 0;
        state.rightColumn.tabs.append(TabModel::create("file://" + rightPath, "Beta Doc", false, right.toUtf8()));
        state.rightColumn.activeTabIndex = 0;
        f.store(state);
        auto screen = f.open();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            return nullptr;
        return screen;
    }

    static LinkDetector* document(BrowserScreen* screen, bool left) {
        return screen->column(left)->currentDocumentView();
    }

    static QWidget* focusWidget() { return QApplication::focusWidget(); }

    // What a column shows between its tab strip (which draws its own focus) and its status bar.
    static QImage pixels(BrowserColumn* column) {
        const int top = column->tabBar()->height();
        const QRect pages(0, top, column->width(), column->height() - top - column->statusBar()->height());
        return column->grab(pages).toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void documentHasTheFirstFocus() {
        ReaderFixture f;
        auto screen = openOnTwo(f);
        QVERIFY(screen);
        QTRY_VERIFY(document(screen.get(), true));
        QTRY_COMPARE(focusWidget(), document(screen.get(), true));
    }

    // Which pane F6 (or Shift+F6) reaches from which, with the outline and
    // the find bar of the left column open when `extras`.
    void f6MovesBetweenPanes_data() {
        QTest::addColumn<bool>("extras");
        QTest::addColumn<QStringList>("forward");
        QTest::newRow("documents only") << false
                                        << QStringList{"left document", "right document", "left tabs", "right tabs"};
        QTest::newRow("outline and find open") << true << QStringList{"left document", "right document", "left tabs",
                                                                      "left outline",  "left find",      "right tabs"};
    }

    void f6MovesBetweenPanes() {
        QFETCH(bool, extras);
        QFETCH(QStringList, forward);
        ReaderFixture f;
        auto screen = openOnTwo(f);
        QVERIFY(screen);
        QTRY_VERIFY(document(screen.get(), true) && document(screen.get(), false));
        QTRY_COMPARE(focusWidget(), document(screen.get(), true));
        BrowserColumn* left = screen->column(true);
        BrowserColumn* right = screen->column(false);
        if (extras) {
            left->setOutlineVisible(true);
            left->openFindBar();
            document(screen.get(), true)->setFocus();
            QTRY_COMPARE(focusWidget(), document(screen.get(), true));
        }
        const QHash<QString, QWidget*> panes{
            {"left document", document(screen.get(), true)},
            {"right document", document(screen.get(), false)},
            {"left tabs", left->tabBar()},
            {"right tabs", right->tabBar()},
            {"left outline", left->outline()},
            {"left find", left->findBar()->field()},
        };
        auto focusedPane = [&] {
            for (auto it = panes.cbegin(); it != panes.cend(); ++it) {
                if (it.value() == focusWidget() || it.value()->isAncestorOf(focusWidget()))
                    return it.key();
            }
            return QStringLiteral("none");
        };
        // Round the whole way and back to the start.
        for (qsizetype i = 1; i <= forward.size(); ++i) {
            QTest::keyClick(focusWidget(), Qt::Key_F6);
            QTRY_COMPARE(focusedPane(), forward.at(i % forward.size()));
        }
        for (qsizetype i = forward.size() - 1; i >= 0; --i) {
            QTest::keyClick(focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
            QTRY_COMPARE(focusedPane(), forward.at(i));
        }
    }

    // The ring shows which column Ctrl+W and the others act on: the focused
    // document's column changes its pixels, the other column does not.
    void focusedDocumentShowsARing() {
        ReaderFixture f;
        auto screen = openOnTwo(f);
        QVERIFY(screen);
        QTRY_VERIFY(document(screen.get(), true) && document(screen.get(), false));
        BrowserColumn* left = screen->column(true);
        BrowserColumn* right = screen->column(false);
        screen->column(true)->tabBar()->setFocus();
        QTRY_VERIFY(!left->isShowingFocusRing() && !right->isShowingFocusRing());
        QTest::qWait(100);
        const QImage leftBefore = pixels(left);
        const QImage rightBefore = pixels(right);
        const QSize documentSize = document(screen.get(), true)->size();

        document(screen.get(), true)->setFocus();
        QTRY_VERIFY(left->isShowingFocusRing());
        QVERIFY(!right->isShowingFocusRing());
        QVERIFY(pixels(left) != leftBefore);
        QCOMPARE(pixels(right), rightBefore);
        // Nothing moved: the ring is drawn in the inset around the document.
        QCOMPARE(document(screen.get(), true)->size(), documentSize);

        document(screen.get(), false)->setFocus();
        QTRY_VERIFY(right->isShowingFocusRing());
        QVERIFY(!left->isShowingFocusRing());
        QCOMPARE(pixels(left), leftBefore);
    }

    void documentsAreNamedAfterTheirTabs() {
        ReaderFixture f;
        auto screen = openOnTwo(f);
        QVERIFY(screen);
        QTRY_VERIFY(document(screen.get(), true) && document(screen.get(), false));
        const auto name = [](QWidget* widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        QCOMPARE(name(document(screen.get(), true)), "Document: Alpha Doc, left column");
        QCOMPARE(name(document(screen.get(), false)), "Document: Beta Doc, right column");

        ReaderFixture::tab(screen.get())->title = "Renamed";
        screen->redraw();
        QCOMPARE(name(document(screen.get(), true)), "Document: Renamed, left column");
    }

    void controlsHaveNames_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("find field") << 0 << "Find in page";
        QTest::newRow("previous") << 1 << "Previous match";
        QTest::newRow("next") << 2 << "Next match";
        QTest::newRow("close") << 3 << "Close find bar";
        QTest::newRow("address prompt") << 4 << "URL to load";
    }

    void controlsHaveNames() {
        QFETCH(int, control);
        QFETCH(QString, name);
        FindBar bar;
        UrlPromptDialog prompt({}, nullptr);
        const QList<QToolButton*> buttons = bar.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(buttons.size(), 3);
        QList<QWidget*> controls{bar.field(), buttons[0], buttons[1], buttons[2], prompt.addressField()};
        QCOMPARE(QAccessible::queryAccessibleInterface(controls.at(control))->text(QAccessible::Name), name);
    }

    void statusBarTellsItsText() {
        ReaderFixture f;
        auto screen = openOnTwo(f);
        QVERIFY(screen);
        QTRY_VERIFY(document(screen.get(), true));
        StatusBarWidget* bar = screen->column(true)->statusBar();
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(access);
        QCOMPARE(access->role(), QAccessible::StatusBar);
        QCOMPARE(access->text(QAccessible::Name), "file://" + f.documentPath());
        QCOMPARE(access->text(QAccessible::Value), "file://" + f.documentPath());

        // The name-changed event goes out with the signal (the offscreen
        // platform has no accessibility bridge to hand it to).
        QSignalSpy changed(bar, &StatusBarWidget::textChanged);
        screen->column(true)->handleLinkHover(QStringLiteral("https://example.org/next"));
        QCOMPARE(access->text(QAccessible::Name), "https://example.org/next");
        QCOMPARE(changed.size(), 1);
        screen->column(true)->handleLinkHover(QStringLiteral("https://example.org/next"));
        screen->column(true)->setTabNote(ReaderFixture::tab(screen.get())->id, {});
        QCOMPARE(changed.size(), 1);
        screen->column(true)->handleLinkHover(std::nullopt);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(access->text(QAccessible::Name), "file://" + f.documentPath());
    }

    // The outline's mark follows the reader's place while the document keeps
    // the focus. Qt announces a tree's new current row as the focus, so only
    // the selection moves; the reader who enters the outline lands on the mark.
    void outlineFollowsWithoutTakingTheFocus() {
        ReaderFixture f;
        auto screen = f.openOn(sectionedDocument(60));
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        screen->column(true)->setOutlineVisible(true);
        OutlinePanel* panel = screen->column(true)->outline();
        QTRY_COMPARE(panel->outlineModel()->rowCount(), 60);
        LinkDetector* view = ReaderFixture::view(screen.get());
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 5000);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());

        const QModelIndex current = panel->currentIndex();
        const int before = panel->currentHeading();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(view, Qt::Key_PageDown);
        QTRY_VERIFY(panel->currentHeading() > before);
        const int marked = panel->currentHeading();
        QVERIFY(view->hasFocus());
        QCOMPARE(panel->currentIndex(), current);

        panel->setFocus();
        QTRY_VERIFY(panel->hasFocus());
        QCOMPARE(panel->outlineModel()->headingAt(panel->currentIndex()), marked);
        QTest::keyClick(panel, Qt::Key_Down);
        QCOMPARE(panel->currentHeading(), marked + 1);
    }
};

QTEST_MAIN(PanesTest)
#include "panes_test.moc"
