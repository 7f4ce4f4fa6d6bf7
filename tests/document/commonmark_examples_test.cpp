// Every example of CommonMark's own test suite (npm's commonmark-spec, put in
// third_party/npm by scripts/install-npm-data.sh) through the builder: the
// text a reader sees, and the rules and headings, against what a browser
// shows for the example's HTML. The few where the builder shows otherwise
// are listed with the reason.
#include "markdown_document_builder.h"

#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace {

struct Example {
    int number = 0;
    QString section;
    QString markdown;
    QString html;
};

std::vector<Example> examples() {
    QFile file(QStringLiteral(QUORLIN_SOURCE_DIR "/third_party/npm/node_modules/commonmark-spec/spec.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    const QString fence = QString(32, u'`');
    std::vector<Example> found;
    QString section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(u'#')) {
            section = line.section(u' ', 1).trimmed();
            continue;
        }
        if (line != fence + QStringLiteral(" example"))
            continue;
        Example example;
        example.number = int(found.size()) + 1;
        example.section = section;
        bool inHtml = false;
        for (++i; i < lines.size() && lines[i] != fence; ++i) {
            if (!inHtml && lines[i] == u".") {
                inHtml = true;
                continue;
            }
            (inHtml ? example.html : example.markdown) += lines[i] + u'\n';
        }
        example.markdown.replace(QChar(0x2192), u'\t');
        example.html.replace(QChar(0x2192), u'\t');
        found.push_back(std::move(example));
    }
    return found;
}

QString collapsed(QString text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

// What a browser shows of `html`: its text without tags, comments, what
// the parser reads as comments (from "<?" or "<!" to the next ">"), the
// content of scripts and styles, or a tag the end of the text cuts off.
QString browserText(QString html) {
    static const QRegularExpression hidden(
        QStringLiteral("<(script|style)\\b.*?(</\\1>|\\z)|<!--.*?-->|<[?!][^>]*>|<[A-Za-z][^>]*\\z"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blockTag(
        QStringLiteral("</?(p|h[1-6]|li|ul|ol|blockquote|pre|hr|br|table|thead|tbody|tr|th|td|div)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(
        QStringLiteral("</?[A-Za-z][A-Za-z0-9-]*(\\s+([^>\"']|\"[^\"]*\"|'[^']*')*)?/?>"));
    html.remove(hidden);
    html.replace(blockTag, QStringLiteral(" "));
    html.remove(tag);
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return collapsed(html);
}

// The text a reader sees in the built document, without list markers and
// pictures (images are not text).
QString shownText(const QTextDocument& document) {
    QStringList blocks;
    static const QRegularExpression marker(QStringLiteral("^([0-9]+|[a-z]+)[.)] "));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        QString text = block.text();
        if (block.blockFormat().textIndent() < 0)
            text.remove(marker);
        text.remove(QChar::ObjectReplacementCharacter);
        text.remove(QChar(0x200B));
        text.replace(QChar::LineSeparator, u' ');
        blocks << text;
    }
    return collapsed(blocks.join(u' '));
}

// Rules are tables of one empty cell with a border.
int rulesIn(const QTextFrame* frame) {
    int rules = 0;
    for (QTextFrame* child : frame->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(child);
        if (table && table->rows() * table->columns() == 1 &&
            table->cellAt(0, 0).format().toTableCellFormat().topBorder() > 0 &&
            table->cellAt(0, 0).firstPosition() == table->cellAt(0, 0).lastPosition())
            ++rules;
        else
            rules += rulesIn(child);
    }
    return rules;
}

int headingsOf(const QTextDocument& document) {
    int headings = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        headings += block.blockFormat().headingLevel() > 0;
    return headings;
}

// Examples the builder shows otherwise, on purpose or from md4c, by number.
const QHash<int, const char*>& differences() {
    static const QHash<int, const char*> known{
        // A <textarea> is a form: its content is not shown.
        {171, "a textarea's content is not shown"},
    };
    return known;
}

} // namespace

class CommonMarkExamplesTest : public QObject {
    Q_OBJECT

private slots:
    void example_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        const std::vector<Example> all = examples();
        QVERIFY2(all.size() == 652, "CommonMark's examples are missing: run scripts/install-npm-data.sh");
        for (const Example& e : all) {
            QTest::addRow("%d %s", e.number, qPrintable(e.section)) << e.markdown << e.html;
        }
    }
    void example() {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        const int number = QString::fromLatin1(QTest::currentDataTag()).section(u' ', 0, 0).toInt();
        const MarkdownDocument built =
            buildMarkdownDocument(markdown, QString(), {}, DocumentStyle::fromPalette(QPalette()));
        if (const char* reason = differences().value(number))
            QEXPECT_FAIL("", reason, Continue);
        QCOMPARE(shownText(*built.document), browserText(html));
        QCOMPARE(rulesIn(built.document->rootFrame()), int(html.count(QStringLiteral("<hr />"))));
        static const QRegularExpression heading(QStringLiteral("<h[1-6]>"));
        QCOMPARE(headingsOf(*built.document), int(html.count(heading)));
    }
};

QTEST_MAIN(CommonMarkExamplesTest)
#include "commonmark_examples_test.moc"
