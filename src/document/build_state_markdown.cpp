/*
 * Builds a Qt text document from md4c's parse events, writing through one shared cursor while the
 * positions of quotes, headings, tables and code blocks collect in result. Entering a quote, list
 * or list item pushes a Container and leaving it pops that one, so the stack mirrors the current
 * nesting. Leaf blocks open a text block or set a mode flag, and text() reads those flags to tell
 * whether a piece is document text, code, TeX, HTML or alt text. Inline text waits in pending and
 * code in codeRun, so both have to be flushed before something else goes in at the cursor. Enter
 * and leave calls have to arrive in matching pairs and in document order.
 */
#include "build_state.h"

#include "address_resolution.h"
#include "character_references.h"
#include "code_languages.h"
#include "diagram_slots.h"
#include "emoji_shortcodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace markdown_build {

namespace {

// A fenced code block whose language is "math" holds a display formula.
bool isMathFence(const MD_BLOCK_CODE_DETAIL* detail) {
    // fence_char is zero for indented code, which has no language. The size is compared first
    // because the attribute's text is not null-terminated, and that also keeps memcmp within its
    // four bytes. The match is case-sensitive.
    return detail && detail->fence_char != 0 && detail->lang.size == 4 &&
           std::memcmp(detail->lang.text, "math", 4) == 0;
}

} // namespace

