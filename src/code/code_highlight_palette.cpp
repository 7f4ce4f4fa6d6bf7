/*
 * Maps highlight.js scope names to text formats. A palette is filled once by make() from a table
 * that holds a light and a dark colour for each group of scopes. A lookup then walks a scope path
 * from its innermost scope outwards, and shortens each dotted scope until an entry is found.
 */
#include "code_highlight_palette.h"

#include <initializer_list>
#include <optional>

namespace {

// An initializer_list does not own its elements, so entries belong in a constant initialised in
// place, as below. The colours carry no alpha bits; QColor::fromRgb ignores alpha and makes them
// opaque.
struct ScopeColors {
    std::initializer_list<const char*> scopes;
    QRgb light;
    QRgb dark;
};

// Colours in the manner of the code hosts' light and dark themes, which readers
// of technical documents know; both read well on our code background.
const ScopeColors scopeColors[] = {
    {{"keyword", "doctag", "template-tag", "template-variable", "type", "variable.language"}, 0xcf222e, 0xff7b72},
    {{"title", "title.class", "title.function"}, 0x8250df, 0xd2a8ff},
    {{"attr", "attribute", "literal", "meta", "number", "operator", "variable", "selector-attr", "selector-class",
      "selector-id", "section"},
     0x0550ae,
     0x79c0ff},
    {{"regexp", "string", "char.escape"}, 0x0a3069, 0xa5d6ff},
    {{"built_in", "symbol"}, 0x953800, 0xffa657},
    {{"comment", "code", "formula"}, 0x6e7781, 0x8b949e},
    {{"name", "quote", "selector-tag", "selector-pseudo", "tag"}, 0x116329, 0x7ee787},
    {{"bullet"}, 0x953800, 0xf2cc60},
    {{"link"}, 0x0a3069, 0xa5d6ff},
};

} // namespace

CodeHighlightPalette CodeHighlightPalette::make(bool dark) {
    CodeHighlightPalette p;
    const auto add = [&p](const char* scope, QRgb foreground, std::optional<QRgb> background = {}) {
        QTextCharFormat f;
        f.setForeground(QColor::fromRgb(foreground));
        if (background)
            f.setBackground(QColor::fromRgb(*background));
        // Inserting a scope again replaces its format, so a later entry would win over an earlier
        // one.
        p.m_formats.insert(QString::fromLatin1(scope), f);
    };
    for (const ScopeColors& entry : scopeColors)
        for (const char* scope : entry.scopes)
            add(scope, dark ? entry.dark : entry.light);
    // Diff lines keep their meaning in colour blocks, as code review shows them.
    add("addition", dark ? 0xaff5b4 : 0x116329, dark ? 0x033a16 : 0xdafbe1);
    add("deletion", dark ? 0xffdcd7 : 0x82071e, dark ? 0x67060c : 0xffebe9);
    return p;
}

CodeHighlightPalette CodeHighlightPalette::light() { return make(false); }

CodeHighlightPalette CodeHighlightPalette::dark() { return make(true); }

CodeHighlightPalette CodeHighlightPalette::forBackground(const QColor& codeBackground) {
    // #1e1e1e has a lightness of about 0.12 and gets the dark palette, #f6f8fa about 0.97 and gets
    // the light one. Exactly 0.5 counts as light.
    return codeBackground.lightnessF() < 0.5 ? dark() : light();
}

QTextCharFormat CodeHighlightPalette::formatOfScope(QStringView scope) const {
    // "title.function.invoke" falls back to "title.function", then "title".
    while (!scope.isEmpty()) {
        const auto it = m_formats.constFind(scope.toString());
        if (it != m_formats.constEnd())
            return *it;
        const qsizetype dot = scope.lastIndexOf(u'.');
        if (dot < 0)
            break;
        scope = scope.first(dot);
    }
    return {};
}

QTextCharFormat CodeHighlightPalette::format(QStringView scopePath) const {
    const QList<QStringView> scopes = scopePath.split(u' ', Qt::SkipEmptyParts);
    // In "string subst" the inner "subst" has no entry, so the text takes the colour of "string".
    for (auto it = scopes.crbegin(); it != scopes.crend(); ++it) {
        const QTextCharFormat f = formatOfScope(*it);
        // A default QTextCharFormat already counts as valid, so only its empty property list tells
        // that no colour was found.
        if (f.isValid() && !f.properties().isEmpty())
            return f;
    }
    return {};
}
