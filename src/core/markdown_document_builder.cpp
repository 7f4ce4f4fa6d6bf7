/*
 * Turns Markdown into a QTextDocument together with the positions of its links, images, quotes,
 * code blocks, anchors and details. md4c reports blocks, spans and text as events, and one state
 * object answers them by writing at a single cursor; raw HTML goes to a renderer that calls back
 * into the same object. Inline text first gathers in a pending run, so the run has to be flushed
 * before a cursor position is read or recorded. Blocks, lists and frames share the stack of open
 * containers and the flags telling whether the cursor's block is still empty. The steps have a
 * fixed order: formats, parse, footnotes, finish, end of the edit block, and only then the hiding
 * of closed details.
 */
#include "markdown_document_builder.h"

#include "address_resolution.h"
#include "alert_kind.h"
#include "character_references.h"
#include "code_languages.h"
#include "emoji_shortcodes.h"
#include "footnotes.h"
#include "front_matter.h"
#include "html_renderer.h"
#include "math_renderer.h"
#include "tagged_equation.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSet>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <md4c.h>

namespace {

// A run is taken as ASCII or decoded as a whole: one byte of 0x80 or more sends all of it through
// fromUtf8, including the ASCII part already scanned, so the decoder sees each sequence from its
// first byte.
void appendUtf8(QString& out, const char* text, qsizetype size) {
    // Most Markdown is ASCII, which needs no decoder.
    qsizetype i = 0;
    // The cast matters where char is signed: a byte such as 0xC3 would compare as negative and
    // pass for ASCII.
    while (i < size && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    if (i == size)
        out.append(QLatin1StringView(text, size));
    else
        out.append(QString::fromUtf8(text, size));
}

// A fenced code block whose language is "math" holds a display formula.
bool isMathFence(const MD_BLOCK_CODE_DETAIL* detail) {
    // An indented code block has a fence_char of 0 and never counts. The size is compared before
    // the bytes, so memcmp reads exactly four and a longer language name starting with "math"
    // stays ordinary code. The match is case-sensitive.
    return detail && detail->fence_char != 0 && detail->lang.size == 4 &&
           std::memcmp(detail->lang.text, "math", 4) == 0;
}

// Joins the pieces md4c splits an attribute into, decoding character references on the way. For
// "a&amp;b" the offsets are 0, 1, 6, 7 and the pieces are "a", "&amp;" and "b", giving "a&b".
QString attributeText(const MD_ATTRIBUTE& attribute) {
    QString out;
    // An empty attribute returns before its offset and type arrays are read.
    if (attribute.size == 0)
        return out;
    // The offsets have one entry more than the types, and that last one equals the attribute's
    // size. It ends the loop and also makes substr_offsets[i + 1] valid for the last piece.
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

// Sets the one property. QTextCharFormat::setFont would bring the font's family, weight and other
// properties along and override what the format holds already.
void setPixelSize(QTextCharFormat& format, int pixels) { format.setProperty(QTextFormat::FontPixelSize, pixels); }

// Blends linearly: 0 gives `a`, 1 gives `b`. Alpha is not carried over, so the result is opaque.
// White mixed with 0.88 of black leaves 0.12 in each channel, about 31 of 255.
QColor mix(const QColor& a, const QColor& b, qreal amountOfB) {
    const qreal k = 1.0 - amountOfB;
    return QColor::fromRgbF(float(a.redF() * k + b.redF() * amountOfB), float(a.greenF() * k + b.greenF() * amountOfB),
                            float(a.blueF() * k + b.blueF() * amountOfB));
}

// ---------------------------------------------------------------------------
// The build

// Inline style bits; together with the heading level and the open link they
// pick the character format of a run of text.
enum InlineBit : quint32 {
    emphasis = 1u << 0,
    strong = 1u << 1,
    strikethrough = 1u << 2,
    codeSpan = 1u << 3,
    subscript = 1u << 4,
    superscript = 1u << 5,
    keyboard = 1u << 6,
    tableHeader = 1u << 7,
    mathSource = 1u << 8,
    htmlBlock = 1u << 9,
    quoted = 1u << 10,
    marked = 1u << 11,
    // Not a style bit but the position of the heading level, which takes bits 12 to 14; that is
    // why the next style bit is number 15. Level 2 together with strong gives 0x2002. A new style
    // needs a free bit below 16, since formatFor reads the link from bit 16 upwards.
    headingShift = 12,
    underlined = 1u << 15,
};

// How deeply each kind of span that can nest is open.
enum NestingSlot { emphasisDepth, strongDepth, strikeDepth, subDepth, supDepth, keyboardDepth, nestingSlots };

// Indexed by heading level, with 0 standing for body text, so code outside headings can use the
// same lookup.
constexpr qreal headingScale[7] = {1.0, 1.85, 1.5, 1.25, 1.1, 1.0, 0.9};
constexpr int indentWidth = 28;

// One open quote, list or item; `kind` tells which group of the fields below counts. The stack in
// BuildState::containers runs from the outermost to the innermost, so the last entry is the one
// new blocks belong to.
struct Container {
    enum class Kind { quote, list, item };
    Kind kind = Kind::item;
    // Quotes: the left edge of their content, and their index in the result's quotes (-1: too deep to draw).
    qreal contentLeft = 0;
    int quoteSpan = -1;
    // Lists
    bool ordered = false;
    bool tight = false;
    // The number the next item will show. It moves on when an item starts its first block, not
    // when the item opens.
    unsigned nextNumber = 1;
    QChar delimiter;
    // 1 for a list that lies in no other list of the same quote. It picks the bullet shape and the
    // indent, and tells the outermost list when the closing gap is set.
    int level = 0;
    // Null until the first bulleted item has a block; that block creates the Qt list and later
    // items join it.
    QTextList* bulletList = nullptr;
    QTextListFormat listFormat;
    // Items
    bool started = false;
    bool task = false;
    bool checked = false;
};

// The whole state of one build. It borrows the input bytes, the styling and the style, so these
// have to outlive it. md4c's events arrive in enterBlock, leaveBlock, enterSpan, leaveSpan and
// text; the HtmlSink overrides serve the HTML renderer and often reuse those same handlers with
// hand-made details.
struct BuildState : HtmlSink {
    BuildState(const QByteArray& utf8, const QString& baseUrl, const LinkStyling& styling, const DocumentStyle& style)
        : input(utf8.constData()), inputSize(MD_SIZE(utf8.size())), baseUrl(baseUrl), styling(styling), style(style) {}

    // Also used to tell where a piece of text comes from: a pointer inside [input, input +
    // inputSize) has a source line, one outside it (md4c's own strings, or a footnote parsed from
    // another buffer) has none.
    const char* input;
    MD_SIZE inputSize;
    QString baseUrl;
    // Byte offsets at which lines begin, in ascending order, which lineOf's binary search relies
    // on.
    std::vector<MD_OFFSET> lineStarts;
    const LinkStyling& styling;
    const DocumentStyle& style;
    // May be null, which means the build cannot be cancelled.
    const std::atomic<bool>* cancelled = nullptr;
    MarkdownDocument result;
    QTextDocument* doc = nullptr;
    // Everything is written here. Its position lags behind the text seen so far by whatever
    // `pending` holds.
    QTextCursor cursor;

    // Formats made once.
    qreal bodySize = 15;
    std::optional<QFontMetricsF> markerMetrics;
    QTextBlockFormat paragraphFormat, tightItemFormat, headingFormats[7], codeLineFormat, htmlLineFormat, spacerFormat,
        cellFormat, displayMathFormat;
    QTextCharFormat bodyCharFormat, headingCharFormats[7], codeLineCharFormat, spacerCharFormat, markerCharFormat;
    QTextFrameFormat codeFrameFormat;
    QTextTableFormat tableFormat, ruleFormat;
    QTextTableCellFormat ruleCellFormat;
    QTextTableCellFormat headerCellFormat, stripeCellFormat;
    QHash<quint32, QTextCharFormat> inlineFormats;
    QHash<quint32, QTextCharFormat> openLinkFormats; // of the link linkFormatsOwner
    int linkFormatsOwner = -1;
    // Validity by link address, so that the styling's callback is asked once for each distinct
    // anchor address.
    QHash<QString, bool> anchorValidity;

    // Where text goes.
    bool blockFresh = true;      // the cursor's block is empty and claimed by nobody
    bool freshCellStart = false; // ...and opens a table cell, whose format it carries
    bool textBlockOpen = false;  // inline text continues the cursor's block
    bool needSourceLine = false;
    int blockStart = 0;
    std::vector<Container> containers;
    // Qt finds a new frame's place among its siblings one by one, so the
    // document is cut into sections of some dozens of frames each.
    QTextFrame* section = nullptr;
    int sectionFrames = 0;
    int quoteDepth = 0;
    // The frame left most recently in this section. When a section ends with a frame rather than
    // with text, its bottom margin is the one to drop.
    QTextFrame* lastFrameLeft = nullptr;

    // Inline state.
    quint32 bits = 0;
    int headingLevel = 0;
    int depth[nestingSlots] = {};
    // Text collected but not yet in the document. All of it shares the format of `pendingKey`, so
    // neighbouring pieces go in with a single insertion.
    QString pending;
    quint64 pendingKey = 0;
    // Index into result.links of the link being written, or -1. An index rather than a pointer,
    // because the vector moves its elements as it grows.
    int openLink = -1;
    int linkDepth = 0;
    int imageDepth = 0;
    QString imageAddress;
    QString imageTitle;
    std::optional<int> imageWidth;
    QString altText;
    bool inMath = false;
    QString tex;
    // Set after a display formula. The paragraph's next block is made by append only once
    // non-blank text arrives, so a formula at the end of a paragraph leaves no empty line behind.
    bool resumeAfterDisplayMath = false;
    QTextBlockFormat resumeFormat;

    // Tables.
    QTextTable* table = nullptr;
    int tableRow = -1;
    int tableColumn = -1;
    int tableColumns = 0;
    int headRows = 0;

    // Code and raw HTML blocks.
    QTextFrame* codeFrame = nullptr;
    bool inCode = false;
    bool inMathFence = false;
    // Device pixels of formula images the document may still take.
    qint64 mathPixelsLeft = 48'000'000;
    bool codeLineOpen = false;
    int codeIndent = 0; // columns of indentation md4c has handed over for the code line
    bool inHtmlBlock = false;
    QString htmlText;
    // 0 means not known yet; real line numbers start at 1.
    int htmlFirstLine = 0;

    int mathCount = 0;

    // HTML in the document, and what it holds open.
    HtmlRenderer html{*this};
    struct HtmlBlock {
        Block block = Block::division;
        bool alignmentPushed = false;
        bool container = false; // a quote, list or item of the builder's own
    };
    std::vector<HtmlBlock> htmlBlocks;
    // Alignments in force from the HTML elements now open; the last one applies to blocks that set
    // none themselves.
    std::vector<Qt::Alignment> htmlAlignment;
    // How many HTML elements of each style are open, indexed by Style. Kept apart from `depth`,
    // which counts Markdown spans, so that closing one kind does not end a style the other still
    // holds.
    int htmlStyleDepth[9] = {};
    struct HtmlTable {
        QTextTable* table = nullptr;
        int row = -1;
        int column = -1;
    };
    std::vector<HtmlTable> htmlTables;
    std::vector<int> detailsStack; // indices into result.details
    // Non-zero only while finishHtmlBlock is rendering. The renderer hands over QStrings, which
    // cannot be traced back to the input by their address.
    int htmlSourceLine = 0;

    // Alerts: a quote whose first paragraph starts with its marker alone.
    bool quoteJustOpened = false;
    bool alertParagraph = false;
    bool alertTitleEnds = false;

    // Footnotes, numbered in the order of their first reference.
    QHash<QString, QString> footnoteNotes;
    QHash<QString, int> footnoteNumbers;
    QStringList footnoteOrder;

    void setUp();
    int lineOf(const char* text) const;
    void noteSource(const char* text);

    const QTextCharFormat& charFormat(quint32 key);
    QTextCharFormat formatFor(quint64 key);
    quint64 currentKey() const;
    void append(QStringView text);
    void appendUtf8Text(const char* text, MD_SIZE size);
    void flush();

    int listLevel() const;
    qreal quoteLeft() const;
    Container* unstartedItem();
    Container* innermostList();
    void claimFreshBlock(const QTextBlockFormat& format, const QTextCharFormat& chars);
    void startBlock(QTextBlockFormat format, const QTextCharFormat& charFormat, bool inList = true);
    void closeText();
    void claimItemMarker();
    void beforeFrame();
    void enterSection(MD_BLOCKTYPE type);
    void leaveFrame(QTextFrame* frame);
    static void dropBottomMargin(QTextFrame* frame);

    void enterBlock(MD_BLOCKTYPE type, void* detail);
    void leaveBlock(MD_BLOCKTYPE type, void* detail);
    void enterSpan(MD_SPANTYPE type, void* detail);
    void leaveSpan(MD_SPANTYPE type, void* detail);
    void text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size);

    void codeText(const char* text, MD_SIZE size);
    QString sourceIndentation(const char* content, int columns) const;
    void inlineHtml(const char* text, MD_SIZE size);
    void finishHtmlBlock();
    void insertMath(bool display);
    void insertImage();
    void beginLink(const QString& address);
    void endLink();
    void closeDanglingSpans();
    void hideClosedDetails();
    void markAnchorsThatLeadHere();
    void finish();
    void appendNormalText(const QString& text);
    void insertFootnoteReference(const QString& label);
    void appendFootnotes(const MD_PARSER& parser);
    bool startAlert(const QString& marker);

    // HtmlSink
    void openBlock(Block block, Qt::Alignment alignment, int level) override;
    void closeBlock(Block block) override;
    void setStyle(Style style, bool on) override;
    void openHtmlLink(const QString& address) override;
    void closeHtmlLink() override;
    void anchor(const QString& name) override;
    void text(const QString& text) override;
    bool atLineStart() const override;
    void lineBreak() override;
    void rule() override;
    void image(const HtmlImage& image) override;
    void openDetails() override;
    void openSummary() override;
    void closeSummary() override;
    void closeDetails() override;
    void openTable() override;
    void openRow() override;
    void openCell(bool header, Qt::Alignment alignment) override;
    void closeCell() override;
    void closeRow() override;
    void closeTable() override;
    int containerDepth() const override { return int(containers.size()); }

    void ensureTextBlock();
    void beginHtmlTextBlock(QTextBlockFormat format, const QTextCharFormat& chars);
    void noteHtmlSource();
};

// Fills the line table and all formats that do not change during the build. It needs `doc` to be
// set and has to run before the first event, since blocks are made from these formats.
void BuildState::setUp() {
    lineStarts.reserve(inputSize / 32 + 1);
    lineStarts.push_back(0);
    // memchr gives null when no newline is left, which ends the loop. The input "a\nb" yields the
    // starts 0 and 2; a newline at the very end adds a start equal to inputSize, after which the
    // search covers zero bytes.
    for (const char* p = input; (p = static_cast<const char*>(std::memchr(p, '\n', input + inputSize - p)));) {
        ++p;
        lineStarts.push_back(MD_OFFSET(p - input));
    }

    // pixelSize() is -1 for a font whose size is set in points. Those are converted at 96 pixels
    // to 72 points, so 12 points become 16 pixels.
    bodySize = style.bodyFont.pixelSize() > 0 ? style.bodyFont.pixelSize() : style.bodyFont.pointSizeF() * 4 / 3;
    const qreal spacing = std::round(bodySize * 0.8);

    doc->setDefaultFont(style.bodyFont);
    doc->setIndentWidth(indentWidth);
    doc->setDocumentMargin(4);
    QFont codeFont = style.monoFont;
    codeFont.setPixelSize(int(std::round(bodySize * 0.87)));
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    // Long addresses and code lines wrap rather than widen the page.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Four blanks of the code font, the same tab width sourceIndentation counts with, so kept tabs
    // line up with the columns md4c measured.
    option.setTabStopDistance(4 * QFontMetricsF(codeFont).horizontalAdvance(u' '));
    doc->setDefaultTextOption(option);

    bodyCharFormat.setForeground(style.text);

    paragraphFormat.setBottomMargin(spacing);
    // Extra leading as a distance, not a proportion, so that a line holding
    // an image or a formula does not grow by half its height.
    paragraphFormat.setLineHeight(std::round(bodySize * 0.45), QTextBlockFormat::LineDistanceHeight);
    tightItemFormat = paragraphFormat;
    tightItemFormat.setBottomMargin(std::round(bodySize * 0.25));

    for (int level = 1; level <= 6; ++level) {
        QTextBlockFormat& block = headingFormats[level];
        // With a body size of 15, level 1 gives 27.75, rounded to 28, and level 3 gives 18.75,
        // rounded to 19. charFormat computes the size by the same formula, so small print inside a
        // heading shrinks from the heading's size.
        const qreal size = std::round(bodySize * headingScale[level]);
        block.setHeadingLevel(level);
        block.setTopMargin(std::round(size * (level <= 2 ? 1.0 : 0.9)));
        block.setBottomMargin(std::round(size * (level <= 2 ? 0.45 : 0.35)));
        block.setLineHeight(std::round(size * 0.15), QTextBlockFormat::LineDistanceHeight);
        QTextCharFormat& chars = headingCharFormats[level];
        setPixelSize(chars, int(size));
        chars.setFontWeight(level <= 4 ? QFont::Bold : QFont::DemiBold);
        chars.setForeground(level == 6 ? style.mutedText : style.text);
    }

    codeLineFormat.setLineHeight(std::round(bodySize * 0.3), QTextBlockFormat::LineDistanceHeight);
    codeLineFormat.setNonBreakableLines(false);
    codeLineCharFormat.setFontFamilies(QStringList{style.monoFont.family()});
    codeLineCharFormat.setFontFixedPitch(true);
    setPixelSize(codeLineCharFormat, int(std::round(bodySize * 0.87)));
    codeLineCharFormat.setForeground(style.text);

    htmlLineFormat = codeLineFormat;
    htmlLineFormat.setBottomMargin(0);

    codeFrameFormat.setBackground(style.codeBackground);
    codeFrameFormat.setBorder(1);
    codeFrameFormat.setBorderBrush(style.codeBorder);
    codeFrameFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    codeFrameFormat.setPadding(std::round(bodySize * 0.7));
    codeFrameFormat.setTopMargin(2);
    codeFrameFormat.setBottomMargin(spacing);

    // A rule is the top border of an empty one-cell table.
    ruleFormat.setBorder(0);
    ruleFormat.setBorderCollapse(true);
    ruleFormat.setCellPadding(0);
    ruleFormat.setCellSpacing(0);
    ruleFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    ruleFormat.setTopMargin(std::round(bodySize * 0.5));
    ruleFormat.setBottomMargin(std::round(bodySize * 1.2));
    ruleCellFormat.setTopBorder(1);
    ruleCellFormat.setTopBorderBrush(style.codeBorder);
    ruleCellFormat.setTopBorderStyle(QTextFrameFormat::BorderStyle_Solid);

    // Blocks left empty between frames take no room.
    spacerFormat.setLineHeight(0, QTextBlockFormat::FixedHeight);
    setPixelSize(spacerCharFormat, 1);

    // Made here because the font is known only now. It measures numbered markers so that
    // startBlock can hang them to the left of the text.
    markerMetrics.emplace(style.bodyFont);
    markerCharFormat = bodyCharFormat;
    markerCharFormat.setForeground(style.mutedText);

    tableFormat.setBorder(1);
    tableFormat.setBorderBrush(style.tableBorder);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setBorderCollapse(true);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(std::round(bodySize * 0.35));
    tableFormat.setTopMargin(2);
    tableFormat.setBottomMargin(spacing);
    headerCellFormat.setBackground(style.tableHeaderBackground);
    stripeCellFormat.setBackground(style.tableStripe);
    cellFormat.setLineHeight(std::round(bodySize * 0.15), QTextBlockFormat::LineDistanceHeight);

    displayMathFormat = paragraphFormat;
    displayMathFormat.setAlignment(Qt::AlignHCenter);
    displayMathFormat.setTopMargin(std::round(bodySize * 0.4));
    displayMathFormat.setBottomMargin(std::round(bodySize * 0.6));
}

int BuildState::lineOf(const char* text) const {
    const MD_OFFSET offset = MD_OFFSET(text - input);
    return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin());
}

// md4c tells no block positions, but most text points into the input: the
// first such text of a block gives the block's source line.
void BuildState::noteSource(const char* text) {
    // Text from elsewhere leaves the request open, so a block that begins with a decoded or
    // generated piece can still get its line from a later one.
    if (!needSourceLine || text < input || text >= input + inputSize)
        return;
    needSourceLine = false;
    result.sourceLines.push_back({lineOf(text), blockStart});
}

// Builds the format for a set of style bits and a heading level, once per key. The reference
// points into the hash, so it holds only until the next insertion; callers copy it or use it at
// once. The order of the tests counts, as later ones override earlier ones: keyboard replaces the
// background and size set for code, and mathSource replaces family and colour.
const QTextCharFormat& BuildState::charFormat(quint32 key) {
    auto it = inlineFormats.find(key);
    if (it != inlineFormats.end())
        return *it;

    // The mask drops the underline bit, which sits right above the level. Key 0xA000 shifted by 12
    // is 10, and 10 & 7 leaves level 2.
    const int level = int(key >> headingShift) & 7;
    QTextCharFormat f = level ? headingCharFormats[level] : bodyCharFormat;
    const qreal size = std::round(bodySize * headingScale[level]);
    if (key & (strong | tableHeader))
        f.setFontWeight(QFont::Bold);
    if (key & emphasis)
        f.setFontItalic(true);
    if (key & strikethrough)
        f.setFontStrikeOut(true);
    if (key & (codeSpan | keyboard | htmlBlock)) {
        f.setFontFamilies(QStringList{style.monoFont.family()});
        f.setFontFixedPitch(true);
        setPixelSize(f, int(std::round(size * 0.87)));
    }
    if (key & codeSpan)
        f.setBackground(style.codeBackground);
    if (key & keyboard) {
        f.setBackground(style.codeBorder);
        setPixelSize(f, int(std::round(size * 0.8)));
    }
    if (key & quoted)
        f.setForeground(style.quoteText);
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

// Splits a key into style (the low 16 bits) and link (the rest, stored as index + 1 so that 0
// means none). Key 0x10002 is strong text in link 0. The link has to be in result.links still,
// which is why endLink flushes before it may remove it.
QTextCharFormat BuildState::formatFor(quint64 key) {
    const quint32 styleKey = quint32(key & 0xFFFF);
    const int link = int(key >> 16) - 1;
    if (link < 0)
        return charFormat(styleKey);
    // Formats are kept for one link at a time: they carry its address, and links are written one
    // after the other.
    if (link != linkFormatsOwner) {
        linkFormatsOwner = link;
        openLinkFormats.clear();
    }
    auto it = openLinkFormats.find(styleKey);
    if (it != openLinkFormats.end())
        return *it;
    const LinkSpan& span = result.links[size_t(link)];
    QTextCharFormat f = charFormat(styleKey);
    // Merged after the style, so the link's colour and underline replace those the style set.
    f.merge(linkStateFormat(span.type, styling.hoveredLink == span.address, span.anchorIsValid));
    if (span.type == LinkType::markdown)
        f.setFontWeight(QFont::Medium);
    f.setAnchor(true);
    f.setAnchorHref(span.address);
    return *openLinkFormats.insert(styleKey, f);
}

// Packs everything that decides the format of a run into one number. Strong text in a level 2
// heading inside link 0 gives 0x2 + 0x2000 + 0x10000 = 0x12002; with no link, openLink + 1 is 0
// and the upper part stays empty.
quint64 BuildState::currentKey() const {
    return quint64(bits) | (quint64(headingLevel) << headingShift) | (quint64(openLink + 1) << 16);
}

// The way nearly all inline text enters the document. Text with an unchanged key joins the pending
// run; a new key flushes the run first. The open link also collects the plain text for its entry
// in the result.
void BuildState::append(QStringView text) {
    if (resumeAfterDisplayMath) {
        // Blanks right after a display formula are dropped. If nothing else is in this piece the
        // flag stays set, and the next piece is treated the same way.
        while (!text.isEmpty() && text.front().isSpace())
            text = text.mid(1);
        if (text.isEmpty())
            return;
        resumeAfterDisplayMath = false;
        flush();
        cursor.insertBlock(resumeFormat);
    }
    const quint64 key = currentKey();
    if (key != pendingKey && !pending.isEmpty())
        flush();
    pendingKey = key;
    pending += text;
    if (openLink >= 0)
        result.links[size_t(openLink)].text += text;
}

void BuildState::appendUtf8Text(const char* text, MD_SIZE size) {
    QString s;
    appendUtf8(s, text, size);
    append(s);
}

// Uses the key stored with the run, not the current one. Span handlers may therefore change `bits`
// without flushing, and text collected before the change keeps its old look.
void BuildState::flush() {
    if (pending.isEmpty())
        return;
    cursor.insertText(pending, formatFor(pendingKey));
    pending.clear();
}

// Counts lists from the inside out and stops at the nearest quote, because a quote's left edge
// already includes the lists around it. A list in a quote in a list therefore has level 1.
int BuildState::listLevel() const {
    int level = 0;
    for (auto it = containers.rbegin(); it != containers.rend() && it->kind != Container::Kind::quote; ++it) {
        if (it->kind == Container::Kind::list)
            ++level;
    }
    return level;
}

// Where blocks and frames placed directly in the innermost quote begin; their
// own indents come on top. Inside a table or a code block the frame has it already.
qreal BuildState::quoteLeft() const {
    if (table || inCode)
        return 0;
    for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
        if (it->kind == Container::Kind::quote)
            return it->contentLeft;
    }
    return 0;
}

// The innermost container if it is an item that has not shown its marker yet, otherwise null. The
// pointer holds only until `containers` changes.
Container* BuildState::unstartedItem() {
    if (containers.empty() || containers.back().kind != Container::Kind::item || containers.back().started)
        return nullptr;
    return &containers.back();
}

// Unlike listLevel this does not stop at a quote. Callers use the result where the innermost
// container is an item.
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
    cursor.setBlockFormat(format);
    if (freshCellStart)
        cursor.mergeBlockCharFormat(chars);
    else
        cursor.setBlockCharFormat(chars);
    freshCellStart = false;
}

