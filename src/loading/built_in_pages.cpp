/*
 * Turns a built-in address into a result: a packaged Markdown document, a fixed blank page, or an
 * error page when nothing fits.
 */
#include "built_in_pages.h"

#include "error_pages.h"
#include "packaged_documents.h"

bool BuiltInPages::handles(const QString& address) {
    return address.startsWith(u"about:") || address.startsWith(u"quorlin:");
}

FetchResult BuiltInPages::load(const QString& address) {
    // A prefix test, unlike the exact one for the blank page, so "about:markdown#top" opens the
    // document too.
    if (address.startsWith(u"about:markdown"))
        return PackagedDocuments::load(QStringLiteral("about_markdown.md"));
    if (address == u"about:blank")
        return FetchResult{QByteArrayLiteral("# Blank Page"), true, QStringLiteral("text/markdown"), address};
    if (address.startsWith(u"quorlin:")) {
        const QString name = address.mid(QStringLiteral("quorlin:").size());
        const QString packaged = PackagedDocuments::packagedPath(name + QStringLiteral(".md"));
        QString ignored;
        // The result carries the packaged path as its url, not the address asked for. The reason
        // for a failed read is dropped: each failure gives the same error page.
        if (const std::optional<QByteArray> text = PackagedDocuments::read(packaged, &ignored))
            return FetchResult{*text, true, QStringLiteral("text/markdown"), QStringLiteral("asset://") + packaged};
        return errorPageResult(QStringLiteral("Page Not Found"),
                               QStringLiteral("The quorlin: page \"") + name + QStringLiteral("\" does not exist."),
                               address);
    }
    return errorPageResult(QStringLiteral("Unsupported Protocol"),
                           QStringLiteral("The protocol in \"") + address + QStringLiteral("\" is not supported."),
                           address);
}
