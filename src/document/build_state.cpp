#include "build_state.h"

#include "character_references.h"
#include "emoji_text.h"
#include "font_coverage.h"

#include <QSet>
#include <QTextImageFormat>
#include <QtGui/private/qtextdocument_p.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace markdown_build {

namespace {
void mirror(QTextBlockFormat& format, bool rightToLeft);
} // namespace

void appendUtf8(QString& out, const char* text, qsizetype size) {
    // Most Markdown is ASCII, which needs no decoder.
    qsizetype i = 0;
    while (i < size && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    if (i == size)
        out.append(QLatin1StringView(text, size));
    else
        out.append(QString::fromUtf8(text, size));
}

QString attributeText(const MD_ATTRIBUTE& attribute) {
    QString out;
    if (attribute.size == 0)
        return out;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET from = attribute.substr_offsets[i];
        const MD_OFFSET to = attribute.substr_offsets[i + 1];
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY: {
            QString reference;
            appendUtf8(reference, attribute.text + from, to - from);
            out += decodeCharacterReference(reference);
            break;
        }
        case MD_TEXT_NULLCHAR:
            out += QChar(0xFFFD);
            break;
        default:
            appendUtf8(out, attribute.text + from, to - from);
        }
    }
    return out;
}

void setPixelSize(QTextCharFormat& format, int pixels) { format.setProperty(QTextFormat::FontPixelSize, pixels); }

int BuildState::lineOf(const char* text) const {
    const MD_OFFSET offset = MD_OFFSET(text - input);
    return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin());
}

// md4c tells no block positions, but most text points into the input: the
// first such text of a block gives the block's source line.
void BuildState::noteSource(const char* text) {
    if (!needSourceLine || text < input || text >= input + inputSize)
        return;
    needSourceLine = false;
    result.sourceLines.push_back({lineOf(text), blockStart});
}

const QTextCharFormat& BuildState::charFormat(quint32 key) {
    auto it = inlineFormats.find(key);
    if (it != inlineFormats.end())
        return *it;

    const int level = int(key >> headingShift) & 7;
    QTextCharFormat f = level ? headingCharFormats[level] : bodyCharFormat;
    const qreal size = std::round(bodySize * DocumentStyle::headingScale[level]);
    if (key & (strong | tableHeader))
        f.setFontWeight(QFont::DemiBold);
    if (key & emphasis)
        f.setFontItalic(true);
    if (key & strikethrough)
        f.setFontStrikeOut(true);
    if (key & (codeSpan | keyboard | htmlBlock)) {
        f.setFontFamilies(QStringList{style.monoFont.family()});
        f.setFontFixedPitch(true);
        setPixelSize(f, int(std::round(size * DocumentStyle::codeScale)));
    }
    // Views paint inline code's rounded background (InlineCodeSpan).
    if (key & keyboard) {
        f.setBackground(style.keyboardBackground);
        setPixelSize(f, int(std::round(size * 0.75)));
    }
    if (key & quoted)
        f.setForeground(style.mutedText);
    if (key & htmlBlock)
        f.setForeground(style.mutedText);
    if (key & marked)
        f.setBackground(QColor(0xFF, 0xE0, 0x66, 0x99));
    if (key & underlined)
        f.setFontUnderline(true);
    if (key & subscript)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (key & superscript)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (key & mathSource) {
        f.setFontFamilies(QStringList{style.mathFont.family()});
        f.setFontItalic(true);
        f.setForeground(style.mathColor);
    }
    return *inlineFormats.insert(key, f);
}

