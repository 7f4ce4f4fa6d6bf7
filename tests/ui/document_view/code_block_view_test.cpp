// Code blocks in the document view as a reader meets them: coloured by
// language once the highlight arrives, without moving, plain where no
// language helps, and copied whole from the "Copy" button or the context menu.
#include "code_block_colorizer.h"
#include "code_copy_button.h"
#include "code_highlight_service.h"
#include "link_detector.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

const QString document = QStringLiteral("# Code\n\n"
                                        "```python\ndef first():\n    return \"<&>\"  # note\n```\n\n"
                                        "Between.\n\n"
                                        "```klingon\nqaStaH nuq def\n```\n\n"
                                        "```\nplain def\n```\n");

QTextCharFormat formatOf(LinkDetector& view, const QString& text, int occurrence = 0) {
    QTextCursor found;
    for (int i = 0; i <= occurrence; ++i)
        found = view.document()->find(text, found);
    QTextCursor inside(view.document());
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat();
}

QPoint pointOn(LinkDetector& view, const QString& text) {
    QTextCursor middle(view.document());
    middle.setPosition(view.document()->find(text).selectionStart() + 1);
    return view.cursorRect(middle).center();
}

// Where every line of the document stands.
QList<QRectF> lineRects(const QTextDocument& document) {
    QList<QRectF> rects;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            rects.append(block.layout()->lineAt(i).naturalTextRect().translated(blockRect.topLeft()));
    }
    return rects;
}

} // namespace

class CodeBlockViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_view = std::make_unique<LinkDetector>(nullptr);
        m_view->resize(600, 500);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup() { m_view.reset(); }

    // The highlighting engine starts only for a block in a language it knows
    // near the reading place: not for unknown languages, nor for a block far
    // below, until the reader comes near it.
    void engineStartsOnlyForABlockNearTheReader() {
        CodeHighlightService service;
        CodeBlockColorizer colorizer(&service);
        QSignalSpy settled(&colorizer, &CodeBlockColorizer::settled);
        QString markdown = QStringLiteral("# Far\n\n```example\nnot a language\n```\n\n");
        while (markdown.size() < 12 * 1024)
            markdown += QStringLiteral("A paragraph of prose to read before any code comes along.\n\n");
        markdown += QStringLiteral("```python\ndef far():\n    return 1\n```\n");
        const MarkdownDocument built =
            buildMarkdownDocument(markdown, QString(), {}, DocumentStyle::fromPalette(QPalette()));
        QCOMPARE(built.codeBlocks.size(), size_t(2));
        colorizer.colorize(built.document.get(), std::make_shared<std::vector<CodeBlockSpan>>(built.codeBlocks),
                           built.codeLanguages, CodeHighlightPalette::light());
        QTRY_COMPARE(settled.count(), 1);
        QVERIFY(!service.isEngineRunning());
        QVERIFY(colorizer.highlights().empty());
        colorizer.setReadingPosition(built.codeBlocks.back().start - 100);
        QTRY_VERIFY(colorizer.highlights().count(1) == 1);
        QVERIFY(service.isEngineRunning());
        QCOMPARE(colorizer.highlights().at(1)->outcome, HighlightedCode::Outcome::highlighted);
        QVERIFY(colorizer.highlights().count(0) == 0);
    }

    void blocksAreColouredInPlace() {
        auto* colorizer = m_view->findChild<CodeBlockColorizer*>();
        QSignalSpy settled(colorizer, &CodeBlockColorizer::settled);
        m_view->setMarkdown(document, QString());
        // Shown plain at first.
        const QColor plain = formatOf(*m_view, QStringLiteral("def")).foreground().color();
        QTRY_VERIFY(m_view->document()->lastBlock().layout()->lineCount() > 0);
        const QList<QRectF> before = lineRects(*m_view->document());

        QVERIFY(settled.wait(10000));
        QVERIFY(formatOf(*m_view, QStringLiteral("def")).foreground().color() != plain);
        QVERIFY(formatOf(*m_view, QStringLiteral("\"<&>\"")).foreground().color() != plain);
        QVERIFY(formatOf(*m_view, QStringLiteral("# note")).foreground().color() != plain);
        // An unknown language and a block without one stay plain.
        QCOMPARE(formatOf(*m_view, QStringLiteral("def"), 1).foreground().color(), plain);
        QCOMPARE(formatOf(*m_view, QStringLiteral("def"), 2).foreground().color(), plain);
        // Nothing moved, and the font is the code font still.
        QCOMPARE(lineRects(*m_view->document()), before);
        QCOMPARE(formatOf(*m_view, QStringLiteral("def")).font().family(),
                 formatOf(*m_view, QStringLiteral("def"), 2).font().family());
    }

    // Closed details are hidden while the page is built. A long page with
    // some is still laid out to its end, and its code coloured.
    void aLongPageWithClosedDetailsIsColoured() {
        auto* colorizer = m_view->findChild<CodeBlockColorizer*>();
        QSignalSpy settled(colorizer, &CodeBlockColorizer::settled);
        QString markdown = QStringLiteral("```python\ndef first():\n    pass\n```\n\n");
        for (int i = 0; i < 200; ++i)
            markdown += QStringLiteral("Paragraph %1 with words enough to fill most of a line.\n\n").arg(i);
        markdown += QStringLiteral("<details>\n<summary>More</summary>\n\nHidden.\n\n</details>\n\nAfter.\n");
        m_view->setMarkdown(markdown, QString());
        const QColor plain = formatOf(*m_view, QStringLiteral("def")).foreground().color();
        QTRY_VERIFY(m_view->document()->lastBlock().layout() &&
                    m_view->document()->lastBlock().layout()->lineCount() > 0);
        QVERIFY(settled.wait(10000));
        QVERIFY(formatOf(*m_view, QStringLiteral("def")).foreground().color() != plain);
    }

    // A minified line long enough to get invisible breaks is coloured too,
    // every token on its own characters.
    void longLinesAreColouredInPlace() {
        auto* colorizer = m_view->findChild<CodeBlockColorizer*>();
        QSignalSpy settled(colorizer, &CodeBlockColorizer::settled);
        m_view->setMarkdown("```json\n[" + QStringLiteral("1,\"s\",").repeated(400) + "0]\n```\n", QString());
        QVERIFY(settled.wait(10000));
        QSet<QRgb> digits;
        QSet<QRgb> strings;
        for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QRgb colour = it.fragment().charFormat().foreground().color().rgb();
                for (const QChar c : it.fragment().text()) {
                    if (c.isDigit())
                        digits << colour;
                    else if (c == u's' || c == u'"')
                        strings << colour;
                }
            }
        }
        QCOMPARE(digits.size(), 1);
        QCOMPARE(strings.size(), 1);
        QVERIFY(digits != strings);
    }

    // In a long document only the blocks near the reading place are coloured;
    // the others are when the reader comes to them.
    void farBlocksAreColouredWhenTheReaderComesNear() {
        const QString code = QStringLiteral("```python\ndef f():\n    return 1\n```\n\n");
        m_view->setMarkdown(code + QStringLiteral("Some words between the blocks.\n\n").repeated(4000) + code,
                            QString());
        QTRY_VERIFY(m_view->isComplete());
        const auto keyword = [this](int occurrence) {
            return formatOf(*m_view, QStringLiteral("def"), occurrence).foreground().color();
        };
        // Waiting for the colours, not for settled(): the colorizer may have
        // settled before the view is seen to be complete.
        QTRY_VERIFY_WITH_TIMEOUT(keyword(1) != keyword(0), 10000);

        m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
        QTRY_COMPARE(keyword(1), keyword(0));
    }

    // Answers for a document that is no longer shown, or for a view that is
    // gone, are dropped.
    void staleResultsAreDropped() {
        auto* colorizer = m_view->findChild<CodeBlockColorizer*>();
        QSignalSpy settled(colorizer, &CodeBlockColorizer::settled);
        m_view->setMarkdown(document, QString());
        m_view->setMarkdown(QStringLiteral("```python\nx = 1\n```\n"), QString());
        QVERIFY(settled.wait(10000));
        QCOMPARE(settled.count(), 1);
        QVERIFY(formatOf(*m_view, QStringLiteral("1")).foreground().color() !=
                formatOf(*m_view, QStringLiteral("x")).foreground().color());

        m_view->setMarkdown(document, QString());
        m_view.reset();
        QTest::qWait(300);
    }

    void copyButtonCopiesTheBlockAsWritten() {
        m_view->setMarkdown(document, QString());
        QTRY_VERIFY(m_view->document()->lastBlock().layout()->lineCount() > 0);
        auto* button = m_view->findChild<CodeCopyButton*>();
        QVERIFY(button && !button->isVisible());

        QTest::mouseMove(m_view->viewport(), pointOn(*m_view, QStringLiteral("first")));
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Copy"));
        // In the top right corner of the block.
        const QRect line = m_view->cursorRect(m_view->document()->find(QStringLiteral("def first")));
        QVERIFY(button->geometry().right() > m_view->viewport()->width() - 40);
        QVERIFY(std::abs(button->geometry().top() - line.top()) < 20);

        const int right = button->geometry().right();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("def first():\n    return \"<&>\"  # note"));
        QCOMPARE(button->text(), QStringLiteral("Copied"));
        QCOMPARE(button->geometry().right(), right);

        QTest::mouseMove(m_view->viewport(), pointOn(*m_view, QStringLiteral("Between")));
        QTRY_VERIFY(!button->isVisible());
    }

    void contextMenuCopiesTheBlock() {
        m_view->setMarkdown(document, QString());
        QTRY_VERIFY(m_view->document()->lastBlock().layout()->lineCount() > 0);
        const auto menuFor = [this](const QString& text) {
            const QPoint at = pointOn(*m_view, text);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(m_view->viewport(), &event);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QStringList texts;
            QAction* copyBlock = nullptr;
            for (QAction* action : menu->actions()) {
                texts << action->text();
                if (action->text() == QStringLiteral("Copy Code Block"))
                    copyBlock = action;
            }
            if (copyBlock)
                copyBlock->trigger();
            menu->close();
            return copyBlock != nullptr;
        };
        QVERIFY(!menuFor(QStringLiteral("Between")));
        QVERIFY(menuFor(QStringLiteral("plain def")));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("plain def"));
    }

private:
    std::unique_ptr<LinkDetector> m_view;
};

QTEST_MAIN(CodeBlockViewTest)
#include "code_block_view_test.moc"
