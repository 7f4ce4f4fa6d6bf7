/*
 * Turns the addresses written in a document into complete ones, using the address of the page that
 * holds them. Web addresses are parsed into a QUrl, a folder is taken from the base path, and
 * withReplacedPath encodes the joined path before removeDotSegments cleans it; web links instead
 * go through QUrl::resolved. Packaged and local addresses are handled as plain strings cut at "/".
 * The functions share no changing state and need no order of calls. When a base cannot be used,
 * the result is either the address as given or an empty value, depending on the function.
 */
#include "address_resolution.h"

#include <QStringList>
#include <optional>

QString posixDirname(const QString& path) {
    qsizetype end = path.size();
    // Stops at one character, so that "/" itself survives and yields "/" below rather than ".".
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    if (slash < 0)
        return QStringLiteral(".");
    // Steps back over a run of separators: "a//b" finds the slash at 2, cuts at 1 and gives "a".
    // Reaching 0 means that only slashes came before the name, as in "//a", hence the root.
    qsizetype cut = slash;
    while (cut > 0 && path.at(cut - 1) == u'/')
        --cut;
    if (cut == 0)
        return QStringLiteral("/");
    return path.left(cut);
}

QString posixJoin(const QString& a, const QString& b) {
    QString joined;
    if (b.startsWith(u'/') || a.isEmpty())
        joined = b;
    else if (b.isEmpty())
        joined = a;
    else
        joined = a + u'/' + b;
    // Two empty sides stay empty; without this return they would come out as "." below.
    if (joined.isEmpty())
        return joined;

    const bool absolute = joined.startsWith(u'/');
    // These three facts are read from the raw text because splitting with SkipEmptyParts and
    // dropping "." segments loses them.
    const bool leadingDot = joined == u"." || joined.startsWith(u"./");
    const bool trailingSlash = joined.endsWith(u'/') && joined.size() > 1;

    QStringList kept;
    for (const QString& segment : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u".")
            continue;
        if (segment == u"..") {
            // A kept ".." must not be cancelled by the next one: "../../a" keeps both, while
            // "a/../../b" removes "a", keeps one ".." and gives "../b".
            if (!kept.isEmpty() && kept.constLast() != u"..")
                kept.removeLast();
            else if (!absolute)
                kept.append(segment);
            continue;
        }
        kept.append(segment);
    }

    QString result = kept.join(u'/');
    if (absolute)
        result.prepend(u'/');
    else if (leadingDot && !result.startsWith(u".."))
        result = result.isEmpty() ? QStringLiteral(".") : QStringLiteral("./") + result;
    else if (result.isEmpty())
        result = QStringLiteral(".");
    // Added after the empty cases are settled, so "a/../" first becomes "." and then "./", while
    // the root is not doubled.
    if (trailingSlash && !result.endsWith(u'/'))
        result += u'/';
    return result;
}

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters allowed literally in a path: unreserved, sub-delims, ":", "@" and "/".
bool isPathChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

// Works on UTF-8 bytes, so a non-ASCII character becomes one escape per byte: "é" turns into
// "%C3%A9".
QString encodePath(const QString& path) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = path.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Only the "%" is copied here; its two digits pass as ordinary path characters in the next
        // rounds. A "%" without two hex digits after it is itself escaped, so "100%" becomes
        // "100%25".
        if (c == '%' && i + 2 < bytes.size() && isHexDigit(bytes.at(i + 1)) && isHexDigit(bytes.at(i + 2))) {
            out.append(c);
        } else if (isPathChar(c)) {
            out.append(c);
        } else {
            // char may be signed, and shifting a negative value would index before the start of
            // the hex table.
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xF]);
        }
    }
    return QString::fromLatin1(out);
}

} // namespace

