#pragma once

#include <QString>

// YAML front matter ("---" on the first line, closed by "---" or "...") as
// the small table the code-hosting sites show: its top-level keys as the
// header row, their values below. Nested values are shown as their text.
// The result has as many lines as the text had, so that source lines keep
// their numbers; text without front matter comes back unchanged.
QString frontMatterAsTable(const QString& markdown);
