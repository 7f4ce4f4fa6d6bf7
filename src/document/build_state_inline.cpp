/*
 * Writes the inline content of a block, such as formulas, images, links, inline code, alert titles
 * and footnote references, and records where each lies in the result. Ordinary text waits in a
 * pending buffer, so methods flush it before they read the cursor position or insert something
 * themselves. A link is open while openLink holds its index, and images and formulas written
 * meanwhile take on its address. closeDanglingSpans() ends what the parser left open in a block,
 * and appendFootnotes() runs the parser again on the notes that were referenced, with this same
 * state.
 */
#include "build_state.h"

#include "alert_kind.h"
#include "image_decoder.h"
#include "math_renderer.h"
#include "tagged_equation.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <utility>

namespace markdown_build {

// Draws the formula as an image standing for one character. If there is no image, because the
// source is empty or could not be rendered, the source is written as text instead.
void BuildState::insertMath(bool display) {
    QString source = tex.trimmed();
    // $`...`$ marks inline math whose source no Markdown touches.
    if (!display && source.size() >= 2 && source.startsWith(u'`') && source.endsWith(u'`'))
        source = source.mid(1, source.size() - 2).trimmed();
    const int level = headingLevel;
    QFont font = style.mathFont;
    font.setPixelSize(int(std::round(bodySize * DocumentStyle::headingScale[level])));

    if (!textBlockOpen) {
        startBlock(display ? displayMathFormat : tightItemFormat, bodyCharFormat);
        textBlockOpen = true;
    }
    if (display) {
        // Display math takes a centred line of its own; the paragraph goes on
        // in a new block after it.
        flush();
        // The format for the text after the formula is prepared now, with the list indent and
        // quote margin, so that the paragraph resumes where it was.
        resumeFormat = paragraphFormat;
        resumeFormat.setIndent(listLevel());
        resumeFormat.setLeftMargin(quoteLeft());
        // With text before it, the formula gets a new block, and the text's bottom margin goes so
        // that the formula's top margin alone sets the gap. An empty block is centred and used as
        // it is, which avoids a blank line above.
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
        // A formula is limited both by the default budget for one image and by what the earlier
        // formulas left for the whole document.
        options.pixelBudget = std::min<qint64>(options.pixelBudget, mathPixelsLeft);
        options.baselineBelowMiddle = QFontMetrics(font).xHeight() / 4.0;
        options.tagApart = true;
        math = renderMath(source, display, font, style.text, options);
    }
    if (math && !math->image.isNull()) {
        // The images' real pixels are taken off the budget, so 200 by 50 costs 10000. The product
        // is worked out in 64 bits because two ints could overflow. The counter in the name keeps
        // one formula's resource from replacing another's.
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
            image.setWidth(math->logicalSize.width());
            image.setHeight(math->logicalSize.height());
            format = image;
        }
        format.setFont(font);
        format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        // The formula is inserted without going through append(), so the link's format has to be
        // added here.
        if (openLink >= 0) {
            format.setAnchor(true);
            format.setAnchorHref(result.links[size_t(openLink)].address);
        }
        // Text before the formula is written first, so the recorded position is that of the
        // formula's own character.
        flush();
        result.formulas.push_back({cursor.position(), source});
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        if (headingLevel > 0)
            heading.text += source;
    } else {
        // The source is flushed before the bit is cleared, so that the style covers it and nothing
        // after it.
        bits |= mathSource;
        append(source);
        flush();
        bits &= ~mathSource;
    }
    if (display) {
        // No new block is started yet; the flag asks for one when more text comes, so a formula
        // that ends its paragraph leaves no blank block.
        flush();
        resumeAfterDisplayMath = true;
    }
}

