#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QTextCharFormat>

// The text formats of highlighted code, light or dark to match the document.
// Formats change colours only, never the font, so that colouring a block never
// moves its text.
class CodeHighlightPalette {
public:
    // The dark palette on a dark code background, the light one otherwise.
    static CodeHighlightPalette forBackground(const QColor& codeBackground);
    static CodeHighlightPalette light();
    static CodeHighlightPalette dark();

    // The format of a scope path ("meta string", "title.function"): the
    // innermost scope that has a colour decides, as nested spans would inherit.
    // An empty format for text that keeps the block's own colour.
    QTextCharFormat format(QStringView scopePath) const;

private:
    static CodeHighlightPalette make(bool dark);
    QTextCharFormat formatOfScope(QStringView scope) const;

    QHash<QString, QTextCharFormat> m_formats;
};
