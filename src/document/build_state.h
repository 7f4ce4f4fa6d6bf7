#pragma once

#include "html_renderer.h"
#include "long_run_breaker.h"
#include "markdown_document_builder.h"

#include <QFontMetricsF>
#include <QHash>
#include <QStringList>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <md4c.h>
#include <optional>
#include <vector>

// The state of one document build: md4c's callbacks and the HTML renderer
// feed it, and it writes into a detached QTextDocument.
namespace markdown_build {

// Appends UTF-8 `text` of `size` bytes to `out`.
void appendUtf8(QString& out, const char* text, qsizetype size);
// An attribute of md4c's with its entities and escapes decoded.
QString attributeText(const MD_ATTRIBUTE& attribute);
void setPixelSize(QTextCharFormat& format, int pixels);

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
    headingShift = 12,
    underlined = 1u << 15,
};

// How deeply each kind of span that can nest is open.
enum NestingSlot { emphasisDepth, strongDepth, strikeDepth, subDepth, supDepth, keyboardDepth, nestingSlots };

// A table of more rows than this is built in parts of tablePartRows rows.
constexpr int longTableRows = 200;
constexpr int tablePartRows = 50;

// The marker of the `number`th item of an ordered list `level` lists deep (1: outermost), without its delimiter.
QString listNumber(unsigned number, int level);
// Whether the first letter of `text` with a strong direction is written
// right to left; none when no letter has one.
std::optional<bool> startsRightToLeft(QStringView text);

struct Container {
    enum class Kind { quote, list, item };
    Kind kind = Kind::item;
    // Quotes: the left edge of their content, and their index in the result's quotes (-1: too deep to draw).
    qreal contentLeft = 0;
    int quoteSpan = -1;
    bool alert = false;
    // Lists
    bool ordered = false;
    bool tight = false;
    unsigned nextNumber = 1;
    QChar delimiter;
    int level = 0;
    QTextList* bulletList = nullptr;
    QTextListFormat listFormat;
    bool directionKnown = false; // a quote's, from its first text
    int alertTitle = -1;         // where an alert's title block is, which takes the alert's direction
    // Items
    bool started = false;
    bool task = false;
    bool checked = false;
};

struct BuildState : HtmlSink {
    BuildState(const QByteArray& utf8, const QString& baseUrl, const LinkStyling& styling, const DocumentStyle& style)
        : input(utf8.constData()), inputSize(MD_SIZE(utf8.size())), baseUrl(baseUrl), styling(styling), style(style) {}

    const char* input;
    MD_SIZE inputSize;
    QString baseUrl;
    std::vector<MD_OFFSET> lineStarts;
    const LinkStyling& styling;
    const DocumentStyle& style;
    const std::atomic<bool>* cancelled = nullptr;
    // The build stops early when cancelled, or when the document would grow
    // too tall for Qt's layout at the style's text width.
    bool stopped() const { return tooTall || (cancelled && cancelled->load(std::memory_order_relaxed)); }
    bool tooTall = false;
    qreal charactersPerLine = 0; // 0: no limit
    qreal mostLines = 0;
    qint64 codeLines = 0;
    qreal imageLines = 0; // the heights images ask for, in lines
    qreal lineSpacing = 0;
    qreal sectionStartLines = 0;
    int sectionStartPosition = 0;
    qreal sectionStartFixedLines = 0;
    qreal narrowestForSections = 0;
    // The lines the document would be laid out in so far, a little more
    // than the layout makes of them; 0 without a text width. Of those, the
    // lines that do not depend on the width.
    qreal estimatedLines() const;
    qreal fixedLines() const;
    // The narrowest width at which a stretch of `characters` and
    // `fixedLines` is estimated to stay below `tallest` pixels.
    qreal narrowestWidth(qreal characters, qreal fixedLines, qreal tallest) const;
    void noteSectionEnd();
    void checkHeight();
    void endCutShort();
    MarkdownDocument result;
    QTextDocument* doc = nullptr;
    QTextCursor cursor;

    // Formats made once.
    qreal bodySize = 15;
    std::optional<QFontMetricsF> markerMetrics;
    QTextBlockFormat paragraphFormat, tightItemFormat, headingFormats[7], codeLineFormat, htmlLineFormat, spacerFormat,
        cellFormat, displayMathFormat;
    QTextCharFormat bodyCharFormat, headingCharFormats[7], codeLineCharFormat, spacerCharFormat, markerCharFormat;
    qreal indentWidth = 0; // of a list level
    // The room for the rule below a heading of `level` (none from the third on),
    // and that of the heading just ended, which the next block adds to its margin.
    qreal headingRuleSpace(int level) const;
    qreal ruleSpaceAbove = 0;
    qreal codeInset = 0;
    qreal codeBoxTop = 0;
    qreal codeBoxBottom = 0;
    QTextTableFormat tableFormat, ruleFormat;
    QTextTableCellFormat ruleCellFormat;
    QTextTableCellFormat bodyCellFormat, headerCellFormat, stripeCellFormat;
    QHash<quint32, QTextCharFormat> inlineFormats;
    QHash<quint32, QTextCharFormat> openLinkFormats; // of the link linkFormatsOwner
    int linkFormatsOwner = -1;
    QHash<QString, bool> anchorValidity;

