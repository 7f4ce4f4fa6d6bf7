// Which anchor ids a Markdown text offers and which heading line each leads to.
#include "anchor_index.h"

#include <QTest>

// Checks AnchorIndex in two ways: generateAnchorId turns one heading text into an id, and
// extractHeadingPositions reads a whole Markdown text into an index that is then asked by id.
// Where a test has a function ending in _data, Qt Test runs the slot once per row of it, so the
// column names and types there must match the QFETCH lines. Rows share no state, since each builds
// its own index. Source lines count from 1, and the expected offset is 20 for each line.
class AnchorIndexTest : public QObject {
    Q_OBJECT

private slots:
    void anchorIds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::newRow("words") << "Getting Started"
                               << "getting-started";
        QTest::newRow("punctuation removed") << "What's new?"
                                             << "whats-new";
        // The letter before "ber" is outside ASCII, so it is dropped and not replaced by a plain
        // U.
        QTest::newRow("non-ASCII letter removed") << QStringLiteral("Über uns") << "ber-uns";
        QTest::newRow("runs of blanks become one dash") << "a \t  b"
                                                        << "a-b";
        // Blanks and dashes are not merged with each other: in "a - b" the two blanks become
        // dashes beside the written one, which makes three in a row.
        QTest::newRow("dashes kept, not merged or trimmed") << "-a - b-"
                                                            << "-a---b-";
        QTest::newRow("underscore and digits kept") << "snake_case 2"
                                                    << "snake_case-2";
        QTest::newRow("no-break space is white space") << QStringLiteral("a\u00a0b") << "a-b";
        // Braces and hash are dropped like other punctuation here; a custom id has no meaning to
        // generateAnchorId itself.
        QTest::newRow("braces go") << "Setup {#install} later"
                                   << "setup-install-later";
        QTest::newRow("empty") << ""
                               << "";
    }
    void anchorIds() {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QCOMPARE(AnchorIndex::generateAnchorId(text), id);
    }

    // "present" lists id:line pairs that must be in the table; "absent" ids that must not.
    void headingTable_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        QTest::newRow("id, first word, singular")
            << "# Features\n\n## Getting Started\n"
            << QStringList{"features:1", "feature:1", "getting-started:3", "getting:3"}
            << QStringList{"Features", "started"};
        // The braces end the line, so they give an extra key and stay out of the generated one.
        // Looking for "install" fails because keys are compared with their case.
        QTest::newRow("custom id keeps its case")
            << "### Setup {#Install}" << QStringList{"setup:1", "Install:1"} << QStringList{"install"};
        QTest::newRow("later heading overwrites first word")
            << "# Setup\ntext\n## Setup details\n"
            << QStringList{"setup:3", "setup-details:3"} << QStringList{};
        QTest::newRow("text after the braces: no custom id")
            << "## Setup {#install} now" << QStringList{"setup-install-now:1", "setup:1"} << QStringList{"install"};
        QTest::newRow("hashes alone take the next line's text")
            << "para\n##\nNext line\n"
            << QStringList{"next-line:2", "next:2"} << QStringList{};
        // Extraction goes by lines and does not follow fences, so a comment in a shell example
        // gets a key too.
        QTest::newRow("fenced code lines count as headings") << "```\n# not really\n```\n"
                                                             << QStringList{"not-really:2"} << QStringList{};
        QTest::newRow("seven hashes or no blank are no heading")
            << "####### Seven\n#Tight\n"
            << QStringList{} << QStringList{"seven", "tight", "#tight"};
        // The carriage return must not hide the closing brace from the custom id check. If it did,
        // the braces would be read as text and give "two-second".
        QTest::newRow("CRLF lines") << "# One\r\n\r\n## Two {#second}\r\n"
                                    << QStringList{"one:1", "two:3", "second:3"} << QStringList{"two-second"};
        QTest::newRow("first word ending in s gives both")
            << "## Lists are fun" << QStringList{"lists-are-fun:1", "lists:1", "list:1"} << QStringList{};
    }
    void headingTable() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const AnchorIndex index = AnchorIndex::extractHeadingPositions(markdown);
        for (const QString& entry : present) {
            const QString id = entry.section(QLatin1Char(':'), 0, 0);
            const int line = entry.section(QLatin1Char(':'), 1).toInt();
            const auto target = index.target(id);
            // A failed check leaves the slot, so the optional is not read below when it is empty.
            QVERIFY2(target.has_value(), qPrintable("missing " + id));
            QCOMPARE(target->sourceLine, line);
            QCOMPARE(target->estimatedOffset, 20.0 * line);
        }
        for (const QString& id : absent)
            QVERIFY2(!index.contains(id), qPrintable("unexpected " + id));
    }

    void estimatesFollowSourceLines() {
        QString markdown;
        for (int line = 1; line <= 200; ++line)
            markdown += (line == 1     ? "# First"
                         : line == 10  ? "## Tenth"
                         : line == 200 ? "### Last"
                                       : "text") +
                        QStringLiteral("\n");
        const AnchorIndex index = AnchorIndex::extractHeadingPositions(markdown);
        QCOMPARE(index.target("first")->estimatedOffset, 20.0);
        QCOMPARE(index.target("tenth")->estimatedOffset, 200.0);
        QCOMPARE(index.target("last")->estimatedOffset, 4000.0);
    }

    // Each short id, given a document that has the heading in one of the
    // forms it tries; "none" rows have no matching heading.
    void shortAnchors_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shortId");
        QTest::addColumn<int>("line");
        QTest::newRow("p") << "x\n## Paragraphs"
                           << "p" << 2;
        // The heading gives "inline-html" and "inline" but no plain "html", so the short id has to
        // be found through the dashed one.
        QTest::newRow("html via the dashed id") << "## Inline HTML"
                                                << "html" << 1;
        QTest::newRow("autoescape") << "# Automatic Escaping"
                                    << "autoescape" << 1;
        QTest::newRow("blockquote") << "# Blockquotes"
                                    << "blockquote" << 1;
        QTest::newRow("list") << "# Lists"
                              << "list" << 1;
        QTest::newRow("precode via the first word") << "# Code"
                                                    << "precode" << 1;
        QTest::newRow("hr") << "# Horizontal Rules"
                            << "hr" << 1;
        QTest::newRow("link") << "# Links"
                              << "link" << 1;
        QTest::newRow("em") << "# Emphasis"
                            << "em" << 1;
        QTest::newRow("img") << "# Images"
                             << "img" << 1;
        QTest::newRow("backslash via the first word") << "# Backslash"
                                                      << "backslash" << 1;
        QTest::newRow("autolink via the first word") << "# Automatic"
                                                     << "autolink" << 1;
        QTest::newRow("short id overrides a heading's own key") << "# P stands alone\n\n# Paragraphs"
                                                                << "p" << 3;
        QTest::newRow("none") << "# Something else"
                              << "html" << 0;
    }
    void shortAnchors() {
        QFETCH(QString, markdown);
        QFETCH(QString, shortId);
        QFETCH(int, line);
        const AnchorIndex index = AnchorIndex::extractHeadingPositions(markdown);
        // Lines count from 1, so 0 is free to mean that the short id must not be in the index.
        if (line == 0) {
            QVERIFY(!index.contains(shortId));
            return;
        }
        QVERIFY(index.contains(shortId));
        QCOMPARE(index.target(shortId)->sourceLine, line);
    }
};

// Only strings are handled here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(AnchorIndexTest)
#include "anchor_index_test.moc"
