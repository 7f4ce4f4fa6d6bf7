// The look of a document as a reader sees it, checked on the pixels painted:
// the rule under the first two heading levels, table headers centred and
// cells aligned by their column; links in stronger colours when the reader
// asks for more contrast.
#include "color_scheme.h"
#include "link_detector.h"
#include "quorlin_theme.h"
#include "view_probes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>

namespace {

bool isInk(QRgb pixel) { return qGray(pixel) < 128; }

} // namespace

class DocumentLookTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_network;

    std::unique_ptr<LinkDetector> shown(const QString& markdown) {
        auto view = std::make_unique<LinkDetector>(&m_network);
        view->resize(640, 480);
        view->setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()) || !QTest::qWaitFor([&] { return laidOut(*view); }))
            return nullptr;
        return view;
    }

    // Where a block's lines lie on the viewport (the view is not scrolled).
    static QRectF linesOf(const LinkDetector& view, const QString& text) {
        const QTextBlock block = view.document()->find(text).block();
        return view.document()->documentLayout()->blockBoundingRect(block);
    }

private slots:
    void headingsOfTheFirstTwoLevelsHaveARule_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("ruled");
        QTest::newRow("h1") << 1 << true;
        QTest::newRow("h2") << 2 << true;
        QTest::newRow("h3") << 3 << false;
    }

    // A line of the rule's colour, as thick as the style says, across the
    // column between the heading's text and the paragraph below it.
    void headingsOfTheFirstTwoLevelsHaveARule() {
        QFETCH(int, level);
        QFETCH(bool, ruled);
        auto view = shown(QString(level, u'#') + QStringLiteral(" Title\n\nThe text below it.\n"));
        QVERIFY(view);
        const DocumentStyle style = DocumentStyle::fromPalette(view->palette());
        const QImage shot = view->viewport()->grab().toImage();
        const QRectF heading = linesOf(*view, QStringLiteral("Title"));
        const QRectF below = linesOf(*view, QStringLiteral("The text below"));
        for (const int x : {int(heading.left()) + 1, shot.width() / 2, shot.width() - 20}) {
            int rows = 0;
            int first = -1;
            for (int y = int(heading.top()); y < int(below.top()); ++y) {
                if (shot.pixel(x, y) == style.headingRule.rgb()) {
                    ++rows;
                    first = first < 0 ? y : first;
                }
            }
            QCOMPARE(rows, ruled ? int(style.headingRuleThickness()) : 0);
            if (ruled) {
                QVERIFY2(first >= heading.bottom() && below.top() - first >= style.pixels(DocumentStyle::blockGap),
                         qPrintable(QStringLiteral("rule at %1 between %2 and %3")
                                        .arg(first)
                                        .arg(heading.bottom())
                                        .arg(below.top())));
            }
        }
    }

    // A header cell of a column without an alignment is centred; the cells
    // of an aligned column follow it, as far from the border as the padding
    // (and the border itself and a letter's bearing).
    void tableHeadersAreCentredAndCellsAlignedByColumn() {
        auto view = shown(QStringLiteral("| H | Left | Right |\n|---|:---|---:|\n"
                                         "| a much longer cell | l | r |\n"));
        QVERIFY(view);
        const DocumentStyle style = DocumentStyle::fromPalette(view->palette());
        const QImage shot = view->viewport()->grab().toImage();
        const qreal padding = style.pixels(DocumentStyle::cellPaddingX);
        for (const QString& row : {QStringLiteral("H"), QStringLiteral("a much longer cell")}) {
            const int y = int(linesOf(*view, row).center().y());
            QList<int> borders;
            QList<QPair<int, int>> ink; // between each pair of borders
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                if (pixel == style.rule.rgb() && (borders.isEmpty() || x > borders.back() + 1)) {
                    borders << x;
                    ink << qMakePair(-1, -1);
                } else if (!borders.isEmpty() && isInk(pixel)) {
                    auto& [from, to] = ink.back();
                    from = from < 0 ? x : from;
                    to = x;
                }
            }
            QCOMPARE(borders.size(), 4);
            if (row == QStringLiteral("H")) {
                const qreal middle = (borders[0] + borders[1]) / 2.0;
                QVERIFY2(std::abs((ink[0].first + ink[0].second) / 2.0 - middle) <= 2,
                         qPrintable(QStringLiteral("ink %1-%2, cell %3-%4")
                                        .arg(ink[0].first)
                                        .arg(ink[0].second)
                                        .arg(borders[0])
                                        .arg(borders[1])));
            } else {
                QVERIFY(std::abs(ink[0].first - borders[0] - padding) <= 4);
            }
            QVERIFY(std::abs(ink[1].first - borders[1] - padding) <= 4);
            QVERIFY(std::abs(borders[3] - ink[2].second - padding) <= 4);
        }
    }

    // The shown document follows the theme as it changes: in high contrast
    // every link reads at 4.5:1 on the page, in normal contrast it takes its
    // usual colour again.
    void linksFollowTheContrastLive() {
        auto view = shown(QStringLiteral("[doc](next.md), [site](https://example.org/), [here](#nowhere)\n"));
        QVERIFY(view);
        const auto colourOf = [&](const QString& text) {
            QTextCursor at = view->document()->find(text);
            return at.charFormat().foreground().color();
        };
        const QStringList links{QStringLiteral("doc"), QStringLiteral("site"), QStringLiteral("here")};
        const QList<QRgb> normal{getLinkColor(LinkType::markdown, false, true),
                                 getLinkColor(LinkType::external, false, true),
                                 getLinkColor(LinkType::anchor, false, false)};
        for (const bool dark : {false, true}) {
            QuorlinTheme::apply(dark, true);
            const QColor page = view->palette().color(QPalette::Base);
            QVERIFY(QTest::qWaitFor([&] { return colourOf(links[0]).rgba() != normal[0] || dark; }));
            QVERIFY(QTest::qWaitFor([&] {
                return std::all_of(links.begin(), links.end(), [&](const QString& link) {
                    return ColorScheme::contrastRatio(colourOf(link), page) >= LinkContrast::raisedRatio;
                });
            }));
        }
        QuorlinTheme::apply(false, false);
        QVERIFY(QTest::qWaitFor([&] {
            for (int i = 0; i < links.size(); ++i)
                if (colourOf(links[i]).rgba() != normal[i])
                    return false;
            return true;
        }));
        QApplication::setPalette(QPalette());
    }
};

QTEST_MAIN(DocumentLookTest)
#include "document_look_test.moc"