    // Where text goes.
    bool blockFresh = true;      // the cursor's block is empty and claimed by nobody
    bool freshCellStart = false; // ...and opens a table cell, whose format it carries
    bool textBlockOpen = false;  // inline text continues the cursor's block
    bool needSourceLine = false;
    int blockStart = 0;
    std::vector<Container> containers;
    // Qt finds a new frame's place among its siblings one by one, so the
    // document is cut into sections of some dozens of frames each. None is
    // open while a code block's line goes in the block between two.
    QTextFrame* section = nullptr;
    int sectionFrames = 0;
    int sectionCount = 0;
    // Where the section begins at a cut after a block: that block's bottom
    // margin (-1: it does not), and how much of it is laid out above the cut.
    qreal marginAboveSection = -1;
    qreal laidOutAboveSection = 0;
    int quoteDepth = 0;
    QTextFrame* lastFrameLeft = nullptr;

    // Inline state.
    quint32 bits = 0;
    int headingLevel = 0;
    HeadingSpan heading;
    int depth[nestingSlots] = {};
    QString pending;
    LongRunBreaker longRuns;
    int unshownEnd = -1; // where text no installed font shows ended, if it ends there
    quint64 pendingKey = 0;
    int openLink = -1;
    int linkDepth = 0;
    int imageDepth = 0;
    QString imageAddress;
    QString imageTitle;
    std::optional<int> imageWidth;
    QTextFrameFormat::Position imageFloat = QTextFrameFormat::InFlow;
    QString altText;
    bool inMath = false;
    QString tex;
    bool resumeAfterDisplayMath = false;
    QTextBlockFormat resumeFormat;

    // Tables.
    QTextTable* table = nullptr;
    int tableRow = -1;
    int tableColumn = -1;
    int tableColumns = 0;
    int headRows = 0;
    // A long table is built as tables of some rows each, one after another,
    // with the same column widths: Qt lays a table out in one go.
    int tableRows = 0;                // of the whole table
    int tableFirstRow = 0;            // the row the current part begins with
    QTextTableFormat tablePartFormat; // of the parts after the first
    // A table whose header begins right to left is mirrored: its first
    // column on the right.
    bool tableDirectionKnown = false;
    bool tableMirrored = false;
    MD_BLOCKTYPE cellType = MD_BLOCK_TD;
    MD_ALIGN cellAlign = MD_ALIGN_DEFAULT;
    void openTableCell();
    void mirrorTableIfRightToLeft(const char* text);

    // Code and raw HTML blocks.
    QTextBlockFormat codeLine; // of the open code block's lines
    bool codeBoxStarts = false;
    bool inCode = false;
    bool inMathFence = false;
    // Device pixels of formula images the document may still take.
    qint64 mathPixelsLeft = 48'000'000;
    bool codeLineOpen = false;
    // The lines of a Markdown code block not inserted yet: they go in with
    // one insertion. Only plain lines go in so (ASCII, kept in their columns,
    // shorter than a fold), which come out as they would line by line.
    QString codeRun;
    int codeRunBlockLength = -1; // of the cursor's block, while codeRun waits
    int codeLineCharacters = 0;  // of the code line being added
    bool codeLineInRun = true;   // ...and whether all of it waits in codeRun
    bool canRunCode(const char* text, qsizetype size) const;
    void flushCodeRun();
    QHash<QString, int> codeLanguages; // the index of each in result.codeLanguages
    int codeIndent = 0;                // columns of indentation md4c has handed over for the code line
    bool inHtmlBlock = false;
    QString htmlText;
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
    std::vector<Qt::Alignment> htmlAlignment;
    int htmlStyleDepth[9] = {};
    struct HtmlTable {
        QTextTable* table = nullptr;
        int row = -1;
        int column = -1;
    };
    std::vector<HtmlTable> htmlTables;
    std::vector<int> detailsStack; // indices into result.details
    bool summaryOpen = false;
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
    bool afterBlank() const;
    bool needsCollapsing(QStringView text) const;
    QString collapsedBlanks(QStringView text);
    void flush();
    // Inserts text at the cursor; characters no installed font shows go in
    // without Qt's search for one.
    // Emoji are drawn from the colour emoji font.
    void insertText(QStringView text, const QTextCharFormat& format);
    void insertTextOfFonts(QStringView text, const QTextCharFormat& format);
    // How the text inserted now is laid out, for its long runs.
    LongRunBreaker::Lines runLines() const;
    // The most characters a paragraph or a code block puts in one text
    // block, and the most lines of code.
    static constexpr qsizetype longBlockCharacters = 8 * 1024;
    static constexpr int longBlockLines = 512;
    int codeBlockLines = 0; // in the current text block
    bool canContinueBlock() const;
    void continueBlock();
    static qreal continuedLineDistance(const QTextBlockFormat& format);