QTextCharFormat BuildState::formatFor(quint64 key) {
    const quint32 styleKey = quint32(key & 0xFFFF);
    const int link = int(key >> 16) - 1;
    if (link < 0)
        return charFormat(styleKey);
    if (link != linkFormatsOwner) {
        linkFormatsOwner = link;
        openLinkFormats.clear();
    }
    auto it = openLinkFormats.find(styleKey);
    if (it != openLinkFormats.end())
        return *it;
    const LinkSpan& span = result.links[size_t(link)];
    QTextCharFormat f = charFormat(styleKey);
    f.merge(linkStateFormat(span.type, styling.hoveredLink == span.address, span.anchorIsValid, style.linkContrast));
    if (span.type == LinkType::markdown)
        f.setFontWeight(QFont::Medium);
    f.setAnchor(true);
    f.setAnchorHref(span.address);
    return *openLinkFormats.insert(styleKey, f);
}

quint64 BuildState::currentKey() const {
    return quint64(bits) | (quint64(headingLevel) << headingShift) | (quint64(openLink + 1) << 16);
}

void BuildState::append(QStringView text) {
    if (resumeAfterDisplayMath) {
        while (!text.isEmpty() && text.front().isSpace())
            text = text.mid(1);
        if (text.isEmpty())
            return;
        resumeAfterDisplayMath = false;
        flush();
        cursor.insertBlock(resumeFormat);
    }
    QString collapsed;
    if (!(bits & (codeSpan | mathSource)) && needsCollapsing(text)) {
        collapsed = collapsedBlanks(text);
        text = collapsed;
        if (text.isEmpty())
            return;
    }
    const quint64 key = currentKey();
    if (key != pendingKey && !pending.isEmpty())
        flush();
    pendingKey = key;
    pending += text;
    if (headingLevel > 0)
        heading.text += text;
    if (openLink >= 0)
        result.links[size_t(openLink)].text += text;
}

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

} // namespace

// Whether the text just before what is appended now ends a line or is a blank.
bool BuildState::afterBlank() const {
    if (!pending.isEmpty())
        return pending.back() == u' ' || pending.back() == QChar::LineSeparator;
    if (!textBlockOpen || cursor.positionInBlock() == 0)
        return true;
    const QChar before = doc->characterAt(cursor.position() - 1);
    return before == u' ' || before == QChar::LineSeparator;
}

// Text outside code shows its blanks as a browser does: a run of blanks (a
// line end written as a reference among them) as one space, none at the start
// of a line, none before a break.
bool BuildState::needsCollapsing(QStringView text) const {
    bool blank = false;
    for (const QChar c : text) {
        if (c == QChar::LineSeparator || (isBlank(c) && (c != u' ' || blank)))
            return true;
        blank = c == u' ';
    }
    return !text.isEmpty() && text.front() == u' ' && afterBlank();
}

QString BuildState::collapsedBlanks(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool blank = afterBlank();
    for (const QChar c : text) {
        if (c == QChar::LineSeparator) {
            while (out.endsWith(u' '))
                out.chop(1);
            if (out.isEmpty() && !(pendingKey & codeSpan))
                while (pending.endsWith(u' '))
                    pending.chop(1);
            out += c;
            blank = true;
        } else if (isBlank(c)) {
            if (!blank)
                out += u' ';
            blank = true;
        } else {
            out += c;
            blank = false;
        }
    }
    return out;
}

void BuildState::appendUtf8Text(const char* text, MD_SIZE size) {
    QString s;
    appendUtf8(s, text, size);
    append(s);
}

void BuildState::flush() {
    flushCodeRun();
    if (pending.isEmpty())
        return;
    const QTextCharFormat format = formatFor(pendingKey);
    // Qt lays a block out in one go, so a paragraph of many thousand words
    // goes on in blocks of its own, cut at a space.
    QStringView rest(pending);
    while (cursor.block().length() + rest.size() > longBlockCharacters && canContinueBlock()) {
        const qsizetype space =
            rest.indexOf(u' ', std::max<qsizetype>(0, longBlockCharacters - cursor.block().length()));
        if (space < 0)
            break;
        insertText(rest.left(space + 1), format);
        rest = rest.mid(space + 1);
        continueBlock();
    }
    if (spaceAfterPending > 0 && !rest.isEmpty()) {
        // The last character, with room after it.
        const qsizetype last = rest.size() >= 2 && rest.back().isLowSurrogate() ? rest.size() - 2 : rest.size() - 1;
        QTextCharFormat spaced = format;
        spaced.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        spaced.setFontLetterSpacing(std::exchange(spaceAfterPending, 0));
        insertText(rest.left(last), format);
        insertText(rest.mid(last), spaced);
    } else {
        insertText(rest, format);
    }
    pending.clear();
}

