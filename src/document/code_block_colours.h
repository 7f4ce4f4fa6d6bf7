#pragma once

#include "code_highlight_palette.h"
#include "code_highlighter.h"
#include "markdown_document_builder.h"

class QTextDocument;

// Colours one built code block from its highlight, changing colours only, so
// nothing moves. The screen and the printed pages colour their copies of a
// document the same way, each with its own palette.
class CodeBlockColours {
public:
    // `code` is the highlight of codeBlockText; the breaks added to long runs
    // keep their plain colour.
    static void apply(QTextDocument& document, const CodeBlockSpan& block, const HighlightedCode& code,
                      const CodeHighlightPalette& palette);
};
