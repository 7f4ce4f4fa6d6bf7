// The Markdown document builder followed by layout at a reading width, and the
// heading index the column builds from the same text.
#include "anchor_index.h"
#include "fuzz_support.h"
#include "markdown_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPalette>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DocumentStyle style = DocumentStyle::fromPalette(QGuiApplication::palette(), 1.0);
    const QString text = inputText(data, size);
    const AnchorIndex anchors = AnchorIndex::extractHeadingPositions(text);
    LinkStyling styling;
    styling.isValidAnchor = [&anchors](const QString& link) { return anchors.target(link.mid(1)).has_value(); };
    MarkdownDocument built =
        buildMarkdownDocument(text, QStringLiteral("https://example.org/docs/page.md"), styling, style);
    built.document->setTextWidth(640);
    (void)built.document->documentLayout()->documentSize();
    return 0;
}