void BuildState::insertText(QStringView text, const QTextCharFormat& format) {
    emoji_text::forEachRun(text, [&](qsizetype from, qsizetype length, bool emoji) {
        if (!emoji || emoji_text::colourFamily().isEmpty()) {
            insertTextOfFonts(text.mid(from, length), format);
            return;
        }
        QTextCharFormat picture = format;
        QStringList families = format.fontFamilies().toStringList();
        if (families.isEmpty())
            families << style.bodyFont.family();
        families.prepend(emoji_text::colourFamily());
        picture.setFontFamilies(families);
        const QVariant size = format.property(QTextFormat::FontPixelSize);
        setPixelSize(picture, int(std::round((size.isValid() ? size.toInt() : bodySize) * DocumentStyle::emojiScale)));
        longRuns.insert(cursor, text.mid(from, length), picture, runLines());
    });
}

void BuildState::insertTextOfFonts(QStringView text, const QTextCharFormat& format) {
    const bool afterUnshown = cursor.position() == unshownEnd;
    const bool endsUnshown =
        font_coverage::forEachRun(text, afterUnshown, [&](qsizetype from, qsizetype length, bool shown) {
            longRuns.insert(cursor, text.mid(from, length),
                            shown ? format : font_coverage::withoutFontSearch(format, *doc), runLines());
        });
    unshownEnd = endsUnshown ? cursor.position() : -1;
}

LongRunBreaker::Lines BuildState::runLines() const {
    if (style.wrapsWideContent || table || !htmlTables.empty())
        return LongRunBreaker::Lines::endAnywhere;
    return inCode && codeLine.nonBreakableLines() ? LongRunBreaker::Lines::keepColumns
                                                  : LongRunBreaker::Lines::endAtWords;
}

// Only plain paragraphs go on in another block: an item's or a cell's
// would look like another item or cell.
bool BuildState::canContinueBlock() const {
    return textBlockOpen && !inCode && !table && htmlTables.empty() && headingLevel == 0 && !cursor.currentList() &&
           cursor.blockFormat().textIndent() >= 0;
}

// Qt leaves the line distance out after the last line of a block: the block
// that goes on keeps it above its first line.
qreal BuildState::continuedLineDistance(const QTextBlockFormat& format) {
    return format.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? format.lineHeight() : 0;
}

void BuildState::continueBlock() {
    QTextBlockFormat next = cursor.blockFormat();
    next.setTopMargin(continuedLineDistance(next));
    QTextBlockFormat last;
    last.setBottomMargin(0);
    const QTextCharFormat chars = cursor.blockCharFormat();
    cursor.mergeBlockFormat(last);
    if (!sectionIsLong()) {
        insertBlock(next, chars);
        return;
    }
    // The next part begins a section.
    cursor.setPosition(section->lastPosition() + 1);
    blockFresh = true;
    openSection();
    claimFreshBlock(next, chars);
    blockFresh = false;
}

int BuildState::listLevel() const {
    int level = 0;
    for (auto it = containers.rbegin(); it != containers.rend() && it->kind != Container::Kind::quote; ++it) {
        if (it->kind == Container::Kind::list)
            ++level;
    }
    return level;
}

// Where blocks and frames placed directly in the innermost quote begin; their
// own indents come on top. Inside a table the frame has it already, and a code
// block's lines have it in their format.
qreal BuildState::quoteLeft() const {
    if (table || inCode)
        return 0;
    for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
        if (it->kind == Container::Kind::quote)
            return it->contentLeft;
    }
    return 0;
}

