/*
 * Builds document content from the HTML inside Markdown, using the same blocks, containers and
 * spans that Markdown gets. Inline pieces are gathered until a tag is whole, and HTML blocks are
 * handed over as one text; rendering them leads back into the open and close methods here. Those
 * methods share the cursor, the pending text and the style bits, and keep stacks of open blocks,
 * alignments, details and tables. A close call without an open one is ignored or merely ends the
 * current text. Text must be closed or flushed before a position is read or a style changes, or it
 * lands in the wrong span.
 */
#include "build_state.h"

#include "address_resolution.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace markdown_build {

namespace {

// Whether `html`, the start of a piece of inline HTML, has come to its end:
// md4c hands a tag or comment that spans lines over one line at a time.
bool isWholeHtml(QByteArrayView html) {
    // The length test keeps the opening dashes from serving as the closing ones: "<!-->" starts
    // and ends as asked but has 5 characters, fewer than the 4 + 3 that two separate marks need.
    if (html.startsWith("<!--"))
        return html.size() >= 7 && html.endsWith("-->");
    // For the same reason "<?>" is not whole: its one question mark cannot both open and close.
    if (html.startsWith("<?"))
        return html.size() >= 4 && html.endsWith("?>");
    // No length test is needed here, since the opening holds no "]" that the ending could overlap.
    if (html.startsWith("<![CDATA["))
        return html.endsWith("]]>");
    if (!html.endsWith('>'))
        return false;
    if (html.startsWith("<!"))
        return true;
    // A ">" inside a quoted attribute does not end the tag. In <a title="x> the quote is still
    // open at the last character, so more lines are awaited; <a title="x>y"> is whole.
    char quote = 0;
    for (const char c : html.first(html.size() - 1)) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    return quote == 0;
}

} // namespace

// A whole piece that arrives while nothing is gathered is rendered at once. Anything else is added
// to htmlPiece and rendered when the sum is whole, or when it outgrows longestHtmlPiece, so that a
// tag which never ends cannot go on collecting text.
void BuildState::inlineHtml(const char* text, MD_SIZE size) {
    noteSource(text);
    const QByteArrayView piece(text, size);
    // The emptiness test matters: the last line of a split tag, such as "b>", looks whole by
    // itself but has to join what came before it.
    if (htmlPiece.isEmpty() && isWholeHtml(piece)) {
        html.renderInline(piece);
        return;
    }
    htmlPiece.append(piece);
    if (isWholeHtml(htmlPiece) || htmlPiece.size() > longestHtmlPiece)
        finishHtmlPiece();
}

// The buffer is emptied before rendering starts, so a call made again finds nothing and the piece
// is not rendered twice. closeDanglingSpans() also calls this, to hand over an unfinished piece at
// the end of a block.
void BuildState::finishHtmlPiece() {
    if (!htmlPiece.isEmpty())
        html.renderInline(std::exchange(htmlPiece, {}));
}

// While a <textarea> left open by an HTML block hides what follows, blocks are skipped. The answer
// is pushed for every type but the document itself, so that skipsLeave() gives the same one for
// the same block even if hidingBlocks changes in between.
bool BuildState::skipsEnter(MD_BLOCKTYPE type) {
    if (type == MD_BLOCK_DOC)
        return false;
    // HTML blocks still come through, because one of them may hold the closing tag.
    const bool skipped = hidingBlocks && type != MD_BLOCK_HTML;
    hiddenBlocks.push_back(skipped);
    return skipped;
}

// Must be called once for each skipsEnter(), in reverse order. Leaving a container that was itself
// shown ends the hiding, so an unclosed <textarea> in a list item does not swallow what comes
// after the item.
bool BuildState::skipsLeave(MD_BLOCKTYPE type) {
    if (type == MD_BLOCK_DOC || hiddenBlocks.empty())
        return false;
    const bool skipped = hiddenBlocks.back();
    hiddenBlocks.pop_back();
    // The HTML ends with the container it began in.
    if (!skipped && (type == MD_BLOCK_QUOTE || type == MD_BLOCK_LI || type == MD_BLOCK_UL || type == MD_BLOCK_OL))
        hidingBlocks = false;
    return skipped;
}