void BuildState::enterBlock(MD_BLOCKTYPE type, void* detail) {
    checkHeight();
    if (tooTall)
        return;
    enterSection(type);
    if (type != MD_BLOCK_DOC)
        labelDetailsWithoutSummary();
    // The exchange clears the flag, so a second paragraph of the same quote is not tested for an
    // alert. text() uses alertParagraph up with the paragraph's first normal text.
    alertParagraph = type == MD_BLOCK_P && std::exchange(quoteJustOpened, false);
    switch (type) {
    case MD_BLOCK_DOC:
        break;
    case MD_BLOCK_QUOTE: {
        // Text directly inside a tight list item has no paragraph whose end would close it, so the
        // nested block closes it here.
        closeText();
        // Called before the push, while an enclosing list item is still the innermost container.
        claimItemMarker();
        Container quote;
        quote.kind = Container::Kind::quote;
        // Worked out before the push and before quoteDepth grows, so it is measured from the
        // surroundings of the quote and not from the quote itself.
        const qreal barLeft = quoteLeft() + listLevel() * indentWidth;
        // Quotes nested past the limit get neither a bar nor further indentation. They still count
        // in quoteDepth, because leaveBlock takes one off for every quote.
        if (quoteDepth < maxQuoteLevels) {
            quote.contentLeft =
                barLeft + quoteBarPixels(style.bodyFont) + std::round(style.pixels(DocumentStyle::quotePadding));
            quote.quoteSpan = int(result.quotes.size());
            // A fresh block will hold the quote's first text itself; otherwise that text starts in
            // the next block, one position on. With the cursor at 40 in a filled block the quote
            // starts at 41. The end stays 0 until leaveBlock sets it.
            result.quotes.push_back({cursor.position() + (blockFresh ? 0 : 1), 0, barLeft, quote.contentLeft});
        } else {
            quote.contentLeft = quoteLeft();
        }
        containers.push_back(quote);
        ++quoteDepth;
        updateQuotedText();
        quoteJustOpened = true;
        break;
    }
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: {
        closeText();
        claimItemMarker();
        Container list;
        list.kind = Container::Kind::list;
        // Read before the push, so an outermost list gets level 1, which leaveBlock tests for.
        list.level = listLevel() + 1;
        if (type == MD_BLOCK_OL) {
            const auto* ol = static_cast<const MD_BLOCK_OL_DETAIL*>(detail);
            list.ordered = true;
            list.tight = ol->is_tight;
            list.nextNumber = ol->start;
            list.delimiter = QChar::fromLatin1(ol->mark_delimiter);
        } else {
            const auto* ul = static_cast<const MD_BLOCK_UL_DETAIL*>(detail);
            list.tight = ul->is_tight;
            static constexpr QTextListFormat::Style bullets[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                                 QTextListFormat::ListSquare};
            // The three bullets repeat with depth: levels 1, 2 and 3 take disc, circle and square,
            // and level 4 gives (4 - 1) % 3 = 0, a disc again.
            list.listFormat.setStyle(bullets[(list.level - 1) % 3]);
            list.listFormat.setIndent(list.level);
        }
        containers.push_back(list);
        break;
    }
    case MD_BLOCK_LI: {
        closeText();
        const auto* li = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
        Container item;
        item.kind = Container::Kind::item;
        item.task = li->is_task;
        item.checked = li->is_task && (li->task_mark == 'x' || li->task_mark == 'X');
        containers.push_back(item);
        break;
    }
    case MD_BLOCK_HR: {
        // The rule is a table of one cell, so it needs the same preparation and the same leaving
        // step as a real table.
        beforeFrame();
        QTextTableFormat format = ruleFormat;
        format.setLeftMargin(quoteLeft() + listLevel() * indentWidth);
        QTextTable* rule = cursor.insertTable(1, 1, withRoomAbove(format));
        rule->cellAt(0, 0).setFormat(ruleCellFormat);
        cursor = rule->cellAt(0, 0).firstCursorPosition();
        blockFresh = true;
        freshCellStart = true;
        leaveFrame(rule);
        break;
    }
    case MD_BLOCK_H: {
        closeText();
        headingLevel = int(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
        // Both format arrays are indexed by the level itself, so level 1 reads entry 1 and not
        // entry 0.
        startBlock(headingFormats[headingLevel], headingCharFormats[headingLevel]);
        textBlockOpen = true;
        // Built after startBlock, because blockStart has to be the heading's own block: leaveBlock
        // compares this position with the last noted source line.
        heading = HeadingSpan{headingLevel, QString(), blockStart, 0};
        break;
    }
    case MD_BLOCK_CODE: {
        if (isMathFence(static_cast<const MD_BLOCK_CODE_DETAIL*>(detail))) {
            // A fenced block in the language "math" is a display formula.
            closeText();
            // From here text() gathers the content in tex, and leaveBlock tells the two kinds of
            // code block apart by this flag.
            inMathFence = true;
            tex.clear();
            break;
        }
        labelDetailsWithoutSummary();
        closeText();
        claimItemMarker();
        codeLine = codeLineFormat;
        codeLine.setLeftMargin(quoteLeft() + listLevel() * indentWidth + codeInset);
        codeLine.setRightMargin(codeInset);
        codeLine.setTopMargin(codeBoxTop);
        // Code keeps its columns and the view scrolls it sideways; in a
        // table it wraps, as the table scrolls instead.
        codeLine.setNonBreakableLines(!style.wrapsWideContent && !table && htmlTables.empty());
        // No text block is opened yet. startCodeLine does that on the first line and then clears
        // this flag, so a flag still set at the end of the block means that no line came.
        codeBoxStarts = true;
        inCode = true;
        codeLineOpen = false;
        const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
        const QString language = code->fence_char ? codeLanguageName(attributeText(code->lang)) : QString();
        // Start and end are placeholders until startCodeLine knows the position. An index of -1
        // stands for code without a language, which includes all indented code.
        result.codeBlocks.push_back({0, 0, language.isEmpty() ? -1 : languageIndex(language)});
        if (isDiagramLanguage(language)) {
            // Its picture, once drawn, stands in a slot above the code.
            QTextBlockFormat slot;
            slot.setLeftMargin(listLevel() * indentWidth);
            slot.setBottomMargin(codeBoxBottom);
            startBlock(slot, bodyCharFormat, false);
            result.codeBlocks.back().diagramSlot = DiagramSlots::insert(cursor);
        }
        break;
    }
    case MD_BLOCK_HTML:
        closeText();
        inHtmlBlock = true;
        htmlText.clear();
        // Lines count from 1, so 0 means that no piece from the source has been seen yet.
        htmlFirstLine = 0;
        break;
    case MD_BLOCK_P: {
        closeText();
        // The item must be the innermost container: a paragraph in a quote that stands inside a
        // tight item gets the ordinary paragraph spacing.
        const Container* list = innermostList();
        const bool tightItem =
            !containers.empty() && containers.back().kind == Container::Kind::item && list && list->tight;
        startBlock(tightItem ? tightItemFormat : paragraphFormat, bodyCharFormat);
        textBlockOpen = true;
        break;
    }
    case MD_BLOCK_TABLE: {
        beforeFrame();
        const auto* t = static_cast<const MD_BLOCK_TABLE_DETAIL*>(detail);
        tableColumns = int(t->col_count);
        headRows = int(t->head_row_count);
        // Qt inserts no table for zero rows or columns, so both counts are raised to at least 1.
        tableRows = std::max(int(t->head_row_count + t->body_row_count), 1);
        QTextTableFormat format = tableFormat;
        format.setLeftMargin(quoteLeft() + listLevel() * indentWidth);
        format.setHeaderRowCount(headRows);
        // A table with more rows than this starts with tablePartRows rows, and the row events open
        // the next part as soon as a row no longer fits. Each part is laid out as a table of its
        // own, so the full width keeps their outer edges in line.
        const bool inParts = tableRows > longTableRows;
        if (inParts)
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        // Copied after the width and left margin are set, so later parts share them. They have no
        // top margin and no header rows, as they continue the table above.
        tablePartFormat = format;
        tablePartFormat.setTopMargin(0);
        tablePartFormat.setHeaderRowCount(0);
        table =
            cursor.insertTable(inParts ? tablePartRows : tableRows, std::max(tableColumns, 1), withRoomAbove(format));
        // Reset for each table, so that text() looks at the direction of this one.
        tableDirectionKnown = tableMirrored = false;
        // The end lies one before the start, an empty range, until leaveBlock fills it in.
        // leaveBlock repeats the htmlTables test so that it changes the entry pushed here.
        if (htmlTables.empty())
            result.tables.push_back({table->firstPosition(), table->firstPosition() - 1});
        // The first row event raises this to 0; tableColumn starts at -1 in each row for the same
        // reason.
        tableRow = -1;
        tableFirstRow = 0;
        break;
    }
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
        break;
    case MD_BLOCK_TR:
        ++tableRow;
        tableColumn = -1;
        // Tests whether the row lies past the current part. If a part of 40 rows begins at row 0,
        // row 40 gives 40 - 0 >= 40 and starts a new part before its cells are opened.
        if (table && tableRow - tableFirstRow >= table->rows() && tableRow < tableRows)
            startTablePart();
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        ++tableColumn;
        // Type and alignment are kept in fields because mirrorTableIfRightToLeft may open the same
        // cell a second time, without the parser's detail.
        cellType = type;
        cellAlign = static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align;
        openTableCell();
        break;
    }
}

// Puts the cursor into the cell at tableRow and tableColumn and opens its text block. A cell
// outside the current table's rows or columns leaves the cursor where it was.
void BuildState::openTableCell() {
    if (!table || tableRow - tableFirstRow >= table->rows() || tableColumn >= table->columns())
        return;
    // In a mirrored table of three columns, column 0 lands in 2 and column 2 in 0.
    const int column = tableMirrored ? table->columns() - 1 - tableColumn : tableColumn;
    // The cell is looked up by its row within the part, while the stripes count from the start of
    // the whole table, so they carry on across parts. With one header row, rows 2, 4 and 6 are
    // striped.
    QTextTableCell cell = table->cellAt(tableRow - tableFirstRow, column);
    // Every second row of the body is striped.
    cell.setFormat(cellType == MD_BLOCK_TH          ? headerCellFormat
                   : (tableRow - headRows) % 2 == 1 ? stripeCellFormat
                                                    : bodyCellFormat);
    cursor = cell.firstCursorPosition();
    blockFresh = true;
    freshCellStart = true;
    QTextBlockFormat format = cellFormat;
    switch (cellAlign) {
    case MD_ALIGN_CENTER:
        format.setAlignment(Qt::AlignHCenter);
        break;
    case MD_ALIGN_RIGHT:
        format.setAlignment(Qt::AlignRight);
        break;
    case MD_ALIGN_LEFT:
        format.setAlignment(Qt::AlignLeft);
        break;
    default:
        // A header cell of a column without an alignment is centred.
        format.setAlignment(cellType == MD_BLOCK_TH ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    startBlock(format, bodyCharFormat, false);
    textBlockOpen = true;
    if (cellType == MD_BLOCK_TH)
        bits |= tableHeader;
}

// Decided by the header row's first letter of a strong direction, before the
// first cell holds anything: that cell moves to the right end of its row.
void BuildState::mirrorTableIfRightToLeft(const char* text) {
    // Set before the tests, so the decision is made once per table even when one of them returns
    // early.
    tableDirectionKnown = true;
    // The search below reads on to the end of the input, so the text must point into it. A block
    // length of 1 is an empty block, since the length includes the block's separator.
    if (text < input || text >= input + inputSize || tableRow != 0 || tableColumn != 0 || tableColumns < 2 ||
        !pending.isEmpty() || cursor.block().length() > 1)
        return;
    // The rest of the line is examined and not just this piece, so a first cell with only digits
    // leaves the decision to a later header cell.
    const char* lineEnd = static_cast<const char*>(std::memchr(text, '\n', size_t(input + inputSize - text)));
    const std::optional<bool> rtl =
        startsRightToLeft(QString::fromUtf8(text, (lineEnd ? lineEnd : input + inputSize) - text));
    if (!rtl || !*rtl)
        return;
    // Must be set before openTableCell runs again, as that is what maps column 0 to the last
    // column.
    tableMirrored = true;
    QTextTableFormat format = table->format();
    format.setAlignment(Qt::AlignRight);
    table->setFormat(format);
    // Parts opened later take their format from here, so they need the alignment too.
    tablePartFormat.setAlignment(Qt::AlignRight);
    openTableCell();
}

void BuildState::leaveBlock(MD_BLOCKTYPE type, void*) {
    switch (type) {
    case MD_BLOCK_DOC:
        break;
    case MD_BLOCK_QUOTE: {
        // Runs while the container is still on the stack; size() - 1 is therefore the depth
        // outside it.
        html.closeOpenedDeeperThan(int(containers.size()) - 1);
        closeText();
        // Only a quote that was given a bar has an entry in result.quotes to complete.
        if (const int span = containers.back().quoteSpan; span >= 0)
            result.quotes[size_t(span)].end = cursor.position() + (blockFresh ? 0 : 1);
        if (containers.back().alert && !blockFresh) {
            // Room for the bar to reach below the alert's text.
            QTextBlockFormat last;
            last.setBottomMargin(std::max(cursor.blockFormat().bottomMargin(), alertBottomMargin()));
            cursor.mergeBlockFormat(last);
        }
        containers.pop_back();
        --quoteDepth;
        updateQuotedText();
        break;
    }
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: {
        html.closeOpenedDeeperThan(int(containers.size()) - 1);
        closeText();
        // Read before pop_back removes the container. The last block of an outermost list gets a
        // paragraph's distance to what follows; a nested list adds none, as its parent list goes
        // on.
        const bool outermost = containers.back().level == 1;
        containers.pop_back();
        if (outermost && !blockFresh) {
            QTextBlockFormat last;
            // Merging a format that holds one property changes the margin and leaves the block's
            // other settings alone.
            last.setBottomMargin(paragraphFormat.bottomMargin());
            cursor.mergeBlockFormat(last);
        }
        break;
    }
    case MD_BLOCK_LI:
        html.closeOpenedDeeperThan(int(containers.size()) - 1);
        closeText();
        claimItemMarker();
        containers.pop_back();
        break;
    case MD_BLOCK_HR:
        break;
    case MD_BLOCK_H:
        closeDanglingSpans();
        closeText();
        // Trims the ends and turns each run of whitespace, line separators included, into one
        // blank.
        heading.text = heading.text.simplified();
        // The last noted line belongs to this heading only if the positions agree. For a heading
        // without noted text it is the line of an earlier block.
        if (!result.sourceLines.empty() && result.sourceLines.back().position == heading.position)
            heading.sourceLine = result.sourceLines.back().line;
        result.headings.push_back(std::move(heading));
        // Needs the level, so it comes before the reset to 0.
        ruleSpaceAbove = headingRuleSpace(headingLevel);
        headingLevel = 0;
        break;
    case MD_BLOCK_CODE:
        if (inMathFence) {
            inMathFence = false;
            insertMath(true);
            closeText();
            break;
        }
        // An empty code block still gets one line. Without it the entry would keep its placeholder
        // positions, and the bottom margin below would go to a block that is not code.
        if (codeBoxStarts)
            startCodeLine();
        // Waiting code is not in the document yet, so the cursor would give an end that is too
        // small if the run were flushed later.
        flushCodeRun();
        inCode = false;
        result.codeBlocks.back().end = cursor.position();
        {
            QTextBlockFormat last;
            last.setBottomMargin(codeBoxBottom);
            cursor.mergeBlockFormat(last);
        }
        // What follows takes a block of its own, as after a frame.
        cursor.insertBlock();
        // The block just inserted is empty, and this lets the next content take it over.
        blockFresh = true;
        freshCellStart = false;
        lastFrameLeft = nullptr;
        break;
    case MD_BLOCK_HTML:
        inHtmlBlock = false;
        finishHtmlBlock();
        break;
    case MD_BLOCK_P:
        closeDanglingSpans();
        closeText();
        break;
    case MD_BLOCK_TABLE:
        // The same condition as on entry, so back() is the entry made for this table.
        if (table && htmlTables.empty())
            result.tables.back().end = table->lastPosition();
        if (table)
            leaveFrame(table);
        table = nullptr;
        break;
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
    case MD_BLOCK_TR:
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        closeDanglingSpans();
        closeText();
        bits &= ~tableHeader;
        break;
    }
}

// Turns span events into style bits, or starts collecting an image or a formula. Within an image's
// alt text spans have no effect except that nested images are counted, so that leaveSpan inserts
// the outermost one alone.
void BuildState::enterSpan(MD_SPANTYPE type, void* detail) {
    if (imageDepth > 0) {
        if (type == MD_SPAN_IMG)
            ++imageDepth;
        return;
    }
    switch (type) {
    case MD_SPAN_EM:
        bits |= emphasis;
        ++depth[emphasisDepth];
        break;
    case MD_SPAN_STRONG:
        bits |= strong;
        ++depth[strongDepth];
        break;
    case MD_SPAN_DEL:
        bits |= strikethrough;
        ++depth[strikeDepth];
        break;
    case MD_SPAN_CODE:
        beginInlineCode();
        bits |= codeSpan;
        break;
    case MD_SPAN_A: {
        const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        beginLink(attributeText(a->href));
        // The outermost link owns the entry, so a link nested in it does not replace the title.
        if (openLink >= 0 && linkDepth == 1)
            result.links[size_t(openLink)].title = attributeText(a->title);
        break;
    }
    case MD_SPAN_IMG:
        // An image may be the first thing in a tight item, where no paragraph has opened a text
        // block.
        if (!textBlockOpen) {
            startBlock(tightItemFormat, bodyCharFormat);
            textBlockOpen = true;
        }
        // Text read before the image has to enter the document first, or it would end up behind
        // it.
        flush();
        imageDepth = 1;
        imageAddress = attributeText(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src);
        if (!isAbsoluteImageAddress(imageAddress))
            imageAddress = resolveRelativeUrl(imageAddress, baseUrl);
        imageTitle = attributeText(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->title);
        imageWidth.reset();
        altText.clear();
        break;
    case MD_SPAN_LATEXMATH_DISPLAY:
        // The formula takes a line of its own: no blank dangles before it.
        while (!pending.isEmpty() && pending.back().isSpace())
            pending.chop(1);
        [[fallthrough]];
    case MD_SPAN_LATEXMATH:
        // Earlier text goes in ahead of the formula, since insertMath runs only once the span
        // ends.
        flush();
        inMath = true;
        tex.clear();
        break;
    case MD_SPAN_WIKILINK:
    case MD_SPAN_U:
        break;
    }
}

void BuildState::leaveSpan(MD_SPANTYPE type, void*) {
    if (imageDepth > 0) {
        if (type == MD_SPAN_IMG && --imageDepth == 0)
            insertImage();
        return;
    }
    switch (type) {
    case MD_SPAN_EM:
        // Markdown spans and HTML elements share the style bit, so it is cleared when both counts
        // are zero. If an HTML emphasis is still open, a closing Markdown span takes depth from 1
        // to 0 and the text stays emphasised. The test for a count above zero keeps it from going
        // negative.
        if (depth[emphasisDepth] > 0 && --depth[emphasisDepth] == 0 && htmlStyleDepth[int(Style::emphasis)] == 0)
            bits &= ~emphasis;
        break;
    case MD_SPAN_STRONG:
        if (depth[strongDepth] > 0 && --depth[strongDepth] == 0 && htmlStyleDepth[int(Style::strong)] == 0)
            bits &= ~strong;
        break;
    case MD_SPAN_DEL:
        if (depth[strikeDepth] > 0 && --depth[strikeDepth] == 0 && htmlStyleDepth[int(Style::strikethrough)] == 0)
            bits &= ~strikethrough;
        break;
    case MD_SPAN_CODE:
        endInlineCode();
        bits &= ~codeSpan;
        break;
    case MD_SPAN_A:
        endLink();
        break;
    case MD_SPAN_LATEXMATH:
        inMath = false;
        insertMath(false);
        break;
    case MD_SPAN_LATEXMATH_DISPLAY:
        inMath = false;
        insertMath(true);
        break;
    case MD_SPAN_IMG:
    case MD_SPAN_WIKILINK:
    case MD_SPAN_U:
        break;
    }
}

// Sends each piece to the first mode that applies: image, HTML block, code, math, then ordinary
// text. The order matters, as the early modes keep the raw text away from emoji, alert and HTML
// handling.
void BuildState::text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    // md4c also passes strings of its own, such as blanks for indentation, and those pointers say
    // nothing about the place in the source.
    if (text >= input && text < input + inputSize)
        sourceReached = text + size;
    if (imageDepth > 0) {
        if (type == MD_TEXT_ENTITY)
            altText += decodeCharacterReference(QString::fromUtf8(text, size));
        else if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR)
            altText += u' ';
        else
            appendUtf8(altText, text, size);
        noteSource(text);
        return;
    }
    if (inHtmlBlock) {
        if (htmlFirstLine == 0 && text >= input && text < input + inputSize)
            htmlFirstLine = lineOf(text);
        appendUtf8(htmlText, text, size);
        return;
    }
    if (inCode) {
        codeText(text, size);
        return;
    }
    if (inMathFence) {
        noteSource(text);
        appendUtf8(tex, text, size);
        return;
    }
    if (inMath) {
        noteSource(text);
        // A line break in a formula becomes a blank, so the words on both sides do not run
        // together.
        if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR)
            tex += u' ';
        else
            appendUtf8(tex, text, size);
        return;
    }
    if (type != MD_TEXT_HTML)
        finishHtmlPiece();
    // HTML still gets through while text is hidden; otherwise inlineHtml would not see the tag
    // that ends the hiding.
    if (html.isHidingText() && type != MD_TEXT_HTML)
        return;
    // Comes before anything is appended, because the table can be mirrored only while its first
    // cell is empty.
    if (table && !tableDirectionKnown && htmlTables.empty())
        mirrorTableIfRightToLeft(text);
    if (!textBlockOpen) {
        // Text right inside a list item (tight lists have no paragraphs).
        startBlock(tightItemFormat, bodyCharFormat);
        textBlockOpen = true;
    }
    noteSource(text);
    switch (type) {
    case MD_TEXT_NULLCHAR:
        append(u"\uFFFD");
        break;
    // A line separator breaks the line without starting a new text block, so the paragraph keeps
    // one block format.
    case MD_TEXT_BR:
        append(u"\u2028");
        break;
    case MD_TEXT_SOFTBR:
        // A line that ends in <br> breaks once; an alert's title has its own line.
        if (std::exchange(alertTitleEnds, false))
            endAlertTitle();
        else if (pending.isEmpty() || pending.back() != QChar::LineSeparator)
            append(u" ");
        break;
    case MD_TEXT_ENTITY:
        append(decodeCharacterReference(QString::fromUtf8(text, size)));
        break;
    case MD_TEXT_HTML:
        inlineHtml(text, size);
        break;
    case MD_TEXT_NORMAL: {
        QString s;
        appendUtf8(s, text, size);
        // The exchange comes first, so the test happens once per paragraph. If startAlert
        // declines, the text is added like any other.
        if (std::exchange(alertParagraph, false) && startAlert(s))
            break;
        appendNormalText(replaceEmojiShortcodes(s));
        break;
    }
    case MD_TEXT_CODE:
        // In a table a pipe is escaped before anything else is read, inside
        // code too.
        if (table && std::memchr(text, '|', size)) {
            QString code;
            appendUtf8(code, text, size);
            append(code.replace(QStringLiteral("\\|"), QStringLiteral("|")));
            break;
        }
        appendUtf8Text(text, size);
        break;
    default:
        appendUtf8Text(text, size);
    }
}

