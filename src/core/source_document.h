#pragma once

#include "markdown_document_builder.h"

#include <QFont>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <vector>

// A Markdown text as a plain-text document for reading its source. One text
// block is laid out in one go, so lines longer than pieceLength are shown in
// pieces of that length, each a block of its own: a 10 MB line then costs no
// more to show than 10 MB of short lines.
struct SourceDocument {
    static constexpr int pieceLength = 4096;

    std::unique_ptr<QTextDocument> document;
    // Per source line (index 0 is line 1): the number of its first block.
    std::vector<int> firstBlockOfLine;
    // The narrowest width the source can be laid out at and stay within what
    // Qt's layout can take (see MarkdownDocument::narrowestWidth).
    qreal narrowestWidth = 0;

    // The 1-based source line that a block shows, and the first block of a line.
    int lineOfBlock(int blockNumber) const;
    int blockOfLine(int line) const;
};

// The source of the Markdown `utf8`. Needs no widgets, so it may run on any thread (the document then belongs to that
// thread). A source that would be laid out taller than `tallestLayout` (as the document view cuts documents, and for
// the same reasons) ends early, with a note.
SourceDocument buildSourceDocument(const QByteArray& utf8, const QFont& font,
                                   qreal tallestLayout = tallestLayoutPixels);