Container* BuildState::unstartedItem() {
    if (containers.empty() || containers.back().kind != Container::Kind::item || containers.back().started)
        return nullptr;
    return &containers.back();
}

Container* BuildState::innermostList() {
    for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
        if (it->kind == Container::Kind::list)
            return &*it;
    }
    return nullptr;
}

// A table cell keeps its format in the character format of its first block,
// so that one is merged into, never replaced.
void BuildState::claimFreshBlock(const QTextBlockFormat& format, const QTextCharFormat& chars) {
    // Qt sets a block right after a frame at the frame's bottom margin,
    // whatever its own top margin: the frame takes the larger of the two.
    if (lastFrameLeft && lastFrameLeft->lastPosition() + 1 == cursor.block().position()) {
        QTextFrameFormat frame = lastFrameLeft->frameFormat();
        if (format.topMargin() > frame.bottomMargin()) {
            frame.setBottomMargin(format.topMargin());
            lastFrameLeft->setFrameFormat(frame);
        }
    }
    cursor.setBlockFormat(format);
    if (freshCellStart)
        cursor.mergeBlockCharFormat(chars);
    else
        cursor.setBlockCharFormat(chars);
    freshCellStart = false;
}

namespace {

QString romanNumeral(unsigned number) {
    static constexpr std::pair<unsigned, const char*> parts[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString out;
    for (const auto& [value, letters] : parts) {
        for (; number >= value; number -= value)
            out += QLatin1StringView(letters);
    }
    return out;
}

QString alphabetic(unsigned number) {
    QString out;
    for (; number > 0; number = (number - 1) / 26)
        out.prepend(QChar(u'a' + (number - 1) % 26));
    return out;
}

} // namespace

qreal BuildState::taskBoxSide() const { return std::round(style.pixels(DocumentStyle::taskBoxSize)); }

void BuildState::insertTaskBox(bool checked) {
    QTextImageFormat box;
    box.setName(taskBoxResourceName(checked));
    box.setWidth(taskBoxSide());
    box.setHeight(taskBoxSide());
    box.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    if (!doc->resource(QTextDocument::ImageResource, QUrl(box.name())).isValid())
        doc->addResource(QTextDocument::ImageResource, QUrl(box.name()), taskBox(checked, style));
    cursor.insertImage(box);
    cursor.insertText(QStringLiteral(" "), bodyCharFormat);
}

// An ordered list counts in numbers, inside another list in small roman
// numerals, two lists deep in small letters. Numerals and letters that would
// not read well (zero, or past a few thousand) stay numbers.
QString listNumber(unsigned number, int level) {
    if (level <= 1 || number == 0 || number > 3999)
        return QString::number(number);
    return level == 2 ? romanNumeral(number) : alphabetic(number);
}

void BuildState::startBlock(QTextBlockFormat format, const QTextCharFormat& blockChars, bool inList) {
    labelDetailsWithoutSummary();
    flush();
    Container* item = inList ? unstartedItem() : nullptr;
    Container* list = item ? innermostList() : nullptr;
    QString marker;
    if (inList)
        format.setIndent(listLevel());
    if (!htmlAlignment.empty() && htmlAlignment.back() && !inCode && !format.hasProperty(QTextFormat::BlockAlignment))
        format.setAlignment(htmlAlignment.back());
    format.setLeftMargin(format.leftMargin() + quoteLeft());
    if (!inCode && nextTextLooksRightToLeft())
        mirror(format, true);
    // Below a heading's rule the room is as much as below its text would be:
    // Qt collapses the margins of neighbouring blocks, the rule's space is
    // not a margin.
    if (const qreal rule = std::exchange(ruleSpaceAbove, 0); rule > 0 && format.topMargin() > 0)
        format.setTopMargin(format.topMargin() + rule);
    if (item) {
        item->started = true;
        if (item->task) {
            // A task shows its box where the marker would be, and no marker.
            if (list->ordered)
                ++list->nextNumber;
            format.setTextIndent(-(taskBoxSide() + markerMetrics->horizontalAdvance(u' ')));
        } else if (list->ordered) {
            marker = listNumber(list->nextNumber++, list->level) + list->delimiter + u' ';
            format.setTextIndent(-markerMetrics->horizontalAdvance(marker));
        } else {
            format.setIndent(0);
        }
    }
    if (blockFresh) {
        claimFreshBlock(format, blockChars);
        keepGapAboveSection(format.topMargin());
    } else {
        insertBlock(format, blockChars);
    }
    blockFresh = false;
    if (item && item->task)
        insertTaskBox(item->checked);
    else if (item && !list->ordered) {
        // Qt marks every item of a list changed when one is added, so a long
        // list is made of short ones with the same format: their bullets look
        // the same, and a list of many thousand items is built in linear time.
        constexpr int itemsPerList = 32;
        if (list->bulletList && list->bulletList->count() < itemsPerList)
            list->bulletList->add(cursor.block());
        else
            list->bulletList = cursor.createList(list->listFormat);
    }
    if (!marker.isEmpty())
        cursor.insertText(marker, markerCharFormat);
    blockStart = cursor.block().position();
    needSourceLine = true;
}

void BuildState::insertBlock(const QTextBlockFormat& format, const QTextCharFormat& chars) {
    if (cursor.hasSelection() || chars.hasProperty(QTextFormat::ObjectIndex)) {
        cursor.insertBlock(format, chars);
        return;
    }
    QTextDocumentPrivate* priv = QTextDocumentPrivate::get(doc);
    QTextFormatCollection* formats = priv->formatCollection();
    priv->insertBlock(cursor.position(), formats->indexForFormat(format), formats->indexForFormat(chars));
}

void BuildState::closeText() {
    // As in HTML, a break that ends a block adds no line after it.
    if (pending.endsWith(QChar::LineSeparator))
        pending.chop(1);
    flush();
    if (textBlockOpen)
        takeDirection();
    textBlockOpen = false;
    resumeAfterDisplayMath = false;
    // Raw inline tags never reach past their paragraph.
    html.closeInline();
    alertTitleEnds = false;
}

namespace {

// Whether a character is a letter written right to left, left to right, or
// neither (digits, marks, blanks).
std::optional<bool> strongDirectionIsRightToLeft(QChar c) {
    switch (c.direction()) {
    case QChar::DirL:
        return false;
    case QChar::DirR:
    case QChar::DirAL:
        return true;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<bool> startsRightToLeft(QStringView text) {
    for (const QChar c : text) {
        if (const std::optional<bool> rightToLeft = strongDirectionIsRightToLeft(c))
            return rightToLeft;
    }
    return std::nullopt;
}

namespace {

// `format` laid out from the other side: its direction, its margins and
// where it aligns. Left, unless said otherwise, is where a line starts; a
// block aligned right stays so.
void mirror(QTextBlockFormat& format, bool rightToLeft) {
    if (rightToLeft)
        format.setLayoutDirection(Qt::RightToLeft);
    else
        format.clearProperty(QTextFormat::LayoutDirection);
    if (const qreal left = format.leftMargin(), right = format.rightMargin(); left != right) {
        format.setLeftMargin(right);
        format.setRightMargin(left);
    }
    if (rightToLeft && format.hasProperty(QTextFormat::BlockAlignment) && (format.alignment() & Qt::AlignRight))
        format.setAlignment(format.alignment() | Qt::AlignAbsolute);
}

void layOutRightToLeft(QTextCursor& cursor, bool rightToLeft) {
    QTextBlockFormat format = cursor.blockFormat();
    if ((format.layoutDirection() == Qt::RightToLeft) == rightToLeft)
        return;
    mirror(format, rightToLeft);
    cursor.setBlockFormat(format);
}

std::optional<bool> blockStartsRightToLeft(const QTextBlock& block) {
    const QTextDocument& document = *block.document();
    for (int p = block.position(), end = p + block.length() - 1; p < end; ++p) {
        if (const std::optional<bool> rightToLeft = strongDirectionIsRightToLeft(document.characterAt(p)))
            return rightToLeft;
    }
    return std::nullopt;
}

} // namespace

// The direction of the text a block about to start holds, guessed from the
// source after the text read so far: the next letter of a strong direction
// (Markdown's own marks have none). The block is made in that direction
// and put right once its text is in (takeDirection), which the guess
// spares in all but a few blocks.
bool BuildState::nextTextLooksRightToLeft() const {
    if (!sourceReached)
        return false;
    constexpr qsizetype lookAhead = 256;
    const char* end = input + std::min<qsizetype>(inputSize, sourceReached - input + lookAhead);
    // The rest of the line the block's text begins on (past the end of a
    // table row and a table's delimiter row); in a table, of its cell.
    const bool inTable = table != nullptr;
    const char* p = sourceReached;
    while (p < end && std::strchr(" \t\r\n|-:", *p))
        ++p;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n' || (inTable && c == '|'))
            return false;
        if (c < 0x80) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
                return false;
            ++p;
            continue;
        }
        // Right-to-left scripts lie below U+10000: two or three bytes.
        char32_t code = 0;
        if ((c & 0xE0) == 0xC0 && p + 1 < end) {
            code = char32_t(c & 0x1F) << 6 | char32_t(p[1] & 0x3F);
            p += 2;
        } else if ((c & 0xF0) == 0xE0 && p + 2 < end) {
            code = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
            p += 3;
        } else {
            ++p;
            continue;
        }
        switch (QChar::direction(code)) {
        case QChar::DirL:
            return false;
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        default:
            break;
        }
    }
    return false;
}

void BuildState::takeDirection() {
    const std::optional<bool> rtl = blockStartsRightToLeft(cursor.block());
    if (rtl) {
        for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
            if (it->kind != Container::Kind::quote || std::exchange(it->directionKnown, true))
                continue;
            if (it->quoteSpan >= 0)
                result.quotes[size_t(it->quoteSpan)].rightToLeft = *rtl;
            if (*rtl && it->alertTitle >= 0) {
                QTextCursor title(doc);
                title.setPosition(it->alertTitle);
                layOutRightToLeft(title, true);
            }
        }
    }
    // A block without such a letter goes left to right.
    layOutRightToLeft(cursor, rtl.value_or(false));
}

// A list item whose first content is not text still shows its marker on a
// line of its own.
void BuildState::claimItemMarker() {
    if (unstartedItem())
        startBlock(tightItemFormat, bodyCharFormat);
}

void BuildState::beforeFrame() {
    labelDetailsWithoutSummary();
    ++sectionFrames;
    ruleSpaceAbove = 0;
    closeText();
    claimItemMarker();
    // Qt sets a frame right below a block by the frame's top margin alone:
    // the frame takes that block's bottom margin where it is larger. (An
    // empty block between them keeps the margin as blocks do.)
    roomAboveFrame = blockFresh ? 0 : cursor.block().blockFormat().bottomMargin();
    // First in a section that begins at a cut, it takes the gap below the block above the cut.
    if (section && marginAboveSection >= 0 && cursor.block().position() == section->firstPosition()) {
        roomAboveFrame = std::max(roomAboveFrame, marginAboveSection - laidOutAboveSection);
        marginAboveSection = -1;
    }
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
}

QTextTableFormat BuildState::withRoomAbove(QTextTableFormat format) const {
    format.setTopMargin(std::max(format.topMargin(), roomAboveFrame));
    return format;
}

void BuildState::leaveFrame(QTextFrame* frame) {
    closeText();
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
    cursor.setPosition(frame->lastPosition() + 1);
    blockFresh = true;
    freshCellStart = false;
    lastFrameLeft = frame;
}

// The next rows of a long table go in a table of their own, as wide as the
// first part and with its column widths, which the first part's text sets.
void BuildState::startTablePart() {
    closeText();
    if (tableFirstRow == 0) {
        QList<int> longest(table->columns(), 1);
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                longest[column] = std::max(longest[column], cell.lastPosition() - cell.firstPosition());
            }
        }
        qreal total = 0;
        for (int& length : longest)
            total += length = std::clamp(length, 4, 60);
        QList<QTextLength> widths;
        for (const int length : longest)
            widths.append(QTextLength(QTextLength::PercentageLength, 100 * length / total));
        tablePartFormat.setColumnWidthConstraints(widths);
        QTextTableFormat first = table->format();
        first.setColumnWidthConstraints(widths);
        table->setFormat(first);
    }
    dropBottomMargin(table);
    const bool outermost = htmlTables.empty();
    if (outermost)
        result.tables.back().end = table->lastPosition();
    leaveFrame(table);
    table = nullptr;
    // Each part is laid out in a section of its own: Qt measures every cell
    // of a table more than once.
    enterSection(MD_BLOCK_TABLE, true);
    beforeFrame();
    tableFirstRow = tableRow;
    table =
        cursor.insertTable(std::min(tableRows - tableRow, tablePartRows), std::max(tableColumns, 1), tablePartFormat);
    if (outermost)
        result.tables.push_back({table->firstPosition(), table->firstPosition() - 1, true});
}

