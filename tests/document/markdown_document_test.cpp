// What the Markdown builder makes of a text: the blocks a reader sees, their
// inline styles, the links with their addresses, kinds and colours, the images
// with their resolved addresses, and where each source line landed. Also the
// address rules for images and links.
#include "address_resolution.h"
#include "font_coverage.h"
#include "link_styling.h"
#include "long_run_breaker.h"
#include "markdown_document_builder.h"
#include "source_document.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QThread>

namespace {

// Builds Markdown into a MarkdownDocument and compares what comes out with short strings, spans
// and laid out geometry. Most tests go through this helper, which uses the style of a default
// palette; those that need a page width, zoom, height limit or cancel flag call
// buildMarkdownDocument themselves. describeBlocks and describeRuns turn a built document into one
// line of text, so that a data row can state a whole result. The cut helpers make a long document
// and find where its sections begin. Tests that measure set a text width first and then ask for
// the document size, which makes Qt lay the text out.
MarkdownDocument build(const QString& markdown, const QString& base = QString(), LinkStyling styling = {}) {
    return buildMarkdownDocument(markdown, base, styling, DocumentStyle::fromPalette(QPalette()));
}

// Makes characters without a shape of their own readable: a picture becomes "[obj]" and a line
// break inside a block "/". Since "[obj]" is five characters long and the invisible breaks are
// removed, an offset into the result matches the block only up to the first such character.
QString visibleText(const QTextBlock& block) {
    QString text = block.text();
    text.replace(QChar::ObjectReplacementCharacter, QStringLiteral("[obj]"));
    text.replace(QChar::LineSeparator, QStringLiteral("/"));
    text.remove(QChar(0x200B)); // the invisible breaks in long runs
    return text;
}

// The tables of a document, in order: each lies in a section of the root frame.
// The tallest frame of the root frame's flow, laid out.
qreal tallestStretch(const QTextDocument& document) {
    // The heights come from the layout, so the document must have its text width set beforehand.
    // The result stays 0 when the root frame has no child frames.
    qreal tallest = 0;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        tallest = std::max(tallest, document.documentLayout()->frameBoundingRect(frame).height());
    return tallest;
}

// Goes exactly two levels down, from the root frame to its sections and from these to their direct
// children, so a table nested deeper is not in the result. The cast gives null for frames that are
// not tables. The document keeps ownership of what is returned, so it must outlive the list.
QList<QTextTable*> tablesOf(const QTextDocument& document) {
    QList<QTextTable*> tables;
    for (QTextFrame* section : document.rootFrame()->childFrames()) {
        for (QTextFrame* inner : section->childFrames()) {
            if (auto* table = qobject_cast<QTextTable*>(inner))
                tables << table;
        }
    }
    return tables;
}

// One line per block a reader sees: ">" per quote level, two blanks per list
// level, then the kind of block and its text. Empty spacer blocks are left out.
QString describeBlocks(const MarkdownDocument& built) {
    // Works block by block: first it gathers what surrounds the block (quotes, tables, code spans,
    // list), then it picks one kind, then it writes the line. For "> - a" the result is ">li a".
    const QTextDocument& document = *built.document;
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString kind = QStringLiteral("p");
        int quotes = 0;
        qreal quoteLeft = 0;
        for (const QuoteSpan& quote : built.quotes) {
            // A quote span leaves out its end position, while the code spans further down include
            // theirs. Mixing the two up would count the block after a quote as quoted, or lose the
            // last line of a code block.
            if (quote.start <= block.position() && block.position() < quote.end) {
                ++quotes;
                // The last span that holds the block wins. Its left edge is taken off the code
                // block's margin later, so that a quote around the code is not counted as a list
                // level as well.
                quoteLeft = quote.contentLeft;
            }
        }
        bool code = false;
        bool rule = false;
        bool cell = false;
        // Climbs from the innermost frame outwards and stops before the root, which has no parent.
        // Section frames fail the table cast and change nothing.
        for (QTextFrame* frame = document.frameAt(block.position()); frame && frame->parentFrame();
             frame = frame->parentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame)) {
                const QTextTableCellFormat first = table->cellAt(0, 0).format().toTableCellFormat();
                // A rule is built as a table of one cell with a top border, so the border is what
                // tells it from a real table of a single cell.
                if (table->rows() * table->columns() == 1 && first.topBorder() > 0)
                    rule = true;
                else
                    cell = true;
            }
        }
        for (const CodeBlockSpan& span : built.codeBlocks)
            code = code || (span.start <= block.position() && block.position() <= span.end);
        const QTextBlockFormat format = block.blockFormat();
        // The indent can sit on the block, on its list or on both, so the two are added. Code is
        // different: its box sets a left margin, which is turned back into levels by dividing by
        // the indent width.
        int level = format.indent();
        if (QTextList* list = block.textList())
            level += list->format().indent();
        // A code block's lines are indented by its box.
        if (code)
            level += int((format.leftMargin() - quoteLeft) / document.indentWidth());
        // Numbered items carry their marker as text, as in "3) three", and are known by a first
        // line that hangs out to the left. Testing for a QTextList alone would miss them.
        const bool listItem = block.textList() || format.textIndent() < 0;
        QString shown = block.text().isEmpty() ? QString() : visibleText(block);
        // The order of these cases matters. A rule's cell holds an empty block and would be
        // skipped if emptiness were tested first, and a heading must be seen as one even where it
        // would also match a later case.
        if (rule) {
            kind = QStringLiteral("rule");
        } else if (block.text().isEmpty() && !code && !listItem) {
            // Empty blocks are spacers, except in code, where they may be blank lines, and in list
            // items, where the marker may stand alone: "- " followed by code gives "li" and then
            // the code.
            continue;
        } else if (format.headingLevel() > 0) {
            kind = QStringLiteral("h%1").arg(format.headingLevel());
        } else if (code) {
            kind = QStringLiteral("code");
        } else if (cell) {
            kind = QStringLiteral("cell");
        } else if (listItem) {
            kind = QStringLiteral("li");
            // A cursor's charFormat describes the character before it, so the cursor has to step
            // over the first character to read that one's format. A task box is a picture known by
            // its resource name.
            QTextCursor first(block);
            first.movePosition(QTextCursor::NextCharacter);
            const QString box = first.charFormat().toImageFormat().name();
            if (box == taskBoxResourceName(true) || box == taskBoxResourceName(false)) {
                kind += box == taskBoxResourceName(true) ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
                // The prefix is six characters, so "[obj] done" becomes "done". This works only on
                // the text from visibleText, where the picture has already been written out.
                shown = shown.mid(QStringLiteral("[obj] ").size()); // the box and the space after it
            }
            --level; // the item's own level is where its marker stands
        }
        // Taking one level off a list item may bring it below zero, hence the lower bound. In "-
        // a" with "- b" nested under it, b is left with level 1 and is written as "  li b".
        lines << QString(quotes, u'>') + QString(std::max(0, level) * 2, u' ') + kind +
                     (shown.isEmpty() ? QString() : u' ' + shown);
    }
    return lines.join(u'|');
}

// The inline runs of the first block holding text: "[tags]text" for styled
// runs, joined by "|". Tags: B bold, I italic, S struck, M monospace, sub, sup.
QString describeRuns(const QTextDocument& document, int blockIndex = 0) {
    QTextBlock block = document.begin();
    // Counts only blocks with text. The counter starts at -1, so the first such block makes it 0
    // and matches the default index; spacers and empty cells do not shift the numbering.
    for (int seen = -1; block.isValid(); block = block.next()) {
        if (!block.text().isEmpty() && ++seen == blockIndex)
            break;
    }
    QStringList runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        QString tags;
        // DemiBold is the lower bound, so the medium weight that some links have is not reported
        // as bold.
        if (f.fontWeight() >= QFont::DemiBold)
            tags += u'B';
        if (f.fontItalic())
            tags += u'I';
        if (f.fontStrikeOut())
            tags += u'S';
        if (f.fontFixedPitch())
            tags += u'M';
        if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
            tags += QStringLiteral("sub");
        if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            tags += QStringLiteral("sup");
        QString text = it.fragment().text();
        text.replace(QChar::ObjectReplacementCharacter, QStringLiteral("[obj]"));
        // Neighbouring characters with the same format form one fragment, so a change of any
        // property starts a new run, even one that has no tag here. That is how a link shows up as
        // a run of its own without brackets.
        runs << (tags.isEmpty() ? text : u'[' + tags + u']' + text);
    }
    return runs.join(u'|');
}

// Takes the position of a character and reads that character's format. The cursor goes one further
// because charFormat looks at the character before it. The cast only serves to make a cursor;
// nothing is edited through it.
QTextCharFormat formatAt(const QTextDocument& document, int position) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// The character at `end` is not included, which fits the way the link spans are noted.
QString textBetween(const QTextDocument& document, int start, int end) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// `start` and words after it to make `length` characters, as a sentence.
QString wordsFrom(const QString& start, int length) {
    // Adds whole words until the length is reached, so the text may run a little over, and the
    // full stop comes on top. "Filler 0" with 150 takes word0 to word21, which makes 152
    // characters, and 153 with the stop.
    QString text = start;
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral(" word%1").arg(i);
    return text + u'.';
}

// Code with a blank line every other line; the first is `shift` characters
// longer than "first".
QString longCode(int shift) {
    // Makes 500 lines: the first one, then text on odd and nothing on even indexes. Index 499 is
    // odd, so the code does not end in a blank line. `shift` moves all later lines by that many
    // characters without changing their number, which moves a cut by small steps.
    QString code = QStringLiteral("first") + QString(shift, u'.');
    for (int i = 1; i < 500; ++i)
        code += u'\n' + (i % 2 ? QStringLiteral("example line %1 of a long code block;").arg(i) : QString());
    return code;
}

// After `fillers` paragraphs (at least one): a table, a paragraph, the long
// code and two paragraphs more.
QString cutFixture(int fillers, int shift) {
    // More fillers push the table and what follows further down the document, so that section cuts
    // fall at other places in it. The helpers find the parts by their opening words, so these must
    // stay as they are. The tail keeps "Last of all" from being the last paragraph of the
    // document.
    QStringList blocks;
    for (int i = 0; i < fillers; ++i)
        blocks << wordsFrom(QStringLiteral("Filler %1").arg(i), 150);
    QString table = QStringLiteral("| Table | of rows |\n|---|---|");
    for (int row = 0; row < 8; ++row)
        table += QStringLiteral("\n| row %1 | of the table |").arg(row);
    blocks << table << wordsFrom(QStringLiteral("Before the code"), 300)
           << QStringLiteral("```\n%1\n```").arg(longCode(shift)) << wordsFrom(QStringLiteral("After the code"), 300)
           << wordsFrom(QStringLiteral("Last of all"), 300);
    for (int i = 0; i < 3; ++i)
        blocks << wordsFrom(QStringLiteral("Tail %1").arg(i), 150);
    return blocks.join(QStringLiteral("\n\n"));
}

