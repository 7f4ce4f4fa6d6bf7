#pragma once

#include "markdown_document_builder.h"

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

// A match in a document's text: the characters [start, start + length).
struct TextMatch {
    int start = 0;
    int length = 0;
    bool operator==(const TextMatch&) const = default;
};

// Every match in a document's text whose formulas (each one object character
// at its position) are read as their TeX source. Matches inside a formula's
// source count once, as that formula's character; a match reaching from the
// text into a formula covers the formula's character.
std::vector<TextMatch> findAllInDocument(const QString& text, const QString& query,
                                         const std::vector<FormulaSpan>& formulas);

} // namespace TextFinder
