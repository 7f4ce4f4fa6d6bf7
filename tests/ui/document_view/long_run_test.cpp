// Long runs with no place to wrap (base64, minified code, a long log line):
// laid out in short lines, while copy and find see the text as written.
#include "find_highlighter.h"
#include "link_detector.h"
#include "long_run_breaker.h"
#include "selection_copy.h"
#include "text_finder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

QString blob(int length) {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QRandomGenerator random(3);
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[int(random.bounded(64))];
    return text;
}

// The longest stretch of a block's text with no space or zero-width space in it.
int longestStretch(const QTextDocument& document) {
    int longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        int current = 0;
        for (const QChar c : block.text()) {
            current = (c.isSpace() || c == QChar(LongRunBreaker::breakMark)) ? 0 : current + 1;
            longest = std::max(longest, current);
        }
    }
    return longest;
}

// The document's text as find reads it: the folds of long code lines are
// zero-width spaces there.
QString searchedText(const QTextDocument& document) {
    QString text = document.toRawText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const int fold : LongRunBreaker::foldsOf(block))
            text[fold] = QChar(LongRunBreaker::breakMark);
    }
    return text;
}

} // namespace

class LongRunTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager m_network;

private slots:
    void breaksLongRunsButCopyAndFindSeeTheText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("longest");
        const QString run = blob(20000);
        QTest::newRow("paragraph") << run + u'\n' << run << LongRunBreaker::quietLength;
        // A code line that keeps its columns is folded instead.
        QTest::newRow("code block") << "```\n" + run + "\n```\n" << run << LongRunBreaker::foldLength;
        QTest::newRow("across emphasis and a link")
            << run.left(9000) + "**" + run.mid(9000, 2000) + "**[" + run.mid(11000) + "](https://example.org)\n"
            << run << LongRunBreaker::quietLength;
        // Breaks never split a letter from its accent; the text's own U+200B are kept.
        const QString accented = QString(QStringLiteral("e\u0301")).repeated(3000) + QChar(0x200B) + run.left(3000);
        QTest::newRow("accents and a zero-width space") << accented + u'\n' << accented << LongRunBreaker::quietLength;
    }

    void breaksLongRunsButCopyAndFindSeeTheText() {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        QFETCH(int, longest);
        LinkDetector view(&m_network);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        QTRY_VERIFY(view.isComplete());

        // Each stretch is short, so the line breaker never scans far.
        const QString laidOut = view.document()->toRawText();
        QCOMPARE_LE(longestStretch(*view.document()), longest);
        for (qsizetype i = 0; i + 1 < laidOut.size(); ++i)
            QVERIFY(laidOut[i] != QChar(LongRunBreaker::breakMark) || !laidOut[i + 1].isMark());

        view.selectAll();
        view.copy();
        QCOMPARE(QGuiApplication::clipboard()->text().trimmed(), shown);

        // A query across many of the inserted breaks is found once, and covers exactly its text.
        const QString query = shown.mid(shown.size() - 700, 300);
        FindHighlighter finder;
        finder.setView(&view);
        finder.setQuery(query);
        QTRY_COMPARE(finder.matchCount(), 1);
        const QString searched = searchedText(*view.document());
        const std::vector<TextFinder::TextMatch> matches = TextFinder::findAllInDocument(searched, query, {});
        QCOMPARE(matches.size(), size_t(1));
        QCOMPARE(searched.mid(matches[0].start, matches[0].length).remove(QChar(0x200B)), query);
        QCOMPARE(finder.currentPosition(), matches[0].start);
    }

    // A selection too long to copy at once goes to the clipboard in slices,
    // as written: blocks and code lines ended by "\n", without the breaks.
    void copiesALongSelectionAsWritten() {
        QString markdown;
        QStringList written;
        for (int i = 1; i <= 4500; ++i) {
            const QString paragraph =
                QStringLiteral("Paragraph %1 of a long document, long enough to copy in slices.").arg(i);
            markdown += paragraph + "\n\n";
            written << paragraph;
            if (i == 2000) {
                const QString run = blob(20000);
                markdown += "```\nfirst line\n" + run + "\nlast line\n```\n\n";
                written << "first line" << run << "last line";
            }
        }
        LinkDetector view(&m_network);
        view.resize(600, 400);
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 20000);
        view.selectAll();
        QVERIFY(view.textCursor().selectedText().size() > SelectionCopy::atOnceCharacters);
        QGuiApplication::clipboard()->clear();
        view.copy();
        // The document's first block is the empty one before its first section.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text().trimmed(), written.join(u'\n'), 20000);
    }

    // Ordinary text and long words are left as they are, and so are long
    // addresses where the line grows to hold them: in a table, in code.
    void leavesOrdinaryTextAlone() {
        LinkDetector view(&m_network);
        const QString address = "https://example.org/" + blob(LongRunBreaker::quietLength - 40);
        const QString markdown = "Words, " + QString(QStringLiteral("more words ")).repeated(2000) +
                                 blob(LongRunBreaker::wordLength) + "\n\n| Address |\n|---|\n| " + address +
                                 " |\n\n```\n" + address + "\n```\n";
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        QTRY_VERIFY(view.isComplete());
        QVERIFY(!view.document()->toRawText().contains(QChar(LongRunBreaker::breakMark)));
    }

    // A code line too long to paint at once goes on in further lines; the
    // lines after it keep the places of their source lines.
    void foldsLongCodeLinesInPlace() {
        LinkDetector view(&m_network);
        view.resize(600, 400);
        const QString run = blob(3000);
        view.setMarkdown("```\nfirst\n" + run + "\nlast\n" + QStringLiteral("more\n").repeated(40) + "```\n",
                         QStringLiteral("file:///doc.md"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.isComplete());
        const QTextCursor lastLine = view.document()->find(QStringLiteral("last"));
        const int folded = (int(run.size()) + LongRunBreaker::foldLength - 1) / LongRunBreaker::foldLength;
        QCOMPARE(lastLine.block().layout()->lineForTextPosition(lastLine.positionInBlock()).lineNumber(), 1 + folded);
        const std::optional<double> last = view.offsetOfSourceLine(4);
        QVERIFY(last);
        QCOMPARE(*last, view.offsetOfPosition(view.document()->find(QStringLiteral("last")).selectionStart()));
        view.verticalScrollBar()->setValue(int(*last));
        QCOMPARE(view.sourceLineAtTop(), 4);
    }
};

QTEST_MAIN(LongRunTest)
#include "long_run_test.moc"
