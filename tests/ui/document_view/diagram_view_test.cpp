// Diagrams in the document view as a reader meets them: the code shows
// first and the picture takes its place without moving the text on screen;
// a diagram that cannot be drawn keeps its code under a note; the context
// menu copies the source; find marks the diagram its source matches.
#include "diagram_drawer.h"
#include "diagram_service.h"
#include "diagram_slots.h"
#include "document_printing.h"
#include "find_highlighter.h"
#include "link_detector.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

namespace {

// Shows markdown with mermaid and dot fences in a real LinkDetector window, or in a plain
// QTextEdit with a DiagramDrawer of its own, and checks what ends up visible. Drawing is
// asynchronous: the tests that look at the screen spy on the drawer's settled signal before
// drawing starts, wait for it, and then read block visibility or look for the slots. init and
// cleanup give the test functions a fresh view, so no document carries over. The flowchart is
// shared: its labels are the search texts and expected PDF words, and its whole text is the
// expected clipboard content.
const QString flowchart = QStringLiteral("flowchart TD\n  A[Begin] --> B{Ready?}\n  B -->|yes| C[Go]\n"
                                         "  B -->|no| D[Wait]\n  D --> B\n");

// The fences must come after a blank line and end with one, or the text around them would join
// them. The closing paragraph lets a test see that hiding code swallowed nothing after it.
QString documentWith(const QString& fences) {
    return QStringLiteral("# Diagrams\n\nAbove.\n\n") + fences + QStringLiteral("\nBelow the diagrams.\n");
}

// The source has to end in a line break: the closing backticks are appended straight to it, and on
// the same line as code they would not close the fence.
QString fence(const QString& language, const QString& source) {
    return QStringLiteral("```") + language + u'\n' + source + QStringLiteral("```\n\n");
}

// Takes a document position and answers in viewport coordinates, so the scroll offsets come off
// the layout's figures. A block at top 100, 200 high, with the view scrolled by 50, gives y = 100
// + 100 - 50 = 150.
QPoint pointOnSlot(QTextEdit& view, int slot) {
    QTextCursor at(view.document());
    at.setPosition(slot);
    const QRectF box = view.document()->documentLayout()->blockBoundingRect(view.document()->findBlock(slot));
    return QPoint(int(box.left()) + 30, int(box.top() + box.height() / 2)) -
           QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
}

} // namespace