// Settles the hiding first, then renders. The two members set here tell the methods called during
// rendering which source line they belong to and that a <pre> may open a code box.
void BuildState::finishHtmlBlock() {
    htmlSourceLine = htmlFirstLine;
    renderingHtmlBlock = true;
    static const QString open = QStringLiteral("<textarea");
    static const QString close = QStringLiteral("</textarea");
    // With hiding on, text up to the closing tag is dropped but the tag itself stays:
    // "abc</textarea>def" becomes "</textarea>def" and hiding ends. Without a closing tag the
    // whole text goes and hiding continues.
    if (hidingBlocks) {
        const qsizetype end = htmlText.indexOf(close, 0, Qt::CaseInsensitive);
        if (end < 0)
            htmlText.clear();
        else
            htmlText.remove(0, end);
        hidingBlocks = end < 0;
    } else if (htmlText.startsWith(open, Qt::CaseInsensitive) && !htmlText.contains(close, Qt::CaseInsensitive)) {
        hidingBlocks = true;
    }
    html.renderBlock(htmlText.toUtf8());
    // A <pre> still open at the end of this HTML loses its box here, so that the Markdown after it
    // is not written into the box. A source line of 0 then turns noteHtmlSource() off.
    renderingHtmlBlock = false;
    closeHtmlCodeBox();
    htmlSourceLine = 0;
}

// Records a line at most once per request: needSourceLine is cleared here and has to be set again
// for another block to be noted.
void BuildState::noteHtmlSource() {
    if (needSourceLine && htmlSourceLine > 0) {
        needSourceLine = false;
        result.sourceLines.push_back({htmlSourceLine, blockStart});
    }
}

// Gives text somewhere to go: a line of the code box if one is open, otherwise a text block,
// started on demand. Tags that open no block themselves therefore leave no blank one when they
// turn out empty.
void BuildState::ensureTextBlock() {
    if (htmlCodeBox) {
        if (!codeLineOpen) {
            startCodeLine();
            codeLineOpen = true;
            noteHtmlSource();
        }
        return;
    }
    if (!textBlockOpen) {
        startBlock(tightItemFormat, bodyCharFormat);
        textBlockOpen = true;
    }
    noteHtmlSource();
}

// An HTML block element starting where the parser has just opened an empty
// paragraph takes that paragraph's place rather than leaving it blank.
void BuildState::beginHtmlTextBlock(QTextBlockFormat format, const QTextCharFormat& chars) {
    // Waiting text is written first, since the block's length shows just what is already in the
    // document. A length of 1 is the block separator alone, so the block is empty.
    flush();
    if (textBlockOpen && pending.isEmpty() && cursor.block().length() == 1 && !unstartedItem()) {
        if (!htmlAlignment.empty() && htmlAlignment.back() && !format.hasProperty(QTextFormat::BlockAlignment))
            format.setAlignment(htmlAlignment.back());
        // The paragraph's indent is kept because it carries the list level, which the new format
        // does not know.
        format.setIndent(cursor.blockFormat().indent());
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(chars);
    } else {
        closeText();
        startBlock(format, chars);
    }
    textBlockOpen = true;
    noteHtmlSource();
}

