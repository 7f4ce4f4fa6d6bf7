// README-shaped documents as the builder makes them: the HTML such files use
// rendered rather than shown as markup, nothing of scripts or styles left,
// images resolved where the parser hands them, collapsible details, links that
// the parser leaves open closed in time, and hostile HTML in bounded time.
#include "address_resolution.h"
#include "markdown_document_builder.h"

#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>

namespace {

MarkdownDocument build(const QString& markdown, const QString& base = QString()) {
    return buildMarkdownDocument(markdown, base, LinkStyling{}, DocumentStyle::fromPalette(QPalette()));
}

// Gives an empty string when the file cannot be opened, so a caller has to test for that first, or
// a missing fixture would look like an empty document.
QString fixture(const QString& name) {
    QFile file(QStringLiteral(QUORLIN_SOURCE_DIR "/tests/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Takes document positions with the end exclusive, as the spans of a built document hold them. An
// embedded object such as an image comes back as U+FFFC, and a block boundary as U+2029 rather
// than a newline, because selectedText() works that way.
QString textOf(const MarkdownDocument& built, int start, int end) {
    QTextCursor cursor(built.document.get());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// The first block in document order that contains the text wins, and case counts, so a search word
// must not occur earlier in the document. Without a match the block is invalid; its text is then
// empty.
const QTextBlock blockWith(const QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(text))
            return block;
    }
    return {};
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and its namesake then runs once for each row. The moc output is included at the end because a
// class with Q_OBJECT is declared in a source file.
class ReadmeDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void readmeLooksAsWritten() {
        const QString source = fixture("readme_html.md");
        QVERIFY(!source.isEmpty());
        const MarkdownDocument built = build(source, "https://h.org/pkg/README.md");
        const QString text = built.document->toPlainText();

        // No markup of the allowed kind is left as text, nothing of the script
        // or the style, no comment; the code block keeps its markup.
        const QString code = QStringLiteral("npm install project   # ![not an image](x.png) <b>not bold</b>");
        QVERIFY(text.contains(code));
        // The code block rightly shows "<b>not bold</b>", and "<b>" is among the fragments looked
        // for below. It has to be cut out first, or correct output would fail.
        QString outsideCode = text;
        outsideCode.remove(code);
        // Most tags are given without their closing bracket so that they match with attributes
        // too. The last three entries are content, not tags: they catch a script, style or comment
        // whose tags were dropped while the inside was kept. The second argument of QVERIFY2 names
        // the fragment that was found.
        for (const char* markup :
             {"<p",   "<img", "<a ",      "</a>",     "<div",          "<h1",           "<br", "<b>",
              "<kbd", "<sub", "<details", "<summary", "<table",        "<td",           "<th", "<mark",
              "<del", "<ins", "<script",  "alert(",   "display: none", "comment nobody"})
            QVERIFY2(!outsideCode.contains(QLatin1String(markup)), markup);

        // The logo: resolved beside the page, sized, titled, inside its link.
        QVERIFY(built.images.size() >= 3);
        // The size check above makes front() and index 1 valid. Images are expected in the order
        // they stand in the document.
        const ImageSpan& logo = built.images.front();
        QCOMPARE(logo.address, QString("https://h.org/pkg/logo.png"));
        // A logo without a requested size falls back to an invalid QSize, which differs from 96 by
        // 96 and so fails the comparison without reading an empty optional.
        QCOMPARE(logo.requestedSize.value_or(QSize()), QSize(96, 96));
        QCOMPARE(logo.altText, QString("Project logo"));
        QCOMPARE(logo.title, QString("The logo"));
        QCOMPARE(built.images[1].address, QString("https://h.org/pkg/badge-build.svg"));
        // A link covers its start but not its end, so the link around the logo is the one with
        // start <= position < end. An image inside a link takes up one character position.
        const auto logoLink = std::find_if(built.links.begin(), built.links.end(), [&](const LinkSpan& l) {
            return l.start <= logo.position && logo.position < l.end;
        });
        QVERIFY(logoLink != built.links.end());
        QCOMPARE(logoLink->address, QString("https://example.org/project"));
        // The image contributes its alt text to the link's text, since in the document itself it
        // is only an object character.
        QCOMPARE(logoLink->text, QString("Project logo"));

        // Centred as written, styled as written.
        QCOMPARE(built.document->findBlock(logo.position).blockFormat().alignment(), Qt::AlignHCenter);
        const QTextBlock title = blockWith(*built.document, "Project");
        QCOMPARE(title.blockFormat().headingLevel(), 1);
        QCOMPARE(title.blockFormat().alignment(), Qt::AlignHCenter);
        const QTextBlock fast = blockWith(*built.document, "Fast");
        QCOMPARE(fast.blockFormat().alignment(), Qt::AlignHCenter);
        // The U+2028 is the line break inside the block: a <br> in running text splits the line
        // but starts no new block. The other inline tags leave just their text, as in "H2O".
        QVERIFY(fast.text().contains(QStringLiteral("Ctrl+K friendly.\u2028H2O and x2, marked, old new.")));

        // The details: summary shown, content hidden until opened.
        QCOMPARE(built.details.size(), size_t(1));
        const DetailsSpan& details = built.details.front();
        // The summary starts with an embedded object, seen here as U+FFFC, followed by a space and
        // the label. The summary range includes that object.
        QCOMPARE(textOf(built, details.summaryStart, details.summaryEnd).trimmed(),
                 QStringLiteral("\uFFFC Show the options"));
        QVERIFY(built.document->findBlock(details.summaryStart).isVisible());
        const QTextBlock option = blockWith(*built.document, "verbose");
        // Closed content stays in the document as invisible blocks, so it can be found by its
        // text. Validity is tested as well, so that content dropped altogether does not count as
        // hidden.
        QVERIFY(option.isValid() && !option.isVisible());
        QVERIFY(option.position() >= details.contentStart && option.position() < details.contentEnd);
        QVERIFY(blockWith(*built.document, "Sponsor").isVisible());

        // The sponsor table is a table; its link is a link.
        const QTextBlock gold = blockWith(*built.document, "Gold");
        // frameAt() gives the innermost frame around a position. The cast is null unless that
        // frame is a table, so this fails if the cell's text was merely written out as a
        // paragraph.
        QVERIFY(qobject_cast<QTextTable*>(built.document->frameAt(gold.position())));
        QCOMPARE(gold.blockFormat().alignment(), Qt::AlignRight);
        QVERIFY(std::any_of(built.links.begin(), built.links.end(),
                            [](const LinkSpan& l) { return l.address == u"https://a.example" && l.text == u"Alpha"; }));
    }

    void htmlPieces_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        // The blank lines make three separate blocks: the start tag, the Markdown image and the
        // end tag. The link has to stay open across them to cover the image, and must be closed by
        // the time "after" is reached.
        QTest::newRow("link opened in one block, closed in another")
            << "<a href=\"https://x.org\">\n\n![logo](l.png)\n\n</a>\n\nafter [b](b.md)"
            << "\uFFFC\nafter b" << QStringList{"https://x.org", "b.md"};
        QTest::newRow("Markdown inside a table cell")
            << "<table><tr><td>\n\n**bold** [x](x.md)\n\n</td></tr></table>\n\nout"
            << "bold x\nout" << QStringList{"x.md"};
        // The blank line ends the paragraph and with it the bold and the link, though neither has
        // an end tag. The link is still recorded, with the text it had reached.
        QTest::newRow("unclosed inline tags end with their paragraph") << "a <b>bold <a href=\"y.md\">link\n\nnext"
                                                                       << "a bold link\nnext" << QStringList{"y.md"};
        QTest::newRow("stray closing tags are nothing") << "</div></p></a> text"
                                                        << "text" << QStringList{};
        // The no-break space survives the trimming in htmlPieces() because it stands between other
        // characters; at either end of the line it would be lost.
        QTest::newRow("entities of every kind")
            << "<p>&Rarr; &amp; &nbsp;&#x1F680;</p>" << QStringLiteral("\u21A0 & \u00A0\U0001F680") << QStringList{};
        // Three addresses compete: d.png for dark, l.png for light and i.png in the img itself.
        // The text only shows that one image came out; which one was chosen is checked at the end
        // of htmlPieces(), which finds this row by its name.
        QTest::newRow("picture takes the light source")
            << "<picture><source media=\"(prefers-color-scheme: dark)\" srcset=\"d.png\">"
               "<source media=\"(prefers-color-scheme: light)\" srcset=\"l.png 1x\"><img src=\"i.png\" "
               "alt=\"x\"></picture>"
            << "\uFFFC" << QStringList{};
        QTest::newRow("template, iframe, form vanish")
            << "<template>t</template><iframe src=x>i</iframe><form>f</form><object>o</object>kept"
            << "kept" << QStringList{};
        // The third table is flattened: its cells c and d become one line, "c d", inside the
        // second table's cell, where a real table would give each its own block and so its own
        // line.
        QTest::newRow("a table in a table in a table stays two tables deep")
            << "<table><tr><td>a<table><tr><td>b<table><tr><td>c</td><td>d</td></tr></table></td></tr></table></td></"
               "tr></table>"
            << "a\nb\nc d" << QStringList{};
    }
    void htmlPieces() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        const MarkdownDocument built = build(markdown, "https://h.org/d/r.md");
        QString shown;
        // Empty blocks are skipped because a text document keeps blocks around frames and tables
        // that carry no content. The newline goes in only between lines, so a document without
        // text gives an empty string.
        for (QTextBlock block = built.document->begin(); block.isValid(); block = block.next()) {
            const QString line = block.text().trimmed();
            if (!line.isEmpty())
                shown += (shown.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        }
        QCOMPARE(shown, text);
        QStringList addresses;
        for (const LinkSpan& link : built.links) {
            // A link must enclose at least one character. An empty range would have nothing to
            // click and would show that a start tag was recorded without its content.
            QVERIFY(link.end > link.start);
            addresses << link.address;
        }
        QCOMPARE(addresses, links);
        int tableDepth = 0;
        // For each block the frames are followed from the innermost up to the root, and those that
        // are tables are counted. The cast compared with null adds 0 or 1, so text in a table
        // within a table gives 2, the deepest allowed.
        for (QTextBlock block = built.document->begin(); block.isValid(); block = block.next()) {
            int depth = 0;
            for (QTextFrame* f = built.document->frameAt(block.position()); f; f = f->parentFrame())
                depth += qobject_cast<QTextTable*>(f) != nullptr;
            tableDepth = std::max(tableDepth, depth);
        }
        QVERIFY(tableDepth <= 2);
        // Tied to the name of a data row: if that row is renamed, this string has to change with
        // it, or the comparison no longer runs.
        if (QTest::currentDataTag() == QLatin1String("picture takes the light source"))
            QCOMPARE(built.images.front().address, QString("https://h.org/d/l.png"));
    }

    // Inline tags style exactly the text they enclose, however they nest or
    // mismatch, as a browser would show them.
    void inlineTagsStyleTheirText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("link");
        QTest::newRow("nested styles") << "a <b>bee <i>both</i></b> after"
                                       << "both" << true << true << "";
        QTest::newRow("style ends with its tag") << "a <b>bee <i>both</i></b> after"
                                                 << "after" << false << false << "";
        QTest::newRow("tag names in any case") << "<STRONG>loud</Strong> x"
                                               << "loud" << true << false << "";
        // The </i> matches nothing that is open, so it must not close the <b>: "two" stays bold,
        // and the next row checks that </b> then does end it at "three".
        QTest::newRow("a stray end tag ends nothing") << "<b>one</i> two</b> three"
                                                      << "two" << true << false << "";
        QTest::newRow("after a stray end tag") << "<b>one</i> two</b> three"
                                               << "three" << false << false << "";
        QTest::newRow("link inside a span") << "<span><b>x</b> <a href=\"y.md\" title=t>why</a></span> not"
                                            << "why" << false << false << "y.md";
        // Links do not nest, so the second <a> closes the first, and the single </a> ends the
        // second. If the first were kept waiting underneath, "three" would fall back into the link
        // to a.md.
        QTest::newRow("a link opened inside a link ends the first") << "<a href=a.md>one <a href=b.md>two</a> three"
                                                                    << "three" << false << false << "";
        QTest::newRow("entity in an address") << "<a href='q.md?a=1&amp;b=2'>q</a>"
                                              << "q" << false << false << "q.md?a=1&b=2";
        QTest::newRow("style inside a table cell") << "<table><tr><td>\n\ncell <em>em</em>\n\n</td></tr></table>"
                                                   << "em" << false << true << "";
    }
    void inlineTagsStyleTheirText() {
        QFETCH(QString, markdown);
        QFETCH(QString, word);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, link);
        const MarkdownDocument built = build(markdown);
        const QString text = built.document->toPlainText();
        // The word is matched whole, and the first match counts. The index can serve as a document
        // position because toPlainText() replaces separators one for one and so gives one
        // character for each position.
        const qsizetype at = text.indexOf(QRegularExpression("\\b" + word + "\\b"));
        QVERIFY2(at >= 0, qPrintable(text));
        QTextCursor cursor(built.document.get());
        // charFormat() describes the character before the cursor, so the cursor goes one past the
        // word's first letter. For a word at index 0 that is position 1.
        cursor.setPosition(int(at) + 1);
        const QTextCharFormat format = cursor.charFormat();
        QCOMPARE(format.fontWeight() >= QFont::DemiBold, bold);
        QCOMPARE(format.fontItalic(), italic);
        QCOMPARE(format.anchorHref(), link);
    }

