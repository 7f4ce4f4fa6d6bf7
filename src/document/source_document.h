#pragma once

#include "markdown_document_builder.h"

#include <QFont>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <vector>

// A Markdown text as a plain-text document for reading its source. Lines go
// in text blocks of up to blockLines lines, joined by line separators: a
// block costs Qt's layout far more than a line does. One text block is laid
// out in one go, so a block holds at most pieceLength characters, and longer
// lines are shown in pieces of that length, each a block of its own: a 10 MB
// line then costs no more to show than 10 MB of short lines.
struct SourceDocument {
    static constexpr int pieceLength = 4096;
    static constexpr int blockLines = 64;

    std::unique_ptr<QTextDocument> document;
    // Per source line (index 0 is line 1): where it starts in the document.
    std::vector<int> lineStarts;
    // The narrowest width the source can be laid out at and stay within what
    // Qt's layout can take (see MarkdownDocument::narrowestWidth).
    qreal narrowestWidth = 0;

    // The 1-based source line at a position in the document, and where a line starts.
    int lineAt(int position) const;
    int positionOfLine(int line) const;
};

// The source of the Markdown `utf8`. Needs no widgets, so it may run on any thread (the document then belongs to that
// thread). A source that would be laid out taller than `tallestLayout` (as the document view cuts documents, and for
// the same reasons) ends early, with a note.
SourceDocument buildSourceDocument(const QByteArray& utf8, const QFont& font,
                                   qreal tallestLayout = tallestLayoutPixels);
