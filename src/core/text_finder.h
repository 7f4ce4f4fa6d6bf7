#pragma once

#include <QString>
#include <vector>

// Plain-text search for the find bar: the query is taken literally (never as a
// pattern), and it ignores case unless it holds a capital letter.
namespace TextFinder {

// At most this many matches are collected; a query that matches more than that
// (a single common letter in a huge document) reports the cap.
constexpr int maxMatches = 1'000'000;
// Longer queries are cut to this length; nothing a reader types is longer.
constexpr int maxQueryLength = 1000;

Qt::CaseSensitivity caseSensitivityFor(const QString& query);

// Start positions of every non-overlapping match of `query` in `text`, in order.
std::vector<int> findAll(const QString& text, const QString& query);

// A match as the characters [start, end) of the searched text.
struct Match {
    int start = 0;
    int end = 0;
};
// Every match in a document's text, where zero-width spaces (the invisible
// breaks in long runs, or the author's) never stand between a word and a match.
std::vector<Match> findInDocumentText(const QString& text, const QString& query);

} // namespace TextFinder