// Opens a block at the cursor, using the waiting empty one if there is one. With `inList` set, the
// first block of an item also takes the item's marker. Table cells and code lines pass false: they
// get neither list indent nor marker. Afterwards the next text that comes from the input supplies
// the block's source line.
void BuildState::startBlock(QTextBlockFormat format, const QTextCharFormat& blockChars, bool inList) {
    flush();
    Container* item = inList ? unstartedItem() : nullptr;
    Container* list = item ? innermostList() : nullptr;
    QString marker;
    if (inList)
        format.setIndent(listLevel());
    // The alignment of the enclosing HTML element applies only where the format sets none itself,
    // and never to code lines.
    if (!htmlAlignment.empty() && htmlAlignment.back() && !inCode && !format.hasProperty(QTextFormat::BlockAlignment))
        format.setAlignment(htmlAlignment.back());
    format.setLeftMargin(format.leftMargin() + quoteLeft());
    if (item) {
        item->started = true;
        // Numbers are real text in the block. The negative first-line indent pulls the marker out
        // by its own width, so wrapped lines start under the text and not under the number.
        if (list->ordered) {
            marker = QString::number(list->nextNumber++) + list->delimiter + u' ';
            if (item->task)
                marker += item->checked ? u"\u2611 " : u"\u2610 ";
            format.setTextIndent(-markerMetrics->horizontalAdvance(marker));
        } else {
            // A bulleted block gets its indent from the list format. Qt adds the two, so the
            // block's own has to be zero.
            format.setIndent(0);
            if (item->task)
                format.setMarker(item->checked ? QTextBlockFormat::MarkerType::Checked
                                               : QTextBlockFormat::MarkerType::Unchecked);
        }
    }
    if (blockFresh) {
        claimFreshBlock(format, blockChars);
    } else {
        cursor.insertBlock(format, blockChars);
    }
    blockFresh = false;
    // Only now does the block exist, and both joining a list and creating one act on the cursor's
    // current block.
    if (item && !list->ordered) {
        if (list->bulletList)
            list->bulletList->add(cursor.block());
        else
            list->bulletList = cursor.createList(list->listFormat);
    }
    if (!marker.isEmpty())
        cursor.insertText(marker, markerCharFormat);
    // The start of the block, so a marker just inserted lies inside the range that begins here.
    blockStart = cursor.block().position();
    needSourceLine = true;
}

