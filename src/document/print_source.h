#pragma once

#include "code_highlighter.h"
#include "markdown_document_builder.h"

#include <QImage>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// What printing needs of a document, taken from it quickly: its text and
// style, and what a screen showing it has added since building it (pictures
// at their sizes, code highlights, which anchor links lead somewhere). Plain
// data, so the pages can be made from it on any thread. A document that no
// screen shows gives its text and style alone.
struct PrintSource {
    struct Picture {
        int index = 0; // in MarkdownDocument::images
        QImage image;
        QSizeF size;
        bool missing = false; // a stand-in of `size` instead of the image
    };

    QByteArray markdownText; // UTF-8
    QString baseUrl;
    QString homeSiteHostPrefix;
    DocumentStyle style;
    qreal zoom = 1.0;
    // The "#name" links that lead somewhere; without them, those naming a
    // heading of the text.
    std::optional<QSet<QString>> validAnchors;
    // Pictures of the others are read here where that needs no network.
    std::vector<Picture> pictures;
    // What the code blocks' highlights came to, shared with the screen; the
    // blocks without one are highlighted while building.
    CodeHighlights codeHighlights;

    // The document to lay out on pages, with what the builder found in it,
    // owned by the calling thread. Code is coloured for the style; links lead
    // to their absolute addresses, as a page has no base to resolve against.
    // Slow (it builds and highlights): for a worker.
    MarkdownDocument build() const;
};
