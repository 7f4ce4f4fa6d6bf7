// Find in page, driven with the keys a reader uses: counts, the order of
// next and previous with wrapping, the case rule, text that looks like a
// pattern, and closing.
#include "document_position.h"
#include "find_bar.h"
#include "find_highlighter.h"
#include "reader_fixture.h"
#include "text_finder.h"

#include <QApplication>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QTextCursor>

namespace {

const QString fixture = QStringLiteral("# Alpha notes\n\n"
                                       "alpha beta ALPHA gamma alphabet.\n\n"
                                       "| alpha | beta |\n|---|---|\n| x | Alpha |\n\n"
                                       "Code: `a.*(b` and more.\n");

} // namespace

class FindTest : public QObject {
    Q_OBJECT

    // Opens the find bar with "/" in the document and types the query.
    static FindBar* find(BrowserScreen* screen, const QString& query) {
        LinkDetector* view = ReaderFixture::view(screen);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Slash);
        FindBar* bar = screen->column(true)->findBar();
        if (!bar->isVisible() || !bar->field()->hasFocus())
            return nullptr;
        bar->field()->clear();
        QTest::keyClicks(bar->field(), query);
        return bar;
    }

private slots:
    void countsMatches_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("result");
        QTest::newRow("any case without capitals") << "alpha"
                                                   << "1 of 6";
        QTest::newRow("exact case with a capital") << "Alpha"
                                                   << "1 of 2";
        QTest::newRow("pattern characters are plain text") << ".*("
                                                           << "1 of 1";
        QTest::newRow("nothing found") << "delta"
                                       << "No matches";
        QTest::newRow("a query longer than any document") << QString(10000, 'a') << "No matches";
    }

    void countsMatches() {
        QFETCH(QString, query);
        QFETCH(QString, result);
        ReaderFixture f;
        auto screen = f.openOn(fixture);
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        FindBar* bar = find(screen.get(), query);
        QVERIFY(bar);
        QTRY_COMPARE(bar->resultText(), result);
    }

    void nextAndPreviousGoInOrderAndWrap() {
        ReaderFixture f;
        auto screen = f.openOn(fixture);
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        FindBar* bar = find(screen.get(), "alpha");
        QVERIFY(bar);
        FindHighlighter* finder = screen->column(true)->finder();
        QTRY_COMPARE(finder->matchCount(), 6);

        QList<int> forward{finder->currentPosition()};
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(bar->field(), i % 2 ? Qt::Key_F3 : Qt::Key_Return);
            forward << finder->currentPosition();
        }
        QCOMPARE(forward.first(), forward.last()); // wrapped around to the first
        for (int i = 1; i < 6; ++i)
            QVERIFY2(forward[i] > forward[i - 1], "next goes down the document");
        QCOMPARE(bar->resultText(), QString("1 of 6"));

        QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(finder->currentPosition(), forward[5]); // previous wraps to the last
        QCOMPARE(bar->resultText(), QString("6 of 6"));
        QTest::keyClick(bar->field(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(finder->currentPosition(), forward[4]);

        QTest::keyClick(bar->field(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(finder->matchCount(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ReaderFixture::view(screen.get())));
    }

    // Formulas are one object character each in the document; find reads
    // them as their TeX. Positions are in the document's text.
    void findsInsideFormulas_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<QList<int>>("lengths");
        // "ab" then the formula "x^2 + ab" at 2, then "cd" then "\frac{a}{b}" at 5.
        QTest::newRow("text only") << "cd" << QList<int>{3} << QList<int>{2};
        QTest::newRow("inside a formula, counted once") << "x^2" << QList<int>{2} << QList<int>{1};
        QTest::newRow("in the text and in a formula") << "ab" << QList<int>{0, 2} << QList<int>{2, 1};
        QTest::newRow("several times in one formula") << "a" << QList<int>{0, 2, 5} << QList<int>{1, 1, 1};
        QTest::newRow("TeX commands") << "\\frac" << QList<int>{5} << QList<int>{1};
        QTest::newRow("never across a formula's edge") << "bx" << QList<int>{} << QList<int>{};
    }
    void findsInsideFormulas() {
        QFETCH(QString, query);
        QFETCH(QList<int>, starts);
        QFETCH(QList<int>, lengths);
        const QString object(QChar::ObjectReplacementCharacter);
        const QString text = "ab" + object + "cd" + object + "!";
        const std::vector<FormulaSpan> formulas{{2, "x^2 + ab"}, {5, "\\frac{a}{b}"}};
        QList<int> foundStarts, foundLengths;
        for (const TextFinder::TextMatch& match : TextFinder::findAllInDocument(text, query, formulas)) {
            foundStarts << match.start;
            foundLengths << match.length;
        }
        QCOMPARE(foundStarts, starts);
        QCOMPARE(foundLengths, lengths);
    }

    // In a real document the formula is found and becomes the current match.
    void findsAFormulaInTheDocument() {
        ReaderFixture f;
        auto screen = f.openOn("Energy is $E = mc^2$ and momentum $p = mv$.\n");
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        LinkDetector* view = ReaderFixture::view(screen.get());
        QCOMPARE(int(view->formulas().size()), 2);
        FindBar* bar = find(screen.get(), "mc^2");
        QVERIFY(bar);
        QTRY_COMPARE(bar->resultText(), QString("1 of 1"));
        FindHighlighter* finder = screen->column(true)->finder();
        QCOMPARE(finder->currentPosition(), view->formulas()[0].position);
        find(screen.get(), "= m");
        QTRY_COMPARE(bar->resultText(), QString("1 of 2"));
    }

    // A long document's text is read for the search a piece at a time; each
    // match still stands where its text is, past tables and code.
    void findsWhereTheTextIsInALongDocument() {
        QString markdown;
        for (int i = 1; i <= 3000; ++i) {
            markdown +=
                QStringLiteral(
                    "## Part %1\n\nSome words, then a table:\n\n| one | two |\n|---|---|\n| cell %1 | more |\n\n"
                    "```\nfirst line %1\nsecond line\n```\n\n")
                    .arg(i);
        }
        markdown += "The needle is here.\n";
        QNetworkAccessManager network;
        LinkDetector view(&network);
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 20000);
        QVERIFY(view.document()->characterCount() > 200 * 1000);
        FindHighlighter finder;
        finder.setView(&view);
        for (const QString& query :
             {QStringLiteral("needle"), QStringLiteral("cell 2999"), QStringLiteral("line 3000")}) {
            finder.setQuery(query);
            QTRY_VERIFY(!finder.isSearching());
            QCOMPARE(finder.matchCount(), 1);
            QTextCursor match(view.document());
            match.setPosition(finder.currentPosition());
            match.setPosition(finder.currentPosition() + int(query.size()), QTextCursor::KeepAnchor);
            QCOMPARE(match.selectedText(), query);
        }
    }

    void startsFromTheReadersPlaceAndScrollsToMatches() {
        ReaderFixture f;
        auto screen = f.openOn(sectionedDocument(80));
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        LinkDetector* view = ReaderFixture::view(screen.get());
        QScrollBar* bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 3000);
        bar->setValue(bar->maximum() / 2);
        // Where the reader is, as the view has it: Qt's hit test can answer
        // with a place far below while the document is still being laid out.
        const int top = topLinePosition(*view);
        QVERIFY(top > 0);

        // Ctrl+F from the document, as a reader does.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        FindBar* findBar = screen->column(true)->findBar();
        QVERIFY(findBar->field()->hasFocus());
        QTest::keyClicks(findBar->field(), "paragraph 7");
        FindHighlighter* finder = screen->column(true)->finder();
        QTRY_COMPARE(finder->matchCount(), 11); // 7, 70 to 79
        QVERIFY(finder->currentPosition() >= top);

        // The next match past the end wraps to the top and brings it into view.
        while (finder->currentMatch() != 0)
            QTest::keyClick(findBar->field(), Qt::Key_Return);
        const QRect cursor = view->cursorRect([&] {
            QTextCursor c(view->document());
            c.setPosition(finder->currentPosition());
            return c;
        }());
        QVERIFY(view->viewport()->rect().contains(cursor.center()));
    }
};

QTEST_MAIN(FindTest)
#include "find_test.moc"