QString removeDotSegments(const QString& path) {
    // Reads the input from a moving start rather than cutting it off the
    // front, so that a path of many thousand dot segments costs one pass.
    const QStringView all(path);
    QString output;
    output.reserve(path.size());
    // Removes the last segment together with its leading "/"; output without a "/" is emptied, so
    // extra ".." segments cannot climb above the start.
    const auto dropLastSegment = [&output] {
        const qsizetype slash = output.lastIndexOf(u'/');
        output.truncate(slash < 0 ? 0 : slash);
    };
    qsizetype at = 0;
    while (at < all.size()) {
        const QStringView input = all.mid(at);
        if (input.startsWith(u"../")) {
            at += 3;
        } else if (input.startsWith(u"./") || input.startsWith(u"/./")) {
            // Leaves the second "/" of "/./" in the input, where it begins the next segment.
            at += 2;
        } else if (input == u"/.") {
            output += u'/';
            break;
        } else if (input.startsWith(u"/../")) {
            // "/a/b/../c" has produced "/a/b" by now; skipping three characters leaves "/c",
            // dropping "/b" leaves "/a", and the result is "/a/c".
            at += 3;
            dropLastSegment();
        } else if (input == u"/..") {
            dropLastSegment();
            output += u'/';
            break;
        } else if (input == u"." || input == u"..") {
            break;
        } else {
            // A segment is copied with its leading "/" but without the one after it. The search
            // must skip that leading "/", otherwise the length would be 0 and the loop would never
            // advance.
            const qsizetype next = input.indexOf(u'/', input.startsWith(u'/') ? 1 : 0);
            const qsizetype length = next < 0 ? input.size() : next;
            output += input.left(length);
            at += length;
        }
    }
    return output;
}

QUrl withReplacedPath(const QUrl& base, const QString& path) {
    QString encoded = encodePath(path);
    // The slash has to come before dot removal, which treats "../a" and "/../a" through different
    // branches.
    if (!base.host().isEmpty() && !encoded.isEmpty() && !encoded.startsWith(u'/'))
        encoded.prepend(u'/');
    encoded = removeDotSegments(encoded);
    QUrl url = base;
    // The path is already encoded, so it must not be encoded again: DecodedMode would turn "%20"
    // into "%2520".
    url.setPath(encoded, QUrl::StrictMode);
    return url;
}

