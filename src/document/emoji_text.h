#pragma once

#include <QString>
#include <QStringView>

// Emoji in text: the characters that are shown as colour pictures (those
// drawn as emoji by default, and any other followed by the emoji variation
// selector U+FE0F), with the joiners, selectors and modifiers that make one
// picture of several. Text fonts often have outline glyphs for some of them;
// drawn from the colour emoji font instead, they look as their authors meant.
namespace emoji_text {

// The installed colour emoji family, or empty. Asked once; thread-safe.
QString colourFamily();

// The length of the emoji sequence that starts at `i` of `text`, or 0.
qsizetype sequenceAt(QStringView text, qsizetype i);

// Calls run(from, length, emoji) for each run of `text` in order.
template <typename Run>
void forEachRun(QStringView text, Run&& run) {
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size();) {
        // Letters of most scripts are never emoji without a selector after them.
        const char16_t u = text[i].unicode();
        if ((u < 0x231A || (u >= 0x3300 && u < 0xD800)) && (i + 1 >= text.size() || text[i + 1].unicode() != 0xFE0F)) {
            ++i;
            continue;
        }
        const qsizetype length = sequenceAt(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > from)
            run(from, i - from, false);
        run(i, length, true);
        i += length;
        from = i;
    }
    if (text.size() > from)
        run(from, text.size() - from, false);
}

} // namespace emoji_text