// Splits the text at newlines and adds each line to the document. A line may arrive over several
// calls, and codeLineOpen carries that state between them.
void BuildState::codeText(const char* text, MD_SIZE size) {
    // md4c hands a code line's indentation over as blanks of its own; where the
    // source indents with tabs, the tabs are kept, so that code is shown and
    // copied as written (a Makefile needs its tabs).
    const bool fromInput = text >= input && text < input + inputSize;
    // These blanks are only counted; the next piece of text turns the count into indentation.
    if (!fromInput && size > 0 && text[0] == ' ') {
        codeIndent += int(size);
        return;
    }
    // Taking the count also resets it to 0. Text that is not from the input has no source line to
    // look at, so it gets plain blanks.
    QString indent =
        codeIndent > 0 ? sourceIndentation(fromInput ? text : nullptr, std::exchange(codeIndent, 0)) : QString();
    const char* end = text + size;
    while (text < end) {
        const char* newline = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
        const char* stop = newline ? newline : end;
        // A line starts when something of it arrives and not at the newline before it, so the last
        // newline adds no empty line. The text "a", newline, newline, "b", newline opens three
        // lines.
        if (!codeLineOpen) {
            startCodeLine();
            codeLineOpen = true;
        }
        QString s = std::exchange(indent, QString());
        if (stop > text)
            noteSource(text);
        // The indentation counts towards the limit as well. A line that would reach foldLength
        // leaves the run and is inserted separately.
        if (canRunCode(text, stop - text) &&
            codeLineCharacters + s.size() + (stop - text) < LongRunBreaker::foldLength) {
            codeRun += s;
            codeRun += QLatin1StringView(text, stop - text);
            codeLineCharacters += int(s.size() + (stop - text));
        } else {
            appendUtf8(s, text, stop - text);
            // Keeps later pieces of this line out of the run. The flush that follows puts the
            // waiting text into the document first, which preserves the order.
            codeLineInRun = false;
            codeLineCharacters += int(s.size());
            flushCodeRun();
            if (!s.isEmpty())
                insertText(s, codeLineCharFormat);
        }
        if (newline)
            codeLineOpen = false;
        text = newline ? newline + 1 : end;
    }
}