// Pushes one HtmlBlock for each call and notes in it what was really done, so that closeBlock()
// undoes that and no more. A ninth nested quote, for example, enters no container, and its close
// then just ends the text.
void BuildState::openBlock(Block block, Qt::Alignment alignment, int level) {
    HtmlBlock opened;
    opened.block = block;
    // Deep nesting shows as plain blocks; the text is all there.
    constexpr int maxNesting = 8;
    switch (block) {
    case Block::quote:
        if (quoteDepth < maxNesting) {
            enterBlock(MD_BLOCK_QUOTE, nullptr);
            opened.container = true;
        } else {
            closeText();
        }
        break;
    case Block::bulletList:
    case Block::numberedList:
        if (listLevel() < maxNesting) {
            // HTML lists are entered as tight Markdown lists, the numbered kind counting from 1.
            MD_BLOCK_UL_DETAIL ul{1, '-'};
            MD_BLOCK_OL_DETAIL ol{1, 1, '.'};
            if (block == Block::bulletList)
                enterBlock(MD_BLOCK_UL, &ul);
            else
                enterBlock(MD_BLOCK_OL, &ol);
            opened.container = true;
        } else {
            closeText();
        }
        break;
    case Block::listItem:
        // An item with no list directly around it is shown as a plain block, since an item
        // container belongs inside a list.
        if (!containers.empty() && containers.back().kind == Container::Kind::list) {
            MD_BLOCK_LI_DETAIL li{};
            enterBlock(MD_BLOCK_LI, &li);
            opened.container = true;
        } else {
            closeText();
        }
        break;
    case Block::heading:
        // The alignment has to be on the stack before beginHtmlTextBlock() runs, which reads it
        // from there.
        if (alignment) {
            htmlAlignment.push_back(alignment);
            opened.alignmentPushed = true;
        }
        // The level indexes the heading formats, so it is held to 1 to 6. The span is made after
        // the block has begun, because its position comes from the cursor.
        headingLevel = std::clamp(level, 1, 6);
        beginHtmlTextBlock(headingFormats[headingLevel], headingCharFormats[headingLevel]);
        heading = HeadingSpan{headingLevel, QString(), cursor.block().position(), htmlSourceLine};
        break;
    case Block::paragraph:
    case Block::division:
    case Block::preformatted:
        // No block is started here; the first text does that. An element without its own alignment
        // pushes the outer one again, so a <p> in a centred <div> stays centred and the close pops
        // its own entry.
        closeText();
        if (alignment || !htmlAlignment.empty()) {
            htmlAlignment.push_back(alignment ? alignment : htmlAlignment.back());
            opened.alignmentPushed = true;
        }
        // The code style is set directly and not through setStyle(), which would begin an inline
        // code span with its padding. The box is opened just once, and not inside Markdown code.
        if (block == Block::preformatted) {
            ++htmlStyleDepth[int(Style::code)];
            bits |= codeSpan;
            if (renderingHtmlBlock && !htmlCodeBox && !inCode)
                openHtmlCodeBox();
        }
        break;
    }
    htmlBlocks.push_back(opened);
}

// Closes the innermost open block whatever type is passed, so stray or crossed closing tags cannot
// upset the stack.
void BuildState::closeBlock(Block) {
    if (htmlBlocks.empty())
        return;
    const HtmlBlock opened = htmlBlocks.back();
    htmlBlocks.pop_back();
    if (opened.container) {
        const Container::Kind kind = opened.block == Block::quote      ? Container::Kind::quote
                                     : opened.block == Block::listItem ? Container::Kind::item
                                                                       : Container::Kind::list;
        // The container may already be gone, closed by something else. Leaving without this test
        // would take an outer container of another kind with it.
        if (!containers.empty() && containers.back().kind == kind) {
            leaveBlock(opened.block == Block::quote      ? MD_BLOCK_QUOTE
                       : opened.block == Block::listItem ? MD_BLOCK_LI
                                                         : MD_BLOCK_UL,
                       nullptr);
        }
    } else {
        closeText();
    }
    // The closing text has to be written before the heading is moved into the result, and the rule
    // space is worked out before headingLevel goes back to 0. simplified() turns " A  b " into "A
    // b".
    if (opened.block == Block::heading && headingLevel > 0) {
        heading.text = heading.text.simplified();
        result.headings.push_back(std::move(heading));
        ruleSpaceAbove = headingRuleSpace(headingLevel);
        headingLevel = 0;
    }
    if (opened.block == Block::preformatted)
        closeHtmlCodeBox();
    // The count is lowered for preformatted blocks alone. While a <code> or an outer <pre> is
    // still open it stays above 0 and the code style remains.
    if (opened.block == Block::preformatted && --htmlStyleDepth[int(Style::code)] <= 0) {
        htmlStyleDepth[int(Style::code)] = 0;
        bits &= ~codeSpan;
    }
    if (opened.alignmentPushed && !htmlAlignment.empty())
        htmlAlignment.pop_back();
}