// Qt Test runs the private slots in turn, with init() before and cleanup() after each test
// function, also when a check made it return early.
class DiagramViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // These documents hold no images to load, so the view gets no network manager.
        m_view = std::make_unique<LinkDetector>(nullptr);
        m_view->resize(700, 500);
        m_view->show();
        // A failure here makes Qt Test skip the test function, so the tests can count on a view
        // that is on screen and has its width.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup() { m_view.reset(); }

    // Drawn, refused and plain code side by side.
    void diagramsReplaceTheirCode() {
        auto* drawer = m_view->findChild<DiagramDrawer*>();
        // The spy has to exist before the markdown is set, or a signal sent early would be missed
        // and the wait below would run out.
        QSignalSpy settled(drawer, &DiagramDrawer::settled);
        // Four outcomes in one document: two diagrams that are drawn, a mermaid source that is
        // refused, and a language that is no diagram at all.
        m_view->setMarkdown(documentWith(fence("mermaid", flowchart) + fence("dot", "digraph { x -> y }\n") +
                                         fence("mermaid", "mindmap\n  root\n") + fence("python", "print(1)\n")),
                            QString());
        QTextDocument* document = m_view->document();
        // The search reaches hidden blocks too, which is what lets the same lookup serve before
        // and after the code is hidden.
        const auto codeOf = [document](const QString& text) { return document->find(text).block(); };
        // At first each shows as its code.
        QVERIFY(codeOf("A[Begin]").isVisible());
        // One signal covers the whole document: after it the refused diagram has its final state
        // as well as the drawn ones.
        QVERIFY(settled.wait(10000));
        QVERIFY(!codeOf("A[Begin]").isVisible());
        QVERIFY(!codeOf("x -> y").isVisible());
        QVERIFY(codeOf("mindmap").isVisible());
        QVERIFY(codeOf("print(1)").isVisible());
        // Each diagram's slot shows, the plain code has none.
        int shownSlots = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QTextCursor inside(block);
            // charFormat() describes the character before the cursor, so the cursor steps over the
            // block's first character to read that one's format.
            inside.movePosition(QTextCursor::NextCharacter);
            if (inside.charFormat().objectType() != DiagramSlots::objectType)
                continue;
            ++shownSlots;
            QVERIFY(block.isVisible());
            QVERIFY(document->documentLayout()->blockBoundingRect(block).height() > 10);
        }
        // The flowchart, the dot graph and the refused mindmap have a slot, the last one for its
        // note; the python block adds none.
        QCOMPARE(shownSlots, 3);
        QVERIFY(document->toPlainText().contains("Below the diagrams."));
    }

    // Details opened again around a drawn diagram show its picture, not its
    // code too; around one that is not drawn, its code and note.
    void detailsOpenedAgainKeepTheDiagram() {
        auto* drawer = m_view->findChild<DiagramDrawer*>();
        QSignalSpy settled(drawer, &DiagramDrawer::settled);
        m_view->setMarkdown(QStringLiteral("<details><summary>More</summary>\n\n") + fence("mermaid", flowchart) +
                                fence("mermaid", "mindmap\n  root\n") + QStringLiteral("</details>\n\nAfter.\n"),
                            QString());
        QTextDocument* document = m_view->document();
        const auto codeOf = [document](const QString& text) { return document->find(text).block(); };
        QCOMPARE(m_view->details().size(), size_t(1));
        // The pictures then have to be put into a section that is already open, and their code
        // hidden there.
        m_view->toggleDetails(0); // opened before the pictures arrive
        QVERIFY(settled.wait(10000));
        // Counts slots that are visible, not those that exist, since a closed section keeps its
        // slots in the document but hides them.
        const auto shownSlots = [document] {
            int shown = 0;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                QTextCursor inside(block);
                inside.movePosition(QTextCursor::NextCharacter);
                shown += inside.charFormat().objectType() == DiagramSlots::objectType && block.isVisible();
            }
            return shown;
        };
        QVERIFY(!codeOf("A[Begin]").isVisible());
        QVERIFY(codeOf("mindmap").isVisible());
        QCOMPARE(shownSlots(), 2);
        // The first round closes the state left by drawing, the second the state left by
        // reopening; both must behave alike.
        for (int round = 0; round < 2; ++round) {
            m_view->toggleDetails(0);
            QVERIFY(!m_view->isDetailsOpen(0));
            QVERIFY(!codeOf("mindmap").isVisible());
            QCOMPARE(shownSlots(), 0);
            m_view->toggleDetails(0);
            // Opening must not simply show whatever lies inside the section: the code under a
            // drawn picture stays hidden.
            QVERIFY(!codeOf("A[Begin]").isVisible());
            QVERIFY(codeOf("mindmap").isVisible());
            QCOMPARE(shownSlots(), 2);
        }
    }

    // A diagram above the reader grows the document above the place read:
    // the text on screen stays where it was.
    void textOnScreenStays() {
        // A plain editor with a drawer made by hand lets the test scroll and measure before any
        // drawing begins.
        QTextEdit view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QString markdown = fence("mermaid", flowchart);
        for (int i = 0; i < 60; ++i)
            markdown += QStringLiteral("Paragraph %1 of the text under the diagram.\n\n").arg(i);
        MarkdownDocument built = buildMarkdownDocument(markdown, QString(), {}, DocumentStyle::fromPalette(QPalette()));
        view.setDocument(built.document.get());
        // The scroll range is complete once the last block has lines; before that the bar could
        // refuse the value set below.
        QTRY_VERIFY(built.document->lastBlock().layout()->lineCount() > 0);
        const int target = built.document->find("Paragraph 30 ").block().position();
        // A text cursor moves along with edits made above it, so it still marks the same paragraph
        // once the diagram has changed the document.
        QTextCursor cursor(built.document.get());
        cursor.setPosition(target);
        const int top = int(view.document()->documentLayout()->blockBoundingRect(cursor.block()).top());
        view.verticalScrollBar()->setValue(top);
        // Distance of the paragraph from the top of the viewport. If a picture adds 150 pixels
        // above, the block's top grows by 150 and the scroll bar must grow by 150 too for this to
        // stay equal.
        const auto onScreen = [&] {
            return view.document()->documentLayout()->blockBoundingRect(cursor.block()).top() -
                   view.verticalScrollBar()->value();
        };
        const qreal before = onScreen();

        DiagramService service;
        DiagramDrawer drawer(&service, &view);
        QSignalSpy settled(&drawer, &DiagramDrawer::settled);
        drawer.draw(built.document.get(), std::make_shared<std::vector<CodeBlockSpan>>(built.codeBlocks),
                    built.codeLanguages, DiagramSlots::styleFor(DocumentStyle::fromPalette(QPalette())));
        QVERIFY(settled.wait(10000));
        // Makes sure the document did change: with no picture drawn, the comparison below would
        // say little.
        QVERIFY(DiagramSlots::isDrawn(*built.document, built.codeBlocks[0]));
        QCOMPARE(onScreen(), before);
        // The built document is declared after the view and so destroyed before it; the view has
        // to let go of it first.
        view.setDocument(nullptr);
    }

    // A picture wider than the column is narrowed to it, again when the
    // column narrows.
    void fittedToTheColumn() {
        auto* drawer = m_view->findChild<DiagramDrawer*>();
        QSignalSpy settled(drawer, &DiagramDrawer::settled);
        // Twelve links in a row from left to right make thirteen boxes: for i = 0 the line joins
        // N0 to N1, for i = 11 it joins N11 to N12.
        QString wide = QStringLiteral("flowchart LR\n");
        for (int i = 0; i < 12; ++i)
            wide += QStringLiteral("  N%1[A long label number %1] --> N%2[A long label number %2]\n").arg(i).arg(i + 1);
        m_view->setMarkdown(documentWith(fence("mermaid", wide)), QString());
        QVERIFY(settled.wait(10000));
        QTextDocument* document = m_view->document();
        const int slot = document->find(QString(QChar::ObjectReplacementCharacter)).selectionStart();
        // Reads the layout afresh on each call, because a resize lays the line out again; with no
        // line yet the width counts as 0.
        const auto shownWidth = [&] {
            const QTextLayout* layout = document->findBlock(slot).layout();
            return layout->lineCount() > 0 ? layout->lineAt(0).naturalTextWidth() : 0.0;
        };
        // Wide enough to be the picture fitted to a 700-pixel view, not one shrunk to a fraction
        // of it.
        QVERIFY(shownWidth() > 300);
        QVERIFY(shownWidth() <= m_view->viewport()->width());
        m_view->resize(400, 500);
        QTRY_VERIFY(shownWidth() <= m_view->viewport()->width());
    }

    // Each picture takes memory: past 200 in a document, the code stays,
    // under its note.
    void boundedPerDocument() {
        auto* drawer = m_view->findChild<DiagramDrawer*>();
        QSignalSpy settled(drawer, &DiagramDrawer::settled);
        QString fences;
        // The numbers make the sources differ, so each block can be found again by its own text.
        for (int i = 0; i < 205; ++i)
            fences += fence("mermaid", QStringLiteral("graph TD\n  a%1 --> b%1\n").arg(i));
        m_view->setMarkdown(documentWith(fences), QString());
        QVERIFY(settled.wait(60000));
        QTextDocument* document = m_view->document();
        int drawn = 0;
        int kept = 0;
        for (int i = 0; i < 205; ++i) {
            // The blank after the first number keeps the search exact: "a1 --> b1" does not match
            // inside "a10 --> b10".
            const QTextBlock code = document->find(QStringLiteral("a%1 --> b%1").arg(i)).block();
            (code.isVisible() ? kept : drawn) += 1;
            // The limit goes by document order: numbers 0 to 199 are drawn, 200 to 204 keep their
            // code.
            if (i >= 200)
                QVERIFY(code.isVisible());
        }
        QCOMPARE(drawn, 200);
        QCOMPARE(kept, 5);
    }

    void contextMenuCopiesTheSource() {
        auto* drawer = m_view->findChild<DiagramDrawer*>();
        QSignalSpy settled(drawer, &DiagramDrawer::settled);
        m_view->setMarkdown(documentWith(fence("mermaid", flowchart)), QString());
        QVERIFY(settled.wait(10000));
        const int slot = m_view->document()->find(QString(QChar::ObjectReplacementCharacter)).selectionStart();
        // A search without a match gives a null cursor, whose selectionStart() is -1.
        QVERIFY(slot >= 0);
        const QPoint at = pointOnSlot(*m_view, slot);
        // The event carries the same point twice, in viewport and in screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(m_view->viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* copy = nullptr;
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            if (action->text() == QStringLiteral("Copy Diagram Source"))
                copy = action;
        }
        QVERIFY2(copy, qPrintable(texts.join(u'|')));
        // The hidden code still lies under the picture, but the menu must not offer it as an
        // ordinary code block.
        QVERIFY(!texts.contains(QStringLiteral("Copy Code Block")));
        // The action is used before the menu closes, so nothing depends on how long it outlives
        // the menu.
        copy->trigger();
        menu->close();
        // The copied source comes without its last line break, which the flowchart constant has.
        QCOMPARE(QApplication::clipboard()->text() + u'\n', flowchart);
    }

    // With no link focused, the menu key opens the menu of the diagram in sight.
    void menuKeyReachesTheDiagram() {
        auto* drawer = m_view->findChild<DiagramDrawer*>();
        QSignalSpy settled(drawer, &DiagramDrawer::settled);
        m_view->setMarkdown(documentWith(fence("mermaid", flowchart)), QString());
        QVERIFY(settled.wait(10000));
        m_view->setFocus();
        QTest::keyClick(m_view.get(), Qt::Key_Menu);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        // Closed before the check, because a failing QVERIFY2 returns at once and would leave the
        // popup open.
        menu->close();
        QVERIFY2(texts.contains(QStringLiteral("Copy Diagram Source")), qPrintable(texts.join(u'|')));
    }

    // Find counts a diagram once, at its picture, however often its source matches.
    void findMarksTheDiagram() {
        auto* drawer = m_view->findChild<DiagramDrawer*>();
        QSignalSpy settled(drawer, &DiagramDrawer::settled);
        m_view->setMarkdown(documentWith(fence("mermaid", flowchart) + "Ready? Said the text.\n\n"), QString());
        QVERIFY(settled.wait(10000));
        FindHighlighter finder;
        finder.setView(m_view.get());
        QSignalSpy results(&finder, &FindHighlighter::resultsChanged);
        finder.setQuery(QStringLiteral("Ready?"));
        QTRY_VERIFY(!results.isEmpty());
        // The second argument is the number of results: one for the diagram, whose source has the
        // word, and one for the paragraph below it.
        QCOMPARE(results.last().at(1).toInt(), 2);
        const int slot = m_view->document()->find(QString(QChar::ObjectReplacementCharacter)).selectionStart();
        finder.next();
        finder.next();
        QList<int> positions;
        // With two results going round, two steps in a row visit both, whichever was current
        // before; the diagram's one must report the slot, not a place in the hidden code.
        for (int i = 0; i < 2; ++i) {
            finder.next();
            positions << finder.currentPosition();
        }
        QVERIFY(positions.contains(slot));
    }

    // On paper the diagram is drawn as vectors: its labels are text of the
    // PDF, its source is not.
    void exportedAsVectors() {
        // No wait for the drawer here: the export works from the print source and must not need
        // the pictures on screen.
        m_view->setMarkdown(documentWith(fence("mermaid", flowchart)), QString());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("diagram.pdf"));
        bool done = false;
        QString error;
        DocumentPrinting::exportPdf(m_view->printSource(), path, QStringLiteral("Diagrams"), this,
                                    [&](const QString& failure) {
                                        // An empty text means success. It is stored before the
                                        // flag that ends the wait.
                                        error = failure;
                                        done = true;
                                    });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QProcess text;
        // Needs pdftotext on the path; "-" makes it write to standard output. If it cannot start,
        // the wait below fails.
        text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        const QString pages = QString::fromUtf8(text.readAllStandardOutput());
        for (const char* label : {"Begin", "Ready?", "Go", "Wait", "yes", "no", "Below the diagrams."})
            QVERIFY2(pages.contains(QLatin1String(label)), qPrintable(pages));
        // The brackets belong to the mermaid source, not to the label, so they tell leaked code
        // from the drawn word "Begin".
        QVERIFY2(!pages.contains(QStringLiteral("A[Begin]")), qPrintable(pages));
    }

private:
    // Null between cleanup() and the next init().
    std::unique_ptr<LinkDetector> m_view;
};

// Supplies main() with the QApplication that widgets need. The moc include has to follow because
// the Q_OBJECT class lives in a source file.
QTEST_MAIN(DiagramViewTest)
#include "diagram_view_test.moc"
