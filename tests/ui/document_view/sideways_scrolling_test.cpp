// Code blocks and tables wider than the column, as a reader meets them: code
// keeps its columns and a table its words whole, and each scrolls sideways on
// its own (wheel, touchpad, its bar, the keys) while the page only scrolls
// down; clicks, find and the keyboard's link focus reach what it has
// scrolled into sight.
#include "code_boxes.h"
#include "code_copy_button.h"
#include "find_highlighter.h"
#include "layout_pump.h"
#include "link_detector.h"
#include "sideways_scrolling.h"
#include "view_probes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

namespace {

// A code line far wider than the view: a word at each end, blanks between.
const QString wideLine = QStringLiteral("begin") + QString(240, u' ') + QStringLiteral("finish");

QString codeDocument() {
    QString markdown = QStringLiteral("Prose above.\n\n```\nshort line\n") + wideLine + QStringLiteral("\n```\n\n");
    for (int i = 0; i < 30; ++i)
        markdown += QStringLiteral("Prose below the code, enough of it for the page to scroll down.\n\n");
    return markdown;
}

// Where `text` is laid out, in viewport coordinates, before any box is shifted.
QRectF laidOut(LinkDetector& view, const QString& text) {
    const QTextCursor found = view.document()->find(text);
    const QTextBlock block = found.block();
    const QRectF placed = view.document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(found.selectionStart() - block.position());
    const qreal left = line.cursorToX(found.selectionStart() - block.position());
    const qreal right = line.cursorToX(found.selectionEnd() - block.position());
    return QRectF(placed.left() + left, placed.top() + line.y(), right - left, line.height())
        .translated(-view.horizontalScrollBar()->value(), -view.verticalScrollBar()->value());
}

// How far the box holding `text` is scrolled.
qreal offsetOf(LinkDetector& view, const QString& text) {
    return SidewaysScrolling::of(view)->offsetOf(view.document()->find(text).selectionStart());
}

// The pixels of `area` dark enough to be text.
int inkIn(const QImage& image, const QRectF& area) {
    int ink = 0;
    const QRect pixels = area.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 140 ? 1 : 0;
    }
    return ink;
}

void wheel(LinkDetector& view, QPoint at, QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(view.viewport(), &event);
}

} // namespace

class SidewaysScrollingTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager m_network;
    std::unique_ptr<LinkDetector> m_view;

    bool show(const QString& markdown, QSize size = {500, 400}) {
        m_view = std::make_unique<LinkDetector>(&m_network);
        m_view->resize(size);
        m_view->setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        m_view->show();
        // Tables scroll once the whole page is laid out.
        return QTest::qWaitForWindowExposed(m_view.get()) && QTest::qWaitFor([this] {
                   return laidOut(*m_view) && m_view->isComplete() && m_view->findChild<LayoutPump*>()->isComplete();
               });
    }

    // The box of the code block on screen.
    QRectF codeBox() const {
        const qreal inset = codeBoxPadding(m_view->document()->defaultFont());
        const QRectF first = laidOut(*m_view, QStringLiteral("short line"));
        const QRectF last = laidOut(*m_view, QStringLiteral("begin"));
        return QRectF(QPointF(first.left() - inset, first.top() - inset),
                      QPointF(CodeBoxes::columnRight(*m_view->document()), last.bottom() + inset));
    }