// Counts the open HTML elements of a style and never goes below 0, so a stray closing tag does
// nothing lasting. The bit stays set while either HTML or Markdown asks for it: in **a <b>b</b>
// c** the </b> brings n to 0, but the Markdown depth of 1 keeps "c" bold.
void BuildState::setStyle(Style s, bool on) {
    int& n = htmlStyleDepth[int(s)];
    n = std::max(0, n + (on ? 1 : -1));
    quint32 bit = 0;
    int markdownDepth = 0;
    switch (s) {
    case Style::strong:
        bit = strong;
        markdownDepth = depth[strongDepth];
        break;
    case Style::emphasis:
        bit = emphasis;
        markdownDepth = depth[emphasisDepth];
        break;
    case Style::strikethrough:
        bit = strikethrough;
        markdownDepth = depth[strikeDepth];
        break;
    case Style::code:
        bit = codeSpan;
        // Both calls come before the bit changes below, so that text on either side of the
        // boundary is written in its own style. Code inside a <pre> has the bit already and begins
        // no inline span.
        if (on && n == 1 && !(bits & codeSpan))
            beginInlineCode();
        else if (!on && n == 0 && inlineCodeStart >= 0)
            endInlineCode();
        break;
    case Style::keyboard:
        bit = keyboard;
        break;
    case Style::subscript:
        bit = subscript;
        break;
    case Style::superscript:
        bit = superscript;
        break;
    case Style::mark:
        bit = marked;
        break;
    case Style::underline:
        bit = underlined;
        break;
    }
    if (n > 0 || markdownDepth > 0)
        bits |= bit;
    else
        bits &= ~bit;
}

// beginLink() ignores a link inside another, so the title is set for the outermost one alone;
// otherwise an inner title would replace the outer one. The block is opened first so that the link
// starts inside it.
void BuildState::openHtmlLink(const QString& address, const QString& title) {
    ensureTextBlock();
    const bool outermost = linkDepth == 0;
    beginLink(address);
    if (outermost && openLink >= 0)
        result.links[size_t(openLink)].title = title;
}

void BuildState::closeHtmlLink() { endLink(); }

void BuildState::anchor(const QString& name) {
    flush();
    result.anchors.push_back({name, cursor.position()});
}

// In a code box the text goes straight into the document in the code line's format; elsewhere it
// joins the pending text.
void BuildState::text(const QString& text) {
    ensureTextBlock();
    if (htmlCodeBox)
        insertText(text, codeLineCharFormat);
    else
        append(text);
}

bool BuildState::atLineStart() const {
    if (!textBlockOpen)
        return true;
    // Pending text follows whatever is in the document, so its last character decides: "ab "
    // counts as a line start, "ab" does not.
    if (!pending.isEmpty())
        return pending.back() == QChar::LineSeparator || pending.back() == u' ';
    const QTextBlock block = cursor.block();
    if (cursor.position() == block.position())
        return true;
    const QChar before = doc->characterAt(cursor.position() - 1);
    return before == QChar::LineSeparator || before == u' ';
}

// A break where no text runs starts a line of its own, which stays empty
// when nothing follows it there.
void BuildState::lineBreak() {
    // The break ends the current line and leaves the next to be opened by text. A break with no
    // line open first starts one, so two breaks in a row leave an empty line.
    if (htmlCodeBox) {
        if (!codeLineOpen)
            startCodeLine();
        codeLineOpen = false;
        return;
    }
    ensureTextBlock();
    append(u"\u2028");
}

// A <pre> of an HTML block is shown as a code block, in its box, until it
// ends or its piece of HTML does (Markdown that follows inside it takes the
// code's style).
void BuildState::openHtmlCodeBox() {
    MD_BLOCK_CODE_DETAIL detail{};
    enterBlock(MD_BLOCK_CODE, &detail);
    htmlCodeBox = true;
}

void BuildState::closeHtmlCodeBox() {
    // Both closeBlock() and finishHtmlBlock() may get here for the same <pre>; the exchange lets
    // the first call through and makes the second do nothing.
    if (!std::exchange(htmlCodeBox, false))
        return;
    leaveBlock(MD_BLOCK_CODE, nullptr);
}

