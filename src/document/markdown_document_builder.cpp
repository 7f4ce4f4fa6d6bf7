/*
 * Turns Markdown into a QTextDocument with lists of its links, images, details and other parts,
 * and supplies the sizes, pictures and edits that go with such a document. buildMarkdownDocument
 * rewrites front matter and footnotes, then has md4c call back into one BuildState, which carries
 * the cursor and the result; layout stays off until closed details are hidden. DocumentStyle
 * brings the fonts, colours and metrics, worked out from a palette. Later changes, such as
 * setDetailsOpen and resizeImage, take the spans and positions that the build recorded.
 */
#include "markdown_document_builder.h"

#include "build_state.h"
#include "color_scheme.h"
#include "footnotes.h"
#include "front_matter.h"
#include "long_run_breaker.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QTextCursor>
#include <QTextImageFormat>
#include <cmath>
#include <md4c.h>

using markdown_build::BuildState;

namespace {

constexpr auto mix = &ColorScheme::mix;

} // namespace

DocumentStyle DocumentStyle::fromPalette(const QPalette& palette, qreal devicePixelRatio, bool highContrast) {
    DocumentStyle s;
    const QColor base = palette.color(QPalette::Base);
    const QColor ink = palette.color(QPalette::Text);
    // The page colour alone decides between the two sets of proportions, whatever the text colour
    // is.
    const bool dark = base.lightnessF() < 0.5;

    s.bodyFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A size in pixels makes one em 16 pixels at zoom 1, whatever size the system font has.
    s.bodyFont.setPixelSize(bodyPixelSize);
    s.monoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    s.mathFont = QFont(QStringLiteral("DejaVu Serif"));
    // The hint lets Qt choose another serif font where the named family is not installed.
    s.mathFont.setStyleHint(QFont::Serif);

    // In proportions of GitHub's colours between its paper and its ink.
    s.text = mix(base, ink, dark ? 0.9 : 0.88);
    s.mutedText = mix(base, ink, highContrast ? 0.8 : dark ? 0.6 : 0.68);
    s.rule = mix(base, ink, dark ? 0.21 : 0.17);
    s.headingRule = mix(base, ink, dark ? 0.15 : 0.12);
    s.codeBackground = mix(base, ink, dark ? 0.04 : 0.035);
    s.inlineCodeBackground = mix(base, ink, dark ? 0.10 : 0.07);
    s.keyboardBackground = mix(base, ink, dark ? 0.07 : 0.04);
    // Deep purple on light paper, a light purple on dark paper (the deep one
    // reads at under 2:1 there).
    s.mathColor = dark ? mix(base, QColor(0xB3, 0x9D, 0xDB), 0.9) : mix(base, QColor(0x5E, 0x35, 0xB1), 0.9);
    s.placeholder = mix(base, ink, dark ? 0.12 : 0.07);
    // The page colour goes along because links are raised against the page they are drawn on.
    s.linkContrast = {highContrast, base.rgba()};
    s.devicePixelRatio = devicePixelRatio;
    return s;
}

DocumentStyle DocumentStyle::zoomed(qreal factor) const {
    DocumentStyle s = *this;
    // pixelSize() is -1 for a font sized in points. Pixel sizes are whole numbers: 16 at 1.1 gives
    // 17.6, so 18, and the floor of 1 keeps a tiny factor from asking for size 0, which Qt
    // refuses. Since the size is rounded, zoom from the unzoomed style: 1.1 twice gives 20, but
    // 1.21 at once gives 19.
    if (s.bodyFont.pixelSize() > 0)
        s.bodyFont.setPixelSize(std::max(1, int(std::lround(s.bodyFont.pixelSize() * factor))));
    else
        s.bodyFont.setPointSizeF(s.bodyFont.pointSizeF() * factor);
    return s;
}

QString cutShortNotice() { return QStringLiteral("The rest of this document is too long to show."); }

// Points become pixels at 96 to the inch, with 72 points to the inch: 12 points are 16 pixels.
qreal bodyPixels(const QFont& bodyFont) {
    return bodyFont.pixelSize() > 0 ? bodyFont.pixelSize() : bodyFont.pointSizeF() * 4 / 3;
}

