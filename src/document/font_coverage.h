#pragma once

#include <QStringView>
#include <QTextCharFormat>

class QTextDocument;

// Characters that no installed font can show. Qt shapes the letters of some
// scripts (Syriac, Thaana, N'Ko, the Indic scripts, Sinhala, Khmer) only with
// a font that has OpenType tables for them. Where none is installed, each
// font of a document that meets such a letter first has Qt load every
// installed family in turn, tens of milliseconds and often more than a
// hundred, before it draws a box; the letters are drawn as a box of the
// font's own without that search.
namespace font_coverage {

// Whether no installed family claims the script of `c` (only scripts Qt
// needs OpenType tables for). The families are asked once; thread-safe.
bool noFontShows(QChar c);

// Whether `c` takes the script of the letters around it when Qt splits
// text by script and any text font has it: spaces, digits and punctuation
// of the Latin range, and the spaces, joiners, separators and punctuation
// of the general punctuation block.
inline bool takesScriptAround(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return !((u | 0x20) >= u'a' && (u | 0x20) <= u'z');
    if (u < 0x0250)
        return c.script() == QChar::Script_Common || c.script() == QChar::Script_Inherited;
    return u >= 0x2000 && u <= 0x206F;
}

// Calls run(from, length, shown) for each run of `text` in order: `shown`
// false for a run of characters no font shows. The characters that take
// their script go with such a run next to them: Qt would look for a font
// for them in its script all the same. `afterUnshown`: the text goes on
// from such a run. Returns whether it ends in one.
template <typename Run>
bool forEachRun(QStringView text, bool afterUnshown, Run&& run) {
    qsizetype from = 0;
    bool shown = !afterUnshown;
    qsizetype around = -1; // where the characters that take their script began, if the run ends in them
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (takesScriptAround(c)) {
            if (around < 0)
                around = i;
            continue;
        }
        const bool here = c.unicode() < 0x0700 || !noFontShows(c);
        if (here != shown) {
            // Into a run no font shows, they go with it; out of one, they stay.
            const qsizetype cut = shown && around >= 0 ? around : i;
            if (cut > from)
                run(from, cut - from, shown);
            from = cut;
            shown = here;
        }
        around = -1;
    }
    if (text.size() > from)
        run(from, text.size() - from, shown);
    return !shown;
}

// `format` for such characters in `document`: drawn with its own font,
// never searched for. The document notes the font for loadFontsWithoutSearch.
QTextCharFormat withoutFontSearch(QTextCharFormat format, QTextDocument& document);

// Qt takes the first face it loads for such a font for every script, but
// loaded first for a letter no font shows, it still tries a family or two.
// Loads the faces of the fonts a document noted for ordinary text, on the
// thread that is to lay it out, before it does.
void loadFontsWithoutSearch(const QTextDocument& document);

} // namespace font_coverage
