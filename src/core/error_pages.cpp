#include "error_pages.h"

#include <QRegularExpression>

QString getErrorMarkdown(const QString& title, const QString& details)
{
    return QStringLiteral("# ") + title
        + QStringLiteral("\n\nUnable to load the requested content.\n\n## Error Details\n```\n")
        + details
        + QStringLiteral("\n```\n\nPlease check the URL and try again.\n");
}

QString extractTitle(const QString& content)
{
    // "\s+" may run over line breaks, so a lone "#" line takes the next line as its title.
    static const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = heading.match(content);
    if (!match.hasMatch())
        return QStringLiteral("Page");
    return match.captured(1).trimmed();
}