// Ends the running inline text; whatever comes next needs a block of its own. Calling it with
// nothing open is harmless, so handlers call it freely before they move on.
void BuildState::closeText() {
    flush();
    textBlockOpen = false;
    // Otherwise the first text of the next block would open a second block in the old paragraph's
    // format.
    resumeAfterDisplayMath = false;
    // Raw inline tags never reach past their paragraph.
    html.closeInline();
    alertTitleEnds = false;
}

// A list item whose first content is not text still shows its marker on a
// line of its own.
void BuildState::claimItemMarker() {
    if (unstartedItem())
        startBlock(tightItemFormat, bodyCharFormat);
}

// To be called before each rule, table or code frame is inserted. The open item shows its marker
// first, as the frame cannot carry it. A block nobody has claimed stays in front of the frame, so
// it is shrunk to no height.
void BuildState::beforeFrame() {
    ++sectionFrames;
    closeText();
    claimItemMarker();
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
}

// Ends the frame and goes on behind it. The position after a frame's last one lies in the block Qt
// keeps there; nothing has been written to it, so it counts as fresh. An unused block at the end
// inside the frame is shrunk first, while the cursor is still there.
void BuildState::leaveFrame(QTextFrame* frame) {
    closeText();
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
    cursor.setPosition(frame->lastPosition() + 1);
    blockFresh = true;
    freshCellStart = false;
    lastFrameLeft = frame;
}

void BuildState::dropBottomMargin(QTextFrame* frame) {
    // frameFormat() returns a copy, so the changed format has to be set again.
    QTextFrameFormat format = frame->frameFormat();
    format.setBottomMargin(0);
    frame->setFrameFormat(format);
}

