#pragma once

#include "link_styling.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPalette;

// The tallest a document is laid out, in pixels (see DocumentStyle::textWidth).
inline constexpr qreal tallestLayoutPixels = 20'000'000;
// The tallest Qt's layout can count (2^31 / 64 pixels), less an eighth for
// what the height estimate may miss: past it, a layout never ends.
inline constexpr qreal reachableLayoutPixels = 2147483648.0 / 64 * 7 / 8;
// Without a page height Qt's layout counts pages of 2^23 pixels.
inline constexpr qreal layoutPagePixels = 8'388'608;

// The last line of a document cut short because the whole of it would be
// taller than a view can lay out.
QString cutShortNotice();

// Fonts, colours and metrics of a rendered document: the look of GitHub's
// rendering of Markdown. Sizes are in logical pixels, metrics in ems of the
// body text unless they say otherwise.
struct DocumentStyle {
    QFont bodyFont;
    QFont monoFont;
    QFont mathFont;
    QColor text;
    QColor mutedText;      // quotes, the sixth heading level, footnotes, notes
    QColor rule;           // thematic breaks, quote bars, table borders, task boxes
    QColor headingRule;    // under the first two heading levels
    QColor codeBackground; // code blocks, table stripes
    QColor inlineCodeBackground;
    QColor keyboardBackground;
    QColor mathColor;
    QColor placeholder;
    // Raised when the reader asks for more contrast.
    LinkContrast linkContrast;
    qreal devicePixelRatio = 2.0;
    // The width the document will be laid out at, where known. A document
    // that would be taller than `tallestLayout` at that width is cut short,
    // with a note at its end. Qt's layout counts pixels in a 32-bit
    // fixed-point number, up to 2^31 / 64; and a text view works out its
    // scroll range from the height laid out times 100, in a 32-bit integer:
    // past 2^31 / 100 pixels (about 21.4 million) the range overflows to
    // nothing and the view cannot scroll. The estimate runs a few per cent
    // short at narrow widths.
    qreal textWidth = 0;
    qreal tallestLayout = tallestLayoutPixels;
    // Whether code lines and table columns wider than the page wrap to fit
    // it, as on paper. On screen they keep their columns (code lines do not
    // wrap, cells keep their words whole) and the view scrolls them sideways.
    bool wrapsWideContent = false;

    static constexpr int bodyPixelSize = 16;
    static constexpr qreal lineHeight = 1.5;
    // Below paragraphs, lists, quotes, tables and code blocks.
    static constexpr qreal blockGap = 1.0;
    // Headings: sizes by level (1-6), line height in their own ems, the room
    // above and below them, and the room between the text of the first two
    // levels and their rule, in their own ems.
    static constexpr qreal headingScale[7] = {1.0, 2.0, 1.5, 1.25, 1.0, 0.875, 0.85};
    static constexpr qreal headingLineHeight = 1.25;
    static constexpr qreal headingTop = 1.5;
    static constexpr qreal headingBottom = 1.0;
    static constexpr qreal headingRuleGap = 0.3;
    static constexpr qreal headingRuleWidth = 1.0 / bodyPixelSize;
    // A thematic break is a bar with this room above and below.
    static constexpr qreal ruleThickness = 0.25;
    static constexpr qreal ruleMargin = 1.5;
    // Quotes and alerts: the bar, then the room between it and the text.
    static constexpr qreal quoteBarWidth = 0.25;
    static constexpr qreal quotePadding = 1.0;
    static constexpr qreal alertPadding = 0.5; // how far an alert's bar reaches above and below its text
    // Lists: the indent of each level, the room between the items of a tight
    // list, and the room between a task's box and its text.
    static constexpr qreal listIndent = 2.0;
    static constexpr qreal itemGap = 0.25;
    static constexpr qreal taskBoxSize = 13.0 / bodyPixelSize;
    // Code: the size of code text, the line height of a block in the code's
    // ems, the box's padding and corner radius, tab stops in columns; the
    // padding of inline code in its own ems.
    static constexpr qreal codeScale = 0.85;
    static constexpr qreal codeLineHeight = 1.45;
    static constexpr qreal codePadding = 1.0;
    static constexpr qreal codeRadius = 6.0 / bodyPixelSize;
    static constexpr int codeTabColumns = 8;
    static constexpr qreal inlineCodePaddingX = 0.4;
    static constexpr qreal inlineCodePaddingY = 0.2;
    // Tables: the padding of a cell across and along a line; the border.
    static constexpr qreal cellPaddingX = 13.0 / bodyPixelSize;
    static constexpr qreal cellPaddingY = 6.0 / bodyPixelSize;
    // Qt fits a colour emoji into the height of its font, browsers draw it
    // larger: at this much of the text's size it looks the same.
    static constexpr qreal emojiScale = 1.2;
    // Footnotes: the size of the notes at the end.
    static constexpr qreal footnoteScale = 0.75;

