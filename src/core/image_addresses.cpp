/*
 * Rewrites relative image addresses in Markdown so that they point where the document's own
 * address leads. processMarkdownImages() finds the references by pattern and leaves absolute ones
 * untouched; the others go to resolveRelativeUrl(), which picks a rule by the scheme of the base.
 * Packaged and local bases are joined as plain path segments, web bases through QUrl.
 */
#include "image_addresses.h"

#include "address_resolution.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

bool isAbsoluteImageAddress(QStringView address)
{
    return address.startsWith(u"http://") || address.startsWith(u"https://") || address.startsWith(u"file://")
        || address.startsWith(u"asset://") || address.startsWith(u"data:");
}

// Packaged documents and local files: plain segment arithmetic, where a ".."
// with nothing left to remove stays in the path.
QString resolveAgainstPath(const QString& address, const QString& base, const QString& scheme)
{
    const QString path = base.mid(scheme.size());
    if (address.startsWith(u'/')) {
        if (scheme == u"asset://")
            return scheme + address.mid(1);
        return scheme + address;
    }
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    const QString directory = lastSlash < 0 ? QString() : path.left(lastSlash);

    QStringList kept;
    const auto walk = [&kept](const QString& segments) {
        for (const QString& segment : segments.split(u'/')) {
            if (segment.isEmpty() || segment == u".")
                continue;
            if (segment == u".." && !kept.isEmpty())
                kept.removeLast();
            else
                kept.append(segment);
        }
    };
    walk(directory);
    walk(address);

    QString result = scheme + kept.join(u'/');
    // Empty segments are dropped above, and the root slash with them, so it is put back for an
    // absolute path.
    if (scheme == u"file://" && path.startsWith(u'/'))
        result.insert(scheme.size(), u'/');
    return result;
}

QString resolveAgainstWebAddress(const QString& address, const QString& base)
{
    const QUrl url(base);
    if (!url.isValid())
        return address;
    const QString path = url.path(QUrl::FullyEncoded);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    // A last segment with a dot counts as a file name and is replaced: /docs/a.md with b.png gives
    // /docs/b.png. Without a dot it counts as a directory: /docs/guide gives /docs/guide/b.png.
    const QString last = lastSlash < 0 ? QString() : path.mid(lastSlash + 1);

    QString newPath;
    if (address.startsWith(u'/'))
        newPath = address;
    else if (last.contains(u'.'))
        newPath = path.left(lastSlash + 1) + address;
    else
        newPath = (path.endsWith(u'/') ? path : path + u'/') + address;

    const QUrl resolved = withReplacedPath(url, newPath);
    if (!resolved.isValid())
        return address;
    return resolved.toString(QUrl::FullyEncoded);
}

} // namespace

QString resolveRelativeUrl(const QString& imageAddress, const QString& base)
{
    // Leads to a place in the document itself, so no base applies.
    if (imageAddress.startsWith(u'#'))
        return imageAddress;
    if (base.startsWith(u"asset://"))
        return resolveAgainstPath(imageAddress, base, QStringLiteral("asset://"));
    if (base.startsWith(u"file://"))
        return resolveAgainstPath(imageAddress, base, QStringLiteral("file://"));
    if (base.startsWith(u"http://") || base.startsWith(u"https://"))
        return resolveAgainstWebAddress(imageAddress, base);
    return imageAddress;
}

QString processMarkdownImages(const QString& text, const QString& baseUrl)
{
    if (!text.contains(u"!["))
        return text;
    // An alternative text of "10x20 logo" fills groups 1 to 3 with 10, 20 and logo; group 4 is the
    // address. Without a size the first two are empty.
    static const QRegularExpression image(QStringLiteral(R"(!\[(?:(\d+)x(\d+)\s+)?(.*?)\]\((.*?)\))"),
                                          QRegularExpression::MultilineOption);
    QString result;
    result.reserve(text.size() + text.size() / 16);
    qsizetype copied = 0;
    auto matches = image.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView address = match.capturedView(4);
        // The copy position stays put, so the skipped reference is taken over unchanged with the
        // next stretch of text.
        if (isAbsoluteImageAddress(address))
            continue;
        result.append(QStringView(text).mid(copied, match.capturedStart() - copied));
        copied = match.capturedEnd();
        result += u"![";
        if (match.capturedLength(1) > 0) {
            result += match.capturedView(1);
            result += u'x';
            result += match.capturedView(2);
            result += u' ';
        }
        result += match.capturedView(3);
        result += u"](";
        result += resolveRelativeUrl(address.toString(), baseUrl);
        result += u')';
    }
    // A match cannot end at 0, so this means nothing was rewritten.
    if (copied == 0)
        return text;
    result.append(QStringView(text).mid(copied));
    return result;
}
