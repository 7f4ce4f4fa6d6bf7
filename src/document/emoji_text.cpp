/*
 * Measures the emoji that starts at a place in UTF-16 text and picks the font family for drawing
 * it. sequenceAt reads code points through codePointAt, decides from the first one and the unit
 * after it whether an emoji starts there, then moves the end over modifiers, joined emoji and a
 * second flag letter. Lengths count UTF-16 units, so a single rocket is 2.
 */
#include "emoji_text.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>

namespace emoji_text {

namespace {

constexpr char32_t variationSelector = 0xFE0F;
constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t keycap = 0x20E3;

// The characters below the supplementary planes drawn as emoji by default.
constexpr std::array<std::pair<char32_t, char32_t>, 37> presentedInBmp{{
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x3297, 0x3297},
    {0x3299, 0x3299},
}};

bool presentedAsEmoji(char32_t c) {
    if (c >= 0x1F000 && c <= 0x1FAFF)
        // Not the enclosed letters and digits, which are text unless selected.
        return !(c >= 0x1F100 && c <= 0x1F1E5);
    return std::any_of(presentedInBmp.begin(), presentedInBmp.end(),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// These alter the emoji before them. A skin tone (U+1F3FB to U+1F3FF) met first still counts as an
// emoji by itself, since it also passes presentedAsEmoji.
bool continuesSequence(char32_t c) {
    return c == variationSelector || c == keycap || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// `i` must lie inside `text`. A surrogate without its partner comes back as its own value with
// length 1, so a caller that adds the length still moves on.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype* length) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *length = 1;
    return c.unicode();
}

} // namespace

QString colourFamily() {
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        // Tried in order, so the earlier name wins where two are installed.
        for (const char* name : {"Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji", "Twemoji"}) {
            if (installed.contains(QLatin1StringView(name)))
                return QString::fromLatin1(name);
        }
        return QString();
    }();
    return family;
}

qsizetype sequenceAt(QStringView text, qsizetype i) {
    qsizetype length = 0;
    const char32_t first = codePointAt(text, i, &length);
    qsizetype end = i + length;
    // The selector turns a text character into an emoji: "1" U+FE0F U+20E3 gives 3, but "1" U+20E3
    // gives 0.
    const bool selected = end < text.size() && text[end].unicode() == variationSelector;
    if (!presentedAsEmoji(first) && !selected)
        return 0;
    while (end < text.size()) {
        qsizetype next = 0;
        const char32_t c = codePointAt(text, end, &next);
        if (continuesSequence(c)) {
            end += next;
        } else if (c == zeroWidthJoiner && end + 1 < text.size()) {
            qsizetype joined = 0;
            const char32_t after = codePointAt(text, end + 1, &joined);
            // A joiner counts only with an emoji after it, else the sequence ends before the
            // joiner. Man, joiner, laptop: 2 + 1 + 2 = 5.
            if (!presentedAsEmoji(after) &&
                !(end + 1 + joined < text.size() && text[end + 1 + joined].unicode() == variationSelector))
                break;
            end += 1 + joined;
        } else if (c >= 0x1F1E6 && c <= 0x1F1FF && first >= 0x1F1E6 && first <= 0x1F1FF && end == i + 2) {
            // `end == i + 2` holds only right after the first letter, so a third letter starts the
            // next flag.
            end += next; // the second letter of a flag
        } else {
            break;
        }
    }
    return end - i;
}

} // namespace emoji_text