// Starts a new section frame when the current one holds enough frames. It does nothing inside a
// container or table, since a section has to enclose these whole.
void BuildState::enterSection(MD_BLOCKTYPE type) {
    if (!containers.empty() || table || !htmlTables.empty() || type == MD_BLOCK_DOC)
        return;
    // Qt's layout grows with the number of sections, its insertion with their
    // size: about twice the square root of the frame count balances both.
    const int sectionSize = std::clamp(int(std::sqrt(double(inputSize)) / 9), 48, 1024);
    // An input of 1,000,000 bytes gives 1000 / 9 = 111: a heading cuts the section from 111 frames
    // on, any other top-level block from 222. At 100,000 bytes the quotient is 35 and the lower
    // bound of 48 holds.
    const bool full = sectionFrames >= 2 * sectionSize || (sectionFrames >= sectionSize && type == MD_BLOCK_H);
    if (section && !full)
        return;
    closeText();
    // The bottom gap belongs to the last text block if something was written after the last frame,
    // and to that frame otherwise. It has to be removed before leaveFrame, which moves the cursor
    // out and records the section itself as the last frame left.
    if (section) {
        // Margins do not collapse across the cut.
        if (!blockFresh) {
            QTextBlockFormat last;
            last.setBottomMargin(0);
            cursor.mergeBlockFormat(last);
        } else if (lastFrameLeft) {
            dropBottomMargin(lastFrameLeft);
        }
        leaveFrame(section);
    }
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
    QTextFrameFormat format;
    format.setBorder(0);
    format.setMargin(0);
    format.setPadding(0);
    section = cursor.insertFrame(format);
    sectionFrames = 0;
    blockFresh = true;
    lastFrameLeft = nullptr;
}

// Handles md4c's opening events and also those that openBlock, rule and appendFootnotes make up.
// Most cases end the running text first, and lists and quotes let an open item show its marker
// before they go on the stack.
void BuildState::enterBlock(MD_BLOCKTYPE type, void* detail) {
    enterSection(type);
    // Only a paragraph uses up the flag. Whether the innermost container really is a quote is
    // checked again in startAlert.
    alertParagraph = type == MD_BLOCK_P && std::exchange(quoteJustOpened, false);
    switch (type) {
    case MD_BLOCK_DOC:
        break;
    case MD_BLOCK_QUOTE: {
        closeText();
        claimItemMarker();
        Container quote;
        quote.kind = Container::Kind::quote;
        // The bar stands where the surrounding content begins. At body size 15 an outer quote has
        // its bar at 0 and its content at 0 + 3 + 14 = 17; a quote directly inside has its bar at
        // 17 and its content at 34, and one in a list inside the outer quote has its bar at 17 +
        // 28 = 45.
        const qreal barLeft = quoteLeft() + listLevel() * indentWidth;
        // Quotes nested deeper than this get no bar and no further indent, but still go on the
        // stack so that leaving them balances.
        if (quoteDepth < maxQuoteLevels) {
            quote.contentLeft = barLeft + 3 + std::round(bodySize * 0.9);
            quote.quoteSpan = int(result.quotes.size());
            // A fresh block will hold the quote's first text, so the quote starts at the cursor.
            // Otherwise the next block begins one position further, past the separator. The end is
            // filled in by leaveBlock.
            result.quotes.push_back({cursor.position() + (blockFresh ? 0 : 1), 0, barLeft, quote.contentLeft});
        } else {
            quote.contentLeft = quoteLeft();
        }
        containers.push_back(quote);
        ++quoteDepth;
        bits |= quoted;
        quoteJustOpened = true;
        break;
    }
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: {
        closeText();
        claimItemMarker();
        Container list;
        list.kind = Container::Kind::list;
        // Counted before the push, so the list itself is the added 1.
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
            // Level 1 shows discs, 2 circles, 3 squares, and level 4 begins again with discs.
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
        beforeFrame();
        QTextTableFormat format = ruleFormat;
        format.setLeftMargin(quoteLeft() + listLevel() * indentWidth);
        QTextTable* rule = cursor.insertTable(1, 1, format);
        rule->cellAt(0, 0).setFormat(ruleCellFormat);
        // The cursor enters the cell only so that leaveFrame finds its block fresh and shrinks it,
        // which leaves nothing but the cell's top border.
        cursor = rule->cellAt(0, 0).firstCursorPosition();
        blockFresh = true;
        freshCellStart = true;
        leaveFrame(rule);
        break;
    }
    case MD_BLOCK_H: {
        closeText();
        headingLevel = int(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
        startBlock(headingFormats[headingLevel], headingCharFormats[headingLevel]);
        textBlockOpen = true;
        break;
    }
    case MD_BLOCK_CODE: {
        if (isMathFence(static_cast<const MD_BLOCK_CODE_DETAIL*>(detail))) {
            // A fenced block in the language "math" is a display formula.
            closeText();
            // No frame is made: the text collects in `tex`, and leaveBlock turns it into a
            // formula.
            inMathFence = true;
            tex.clear();
            break;
        }
        beforeFrame();
        QTextFrameFormat format = codeFrameFormat;
        format.setLeftMargin(quoteLeft() + listLevel() * indentWidth);
        codeFrame = cursor.insertFrame(format);
        blockFresh = true;
        inCode = true;
        codeLineOpen = false;
        const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
        // Read after the frame is inserted, so the position is that of the first code line. The
        // end and the text are completed as the block goes on; an indented block has no language.
        result.codeBlocks.push_back({cursor.position(),
                                     cursor.position(),
                                     code->fence_char ? codeLanguageName(attributeText(code->lang)) : QString(),
                                     {}});
        break;
    }
    case MD_BLOCK_HTML:
        closeText();
        // From here text() only collects. The HTML is rendered in one go when the block ends.
        inHtmlBlock = true;
        htmlText.clear();
        htmlFirstLine = 0;
        break;
    case MD_BLOCK_P: {
        closeText();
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
        const int rows = int(t->head_row_count + t->body_row_count);
        QTextTableFormat format = tableFormat;
        format.setLeftMargin(quoteLeft() + listLevel() * indentWidth);
        format.setHeaderRowCount(headRows);
        // insertTable makes no table for zero rows or columns, hence at least one of each.
        table = cursor.insertTable(std::max(rows, 1), std::max(tableColumns, 1), format);
        // The first row event raises it to 0, and each row starts its columns in the same way.
        tableRow = -1;
        break;
    }
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
        break;
    case MD_BLOCK_TR:
        ++tableRow;
        tableColumn = -1;
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: {
        ++tableColumn;
        // The counts come from the events, so they are checked against the table before cellAt is
        // asked for a cell.
        if (!table || tableRow >= table->rows() || tableColumn >= table->columns())
            break;
        QTextTableCell cell = table->cellAt(tableRow, tableColumn);
        // Rows alternate from the first body row. With one header row, row 1 gives 0 and stays
        // plain, row 2 gives 1 and is striped, row 3 gives 2 and is plain again.
        if (type == MD_BLOCK_TH)
            cell.setFormat(headerCellFormat);
        else if ((tableRow - headRows) % 2 == 1)
            cell.setFormat(stripeCellFormat);
        cursor = cell.firstCursorPosition();
        blockFresh = true;
        freshCellStart = true;
        QTextBlockFormat format = cellFormat;
        switch (static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align) {
        case MD_ALIGN_CENTER:
            format.setAlignment(Qt::AlignHCenter);
            break;
        case MD_ALIGN_RIGHT:
            format.setAlignment(Qt::AlignRight);
            break;
        default:
            format.setAlignment(Qt::AlignLeft);
        }
        startBlock(format, bodyCharFormat, false);
        textBlockOpen = true;
        if (type == MD_BLOCK_TH)
            bits |= tableHeader;
        break;
    }
    }
}

// Undoes what enterBlock set up. The order inside the cases matters: spans left open are closed
// while their block is still current, text is flushed next, and only then does a container leave
// the stack.
void BuildState::leaveBlock(MD_BLOCKTYPE type, void*) {
    switch (type) {
    case MD_BLOCK_DOC:
        break;
    case MD_BLOCK_QUOTE: {
        // Passes the depth that remains once this container is gone, so elements opened inside it
        // are closed first. They may have containers of their own on the stack above this one.
        html.closeOpenedDeeperThan(int(containers.size()) - 1);
        closeText();
        // The counterpart of the start: a fresh block waits for what follows and is left out,
        // otherwise the end lies just past the current block's separator.
        if (const int span = containers.back().quoteSpan; span >= 0)
            result.quotes[size_t(span)].end = cursor.position() + (blockFresh ? 0 : 1);
        containers.pop_back();
        if (--quoteDepth == 0)
            bits &= ~quoted;
        break;
    }
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: {
        html.closeOpenedDeeperThan(int(containers.size()) - 1);
        closeText();
        // Read before the pop. The last block of an outermost list takes a paragraph's bottom gap
        // instead of a tight item's, 12 instead of 4 pixels at body size 15. If the list ended
        // with a frame, the frame's own margin does this.
        const bool outermost = containers.back().level == 1;
        containers.pop_back();
        if (outermost && !blockFresh) {
            QTextBlockFormat last;
            last.setBottomMargin(paragraphFormat.bottomMargin());
            cursor.mergeBlockFormat(last);
        }
        break;
    }
    case MD_BLOCK_LI:
        html.closeOpenedDeeperThan(int(containers.size()) - 1);
        closeText();
        // An item without content has started no block yet, and this gives it a line with its
        // marker.
        claimItemMarker();
        containers.pop_back();
        break;
    case MD_BLOCK_HR:
        break;
    case MD_BLOCK_H:
        closeDanglingSpans();
        closeText();
        headingLevel = 0;
        break;
    case MD_BLOCK_CODE:
        if (inMathFence) {
            inMathFence = false;
            // Nothing has opened a text block for the fence, so insertMath starts one with the
            // display format. The closeText after it cancels the continuation, as no paragraph
            // goes on here.
            insertMath(true);
            closeText();
            break;
        }
        // An empty code block has seen no text; it gets one blank code line so that the frame
        // keeps a line's height.
        if (blockFresh)
            startBlock(codeLineFormat, codeLineCharFormat, false);
        inCode = false;
        // The source of the last line ends in a newline that would otherwise be copied too:
        // "a\nb\n" becomes "a\nb". The end position below has to be taken before leaveFrame moves
        // the cursor.
        if (CodeBlockSpan& block = result.codeBlocks.back(); block.text.endsWith(u'\n'))
            block.text.chop(1);
        result.codeBlocks.back().end = cursor.position();
        leaveFrame(codeFrame);
        codeFrame = nullptr;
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

void BuildState::enterSpan(MD_SPANTYPE type, void* detail) {
    // Inside an image only nested images are counted. Other spans are ignored, since alternative
    // text is plain; text() gathers it.
    if (imageDepth > 0) {
        if (type == MD_SPAN_IMG)
            ++imageDepth;
        return;
    }
    // Style bits may change here without a flush, as the pending run remembers its own key. Links,
    // images and formulas do flush, because they depend on the cursor's position.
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
        bits |= codeSpan;
        break;
    case MD_SPAN_A:
        beginLink(attributeText(static_cast<const MD_SPAN_A_DETAIL*>(detail)->href));
        break;
    case MD_SPAN_IMG:
        if (!textBlockOpen) {
            startBlock(tightItemFormat, bodyCharFormat);
            textBlockOpen = true;
        }
        flush();
        imageDepth = 1;
        // Address and title are known now, the alternative text only after the nested events. The
        // image itself is therefore inserted by leaveSpan.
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
        // The bit goes only when neither a Markdown span nor an HTML element holds the style. In
        // "<em>*a* b</em>" the inner span ends with the HTML count still at 1, so "b" stays
        // italic. The first test covers counts already reset by closeDanglingSpans.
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

// Sends text to whatever is collecting at the moment. The modes are tested before ordinary text so
// that alternative text, raw HTML, code and formulas neither open a block nor get emoji or
// footnote treatment.
void BuildState::text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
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
        if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR)
            tex += u' ';
        else
            appendUtf8(tex, text, size);
        return;
    }
    // Tags still get through while text is hidden, or the closing tag that ends the hiding would
    // never be seen.
    if (html.isHidingText() && type != MD_TEXT_HTML)
        return;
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
    case MD_TEXT_BR:
        // U+2028 breaks the line within the block, so the paragraph keeps its single format,
        // marker and source line.
        append(u"\u2028");
        break;
    case MD_TEXT_SOFTBR:
        // A line that ends in <br> breaks once; an alert's title has its own line.
        if (std::exchange(alertTitleEnds, false))
            append(u"\u2028");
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
        // Only the first normal run of the quote's first paragraph is tried as an alert marker. If
        // it is none, the same run goes on as ordinary text.
        if (std::exchange(alertParagraph, false) && startAlert(s))
            break;
        appendNormalText(replaceEmojiShortcodes(s));
        break;
    }
    default:
        appendUtf8Text(text, size);
    }
}