    // Reading colours worked out from the palette's base and text colours, so
    // that the document fits a light or a dark theme alike; in high contrast,
    // quiet texts come nearer the text colour and links read at 4.5:1.
    static DocumentStyle fromPalette(const QPalette& palette, qreal devicePixelRatio = 2.0, bool highContrast = false);
    // The same at another zoom factor: the body font scales, and everything sized from it.
    DocumentStyle zoomed(qreal factor) const;
    // The body text's size, and `ems` of it, in pixels.
    qreal bodyPixels() const;
    qreal pixels(qreal ems) const { return bodyPixels() * ems; }
    // Where the rule under a heading of `headingPixels` lies below its text, and how thick it is.
    static qreal headingRuleOffset(qreal headingPixels) { return std::round(headingPixels * headingRuleGap); }
    qreal headingRuleThickness() const { return std::max<qreal>(1, std::round(pixels(headingRuleWidth))); }
};

// What decides how links are drawn at build time.
struct LinkStyling {
    QString homeSiteHostPrefix = QStringLiteral("quorlin.");
    std::function<bool(const QString& anchorLink)> isValidAnchor;
    std::optional<QString> hoveredLink;
};

// One link of the built document: the characters [start, end) and the address
// exactly as the document writes it (escapes and entities decoded as Markdown
// defines, nothing else).
struct LinkSpan {
    int start = 0;
    int end = 0;
    QString address;
    QString text;
    QString title; // shown as the link's tooltip
    LinkType type = LinkType::external;
    bool anchorIsValid = false;
};

// One image: the object character at `position`, drawn from the document
// resource imageResourceName(index in MarkdownDocument::images).
struct ImageSpan {
    int position = 0;
    QString address;
    QString altText;
    QString title;                      // shown as the image's tooltip
    std::optional<QSize> requestedSize; // from a leading "WxH " of the alternative text, or HTML
    std::optional<int> requestedWidth;  // an HTML width alone: the height follows the picture
};

// A place in the document that "#name" links lead to (footnotes, HTML ids).
struct NamedAnchor {
    QString name;
    int position = 0;
};

// A collapsible <details> block. Its summary line [summaryStart, summaryEnd)
// opens and closes it; the blocks in [contentStart, contentEnd) are hidden
// while it is closed, as it is when built. The marker at `markerPosition`
// draws from the document resource detailsMarkerResourceName(index).
struct DetailsSpan {
    int summaryStart = 0;
    int summaryEnd = 0;
    int markerPosition = 0;
    int contentStart = 0;
    int contentEnd = 0;
};

// Where the block that a source line starts is placed in the document. A
// text block of code is noted at its first line with text; each line after
// it in that text block is the next source line.
struct SourceLinePosition {
    int line = 0; // 1-based
    int position = 0;
};

// One code block: its lines are the characters [start, end) of the document,
// broken by line separators (a long block goes on in further text blocks);
// `language` is what the info string names, as codeLanguageName gives it: its
// index in MarkdownDocument::codeLanguages, or -1 for none.
struct CodeBlockSpan {
    int start = 0;
    int end = 0;
    int language = -1;
    // A diagram's fence: the position of its slot above the code (DiagramSlots).
    int diagramSlot = -1;
};
// The language a code block names, from the document's codeLanguages; empty for none.
inline QString codeBlockLanguage(const std::vector<QString>& languages, const CodeBlockSpan& block) {
    return block.language >= 0 ? languages[size_t(block.language)] : QString();
}
// A code block's text exactly as written, lines joined by "\n".
QString codeBlockText(const QTextDocument& document, const CodeBlockSpan& block);
// Code blocks are laid out as indented lines, and views paint their boxes
// around them: DocumentStyle::codePadding of the body text (of `bodyFont`)
// on every side of the lines. A Qt frame for each block would make the
// layout of a long document slow down with their number.
qreal bodyPixels(const QFont& bodyFont);
qreal codeBoxPadding(const QFont& bodyFont);
// The width of a quote's bar, for the body text `bodyFont`.
qreal quoteBarPixels(const QFont& bodyFont);

// One table of the document: its cells are the characters [start, end]. A
// long table is built as tables of some rows each, one under another; each
// part after the first `continues` the one before it.
struct TableSpan {
    int start = 0;
    int end = 0;
    bool continues = false;
};

// One blockquote: the characters [start, end), where its bar is drawn and where
// its content begins, in pixels from the left edge of the document's content. Quotes are laid out as
// indented blocks (nested Qt frames would make layout cost double with every
// level), so the view paints their bars. Only the outer
// maxQuoteLevels levels are drawn and indented; deeper quotes keep that indent.
struct QuoteSpan {
    int start = 0;
    int end = 0;
    qreal barLeft = 0;
    qreal contentLeft = 0;
    QColor barColor;   // an alert's colour; invalid for the theme's quote bar
    qreal padding = 0; // how far the bar reaches above and below the text
    // A quote whose first text is written right to left has its bar on the
    // right, barLeft from the right edge.
    bool rightToLeft = false;
};
inline constexpr int maxQuoteLevels = 8;