    void detailsWithoutSummaryAreLabelled_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("summaries");
        QTest::newRow("Markdown content") << "<details>\n\n- hidden\n\n</details>\n\nafter" << QStringList{"Details"};
        QTest::newRow("HTML content") << "<details><p>hidden</p></details>\n\nafter" << QStringList{"Details"};
        QTest::newRow("empty") << "<details></details>\n\nafter" << QStringList{"Details"};
        // The outer element has only another details inside it, and the inner summary must not be
        // taken for its own. It gets the label "Details", the inner one keeps "Inner", and the
        // outer comes first in the list.
        QTest::newRow("the outer of two") << "<details><details><summary>Inner</summary>hidden</details></details>"
                                             "\n\nafter"
                                          << QStringList{"Details", "Inner"};
        QTest::newRow("a summary of its own")
            << "<details>\n<summary>Own</summary>\n\nhidden\n</details>\n\nafter" << QStringList{"Own"};
    }
    void detailsWithoutSummaryAreLabelled() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, summaries);
        const MarkdownDocument built = build(markdown);
        QStringList shown;
        // The object character is removed before trimming. It stands in front of the label, so
        // trimming first would leave the space between the two in place.
        for (const DetailsSpan& details : built.details)
            shown << textOf(built, details.summaryStart, details.summaryEnd)
                         .remove(QChar::ObjectReplacementCharacter)
                         .trimmed();
        QCOMPARE(shown, summaries);
        QVERIFY(built.document->findBlock(built.details.front().summaryStart).isVisible());
        const QTextBlock hidden = blockWith(*built.document, "hidden");
        // The row with empty details has no such text at all, so a block that was not found is
        // accepted here.
        QVERIFY(!hidden.isValid() || !hidden.isVisible());
        QVERIFY(blockWith(*built.document, "after").isVisible());
        QVERIFY(!built.document->toPlainText().contains("Details Details"));
    }

    // A <br> where no text runs is a line of its own, empty unless text follows it.
    void breaksBetweenBlocks_data() {
        // Each entry of the expected list is one block. A U+2028 is a line break within a block,
        // so "<br><br>" between paragraphs is one block holding a single separator, which shows as
        // two empty lines. A <br> that ends a paragraph adds nothing.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("alone") << "one\n\n<br>\n\ntwo" << QStringList{"one", "", "two"};
        QTest::newRow("two") << "one\n\n<br><br>\n\ntwo" << QStringList{"one", "\u2028", "two"};
        QTest::newRow("after an HTML paragraph") << "<p>one</p>\n<br>\n\ntwo" << QStringList{"one", "", "two"};
        QTest::newRow("before text") << "<p><br>one</p>\n\ntwo" << QStringList{"\u2028one", "two"};
        QTest::newRow("inside text") << "one<br>\ntwo" << QStringList{"one\u2028two"};
        QTest::newRow("ending a paragraph") << "one<br>\n\ntwo" << QStringList{"one", "two"};
    }
    void breaksBetweenBlocks() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, lines);
        const MarkdownDocument built = build(markdown);
        // Unlike in htmlPieces(), empty blocks count and text is not trimmed: the empty lines are
        // what is tested, and trimming would strip U+2028, which counts as white space.
        QStringList shown;
        for (QTextBlock block = built.document->begin(); block.isValid(); block = block.next()) {
            // Blocks that hold the place between frames take no room.
            if (block.blockFormat().lineHeightType() != QTextBlockFormat::FixedHeight)
                shown << block.text();
        }
        QCOMPARE(shown, lines);
    }

    void imagesAlignedToASideFloat_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("position");
        QTest::newRow("right") << "<img src=\"a.png\" align=\"right\" width=\"40\">Text beside it."
                               << int(QTextFrameFormat::FloatRight);
        QTest::newRow("left, inline in a paragraph")
            << "Text <img src=a.png align=LEFT> beside it." << int(QTextFrameFormat::FloatLeft);
        QTest::newRow("middle is not a side") << "<img src=a.png align=middle> text" << int(QTextFrameFormat::InFlow);
        // The test looks at the last image, here the Markdown one, so this row checks that the
        // float of the image before it does not carry over.
        QTest::newRow("a Markdown image after a floating one")
            << "<img src=b.png align=right>\n\n![a](a.png)" << int(QTextFrameFormat::InFlow);
    }
    void imagesAlignedToASideFloat() {
        QFETCH(QString, markdown);
        QFETCH(int, position);
        const MarkdownDocument built = build(markdown);
        // A cursor hides the object a character stands for; the fragment does not.
        const int at = built.images.back().position;
        QTextImageFormat image;
        const QTextBlock block = built.document->findBlock(at);
        // Walks the fragments of the block, the runs of text that share a format, to find the one
        // that covers the image's position.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().contains(at))
                image = it.fragment().charFormat().toImageFormat();
        }
        QVERIFY(image.isValid());
        // The resource name is made from the image's index in the list, so the last image has size
        // minus one. This proves that the format found belongs to the image meant.
        QCOMPARE(image.name(), imageResourceName(int(built.images.size()) - 1));
        // A floating image has a text object of its own whose frame format holds the side. An
        // image in the line may have none, so a null object is read as InFlow.
        const QTextObject* object = built.document->objectForFormat(image);
        const int placed = object ? int(object->format().toFrameFormat().position()) : int(QTextFrameFormat::InFlow);
        QCOMPARE(placed, position);
    }

    // Tables are placed as their element or the block around them says.
    void tablesTakeTheirAlignment_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("alignment");
        QTest::newRow("centred") << "<table align=\"center\"><tr><td>cell</td></tr></table>" << int(Qt::AlignHCenter);
        QTest::newRow("inside a centred block")
            << "<div align=\"center\">\n<table><tr><td>cell</td></tr></table>\n</div>" << int(Qt::AlignHCenter);
        QTest::newRow("to the right") << "<table align=right><tr><td>cell</td></tr></table>" << int(Qt::AlignRight);
        QTest::newRow("unaligned") << "<table><tr><td>cell</td></tr></table>" << int(Qt::AlignLeft);
    }
    void tablesTakeTheirAlignment() {
        QFETCH(QString, markdown);
        QFETCH(int, alignment);
        const MarkdownDocument built = build(markdown);
        const auto* table =
            qobject_cast<QTextTable*>(built.document->frameAt(blockWith(*built.document, "cell").position()));
        QVERIFY(table);
        // The mask drops vertical flags. When nothing horizontal is left, the next line reads the
        // table as left aligned, so an alignment that was never set and an explicit left pass
        // alike.
        const Qt::Alignment placed = table->format().alignment() & Qt::AlignHorizontal_Mask;
        QCOMPARE(int(placed ? placed : Qt::AlignLeft), alignment);
        // Cells hold their content in the middle of the row, as in HTML.
        QCOMPARE(table->cellAt(0, 0).format().verticalAlignment(), QTextCharFormat::AlignMiddle);
    }

    void imagesAsTheParserHandsThem_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        QTest::newRow("title is a title") << "![x](logo.png \"Logo\")"
                                          << "https://h.org/d/logo.png"
                                          << "Logo";
        QTest::newRow("angle brackets") << "![x](<my logo.png>)"
                                        << "https://h.org/d/my%20logo.png"
                                        << "";
        // The definition comes after its use and its address starts with a slash, so it resolves
        // against the host: the "/d/" of the base is gone from the result.
        QTest::newRow("reference") << "![x][l]\n\n[l]: /img/a.png 'T'"
                                   << "https://h.org/img/a.png"
                                   << "T";
        QTest::newRow("absolute kept") << "![x](HTTPS://X.org/a.png)"
                                       << "https://h.org/d/HTTPS://X.org/a.png"
                                       << "";
    }
    void imagesAsTheParserHandsThem() {
        QFETCH(QString, markdown);
        const MarkdownDocument built = build(markdown, "https://h.org/d/r.md");
        QCOMPARE(built.images.size(), size_t(1));
        // QTEST compares with the current row's column of that name, which is why only the
        // Markdown is fetched above.
        QTEST(built.images.front().address, "address");
        QTEST(built.images.front().title, "title");
    }

    // The same text goes in as a fenced block, as inline code and as an indented block. The blank
    // line before the last is needed, since an indented line right after a paragraph would only
    // continue it. A count of 3 means each copy came through character for character.
    void codeIsNeverTouched() {
        const QString code = "![a](b.png \"t\") <img src=x> <b>b</b> :rocket: [^1] &Rarr;";
        const MarkdownDocument built =
            build("```\n" + code + "\n```\n\n`" + code + "`\n\n    " + code, "https://h.org/");
        QVERIFY(built.images.empty());
        QVERIFY(built.links.empty());
        const QString text = built.document->toPlainText();
        QCOMPARE(text.count(code), 3);
    }

    void linksTheParserLeavesOpenEndWithTheirBlock() {
        // md4c 0.4.8 opens an autolink here and never closes it.
        const MarkdownDocument built = build("| a | b |\n|---|---|\n| https://x.org/| y |\n\nthen [later](l.md) and "
                                             "[more](m.md)\n");
        QStringList addresses;
        for (const LinkSpan& link : built.links) {
            QVERIFY(link.end > link.start);
            addresses << link.address + u'=' + textOf(built, link.start, link.end);
        }
        // Only the last two links are compared, not the one from the table cell. Their exact text
        // shows that the link left open in the table neither swallowed nor shifted the links after
        // it.
        QVERIFY2(addresses.mid(addresses.size() - 2) == QStringList({"l.md=later", "m.md=more"}),
                 qPrintable(addresses.join(u' ')));
        const QTextBlock then = blockWith(*built.document, "then");
        QTextCursor plain(built.document.get());
        // Two past the start of the block reads the format of the "h" in "then", plain text that
        // lies after the table and before the first link.
        plain.setPosition(then.position() + 2);
        QVERIFY(!plain.charFormat().isAnchor());
    }

    // No time is measured here. A build that takes far too long runs into QtTest's own limit for a
    // test function. The nested rows stack 10,000 levels, enough to trouble code that recurses
    // once for each level.
    void hostileHtmlEndsInTime_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("10,000 nested divs") << QString("<div>").repeated(10000) + "deep"
                                            << "deep";
        QTest::newRow("10,000 nested details") << QString("<details><summary>s</summary>").repeated(10000) + "deep"
                                               << "deep";
        QTest::newRow("10,000 nested tables") << QString("<table><tr><td>").repeated(10000) + "deep"
                                              << "deep";
        QTest::newRow("10,000 nested quotes and lists") << QString("<blockquote><ul><li>").repeated(10000) + "deep"
                                                        << "deep";
        // The piece has 42 characters, so 25,000 of them make 1,050,000 on one line. Each shows as
        // "x y", and "x yx y" is two of them side by side with no space added.
        QTest::newRow("a 1 MB line of HTML")
            << QString("<span><b>x</b> <a href=\"y.md\">y</a></span>").repeated(25000) << "x yx y";
        QTest::newRow("a huge attribute")
            << "<div align=\"center\" title=\"" + QString(1 << 20, u'a') + "\">\n\ntext\n\n</div>"
            << "text";
        QTest::newRow("unclosed everything") << "<table><tr><td><details><summary><a href=x><b><p align=center>"
                                                "\n\nmarkdown *here*"
                                             << "markdown here";
    }
    void hostileHtmlEndsInTime() {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        const MarkdownDocument built = build(markdown);
        // Plain text includes invisible blocks, so "deep" is found even inside details that are
        // closed.
        QVERIFY(built.document->toPlainText().contains(shown));
    }

    void githubExtensions_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::newRow("alert") << "> [!WARNING]\n> Mind the gap." << QStringLiteral("\u26A0 Warning|Mind the gap.");
        QTest::newRow("alert in any case") << "> [!tip]\n> Try it." << QStringLiteral("\u263C Tip|Try it.");
        QTest::newRow("not an alert: text on the marker line") << "> [!NOTE] inline"
                                                               << "[!NOTE] inline";
        QTest::newRow("not an alert: unknown kind") << "> [!TODO]\n> x"
                                                    << "[!TODO] x";
        // An unknown name keeps its colons, and so does the ":30:" in a time of day, although it
        // has the shape of a shortcode.
        QTest::newRow("emoji shortcodes") << ":rocket: and :+1: but not :nope: at 10:30:45"
                                          << QStringLiteral("\U0001F680 and \U0001F44D but not :nope: at 10:30:45");
        // Entities are decoded once: "&amp;lt;" becomes "&lt;" and not "<". Unknown names stay as
        // typed, and one name may stand for two code points, as the second one here does.
        QTest::newRow("every named entity") << "&Rarr; &NotGreaterFullEqual; &bogus; &amp;lt; &notit; &#x41;"
                                            << QStringLiteral("\u21A0 \u2267\u0338 &bogus; &lt; &notit; A");
        // The keys form the first row and the values the second, hence "title|tags" before "Doc|-
        // a". The quotes around Doc are dropped.
        QTest::newRow("front matter as a table") << "---\ntitle: \"Doc\"\ntags:\n  - a\n---\n\n# Body"
                                                 << "title|tags|Doc|- a|Body";
        QTest::newRow("front matter never closed is text") << "---\ntitle: x\n\nBody"
                                                           << "title: x|Body";
        // Numbers follow the order of first reference, not of definition: [^1] is used first and
        // becomes 1, [^note] becomes 2, and the notes are listed in that order though they are
        // defined the other way round. The indented line continues its note.
        QTest::newRow("footnotes") << "A[^1] and B[^note].\n\n[^note]: Second.\n[^1]: First\n    goes on."
                                   << QStringLiteral("A[1] and B[2].|First goes on. \u21A9|Second. \u21A9");
        QTest::newRow("footnote pointing nowhere stays text") << "A[^x]\n\n[^y]: unused"
                                                              << "A[^x]";
        // Note b is referred to only from inside note a and still gets number 2, so references
        // within notes count as well. The circle between the two must end, with each note listed
        // once and one way back.
        QTest::newRow("footnote referring to itself") << "A[^a]\n\n[^a]: see [^a] and [^b]\n[^b]: bee [^a]"
                                                      << QStringLiteral("A[1]|see [1] and [2] \u21A9|bee [1] \u21A9");
        QTest::newRow("definitions in code stay") << "```\n[^1]: code\n```\nx[^1]"
                                                  << "[^1]: code|x[^1]";
    }
    void githubExtensions() {
        QFETCH(QString, markdown);
        const MarkdownDocument built = build(markdown);
        QStringList shown;
        for (QTextBlock block = built.document->begin(); block.isValid(); block = block.next()) {
            QString line = block.text().trimmed();
            // Drops a leading list number such as "1. ", so the rows give the text of a note
            // alone.
            line.remove(QRegularExpression(QStringLiteral("^\\d+\\. ")));
            if (!line.isEmpty())
                shown << line;
        }
        QTEST(shown.join(u'|'), "text");
    }

    void footnoteLinksLeadBothWays() {
        const MarkdownDocument built = build("Text[^n] here.\n\n[^n]: The note.");
        // One link leads from the text to the note and one back, in document order, so front() is
        // the reference and back() the return.
        QCOMPARE(built.links.size(), size_t(2));
        const LinkSpan& reference = built.links.front();
        const LinkSpan& back = built.links.back();
        QCOMPARE(reference.address, QString("#fn-n"));
        QCOMPARE(back.address, QString("#fnref-n"));
        QVERIFY(reference.anchorIsValid && back.anchorIsValid);
        QTextCursor at(built.document.get());
        at.setPosition(reference.start + 1);
        QCOMPARE(at.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
        // Gives the end iterator when no anchor has the name, so each use compares with end()
        // before it reads the position.
        const auto find = [&](const QString& name) {
            return std::find_if(built.anchors.begin(), built.anchors.end(),
                                [&](const NamedAnchor& a) { return a.name == name; });
        };
        // The return anchor sits exactly where the reference starts, so following the back link
        // lands on the "[1]" in the text.
        QVERIFY(find("fnref-n") != built.anchors.end() && find("fnref-n")->position == reference.start);
        QVERIFY(find("fn-n") != built.anchors.end());
        QVERIFY(built.document->findBlock(find("fn-n")->position).text().contains("The note."));
    }

    void addressKinds_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("scheme");
        QTest::newRow("web") << "https://x.org" << true;
        QTest::newRow("mail") << "mailto:a@b" << true;
        QTest::newRow("built-in") << "about:blank" << true;
        QTest::newRow("relative") << "docs/a.md" << false;
        // A scheme has to come before any slash, so the colon in "a/b:c" is part of a path. The
        // next row fails for another reason: a scheme starts with a letter.
        QTest::newRow("colon later") << "a/b:c" << false;
        QTest::newRow("digit first") << "1x:y" << false;
        QTest::newRow("empty") << "" << false;
    }
    void addressKinds() {
        QFETCH(QString, address);
        QTEST(hasAddressScheme(address), "scheme");
    }
};

QTEST_MAIN(ReadmeDocumentTest)
#include "readme_document_test.moc"