// Whether the code text `text` of `size` bytes may wait in codeRun.
bool BuildState::canRunCode(const char* text, qsizetype size) const {
    // The run is for plain code lines that keep their columns, and a line that has left it does
    // not return.
    if (!inCode || htmlCodeBox || !codeLineInRun || runLines() != LongRunBreaker::Lines::keepColumns)
        return false;
    // With ASCII alone a byte is a character, so codeText can add up sizes and view the bytes as
    // Latin-1 without decoding.
    return std::all_of(text, text + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Inserts the waiting lines in one call. The block grows by that, so its remembered length is
// dropped, with -1 meaning that it must be read again.
void BuildState::flushCodeRun() {
    if (codeRun.isEmpty())
        return;
    insertText(codeRun, codeLineCharFormat);
    codeRun.clear();
    codeRunBlockLength = -1;
}

// Gives each distinct language one index into result.codeLanguages: cpp, python, cpp yield 0, 1,
// 0.
int BuildState::languageIndex(const QString& language) {
    if (const auto known = codeLanguages.constFind(language); known != codeLanguages.constEnd())
        return *known;
    const int index = int(result.codeLanguages.size());
    codeLanguages.insert(language, index);
    result.codeLanguages.push_back(language);
    return index;
}

// The lines of a code block share a text block, broken by line separators:
// Qt keeps hundreds of bytes for every text block it lays out. A long code
// block goes on in further text blocks, and a tall one in further sections.
// Qt needs a block between two sections, and the document's text has a line
// for every block: so that one holds the next line of the code (and the one
// after, should that line be empty), and the next section begins after it.
void BuildState::startCodeLine() {
    codeLineCharacters = 0;
    // Remembers whether the previous line stayed in the run and lets the new line start in it
    // again.
    const bool inRun = std::exchange(codeLineInRun, true);
    if (std::exchange(codeBoxStarts, false)) {
        startBlock(codeLine, codeLineCharFormat, false);
        result.codeBlocks.back().start = result.codeBlocks.back().end = blockStart;
        codeBlockLines = 1;
        return;
    }
    // A line separator after a waiting line waits with it. The cursor stays
    // where it is while the run waits: its block is looked up once.
    if (section && !codeRun.isEmpty() && codeRunBlockLength < 0)
        codeRunBlockLength = cursor.block().length();
    // The block's length plus the waiting characters gives the length it will have, without
    // inserting anything: 1200 and 300 count as 1500. Outside a section nothing more may wait,
    // since the next line may have to open one.
    if (section && !codeRun.isEmpty() && inRun && codeRunBlockLength + codeRun.size() < longBlockCharacters &&
        codeBlockLines < longBlockLines) {
        codeRun += QChar::LineSeparator;
        ++codeBlockLines;
        ++codeLines;
        // Where the new line will stand once the run is inserted: cursor 500 and 120 waiting
        // characters give 620.
        blockStart = cursor.position() + int(codeRun.size());
        return;
    }
    // The branches below measure the block or write at the cursor, so the waiting lines must be in
    // the document by now.
    flushCodeRun();
    // The block between two sections already holds a line, so the next section opens. If that line
    // was empty the length is 1, and the last branch adds a separator and one more line here
    // first.
    if (!section && cursor.block().length() > 1) {
        // Copied before openSection, which leaves the cursor in another block.
        const QTextBlockFormat next = cursor.blockFormat();
        openSection();
        claimFreshBlock(next, codeLineCharFormat);
        blockFresh = false;
        codeBlockLines = 1;
        needSourceLine = true;
    } else if (section && (cursor.block().length() >= longBlockCharacters || codeBlockLines >= longBlockLines)) {
        QTextBlockFormat next = cursor.blockFormat();
        // The box goes on here, so its opening top margin must not be repeated in the middle of
        // it.
        next.setTopMargin(continuedLineDistance(next));
        // Not out of a table that holds the code.
        if (sectionIsLong() && !table && htmlTables.empty()) {
            // One past the section's last position is the block behind its frame. With section
            // cleared, a later line takes the branch above and opens a new one.
            cursor.setPosition(section->lastPosition() + 1);
            section = nullptr;
            claimFreshBlock(next, codeLineCharFormat);
        } else {
            insertBlock(next, codeLineCharFormat);
        }
        codeBlockLines = 1;
        needSourceLine = true;
    } else {
        cursor.insertText(QString(QChar::LineSeparator), codeLineCharFormat);
        ++codeBlockLines;
    }
    ++codeLines;
    // The source's lines are noted once for each text block: the lines after
    // the first with text follow it one source line each.
    blockStart = cursor.position();
}

// The source's own whitespace that makes up the last `columns` columns before
// `content`, or blanks when there is no such text (or it splits a tab).
QString BuildState::sourceIndentation(const char* content, int columns) const {
    const QString blanks(columns, u' ');
    if (!content)
        return blanks;
    // lineOf counts from 1 and lineStarts from 0.
    const char* lineStart = input + lineStarts[size_t(lineOf(content) - 1)];
    const char* run = content;
    while (run > lineStart && (run[-1] == ' ' || run[-1] == '\t'))
        --run;
    // Without a tab the source's indentation is blanks anyway.
    if (std::find(run, content, '\t') == content)
        return blanks;
    std::vector<int> runColumns;
    int column = 0;
    // Counts from the start of the line, because a tab's width depends on the column where it
    // stands: from column 5 it reaches (5 / 4 + 1) * 4 = 8.
    for (const char* p = lineStart; p < content; ++p) {
        if (p >= run)
            runColumns.push_back(column);
        column = *p == '\t' ? (column / 4 + 1) * 4 : column + 1;
    }
    // Two tabs before the content begin at columns 0 and 4 and end at 8. Asking for 4 columns
    // wants column 4 and returns the second tab; asking for 6 wants column 2, inside the first
    // tab, so blanks are returned.
    const int wanted = column - columns;
    for (size_t i = 0; i < runColumns.size(); ++i)
        if (runColumns[i] == wanted)
            return QString::fromLatin1(run + i, content - (run + i));
    return blanks;
}

} // namespace markdown_build