// The search starts at the top, ignores case and takes the first match, so the text has to appear
// earlier in the wanted block than anywhere else.
QTextBlock blockWith(const QTextDocument& document, const QString& text) {
    return document.findBlock(document.find(text).selectionStart());
}

// The word stands in the first header cell, before the "table" in the rows below. The innermost
// frame at that cell is the table itself.
QTextTable* tableOf(const QTextDocument& document) {
    return qobject_cast<QTextTable*>(document.frameAt(blockWith(document, QStringLiteral("Table")).position()));
}

// Where the first section cut in the fixture's stretch falls, if any.
QString placeOfCut(const MarkdownDocument& built, int shift) {
    // Compares the start of each section with the starts of the known parts. Needs a document made
    // by cutFixture with the same `shift`, because the code is made again here to look up a line.
    const QTextDocument& document = *built.document;
    const CodeBlockSpan& code = built.codeBlocks.front();
    const QList<QTextFrame*> sections = document.rootFrame()->childFrames();
    // Starts at 1 because the first section begins where the document does, which is no cut. The
    // first section start that fits a known place decides the answer, and later ones are not
    // looked at.
    for (qsizetype i = 1; i < sections.size(); ++i) {
        const int first = sections[i]->firstPosition();
        // A table in a section of its own comes after an empty block.
        if (first + 1 == tableOf(document)->firstPosition())
            return QStringLiteral("before the table");
        if (first == blockWith(document, QStringLiteral("Before the code")).position())
            return QStringLiteral("between the table and the paragraph");
        if (first == code.start)
            return QStringLiteral("between the paragraph and the code");
        if (first == blockWith(document, QStringLiteral("After the code")).position())
            return QStringLiteral("between the code and the paragraph");
        if (first == blockWith(document, QStringLiteral("Last of all")).position())
            return QStringLiteral("between the paragraphs");
        if (first > code.start && first <= code.end) {
            // The line after the first break at the end of the section above or later.
            std::vector<int> at;
            // `at` receives a document position for each character of the written text. It is
            // needed because the block between two sections adds something to the document that
            // the code itself does not have.
            const QString text = LongRunBreaker::writtenText(document, code.start, code.end, &at);
            qsizetype line = 0;
            for (qsizetype c = 0; c < text.size() && at[size_t(c)] < sections[i - 1]->lastPosition(); ++c)
                line += text[c] == u'\n';
            return longCode(shift).split(u'\n').value(line).isEmpty()
                       ? QStringLiteral("inside the code, at a blank line")
                       : QStringLiteral("inside the code");
        }
    }
    // Also the answer when cuts fall only among the fillers or in the tail. Such a document serves
    // as the measure for the others.
    return QStringLiteral("nowhere");
}

// The room from the last line of one part of the fixture's stretch to the
// first line of the next, laid out, from the filler before it to the last
// paragraph.
QList<qreal> gapsInTheStretch(const MarkdownDocument& built) {
    // Measures between lines of text and not between block boxes, so margins, cell padding and any
    // empty block in between all count towards the gap. That makes the numbers comparable whether
    // or not a section begins there.
    QTextDocument& document = *built.document;
    document.setTextWidth(600);
    const QAbstractTextDocumentLayout* layout = document.documentLayout();
    // Asking for the size makes Qt finish the layout. The line positions read below would not be
    // complete without it.
    layout->documentSize();
    const auto top = [&](int position) {
        const QTextBlock block = document.findBlock(position);
        return layout->blockBoundingRect(block).top() + block.layout()->lineAt(0).y();
    };
    // Uses the block's last line, since a paragraph wraps at this width, while the other lambda
    // uses the first. The two together give the room a reader sees.
    const auto bottom = [&](int position) {
        const QTextBlock block = document.findBlock(position);
        const QTextLine last = block.layout()->lineAt(block.layout()->lineCount() - 1);
        return layout->blockBoundingRect(block).top() + last.y() + last.height();
    };
    const QTextTable* table = tableOf(document);
    // Steps back from the table over empty blocks, which have length 1 for their separator alone.
    // It ends at the last filler, which is why the fixture needs at least one.
    QTextBlock filler = document.findBlock(table->firstPosition() - 1);
    while (filler.length() == 1)
        filler = filler.previous();
    const int before = blockWith(document, QStringLiteral("Before the code")).position();
    const int after = blockWith(document, QStringLiteral("After the code")).position();
    const CodeBlockSpan& code = built.codeBlocks.front();
    // Five gaps, from top to bottom: filler to table, table to paragraph, paragraph to code, code
    // to paragraph, and paragraph to paragraph. The order is fixed, so two results can be compared
    // index by index.
    return {top(table->cellAt(0, 0).firstPosition()) - bottom(filler.position()),
            top(before) - bottom(table->cellAt(table->rows() - 1, 0).firstPosition()), top(code.start) - bottom(before),
            top(after) - bottom(code.end),
            top(blockWith(document, QStringLiteral("Last of all")).position()) - bottom(after)};
}

} // namespace

class MarkdownDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void blocks_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("blocks");
        QTest::newRow("headings and paragraphs") << "# One\n\nSome\ntext\n\n### Three"
                                                 << "h1 One|p Some text|h3 Three";
        QTest::newRow("setext heading") << "Title\n=====\n\nSub\n---"
                                        << "h1 Title|h2 Sub";
        // Number and delimiter are part of the block's text, which is why they appear after "li",
        // while a bullet does not.
        QTest::newRow("ordered list keeps start and delimiter") << "3) three\n4) four"
                                                                << "li 3) three|li 4) four";
        QTest::newRow("nested bullets") << "- a\n  - b\n    - c\n- d"
                                        << "li a|  li b|    li c|li d";
        // Numbers on the second list level are written in small Roman numerals, even though the
        // source has 1 and 2.
        QTest::newRow("numbers under bullets") << "- a\n  1. x\n  2. y"
                                               << "li a|  li i. x|  li ii. y";
        QTest::newRow("task list") << "- [x] done\n- [ ] todo"
                                   << "li [x] done|li [ ] todo";
        // The second paragraph belongs to the item but has no marker, so it is a plain "p" that
        // keeps the item's indent.
        QTest::newRow("loose item with a second paragraph") << "1. a\n\n   more\n2. b"
                                                            << "li 1. a|  p more|li 2. b";
        QTest::newRow("item starting with code shows its marker alone") << "- ```\n  x\n  ```"
                                                                        << "li|  code x";
        QTest::newRow("fenced code keeps every blank, tab and empty line") << "```\n  x = 1\n\na\tb\n```"
                                                                           << "code   x = 1//a\tb";
        QTest::newRow("indented code") << "    a\n    b"
                                       << "code a/b";
        QTest::newRow("nested quotes") << "> a\n>\n> > b\n\nc"
                                       << ">p a|>>p b|p c";
        QTest::newRow("list in a quote") << "> - a\n> - b"
                                         << ">li a|>li b";
        QTest::newRow("code in a list in a quote") << "> - a\n>\n>   ```\n>   x\n>   ```"
                                                   << ">li a|>  code x";
        // A thousand levels are cut to maxQuoteLevels, and the text still has to come out. Without
        // a limit, quotes nested that deep would leave no room for the words.
        QTest::newRow("deep quotes drawn to a usable depth, text kept") << QString(1000, u'>') + " deep\n"
                                                                        << QString(maxQuoteLevels, u'>') + "p deep";
        // The short row gets an empty second cell. describeBlocks leaves empty cells out, so "cell
        // 1" is followed directly by "cell 2".
        QTest::newRow("table cells, short row padded") << "| a | b |\n|:--|--:|\n| 1 |\n| 2 | 3 |"
                                                       << "cell a|cell b|cell 1|cell 2|cell 3";
        // A table takes the backslash away from an escaped pipe even inside code, while in code
        // outside a table the backslash stays. The bars within cells in the expected text are
        // content, not the separator between blocks.
        QTest::newRow("escaped pipes in cells, code included")
            << "| f\\|oo  |\n| ------ |\n| b `\\|` az |\n| b **\\|** im |\n\n`a\\|b`"
            << "cell f|oo|cell b | az|cell b | im|p a\\|b";
        // GitHub's tables, as its own examples give them.
        QTest::newRow("table ends at a quote") << "| abc | def |\n| --- | --- |\n| bar | baz |\n> bar"
                                               << "cell abc|cell def|cell bar|cell baz|>p bar";
        // A line without pipes still belongs to the table and fills its first cell; the blank line
        // is what ends it.
        QTest::newRow("table ends at a blank line") << "| abc | def |\n| --- | --- |\n| bar | baz |\nbar\n\nbar"
                                                    << "cell abc|cell def|cell bar|cell baz|cell bar|p bar";
        // The header sets the number of columns: "bar" alone is filled up with an empty cell,
        // which is not listed, and "boo" is dropped as a third cell.
        QTest::newRow("rows padded and cut to the header")
            << "| abc | def |\n| --- | --- |\n| bar |\n| bar | baz | boo |"
            << "cell abc|cell def|cell bar|cell bar|cell baz";
        QTest::newRow("table of a header alone") << "| abc | def |\n| --- | --- |"
                                                 << "cell abc|cell def";
        QTest::newRow("rule") << "a\n\n---\n\nb"
                              << "p a|rule|p b";
        QTest::newRow("HTML block: scripts vanish, text stays")
            << "<div>\n<script>x()</script>\n<p>kept <blink>too</blink></p>\n</div>"
            << "p kept too";
        QTest::newRow("HTML headings md4c reads as text")
            << "<h2>Two</h2>\n\n<h3 align=\"center\">Three</h3>\n\n<h6>Six</h6>"
            << "h2 Two|h3 Three|h6 Six";
        QTest::newRow("HTML comment hidden") << "<!-- note -->\n\nText <!-- inline --> here"
                                             << "p Text here";
        // Both spellings of the break tag give a line break, shown as "/". The unknown x-y tag
        // disappears and its text stays.
        QTest::newRow("inline tags honoured, unknown ones give way to their text")
            << "a<br>b<BR/>c <b>d</b> <img src=x> <x-y>e</x-y>"
            << "p a/b/c d [obj] e";
        // Decoding happens once: "&amp;lt;" becomes "&lt;" and must not go on to "<". A name that
        // is not an entity stays as written.
        QTest::newRow("entities") << "&copy; &#65;&#x42; &bogus; &amp;lt; &Dcaron;"
                                  << QStringLiteral("p \u00a9 AB &bogus; &lt; \u010e");
        QTest::newRow("hard breaks") << "a\\\nb  \nc"
                                     << "p a/b/c";
        // Display math splits its paragraph in three, also where the formula cannot be set and its
        // source is shown instead.
        QTest::newRow("display math on its own line") << "before $$\\notacommand$$ after"
                                                      << "p before|p \\notacommand|p after";
        QTest::newRow("math fence outside the subset shows its source, not code")
            << "```math\n\\notacommand\n```\nafter"
            << "p \\notacommand|p after";
        // 400 nested roots and 260 fractions must not stop the build. The source of the formula is
        // shown whole, and the paragraph with the link after it is still there.
        QTest::newRow("a formula beyond the limits leaves the rest of the document")
            << "a $$" + QString("\\sqrt").repeated(400) + QString("\\dfrac x").repeated(260) + "$$ b\n\n[c](d.md)"
            << "p a|p " + QString("\\sqrt").repeated(400) + QString("\\dfrac x").repeated(260) + "|p b|p c";
        QTest::newRow("image placed in its paragraph") << "see ![a](x.png) here"
                                                       << "p see [obj] here";
        // Raw HTML that goes on over a line end is read as one piece.
        // (A blank at the end of a block is kept: it shows nothing, and a line
        // of a picture alone keeps the room below it that a browser gives it.)
        QTest::newRow("comment over two lines") << "foo <!-- this is a\ncomment - with hyphen -->"
                                                << "p foo ";
        // An address in angle brackets may not contain a line end, so this is no link. What stood
        // in the parentheses is then read as a tag and dropped, which leaves "[link]()".
        QTest::newRow("tag in a link's address over two lines") << "[link](<foo\nbar>)"
                                                                << "p [link]()";
        QTest::newRow("attributes on the next line") << "<a  /><b2\ndata=\"foo\" >\n\nafter"
                                                     << "p after";
        QTest::newRow("quoted attribute with a tag inside, over two lines")
            << "x <a foo=\"bar\" bam = 'baz <em>\"</em>'\n_boolean zoop:33=zoop:33 /> y"
            << "p x y";
        QTest::newRow("image tag over lines") << "a <img\n  src=\"x.png\"\n  alt=\"logo\"> b"
                                              << "p a [obj] b";
        // Only a mapping between the fences is front matter.
        QTest::newRow("two rules at the top") << "---\n---\n"
                                              << "rule|rule";
        QTest::newRow("setext heading under a rule") << "---\nFoo\n---\nBar\n---\nBaz\n"
                                                     << "rule|h2 Foo|h2 Bar|p Baz";
        // The references decode to line ends, which count as blanks in a paragraph: two in a row
        // shrink to one space and do not start a new block.
        QTest::newRow("a line-end reference is a blank in its paragraph") << "foo&#10;&#10;bar &#13;baz"
                                                                          << "p foo bar baz";
        // The blanks before the code go with the hard break, but the three inside the code stay.
        QTest::newRow("blanks collapse outside code") << "#\tFoo\n\nfoo   bar\t baz  \n  `a   b`"
                                                      << "h1 Foo|p foo bar baz/a   b";
        QTest::newRow("HTML pre is a code block") << "<pre>\nline 1\n  line  2\n</pre>\n\nafter"
                                                  << "code line 1/  line  2|p after";
        // The line end right after a pre tag is dropped, as in the row above. Here a code tag
        // comes between them, so it is kept and shows as the leading "/".
        QTest::newRow("HTML pre with code inside")
            << "<pre language=\"haskell\"><code>\nimport Text.HTML.TagSoup\n\nmain :: IO ()\n</code></pre>\nokay"
            << "code /import Text.HTML.TagSoup//main :: IO ()|p okay";
        QTest::newRow("a textarea holds the Markdown up to its end tag, not shown")
            << "<textarea>\n\n*foo*\n\n_bar_\n\n</textarea>\n\nafter"
            << "p after";
        // The tag is never closed, so the end of the item has to end it. Otherwise the next item
        // would be swallowed too.
        QTest::newRow("a textarea ends with its list item") << "- <textarea>\n\n  *foo*\n- b"
                                                            << "li|li b";
        QTest::newRow("xmp and plaintext tags are text")
            << "<blockquote>\n  <xmp> is disallowed.  <XMP> is also disallowed.\n</blockquote>\n\nafter <plaintext> x"
            << ">p <xmp> is disallowed. <XMP> is also disallowed. |p after <plaintext> x";
        // The blank before the tag and the line end after it would each give a space; together
        // they may give only one.
        QTest::newRow("no double blank around a soft-broken tag") << "a <span>\nb</span> c"
                                                                  << "p a b c";
    }
    void blocks() {
        QFETCH(QString, markdown);
        QFETCH(QString, blocks);
        const MarkdownDocument built = build(markdown);
        QCOMPARE(describeBlocks(built), blocks);
    }

    void inlineStyles_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("block");
        QTest::addColumn<QString>("runs");
        // Blanks between styled parts are runs of their own, since their format differs from both
        // neighbours.
        QTest::newRow("emphasis, strong, strike, code") << "**b** *i* ~~s~~ `c`" << 0 << "[B]b| |[I]i| |[S]s| |[M]c";
        QTest::newRow("nested emphasis") << "***both*** *a **b** c*" << 0 << "[BI]both| |[I]a |[BI]b|[I] c";
        QTest::newRow("sub, sup, kbd") << "H<sub>2</sub>O x<sup>2</sup> <kbd>K</kbd>" << 0
                                       << "H|[sub]2|O x|[sup]2| |[M]K";
        // Looks at the second block: the subscript opened in the first paragraph must not reach
        // into it.
        QTest::newRow("an unclosed tag ends with its paragraph") << "<sub>a\n\nb" << 1 << "b";
        QTest::newRow("table header bold, body not") << "| h |\n|---|\n| d |" << 0 << "[B]h";
        QTest::newRow("table body") << "| h |\n|---|\n| d |" << 1 << "d";
        QTest::newRow("TeX outside the supported set shows as its source")
            << "a $\\unknowncommand{x}$ b" << 0 << "a |[I]\\unknowncommand{x}| b";
    }
    void gitHubExtensions_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("runs");
        QTest::newRow("strikethrough") << "~~Hi~~ Hello, ~there~ world!"
                                       << "[S]Hi| Hello, |[S]there| world!";
        QTest::newRow("three tildes strike nothing") << "This will ~~~not~~~ strike."
                                                     << "This will ~~~not~~~ strike.";
        // The address is a run of its own because it became a link. It carries no tag, for neither
        // its weight nor its other properties are ones that describeRuns reports.
        QTest::newRow("www autolink") << "Visit www.commonmark.org/help for more."
                                      << "Visit |www.commonmark.org/help| for more.";
        QTest::newRow("trailing punctuation is not the link's") << "Visit www.commonmark.org/a.b."
                                                                << "Visit |www.commonmark.org/a.b|.";
        QTest::newRow("mail address") << "foo@bar.baz"
                                      << "foo@bar.baz";
        // The xmp tag is shown as text and takes the bold of the strong tag around it, while the
        // em inside still adds italic.
        QTest::newRow("disallowed raw HTML") << "<strong> <xmp> <em>x</em></strong>"
                                             << "[B]<xmp> |[BI]x";
    }
    void gitHubExtensions() {
        QFETCH(QString, markdown);
        QFETCH(QString, runs);
        QCOMPARE(describeRuns(*build(markdown).document), runs);
    }

    void inlineStyles() {
        QFETCH(QString, markdown);
        QFETCH(int, block);
        QFETCH(QString, runs);
        const MarkdownDocument built = build(markdown);
        QCOMPARE(describeRuns(*built.document, block), runs);
    }

    // A long table is built in parts, one after another: every row in order,
    // stripes going on across the seams, and the same column widths in each.
    void longTableIsBuiltInParts() {
        QString markdown = QStringLiteral("| n | word |\n|--:|---|\n");
        for (int i = 0; i < 250; ++i)
            markdown += QStringLiteral("| %1 | w%1 |\n").arg(i);
        const MarkdownDocument built = build(markdown);
        const QList<QTextTable*> parts = tablesOf(*built.document);
        // At 50 rows to a part, the 251 rows with the header need at least six parts; asking for
        // more than three leaves the builder room to choose its own size.
        QVERIFY(parts.size() > 3);
        QStringList numbers;
        QList<bool> striped;
        for (QTextTable* part : parts) {
            // Each part is a table of its own to Qt and would otherwise size its columns by its
            // own text. Equal constraints keep the columns in line across a seam.
            QCOMPARE(part->format().columnWidthConstraints(), parts.front()->format().columnWidthConstraints());
            QVERIFY(part->rows() <= 50);
            for (int row = 0; row < part->rows(); ++row) {
                const QTextTableCell cell = part->cellAt(row, 0);
                numbers << built.document->findBlock(cell.firstPosition()).text();
                // A stripe is a cell background. Noting it for all rows in one list lets the
                // pattern be checked across the seams.
                striped << (cell.format().background().style() != Qt::NoBrush);
            }
        }
        QCOMPARE(numbers.size(), 251);
        // The parts are noted as one table going on.
        QCOMPARE(built.tables.size(), size_t(parts.size()));
        for (int i = 0; i < int(parts.size()); ++i) {
            QCOMPARE(built.tables[size_t(i)].start, parts[i]->firstPosition());
            QCOMPARE(built.tables[size_t(i)].end, parts[i]->lastPosition());
            // Only the first part begins a table. The later ones must say that they go on, so that
            // the parts can be told from separate tables in a row.
            QCOMPARE(built.tables[size_t(i)].continues, i > 0);
        }
        // A table of a few dozen rows stays whole, as wide as its text.
        const MarkdownDocument shorter = build(markdown.left(markdown.indexOf(QStringLiteral("| 150 |"))));
        const QList<QTextTable*> tables = tablesOf(*shorter.document);
        QVERIFY(!tables.isEmpty());
        QTextTable* whole = tables.front();
        // The text is cut before row 150, which leaves rows 0 to 149 and the header. A single part
        // needs no fixed widths, so its constraints must be empty.
        QCOMPARE(whole->rows(), 151);
        QVERIFY(whole->format().columnWidthConstraints().isEmpty());
        QCOMPARE(numbers.front(), QStringLiteral("n"));
        for (int i = 0; i < 250; ++i) {
            QCOMPARE(numbers[i + 1], QString::number(i));
            // The header is at index 0 of the list, so body row i is at i + 1. Row 0 is plain, row
            // 1 striped, and so on without a break at a seam.
            QCOMPARE(striped[i + 1], i % 2 == 1);
        }
    }

    // On screen a code line keeps its columns and a table's words stay whole,
    // however narrow the page; on paper both wrap to fit it.
    void wideContentWrapsOnPaperOnly() {
        // The word has no blank or dash to wrap at, so on paper it has to be broken inside.
        const QString word = QStringLiteral("generateKeyPairFromTheSeed");
        const QString markdown = "```\n" + QStringLiteral("code ").repeated(40) +
                                 "\n```\n\n| name | note |\n|---|---|\n| " + word + " | x |\n";
        for (const bool paper : {false, true}) {
            DocumentStyle style = DocumentStyle::fromPalette(QPalette());
            style.wrapsWideContent = paper;
            const MarkdownDocument built = buildMarkdownDocument(markdown, QString(), {}, style);
            QTextDocument& document = *built.document;
            // Narrower than both the code line and the word, so that something has to give: the
            // width of the page on screen, the lines on paper.
            document.setTextWidth(160);
            document.documentLayout()->documentSize();
            const QTextBlock code = document.findBlock(built.codeBlocks.front().start);
            QCOMPARE(code.layout()->lineCount() > 1, paper);
            const QTextCursor cell = document.find(word);
            const QTextLayout* lines = cell.block().layout();
            // After a search the cursor stands behind the match. One back is the last letter, the
            // length of the word back is the first; if they lie on different lines the word was
            // broken.
            QCOMPARE(lines->lineForTextPosition(cell.positionInBlock() - 1).lineNumber() !=
                         lines->lineForTextPosition(cell.positionInBlock() - int(word.size())).lineNumber(),
                     paper);
            QTextTable* table = tablesOf(document).front();
            // The same table must stick out on screen and fit on paper, so this check shows that
            // the wrapping really narrowed it.
            QCOMPARE(document.documentLayout()->frameBoundingRect(table).width() > 160, !paper);
        }
    }

    // Qt lays a text block out in one go: a long paragraph or code block goes
    // on in further blocks, with nothing lost or added at the seams.
    void longBlocksGoOnInFurtherBlocks_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("code");
        QString words;
        QString lines;
        for (int i = 0; i < 4000; ++i) {
            // Numbered words and lines make a lost or doubled piece at a seam show up in the
            // comparison.
            words += QStringLiteral("word%1 ").arg(i);
            lines += QStringLiteral("line %1;\n").arg(i);
        }
        // Takes off the last blank or line end, so that the expected text ends with a character a
        // reader sees.
        words.chop(1);
        lines.chop(1);
        QTest::newRow("paragraph") << words << words << false;
        QTest::newRow("code") << "```\n" + lines + "\n```\n" << lines << true;
        QTest::newRow("code in a list") << "- item\n\n  ```\n  " +
                                               QString(lines).replace(u'\n', QStringLiteral("\n  ")) + "\n  ```\n"
                                        << lines << true;
    }
    void longBlocksGoOnInFurtherBlocks() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        QFETCH(bool, code);
        const MarkdownDocument built = build(markdown);
        const QTextDocument& document = *built.document;
        const int start = document.find(text.left(6)).selectionEnd() - 6;
        QVERIFY(start >= 0);
        // A paragraph's seam falls after a space, a code block's at the end
        // of a line; either may begin a section, a paragraph after an empty
        // block of its own, code after a line in the block between the two.
        QString shown;
        for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < start + text.size();
             block = block.next()) {
            // A block of length 1 is one of the empty ones at a seam and adds nothing. In the
            // first block, anything before the start is cut off. A code block's end stands for the
            // end of a line, so a newline is put back; a paragraph's seam already has its space.
            if (block.length() > 1)
                shown +=
                    block.text().mid(std::max(0, start - block.position())) + (code ? QStringLiteral("\n") : QString());
        }
        // Code lines within one block are separated by the Unicode line separator, so they are
        // brought back to newlines before the comparison.
        shown.replace(QChar::LineSeparator, u'\n');
        QCOMPARE(shown.left(text.size()), text);
        const QTextBlock first = document.findBlock(start);
        const QTextBlock last = document.findBlock(start + int(text.size()));
        // The paragraph has 34889 characters. With fewer than 9 * 1024 to a block it takes at
        // least four blocks, which is a distance of three.
        QVERIFY(last.blockNumber() - first.blockNumber() >= 3);
        for (QTextBlock block = first; block.isValid() && block != last.next(); block = block.next())
            QVERIFY(block.length() < 9 * 1024);
        if (code) {
            // However many blocks the code is spread over, it is noted as one span, so that it can
            // be drawn and copied as one.
            QCOMPARE(built.codeBlocks.size(), size_t(1));
            QCOMPARE(built.codeBlocks.front().start, start);
            // To the end of its last line, over the joints of the sections it runs through.
            QCOMPARE(built.codeBlocks.front().end, document.find(text.right(9)).selectionEnd());
            // Reads the code back through its span. The result must be the source text exactly,
            // without the lines that the joints add to the document.
            QCOMPARE(codeBlockText(document, built.codeBlocks.front()), text);
        }
    }

    // Qt's layout cannot reach past 2^31 / 64 pixels: a document that would
    // be taller than the style allows at its width ends early, with a note,
    // between blocks, and lays out within the limit.
    void tooTallADocumentIsCutShort_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("wholeEnd");
        QString prose;
        QString pictures;
        for (int i = 0; i < 400; ++i) {
            prose += QStringLiteral("## Part %1\n\nSome words about part %1.\n\n```\ncode %1\nmore\n```\n\n").arg(i);
            pictures += QStringLiteral("## Part %1\n\n![10x400 Picture %1](p%1.png)\n\n").arg(i);
        }
        QTest::newRow("prose and code") << prose << QStringLiteral("code 399\u2028more");
        // The line separator shows that both code lines share the last block. For the pictures,
        // the last text is the placeholder character of the last one.
        QTest::newRow("tall pictures") << pictures << QStringLiteral("\ufffc");
    }
    void tooTallADocumentIsCutShort() {
        QFETCH(QString, markdown);
        QFETCH(QString, wholeEnd);
        DocumentStyle style = DocumentStyle::fromPalette(QPalette());
        style.textWidth = 600;
        // Far below the real limit, so that a few hundred parts are enough to pass it and the test
        // stays quick.
        style.tallestLayout = 20'000;
        // Spacers may follow the last text, so it walks back to the last block that has any.
        const auto lastText = [](const QTextDocument& document) {
            QTextBlock last = document.lastBlock();
            while (last.isValid() && last.text().isEmpty())
                last = last.previous();
            return last.text();
        };
        const MarkdownDocument cut = buildMarkdownDocument(markdown, QString(), {}, style);
        QCOMPARE(lastText(*cut.document), cutShortNotice());
        // The bounds on both sides show that the build stopped somewhere in the middle: it neither
        // gave up at once nor went through all 400 parts.
        QVERIFY(cut.headings.size() > 20 && cut.headings.size() < 400);
        cut.document->setTextWidth(600);
        const qreal height = cut.document->documentLayout()->documentSize().height();
        // The lower bound catches an estimate that cuts far too early, the upper one an estimate
        // that lets the layout pass the limit.
        QVERIFY2(height > 10'000 && height < 20'000, qPrintable(QString::number(height)));
        // Without a width there is no limit.
        style.textWidth = 0;
        const MarkdownDocument whole = buildMarkdownDocument(markdown, QString(), {}, style);
        QCOMPARE(whole.headings.size(), size_t(400));
        QCOMPARE(lastText(*whole.document), wholeEnd);
    }

    // Without a page height Qt's layout counts pages of 2^23 pixels, and a
    // line that crosses the end of one in the middle of a frame sends it into
    // a loop it never leaves. Documents taller than that are laid out to
    // their end whatever they hold, and a code block cut into sections keeps
    // its text as written.
    void documentsPastTheLayoutsPageLayOutToTheirEnd_data() {
        QTest::addColumn<QString>("markdown");
        QString pictures;
        // 2100 pictures of 4096 pixels make 8,601,600, just past the 8,388,608 that is 2^23, even
        // before any margins.
        for (int i = 0; i < 2100; ++i)
            pictures += QStringLiteral("![10x4096 Picture %1](p%1.png)\n\n").arg(i);
        QString code = QStringLiteral("```\n");
        for (int i = 0; i < 150'000; ++i)
            code += QString::number(i) + u'\n';
        code += QStringLiteral("```\n");
        QTest::newRow("tall pictures") << pictures;
        QTest::newRow("one long code block") << code;
        QTest::newRow("one long list") << QStringLiteral("- x\n").repeated(110'000);
    }
    void documentsPastTheLayoutsPageLayOutToTheirEnd() {
        QFETCH(QString, markdown);
        // Three times the size makes lines taller, so fewer of them are needed to pass the page.
        DocumentStyle style = DocumentStyle::fromPalette(QPalette()).zoomed(3);
        style.textWidth = 600;
        const MarkdownDocument built = buildMarkdownDocument(markdown, QString(), {}, style);
        font_coverage::loadFontsWithoutSearch(*built.document);
        built.document->setTextWidth(600);
        const qreal height = built.document->documentLayout()->documentSize().height();
        // Slightly more than 2^23, which proves that the layout really crossed the end of its
        // first page and did not stop before it.
        QVERIFY2(height > 8'400'000, qPrintable(QString::number(height)));
        // The last block has lines only if the layout went through to the end.
        QVERIFY(built.document->lastBlock().layout()->lineCount() > 0);
        if (!built.codeBlocks.empty()) {
            QCOMPARE(built.codeBlocks.size(), size_t(1));
            const QString text = codeBlockText(*built.document, built.codeBlocks.front());
            // Takes off the opening fence with its line end, four characters, and the line end
            // with the closing fence and its own, five more: nine in all.
            QCOMPARE(text, markdown.mid(4, markdown.size() - 9));
        }
    }

    // Qt lays each section of a long document out on its own, without the
    // margins of its first and last block, and the block it needs between two
    // sections is a line of its own in the document's text. Wherever the cut
    // falls around a table, a paragraph, a code block and two paragraphs after
    // it, they stand as far apart as where no cut falls near them, and the
    // code reads as written, on its own and in the document's text.
    void sectionCutsLeaveGapsAndCodeAsTheyAre_data() {
        QTest::addColumn<int>("fillers");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("uncut");
        // The first number of fillers, or for a cut inside the code the first
        // length of its first line, that puts a cut in each place.
        QHash<QString, std::pair<int, int>> found;
        // Builds one document and notes where its cut fell. The first find for a place is kept, so
        // the numbers in use do not depend on later tries.
        const auto look = [&found](int fillers, int shift) {
            const QString place = placeOfCut(build(cutFixture(fillers, shift)), shift);
            if (!found.contains(place))
                found.insert(place, {fillers, shift});
        };
        // Forty shifts with one filler move the cut through the code in small steps, to hit both a
        // blank line and a written one. The loop after it varies the fillers to reach the places
        // around the code.
        for (int shift = 0; shift < 40; ++shift)
            look(1, shift);
        for (int fillers = 2; fillers < 200; ++fillers)
            look(fillers, 0);
        // Where a place never came up, the -1 goes into the row, and the test then fails with a
        // message instead of quietly passing over that place.
        const int uncut = found.value(QStringLiteral("nowhere"), {-1, 0}).first;
        for (const char* place :
             {"before the table", "between the table and the paragraph", "between the paragraph and the code",
              "inside the code", "inside the code, at a blank line", "between the code and the paragraph",
              "between the paragraphs"}) {
            const auto [fillers, shift] = found.value(QString::fromLatin1(place), {-1, 0});
            QTest::newRow(place) << fillers << shift << uncut;
        }
    }
    void sectionCutsLeaveGapsAndCodeAsTheyAre() {
        QFETCH(int, fillers);
        QFETCH(int, shift);
        QFETCH(int, uncut);
        QVERIFY2(fillers >= 0 && uncut >= 0, "no number of fillers puts the cut there");
        const MarkdownDocument built = build(cutFixture(fillers, shift));
        // The code is read in two ways: through its span here, and from the plain text below,
        // where the block between two sections must not leave an extra line either.
        QCOMPARE(codeBlockText(*built.document, built.codeBlocks.front()), longCode(shift));
        QVERIFY(built.document->toPlainText().contains(longCode(shift)));
        const QList<qreal> gaps = gapsInTheStretch(built);
        // The measure is a document of the same parts with no cut in the stretch. Since only
        // differences between neighbouring parts are compared, the other number of fillers does
        // not matter.
        const QList<qreal> uncutGaps = gapsInTheStretch(build(cutFixture(uncut, 0)));
        for (qsizetype i = 0; i < gaps.size(); ++i)
            QCOMPARE(gaps[i], uncutGaps[i]);
    }

    // Qt's layout never ends on a document taller than it can count, nor on
    // a long stretch between frame edges past its first page. A document
    // says how narrow it may be laid out and stay clear of both; one that
    // could not reach them at a character to a line may be laid out at any width.
    // Where no installed font has Malayalam or Kannada, Qt would load every
    // installed family, for each font that meets such a letter, before it
    // draws a box: long enough to hold up the window. (With fonts for them,
    // there is nothing to search for either way.)
    void lettersNoFontShowsAreNotSearchedFor_data() {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("prose") << QStringLiteral("A letter \u0D06, and \u0CAB in a line.");
        QTest::newRow("code") << QStringLiteral("```\n<p>&quot; \u0D06 \u0CAB</p>\n```");
        QTest::newRow("heading and emphasis") << QStringLiteral("# \u0D06 \u0CAB\n\n*\u0D06*, **\u0CAB**!");
        QTest::newRow("table") << QStringLiteral("| a | b |\n|---|---|\n| \u0D06 \u0CAB | x |");
        // The letters are not in the source but come from references, one hexadecimal and one
        // decimal; 3243 is 0xCAB. They appear only after decoding, so looking through the source
        // text would not find them.
        QTest::newRow("entities") << QStringLiteral("&#xD06;, &#3243; and more");
    }
    void lettersNoFontShowsAreNotSearchedFor() {
        QFETCH(QString, markdown);
        // Must be set before anything is laid out, as it acts on messages that come after it. The
        // search shows itself by this warning, so a row fails as soon as the message appears.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenType support missing")));
        // Qt keeps what it found for a font: each row has fonts of its own.
        static int row = 0;
        ++row;
        // Sizes differ from row to row: the first uses 1.07, the second 1.14. With a size that was
        // used before, Qt would answer from what it keeps, and the row would prove nothing.
        const DocumentStyle style = DocumentStyle::fromPalette(QPalette()).zoomed(1.0 + 0.07 * row);
        const MarkdownDocument built = buildMarkdownDocument(markdown, QString(), {}, style);
        // Has to come before the text width is set and the size asked for, because the layout is
        // what makes Qt look for fonts.
        font_coverage::loadFontsWithoutSearch(*built.document);
        built.document->setTextWidth(600);
        built.document->documentLayout()->documentSize();
        const QString text = built.document->toPlainText();
        QVERIFY(text.contains(QChar(0x0D06)) && text.contains(QChar(0x0CAB)));

        QFont font = style.monoFont;
        // The source view needs fresh fonts too, hence a pixel size that grows with the row,
        // starting at 10.
        font.setPixelSize(9 + row);
        const SourceDocument source = buildSourceDocument(markdown.toUtf8(), font, 1e9);
        font_coverage::loadFontsWithoutSearch(*source.document);
        source.document->setTextWidth(600);
        source.document->documentLayout()->documentSize();
        QCOMPARE(source.document->toPlainText(), markdown);
    }

    void aDocumentSaysHowNarrowItMayBeLaidOut_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("hasNarrowest");
        const QString paragraph = QString(QStringLiteral("Words that wrap in a narrow view. ")).repeated(20) + u'\n';
        QString prose;
        for (int i = 0; i < 300; ++i)
            prose += QStringLiteral("## Part %1\n\n").arg(i) + paragraph + u'\n' + paragraph + u'\n';
        // A paragraph has 680 characters, and 600 of them make the document long enough to get
        // into trouble when lines become very short. Its first 20,000 characters are not enough
        // for that.
        QTest::newRow("long prose") << prose << true;
        QTest::newRow("a short document") << prose.left(20'000) << false;
    }
    void aDocumentSaysHowNarrowItMayBeLaidOut() {
        QFETCH(QString, markdown);
        QFETCH(bool, hasNarrowest);
        DocumentStyle style = DocumentStyle::fromPalette(QPalette()).zoomed(3);
        style.textWidth = 900;
        const MarkdownDocument built = buildMarkdownDocument(markdown, QString(), {}, style);
        if (!hasNarrowest) {
            // Zero means that there is no lower bound, so the view may take any width.
            QCOMPARE(built.narrowestWidth, 0.0);
            return;
        }
        // Bounds on both sides: the width must be a real restriction, yet smaller than the width
        // the document was built for, or the document could not be shown at that one either.
        QVERIFY2(built.narrowestWidth > 100 && built.narrowestWidth < 900,
                 qPrintable(QString::number(built.narrowestWidth)));
        // Lays the document out at the very width it names, the worst case it allows. That this
        // comes to an end is already part of the test.
        built.document->setTextWidth(built.narrowestWidth);
        const qreal height = built.document->documentLayout()->documentSize().height();
        QVERIFY(built.document->lastBlock().layout()->lineCount() > 0);
        // Within the first page, or in sections short enough to cross its end.
        QVERIFY2(height < layoutPagePixels || tallestStretch(*built.document) < 65'536,
                 qPrintable(QString::number(height)));
    }

    // Inline code is noted for its background, with room for it on both
    // sides: after the character before it and after its own last one.
    void inlineCodeLeavesRoomForItsBackground() {
        const MarkdownDocument built = build("Call `run()` or *`stop`* now.");
        QCOMPARE(built.inlineCode.size(), size_t(2));
        const QTextDocument& document = *built.document;
        for (const InlineCodeSpan& span : built.inlineCode) {
            QTextCursor at(const_cast<QTextDocument*>(&document));
            // One past the start, so that the format read is that of the first character of the
            // code.
            at.setPosition(span.start + 1);
            const qreal room = inlineCodePadding(at.charFormat());
            QVERIFY(room > 0);
            at.setPosition(span.start); // the format of the character before
            // Letter spacing is added after a character. To get room before the code, the
            // character in front of it has to carry the spacing.
            QCOMPARE(at.charFormat().fontLetterSpacing(), room);
            at.setPosition(span.end);
            QCOMPARE(at.charFormat().fontLetterSpacing(), room);
            // The last but one character of the code must have none, or the letters of the code
            // itself would be spread apart.
            at.setPosition(span.end - 1);
            QCOMPARE(at.charFormat().fontLetterSpacing(), 0.0);
        }
        // The span begins at the code's first letter, without the room or the backticks.
        QCOMPARE(document.toPlainText().mid(built.inlineCode[0].start, 5), QStringLiteral("run()"));
    }

    // Qt sets a block right after a frame at the frame's bottom margin alone,
    // and a frame after a block at its own top margin: a heading or a code
    // block after a table keeps its room above, a paragraph before a table
    // its room below.
    void blocksAroundATableKeepTheirRoom_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("above");
        const QString table = QStringLiteral("| a |\n|---|\n| b |\n\n");
        QTest::newRow("heading after") << table + "# Heading"
                                       << "Heading" << false;
        QTest::newRow("code after") << table + "```\ncode\n```"
                                    << "code" << false;
        QTest::newRow("paragraph before") << "Text.\n\n" + table << "Text." << true;
        QTest::newRow("heading before") << "## Heading\n\n" + table << "Heading" << true;
    }
    void blocksAroundATableKeepTheirRoom() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        // True when the block stands above the table. It decides which row is measured and which
        // margin and padding count.
        QFETCH(bool, above);
        const MarkdownDocument built = build(markdown);
        QTextDocument& document = *built.document;
        document.setTextWidth(600);
        const QTextTable* table = tablesOf(document).front();
        QAbstractTextDocumentLayout* layout = document.documentLayout();
        const QTextBlock block = document.find(text).block();
        const QRectF cell = layout->blockBoundingRect(
            document.findBlock(table->cellAt(above ? 0 : table->rows() - 1, 0).firstPosition()));
        const QRectF next = layout->blockBoundingRect(block);
        // The distance between the two boxes, taken in the direction in which they follow each
        // other, so it is positive either way.
        const qreal gap = above ? cell.top() - next.bottom() : next.top() - cell.bottom();
        // The margin, and inside the table the cell's padding.
        const QTextTableCellFormat padded =
            table->cellAt(above ? 0 : table->rows() - 1, 0).format().toTableCellFormat();
        // Both parts are needed: the block's margin lies outside the table and the padding inside
        // it, and the measured gap runs through both, up to the cell's text.
        const qreal wanted = above ? block.blockFormat().bottomMargin() + padded.topPadding()
                                   : block.blockFormat().topMargin() + padded.bottomPadding();
        QVERIFY2(gap >= wanted, qPrintable(QStringLiteral("%1 from the table, %2 wanted").arg(gap).arg(wanted)));
    }

    void tableAlignmentAndStripes() {
        const MarkdownDocument built = build("| l | c | r |\n|:--|:-:|--:|\n| 1 | 2 | 3 |");
        const QList<QTextTable*> tables = tablesOf(*built.document);
        QVERIFY(!tables.isEmpty());
        QTextTable* table = tables.front();
        QCOMPARE(table->rows(), 2);
        const Qt::Alignment expected[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 2; ++row) {
                const QTextBlock block = built.document->findBlock(table->cellAt(row, column).firstPosition());
                // The mask leaves out the vertical part of the alignment, which would make the
                // comparison fail without saying anything about the column.
                QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, expected[column]);
            }
        }
        // Body rows are striped from the second on.
        const MarkdownDocument rows = build("| h |\n|---|\n| 1 |\n| 2 |");
        const QTextTable* striped = tablesOf(*rows.document).front();
        // Row 0 is the header and row 1 the first body row, which stays plain; the stripes begin
        // with row 2.
        QCOMPARE(striped->cellAt(1, 0).format().background().style(), Qt::NoBrush);
        QVERIFY(striped->cellAt(2, 0).format().background().style() != Qt::NoBrush);
    }

    void mathBecomesAnImage_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("formulas");
        QTest::newRow("inline and display") << "Area $\\pi r^2$ and $$\\frac{a}{b}$$" << 2;
        QTest::newRow("math fence") << "```math\n\\begin{pmatrix} a & b \\\\\n c & d \\end{pmatrix}\n```" << 1;
        // Backticks inside the dollar signs are part of the delimiter, so neither may be left in
        // the text. Read as code, this would give no picture at all.
        QTest::newRow("inline math in backticks") << "Area $`\\pi r^2`$ here" << 1;
    }
    void mathBecomesAnImage() {
        QFETCH(QString, markdown);
        QFETCH(int, formulas);
        const MarkdownDocument built = build(markdown);
        QVERIFY(!built.document->toPlainText().contains(u'$'));
        QVERIFY(!built.document->toPlainText().contains(u'`'));
        int images = 0;
        for (QTextBlock block = built.document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (!f.isImageFormat())
                    continue;
                ++images;
                // The picture is kept in the document under the name in the format. A name without
                // a resource would show nothing, so both are checked.
                const QVariant image =
                    built.document->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()));
                QVERIFY(!image.value<QImage>().isNull());
                QVERIFY(f.toImageFormat().width() > 0);
            }
        }
        QCOMPARE(images, formulas);
        QVERIFY(built.images.empty()); // formulas are not images to load
    }

    // An equation's tag stands at the right edge of the column at any width,
    // and the formula stays centred on the column, as numbered equations go.
    void equationTagSitsAtTheRightEdge_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 420;
        QTest::newRow("wide") << 900;
    }
    void equationTagSitsAtTheRightEdge() {
        QFETCH(int, width);
        const MarkdownDocument built = build(QStringLiteral("Before.\n\n$$x + y = z \\tag{1.2}$$\n\nAfter."));
        QTextDocument& document = *built.document;
        document.setTextWidth(width);
        QTextBlock equation;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block.text().contains(QChar::ObjectReplacementCharacter))
                equation = block;
        }
        QVERIFY(equation.isValid());
        // The command must not appear as text: what it holds is drawn, not written into the
        // document.
        QVERIFY(!document.toPlainText().contains(QStringLiteral("tag")));

        // The ink of the equation's line, column by column.
        const QRectF line = document.documentLayout()->blockBoundingRect(equation);
        // As high as the bottom of the equation's line, because the document is drawn at its own
        // coordinates and nothing below is needed.
        QImage image(width, int(std::ceil(line.bottom())), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The block around the painter ends the painting before the pixels are read.
            QPainter painter(&image);
            document.drawContents(&painter, QRectF(0, line.top(), width, line.height()));
        }
        std::vector<bool> inked(size_t(width), false);
        for (int y = int(line.top()); y < image.height(); ++y) {
            for (int x = 0; x < width; ++x) {
                // Takes only fairly dark pixels as ink, so that the pale edges of smoothed glyphs
                // do not widen the measured columns.
                if (qGray(image.pixel(x, y)) < 160)
                    inked[size_t(x)] = true;
            }
        }
        const auto first = std::find(inked.begin(), inked.end(), true) - inked.begin();
        // From the reverse search back to a forward index: ink last at column 415 gives a distance
        // of 416 to the reverse end, and one less is 415.
        const auto last = inked.rend() - std::find(inked.rbegin(), inked.rend(), true) - 1;
        // The formula ends where the widest gap before the tag begins.
        qsizetype gapStart = 0, gapLength = 0;
        // `run` counts blank columns in a row. With blanks from 10 to 14, at x = 14 it is 5 and
        // the start is 14 - 5 + 1 = 10. Of two equal gaps the left one stays, because only a
        // longer one replaces it.
        for (qsizetype x = first, run = 0; x <= last; ++x) {
            run = inked[size_t(x)] ? 0 : run + 1;
            if (run > gapLength) {
                gapLength = run;
                gapStart = x - run + 1;
            }
        }
        const qreal margin = document.documentMargin();
        QVERIFY2(std::abs(qreal(last) - (width - margin)) <= 3, qPrintable(QString::number(last)));
        // The room around the plus and the equals sign is a gap as well. The widest one must be
        // clearly wider than a space, so that it is the one before the tag.
        QVERIFY(gapLength > 10);
        // The column before the gap is the formula's last, so this is the middle of the formula
        // alone. With the tag counted in, the middle would lie further right.
        const qreal formulaMiddle = (first + gapStart - 1) / 2.0;
        QVERIFY2(std::abs(formulaMiddle - width / 2.0) <= 3, qPrintable(QString::number(formulaMiddle)));
    }

    void links_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<uint>("color");
        QTest::addColumn<bool>("medium");
        // The kinds go through the table as plain integers and are compared as such in the test.
        const int markdown = int(LinkType::markdown);
        const int external = int(LinkType::external);
        const int anchor = int(LinkType::anchor);
        QTest::newRow("markdown file") << "[Guide](guide.md)"
                                       << "guide.md"
                                       << "Guide" << markdown << 0xFF2196F3u << true;
        QTest::newRow("web page") << "[Site](https://example.org/a?b=1#c)"
                                  << "https://example.org/a?b=1#c"
                                  << "Site" << external << 0xFFF44336u << false;
        // An address on the home host counts as a document and gets the same look as a Markdown
        // file, although it is a web address.
        QTest::newRow("home site") << "[Home](https://quorlin.app/)"
                                   << "https://quorlin.app/"
                                   << "Home" << markdown << 0xFF2196F3u << true;
        QTest::newRow("known anchor") << "[Top](#top)"
                                      << "#top"
                                      << "Top" << anchor << 0xFF4FC3F7u << false;
        // Still an anchor by kind; only the colour tells that it leads nowhere.
        QTest::newRow("anchor leading nowhere") << "[Gone](#gone)"
                                                << "#gone"
                                                << "Gone" << anchor << 0xFFBDBDBDu << false;
        QTest::newRow("entity and escape decoded, nothing else") << "[E](a&amp;b\\_c.md)"
                                                                 << "a&b_c.md"
                                                                 << "E" << markdown << 0xFF2196F3u << true;
        // Capitals, dots and percent signs stay as written. The address is later compared as text,
        // so any tidying would make it a different one.
        QTest::newRow("never normalised") << "[Odd](HTTP://Example.COM/a/../b%20c)"
                                          << "HTTP://Example.COM/a/../b%20c"
                                          << "Odd" << external << 0xFFF44336u << false;
        QTest::newRow("relative stays relative") << "[Up](../up/doc.md)"
                                                 << "../up/doc.md"
                                                 << "Up" << markdown << 0xFF2196F3u << true;
        QTest::newRow("blank in pointy brackets") << "[Sp](<my file.md>)"
                                                  << "my file.md"
                                                  << "Sp" << markdown << 0xFF2196F3u << true;
        QTest::newRow("autolink") << "<https://x.org/p>"
                                  << "https://x.org/p"
                                  << "https://x.org/p" << external << 0xFFF44336u << false;
        // The scheme is added to the address, while the reader sees only what was written.
        QTest::newRow("mail autolink") << "<a@b.co>"
                                       << "mailto:a@b.co"
                                       << "a@b.co" << external << 0xFFF44336u << false;
        QTest::newRow("styled text") << "[**bold** link](x.md)"
                                     << "x.md"
                                     << "bold link" << markdown << 0xFF2196F3u << true;
    }
    void links() {
        QFETCH(QString, markdown);
        QFETCH(QString, address);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(uint, color);
        QFETCH(bool, medium);
        LinkStyling styling;
        // One anchor is known, so the rows with "#top" and "#gone" differ in nothing but the
        // answer of this function.
        styling.isValidAnchor = [](const QString& anchor) { return anchor == u"#top"; };
        // Words on both sides show that the link's format begins and ends exactly at its text. A
        // base is given on purpose: links must keep their relative addresses in spite of it.
        const MarkdownDocument built =
            build(QStringLiteral("Before ") + markdown + QStringLiteral(" after"), "https://h.org/d/page.md", styling);
        QCOMPARE(built.links.size(), size_t(1));
        const LinkSpan& link = built.links.front();
        QCOMPARE(link.address, address);
        QCOMPARE(link.text, text);
        QCOMPARE(int(link.type), type);
        QCOMPARE(textBetween(*built.document, link.start, link.end), text);
        // Goes through the link character by character, since it may consist of several runs; in
        // the styled row the bold part must have the same colour and address as the rest.
        for (int position = link.start; position < link.end; ++position) {
            const QTextCharFormat f = formatAt(*built.document, position);
            QCOMPARE(f.foreground().color().rgba(), QRgb(color));
            QCOMPARE(f.fontWeight() == QFont::Medium, medium);
            QVERIFY(!f.fontUnderline());
            QCOMPARE(f.anchorHref(), address);
        }
        // The blank after the link must not be part of it, or a click beside the text would follow
        // it.
        QVERIFY(!formatAt(*built.document, link.end).isAnchor());
    }

    void linkTitles_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("title");
        // Entities in a title are decoded as they are in text. The other rows cover the remaining
        // ways to give one: a definition elsewhere, an HTML attribute, and none, which is an empty
        // string.
        QTest::newRow("Markdown link") << "[a](x.md \"The &amp; title\")"
                                       << "The & title";
        QTest::newRow("reference link") << "[a][r]\n\n[r]: x.md 'Kept'"
                                        << "Kept";
        QTest::newRow("HTML link") << "<a href=\"x.md\" title=\"Tip\">a</a>"
                                   << "Tip";
        QTest::newRow("none") << "[a](x.md)"
                              << "";
    }
    void linkTitles() {
        QFETCH(QString, markdown);
        QFETCH(QString, title);
        const MarkdownDocument built = build(markdown);
        QCOMPARE(built.links.size(), size_t(1));
        QCOMPARE(built.links.front().title, title);
    }

    // Each block takes its direction from its first letter of a strong
    // direction: one written right to left is laid out and aligned from the
    // right, its list marker and quote bar there too, and a table whose header
    // begins so has its first column on the right.
    void blocksWrittenRightToLeft() {
        const QString markdown =
            QStringLiteral("# \u05db\u05d5\u05ea\u05e8\u05ea\n\n"
                           "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645.\n\n"
                           "- \u0639\u0646\u0635\u0631\n  - \u0645\u062a\u062f\u0627\u062e\u0644\n\n"
                           "> \u0627\u0642\u062a\u0628\u0627\u0633\n\n"
                           "| \u0627\u0644\u0627\u0633\u0645 | 2 |\n|---|---:|\n| \u0639\u0644\u064a | 3 |\n\n"
                           "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 with English.\n\n"
                           "English with \u0627\u0644\u0639\u0631\u0628\u064a\u0629.\n\n"
                           "> English quote\n");
        const MarkdownDocument built = build(markdown);
        QTextDocument& document = *built.document;
        document.setTextWidth(600);
        document.documentLayout()->documentSize();
        // Checks the direction noted in the format and then where the first line really stands,
        // since a format alone does not show that the layout followed it. Text within 60 pixels of
        // an edge counts as standing there, which leaves room for the indent of lists and quotes.
        const auto check = [&](const QString& start, bool rightToLeft) {
            const QTextBlock block = document.find(start).block();
            QVERIFY2(block.isValid(), qPrintable(start));
            QCOMPARE(block.blockFormat().layoutDirection() == Qt::RightToLeft, rightToLeft);
            // Which edge the text stands at.
            const QRectF box = document.documentLayout()->blockBoundingRect(block);
            const QTextLine line = block.layout()->lineAt(0);
            const qreal textLeft = line.naturalTextRect().left();
            const qreal textRight = line.naturalTextRect().right();
            if (!document.find(start).currentTable())
                QVERIFY2(rightToLeft ? textRight > box.width() - 60 : textLeft < 60,
                         qPrintable(start + QString::number(textLeft) + u' ' + QString::number(textRight)));
        };
        check(QStringLiteral("\u05db\u05d5\u05ea"), true);
        check(QStringLiteral("\u0645\u0631\u062d"), true);
        check(QStringLiteral("\u0639\u0646\u0635\u0631"), true);
        check(QStringLiteral("\u0645\u062a\u062f"), true);
        check(QStringLiteral("\u0627\u0642\u062a"), true);
        // Mixed text goes by its first strong letter: this paragraph begins in Arabic and is right
        // to left, while the next one begins in English and is not.
        check(QStringLiteral("\u0627\u0644\u0639\u0631\u0628\u064a\u0629 with"), true);
        check(QStringLiteral("English with"), false);
        check(QStringLiteral("English quote"), false);
        // The nested item stands further in from the right than its parent.
        const auto rightEdge = [&](const QString& start) {
            const QTextBlock block = document.find(start).block();
            return document.documentLayout()->blockBoundingRect(block).left() +
                   block.layout()->lineAt(0).naturalTextRect().right();
        };
        // Being nested moves an item away from its starting edge, which is the right one here, so
        // its right end must have a smaller x.
        QVERIFY(rightEdge(QStringLiteral("\u0645\u062a\u062f")) <
                rightEdge(QStringLiteral("\u0639\u0646\u0635\u0631")) - 10);
        QVERIFY(rightEdge(QStringLiteral("\u0639\u0646\u0635\u0631")) < 600 - 10); // room for the bullet
        // The order of the spans follows the document: the Arabic quote comes first and the
        // English one last.
        QCOMPARE(built.quotes.size(), size_t(2));
        QVERIFY(built.quotes[0].rightToLeft);
        QVERIFY(!built.quotes[1].rightToLeft);
        // The table is mirrored and stands at the right.
        QTextTable* table = document.find(QStringLiteral("\u0627\u0644\u0627\u0633\u0645")).currentTable();
        QVERIFY(table);
        // Qt is given the columns in reverse: the column written first has index 1, on the right,
        // and the second has index 0.
        QCOMPARE(document.findBlock(table->cellAt(0, 1).firstPosition()).text(),
                 QStringLiteral("\u0627\u0644\u0627\u0633\u0645"));
        QCOMPARE(document.findBlock(table->cellAt(1, 0).firstPosition()).text(), QStringLiteral("3"));
        QCOMPARE(document.findBlock(table->cellAt(1, 1).firstPosition()).text(), QStringLiteral("\u0639\u0644\u064a"));
        QCOMPARE(table->format().alignment(), Qt::AlignRight);
        // An alignment written for a column holds in either direction.
        QVERIFY(document.findBlock(table->cellAt(1, 0).firstPosition()).blockFormat().alignment() & Qt::AlignRight);
    }

    // A document written left to right is built as before: no block is given a direction.
    void leftToRightDocumentsTakeNoDirection() {
        const MarkdownDocument built = build(
            "# A\n\ntext \u0627\u0644\u0639\u0631\u0628\u064a\u0629\n\n- a\n\n> q\n\n| a | b |\n|---|---|\n| 1 | 2 |");
        // Asks whether the property is set at all and not for its value, since an unset direction
        // would read as left to right too. The Arabic word inside the second paragraph must not
        // set it either.
        for (QTextBlock block = built.document->begin(); block.isValid(); block = block.next())
            QVERIFY(!block.blockFormat().hasProperty(QTextFormat::LayoutDirection));
        QVERIFY(!built.quotes.front().rightToLeft);
    }

    void hoveredAddressDarkensEveryLinkWithIt() {
        LinkStyling styling;
        // Hovering goes by address and not by position, so both links to this address change,
        // while the one to another file stays as it is.
        styling.hoveredLink = QStringLiteral("x.md");
        const MarkdownDocument built = build("[a](x.md) and [b](x.md) but [c](y.md) or [d](#nowhere)", {}, styling);
        QCOMPARE(built.links.size(), size_t(4));
        const auto colorOf = [&](const LinkSpan& link) { return formatAt(*built.document, link.start); };
        QCOMPARE(colorOf(built.links[0]).foreground().color().rgba(), QRgb(0xFF1976D2));
        QVERIFY(colorOf(built.links[0]).fontUnderline());
        QCOMPARE(colorOf(built.links[1]).foreground().color().rgba(), QRgb(0xFF1976D2));
        QVERIFY(colorOf(built.links[1]).fontUnderline());
        QCOMPARE(colorOf(built.links[2]).foreground().color().rgba(), QRgb(0xFF2196F3));
        QVERIFY(!colorOf(built.links[2]).fontUnderline());
        // Expected in the grey of an anchor that leads nowhere; hovering another link does not
        // touch it.
        QCOMPARE(colorOf(built.links[3]).foreground().color().rgba(), QRgb(0xFFBDBDBD));

        // The hover-dependent parts of every kind, for restyling in place.
        QCOMPARE(linkStateFormat(LinkType::external, true, true, {}).foreground().color().rgba(), QRgb(0xFFD32F2F));
        QCOMPARE(linkStateFormat(LinkType::anchor, true, true, {}).foreground().color().rgba(), QRgb(0xFF29B6F6));
        // An anchor that leads nowhere darkens under the pointer as well, from the light grey
        // above to a darker one.
        QCOMPARE(linkStateFormat(LinkType::anchor, true, false, {}).foreground().color().rgba(), QRgb(0xFF757575));
        QVERIFY(!linkStateFormat(LinkType::anchor, false, false, {}).fontUnderline());
    }

    void images_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("alt");
        QTest::addColumn<QSize>("size");
        QTest::newRow("relative, resolved") << "![Logo](img/logo.png)"
                                            << "https://h.org/docs/img/logo.png"
                                            << "Logo" << QSize();
        // A size at the start of the description is taken out of it, so the text a reader gets is
        // what follows. The next row shows that blanks around the x make it plain text.
        QTest::newRow("requested size") << "![120x80 Small one](../a.png)"
                                        << "https://h.org/a.png"
                                        << "Small one" << QSize(120, 80);
        QTest::newRow("blanks around the x: no size") << "![120 x 80 Wide](a.png)"
                                                      << "https://h.org/docs/a.png"
                                                      << "120 x 80 Wide" << QSize();
        QTest::newRow("data address untouched") << "![](data:image/png;base64,AAAA)"
                                                << "data:image/png;base64,AAAA"
                                                << "" << QSize();
        // The description is plain text even when it has styling, and the link around the picture
        // takes it as its own text.
        QTest::newRow("inside a link") << "[![Alt *x*](i.png)](page.md)"
                                       << "https://h.org/docs/i.png"
                                       << "Alt x" << QSize();
    }
    void images() {
        QFETCH(QString, markdown);
        QFETCH(QString, address);
        QFETCH(QString, alt);
        QFETCH(QSize, size);
        const MarkdownDocument built = build(markdown, "https://h.org/docs/guide.md");
        QCOMPARE(built.images.size(), size_t(1));
        const ImageSpan& image = built.images.front();
        QCOMPARE(image.address, address);
        QCOMPARE(image.altText, alt);
        // A default QSize is invalid and stands for no requested size, which is how the rows
        // without one are written.
        QCOMPARE(image.requestedSize.value_or(QSize()), size);
        const QTextCharFormat f = formatAt(*built.document, image.position);
        QVERIFY(f.isImageFormat());
        QCOMPARE(f.toImageFormat().name(), imageResourceName(0));
        // Until the picture is loaded its place has to have some size: the requested one if there
        // is one, otherwise that of the placeholder.
        const QSize shown = size.isValid() ? size : imagePlaceholderSize(image);
        QCOMPARE(QSizeF(f.toImageFormat().width(), f.toImageFormat().height()), QSizeF(shown));
        if (!built.links.empty())
            QCOMPARE(built.links.front().text, alt);
    }

    void sourceLinesLandOnTheirBlocks() {
        const QString markdown = "# Title\n"         // 1
                                 "\n"                // 2
                                 "Para\n"            // 3
                                 "more\n"            // 4
                                 "\n"                // 5
                                 "```\n"             // 6
                                 "code1\n"           // 7
                                 "  code2\n"         // 8
                                 "```\n"             // 9
                                 "\n"                // 10
                                 "- item\n"          // 11
                                 "\n"                // 12
                                 "> ## Quoted\n"     // 13
                                 "\n"                // 14
                                 "## *Sub* title\n"; // 15
        const MarkdownDocument built = build(markdown);
        QStringList seen;
        int previousLine = 0;
        for (const SourceLinePosition& entry : built.sourceLines) {
            // Lines may repeat but not go back, so the list can be searched as a sorted one.
            QVERIFY(entry.line >= previousLine);
            previousLine = entry.line;
            // The line of text from the entry's place: code lines share a
            // block, which is noted at its first line.
            const QTextBlock block = built.document->findBlock(entry.position);
            seen << QStringLiteral("%1:%2")
                        .arg(entry.line)
                        .arg(visibleText(block).mid(entry.position - block.position()).section(u'/', 0, 0));
        }
        // A paragraph of two lines is noted once, at its first. Code is noted at the first line of
        // its content, 7, and not at the fence on 6. Quotes and emphasis do not shift the place of
        // a heading.
        QCOMPARE(seen, (QStringList{"1:Title", "3:Para more", "7:code1", "11:item", "13:Quoted", "15:Sub title"}));
    }

    void linkKinds_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("type");
        const int markdown = int(LinkType::markdown);
        const int external = int(LinkType::external);
        QTest::newRow("anchor") << "#intro" << int(LinkType::anchor);
        QTest::newRow("suffix in capitals") << "Guide.MD" << markdown;
        QTest::newRow(".markdown") << "notes.markdown" << markdown;
        // A name without a dot or a slash is taken for a document, while the relative path two
        // rows further down is not.
        QTest::newRow("bare name") << "readme" << markdown;
        QTest::newRow("about:markdown") << "about:markdown" << markdown;
        QTest::newRow("about:blank") << "about:blank" << markdown;
        QTest::newRow("relative path") << "docs/page" << external;
        QTest::newRow("web page") << "page.html" << external;
        // The suffix has to end the whole address, so a fragment after it makes the link external.
        QTest::newRow("suffix before a fragment") << "guide.md#setup" << external;
        // Without an exception this would pass for a bare name like "readme".
        QTest::newRow("http alone") << "http" << external;
        QTest::newRow("home host, any path") << "https://quorlin.app/download" << markdown;
        // The home prefix has to begin the host. The row after it shows that a leading www is
        // accepted when no scheme is written.
        QTest::newRow("home prefix not at the start of the host") << "https://www.quorlin.app/x" << external;
        QTest::newRow("www without a scheme") << "www.quorlin.app/page" << markdown;
        QTest::newRow("other www") << "www.example.org" << external;
        // The home host after the @ does not count, because this is a mail address and not a page.
        QTest::newRow("mail") << "mailto:someone@quorlin.app" << external;
        QTest::newRow("unparsable address") << "https://[broken/x" << external;
    }
    void linkKinds() {
        QFETCH(QString, address);
        QFETCH(int, type);
        QCOMPARE(int(identifyLinkType(address, QStringLiteral("quorlin."))), type);
    }

    void resolveImageAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("resolved");
        const QString web = QStringLiteral("https://h.org:8080/docs/guide.md");
        const QString asset = QStringLiteral("asset://assets/markdown/welcome.md");
        const QString file = QStringLiteral("file:///Users/me/notes/a.md");
        QTest::newRow("web, beside the file") << "img/logo.png" << web << "https://h.org:8080/docs/img/logo.png";
        QTest::newRow("web, from the root") << "/a.png" << web << "https://h.org:8080/a.png";
        QTest::newRow("web, one up") << "../a.png" << web << "https://h.org:8080/a.png";
        // On the web, going up stops at the root, so the third step changes nothing. For assets it
        // is different: two steps use up both folders and the third stays in the result as "..".
        QTest::newRow("web, above the root") << "../../../a.png" << web << "https://h.org:8080/a.png";
        // A last segment without a dot is taken for a directory and kept, as in "guide/intro". In
        // the next row "2.0" has a dot, so it counts as a file and is replaced.
        QTest::newRow("web, directory-like last segment") << "a.png"
                                                          << "https://h.org/guide/intro"
                                                          << "https://h.org/guide/intro/a.png";
        QTest::newRow("web, dotted last segment is a file") << "a.png"
                                                            << "https://h.org/guide/2.0"
                                                            << "https://h.org/guide/a.png";
        // Query and fragment of the base stay on the result, as do user and port. Ordinary
        // resolving of relative addresses would drop the first two.
        QTest::newRow("web, query kept") << "a.png"
                                         << "https://h.org/d/g.md?v=2"
                                         << "https://h.org/d/a.png?v=2";
        QTest::newRow("web, fragment and user kept") << "a.png"
                                                     << "https://u@h.org:81/d/x.md#top"
                                                     << "https://u@h.org:81/d/a.png#top";
        QTest::newRow("web, no path") << "a.png"
                                      << "https://h.org"
                                      << "https://h.org/a.png";
        // Blank and question mark are escaped. Left as it is, the question mark would begin a
        // query and cut the file name short.
        QTest::newRow("web, encoded") << "a b?.png"
                                      << "https://h.org/d/"
                                      << "https://h.org/d/a%20b%3F.png";
        QTest::newRow("asset, beside") << "pics/a.png" << asset << "asset://assets/markdown/pics/a.png";
        QTest::newRow("asset, up") << "../a.png" << asset << "asset://assets/a.png";
        // The leading slash goes back to the root of the assets, so the folders of the base are
        // dropped.
        QTest::newRow("asset, rooted") << "/a.png" << asset << "asset://a.png";
        QTest::newRow("asset, too far up") << "../../../a.png" << asset << "asset://../a.png";
        QTest::newRow("asset, dots skipped") << "./x/./a.png" << asset << "asset://assets/markdown/x/a.png";
        QTest::newRow("file, beside") << "b.png" << file << "file:///Users/me/notes/b.png";
        QTest::newRow("file, absolute path") << "/tmp/c.png" << file << "file:///tmp/c.png";
        QTest::newRow("file, up") << "../b.png" << file << "file:///Users/me/b.png";
        // A fragment points into the document itself and stays as it is, even with a web base.
        QTest::newRow("fragment alone") << "#x" << web << "#x";
        QTest::newRow("built-in page") << "a.png"
                                       << "about:blank"
                                       << "a.png";
        // Without a usable base the address comes back unchanged; the built-in pages and the
        // unparsable base behave the same way.
        QTest::newRow("no base") << "a.png"
                                 << ""
                                 << "a.png";
        QTest::newRow("quorlin page") << "a.png"
                                      << "quorlin:welcome"
                                      << "a.png";
        QTest::newRow("unparsable base") << "a.png"
                                         << "http://[oops/x.md"
                                         << "a.png";
    }
    void resolveImageAddress() {
        QFETCH(QString, address);
        QFETCH(QString, base);
        QFETCH(QString, resolved);
        QCOMPARE(resolveRelativeUrl(address, base), resolved);
    }

    // A build told to stop ends early with the part it has made.
    void cancelledBuildStopsEarly() {
        const QString markdown = QString(QStringLiteral("A paragraph of words.\n\n")).repeated(5000);
        // Set before the build begins, so the builder has to notice it at one of its first checks.
        // That makes the result independent of timing.
        const std::atomic<bool> cancelled{true};
        const MarkdownDocument stopped = buildMarkdownDocument(markdown, QString(), LinkStyling{},
                                                               DocumentStyle::fromPalette(QPalette()), &cancelled);
        QVERIFY(stopped.document->blockCount() < 10);
        // The same text built without the flag has thousands of blocks, so the small number above
        // comes from stopping and not from the text.
        QCOMPARE(build(markdown).document->blockCount() > 4000, true);
    }

    // A document built on a worker thread and handed over lays out exactly as
    // one built here: the same fonts are found on both threads.
    void documentBuiltOnAWorkerLaysOutAlike() {
        const QString markdown =
            QStringLiteral("# Title\n\nBody text with *emphasis*, **strong**, `code` and a [link](https://e.org).\n\n"
                           "```\nint main() { return 0; }\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted words\n\n"
                           "- one\n- two\n\nMath $x^2 + y^2$ inline.\n");
        const DocumentStyle style = DocumentStyle::fromPalette(QPalette());
        // Declared before the thread, so it is destroyed after it and outlives the code that
        // writes to it.
        std::unique_ptr<QTextDocument> fromWorker;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            fromWorker = buildMarkdownDocument(markdown, QString(), LinkStyling{}, style).document;
            fromWorker->setTextWidth(500);
            fromWorker->documentLayout()->documentSize();
            // An object can be pushed to another thread only from the one it lives in. Here the
            // worker gives it up without naming a new one, and afterwards the main thread may
            // claim it, which Qt allows for an object that has no thread.
            fromWorker->moveToThread(nullptr);
        }));
        worker->start();
        // Waiting for the worker to finish makes it safe to read the pointer here; the time limit
        // turns a hang into a failure.
        QVERIFY(worker->wait(20000));
        fromWorker->moveToThread(QThread::currentThread());
        const std::unique_ptr<QTextDocument> here = build(markdown).document;
        here->setTextWidth(500);
        QCOMPARE(fromWorker->documentLayout()->documentSize(), here->documentLayout()->documentSize());
        // The total size could agree by chance, so lines and boxes are compared block by block
        // too.
        for (QTextBlock a = fromWorker->begin(), b = here->begin(); a.isValid() && b.isValid();
             a = a.next(), b = b.next()) {
            QCOMPARE(a.layout()->lineCount(), b.layout()->lineCount());
            QCOMPARE(a.layout()->boundingRect(), b.layout()->boundingRect());
        }
        // A new width makes both lay out again, now on this thread, which shows that the document
        // handed over still works after its worker has ended.
        fromWorker->setTextWidth(300);
        here->setTextWidth(300);
        QCOMPARE(fromWorker->documentLayout()->documentSize(), here->documentLayout()->documentSize());
    }
};

// Fonts, pictures and text layout need a GUI application, so the variant without one would not do
// here.
QTEST_MAIN(MarkdownDocumentTest)
#include "markdown_document_test.moc"
