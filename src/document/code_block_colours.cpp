/*
 * Lays the colours of a highlight over a code block already in a document. Token offsets count
 * characters of the code as written, so they are first mapped to document positions, and scopes
 * are resolved to formats once instead of for each token.
 */
#include "code_block_colours.h"

#include "long_run_breaker.h"

#include <QTextCursor>
#include <QTextDocument>

void CodeBlockColours::apply(QTextDocument& document, const CodeBlockSpan& block, const HighlightedCode& code,
                             const CodeHighlightPalette& palette) {
    if (code.outcome != HighlightedCode::Outcome::highlighted || code.tokens.empty())
        return;
    if (block.start < 0 || block.end > document.characterCount())
        return;
    // Where each character of the code stands, past the breaks added to long runs.
    std::vector<int> at;
    const qsizetype written = LongRunBreaker::writtenText(document, block.start, block.end, &at).size();

    std::vector<QTextCharFormat> formats;
    formats.reserve(size_t(code.scopes.size()));
    for (const QString& scope : code.scopes)
        formats.push_back(palette.format(scope));
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const CodeToken& token : code.tokens) {
        // A token outside the code or the scope list is skipped, and the others still apply.
        if (token.scope < 0 || token.scope >= int(formats.size()) || token.start < 0 ||
            token.start + token.length > written)
            continue;
        const QTextCharFormat& format = formats[size_t(token.scope)];
        if (format.properties().isEmpty())
            continue;
        cursor.setPosition(at[size_t(token.start)]);
        cursor.setPosition(at[size_t(token.start + token.length)], QTextCursor::KeepAnchor);
        // Merging changes only the properties the palette sets, so the font and size of the code
        // line remain.
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}