namespace {

// The way the loaders parse: tolerant of characters a person types (blanks,
// non-ASCII), refusing what cannot be an address.
std::optional<QUrl> parsedWebBase(const QString& base) {
    QUrl url(base, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString lastSegment(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The folder part of a web path: up to its last "/" when the last segment names
// a file (holds a "."), otherwise the path itself ending in "/".
QString webDirectory(const QString& path) {
    // "/docs/page.md" gives "/docs/", "/docs/guide" gives "/docs/guide/", and an empty path gives
    // "/".
    const QString last = lastSegment(path);
    if (!last.isEmpty() && last.contains(u'.')) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return slash > 0 ? path.left(slash + 1) : QStringLiteral("/");
    }
    return path.endsWith(u'/') ? path : path + u'/';
}

// Makes a single pass over its own copy of the path, so a run of three slashes still leaves two.
QString collapseDoubleSlashes(QString path) { return path.replace(QStringLiteral("//"), QStringLiteral("/")); }

QString hostForAddress(const QUrl& url) {
    const QString host = url.host(QUrl::FullyEncoded);
    // QUrl::host returns an IPv6 address without its brackets, and they are required again once
    // the host is put back into text: "::1" becomes "[::1]".
    return host.contains(u':') ? u'[' + host + u']' : host;
}

// Packaged documents and local files: plain segment arithmetic, where a ".."
// with nothing left to remove stays in the path.
QString resolveAgainstPath(const QString& address, const QString& base, const QString& scheme) {
    const QString path = base.mid(scheme.size());
    if (address.startsWith(u'/')) {
        if (scheme == u"asset://")
            return scheme + address.mid(1);
        return scheme + address;
    }
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    const QString directory = lastSlash < 0 ? QString() : path.left(lastSlash);

    QStringList kept;
    // Both walks fill the same list, which lets a ".." in the address remove a folder that came
    // from the base.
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
    if (scheme == u"file://" && path.startsWith(u'/'))
        result.insert(scheme.size(), u'/');
    return result;
}

QString resolveImageAgainstWebAddress(const QString& address, const QString& base) {
    const QUrl url(base);
    if (!url.isValid())
        return address;
    const QString path = url.path(QUrl::FullyEncoded);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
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

bool hasAddressScheme(QStringView address) {
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (address.isEmpty() || !isAsciiLetter(address.front()))
        return false;
    for (qsizetype i = 1; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c == u':')
            return true;
        // A "/" before the colon ends the search, so "a/b:c" is relative, whereas "notes:1.md"
        // counts as having a scheme.
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

bool isWebAddress(QStringView address) { return address.startsWith(u"http://") || address.startsWith(u"https://"); }

bool mayOpenInSystem(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

namespace {

std::optional<QUrl> parsedWebPage(const QString& pageAddress) {
    if (!pageAddress.startsWith(u"http"))
        return std::nullopt;
    std::optional<QUrl> page = parsedWebBase(pageAddress);
    // The prefix test also lets through "httpdocs/a.md", which parses as a relative path without
    // scheme or host and is refused here.
    if (!page || page->scheme().isEmpty() || page->host().isEmpty())
        return std::nullopt;
    return page;
}

} // namespace

bool resolvesAgainstWebPage(const QString& link, const QString& pageAddress) {
    return !link.isEmpty() && !link.startsWith(u'#') && parsedWebPage(pageAddress).has_value();
}

QString resolveLinkAddress(const QString& link, const QString& pageAddress) {
    if (link.isEmpty() || link.startsWith(u'#') || hasAddressScheme(link))
        return link;
    const std::optional<QUrl> page = parsedWebPage(pageAddress);
    if (!page)
        return link;
    const QUrl relative(link, QUrl::TolerantMode);
    if (!relative.isValid())
        return link;
    return page->resolved(relative).toString(QUrl::FullyEncoded);
}

bool isAbsoluteImageAddress(QStringView address) {
    return address.startsWith(u"http://") || address.startsWith(u"https://") || address.startsWith(u"file://") ||
           address.startsWith(u"asset://") || address.startsWith(u"data:");
}

QString resolveRelativeUrl(const QString& imageAddress, const QString& base) {
    if (imageAddress.startsWith(u'#'))
        return imageAddress;
    if (base.startsWith(u"asset://"))
        return resolveAgainstPath(imageAddress, base, QStringLiteral("asset://"));
    if (base.startsWith(u"file://"))
        return resolveAgainstPath(imageAddress, base, QStringLiteral("file://"));
    if (isWebAddress(base))
        return resolveImageAgainstWebAddress(imageAddress, base);
    return imageAddress;
}

QUrl webRelativeTarget(const QString& relative, const QString& base) {
    const std::optional<QUrl> baseUrl = parsedWebBase(base);
    if (!baseUrl)
        return {};
    if (relative.startsWith(u'/'))
        return withReplacedPath(*baseUrl, relative);
    const QString basePath = baseUrl->path(QUrl::FullyEncoded);
    const QString withoutDot = relative.startsWith(u"./") ? relative.mid(2) : relative;
    if (lastSegment(basePath).contains(u'.')) {
        QString dir = posixDirname(basePath);
        if (dir == u".")
            dir.clear();
        // posixDirname gives "/docs" for "/docs/page.md" but "/" for "/page.md", so the slash is
        // added only where it is lacking.
        if (!dir.endsWith(u'/'))
            dir += u'/';
        QString path = collapseDoubleSlashes(dir + withoutDot);
        if (!path.isEmpty() && !path.startsWith(u'/'))
            path.prepend(u'/');
        return withReplacedPath(*baseUrl, path);
    }
    QString dir = basePath;
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    return withReplacedPath(*baseUrl, collapseDoubleSlashes(dir + withoutDot));
}

QString webAlternativeAddress(const QString& relative, const QString& base) {
    const std::optional<QUrl> baseUrl = parsedWebBase(base);
    if (!baseUrl)
        return {};
    const QString dir = webDirectory(baseUrl->path(QUrl::FullyEncoded));
    // Nothing is encoded or normalised, which is how this differs from webRelativeTarget:
    // "a.md?x=1" keeps its query here, while there the "?" becomes "%3F" in the path.
    return baseUrl->scheme() + QStringLiteral("://") + hostForAddress(*baseUrl) + dir + relative;
}

QString errorPageAddress(const QString& address, const QString& base) {
    if (address.contains(u"://") || address.startsWith(u'/'))
        return address;
    if (base.startsWith(u"http")) {
        const std::optional<QUrl> parsed = parsedWebBase(base);
        if (!parsed)
            return address;
        const QUrl resolved = withReplacedPath(*parsed, webDirectory(parsed->path(QUrl::FullyEncoded)) + address);
        return resolved.isValid() ? resolved.toString(QUrl::FullyEncoded) : address;
    }
    if (base.startsWith(u"asset://"))
        return QStringLiteral("asset://") + posixJoin(posixDirname(base.mid(8)), address);
    if (base.startsWith(u"file://"))
        return QStringLiteral("file://") + posixJoin(posixDirname(base.mid(7)), address);
    return address;
}

QString localFilePath(const QString& address) {
    static const QString prefix = QStringLiteral("file://");
    if (!address.startsWith(prefix) || address.size() <= prefix.size() || address.at(prefix.size()) != u'/')
        return {};
    return address.mid(prefix.size());
}
