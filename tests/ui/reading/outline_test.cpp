// The outline beside a column's document: its tree, the key and the button
// that show it, what the preference store remembers, where a click lands and
// the section marked while reading.
#include "outline_model.h"
#include "outline_panel.h"
#include "outline_preferences.h"
#include "reader_fixture.h"
#include "tab_bar_widget.h"

#include <QApplication>
#include <QPalette>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>

namespace {

// "A(B(C) D)" for a tree: each heading, then its children in brackets.
QString describe(const OutlineModel& model, const QModelIndex& parent = {}) {
    QStringList parts;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString part = index.data().toString();
        if (model.rowCount(index) > 0)
            part += u'(' + describe(model, index) + u')';
        parts << part;
    }
    return parts.join(u' ');
}

OutlinePanel* outline(BrowserScreen* screen, bool left = true) { return screen->column(left)->outline(); }

QModelIndex headingIndex(OutlinePanel* panel, int heading) { return panel->outlineModel()->indexOf(heading); }

} // namespace

class OutlineTest : public QObject {
    Q_OBJECT

private slots:
    void treeFollowsHeadingLevels_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("tree");
        QTest::newRow("nested levels") << "# A\n\n## B\n\n### C\n\n## D\n\n# E\n"
                                       << "A(B(C) D) E";
        QTest::newRow("skipped levels and text before the first heading")
            << "Intro.\n\n### Deep\n\n# Top\n\n#### Under top\n\n## Second\n"
            << "Deep Top(Under top Second)";
        QTest::newRow("inline markup shows as text") << "# *Styled* `code` [link](x.md)\n\nSetext\n---\n"
                                                     << "Styled code link(Setext)";
        QTest::newRow("a heading with no text") << "#\n\n## Child\n"
                                                << "(untitled)(Child)";
        QTest::newRow("no headings") << "Just a paragraph.\n"
                                     << "";
    }
    void treeFollowsHeadingLevels() {
        QFETCH(QString, markdown);
        QFETCH(QString, tree);
        MarkdownDocument built = buildMarkdownDocument(markdown, {}, {}, DocumentStyle::fromPalette(QPalette()));
        OutlineModel model;
        model.setHeadings(built.headings);
        QCOMPARE(describe(model), tree);
        // Every heading leads to its own block and source line.
        for (const HeadingSpan& heading : model.headings()) {
            QVERIFY(built.document->findBlock(heading.position).blockFormat().headingLevel() == heading.level);
            QVERIFY(heading.sourceLine > 0 || heading.text.isEmpty());
        }
    }

    // Ctrl+Shift+O and the strip's button show and hide the focused column's
    // outline; the choice outlives the window.
    void shownByKeyAndButtonAndRemembered() {
        ReaderFixture f;
        {
            auto screen = f.openOn(sectionedDocument(30));
            QVERIFY(screen);
            QTRY_VERIFY(ReaderFixture::view(screen.get()));
            QVERIFY(!outline(screen.get())->isVisible());
            ReaderFixture::view(screen.get())->setFocus();
            QTest::keyClick(ReaderFixture::view(screen.get()), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_VERIFY(outline(screen.get())->isVisible());
            QVERIFY(!outline(screen.get(), false)->isVisible());
            QVERIFY(screen->column(true)->tabBar()->outlineButton()->isChecked());
            QCOMPARE(outline(screen.get())->outlineModel()->rowCount(), 30);
            QCOMPARE(headingIndex(outline(screen.get()), 4).data().toString(), QString("Section 5"));
        }
        OutlinePreferences preferences([&f] { return Preferences::openFile(f.settingsPath()); });
        QVERIFY(preferences.isVisible(true));
        QVERIFY(!preferences.isVisible(false));

        auto screen = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QTRY_VERIFY(outline(screen.get())->isVisible());
        QTRY_COMPARE(outline(screen.get())->outlineModel()->rowCount(), 30);
        QTest::mouseClick(screen->column(true)->tabBar()->outlineButton(), Qt::LeftButton);
        QVERIFY(!outline(screen.get())->isVisible());
        QVERIFY(!screen->column(true)->tabBar()->outlineButton()->isChecked());
        QTRY_VERIFY(!preferences.isVisible(true)); // written by the state's writer
    }

    // A click lands on the heading as an anchor link does, marks it, and
    // Alt+Left goes back to where the reader was.
    void clickLandsOnTheHeadingAndJumpsBack() {
        ReaderFixture f;
        auto screen = f.openOn(sectionedDocument(60));
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        screen->column(true)->setOutlineVisible(true);
        OutlinePanel* panel = outline(screen.get());
        QTRY_COMPARE(panel->outlineModel()->rowCount(), 60);
        LinkDetector* view = ReaderFixture::view(screen.get());
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 5000);
        // The narrower document settles (its scroll bar appears) before the reader aims.
        QTest::qWait(100);

        const QModelIndex target = headingIndex(panel, 39);
        panel->scrollTo(target);
        QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualRect(target).center());
        const int expected = int(*view->offsetOfPosition(view->headings()[39].position));
        QTRY_COMPARE(view->verticalScrollBar()->value(), expected);
        QTRY_COMPARE(int(ReaderFixture::tab(screen.get())->scrollPosition), expected);
        QCOMPARE(view->headingAtTop(), 39);
        QCOMPARE(panel->currentHeading(), 39);

        view->setFocus();
        QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(view->verticalScrollBar()->value(), 0);
        QTRY_COMPARE(panel->currentHeading(), 0);
    }

    // Scrolling by hand moves the mark to the section being read; a folded
    // section shows it on the folded heading.
    void marksTheSectionBeingRead() {
        ReaderFixture f;
        QString md;
        for (int part = 1; part <= 6; ++part) {
            md += QStringLiteral("# Part %1\n\n").arg(part);
            md += sectionedDocument(4, part * 10);
        }
        auto screen = f.openOn(md);
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        screen->column(true)->setOutlineVisible(true);
        OutlinePanel* panel = outline(screen.get());
        LinkDetector* view = ReaderFixture::view(screen.get());
        QTRY_COMPARE(panel->outlineModel()->rowCount(), 6);
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 2000);

        // "Section 32" is heading 13: Part 3 is 10, its sections 11 to 14.
        QCOMPARE(view->headings()[13].text, QString("Section 32"));
        const int sectionTop = int(*view->offsetOfPosition(view->headings()[13].position));
        view->verticalScrollBar()->setValue(sectionTop + 30);
        QTRY_COMPARE(panel->currentHeading(), 13);

        panel->collapse(headingIndex(panel, 10));
        view->verticalScrollBar()->setValue(sectionTop + 60);
        QTRY_COMPARE(panel->currentHeading(), 10);
    }

    // Moving the divider sets the outline's width for this column, kept
    // once the reader lets go.
    void widthIsRemembered() {
        ReaderFixture f;
        int width = 0;
        {
            auto screen = f.openOn(sectionedDocument(10));
            QVERIFY(screen);
            ReaderFixture::view(screen.get())->setFocus();
            QTest::keyClick(ReaderFixture::view(screen.get()), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
            OutlinePanel* panel = outline(screen.get());
            auto* splitter = qobject_cast<QSplitter*>(panel->parentWidget());
            QVERIFY(splitter);
            QTRY_COMPARE(panel->width(), OutlinePanel::defaultWidth);
            // As the divider's handle reports a drag.
            splitter->setSizes({OutlinePanel::defaultWidth + 90, splitter->width() - OutlinePanel::defaultWidth - 90});
            emit splitter->splitterMoved(OutlinePanel::defaultWidth + 90, 1);
            width = panel->width();
            QVERIFY2(width > OutlinePanel::defaultWidth + 50, qPrintable(QString::number(width)));
            OutlinePreferences preferences([&f] { return Preferences::openFile(f.settingsPath()); });
            QTRY_COMPARE(preferences.width(true), width);
            QCOMPARE(preferences.width(false), 0);
        }
        auto screen = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QTRY_COMPARE(outline(screen.get())->width(), width);
    }
};

QTEST_MAIN(OutlineTest)
#include "outline_test.moc"
