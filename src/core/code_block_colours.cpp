/*
 * Lays the highlighter's token colours over a code block already in the document. The shown text
 * is first matched with the original code, and nothing is coloured unless they agree.
 */
#include "code_block_colours.h"

#include "long_run_breaker.h"

#include <QTextCursor>
#include <QTextDocument>

void CodeBlockColours::apply(QTextDocument& document, const CodeBlockSpan& block, const HighlightedCode& code,
                             const CodeHighlightPalette& palette) {
    if (code.outcome != HighlightedCode::Outcome::highlighted || code.tokens.empty())
        return;
    QTextCursor cursor(&document);
    // Breaks only add characters, so a span shorter than the code cannot hold it.
    if (block.start < 0 || block.end > document.characterCount() || block.end - block.start < block.text.size())
        return;
    cursor.setPosition(block.start);
    cursor.setPosition(block.end, QTextCursor::KeepAnchor);
    QString shown = cursor.selectedText();
    // selectedText gives Unicode separators where the code has line feeds.
    shown.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    // Where each character of the code stands, past the breaks added to long runs.
    std::vector<int> at;
    if (shown.size() != block.text.size()) {
        QString text;
        text.reserve(block.text.size());
        at.reserve(size_t(block.text.size()) + 1);
        for (int i = 0; i < shown.size(); ++i) {
            // A break mark that belongs to the code itself is kept; only inserted ones are
            // skipped.
            const bool written = text.size() < block.text.size() && block.text[text.size()] == shown[i];
            if (shown[i] == QChar(LongRunBreaker::breakMark) && !written)
                continue;
            at.push_back(i);
            text += shown[i];
        }
        // One extra entry serves offsets at the very end. For "ab" with a mark in between, the
        // table is 0, 2, 3.
        at.push_back(int(shown.size()));
        shown = text;
    }
    if (shown != block.text)
        return;
    // An empty table means that no breaks were added and offsets apply directly.
    const auto position = [&](int offset) { return block.start + (at.empty() ? offset : at[size_t(offset)]); };

    std::vector<QTextCharFormat> formats;
    formats.reserve(size_t(code.scopes.size()));
    for (const QString& scope : code.scopes)
        formats.push_back(palette.format(scope));
    // Groups all format changes into one edit.
    cursor.beginEditBlock();
    for (const CodeToken& token : code.tokens) {
        if (token.scope < 0 || token.scope >= int(formats.size()) || token.start < 0 ||
            token.start + token.length > block.text.size())
            continue;
        const QTextCharFormat& format = formats[size_t(token.scope)];
        if (format.properties().isEmpty())
            continue;
        cursor.setPosition(position(token.start));
        cursor.setPosition(position(token.start + token.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}
