#include "text_finder.h"

#include <algorithm>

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

namespace {

std::vector<TextMatch> findWithFormulas(const QString& text, const QString& query,
                                        const std::vector<FormulaSpan>& formulas) {
    std::vector<TextMatch> result;
    const int length = int(std::min<qsizetype>(query.size(), maxQueryLength));
    if (formulas.empty()) {
        for (const int start : findAll(text, query))
            result.push_back({start, length});
        return result;
    }
    // The text with each formula's character replaced by its source, set off
    // by object characters (which no query holds) so that no match joins the
    // two; and where each piece of it came from.
    struct Piece {
        qsizetype from = 0;       // in the searched text
        int documentPosition = 0; // where the piece starts, or the formula's character
        bool formula = false;
    };
    std::vector<Piece> pieces;
    QString searched;
    qsizetype copied = 0;
    for (const FormulaSpan& formula : formulas) {
        if (formula.position < copied || formula.position >= text.size())
            continue;
        pieces.push_back({searched.size(), int(copied), false});
        searched += QStringView(text).mid(copied, formula.position - copied);
        searched += QChar::ObjectReplacementCharacter;
        pieces.push_back({searched.size(), formula.position, true});
        searched += formula.source;
        searched += QChar::ObjectReplacementCharacter;
        copied = formula.position + 1;
    }
    pieces.push_back({searched.size(), int(copied), false});
    searched += QStringView(text).mid(copied);

    auto pieceAt = [&pieces](qsizetype at) -> const Piece& {
        return *std::prev(
            std::upper_bound(pieces.begin(), pieces.end(), at, [](qsizetype a, const Piece& p) { return a < p.from; }));
    };
    for (const int start : findAll(searched, query)) {
        const qsizetype last = start + length - 1;
        const Piece& first = pieceAt(start);
        const Piece& final = pieceAt(last);
        const int from = first.formula ? first.documentPosition : first.documentPosition + int(start - first.from);
        const int to = final.formula ? final.documentPosition + 1 : final.documentPosition + int(last - final.from) + 1;
        const TextMatch match{from, to - from};
        if (result.empty() || !(result.back() == match))
            result.push_back(match);
    }
    return result;
}

} // namespace

std::vector<TextMatch> findAllInDocument(const QString& text, const QString& query,
                                         const std::vector<FormulaSpan>& formulas) {
    // Zero-width spaces (the invisible breaks in long runs, or the author's)
    // never stand between a query and its match: search the text without
    // them, then map the matches back.
    constexpr QChar zeroWidthSpace(0x200B);
    if (!text.contains(zeroWidthSpace))
        return findWithFormulas(text, query, formulas);
    QString searched;
    searched.reserve(text.size());
    std::vector<int> origin; // where each character of `searched` stands in `text`
    origin.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != zeroWidthSpace) {
            searched.append(text[i]);
            origin.push_back(int(i));
        }
    }
    std::vector<FormulaSpan> moved;
    moved.reserve(formulas.size());
    for (const FormulaSpan& formula : formulas) {
        const auto at = std::lower_bound(origin.begin(), origin.end(), formula.position);
        if (at != origin.end() && *at == formula.position) {
            moved.push_back(formula);
            moved.back().position = int(at - origin.begin());
        }
    }
    std::vector<TextMatch> matches = findWithFormulas(searched, query, moved);
    for (TextMatch& match : matches) {
        const int start = origin[size_t(match.start)];
        match.length = origin[size_t(match.start + match.length - 1)] + 1 - start;
        match.start = start;
    }
    return matches;
}

} // namespace TextFinder