    int listLevel() const;
    qreal quoteLeft() const;
    Container* unstartedItem();
    Container* innermostList();
    void claimFreshBlock(const QTextBlockFormat& format, const QTextCharFormat& chars);
    void startBlock(QTextBlockFormat format, const QTextCharFormat& charFormat, bool inList = true);
    // Starts a text block at the cursor, as the cursor's own insertBlock
    // does, without its copy of `chars`.
    void insertBlock(const QTextBlockFormat& format, const QTextCharFormat& chars);
    void closeText();
    // Each block of text takes its direction from its first letter of a
    // strong direction, as HTML's dir="auto": one written right to left is
    // laid out and aligned from the right, its margins mirrored.
    void takeDirection();
    const char* sourceReached = nullptr; // the end of the text read so far
    bool nextTextLooksRightToLeft() const;
    void claimItemMarker();
    qreal taskBoxSide() const;
    void insertTaskBox(bool checked);
    void beforeFrame();
    // The bottom margin of the block a frame is about to follow, and a
    // frame's format with room above it for that.
    qreal roomAboveFrame = 0;
    QTextTableFormat withRoomAbove(QTextTableFormat format) const;
    void enterSection(MD_BLOCKTYPE type, bool forced = false);
    // The most a section is estimated to be tall, in pixels: a quarter of
    // what Qt's layout can take between two frame edges (see sectionIsLong).
    static constexpr qreal sectionHeight = 16'000;
    bool sectionIsLong() const;
    void openSection();
    void keepGapAboveSection(qreal topMargin);
    void leaveFrame(QTextFrame* frame);
    void startTablePart();
    static void dropBottomMargin(QTextFrame* frame);

    void enterBlock(MD_BLOCKTYPE type, void* detail);
    void leaveBlock(MD_BLOCKTYPE type, void* detail);
    void enterSpan(MD_SPANTYPE type, void* detail);
    void leaveSpan(MD_SPANTYPE type, void* detail);
    void text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size);

    void startCodeLine();
    // Where `language` is in result.codeLanguages, added the first time.
    int languageIndex(const QString& language);
    void codeText(const char* text, MD_SIZE size);
    QString sourceIndentation(const char* content, int columns) const;
    void inlineHtml(const char* text, MD_SIZE size);
    // Inline HTML that spans lines, gathered until its end.
    QByteArray htmlPiece;
    static constexpr qsizetype longestHtmlPiece = 64 * 1024;
    void finishHtmlPiece();
    void finishHtmlBlock();
    bool renderingHtmlBlock = false;
    // An HTML block that opens a <textarea> goes on, as HTML, to its end tag
    // (md4c ends it at a blank line): the Markdown between is its content,
    // which is not shown, as a form's is not. Which of md4c's open blocks
    // began while hidden.
    bool hidingBlocks = false;
    std::vector<bool> hiddenBlocks;
    bool skipsEnter(MD_BLOCKTYPE type);
    bool skipsLeave(MD_BLOCKTYPE type);
    bool skipsText() const { return hidingBlocks && !inHtmlBlock; }
    bool htmlCodeBox = false; // a <pre> shown as a code block is open
    void openHtmlCodeBox();
    void closeHtmlCodeBox();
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
    // Inline code gets room for its background on both sides: the character
    // before it and its own last one are spaced out.
    int inlineCodeStart = -1;
    qreal spaceAfterPending = 0; // room after the last character flush inserts
    void beginInlineCode();
    void endInlineCode();
    void appendFootnotes(const MD_PARSER& parser);
    bool startAlert(const QString& marker);
    void endAlertTitle();
    qreal alertBottomMargin() const;
    // Text is muted inside a quote that is not an alert.
    void updateQuotedText();

    // HtmlSink
    void openBlock(Block block, Qt::Alignment alignment, int level) override;
    void closeBlock(Block block) override;
    void setStyle(Style style, bool on) override;
    void openHtmlLink(const QString& address, const QString& title) override;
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
    void openTable(Qt::Alignment alignment) override;
    void openRow() override;
    void openCell(bool header, Qt::Alignment alignment) override;
    void closeCell() override;
    void closeRow() override;
    void closeTable() override;
    int containerDepth() const override { return int(containers.size()); }

    void ensureTextBlock();
    void beginHtmlTextBlock(QTextBlockFormat format, const QTextCharFormat& chars);
    void noteHtmlSource();
    void labelDetailsWithoutSummary();
};

} // namespace markdown_build
