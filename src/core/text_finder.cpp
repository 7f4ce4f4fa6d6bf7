/*
 * Finds literal matches in order by repeated indexOf. For document text, the search runs on a copy
 * without zero-width spaces, and an index table leads each match back to its place in the full
 * text.
 */
#include "text_finder.h"

namespace TextFinder {

Qt::CaseSensitivity caseSensitivityFor(const QString& query) {
    for (const QChar c : query) {
        if (c.isUpper())
            return Qt::CaseSensitive;
    }
    return Qt::CaseInsensitive;
}

std::vector<int> findAll(const QString& text, const QString& query) {
    std::vector<int> matches;
    const QString needle = query.left(maxQueryLength);
    if (needle.isEmpty() || needle.size() > text.size())
        return matches;
    // Decided on the cut query, so a capital beyond maxQueryLength has no effect.
    const Qt::CaseSensitivity cs = caseSensitivityFor(needle);
    qsizetype from = 0;
    while (int(matches.size()) < maxMatches) {
        const qsizetype at = text.indexOf(needle, from, cs);
        if (at < 0)
            break;
        matches.push_back(int(at));
        // Continues after the whole match: "aa" in "aaaa" is found at 0 and 2, not at 1.
        from = at + needle.size();
    }
    return matches;
}

std::vector<Match> findInDocumentText(const QString& text, const QString& query) {
    constexpr QChar zeroWidthSpace(0x200B);
    std::vector<Match> matches;
    if (!text.contains(zeroWidthSpace)) {
        for (const int start : findAll(text, query))
            matches.push_back({start, start + int(query.left(maxQueryLength).size())});
        return matches;
    }
    QString searched;
    searched.reserve(text.size());
    std::vector<int> origin; // where each character of `searched` stands in `text`
    origin.reserve(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != zeroWidthSpace) {
            searched.append(text[i]);
            origin.push_back(int(i));
        }
    }
    const int length = int(query.left(maxQueryLength).size());
    // The end comes from the last matched character, as the match may span removed spaces. With
    // one between b and c in "abc", origin is {0, 1, 3}, and "bc" gives [1, 4). An empty query
    // yields no starts, so the index never falls below zero.
    for (const int start : findAll(searched, query))
        matches.push_back({origin[size_t(start)], origin[size_t(start + length - 1)] + 1});
    return matches;
}

} // namespace TextFinder