void BuildState::rule() { enterBlock(MD_BLOCK_HR, nullptr); }

// Fills the members that insertImage() reads. A full size travels as a prefix of the alternative
// text, which insertImage() takes off again: 320 by 200 with "Logo" becomes "320x200 Logo". A
// width alone goes through imageWidth, and a height alone is not used.
void BuildState::image(const HtmlImage& html) {
    ensureTextBlock();
    imageAddress = isAbsoluteImageAddress(html.source) ? html.source : resolveRelativeUrl(html.source, baseUrl);
    altText = html.altText;
    imageTitle = html.title;
    imageWidth.reset();
    imageFloat = html.floatSide == Qt::AlignLeft    ? QTextFrameFormat::FloatLeft
                 : html.floatSide == Qt::AlignRight ? QTextFrameFormat::FloatRight
                                                    : QTextFrameFormat::InFlow;
    if (html.width && html.height)
        altText = QStringLiteral("%1x%2 ").arg(*html.width).arg(*html.height) + altText;
    else if (html.width)
        imageWidth = html.width;
    insertImage();
}

// The outer details are labelled before the new entry is pushed, while they are still on top. The
// stack holds indexes into result.details, which stay right as that vector grows, and -1 means
// that no content has begun.
void BuildState::openDetails() {
    closeText();
    labelDetailsWithoutSummary();
    detailsStack.push_back(int(result.details.size()));
    DetailsSpan details;
    details.contentStart = details.contentEnd = -1;
    result.details.push_back(details);
}

// Details whose content begins before any summary are labelled "Details",
// as browsers do.
void BuildState::labelDetailsWithoutSummary() {
    if (detailsStack.empty() || summaryOpen || result.details[size_t(detailsStack.back())].contentStart >= 0)
        return;
    // Style and heading level are set aside so that the label is plain and does not become part of
    // a heading around it.
    const quint32 saved = std::exchange(bits, 0);
    const int savedHeading = std::exchange(headingLevel, 0);
    openSummary();
    append(QStringLiteral("Details"));
    closeSummary();
    bits = saved;
    headingLevel = savedHeading;
}

void BuildState::openSummary() {
    // A summary outside details, or a second one after the content has begun, is treated as plain
    // text in a block of its own.
    if (detailsStack.empty() || result.details[size_t(detailsStack.back())].contentStart >= 0) {
        closeText();
        return;
    }
    DetailsSpan& details = result.details[size_t(detailsStack.back())];
    closeText();
    summaryOpen = true;
    startBlock(tightItemFormat, bodyCharFormat);
    textBlockOpen = true;
    noteHtmlSource();
    // The marker's position is taken before the image is inserted, so it points at the image
    // character itself.
    details.summaryStart = cursor.block().position();
    details.markerPosition = cursor.position();
    QTextImageFormat marker;
    marker.setName(detailsMarkerResourceName(detailsStack.back()));
    const qreal size = std::round(bodySize * 0.75);
    marker.setWidth(size);
    marker.setHeight(size);
    // The name is made from the details' index, which gives each marker a picture of its own.
    doc->addResource(QTextDocument::ImageResource, QUrl(marker.name()),
                     detailsMarker(false, style.text, style.devicePixelRatio));
    cursor.insertImage(marker);
    cursor.insertText(QStringLiteral(" "), bodyCharFormat);
}

void BuildState::closeSummary() {
    closeText();
    summaryOpen = false;
    if (detailsStack.empty())
        return;
    DetailsSpan& details = result.details[size_t(detailsStack.back())];
    if (details.contentStart >= 0)
        return;
    // Both positions are read before the next block is started and the cursor moves. The extra 1
    // steps over the block separator: a summary ending at 40 has content from 41.
    details.summaryEnd = cursor.position();
    details.contentStart = cursor.position() + 1;
    // What follows starts a block of its own.
    startBlock(spacerFormat, spacerCharFormat);
    blockFresh = true;
}

