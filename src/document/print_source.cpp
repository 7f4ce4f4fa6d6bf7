/*
 * Builds the document to print in one pass: the Markdown is built first, then pictures, code
 * colours, diagrams and link addresses are put in at the positions the builder recorded. What the
 * source already carries is used first, and gaps are filled by reading, decoding or highlighting
 * here. The steps work through a plain pointer to the document that `built` owns until it is
 * returned.
 */
#include "print_source.h"

#include "anchor_index.h"
#include "code_block_colours.h"
#include "code_highlight_palette.h"
#include "diagram_slots.h"
#include "image_decoder.h"
#include "missing_images.h"

#include <QTextCursor>
#include <QUrl>

MarkdownDocument PrintSource::build() const {
    LinkStyling styling;
    styling.homeSiteHostPrefix = homeSiteHostPrefix;
    // Declared out here because the lambda below holds a reference to it while the builder runs.
    std::optional<AnchorIndex> headings;
    if (validAnchors) {
        styling.isValidAnchor = [this](const QString& link) { return validAnchors->contains(link); };
    } else {
        headings = AnchorIndex::extractHeadingPositions(QString::fromUtf8(markdownText));
        // `validAnchors` is asked with the "#", the headings without it: "#setup" is looked up
        // here as "setup".
        styling.isValidAnchor = [&headings](const QString& link) { return headings->contains(link.mid(1)); };
    }
    MarkdownDocument built = buildMarkdownDocument(markdownText, baseUrl, styling, style);
    QTextDocument* document = built.document.get();
    // The count includes the final paragraph separator, so this is the last position a cursor can
    // take; 0 in an empty document.
    const int end = document->characterCount() - 1;
    const auto show = [&](int index, const QImage& image, QSizeF size) {
        document->addResource(QTextDocument::ImageResource, QUrl(imageResourceName(index)), image);
        resizeImage(*document, built.images[size_t(index)].position, size);
    };
    std::vector<bool> given(built.images.size(), false);
    MissingImages::drawIn(document, style);
    for (const Picture& picture : pictures) {
        // An entry skipped here isn't marked as given, so its image still gets its turn in the
        // next loop.
        if (picture.index < 0 || picture.index >= int(built.images.size()) ||
            (picture.image.isNull() && !picture.missing))
            continue;
        if (picture.missing)
            MissingImages::show(*document, built.images[size_t(picture.index)], picture.size);
        else
            show(picture.index, picture.image, picture.size);
        given[size_t(picture.index)] = true;
    }
    for (int i = 0; i < int(built.images.size()); ++i) {
        const ImageSpan& image = built.images[size_t(i)];
        if (given[size_t(i)] || !ImageDecoder::isReadWithoutNetwork(image.address))
            continue;
        const QImage picture =
            ImageDecoder::decode(ImageDecoder::readWithoutNetwork(image.address), style.devicePixelRatio);
        // An image that can't be decoded is left as the builder made it.
        if (!picture.isNull())
            show(i, picture, imageShownSize(image, picture, zoom));
    }
    const CodeHighlightPalette palette = CodeHighlightPalette::forBackground(style.codeBackground);
    std::optional<CodeHighlighter> highlighter;
    for (size_t i = 0; i < built.codeBlocks.size(); ++i) {
        const CodeBlockSpan& block = built.codeBlocks[i];
        if (const auto highlight = codeHighlights.find(int(i)); highlight != codeHighlights.end()) {
            CodeBlockColours::apply(*document, block, *highlight->second, palette);
        } else if (block.language >= 0 && block.end > block.start) {
            // Made for the first block that needs it, then shared by the rest.
            if (!highlighter)
                highlighter.emplace();
            const QString language = codeBlockLanguage(built.codeLanguages, block);
            CodeBlockColours::apply(*document, block, highlighter->highlight(codeBlockText(*document, block), language),
                                    palette);
        }
    }
    // Diagrams are drawn afresh in the printed page's colours.
    const DiagramStyle diagrams = DiagramSlots::styleFor(style);
    // The width between both margins: 600 with margins of 4 gives 592. An unset text width is
    // negative and gives 0.
    const qreal pageWidth = document->textWidth() > 0 ? document->textWidth() - 2 * document->documentMargin() : 0;
    const int most = DiagramLimits().mostInDocument;
    int drawn = 0;
    for (const CodeBlockSpan& block : built.codeBlocks) {
        if (block.diagramSlot < 0)
            continue;
        const QString language = codeBlockLanguage(built.codeLanguages, block);
        // Counts each diagram block, drawn well or not. With a limit of 2, the third gets the note
        // and renderDiagram() isn't called for it.
        DiagramSlots::show(*document, block,
                           drawn++ < most ? renderDiagram(language, codeBlockText(*document, block), diagrams)
                                          : DiagramResult{std::nullopt, diagramsPastLimitNote(most)},
                           diagrams, pageWidth);
    }
    const QUrl base(baseUrl);
    for (const LinkSpan& link : built.links) {
        const QUrl target = base.resolved(QUrl(link.address));
        // Without an absolute base a relative link stays relative and keeps its address. A cursor
        // can't be set past `end`.
        if (target.isRelative() || link.end > end)
            continue;
        QTextCursor cursor(document);
        cursor.setPosition(link.start);
        cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchorHref(target.toString());
        // Merging changes the address and leaves the link's look alone.
        cursor.mergeCharFormat(format);
    }
    return built;
}