// The leading :: is needed, as the plain name would find this member, which takes no font.
qreal DocumentStyle::bodyPixels() const { return ::bodyPixels(bodyFont); }

// A 16 pixel body gives a bar of 4; the floor of 1 keeps it visible at small sizes.
qreal quoteBarPixels(const QFont& bodyFont) {
    return std::max<qreal>(1, std::round(bodyPixels(bodyFont) * DocumentStyle::quoteBarWidth));
}

qreal codeBoxPadding(const QFont& bodyFont) { return std::round(bodyPixels(bodyFont) * DocumentStyle::codePadding); }

QString codeBlockText(const QTextDocument& document, const CodeBlockSpan& block) {
    return LongRunBreaker::writtenText(document, block.start, block.end);
}

namespace {
// Keep this in lower case: QUrl lower-cases the scheme it parses, and isImageResourceName compares
// the two exactly. Markers and task boxes use other schemes, so they do not pass for images.
const QString imageResourceScheme = QStringLiteral("quorlin-image");
}

QString imageResourceName(int index) { return imageResourceScheme + u':' + QString::number(index); }

bool isImageResourceName(const QUrl& name) { return name.scheme() == imageResourceScheme; }

QString detailsMarkerResourceName(int index) { return QStringLiteral("quorlin-details:%1").arg(index); }

