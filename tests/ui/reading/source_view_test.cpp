// Ctrl+U: the active tab's Markdown text instead of its document, the same
// region in view both ways, searchable with the find bar; a text of one
// enormous line is shown in pieces.
#include "find_bar.h"
#include "find_highlighter.h"
#include "reader_fixture.h"
#include "source_document.h"
#include "source_view.h"

#include "zoom_controller.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

namespace {

void toggleSource(BrowserScreen* screen) {
    QWidget* focus = screen->column(true)->currentTextView();
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_U, Qt::ControlModifier);
}

// Section n of sectionedDocument starts on this line.
int lineOfSection(int n) { return 4 * (n - 1) + 1; }

} // namespace

class SourceViewTest : public QObject {
    Q_OBJECT

private slots:
    // Lines share text blocks, a block holding at most so many lines and
    // characters; longer lines go in pieces, each a block of its own.
    void linesInBlocksAndPieces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("lineStarts");
        QTest::addColumn<int>("blocks");
        const int piece = SourceDocument::pieceLength;
        QTest::newRow("empty") << QString() << QList<int>{0} << 1;
        QTest::newRow("short lines, trailing newline") << "a\nb\n" << QList<int>{0, 2, 4} << 1;
        QTest::newRow("Windows line ends") << "a\r\nb" << QList<int>{0, 2} << 1;
        QTest::newRow("exactly one piece") << QString(piece, 'x') + "\nz" << QList<int>{0, piece + 1} << 2;
        QTest::newRow("one character more") << QString(piece + 1, 'x') + "\nz" << QList<int>{0, piece + 3} << 2;
        QTest::newRow("a paragraph separator stays inside its line")
            << QString("a") + QChar::ParagraphSeparator + "b\nc" << QList<int>{0, 4} << 1;
        QList<int> many;
        for (int line = 0; line <= SourceDocument::blockLines; ++line)
            many.append(2 * line);
        QTest::newRow("more lines than a block holds")
            << QString("x\n").repeated(SourceDocument::blockLines) << many << 2;
    }
    void linesInBlocksAndPieces() {
        QFETCH(QString, text);
        QFETCH(QList<int>, lineStarts);
        QFETCH(int, blocks);
        const SourceDocument source = buildSourceDocument(text.toUtf8(), QFont());
        QCOMPARE(QList<int>(source.lineStarts.begin(), source.lineStarts.end()), lineStarts);
        QCOMPARE(source.document->blockCount(), blocks);
        for (int line = 1; line <= int(lineStarts.size()); ++line) {
            QCOMPARE(source.positionOfLine(line), lineStarts[line - 1]);
            QCOMPARE(source.lineAt(source.positionOfLine(line)), line);
        }
        // The text shown is the text, short of the cuts and the carriage returns.
        QString shown = source.document->toPlainText();
        QString expected = text;
        expected.remove('\r').replace(QChar::ParagraphSeparator, QChar::LineSeparator);
        QCOMPARE(shown.remove('\n').remove(QChar::LineSeparator), expected.remove('\n').remove(QChar::LineSeparator));
    }

    // A source too tall for Qt's layout ends early, with a note.
    void tooTallASourceIsCutShort() {
        QString text;
        for (int i = 1; i <= 1000; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        const QFont font;
        const SourceDocument source = buildSourceDocument(text.toUtf8(), font, 100 * QFontMetricsF(font).lineSpacing());
        QCOMPARE(source.document->lastBlock().text(), cutShortNotice());
        QVERIFY(source.lineStarts.size() > 90 && source.lineStarts.size() <= 100);
        QCOMPARE(source.document->toPlainText().mid(source.positionOfLine(50), 8), QStringLiteral("line 50\n"));
    }

    void showsTheMarkdownInMonospaceAndBack() {
        ReaderFixture f;
        const QString text = "# Title\n\nSome **bold** text and `code`.\n";
        auto screen = f.openOn(text);
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        BrowserColumn* column = screen->column(true);
        toggleSource(screen.get());
        QVERIFY(column->isShowingSource());
        QCOMPARE(column->currentTextView(), static_cast<QTextEdit*>(column->sourceView()));
        QVERIFY(column->sourceView()->isVisible());
        QCOMPARE(column->sourceView()->toPlainText(), text);
        // Monospace by measure: some monospace fonts (Noto Sans Mono) do not say so.
        const QFontMetricsF source(column->sourceView()->document()->defaultFont());
        QCOMPARE(source.horizontalAdvance(u'i'), source.horizontalAdvance(u'W'));
        QVERIFY(column->sourceView()->isReadOnly());

        // Ctrl+wheel zooms the documents, the source with them.
        const QFontInfo before(column->sourceView()->document()->defaultFont());
        const QPointF at(20, 20);
        QWheelEvent wheel(at, column->sourceView()->viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(column->sourceView()->viewport(), &wheel);
        QCOMPARE(screen->zoom()->percent(), 110);
        QVERIFY(QFontInfo(column->sourceView()->document()->defaultFont()).pixelSize() > before.pixelSize());

        toggleSource(screen.get());
        QVERIFY(!column->isShowingSource());
        QCOMPARE(column->currentTextView(), static_cast<QTextEdit*>(ReaderFixture::view(screen.get())));
        QVERIFY(ReaderFixture::view(screen.get())->isVisible());
    }

    // The region in view maps through the source lines, both ways.
    void keepsTheRegionBothWays() {
        ReaderFixture f;
        auto screen = f.openOn(sectionedDocument(80));
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        LinkDetector* view = ReaderFixture::view(screen.get());
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 5000);
        view->verticalScrollBar()->setValue(int(*view->offsetOfPosition(view->headings()[39].position)));
        QCOMPARE(view->headingAtTop(), 39);

        toggleSource(screen.get());
        SourceView* source = screen->column(true)->sourceView();
        QTRY_COMPARE(source->lineAtTop(), lineOfSection(40));

        source->scrollToLine(lineOfSection(60) + 2);
        QTRY_COMPARE(source->lineAtTop(), lineOfSection(60) + 2);
        toggleSource(screen.get());
        QTRY_COMPARE(view->headingAtTop(), 59);
        QVERIFY(view->verticalScrollBar()->value() > int(*view->offsetOfPosition(view->headings()[59].position)));
        QTRY_COMPARE(int(ReaderFixture::tab(screen.get())->scrollPosition), view->verticalScrollBar()->value());
    }

    // Markdown's own marks are only in the source.
    void theFindBarSearchesTheSource() {
        ReaderFixture f;
        auto screen = f.openOn(sectionedDocument(20));
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        BrowserColumn* column = screen->column(true);
        column->openFindBar();
        QTest::keyClicks(column->findBar()->field(), "## Section 1");
        QTRY_COMPARE(column->findBar()->resultText(), QString("No matches"));

        toggleSource(screen.get());
        QTRY_COMPARE(column->findBar()->resultText(), QString("1 of 11"));
        QCOMPARE(column->finder()->view(), static_cast<QTextEdit*>(column->sourceView()));
        QCOMPARE(column->sourceView()->document()->toPlainText().mid(column->finder()->currentPosition(), 12),
                 QString("## Section 1"));
    }

    // Narrowed deep in a long source, the view comes back to the same line
    // once it is laid out again.
    void narrowingKeepsTheLine() {
        QString text;
        for (int i = 1; i <= 20000; ++i)
            text += QStringLiteral("line %1 of a source long enough to wrap in a narrow view\n").arg(i);
        SourceView view;
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setSource(text.toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(view.isReady(), 30000);
        view.scrollToLine(15000);
        QTRY_VERIFY(view.document()->lastBlock().layout()->lineCount() > 0);
        QTRY_VERIFY(view.verticalScrollBar()->value() > 0);
        QCOMPARE(view.lineAtTop(), 15000);
        view.resize(300, 400);
        view.viewport()->repaint();
        QVERIFY(view.document()->lastBlock().layout()->lineCount() == 0);
        QTRY_VERIFY(view.verticalScrollBar()->value() > 0);
        QCOMPARE(view.lineAtTop(), 15000);
    }

    // Ten megabytes on one line are made on a worker and shown in pieces.
    void oneEnormousLine() {
        const QString line(10 * 1024 * 1024, 'a');
        SourceView view;
        view.resize(600, 400);
        view.show();
        view.setSource((line + "\n## After\n").toUtf8());
        QVERIFY(!view.isReady());
        QTRY_VERIFY_WITH_TIMEOUT(view.isReady(), 30000);
        const int pieces = (line.size() + SourceDocument::pieceLength - 1) / SourceDocument::pieceLength;
        QCOMPARE(view.document()->blockCount(), pieces + 1);
        QCOMPARE(view.lineAtTop(), 1);
        QVERIFY(view.document()->toPlainText().endsWith(QString("\n## After\n")));
    }
};

QTEST_MAIN(SourceViewTest)
#include "source_view_test.moc"
