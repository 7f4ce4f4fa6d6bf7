/*
 * Matches names against two fixed suffix tables, which the file dialog patterns are also built
 * from, so a suffix added to a table reaches both the tests and the dialog.
 */
#include "document_file_names.h"

namespace {

constexpr QStringView markdownSuffixes[] = {u".md", u".markdown", u".mdown", u".mkd", u".mkdn", u".mdwn"};
constexpr QStringView textSuffixes[] = {u".txt", u".text"};

// The size test keeps the index of the character before the suffix in range. "docs/.md" has 8
// characters, so index 8 - 3 - 1 = 4 is the slash and the name is refused.
bool endsWithOneOf(QStringView name, const auto& suffixes) {
    for (const QStringView suffix : suffixes) {
        // A name that is only the suffix (".md") is a hidden file, not a document.
        if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive) &&
            name.at(name.size() - suffix.size() - 1) != u'/')
            return true;
    }
    return false;
}

} // namespace

bool isMarkdownFileName(QStringView name) { return endsWithOneOf(name, markdownSuffixes); }

bool isDocumentFileName(QStringView name) { return isMarkdownFileName(name) || endsWithOneOf(name, textSuffixes); }

QStringList documentFileNamePatterns() {
    QStringList patterns;
    for (const QStringView suffix : markdownSuffixes)
        patterns << u'*' + suffix.toString();
    for (const QStringView suffix : textSuffixes)
        patterns << u'*' + suffix.toString();
    return patterns;
}
