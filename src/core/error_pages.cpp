/*
 * Builds the Markdown shown in place of a document that could not be loaded, and finds the title
 * of a page in its text.
 */
#include "error_pages.h"

#include "fetch_result.h"

#include <QRegularExpression>

QString getErrorMarkdown(const QString& title, const QString& details) {
    // The details stand in a code fence so that Markdown characters in them show literally.
    return QStringLiteral("# ") + title +
           QStringLiteral("\n\nUnable to load the requested content.\n\n## Error Details\n```\n") + details +
           QStringLiteral("\n```\n\nPlease check the URL and try again.\n");
}

QString extractTitle(const QString& content) {
    // "\s+" may run over line breaks, so a lone "#" line takes the next line as its title.
    static const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = heading.match(content);
    // Only a single "#" counts, since white space must follow it; "## Part" is passed over.
    if (!match.hasMatch())
        return QStringLiteral("Page");
    return match.captured(1).trimmed();
}

FetchResult errorPageResult(const QString& title, const QString& details, const QString& url) {
    return FetchResult{getErrorMarkdown(title, details), true, QStringLiteral("text/markdown"), url};
}

QString tooLargeMessage(qint64 maxBytes) {
    constexpr qint64 mebibyte = 1024 * 1024;
    // Only whole multiples are shortened: 5242880 reads "5 MiB", but 1500000 reads "1500000
    // bytes".
    const QString size = maxBytes >= mebibyte && maxBytes % mebibyte == 0
                             ? QStringLiteral("%1 MiB").arg(maxBytes / mebibyte)
                             : QStringLiteral("%1 bytes").arg(maxBytes);
    return QStringLiteral("The document is too large to show (more than %1)").arg(size);
}