void BuildState::codeText(const char* text, MD_SIZE size) {
    // md4c hands a code line's indentation over as blanks of its own; where the
    // source indents with tabs, the tabs are kept, so that code is shown and
    // copied as written (a Makefile needs its tabs).
    const bool fromInput = text >= input && text < input + inputSize;
    // Indentation arrives in pieces outside the input and is only counted here. It is written once
    // the line's content shows where in the source to look for tabs.
    if (!fromInput && size > 0 && text[0] == ' ') {
        codeIndent += int(size);
        return;
    }
    // Taking the count also resets it, so an indent belongs to one line. Content outside the
    // input, such as a bare newline, has no source to look at and gets blanks.
    QString indent =
        codeIndent > 0 ? sourceIndentation(fromInput ? text : nullptr, std::exchange(codeIndent, 0)) : QString();
    const char* end = text + size;
    // Gives each line a block of its own. A newline closes the line but opens none, so "a\n\nb\n"
    // makes three blocks: "a", an empty one and "b", with nothing after the final newline.
    // `codeLineOpen` lasts across calls, as a line and its newline may come separately.
    while (text < end) {
        const char* newline = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
        const char* stop = newline ? newline : end;
        if (!codeLineOpen) {
            startBlock(codeLineFormat, codeLineCharFormat, false);
            codeLineOpen = true;
        }
        QString s = std::exchange(indent, QString());
        if (stop > text) {
            noteSource(text);
            appendUtf8(s, text, stop - text);
        }
        if (!s.isEmpty()) {
            cursor.insertText(s, codeLineCharFormat);
            // The copy in the result grows with the document, tabs and newlines included.
            result.codeBlocks.back().text += s;
        }
        if (newline) {
            codeLineOpen = false;
            result.codeBlocks.back().text += u'\n';
        }
        text = newline ? newline + 1 : end;
    }
}

// The source's own whitespace that makes up the last `columns` columns before
// `content`, or blanks when there is no such text (or it splits a tab).
QString BuildState::sourceIndentation(const char* content, int columns) const {
    const QString blanks(columns, u' ');
    if (!content)
        return blanks;
    // lineOf counts from 1, the table from 0.
    const char* lineStart = input + lineStarts[size_t(lineOf(content) - 1)];
    const char* run = content;
    while (run > lineStart && (run[-1] == ' ' || run[-1] == '\t'))
        --run;
    if (std::find(run, content, '\t') == content)
        return blanks;
    std::vector<int> runColumns;
    int column = 0;
    // Measures the line from its start, noting the column at which each whitespace character of
    // the run begins. A tab leads to the next multiple of 4: from column 5, (5 / 4 + 1) * 4 = 8.
    for (const char* p = lineStart; p < content; ++p) {
        if (p >= run)
            runColumns.push_back(column);
        column = *p == '\t' ? (column / 4 + 1) * 4 : column + 1;
    }
    // The column where the kept indentation has to begin. In "\t\tx" the tabs start at 0 and 4 and
    // the content at 8: with 8 columns both tabs are kept, with 4 only the second. With 6 the
    // wanted column 2 falls inside a tab, and six blanks are returned.
    const int wanted = column - columns;
    for (size_t i = 0; i < runColumns.size(); ++i)
        if (runColumns[i] == wanted)
            return QString::fromLatin1(run + i, content - (run + i));
    return blanks;
}

void BuildState::inlineHtml(const char* text, MD_SIZE size) {
    noteSource(text);
    html.renderInline(QByteArrayView(text, size));
}

void BuildState::finishHtmlBlock() {
    // Blocks started during the rendering take the line on which the HTML block begins; resetting
    // it afterwards keeps later inline HTML from using it.
    htmlSourceLine = htmlFirstLine;
    html.renderBlock(htmlText.toUtf8());
    htmlSourceLine = 0;
}

// Puts a formula at the cursor as an image, or as its source text when there is no image. Display
// formulas get a centred block, and the rest of the paragraph is left for append to continue.
void BuildState::insertMath(bool display) {
    QString source = tex.trimmed();
    // $`...`$ marks inline math whose source no Markdown touches.
    if (!display && source.size() >= 2 && source.startsWith(u'`') && source.endsWith(u'`'))
        source = source.mid(1, source.size() - 2).trimmed();
    const int level = headingLevel;
    QFont font = style.mathFont;
    font.setPixelSize(int(std::round(bodySize * headingScale[level])));

    if (!textBlockOpen) {
        startBlock(display ? displayMathFormat : tightItemFormat, bodyCharFormat);
        textBlockOpen = true;
    }
    if (display) {
        // Display math takes a centred line of its own; the paragraph goes on
        // in a new block after it.
        flush();
        // Prepared now, while the surrounding list and quote are known; the block is inserted only
        // if more text follows.
        resumeFormat = paragraphFormat;
        resumeFormat.setIndent(listLevel());
        resumeFormat.setLeftMargin(quoteLeft());
        // A block's length includes its separator, so more than 1 means it already holds text or a
        // marker. That text keeps its block, without a gap below it, and the formula gets a new
        // one. An empty block is centred and used itself: "a $$x$$ b" ends up as three blocks.
        if (cursor.block().length() > 1) {
            QTextBlockFormat noGap;
            noGap.setBottomMargin(0);
            cursor.mergeBlockFormat(noGap);
            QTextBlockFormat centred = displayMathFormat;
            centred.setIndent(listLevel());
            centred.setLeftMargin(quoteLeft());
            cursor.insertBlock(centred);
        } else {
            QTextBlockFormat centring;
            centring.setAlignment(Qt::AlignHCenter);
            centring.setTopMargin(displayMathFormat.topMargin());
            centring.setBottomMargin(displayMathFormat.bottomMargin());
            cursor.mergeBlockFormat(centring);
        }
    }

    std::optional<MathImage> math;
    if (!source.isEmpty()) {
        // Images are centred on the line: placing the baseline a quarter of
        // the x-height below the image's middle sets it on the text's baseline.
        MathOptions options;
        options.devicePixelRatio = style.devicePixelRatio;
        // The smaller of the default limit and what is left for the whole document, from which
        // each finished image is subtracted below.
        options.pixelBudget = std::min<qint64>(options.pixelBudget, mathPixelsLeft);
        options.baselineBelowMiddle = QFontMetrics(font).xHeight() / 4.0;
        options.tagApart = true;
        math = renderMath(source, display, font, style.text, options);
    }
    if (math && !math->image.isNull()) {
        mathPixelsLeft -= qint64(math->image.width()) * math->image.height();
        const QString name = QStringLiteral("quorlin-math:%1").arg(mathCount++);
        QTextCharFormat format;
        if (math->tag) {
            mathPixelsLeft -= qint64(math->tag->image.width()) * math->tag->image.height();
            format = TaggedEquation::insertResources(doc, name, *math, font.pixelSize());
        } else {
            doc->addResource(QTextDocument::ImageResource, QUrl(name), math->image);
            QTextImageFormat image;
            image.setName(name);
            // The image holds device pixels; the layout needs the logical size, which is smaller
            // on a dense screen.
            image.setWidth(math->logicalSize.width());
            image.setHeight(math->logicalSize.height());
            format = image;
        }
        format.setFont(font);
        format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        if (openLink >= 0) {
            format.setAnchor(true);
            format.setAnchorHref(result.links[size_t(openLink)].address);
        }
        flush();
        // The character is only a carrier: the format attached to it tells Qt what to draw.
        // Inserting it this way serves plain images and tagged equations alike.
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    } else {
        bits |= mathSource;
        append(source);
        flush();
        bits &= ~mathSource;
    }
    if (display) {
        flush();
        resumeAfterDisplayMath = true;
    }
}

