// Two columns side by side on real long documents: what each shows, scroll
// memory across tab switches and moves, in-page anchors clicked with the
// mouse, other links handed on, and the hovered link in the status bar.
#include "browser_column.h"
#include "link_detector.h"
#include "link_drag_session.h"
#include "status_bar_widget.h"
#include "tab_bar_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <cmath>

namespace {

const QString filler = QStringLiteral(
    "Columns keep their own tabs and each tab keeps its own place in its document, so that going back and "
    "forth between documents never loses the line being read. This paragraph is long enough to wrap.");

// About 150 screens of text: a link paragraph, numbered sections, and a
// heading that only the short anchor "html" reaches.
QString longDocument(const QString& title) {
    QString md = "# " + title + "\n\n" +
                 "[Down](#section-120) [Short](#html) [Wrong case](#Section-3) [Nowhere](#nowhere) "
                 "[Sample](sample.md)\n\n";
    for (int i = 1; i <= 150; ++i)
        md += QString("## Section %1\n\n%2\n\n").arg(i).arg(filler);
    md += "## Inline HTML\n\nThe end.\n";
    return md;
}

TabPtr documentTab(const QString& title, double scrollPosition = 0) {
    return TabModel::create("file:///docs/" + title + ".md", title, false, longDocument(title).toUtf8(),
                            scrollPosition);
}

QScrollBar* scrollOf(LinkDetector* view) { return view->verticalScrollBar(); }

// Where the block that starts with text is laid out.
int offsetOfHeading(LinkDetector* view, const QString& text) {
    const QTextCursor found = view->document()->find(text);
    Q_ASSERT(!found.isNull());
    return int(std::lround(view->document()->documentLayout()->blockBoundingRect(found.block()).top()));
}

// The centre of a link's text, in viewport coordinates.
QPoint linkPoint(LinkDetector* view, const QString& linkText) {
    QTextCursor found = view->document()->find(linkText);
    Q_ASSERT(!found.isNull());
    QTextCursor middle(view->document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return view->cursorRect(middle).center();
}

} // namespace

class BrowserColumnTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_network;
    QWidget* m_window = nullptr;
    BrowserColumn* m_left = nullptr;
    BrowserColumn* m_right = nullptr;
    ColumnModel m_leftModel;
    ColumnModel m_rightModel;
    QStringList m_taps;

    BrowserColumn* makeColumn(bool isLeft) {
        auto* column = new BrowserColumn(isLeft, &m_network);
        connect(column, &BrowserColumn::linkTapped, this,
                [this](const QString& address, const QString& text, const TabPtr& source) {
                    m_taps << address + "|" + text + "|" + (source ? source->title : QString("none"));
                });
        return column;
    }

    void redraw() {
        m_left->setColumn(m_leftModel);
        m_right->setColumn(m_rightModel);
    }

    void select(int index) {
        m_leftModel.activeTabIndex = index;
        redraw();
        QCoreApplication::processEvents();
    }

    // Lets the restoration after a switch and its guard run out.
    static void settle() { QTest::qWait(250); }