// A run of inline code, the characters [start, end). Views paint its rounded
// background; the builder leaves room for it on both sides (inlineCodePadding).
struct InlineCodeSpan {
    int start = 0;
    int end = 0;
};
// The room on each side of inline code in `format`, across and along its lines.
qreal inlineCodePadding(const QTextCharFormat& format);
qreal inlineCodePaddingAlong(const QTextCharFormat& format);

// One Markdown heading: its level (1-6), its text as shown, the position of
// its block and its 1-based source line.
struct HeadingSpan {
    int level = 1;
    QString text;
    int position = 0;
    int sourceLine = 0;
};

// One typeset formula: the image character at `position` and the TeX it was
// set from, so that finding text can see into it.
struct FormulaSpan {
    int position = 0;
    QString source;
};

// The indices of `spans` (links or images) by their address.
template <typename Span>
QHash<QString, QList<int>> indexByAddress(const std::vector<Span>& spans) {
    QHash<QString, QList<int>> index;
    index.reserve(qsizetype(spans.size()));
    for (int i = 0; i < int(spans.size()); ++i)
        index[spans[size_t(i)].address].append(i);
    return index;
}

struct MarkdownDocument {
    std::unique_ptr<QTextDocument> document;
    std::vector<LinkSpan> links;                 // in document order
    std::vector<ImageSpan> images;               // in document order
    std::vector<SourceLinePosition> sourceLines; // sorted by line, then position
    std::vector<CodeBlockSpan> codeBlocks;       // in document order
    std::vector<QString> codeLanguages;          // those the code blocks name, each once
    std::vector<NamedAnchor> anchors;            // in document order; the first of a name counts
    std::vector<DetailsSpan> details;            // in document order
    std::vector<QuoteSpan> quotes;               // by start; an outer quote before its inner ones
    std::vector<HeadingSpan> headings;           // in document order
    std::vector<FormulaSpan> formulas;           // in document order
    std::vector<InlineCodeSpan> inlineCode;      // in document order
    std::vector<TableSpan> tables;               // in document order; not those inside another table
    // The narrowest width the document can be laid out at and stay within
    // what Qt's layout can take, estimated at DocumentStyle::textWidth; 0
    // without one. A narrower view lays it out at this width.
    qreal narrowestWidth = 0;
};

// The image resource name of the index-th image; until someone adds that
// resource the document has none and draws nothing for it.
QString imageResourceName(int index);
bool isImageResourceName(const QUrl& name);

// The marker of the index-th details block, and its picture when open or closed.
QString detailsMarkerResourceName(int index);
QImage detailsMarker(bool open, const QColor& color, qreal devicePixelRatio);

// The box of a task list item, checked or not, and the resource it is drawn from.
QString taskBoxResourceName(bool checked);
QImage taskBox(bool checked, const DocumentStyle& style);

// A block kept hidden whatever the details around it do (a diagram's slot
// until it shows the picture, the diagram's code once it does): opening the
// details passes it by.
void setKeptHidden(QTextBlock block, bool kept);
bool isKeptHidden(const QTextBlock& block);

// Shows or hides the content of details[index] for `open`, keeping closed
// details inside it closed and kept-hidden blocks hidden, and lays it out again.
void setDetailsOpen(QTextDocument& document, const std::vector<DetailsSpan>& details,
                    const std::vector<bool>& openDetails, int index);
// The same without laying anything out, for a document not laid out yet.
// Marked on a document without a layout, the change would wait and reach
// its first layout with the next edit, in the middle of laying it out; Qt
// then ends that pass without the blocks after the change that it had not
// reached.
void showDetailsContent(QTextDocument& document, const std::vector<DetailsSpan>& details,
                        const std::vector<bool>& openDetails, int index);

// The parts of a link's character format that depend on hovering and anchor
// validity, ready to be merged over the link's characters.
QTextCharFormat linkStateFormat(LinkType type, bool hovered, bool anchorIsValid, const LinkContrast& contrast);

// Gives the image character at `position` this size.
void resizeImage(QTextDocument& document, int position, QSizeF size);

// The size an image takes before it has loaded.
QSize imagePlaceholderSize(const ImageSpan& image);
// The size a loaded picture takes at a zoom factor, before it is narrowed to
// the room there is: as the document asks, else the picture's own.
QSizeF imageShownSize(const ImageSpan& image, const QImage& picture, qreal zoom);

// Builds the document for the Markdown `utf8` with its image addresses
// resolved against `baseUrl`. The document is built detached and not laid out;
// images get their requested or placeholder size and no resource. Needs no
// widgets, so it may run on any thread (the document then belongs to that
// thread). When `cancelled` turns true the build stops soon and returns a
// partial document.
MarkdownDocument buildMarkdownDocument(const QByteArray& utf8, const QString& baseUrl, const LinkStyling& styling,
                                       const DocumentStyle& style, const std::atomic<bool>* cancelled = nullptr);
inline MarkdownDocument buildMarkdownDocument(const QString& markdownText, const QString& baseUrl,
                                              const LinkStyling& styling, const DocumentStyle& style,
                                              const std::atomic<bool>* cancelled = nullptr) {
    return buildMarkdownDocument(markdownText.toUtf8(), baseUrl, styling, style, cancelled);
}
