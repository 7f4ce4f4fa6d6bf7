#include "error_pages.h"

#include "fetch_result.h"

QString getErrorMarkdown(const QString& title, const QString& details) {
    return QStringLiteral("# ") + title +
           QStringLiteral("\n\nUnable to load the requested content.\n\n## Error Details\n```\n") + details +
           QStringLiteral("\n```\n\nPlease check the URL and try again.\n");
}

namespace {

// What the pattern "\s" (without Unicode properties) takes.
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

// The first line that starts with "#" and white space; the rest of it is the
// title. The white space may run over line breaks, so a lone "#" line takes
// the next line as its title. The same as the pattern "^#\s+(.+)$" over lines,
// in one pass: a pattern match would first check the whole text, which for a
// long document costs more than the search.
QString extractTitle(QByteArrayView utf8) {
    const qsizetype size = utf8.size();
    for (qsizetype hash = utf8.indexOf('#'); hash >= 0; hash = utf8.indexOf('#', hash + 1)) {
        if (hash > 0 && utf8[hash - 1] != '\n')
            continue;
        const qsizetype spaceStart = hash + 1;
        qsizetype spaceEnd = spaceStart;
        while (spaceEnd < size && isPatternSpace(utf8[spaceEnd]))
            ++spaceEnd;
        if (spaceEnd == spaceStart)
            continue;
        // The title starts after the white space; when that runs to the end,
        // at its last character other than a line break (the title is then blank).
        qsizetype titleStart = spaceEnd;
        if (titleStart == size) {
            do
                --titleStart;
            while (titleStart > spaceStart && utf8[titleStart] == '\n');
            if (titleStart == spaceStart)
                continue;
        }
        qsizetype titleEnd = utf8.indexOf('\n', titleStart);
        if (titleEnd < 0)
            titleEnd = size;
        return QString::fromUtf8(utf8.sliced(titleStart, titleEnd - titleStart)).trimmed();
    }
    return QStringLiteral("Page");
}

FetchResult errorPageResult(const QString& title, const QString& details, const QString& url) {
    return FetchResult{getErrorMarkdown(title, details).toUtf8(), true, QStringLiteral("text/markdown"), url};
}

QString tooLargeMessage(qint64 maxBytes) {
    constexpr qint64 mebibyte = 1024 * 1024;
    const QString size = maxBytes >= mebibyte && maxBytes % mebibyte == 0
                             ? QStringLiteral("%1 MiB").arg(maxBytes / mebibyte)
                             : QStringLiteral("%1 bytes").arg(maxBytes);
    return QStringLiteral("The document is too large to show (more than %1)").arg(size);
}