private slots:
    void cleanup() { m_view.reset(); }

    // A line wider than the column stays one line; what does not fit is not
    // painted past the box, and Shift with the wheel brings its end into it
    // while the page stays where it is.
    void codeKeepsItsColumns() {
        QVERIFY(show(codeDocument()));
        const QTextBlock code = m_view->document()->find(QStringLiteral("short line")).block();
        QCOMPARE(code.layout()->lineCount(), 2);
        QCOMPARE(m_view->horizontalScrollBar()->maximum(), 0);
        const QRectF box = codeBox();
        const QRectF line = laidOut(*m_view, QStringLiteral("begin"));
        const QRectF margin(QPointF(box.right() + 1, line.top()), QPointF(m_view->viewport()->width(), line.bottom()));
        const QRectF nearTheRight(QPointF(box.right() - 60, line.top()), QPointF(box.right() - 2, line.bottom()));

        QImage shown = m_view->viewport()->grab().toImage();
        QVERIFY(inkIn(shown, line) > 10);
        QCOMPARE(inkIn(shown, nearTheRight), 0);
        QCOMPARE(inkIn(shown, margin), 0);

        for (int notch = 0; notch < 100; ++notch)
            wheel(*m_view, line.center().toPoint(), QPoint(0, -120), {}, Qt::ShiftModifier);
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
        const QRectF finish = laidOut(*m_view, QStringLiteral("finish")).translated(-offsetOf(*m_view, "finish"), 0);
        QVERIFY2(finish.left() > box.left() && finish.right() < box.right(),
                 qPrintable(QString::number(finish.right())));
        shown = m_view->viewport()->grab().toImage();
        QVERIFY(inkIn(shown, finish) > 10);
        QCOMPARE(inkIn(shown, line), 0);
        QCOMPARE(inkIn(shown, margin), 0);
    }

    // Every way of scrolling sideways moves the box under the pointer or
    // holding the caret, and not the page; the plain wheel moves the page.
    void eachWayOfScrollingMovesTheBoxAlone_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("boxScrolls");
        QTest::newRow("shift and wheel") << "shift wheel" << true;
        QTest::newRow("sideways wheel") << "sideways wheel" << true;
        QTest::newRow("touchpad") << "touchpad" << true;
        QTest::newRow("dragging the bar") << "bar" << true;
        QTest::newRow("Right with the caret in the box") << "key" << true;
        QTest::newRow("wheel") << "wheel" << false;
    }

    void eachWayOfScrollingMovesTheBoxAlone() {
        QFETCH(QString, way);
        QFETCH(bool, boxScrolls);
        QVERIFY(show(codeDocument()));
        const QPoint onLine = laidOut(*m_view, QStringLiteral("begin")).center().toPoint();
        if (way == "shift wheel") {
            wheel(*m_view, onLine, QPoint(0, -120), {}, Qt::ShiftModifier);
        } else if (way == "sideways wheel") {
            wheel(*m_view, onLine, QPoint(-120, 0));
        } else if (way == "touchpad") {
            wheel(*m_view, onLine, QPoint(-40, 2), QPoint(-40, 2));
        } else if (way == "bar") {
            const QRectF box = codeBox();
            const QPoint thumb(int(box.left()) + 12, int(box.bottom()) - 6);
            QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, thumb);
            QTest::mouseMove(m_view->viewport(), thumb + QPoint(80, 0));
            QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, thumb + QPoint(80, 0));
            QVERIFY(!m_view->textCursor().hasSelection());
        } else if (way == "key") {
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {},
                              laidOut(*m_view, QStringLiteral("short")).center().toPoint());
            QTest::keyClick(m_view->viewport(), Qt::Key_Right);
        } else {
            wheel(*m_view, onLine, QPoint(0, -120));
        }
        QCOMPARE(offsetOf(*m_view, "finish") > 0, boxScrolls);
        QCOMPARE(m_view->verticalScrollBar()->value() > 0, !boxScrolls);
        QCOMPARE(m_view->horizontalScrollBar()->value(), 0);
    }

    // Once the box is scrolled, the pointer reaches the characters drawn
    // under it; the Copy button keeps its corner.
    void aClickInAScrolledBoxHitsWhatIsDrawnThere() {
        QVERIFY(show(codeDocument()));
        const QPoint onLine = laidOut(*m_view, QStringLiteral("begin")).center().toPoint();
        QTest::mouseMove(m_view->viewport(), onLine);
        auto* button = m_view->findChild<CodeCopyButton*>();
        QTRY_VERIFY(button && button->isVisible());
        const QRect corner = button->geometry();
        for (int notch = 0; notch < 100; ++notch)
            wheel(*m_view, onLine, QPoint(-120, 0));
        const QRectF finish = laidOut(*m_view, QStringLiteral("finish")).translated(-offsetOf(*m_view, "finish"), 0);
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, finish.center().toPoint());
        QCOMPARE(m_view->textCursor().selectedText(), QStringLiteral("finish"));
        QTest::mouseMove(m_view->viewport(), finish.center().toPoint());
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->geometry(), corner);
    }

    // A narrow table keeps its words whole and grows wider than the column;
    // it scrolls sideways, and a link in it that has come into sight is
    // taken by a click on it.
    void aWideTableKeepsItsWordsAndScrolls() {
        const QString word = QStringLiteral("generateKeyPairFromTheSeed");
        QVERIFY(show(QStringLiteral("| Function | What it does | More |\n|---|---|---|\n| `%1` | makes a key pair from "
                                    "the seed and salt it is given | [read the notes](notes.md) |\n\nAfter.\n")
                         .arg(word),
                     QSize(300, 300)));
        const QTextCursor found = m_view->document()->find(word);
        const QTextLayout* cell = found.block().layout();
        const int inBlock = found.selectionStart() - found.block().position();
        QCOMPARE(cell->lineForTextPosition(inBlock).lineNumber(),
                 cell->lineForTextPosition(inBlock + int(word.size()) - 1).lineNumber());
        QCOMPARE(m_view->horizontalScrollBar()->maximum(), 0);

        QStringList taps;
        connect(m_view.get(), &LinkDetector::linkTapped, this,
                [&taps](const QString& address, const QString&) { taps << address; });
        const QPoint inTable = laidOut(*m_view, word).center().toPoint();
        for (int notch = 0; notch < 100; ++notch)
            wheel(*m_view, inTable, QPoint(0, -120), {}, Qt::ShiftModifier);
        QVERIFY(offsetOf(*m_view, word) > 0);
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
        const QRectF link = laidOut(*m_view, QStringLiteral("notes")).translated(-offsetOf(*m_view, word), 0);
        QVERIFY(link.right() < m_view->viewport()->width());
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, link.center().toPoint());
        QCOMPARE(taps, QStringList{"notes.md"});
    }

    // Wherever a wide table stands, its box is its border cut at the column's
    // edge: the left and bottom borders are painted and the bar just below,
    // and Shift with the wheel over the header (above the first cell's text,
    // centred lower in it) brings the right border to the column's edge.
    void aWideTableScrollsInsideItsBorder_data() {
        QTest::addColumn<QString>("markdown");
        const QStringList table = {
            QStringLiteral("| Option | Another column with a long header | generateKeyPairSync |"),
            QStringLiteral("|---|---|---|"), QStringLiteral("| --a | x | createPrivateKeyObjectFromSomething |")};
        QTest::newRow("after a paragraph") << QStringLiteral("Prose above.\n\n") + table.join(u'\n');
        QTest::newRow("in a list item") << QStringLiteral("- An item:\n\n  ") + table.join(QStringLiteral("\n  "));
    }

    void aWideTableScrollsInsideItsBorder() {
        QFETCH(QString, markdown);
        QVERIFY(show(markdown));
        const QRgb rule = DocumentStyle::fromPalette(m_view->palette()).rule.rgb();
        QImage shown = m_view->viewport()->grab().toImage();
        const auto isRule = [&shown, rule](int x, int y) { return shown.pixel(x, y) == rule; };
        const QRgb page = shown.pixel(shown.width() - 1, shown.height() - 1);
        const QRectF cell = laidOut(*m_view, QStringLiteral("--a"));
        const QPoint inCell = cell.center().toPoint();
        // The borders nearest the text of the first body cell.
        int left = inCell.x();
        while (left > 0 && !isRule(left, inCell.y()))
            --left;
        int top = int(laidOut(*m_view, QStringLiteral("Option")).top());
        while (top > 0 && !isRule(inCell.x(), top))
            --top;
        int bottom = inCell.y();
        while (bottom < shown.height() - 1 && !isRule(inCell.x(), bottom))
            ++bottom;
        const int right = int(CodeBoxes::columnRight(*m_view->document())) - 1;
        for (int y = top; y <= bottom; ++y)
            QVERIFY2(isRule(left, y), qPrintable(QString::number(y)));
        for (int x = left; x <= right; ++x)
            QVERIFY2(isRule(x, bottom), qPrintable(QString::number(x)));
        // The first thing painted below the bottom border is the bar.
        int bar = bottom + 1;
        while (bar < shown.height() - 1 && shown.pixel(left + 4, bar) == page)
            ++bar;
        QVERIFY2(bar - bottom <= 4, qPrintable(QString::number(bar - bottom)));

        const QRectF end = laidOut(*m_view, QStringLiteral("FromSomething"));
        QVERIFY(end.right() > right);
        for (int notch = 0; notch < 100; ++notch)
            wheel(*m_view, QPoint(inCell.x(), top + 2), QPoint(0, -120), {}, Qt::ShiftModifier);
        const qreal offset = offsetOf(*m_view, QStringLiteral("--a"));
        QVERIFY(offset > 0);
        // At its end: the text and the left border have moved, and the right
        // border shows at the column's edge with nothing past it.
        shown = m_view->viewport()->grab().toImage();
        QVERIFY(inkIn(shown, end.translated(-offset, 0)) > 10);
        QVERIFY(!isRule(left, inCell.y()));
        for (int y = top; y <= bottom; ++y) {
            QVERIFY2(isRule(right, y), qPrintable(QString::number(y)));
            for (int x = right + 1; x < shown.width(); ++x)
                QVERIFY(shown.pixel(x, y) == page);
        }
    }

    // A match beyond what the box shows is scrolled into it.
    void findScrollsTheBoxToTheMatch() {
        QVERIFY(show(codeDocument()));
        FindHighlighter finder;
        finder.setView(m_view.get());
        finder.setQuery(QStringLiteral("finish"));
        QTRY_COMPARE(finder.matchCount(), 1);
        const QRectF finish = laidOut(*m_view, QStringLiteral("finish")).translated(-offsetOf(*m_view, "finish"), 0);
        QVERIFY(finish.left() > codeBox().left() && finish.right() < codeBox().right());
    }
    // Tab to a link past the edge of a wide table scrolls the table to it,
    // and the focus ring is drawn where the link is shown.
    void tabRevealsALinkInAScrolledBox() {
        const QString word = QStringLiteral("generateKeyPairFromTheSeed");
        QVERIFY(show(QStringLiteral("| Function | What it does | More |\n|---|---|---|\n| `%1` | makes a key pair from "
                                    "the seed and salt it is given | [read the notes](notes.md) |\n\nAfter.\n")
                         .arg(word),
                     QSize(300, 300)));
        QCOMPARE(offsetOf(*m_view, word), 0);
        const QImage before = m_view->viewport()->grab().toImage();
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        QCOMPARE(m_view->focusedLink(), 0);
        QVERIFY(offsetOf(*m_view, word) > 0);
        // The link wraps in its cell: its first word, as shown.
        const QRect read =
            laidOut(*m_view, QStringLiteral("read")).translated(-offsetOf(*m_view, word), 0).toAlignedRect();
        const QRect shown = m_view->linkRect(0);
        QVERIFY(shown.contains(read.center()));
        QVERIFY(m_view->viewport()->rect().contains(shown));
        // The ring's line above it, shifted with it.
        const QImage after = m_view->viewport()->grab().toImage();
        const qreal ratio = after.devicePixelRatio();
        int changed = 0;
        for (int x = read.left(); x <= read.right(); ++x) {
            for (int y = read.top() - 3; y < read.top(); ++y)
                changed += after.pixel(QPoint(x, y) * ratio) != before.pixel(QPoint(x, y) * ratio) ? 1 : 0;
        }
        QVERIFY2(changed >= read.width(), qPrintable(QString::number(changed)));
        QStringList taps;
        connect(m_view.get(), &LinkDetector::linkTapped, this,
                [&taps](const QString& address, const QString&) { taps << address; });
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(taps, QStringList{"notes.md"});
    }
};

QTEST_MAIN(SidewaysScrollingTest)
#include "sideways_scrolling_test.moc"