// Inserts a placeholder named after the image's index and records the image for it. leaveSpan,
// closeDanglingSpans and the HTML image handler all end here, having filled in address, title and
// alternative text.
void BuildState::insertImage() {
    if (!textBlockOpen) {
        startBlock(tightItemFormat, bodyCharFormat);
        textBlockOpen = true;
    }
    flush();
    static const QRegularExpression sizePrefix(QStringLiteral(R"(^(\d+)x(\d+)\s+)"));
    ImageSpan image;
    image.address = imageAddress;
    image.altText = altText;
    image.title = imageTitle;
    image.requestedWidth = imageWidth;
    // "100x50 a cat" gives a size of 100 by 50 and the text "a cat". The pattern demands a blank
    // after the numbers, so a text of just "100x50" is left as it is.
    const QRegularExpressionMatch m = sizePrefix.match(altText);
    if (m.hasMatch()) {
        image.requestedSize = QSize(m.capturedView(1).toInt(), m.capturedView(2).toInt());
        image.altText = altText.mid(m.capturedLength());
    }
    image.position = cursor.position();

    QTextImageFormat format;
    // The size before the push is the index the image will have, so name and entry agree only as
    // long as the push comes after this.
    format.setName(imageResourceName(int(result.images.size())));
    const QSize size = imagePlaceholderSize(image);
    format.setWidth(size.width());
    format.setHeight(size.height());
    if (openLink >= 0) {
        LinkSpan& link = result.links[size_t(openLink)];
        format.setAnchor(true);
        format.setAnchorHref(link.address);
        // A link that has no text up to here takes the image's alternative text as its own.
        if (link.text.isEmpty())
            link.text = image.altText;
    }
    cursor.insertImage(format);
    result.images.push_back(std::move(image));
}

// Opens a link for Markdown, HTML and footnotes alike. Only the outermost of nested links counts;
// inner ones just raise the depth. The flush comes before the position is read and before
// `openLink` changes, so earlier text stays outside.
void BuildState::beginLink(const QString& address) {
    if (linkDepth++ > 0)
        return;
    flush();
    LinkSpan link;
    link.address = address;
    link.start = cursor.position();
    link.type = identifyLinkType(link.address, styling.homeSiteHostPrefix);
    if (link.type == LinkType::anchor) {
        auto known = anchorValidity.find(link.address);
        if (known == anchorValidity.end()) {
            // Without a callback an anchor counts as invalid for now; markAnchorsThatLeadHere may
            // still correct that at the end.
            const bool valid = styling.isValidAnchor && styling.isValidAnchor(link.address);
            known = anchorValidity.insert(link.address, valid);
        }
        link.anchorIsValid = *known;
    }
    result.links.push_back(std::move(link));
    openLink = int(result.links.size()) - 1;
}

void BuildState::endLink() {
    // The parser's open and close events need not pair up.
    if (linkDepth == 0 || --linkDepth > 0)
        return;
    // Has to happen while the link is still open and listed, since the pending run's key refers to
    // it by index and the end position has to include the run.
    flush();
    if (openLink >= 0) {
        LinkSpan& link = result.links[size_t(openLink)];
        link.end = std::max(link.start, cursor.position());
        link.text = link.text.trimmed();
        // A link that produced no content is dropped. It is the last entry, because no other can
        // open before it ends.
        if (link.end == link.start)
            result.links.pop_back();
    }
    openLink = -1;
}

// A span the parser opened in this block and never closed ends with the
// block, so that it cannot take over the rest of the document.
void BuildState::closeDanglingSpans() {
    // The image goes first, then the formula, then the link, since an image or formula inside an
    // open link still belongs to it.
    if (imageDepth > 0) {
        imageDepth = 0;
        insertImage();
    }
    if (inMath) {
        inMath = false;
        bits |= mathSource;
        append(tex);
        bits &= ~mathSource;
    }
    if (linkDepth > 0) {
        // However deep the nesting, a single endLink then closes the link.
        linkDepth = 1;
        endLink();
    }
    depth[emphasisDepth] = depth[strongDepth] = depth[strikeDepth] = 0;
    bits &= ~(emphasis | strong | strikethrough | codeSpan);
    for (const Style s : {Style::strong, Style::emphasis, Style::strikethrough, Style::code}) {
        // The bits were cleared for Markdown and HTML together, so styles that an HTML element
        // still holds open are set again.
        if (htmlStyleDepth[int(s)] == 0)
            continue;
        bits |= s == Style::strong          ? strong
                : s == Style::emphasis      ? emphasis
                : s == Style::strikethrough ? strikethrough
                                            : codeSpan;
    }
}

void BuildState::hideClosedDetails() {
    // Everything starts closed; nested details lie inside the outer ones.
    const std::vector<bool> closed(result.details.size(), false);
    int hiddenUpTo = -1;
    for (int i = 0; i < int(result.details.size()); ++i) {
        const DetailsSpan& details = result.details[size_t(i)];
        // Skips details without content to hide, and those inside content hidden already. With an
        // outer range of 10 to 50 and an inner one of 20 to 30, the outer is closed, hiddenUpTo
        // becomes 50 and the inner needs no work. Entries stand in the order they were opened,
        // outer before inner.
        if (details.contentEnd <= details.contentStart || details.contentEnd <= hiddenUpTo)
            continue;
        setDetailsOpen(*doc, result.details, closed, i);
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
        // mid(1) takes off the "#", so "#fn-a" matches the anchor "fn-a". This can be settled only
        // when the document is complete, as a link may come before its target.
        if (link.type != LinkType::anchor || link.anchorIsValid || !names.contains(link.address.mid(1)))
            continue;
        link.anchorIsValid = true;
        QTextCursor c(doc);
        c.setPosition(link.start);
        c.setPosition(link.end, QTextCursor::KeepAnchor);
        c.mergeCharFormat(linkStateFormat(link.type, styling.hoveredLink == link.address, true));
    }
}

void BuildState::noteHtmlSource() {
    if (needSourceLine && htmlSourceLine > 0) {
        needSourceLine = false;
        result.sourceLines.push_back({htmlSourceLine, blockStart});
    }
}

void BuildState::ensureTextBlock() {
    if (!textBlockOpen) {
        startBlock(tightItemFormat, bodyCharFormat);
        textBlockOpen = true;
    }
    noteHtmlSource();
}

// An HTML block element starting where the parser has just opened an empty
// paragraph takes that paragraph's place rather than leaving it blank.
void BuildState::beginHtmlTextBlock(QTextBlockFormat format, const QTextCharFormat& chars) {
    flush();
    // Length 1 is a block with nothing but its separator. An item that has not started is left to
    // startBlock, because its marker has to be drawn there.
    if (textBlockOpen && pending.isEmpty() && cursor.block().length() == 1 && !unstartedItem()) {
        if (!htmlAlignment.empty() && htmlAlignment.back() && !format.hasProperty(QTextFormat::BlockAlignment))
            format.setAlignment(htmlAlignment.back());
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

// Maps an HTML element onto the handlers for Markdown blocks where one fits, and notes what it did
// in `htmlBlocks`. closeBlock undoes exactly that, so every path here ends in the push.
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
        // An item outside a list has no marker to take and becomes a plain block.
        if (!containers.empty() && containers.back().kind == Container::Kind::list) {
            MD_BLOCK_LI_DETAIL li{};
            enterBlock(MD_BLOCK_LI, &li);
            opened.container = true;
        } else {
            closeText();
        }
        break;
    case Block::heading:
        if (alignment) {
            htmlAlignment.push_back(alignment);
            opened.alignmentPushed = true;
        }
        headingLevel = std::clamp(level, 1, 6);
        beginHtmlTextBlock(headingFormats[headingLevel], headingCharFormats[headingLevel]);
        break;
    case Block::paragraph:
    case Block::division:
    case Block::preformatted:
        closeText();
        if (alignment || !htmlAlignment.empty()) {
            htmlAlignment.push_back(alignment ? alignment : htmlAlignment.back());
            opened.alignmentPushed = true;
        }
        if (block == Block::preformatted) {
            ++htmlStyleDepth[int(Style::code)];
            bits |= codeSpan;
        }
        break;
    }
    htmlBlocks.push_back(opened);
}

// Closes the element opened last, whatever kind is named, since the noted entry tells what has to
// be undone.
void BuildState::closeBlock(Block) {
    if (htmlBlocks.empty())
        return;
    const HtmlBlock opened = htmlBlocks.back();
    htmlBlocks.pop_back();
    if (opened.container) {
        const Container::Kind kind = opened.block == Block::quote      ? Container::Kind::quote
                                     : opened.block == Block::listItem ? Container::Kind::item
                                                                       : Container::Kind::list;
        // The container may have left the stack already, when the Markdown block around it ended.
        // The list kinds share one case in leaveBlock, so MD_BLOCK_UL serves both.
        if (!containers.empty() && containers.back().kind == kind) {
            leaveBlock(opened.block == Block::quote      ? MD_BLOCK_QUOTE
                       : opened.block == Block::listItem ? MD_BLOCK_LI
                                                         : MD_BLOCK_UL,
                       nullptr);
        }
    } else {
        closeText();
    }
    if (opened.block == Block::heading)
        headingLevel = 0;
    if (opened.block == Block::preformatted && --htmlStyleDepth[int(Style::code)] <= 0) {
        htmlStyleDepth[int(Style::code)] = 0;
        bits &= ~codeSpan;
    }
    if (opened.alignmentPushed && !htmlAlignment.empty())
        htmlAlignment.pop_back();
}

void BuildState::setStyle(Style s, bool on) {
    int& n = htmlStyleDepth[int(s)];
    // A closing tag without an opening one leaves the count at 0, so it cannot cancel a later
    // element.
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
    // In "**a <b>b</b> c**" the closing tag brings the HTML count to 0, but the Markdown depth is
    // still 1 and "c" stays bold.
    if (n > 0 || markdownDepth > 0)
        bits |= bit;
    else
        bits &= ~bit;
}

