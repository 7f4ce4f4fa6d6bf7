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
    const Qt::CaseSensitivity cs = caseSensitivityFor(needle);
    qsizetype from = 0;
    while (int(matches.size()) < maxMatches) {
        const qsizetype at = text.indexOf(needle, from, cs);
        if (at < 0)
            break;
        matches.push_back(int(at));
        from = at + needle.size();
    }
    return matches;
}

} // namespace TextFinder
