/*
 * Rebuilds a document from its Markdown text, then lays over it what the text alone lacks: images
 * at their sizes, code colours and absolute link targets. The picture and link steps only merge
 * formats into existing characters, so the positions the builder recorded stay right from one step
 * to the next.
 */
#include "print_source.h"

#include "anchor_index.h"
#include "code_block_colours.h"
#include "code_highlight_palette.h"

#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

MarkdownDocument PrintSource::build() const {
    LinkStyling styling;
    styling.homeSiteHostPrefix = homeSiteHostPrefix;
    std::optional<AnchorIndex> headings;
    if (validAnchors) {
        styling.isValidAnchor = [this](const QString& link) { return validAnchors->contains(link); };
    } else {
        headings = AnchorIndex::extractHeadingPositions(markdownText);
        // Drops the first character, so "#intro" is looked up as "intro". The lambda refers to
        // headings, which must therefore outlive the build call below.
        styling.isValidAnchor = [&headings](const QString& link) { return headings->contains(link.mid(1)); };
    }
    MarkdownDocument built = buildMarkdownDocument(markdownText, baseUrl, styling, style);
    QTextDocument* document = built.document.get();
    // characterCount includes the closing paragraph separator, so this is the last position a
    // cursor can take.
    const int end = document->characterCount() - 1;
    for (const Picture& picture : pictures) {
        if (picture.index < 0 || picture.index >= int(built.images.size()) || picture.image.isNull())
            continue;
        document->addResource(QTextDocument::ImageResource, QUrl(imageResourceName(picture.index)), picture.image);
        const int position = built.images[size_t(picture.index)].position;
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextImageFormat size;
        size.setWidth(picture.size.width());
        size.setHeight(picture.size.height());
        // Merging changes just the width and height; setting this format outright would lose the
        // image's name.
        cursor.mergeCharFormat(size);
    }
    const CodeHighlightPalette palette = CodeHighlightPalette::forStyle(style);
    std::optional<CodeHighlighter> highlighter;
    for (size_t i = 0; i < built.codeBlocks.size(); ++i) {
        const CodeBlockSpan& block = built.codeBlocks[i];
        // codeHighlights may be shorter than codeBlocks or hold empty entries; such blocks are
        // highlighted here.
        if (i < codeHighlights.size() && codeHighlights[i]) {
            CodeBlockColours::apply(*document, block, *codeHighlights[i], palette);
        } else if (!block.language.isEmpty() && !block.text.isEmpty()) {
            if (!highlighter)
                highlighter.emplace();
            CodeBlockColours::apply(*document, block, highlighter->highlight(block.text, block.language), palette);
        }
    }
    const QUrl base(baseUrl);
    for (const LinkSpan& link : built.links) {
        const QUrl target = base.resolved(QUrl(link.address));
        // With an empty baseUrl a relative address stays relative, and its link is left as built.
        if (target.isRelative() || link.end > end)
            continue;
        QTextCursor cursor(document);
        cursor.setPosition(link.start);
        cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchorHref(target.toString());
        cursor.mergeCharFormat(format);
    }
    return built;
}