void BuildState::closeDetails() {
    closeText();
    if (detailsStack.empty())
        return;
    // The label comes before the pop because it works on the top of the stack. It also gives
    // details without a summary a contentStart.
    labelDetailsWithoutSummary();
    DetailsSpan& details = result.details[size_t(detailsStack.back())];
    detailsStack.pop_back();
    // Up to the end of the last block of the content; an empty block waiting
    // for what follows is not part of it.
    const int end = blockFresh ? cursor.position() : cursor.block().position() + cursor.block().length();
    // The end lies past the last block's separator: a block at 50 with 10 characters has length
    // 11, so the content ends at 61. The maximum keeps empty details from ending before they
    // start.
    details.contentEnd = std::max(details.contentStart, end);
}

void BuildState::openTable(Qt::Alignment alignment) {
    beforeFrame();
    QTextTableFormat format = tableFormat;
    format.setLeftMargin(listLevel() * indentWidth);
    // A default QTextLength is a variable one, so the table is as wide as its content needs and
    // not as wide as tableFormat says.
    format.setWidth(QTextLength());
    // A block aligned as a whole places the tables in it as well.
    if (!alignment && !htmlAlignment.empty())
        alignment = htmlAlignment.back();
    if (alignment == Qt::AlignHCenter || alignment == Qt::AlignRight)
        format.setAlignment(alignment);
    HtmlTable t;
    t.table = cursor.insertTable(1, 1, withRoomAbove(format));
    // Just outermost tables are listed, not those inside another HTML or Markdown table. The end
    // one before the start marks an empty range until closeTable() fills it in.
    if (htmlTables.empty() && !table)
        result.tables.push_back({t.table->firstPosition(), t.table->firstPosition() - 1});
    htmlTables.push_back(t);
    // Until a cell opens, stray text lands in the first one.
    cursor = t.table->cellAt(0, 0).firstCursorPosition();
    blockFresh = true;
    freshCellStart = true;
}

void BuildState::openRow() {
    if (htmlTables.empty())
        return;
    HtmlTable& t = htmlTables.back();
    closeText();
    ++t.row;
    // openCell() adds 1 before using the column, so the row's first cell is column 0. Rows are
    // appended as they are needed, because the table starts as a single cell.
    t.column = -1;
    if (t.row >= t.table->rows())
        t.table->appendRows(1);
}

void BuildState::closeRow() { closeText(); }

void BuildState::openCell(bool header, Qt::Alignment alignment) {
    if (htmlTables.empty())
        return;
    HtmlTable& t = htmlTables.back();
    closeText();
    // A cell that comes without a row goes into the first one. The table widens to its longest
    // row, and shorter rows keep empty cells at their end.
    t.row = std::max(t.row, 0);
    ++t.column;
    if (t.column >= t.table->columns())
        t.table->appendColumns(1);
    QTextTableCell cell = t.table->cellAt(t.row, t.column);
    // As in HTML, a cell's content sits in the middle of its row.
    cell.setFormat(header ? headerCellFormat : bodyCellFormat);
    cursor = cell.firstCursorPosition();
    blockFresh = true;
    freshCellStart = true;
    QTextBlockFormat format = cellFormat;
    // The cell's own alignment wins; without one, header cells are centred and others start at the
    // left.
    format.setAlignment(alignment ? alignment : header ? Qt::AlignHCenter : Qt::AlignLeft);
    startBlock(format, bodyCharFormat, false);
    textBlockOpen = true;
    noteHtmlSource();
    if (header)
        bits |= tableHeader;
}

void BuildState::closeCell() {
    // The text is closed while the header bit is still set, so that the end of a header cell keeps
    // its style.
    closeText();
    bits &= ~tableHeader;
}

void BuildState::closeTable() {
    if (htmlTables.empty())
        return;
    closeText();
    QTextTable* t = htmlTables.back().table;
    htmlTables.pop_back();
    // The test repeats that of openTable(), after the pop, so the last entry of result.tables is
    // this very table; nested ones were never added. The text is closed first, as the table's last
    // position depends on it.
    if (htmlTables.empty() && !table)
        result.tables.back().end = t->lastPosition();
    leaveFrame(t);
}

} // namespace markdown_build