void BuildState::openHtmlLink(const QString& address) {
    // Comes first, since opening a block moves the cursor and the link's start is read from it.
    ensureTextBlock();
    beginLink(address);
}

void BuildState::closeHtmlLink() { endLink(); }

void BuildState::anchor(const QString& name) {
    flush();
    result.anchors.push_back({name, cursor.position()});
}

void BuildState::text(const QString& text) {
    ensureTextBlock();
    append(text);
}

// Looks at the pending run before the document, because the cursor does not include it yet. A
// blank counts as a line start too.
bool BuildState::atLineStart() const {
    if (!textBlockOpen)
        return true;
    if (!pending.isEmpty())
        return pending.back() == QChar::LineSeparator || pending.back() == u' ';
    const QTextBlock block = cursor.block();
    if (cursor.position() == block.position())
        return true;
    const QChar before = doc->characterAt(cursor.position() - 1);
    return before == QChar::LineSeparator || before == u' ';
}

void BuildState::lineBreak() {
    if (textBlockOpen)
        append(u"\u2028");
}

void BuildState::rule() { enterBlock(MD_BLOCK_HR, nullptr); }

void BuildState::image(const HtmlImage& html) {
    ensureTextBlock();
    imageAddress = isAbsoluteImageAddress(html.source) ? html.source : resolveRelativeUrl(html.source, baseUrl);
    altText = html.altText;
    imageTitle = html.title;
    imageWidth.reset();
    // Both dimensions are written as the prefix insertImage understands, so 100 and 50 become
    // "100x50 ". A width alone is passed on as it is; a height alone is not used.
    if (html.width && html.height)
        altText = QStringLiteral("%1x%2 ").arg(*html.width).arg(*html.height) + altText;
    else if (html.width)
        imageWidth = html.width;
    insertImage();
}

void BuildState::openDetails() {
    closeText();
    // Kept as an index, because nested details make the vector grow and may move its elements. The
    // start of -1 set below means that no summary has ended yet.
    detailsStack.push_back(int(result.details.size()));
    DetailsSpan details;
    details.contentStart = details.contentEnd = -1;
    result.details.push_back(details);
}

void BuildState::openSummary() {
    // A summary outside details, or a second one in the same details, is shown as an ordinary
    // block.
    if (detailsStack.empty() || result.details[size_t(detailsStack.back())].contentStart >= 0) {
        closeText();
        return;
    }
    DetailsSpan& details = result.details[size_t(detailsStack.back())];
    closeText();
    startBlock(tightItemFormat, bodyCharFormat);
    textBlockOpen = true;
    noteHtmlSource();
    // The block's start and the marker's place differ when the block opens with a list number.
    details.summaryStart = cursor.block().position();
    details.markerPosition = cursor.position();
    QTextImageFormat marker;
    marker.setName(detailsMarkerResourceName(detailsStack.back()));
    const qreal size = std::round(bodySize * 0.75);
    marker.setWidth(size);
    marker.setHeight(size);
    // Registered in its closed form, to match hideClosedDetails, which closes all details after
    // the build.
    doc->addResource(QTextDocument::ImageResource, QUrl(marker.name()),
                     detailsMarker(false, style.text, style.devicePixelRatio));
    cursor.insertImage(marker);
    cursor.insertText(QStringLiteral(" "), bodyCharFormat);
}

void BuildState::closeSummary() {
    closeText();
    if (detailsStack.empty())
        return;
    DetailsSpan& details = result.details[size_t(detailsStack.back())];
    if (details.contentStart >= 0)
        return;
    details.summaryEnd = cursor.position();
    // The cursor is at the end of the summary's block; its separator takes one position, so the
    // content begins one further.
    details.contentStart = cursor.position() + 1;
    // What follows starts a block of its own.
    startBlock(spacerFormat, spacerCharFormat);
    // The block just made stays available for the first content. If none follows, it takes no
    // room.
    blockFresh = true;
}

void BuildState::closeDetails() {
    closeText();
    if (detailsStack.empty())
        return;
    DetailsSpan& details = result.details[size_t(detailsStack.back())];
    detailsStack.pop_back();
    if (details.contentStart < 0) {
        // No summary: nothing to open it with, so it stays open.
        details.contentStart = details.contentEnd = 0;
        return;
    }
    // Up to the end of the last block of the content; an empty block waiting
    // for what follows is not part of it.
    const int end = blockFresh ? cursor.position() : cursor.block().position() + cursor.block().length();
    // With nothing after the summary both positions are equal, which hideClosedDetails and
    // setDetailsOpen take as nothing to hide.
    details.contentEnd = std::max(details.contentStart, end);
}

void BuildState::openTable() {
    beforeFrame();
    QTextTableFormat format = tableFormat;
    format.setLeftMargin(listLevel() * indentWidth);
    format.setWidth(QTextLength());
    HtmlTable t;
    // HTML does not tell its size beforehand, so the table starts with one cell and openRow and
    // openCell add rows and columns as they come.
    t.table = cursor.insertTable(1, 1, format);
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
    t.column = -1;
    // The first row raises the index from -1 to 0 and uses the row the table was made with; later
    // ones are appended.
    if (t.row >= t.table->rows())
        t.table->appendRows(1);
}

void BuildState::openCell(bool header, Qt::Alignment alignment) {
    if (htmlTables.empty())
        return;
    HtmlTable& t = htmlTables.back();
    closeText();
    // A cell without a row element goes into the first row.
    t.row = std::max(t.row, 0);
    ++t.column;
    if (t.column >= t.table->columns())
        t.table->appendColumns(1);
    QTextTableCell cell = t.table->cellAt(t.row, t.column);
    if (header)
        cell.setFormat(headerCellFormat);
    cursor = cell.firstCursorPosition();
    blockFresh = true;
    freshCellStart = true;
    QTextBlockFormat format = cellFormat;
    format.setAlignment(alignment ? alignment : header ? Qt::AlignHCenter : Qt::AlignLeft);
    startBlock(format, bodyCharFormat, false);
    textBlockOpen = true;
    noteHtmlSource();
    if (header)
        bits |= tableHeader;
}

void BuildState::closeCell() {
    closeText();
    bits &= ~tableHeader;
}

void BuildState::closeRow() { closeText(); }

void BuildState::closeTable() {
    if (htmlTables.empty())
        return;
    closeText();
    QTextTable* t = htmlTables.back().table;
    htmlTables.pop_back();
    // Puts the cursor behind the table. For a nested table that is still inside the outer one's
    // cell, so the outer cell can go on.
    leaveFrame(t);
}

// Writes the alert's title in place of its marker and colours the quote's bar, if it has one. On
// false nothing has been changed, and the caller shows the text as it stands.
bool BuildState::startAlert(const QString& marker) {
    const std::optional<AlertKind> alert = alertForMarker(marker);
    if (!alert || containers.empty() || containers.back().kind != Container::Kind::quote)
        return false;
    if (const int span = containers.back().quoteSpan; span >= 0)
        result.quotes[size_t(span)].barColor = alert->color;
    flush();
    // The quote's text colour is left out of the base format, as the title takes the alert's
    // colour.
    QTextCharFormat title = charFormat(bits & ~quoted);
    title.setForeground(alert->color);
    title.setFontWeight(QFont::DemiBold);
    cursor.insertText(alert->title, title);
    alertTitleEnds = true;
    return true;
}

void BuildState::appendNormalText(const QString& text) {
    // Without notes, or inside a link, the text is passed on whole: a reference is itself a link,
    // and nested links are not recorded.
    qsizetype open = footnoteNotes.isEmpty() || openLink >= 0 ? -1 : text.indexOf(QStringLiteral("[^"));
    if (open < 0) {
        append(text);
        return;
    }
    qsizetype copied = 0;
    while (open >= 0) {
        const qsizetype close = text.indexOf(u']', open + 2);
        if (close < 0)
            break;
        const QString label = text.mid(open + 2, close - open - 2).toLower();
        // For "a[^x]b" with a note "x": the bracket is at 1, its end at 4, "a" is written, then
        // the reference, and copying goes on at 5 with "b". An unknown label does not move
        // `copied`, so it stays in the text as written.
        if (footnoteNotes.contains(label)) {
            append(QStringView(text).mid(copied, open - copied));
            insertFootnoteReference(label);
            copied = close + 1;
        }
        open = text.indexOf(QStringLiteral("[^"), close + 1);
    }
    append(QStringView(text).mid(copied));
}

void BuildState::insertFootnoteReference(const QString& label) {
    // A label not seen before is created with 0, which no footnote has as its number. Only the
    // first reference gets the anchor the note links back to.
    int& number = footnoteNumbers[label];
    const bool first = number == 0;
    if (first) {
        footnoteOrder << label;
        number = int(footnoteOrder.size());
    }
    flush();
    if (first)
        result.anchors.push_back({QStringLiteral("fnref-") + label, cursor.position()});
    const quint32 saved = bits;
    bits |= superscript;
    beginLink(QStringLiteral("#fn-") + label);
    append(QString::number(number));
    endLink();
    bits = saved;
}

// The notes, gathered at the end in the order of their numbers, each with a
// link back to where it was first referenced. A note may reference further
// notes; each is shown once.
void BuildState::appendFootnotes(const MD_PARSER& parser) {
    if (footnoteOrder.isEmpty())
        return;
    enterBlock(MD_BLOCK_HR, nullptr);
    // The size is read anew each round, since parsing a note may add labels that it is the first
    // to reference.
    for (qsizetype i = 0; i < footnoteOrder.size(); ++i) {
        const QString label = footnoteOrder.at(i);
        closeText();
        result.anchors.push_back({QStringLiteral("fn-") + label, cursor.position()});
        // Builds "2. text [↩](#fnref-label)" for the second note, so the parser makes it a
        // numbered list that starts at the right number. The text is in a buffer of its own, which
        // noteSource recognises, so notes add no source lines.
        const QByteArray note = (QString::number(i + 1) + QStringLiteral(". ") + footnoteNotes.value(label) +
                                 QStringLiteral(" [\u21A9](#fnref-") + label + u')')
                                    .toUtf8();
        md_parse(note.constData(), MD_SIZE(note.size()), &parser, this);
    }
}

