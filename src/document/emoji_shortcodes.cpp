/*
 * Replaces emoji names between colons with their characters, in one pass from left to right. Each
 * candidate name is looked up by binary search in a sorted table, and text without a known name is
 * returned unchanged.
 */
#include "emoji_shortcodes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct Shortcode {
    const char* name;
    const char* emoji; // UTF-8
};

// Sorted by name, generated at build time from the installed gemoji package.
constexpr Shortcode shortcodes[] = {
#include "emoji_table.inc"
};

bool isNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'+' || c == u'-' ||
           (c >= u'A' && c <= u'Z');
}

} // namespace

std::optional<QString> emojiForShortcode(QStringView name) {
    if (name.isEmpty() || name.size() > 64)
        return std::nullopt;
    const QByteArray key = name.toLatin1();
    // The search compares bytes, so the table must be in strcmp order; it yields the first name
    // not below the key, which still has to be checked for equality.
    const auto found = std::lower_bound(
        std::begin(shortcodes), std::end(shortcodes), key,
        [](const Shortcode& s, const QByteArray& k) { return std::strcmp(s.name, k.constData()) < 0; });
    if (found == std::end(shortcodes) || key != found->name)
        return std::nullopt;
    return QString::fromUtf8(found->emoji);
}

QString replaceEmojiShortcodes(const QString& text) {
    qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return text;
    QString out;
    qsizetype copied = 0;
    while (colon >= 0) {
        qsizetype end = colon + 1;
        // Stops after 64 name characters, the longest name the lookup accepts.
        while (end < text.size() && isNameCharacter(text.at(end)) && end - colon <= 64)
            ++end;
        if (end < text.size() && text.at(end) == u':' && end > colon + 1) {
            if (const std::optional<QString> emoji =
                    emojiForShortcode(QStringView(text).mid(colon + 1, end - colon - 1))) {
                out += QStringView(text).mid(copied, colon - copied);
                out += *emoji;
                copied = end + 1;
                colon = text.indexOf(u':', copied);
                continue;
            }
            // In "10:30:smile:" the name "30" is tried first; if it is unknown, its closing colon
            // is tried as the opening one of "smile".
            colon = end; // the closing colon may open the next name
            continue;
        }
        colon = text.indexOf(u':', end);
    }
    // Any replacement moves `copied` past a closing colon, so zero means nothing was replaced.
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}
