#pragma once

#include "markdown_document_builder.h"

#include <QImage>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <memory>
#include <vector>

// What printing needs of a document on screen, taken from it quickly: its
// text and style, and what the screen added after building it (pictures at
// their sizes, code colours, which anchor links lead somewhere). Plain data,
// so the pages can be made from it on any thread.
struct PrintSource {
    struct Picture {
        int index = 0; // in MarkdownDocument::images
        QImage image;
        QSizeF size;
    };
    struct Run {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
    };

    QString markdownText;
    QString baseUrl;
    QString homeSiteHostPrefix;
    DocumentStyle style;
    QSet<QString> validAnchors;
    std::vector<Picture> pictures;
    std::vector<Run> codeColours;

    // The document to lay out on pages, owned by the calling thread. Links
    // lead to their absolute addresses, as a page has no base to resolve against.
    std::unique_ptr<QTextDocument> build() const;
};