// Puts a placeholder into the text for the image described by imageAddress, altText, imageTitle,
// imageWidth and imageFloat, which the caller sets beforehand. The float is reset once used, so
// the next image is back in the line.
void BuildState::insertImage() {
    if (!textBlockOpen) {
        startBlock(tightItemFormat, bodyCharFormat);
        textBlockOpen = true;
    }
    flush();
    // "320x200 Logo" gives a size of 320 by 200 and the text "Logo". Whitespace after the size is
    // required, so an alternative text of just "3x4" is left alone.
    static const QRegularExpression sizePrefix(QStringLiteral(R"(^(\d+)x(\d+)\s+)"));
    ImageSpan image;
    image.address = imageAddress;
    image.altText = altText;
    image.title = imageTitle;
    image.requestedWidth = imageWidth;
    const QRegularExpressionMatch m = sizePrefix.match(altText);
    if (m.hasMatch()) {
        // No larger than a picture is ever decoded: a box of any size would
        // be laid out and drawn.
        constexpr int largest = ImageDecoder::largestImageSide;
        image.requestedSize =
            QSize(std::min(m.capturedView(1).toInt(), largest), std::min(m.capturedView(2).toInt(), largest));
        image.altText = altText.mid(m.capturedLength());
        // Counts how many lines of text the image's height stands for: 200 pixels at a spacing of
        // 20 add 10. The test avoids dividing by zero.
        if (lineSpacing > 0)
            imageLines += image.requestedSize->height() / lineSpacing;
    }
    image.position = cursor.position();

    QTextImageFormat format;
    // The name is made from the index the image will have, so it must be pushed to result.images
    // below before another image is inserted.
    format.setName(imageResourceName(int(result.images.size())));
    const QSize size = imagePlaceholderSize(image);
    format.setWidth(size.width());
    format.setHeight(size.height());
    if (openLink >= 0) {
        LinkSpan& link = result.links[size_t(openLink)];
        format.setAnchor(true);
        format.setAnchorHref(link.address);
        // A link that has no text so far takes the image's alternative text.
        if (link.text.isEmpty())
            link.text = image.altText;
    }
    // A floating image is still one character where it is written; the
    // layout places it at the side, with the text beside it.
    if (imageFloat != QTextFrameFormat::InFlow)
        cursor.insertImage(format, std::exchange(imageFloat, QTextFrameFormat::InFlow));
    else
        cursor.insertImage(format);
    result.images.push_back(std::move(image));
}