    // `left` shown in the left column beside a document R in the right one.
    LinkDetector* showBesideR(const TabPtr& left) {
        m_leftModel.tabs << left;
        m_rightModel.tabs << documentTab("R");
        m_leftModel.activeTabIndex = 0;
        m_rightModel.activeTabIndex = 0;
        redraw();
        return m_left->currentDocumentView();
    }

private slots:
    void init() {
        m_taps.clear();
        m_leftModel = ColumnModel();
        m_rightModel = ColumnModel();
        m_window = new QWidget;
        m_window->resize(1200, 700);
        auto* layout = new QHBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_left = makeColumn(true);
        m_right = makeColumn(false);
        layout->addWidget(m_left);
        layout->addWidget(m_right);
        redraw();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() {
        LinkDragSession::instance().cancel();
        delete m_window;
        m_window = nullptr;
    }

    // Files, folders and web addresses dropped on a column open at its end; a drop
    // holding anything else is refused as a whole.
    void drops_data() {
        QTest::addColumn<QStringList>("dropped"); // {dir} is a folder with a.md, b.txt, c.png, d.mdown and sub/
        QTest::addColumn<QStringList>("opened");  // empty: refused
        QTest::newRow("Markdown file") << QStringList{"file:{dir}/a.md"} << QStringList{"file://{dir}/a.md"};
        QTest::newRow("text and web") << QStringList{"file:{dir}/b.txt", "https://example.org/r.md"}
                                      << QStringList{"file://{dir}/b.txt", "https://example.org/r.md"};
        QTest::newRow("picture") << QStringList{"file:{dir}/c.png"} << QStringList{};
        QTest::newRow("folder") << QStringList{"file:{dir}/sub"} << QStringList{"file://{dir}/sub"};
        QTest::newRow("Markdown by a rarer name")
            << QStringList{"file:{dir}/d.mdown"} << QStringList{"file://{dir}/d.mdown"};
        QTest::newRow("one bad among good") << QStringList{"file:{dir}/a.md", "file:{dir}/c.png"} << QStringList{};
        QTest::newRow("other scheme") << QStringList{"ftp://example.org/a.md"} << QStringList{};
        QTest::newRow("missing file") << QStringList{"file:{dir}/gone.md"} << QStringList{};
        QTest::newRow("plain text, no addresses") << QStringList{} << QStringList{};
    }
    void drops() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, opened);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("sub"));
        for (const char* name : {"a.md", "b.txt", "c.png", "d.mdown"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QList<QUrl> urls;
        for (const QString& d : dropped)
            urls << QUrl(QString(d).replace("{dir}", dir.path()));
        for (QString& o : opened)
            o.replace("{dir}", dir.path());
        QMimeData data;
        if (urls.isEmpty())
            data.setText("just some words");
        else
            data.setUrls(urls);
        QSignalSpy spy(m_right, &BrowserColumn::addressesDropped);
        const QPoint at = m_right->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_right, &enter);
        QCOMPARE(enter.isAccepted(), !opened.isEmpty());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_right, &drop);
        if (opened.isEmpty()) {
            QCOMPARE(spy.size(), 0);
        } else {
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(0).toStringList(), opened);
        }
    }

    void placeholders_data() {
        QTest::addColumn<int>("tabCount");
        QTest::addColumn<int>("active");
        QTest::newRow("no tabs") << 0 << -1;
        QTest::newRow("no active tab") << 2 << -1;
        QTest::newRow("active index past the end") << 2 << 2;
    }
    void placeholders() {
        QFETCH(int, tabCount);
        QFETCH(int, active);
        for (int i = 0; i < tabCount; ++i)
            m_leftModel.tabs << documentTab(QString("T%1").arg(i));
        m_leftModel.activeTabIndex = active;
        m_left->handleLinkHover(QString("kept.md"));
        redraw();
        QVERIFY(m_left->noTabLabel()->isVisible());
        QCOMPARE(m_left->noTabLabel()->text(), QString("No tab selected"));
        QLabel* label = m_left->noTabLabel();
        QCOMPARE(label->palette().color(label->foregroundRole()), m_left->palette().color(QPalette::PlaceholderText));
        QVERIFY(!m_left->currentDocumentView());
        QCOMPARE(m_left->statusBar()->text(), QString());
        QCOMPARE(m_left->tabBar()->tabWidgets().size(), tabCount);
        QVERIFY(!m_left->isValidAnchorLink("#section-1"));
    }

    // While loading, a progress indicator; once the content is there the
    // document starts at the tab's remembered offset.
    void loadingThenContent() {
        const TabPtr tab = TabModel::create("https://example.org/a.md", "Loading...", true, QByteArray(), 600);
        m_leftModel.tabs << tab;
        m_leftModel.activeTabIndex = 0;
        redraw();
        QVERIFY(m_left->isShowingProgress());
        QVERIFY(!m_left->currentDocumentView());
        QCOMPARE(m_left->statusBar()->text(), QString("https://example.org/a.md"));

        tab->content = longDocument("A").toUtf8();
        tab->isLoading = false;
        redraw();
        QVERIFY(!m_left->isShowingProgress());
        LinkDetector* view = m_left->currentDocumentView();
        QVERIFY(view && view->isVisible());
        QTRY_COMPARE(scrollOf(view)->value(), 600);
        settle();
        QCOMPARE(scrollOf(view)->value(), 600);
        QCOMPARE(tab->scrollPosition, 600.0);
    }

    // A leaves the front at `scrolledTo`; meanwhile its remembered offset may
    // change elsewhere (`changedTo`, -1 for not) and its document may be
    // dropped from the kept ones; coming back, it must stand at `expected`.
    void scrollMemory_data() {
        QTest::addColumn<int>("scrolledTo");
        QTest::addColumn<int>("changedTo");
        QTest::addColumn<bool>("dropDocument");
        QTest::addColumn<int>("expected");
        QTest::newRow("kept document comes back") << 800 << -1 << false << 800;
        QTest::newRow("rebuilt document comes back") << 800 << -1 << true << 800;
        QTest::newRow("offset changed elsewhere") << 200 << 800 << false << 800;
        QTest::newRow("within 5 px: no jump") << 0 << 4 << true << 0;
        QTest::newRow("zero is never restored") << 500 << 0 << false << 500;
    }
    void scrollMemory() {
        QFETCH(int, scrolledTo);
        QFETCH(int, changedTo);
        QFETCH(bool, dropDocument);
        QFETCH(int, expected);
        for (const QString& title : {"A", "B", "C", "D", "E", "F"})
            m_leftModel.tabs << documentTab(title);
        const TabPtr a = m_leftModel.tabs.first();
        select(0);
        LinkDetector* firstView = m_left->currentDocumentView();
        QTextDocument* firstDocument = firstView->document();
        scrollOf(firstView)->setValue(scrolledTo);
        QCOMPARE(a->scrollPosition, double(scrolledTo));

        select(1);
        scrollOf(m_left->currentDocumentView())->setValue(300);
        if (changedTo >= 0)
            a->scrollPosition = changedTo;
        if (dropDocument) {
            for (int i = 2; i < m_leftModel.tabs.size(); ++i)
                select(i);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!m_left->documentViewFor(a->id));
        }
        select(0);
        settle();
        LinkDetector* view = m_left->currentDocumentView();
        QCOMPARE(scrollOf(view)->value(), expected);
        QCOMPARE(a->scrollPosition, double(changedTo >= 0 ? changedTo : scrolledTo));
        if (!dropDocument)
            QCOMPARE(view->document(), firstDocument);
        // The other tab kept its own offset through all this.
        QCOMPARE(m_leftModel.tabs.at(1)->scrollPosition, 300.0);
    }

    // A restored tab shown first starts at its offset without any jump.
    void firstShowStartsAtRememberedOffset() {
        m_leftModel.tabs << documentTab("A", 1500);
        m_leftModel.activeTabIndex = 0;
        redraw();
        QTRY_COMPARE(scrollOf(m_left->currentDocumentView())->value(), 1500);
        QVERIFY(!m_left->isRestoringScroll());
    }

    // After a move, each column has its own view of the tab; only the one
    // that shows it writes its offset.
    void movedTabIsRememberedByTheColumnShowingIt() {
        const TabPtr t = documentTab("T");
        m_leftModel.tabs << t << documentTab("U");
        select(0);
        LinkDetector* leftView = m_left->currentDocumentView();
        scrollOf(leftView)->setValue(300);

        m_leftModel.tabs.removeFirst();
        m_rightModel.tabs << t;
        m_rightModel.activeTabIndex = 0;
        redraw();
        settle();
        LinkDetector* rightView = m_right->currentDocumentView();
        QVERIFY(rightView && rightView != leftView);
        QTRY_COMPARE(scrollOf(rightView)->value(), 300);
        scrollOf(rightView)->setValue(900);
        QCOMPARE(t->scrollPosition, 900.0);
        if (m_left->documentViewFor(t->id))
            scrollOf(m_left->documentViewFor(t->id))->setValue(50);
        QCOMPARE(t->scrollPosition, 900.0);
    }

    // Links clicked with the mouse: anchors move this column only and land
    // on the heading as laid out; other links go to the screen.
    void linkClicks_data() {
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("tap");
        QTest::newRow("anchor") << "Down"
                                << "#section-120"
                                << "Section 120"
                                << "";
        QTest::newRow("short anchor") << "Short"
                                      << "#html"
                                      << "Inline HTML"
                                      << "";
        QTest::newRow("wrong case finds nothing") << "Wrong case"
                                                  << "#Section-3"
                                                  << ""
                                                  << "";
        QTest::newRow("no such heading") << "Nowhere"
                                         << "#nowhere"
                                         << ""
                                         << "";
        QTest::newRow("other link") << "Sample"
                                    << "sample.md"
                                    << ""
                                    << "sample.md|Sample|A";
    }
    void linkClicks() {
        QFETCH(QString, linkText);
        QFETCH(QString, address);
        QFETCH(QString, heading);
        QFETCH(QString, tap);
        const TabPtr a = documentTab("A");
        LinkDetector* view = showBesideR(a);
        QCoreApplication::processEvents();

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, linkPoint(view, linkText));
        QCOMPARE(m_taps.join(','), tap);
        QCOMPARE(scrollOf(m_right->currentDocumentView())->value(), 0);
        if (heading.isEmpty()) {
            QCOMPARE(scrollOf(view)->value(), 0);
            settle();
            QCOMPARE(a->scrollPosition, 0.0);
            if (tap.isEmpty()) {
                QVERIFY(m_left->isAnchorFailed(a->id, address));
                QVERIFY(!m_left->isValidAnchorLink(address));
            }
            return;
        }
        // The heading at the top, or the end of the document when it is too near the end.
        const int target = offsetOfHeading(view, heading);
        QVERIFY(target > 1000);
        QCOMPARE(scrollOf(view)->value(), qMin(target, scrollOf(view)->maximum()));
        // Scrolling within the guard is not remembered; the anchor's offset is.
        scrollOf(view)->setValue(target - 400);
        QCOMPARE(a->scrollPosition, 0.0);
        QTRY_COMPARE(a->scrollPosition, double(target));
        QVERIFY(!m_left->isRestoringScroll());
    }

    // The anchor id set is fixed by the text; where it leads is the real
    // layout rather than the 20-px-per-line estimate.
    void anchorsLandOnTheLaidOutHeading() {
        const TabPtr a = documentTab("A");
        m_leftModel.tabs << a;
        m_leftModel.activeTabIndex = 0;
        redraw();
        LinkDetector* view = m_left->currentDocumentView();
        QVERIFY(m_left->isValidAnchorLink("#section-40"));
        QVERIFY(m_left->scrollToAnchor(a, "#section-40"));
        const int target = offsetOfHeading(view, "Section 40");
        QVERIFY(target < scrollOf(view)->maximum());
        QCOMPARE(scrollOf(view)->value(), target);
        const AnchorTarget estimate = *m_left->headingTable(a->id)->target("section-40");
        QVERIFY(std::abs(estimate.estimatedOffset - target) > 100);
    }

    // A footnote reference leads to its note at the end and the note back.
    void footnotesScrollToTheirNoteAndBack() {
        QString text = "# Notes\n\nSee the note[^far].\n\n";
        for (int i = 0; i < 200; ++i)
            text += QString("Paragraph %1 of filler text.\n\n").arg(i);
        text += "[^far]: The far note.\n";
        const TabPtr a = TabModel::create("file:///tmp/notes.md", "Notes", false, text.toUtf8());
        m_leftModel.tabs << a;
        m_leftModel.activeTabIndex = 0;
        redraw();
        LinkDetector* view = m_left->currentDocumentView();
        QTRY_VERIFY(view->document()->lastBlock().layout() && view->document()->lastBlock().layout()->lineCount() > 0);
        QVERIFY(m_left->isValidAnchorLink("#fn-far"));
        QVERIFY(m_left->scrollToAnchor(a, "#fn-far"));
        const int atNote = scrollOf(view)->value();
        QVERIFY(atNote > 1000);
        settle();
        QVERIFY(m_left->scrollToAnchor(a, "#fnref-far"));
        QVERIFY(scrollOf(view)->value() < 200);
        QVERIFY(m_taps.isEmpty());
    }

    // Hovering a link shows it in this column's status bar only, without
    // rebuilding the document; leaving it brings the address back.
    void hoverShowsLinkInOwnStatusBar() {
        LinkDetector* view = showBesideR(documentTab("A"));
        QTextDocument* document = view->document();
        QCoreApplication::processEvents();

        QTest::mouseMove(view->viewport(), linkPoint(view, "Sample"));
        QTRY_COMPARE(m_left->statusBar()->text(), QString("sample.md"));
        QVERIFY(m_left->statusBar()->isShowingHoveredLink());
        QCOMPARE(m_right->statusBar()->text(), QString("file:///docs/R.md"));
        QCOMPARE(view->document(), document);

        QTest::mouseMove(view->viewport(), QPoint(view->viewport()->width() - 5, view->viewport()->height() - 5));
        QTRY_COMPARE(m_left->statusBar()->text(), QString("file:///docs/A.md"));
        QVERIFY(!m_left->statusBar()->isShowingHoveredLink());
    }

    // A link dragged out of a document opens in the other column when
    // released there, as a click would; over its own column nothing happens.
    void linkDraggedToTheOtherColumn_data() {
        QTest::addColumn<bool>("toOther");
        QTest::newRow("other column") << true;
        QTest::newRow("own column") << false;
    }
    void linkDraggedToTheOtherColumn() {
        QFETCH(bool, toOther);
        LinkDetector* view = showBesideR(documentTab("A"));
        QCoreApplication::processEvents();
        const QPoint at = linkPoint(view, "Sample");
        QTest::mouseMove(view->viewport(), at + QPoint(0, 200));
        QTest::mouseMove(view->viewport(), at);
        QTRY_COMPARE(m_left->statusBar()->text(), QString("sample.md"));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(view->viewport(), at + QPoint(30, 4));
        LinkDragSession& session = LinkDragSession::instance();
        QVERIFY(session.isActive());
        QWidget* target = toOther ? m_right->currentDocumentView()->viewport() : view->viewport();
        const QPoint over = target->rect().center();
        QTest::mouseMove(target, over);
        QCOMPARE(session.target() != nullptr, toOther);
        QTest::mouseRelease(target, Qt::LeftButton, {}, over);
        QVERIFY(!session.isActive());
        QCOMPARE(m_taps.join(','), toOther ? QString("sample.md||A") : QString());
    }

    // A table is built once per tab: content that changes later keeps it.
    // A closed tab's document that is still being built is dropped at once,
    // and its build with it; a finished one is kept for a while.
    void closedTabsStillBuildingAreDropped() {
        QString big;
        while (big.size() < 1000 * 1000)
            big += longDocument("Big");
        const TabPtr finished = documentTab("Finished");
        const TabPtr building = TabModel::create("file:///docs/big.md", "Big", false, big.toUtf8(), 0);
        m_leftModel.tabs << finished << building;
        select(0);
        select(1);
        const QPointer<LinkDetector> buildingView = m_left->documentViewFor(building->id);
        QVERIFY(buildingView && !buildingView->isComplete());
        m_leftModel.tabs.clear();
        redraw();
        QTRY_VERIFY(buildingView.isNull());
        QVERIFY(m_left->documentViewFor(finished->id));
    }

    // While a long file loads, the column shows its start; the whole text
    // then keeps that first screen as it stands and completes it.
    void startOfALongFileWhileItLoads() {
        QString whole;
        while (whole.size() < 1000 * 1000)
            whole += longDocument("Whole");
        const TabPtr tab = TabModel::create("file:///docs/whole.md", "Whole", true);
        m_leftModel.tabs << tab;
        m_leftModel.activeTabIndex = 0;
        redraw();
        QVERIFY(m_left->isShowingProgress());

        tab->loadingStart = whole.left(64 * 1024).toUtf8();
        redraw();
        QVERIFY(!m_left->isShowingProgress());
        LinkDetector* view = m_left->currentDocumentView();
        QVERIFY(view && !view->isComplete());
        QVERIFY(view->document()->toPlainText().trimmed().startsWith("Whole"));
        const QTextDocument* firstScreen = view->document();

        tab->loadingStart.clear();
        tab->content = whole.toUtf8();
        tab->isLoading = false;
        redraw();
        QCOMPARE(m_left->currentDocumentView(), view);
        QVERIFY(view->document() == firstScreen); // not built again
        QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);
        QVERIFY(view->document()->toPlainText().trimmed().endsWith("The end."));
    }

    // A long text's headings come from the worker that builds its document,
    // not from the column reading all of it while the window waits. An
    // anchor followed before then waits for the whole document; none is
    // drawn as broken before it is known.
    void anchorsOfALongTextBeforeItsHeadingsAreKnown() {
        QString big;
        while (big.size() < 1000 * 1000)
            big += longDocument("Big");
        const TabPtr tab = TabModel::create("file:///docs/big.md", "Big", false, big.toUtf8(), 0);
        m_leftModel.tabs << tab;
        m_leftModel.activeTabIndex = 0;
        redraw();
        LinkDetector* view = m_left->currentDocumentView();
        QVERIFY(view && !view->isComplete());
        QVERIFY(m_left->isValidAnchorLink("#nowhere"));
        QVERIFY(m_left->scrollToAnchor(tab, "#section-120"));
        QVERIFY(!m_left->headingTable(tab->id));

        QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);
        QVERIFY(m_left->headingTable(tab->id));
        // The last heading of an id is where it leads.
        const QTextCursor last =
            view->document()->find("Section 120", view->document()->characterCount(), QTextDocument::FindBackward);
        const int target = int(std::lround(view->document()->documentLayout()->blockBoundingRect(last.block()).top()));
        QTRY_COMPARE(scrollOf(view)->value(), target);
        QVERIFY(!m_left->isValidAnchorLink("#nowhere"));
    }

    void headingTableIsBuiltOnce() {
        const TabPtr a = documentTab("A");
        m_leftModel.tabs << a;
        m_leftModel.activeTabIndex = 0;
        redraw();
        QVERIFY(m_left->isValidAnchorLink("#section-7"));
        a->content = "# Fresh\n\n## Brand new\n";
        redraw();
        QVERIFY(!m_left->isValidAnchorLink("#brand-new"));
        QVERIFY(m_left->isValidAnchorLink("#section-7"));
    }
};

QTEST_MAIN(BrowserColumnTest)
#include "browser_column_test.moc"