void BuildState::hideClosedDetails() {
    // Everything starts closed; nested details lie inside the outer ones.
    const std::vector<bool> closed(result.details.size(), false);
    int hiddenUpTo = -1;
    for (int i = 0; i < int(result.details.size()); ++i) {
        const DetailsSpan& details = result.details[size_t(i)];
        if (details.contentEnd <= details.contentStart || details.contentEnd <= hiddenUpTo)
            continue;
        showDetailsContent(*doc, result.details, closed, i);
        hiddenUpTo = details.contentEnd;
    }
}

// Links to places the document names itself lead somewhere, whatever the
// heading table says.
void BuildState::markAnchorsThatLeadHere() {
    if (result.anchors.empty())
        return;
    QSet<QString> names;
    for (const NamedAnchor& a : result.anchors)
        names.insert(a.name);
    for (LinkSpan& link : result.links) {
        if (link.type != LinkType::anchor || link.anchorIsValid || !names.contains(link.address.mid(1)))
            continue;
        link.anchorIsValid = true;
        QTextCursor c(doc);
        c.setPosition(link.start);
        c.setPosition(link.end, QTextCursor::KeepAnchor);
        c.mergeCharFormat(linkStateFormat(link.type, styling.hoveredLink == link.address, true, style.linkContrast));
    }
}

void BuildState::finish() {
    html.finish();
    closeText();
    noteSectionEnd();
    if (section)
        leaveFrame(section);
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
    // Stretches between frame edges only matter once the document passes
    // Qt's first page of 2^23 pixels.
    const qreal whole = narrowestWidth(cursor.position(), fixedLines(), reachableLayoutPixels);
    const qreal firstPage = narrowestWidth(cursor.position(), fixedLines(), layoutPagePixels * 3 / 4);
    result.narrowestWidth = std::max(whole, std::min(narrowestForSections, firstPage));
    std::stable_sort(result.sourceLines.begin(), result.sourceLines.end(),
                     [](const SourceLinePosition& a, const SourceLinePosition& b) { return a.line < b.line; });
    markAnchorsThatLeadHere();
    // The lists live as long as the document; grown an item at a time, each
    // took up to twice the room it needs.
    const auto fit = [](auto&... lists) { (lists.shrink_to_fit(), ...); };
    fit(result.links, result.images, result.sourceLines, result.codeBlocks, result.codeLanguages, result.anchors,
        result.details, result.quotes, result.headings, result.formulas, result.tables);
}

} // namespace markdown_build