// Links do not nest: inner ones raise linkDepth and are otherwise ignored, so their text belongs
// to the outermost link.
void BuildState::beginLink(const QString& address) {
    if (linkDepth++ > 0)
        return;
    flush();
    LinkSpan link;
    link.address = address;
    link.start = cursor.position();
    link.type = identifyLinkType(link.address, styling.homeSiteHostPrefix);
    if (link.type == LinkType::anchor) {
        // The answer for an address is kept, so a document with many links to one heading asks
        // once. Without an isValidAnchor function an anchor counts as not valid.
        auto known = anchorValidity.find(link.address);
        if (known == anchorValidity.end()) {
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
    flush();
    if (openLink >= 0) {
        LinkSpan& link = result.links[size_t(openLink)];
        link.end = std::max(link.start, cursor.position());
        link.text = link.text.trimmed();
        // A link that covers no characters is dropped. It is the last in the list, because no
        // other link can be added while one is open.
        if (link.end == link.start)
            result.links.pop_back();
    }
    openLink = -1;
}

// A span the parser opened in this block and never closed ends with the
// block, so that it cannot take over the rest of the document.
void BuildState::closeDanglingSpans() {
    // The unfinished HTML comes first, since rendering it may still open or close a link or style
    // that the steps below settle.
    finishHtmlPiece();
    if (imageDepth > 0) {
        imageDepth = 0;
        insertImage();
    }
    // A formula without its end is shown as its source, like one that cannot be rendered.
    if (inMath) {
        inMath = false;
        bits |= mathSource;
        append(tex);
        bits &= ~mathSource;
    }
    if (linkDepth > 0) {
        // However deep the links are nested, a depth of 1 makes endLink() close the link now. It
        // runs after the image and the formula so that both fall inside the link.
        linkDepth = 1;
        endLink();
    }
    // Markdown styles end with the block, but an HTML element may go on over several. All four
    // bits are cleared and those whose HTML count is above 0 are set again.
    depth[emphasisDepth] = depth[strongDepth] = depth[strikeDepth] = 0;
    bits &= ~(emphasis | strong | strikethrough | codeSpan);
    for (const Style s : {Style::strong, Style::emphasis, Style::strikethrough, Style::code}) {
        if (htmlStyleDepth[int(s)] == 0)
            continue;
        bits |= s == Style::strong          ? strong
                : s == Style::emphasis      ? emphasis
                : s == Style::strikethrough ? strikethrough
                                            : codeSpan;
    }
}

// Returns false, with nothing changed, when the marker is unknown or the innermost container is
// not a quote. Otherwise it turns that quote into an alert and writes the title.
bool BuildState::startAlert(const QString& marker) {
    const std::optional<AlertKind> alert = alertForMarker(marker);
    if (!alert || containers.empty() || containers.back().kind != Container::Kind::quote)
        return false;
    // Light text implies a dark background, which takes the alert's dark colour.
    const QColor color = style.text.lightnessF() > 0.5 ? alert->darkColor : alert->color;
    const qreal padding = std::round(style.pixels(DocumentStyle::alertPadding));
    if (const int span = containers.back().quoteSpan; span >= 0) {
        result.quotes[size_t(span)].barColor = color;
        result.quotes[size_t(span)].padding = padding;
    }
    // Room for the bar to reach above the title.
    QTextBlockFormat first;
    first.setTopMargin(paragraphFormat.bottomMargin() + padding);
    cursor.mergeBlockFormat(first);
    // An alert's text keeps the body's colour, unlike a quote's.
    flush();
    // The flag must be set before updateQuotedText(), which passes over alerts, and the title's
    // format is taken after that, so it starts from the body's colour.
    containers.back().alert = true;
    updateQuotedText();
    QTextCharFormat title = charFormat(bits);
    title.setForeground(color);
    title.setFontWeight(QFont::Medium);
    cursor.insertText(alert->title, title);
    alertTitleEnds = true;
    return true;
}

namespace {

// Makes room before inline code by widening the letter spacing of the character in front of it. At
// the start of a block or line there is no such character and no room is added. A copy of the
// cursor makes the selection, so the caller's stays where it is.
void spaceOutCharacterBefore(QTextCursor& cursor, qreal pixels) {
    if (cursor.positionInBlock() == 0 || cursor.document()->characterAt(cursor.position() - 1) == QChar::LineSeparator)
        return;
    QTextCharFormat spaced;
    spaced.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    spaced.setFontLetterSpacing(pixels);
    QTextCursor last = cursor;
    last.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    last.mergeCharFormat(spaced);
}

} // namespace

// The room goes in with the text where it can: changing the format of text
// already in the document costs more than the rest of the build.
void BuildState::beginInlineCode() {
    if (inlineCodeStart >= 0)
        return;
    // setStyle() calls this before it sets the code bit, so the bit is added here to get the
    // padding of the code's own font.
    const qreal padding = inlineCodePadding(charFormat(quint32(currentKey() & 0xFFFF) | codeSpan));
    // Text still pending gets its spacing as it is written; otherwise the character already in the
    // document is changed, unless a line has just begun.
    if (!pending.isEmpty() && pending.back() != QChar::LineSeparator) {
        spaceAfterPending = padding;
        flush();
    } else {
        flush();
        spaceOutCharacterBefore(cursor, padding);
    }
    // Read after the flush, so that the text before the code is not counted as part of it.
    inlineCodeStart = cursor.position();
}

// Without a begun span this is a plain flush. A span in which nothing was written is forgotten and
// leaves no entry.
void BuildState::endInlineCode() {
    const int start = inlineCodeStart;
    if (start < 0) {
        flush();
        return;
    }
    const qreal padding = inlineCodePadding(formatFor(pendingKey));
    if (!pending.isEmpty())
        spaceAfterPending = padding;
    flush();
    inlineCodeStart = -1;
    if (cursor.position() <= start)
        return;
    if (spaceAfterPending > 0) { // nothing was left to flush
        spaceAfterPending = 0;
        spaceOutCharacterBefore(cursor, padding);
    }
    // The end is exclusive: two characters written from 10 give the range 10 to 12.
    result.inlineCode.push_back({start, cursor.position()});
}

// The same sum that startAlert() uses for the top margin, so the bar has equal room above and
// below.
qreal BuildState::alertBottomMargin() const {
    return paragraphFormat.bottomMargin() + std::round(style.pixels(DocumentStyle::alertPadding));
}

// The title of an alert is a paragraph of its own.
void BuildState::endAlertTitle() {
    flush();
    // The title's position is stored before the new block moves the cursor on to the body.
    if (!containers.empty() && containers.back().kind == Container::Kind::quote)
        containers.back().alertTitle = cursor.block().position();
    // The body copies the title's block format, then drops the top margin, which was meant for the
    // room above the title. It counts as a block start of its own and asks for its own source
    // line.
    cursor.insertBlock(cursor.blockFormat(), cursor.blockCharFormat());
    QTextBlockFormat body;
    body.setTopMargin(0);
    cursor.mergeBlockFormat(body);
    blockStart = cursor.block().position();
    needSourceLine = true;
}

// Text is quoted while at least one plain quote surrounds it, so an alert inside an ordinary quote
// still has the quote's colour.
void BuildState::updateQuotedText() {
    const bool inQuote = std::any_of(containers.begin(), containers.end(),
                                     [](const Container& c) { return c.kind == Container::Kind::quote && !c.alert; });
    bits = inQuote ? bits | quoted : bits & ~quoted;
}

void BuildState::appendNormalText(const QString& text) {
    // References are not looked for when there are no notes, or inside a link, because a reference
    // is itself a link and links do not nest.
    qsizetype open = footnoteNotes.isEmpty() || openLink >= 0 ? -1 : text.indexOf(QStringLiteral("[^"));
    if (open < 0) {
        append(text);
        return;
    }
    qsizetype copied = 0;
    // In "a[^x]b" the mark opens at 1 and closes at 4, so the label is "x": "a" is appended, then
    // the reference, and copied moves to 5, leaving "b" for the end. An unknown label moves
    // nothing and stays in the text as written.
    while (open >= 0) {
        const qsizetype close = text.indexOf(u']', open + 2);
        if (close < 0)
            break;
        const QString label = text.mid(open + 2, close - open - 2).toLower();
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
    // A new label is created with 0, which no note has as its number. It then gets its place in
    // footnoteOrder, so the second label met is 2, and later references to it reuse that number.
    int& number = footnoteNumbers[label];
    const bool first = number == 0;
    if (first) {
        footnoteOrder << label;
        number = int(footnoteOrder.size());
    }
    flush();
    // Just the first reference gets an anchor, so the link back from the note has a single target.
    if (first)
        result.anchors.push_back({QStringLiteral("fnref-") + label, cursor.position()});
    // The old bits are put back as a whole, so a reference inside superscript text does not end
    // that style.
    const quint32 saved = bits;
    bits |= superscript;
    beginLink(QStringLiteral("#fn-") + label);
    append(u'[' + QString::number(number) + u']');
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
    // The size is read again on every turn, because parsing a note can reach
    // insertFootnoteReference() and lengthen the list. The label is copied out for the same
    // reason. A label enters the list once, so notes that refer to each other do not loop.
    for (qsizetype i = 0; i < footnoteOrder.size(); ++i) {
        const QString label = footnoteOrder.at(i);
        closeText();
        result.anchors.push_back({QStringLiteral("fn-") + label, cursor.position()});
        const QByteArray note = (QString::number(i + 1) + QStringLiteral(". ") + footnoteNotes.value(label) +
                                 QStringLiteral(" [\u21A9](#fnref-") + label + u')')
                                    .toUtf8();
        md_parse(note.constData(), MD_SIZE(note.size()), &parser, this);
    }
}

} // namespace markdown_build