// Elements still open in the HTML come first, as closing them may write or leave frames inside the
// section. Links are checked last, when all anchors are known.
void BuildState::finish() {
    html.finish();
    closeText();
    if (section)
        leaveFrame(section);
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
    // Blocks with the same source line keep the order in which they were recorded.
    std::stable_sort(result.sourceLines.begin(), result.sourceLines.end(),
                     [](const SourceLinePosition& a, const SourceLinePosition& b) { return a.line < b.line; });
    markAnchorsThatLeadHere();
}

} // namespace

DocumentStyle DocumentStyle::fromPalette(const QPalette& palette, qreal devicePixelRatio) {
    DocumentStyle s;
    const QColor base = palette.color(QPalette::Base);
    const QColor ink = palette.color(QPalette::Text);
    // Every shade below is a share of the text colour laid over the background, so the style
    // follows the palette. Dark backgrounds mostly get larger shares for borders and fills, where
    // small differences are harder to see.
    const bool dark = base.lightnessF() < 0.5;

    s.bodyFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    s.bodyFont.setPixelSize(15);
    s.monoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    s.mathFont = QFont(QStringLiteral("DejaVu Serif"));
    s.mathFont.setStyleHint(QFont::Serif);

    s.text = mix(base, ink, dark ? 0.9 : 0.88);
    s.mutedText = mix(base, ink, 0.55);
    s.codeBackground = mix(base, ink, dark ? 0.08 : 0.04);
    s.codeBorder = mix(base, ink, dark ? 0.16 : 0.10);
    s.quoteBar = mix(base, ink, dark ? 0.30 : 0.22);
    s.quoteBackground = mix(base, ink, dark ? 0.05 : 0.025);
    s.quoteText = mix(base, ink, dark ? 0.8 : 0.75);
    s.tableBorder = mix(base, ink, dark ? 0.22 : 0.16);
    s.tableHeaderBackground = mix(base, ink, dark ? 0.10 : 0.05);
    s.tableStripe = mix(base, ink, dark ? 0.04 : 0.018);
    // Deep purple on light paper, a light purple on dark paper (the deep one
    // reads at under 2:1 there).
    s.mathColor = dark ? mix(base, QColor(0xB3, 0x9D, 0xDB), 0.9) : mix(base, QColor(0x5E, 0x35, 0xB1), 0.9);
    s.placeholder = mix(base, ink, dark ? 0.12 : 0.07);
    s.devicePixelRatio = devicePixelRatio;
    return s;
}

QString imageResourceName(int index) { return QStringLiteral("quorlin-image:%1").arg(index); }

QString detailsMarkerResourceName(int index) { return QStringLiteral("quorlin-details:%1").arg(index); }

QImage detailsMarker(bool open, const QColor& color, qreal devicePixelRatio) {
    // Rounded up to whole device pixels: a ratio of 1.25 gives 15. The triangles are fractions of
    // this side, pointing right when closed and down when open.
    const int side = int(std::ceil(12 * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal s = side;
    const QPointF closed[] = {{s * 0.25, s * 0.12}, {s * 0.85, s * 0.5}, {s * 0.25, s * 0.88}};
    const QPointF opened[] = {{s * 0.1, s * 0.25}, {s * 0.9, s * 0.25}, {s * 0.5, s * 0.85}};
    painter.drawPolygon(open ? opened : closed, 3);
    painter.end();
    // Set only after painting, so that the painter worked in device pixels and its coordinates
    // were not scaled again.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

namespace {

// Holds a hidden frame's own format. Its presence also marks the frame as hidden, so hiding twice
// cannot overwrite the saved format with the emptied one.
constexpr int collapsedFrameFormat = QTextFormat::UserProperty + 1;

// Shows or hides the blocks of [from, to). Frames lying wholly inside lose
// their borders, padding and margins while hidden, so that nothing of them
// is drawn; their own format comes back when they show again.
void showRange(QTextDocument& document, int from, int to, bool visible) {
    QSet<QTextFrame*> frames;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        block.setVisible(visible);
        // Climbs from each block to the frames around it. The first one that reaches out of the
        // range ends the climb, as its parents do too; so does one already seen, whose parents
        // have been visited. Formats are changed only after the walk.
        for (QTextFrame* frame = document.frameAt(block.position()); frame && frame != document.rootFrame();
             frame = frame->parentFrame()) {
            if (frame->firstPosition() <= from || frame->lastPosition() >= to || frames.contains(frame))
                break;
            frames.insert(frame);
        }
    }
    for (QTextFrame* frame : std::as_const(frames)) {
        QTextFrameFormat format = frame->frameFormat();
        if (!visible && !format.hasProperty(collapsedFrameFormat)) {
            QTextFrameFormat hidden = format;
            hidden.setProperty(collapsedFrameFormat, QVariant::fromValue(format));
            hidden.setBorder(0);
            hidden.setPadding(0);
            hidden.setMargin(0);
            // Tables also have cell padding and spacing, which would still take room with the
            // frame's own values at zero.
            if (hidden.isTableFormat()) {
                QTextTableFormat table = hidden.toTableFormat();
                table.setCellPadding(0);
                table.setCellSpacing(0);
                hidden = table;
            }
            frame->setFrameFormat(hidden);
        } else if (visible && format.hasProperty(collapsedFrameFormat)) {
            frame->setFrameFormat(format.property(collapsedFrameFormat).value<QTextFormat>().toFrameFormat());
        }
    }
}

} // namespace

// Shows or hides the content of one details element. `index` has to be valid for `details`; an
// index beyond `openDetails` counts as closed. Other elements' entries are only read, to keep
// closed ones hidden inside one that opens.
void setDetailsOpen(QTextDocument& document, const std::vector<DetailsSpan>& details,
                    const std::vector<bool>& openDetails, int index) {
    const DetailsSpan& target = details[size_t(index)];
    if (target.contentEnd <= target.contentStart)
        return;
    const bool open = size_t(index) < openDetails.size() && openDetails[size_t(index)];
    showRange(document, target.contentStart, target.contentEnd, open);
    if (open) {
        // Closed details inside keep their content hidden.
        int hiddenUpTo = -1;
        for (size_t i = size_t(index) + 1; i < details.size() && details[i].summaryStart < target.contentEnd; ++i) {
            const DetailsSpan& inner = details[i];
            const bool innerOpen = i < openDetails.size() && openDetails[i];
            // With a target of 10 to 60, a closed element of 20 to 40 and another in it of 25 to
            // 30, all is shown first, then 20 to 40 is hidden again and the third is skipped. An
            // open element is passed over, but closed ones inside it still get their turn.
            if (innerOpen || inner.contentEnd <= inner.contentStart || inner.contentEnd <= hiddenUpTo)
                continue;
            showRange(document, std::max(inner.contentStart, hiddenUpTo), inner.contentEnd, false);
            hiddenUpTo = inner.contentEnd;
        }
    }
    // Changing a block's visibility does not make the layout recompute it, so the range is
    // reported as changed. The second argument is a length, not an end.
    document.markContentsDirty(target.contentStart, target.contentEnd - target.contentStart);
}

// Sets only colour and underline, so that it can be merged over text of any style. The underline
// is set even when false; that way a merge also takes away the one shown while hovering.
QTextCharFormat linkStateFormat(LinkType type, bool hovered, bool anchorIsValid) {
    QTextCharFormat f;
    const QColor color = QColor::fromRgba(getLinkColor(type, hovered, anchorIsValid));
    f.setForeground(color);
    f.setFontUnderline(hovered);
    f.setUnderlineColor(color);
    return f;
}

QSize imagePlaceholderSize(const ImageSpan& image) {
    // A request such as "0x50" makes an empty size and falls back to the default square.
    if (image.requestedSize && !image.requestedSize->isEmpty())
        return *image.requestedSize;
    return QSize(40, 40);
}

MarkdownDocument buildMarkdownDocument(const QString& markdownText, const QString& baseUrl, const LinkStyling& styling,
                                       const DocumentStyle& style, const std::atomic<bool>* cancelled) {
    Footnotes footnotes = extractFootnotes(frontMatterAsTable(markdownText));
    // The state keeps a pointer into these bytes, so they have to stay unchanged until the build
    // is done.
    const QByteArray utf8 = footnotes.text.toUtf8();
    BuildState state(utf8, baseUrl, styling, style);
    state.footnoteNotes = std::move(footnotes.notes);
    state.cancelled = cancelled;
    state.result.document = std::make_unique<QTextDocument>();
    state.doc = state.result.document.get();
    state.doc->setUndoRedoEnabled(false);
    // Without this each insertion could trigger layout work on an unfinished document. It is
    // turned on again once all formats are final.
    state.doc->setLayoutEnabled(false);
    state.setUp();
    state.cursor = QTextCursor(state.doc);
    state.cursor.beginEditBlock();

    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* user) {
        auto* state = static_cast<BuildState*>(user);
        state->enterBlock(type, detail);
        // A non-zero return makes md_parse stop. The steps after it still run, so a cancelled
        // build returns a well-formed document that is merely incomplete. Relaxed order is enough,
        // as the flag announces no other data.
        return state->cancelled && state->cancelled->load(std::memory_order_relaxed) ? 1 : 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* user) {
        static_cast<BuildState*>(user)->leaveBlock(type, detail);
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* user) {
        static_cast<BuildState*>(user)->enterSpan(type, detail);
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void* detail, void* user) {
        static_cast<BuildState*>(user)->leaveSpan(type, detail);
        return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
        auto* state = static_cast<BuildState*>(user);
        state->text(type, text, size);
        return state->cancelled && state->cancelled->load(std::memory_order_relaxed) ? 1 : 0;
    };
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &state);
    // HTML left open in the text is closed here, so that it cannot take in or hide the footnotes
    // that follow.
    state.html.finish();
    state.appendFootnotes(parser);

    state.finish();
    state.cursor.endEditBlock();
    // Frame formats changed inside the edit block do not hold.
    state.hideClosedDetails();
    state.doc->setLayoutEnabled(true);
    return std::move(state.result);
}