QImage detailsMarker(bool open, const QColor& color, qreal devicePixelRatio) {
    // The marker is 12 logical pixels square, so 24 device pixels at a ratio of 2, and rounding up
    // keeps a fractional ratio from cutting it off.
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
    // Set after painting, because the triangle is measured in device pixels: with the ratio set
    // earlier the painter would scale it a second time.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

namespace {
// Reads the pixel size from the format itself and falls back to the font's points, at the same 4/3
// as bodyPixels.
qreal codePixels(const QTextCharFormat& format) {
    const QVariant size = format.property(QTextFormat::FontPixelSize);
    return size.isValid() ? size.toReal() : format.font().pointSizeF() * 4 / 3;
}
} // namespace

// Code text of 14 pixels gets 5.6, so 6, on each side, and 2.8, so 3, along the line.
qreal inlineCodePadding(const QTextCharFormat& format) {
    return std::round(codePixels(format) * DocumentStyle::inlineCodePaddingX);
}

qreal inlineCodePaddingAlong(const QTextCharFormat& format) {
    return std::round(codePixels(format) * DocumentStyle::inlineCodePaddingY);
}

QString taskBoxResourceName(bool checked) {
    return checked ? QStringLiteral("quorlin-task:done") : QStringLiteral("quorlin-task:open");
}

QImage taskBox(bool checked, const DocumentStyle& style) {
    const qreal side = std::round(style.pixels(DocumentStyle::taskBoxSize));
    const int pixels = int(std::ceil(side * style.devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Unlike in detailsMarker, the ratio is set before painting, so everything below is in logical
    // pixels: a side of 13 on an image of 26 at a ratio of 2.
    image.setDevicePixelRatio(style.devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in from each edge, a 1 pixel outline covers whole pixels and stays inside the
    // image.
    const QRectF box(0.5, 0.5, side - 1, side - 1);
    const qreal radius = side * 0.2;
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.mutedText);
        painter.drawRoundedRect(box, radius, radius);
        QPen tick(style.codeBackground, std::max<qreal>(1.5, side * 0.14));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF points[] = {{side * 0.25, side * 0.52}, {side * 0.43, side * 0.7}, {side * 0.76, side * 0.32}};
        painter.drawPolyline(points, 3);
    } else {
        painter.setPen(QPen(style.mutedText, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, radius, radius);
    }
    painter.end();
    return image;
}

namespace {

// Must differ from the other user properties in these documents: LongRunBreaker::markProperty is
// UserProperty + 2.
constexpr int collapsedFrameFormat = QTextFormat::UserProperty + 1;
// A block's user state is otherwise unused (-1): this value keeps it hidden.
constexpr int keptHiddenState = 1;

// Shows or hides the blocks of [from, to). Frames lying wholly inside lose
// their borders, padding and margins while hidden, so that nothing of them
// is drawn; their own format comes back when they show again.
void showRange(QTextDocument& document, int from, int to, bool visible) {
    QSet<QTextFrame*> frames;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        block.setVisible(visible && !isKeptHidden(block));
        // Climbs from the innermost frame at the block towards the root, since a block may lie in
        // frames within frames.
        for (QTextFrame* frame = document.frameAt(block.position()); frame && frame != document.rootFrame();
             frame = frame->parentFrame()) {
            // Stopping here is enough: the parents of a frame that reaches out of the range reach
            // out too, and those of a frame already gathered were looked at along with it.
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
            // A table also has room in and between its cells, which the frame settings above do
            // not cover.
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

// This changes the mark alone; the block is shown or hidden when showRange next passes it. Nothing
// else may use the user state of these blocks, so a QSyntaxHighlighter, which stores its own state
// there, would overwrite the mark.
void setKeptHidden(QTextBlock block, bool kept) { block.setUserState(kept ? keptHiddenState : -1); }

bool isKeptHidden(const QTextBlock& block) { return block.userState() == keptHiddenState; }

void showDetailsContent(QTextDocument& document, const std::vector<DetailsSpan>& details,
                        const std::vector<bool>& openDetails, int index) {
    // `index` must be a valid place in `details`; it is not checked.
    const DetailsSpan& target = details[size_t(index)];
    if (target.contentEnd <= target.contentStart)
        return;
    // Details past the end of `openDetails` count as closed, so an empty vector means that all
    // are.
    const bool open = size_t(index) < openDetails.size() && openDetails[size_t(index)];
    showRange(document, target.contentStart, target.contentEnd, open);
    if (open) {
        // Closed details inside keep their content hidden.
        int hiddenUpTo = -1;
        // Details are in document order, so those inside the target follow it directly, up to the
        // first whose summary starts at or after contentEnd.
        for (size_t i = size_t(index) + 1; i < details.size() && details[i].summaryStart < target.contentEnd; ++i) {
            const DetailsSpan& inner = details[i];
            const bool innerOpen = i < openDetails.size() && openDetails[i];
            // One that ends by hiddenUpTo lies inside closed details hidden just before. With
            // closed content at [20, 60) and [30, 50) inside it, the first hides [20, 60) and the
            // second is passed by, as 50 is below 60.
            if (innerOpen || inner.contentEnd <= inner.contentStart || inner.contentEnd <= hiddenUpTo)
                continue;
            showRange(document, std::max(inner.contentStart, hiddenUpTo), inner.contentEnd, false);
            hiddenUpTo = inner.contentEnd;
        }
    }
}

void setDetailsOpen(QTextDocument& document, const std::vector<DetailsSpan>& details,
                    const std::vector<bool>& openDetails, int index) {
    // Visibility is settled first, so that the layout asked for below already works with the new
    // state.
    showDetailsContent(document, details, openDetails, index);
    const DetailsSpan& target = details[size_t(index)];
    if (target.contentEnd > target.contentStart)
        document.markContentsDirty(target.contentStart, target.contentEnd - target.contentStart);
}

QTextCharFormat linkStateFormat(LinkType type, bool hovered, bool anchorIsValid, const LinkContrast& contrast) {
    QTextCharFormat f;
    const QColor color = QColor::fromRgba(getLinkColor(type, hovered, anchorIsValid, contrast));
    f.setForeground(color);
    f.setFontUnderline(hovered);
    // Set even when nothing is underlined: merged over a link, this format then leaves no
    // underline colour from an earlier state.
    f.setUnderlineColor(color);
    return f;
}

QSize imagePlaceholderSize(const ImageSpan& image) {
    // A size with either side at 0 or less is empty and counts as none.
    if (image.requestedSize && !image.requestedSize->isEmpty())
        return *image.requestedSize;
    return QSize(40, 40);
}

void resizeImage(QTextDocument& document, int position, QSizeF size) {
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    // Only the size is set and then merged, so the image keeps its name and its other properties.
    QTextImageFormat format;
    format.setWidth(size.width());
    format.setHeight(size.height());
    cursor.mergeCharFormat(format);
}

QSizeF imageShownSize(const ImageSpan& image, const QImage& picture, qreal zoom) {
    QSizeF size = image.requestedSize && !image.requestedSize->isEmpty()
                      ? QSizeF(*image.requestedSize)
                      : QSizeF(picture.size()) / picture.devicePixelRatio();
    // The height keeps the picture's proportions: 800 x 400 with a requested width of 200 becomes
    // 200 x 100, and 300 x 150 at zoom 1.5. The check on the width avoids dividing by zero for a
    // picture that is empty.
    if (image.requestedWidth && size.width() > 0)
        size = QSizeF(*image.requestedWidth, size.height() * *image.requestedWidth / size.width());
    return size * zoom;
}

MarkdownDocument buildMarkdownDocument(const QByteArray& markdown, const QString& baseUrl, const LinkStyling& styling,
                                       const DocumentStyle& style, const std::atomic<bool>* cancelled) {
    // Front matter and footnote definitions are rewritten before parsing;
    // most texts have neither and are parsed as they are.
    QByteArray utf8 = markdown;
    QHash<QString, QString> footnoteNotes;
    // A cheap test on the bytes that may also hit a text with neither, such as one that opens with
    // a thematic break; that costs only the extra pass.
    if (utf8.startsWith("---") || utf8.contains("[^")) {
        Footnotes footnotes = extractFootnotes(frontMatterAsTable(QString::fromUtf8(markdown)));
        utf8 = footnotes.text.toUtf8();
        footnoteNotes = std::move(footnotes.notes);
    }
    BuildState state(utf8, baseUrl, styling, style);
    state.footnoteNotes = std::move(footnoteNotes);
    state.cancelled = cancelled;
    state.result.document = std::make_unique<QTextDocument>();
    state.doc = state.result.document.get();
    // Without undo, the many insertions of a build are not recorded as steps to take back.
    state.doc->setUndoRedoEnabled(false);
    state.doc->setLayoutEnabled(false);
    state.setUp();
    state.cursor = QTextCursor(state.doc);
    // One edit block around the whole build groups its insertions into a single change; it is
    // closed once nothing more is written.
    state.cursor.beginEditBlock();

    // Zeroed because md4c wants its version field at 0 and takes a null pointer for a callback
    // that is not set.
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
    // md4c takes plain function pointers, so the lambdas capture nothing and reach the state
    // through `user`.
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* user) {
        auto* state = static_cast<BuildState*>(user);
        if (!state->skipsEnter(type))
            state->enterBlock(type, detail);
        // Any value but 0 makes md_parse give up. The text callback can do so too, but the others
        // return 0, so a stop waits for the next block or piece of text.
        return state->stopped() ? 1 : 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* user) {
        auto* state = static_cast<BuildState*>(user);
        if (!state->skipsLeave(type))
            state->leaveBlock(type, detail);
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* user) {
        auto* state = static_cast<BuildState*>(user);
        if (!state->skipsText())
            state->enterSpan(type, detail);
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void* detail, void* user) {
        auto* state = static_cast<BuildState*>(user);
        if (!state->skipsText())
            state->leaveSpan(type, detail);
        return 0;
    };
    // md4c's text has no terminating zero, so `size` has to go along with the pointer.
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
        auto* state = static_cast<BuildState*>(user);
        if (!state->skipsText())
            state->text(type, text, size);
        return state->stopped() ? 1 : 0;
    };
    // All callbacks run before this returns, so the text, the parser and the state can be locals.
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &state);
    state.html.finish();
    // A document cut short gets its closing note and no footnotes, which would only add to its
    // height.
    if (state.tooTall)
        state.endCutShort();
    else {
        state.hidingBlocks = false; // the notes are documents of their own
        state.hiddenBlocks.clear();
        state.appendFootnotes(parser);
    }

    state.finish();
    state.cursor.endEditBlock();
    // Frame formats changed inside the edit block do not hold.
    state.hideClosedDetails();
    // Comes last, so that the first layout finds closed details hidden already.
    state.doc->setLayoutEnabled(true);
    // The move is needed: a member of a local is not moved by itself, and the result cannot be
    // copied because it owns the document through a unique_ptr.
    return std::move(state.result);
}
