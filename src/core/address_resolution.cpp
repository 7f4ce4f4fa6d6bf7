/*
 * Works on paths and addresses purely as text, without looking at the file system. posixDirname
 * and posixJoin handle plain paths, while withReplacedPath first encodes a path, then resolves its
 * dots and only then puts it into an address.
 */
#include "address_resolution.h"

#include <QStringList>

QString posixDirname(const QString& path)
{
    qsizetype end = path.size();
    // Stops at 1 so that the path "/" keeps its slash and yields "/" below.
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    if (slash < 0)
        return QStringLiteral(".");
    // A run of slashes counts as one separator: for "a//b" the cut moves from 2 to 1 and the
    // result is "a".
    qsizetype cut = slash;
    while (cut > 0 && path.at(cut - 1) == u'/')
        --cut;
    if (cut == 0)
        return QStringLiteral("/");
    return path.left(cut);
}

QString posixJoin(const QString& a, const QString& b)
{
    QString joined;
    if (b.startsWith(u'/') || a.isEmpty())
        joined = b;
    else if (b.isEmpty())
        joined = a;
    else
        joined = a + u'/' + b;
    if (joined.isEmpty())
        return joined;

    // These three facts are noted first because the split below drops the empty and "." segments
    // that show them.
    const bool absolute = joined.startsWith(u'/');
    const bool leadingDot = joined == u"." || joined.startsWith(u"./");
    const bool trailingSlash = joined.endsWith(u'/') && joined.size() > 1;

    QStringList kept;
    for (const QString& segment : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u".")
            continue;
        if (segment == u"..") {
            // An unresolved ".." must not cancel the one before it: "../../a" stays as it is,
            // whereas "a/../.." becomes "..".
            if (!kept.isEmpty() && kept.constLast() != u"..")
                kept.removeLast();
            else if (!absolute)
                kept.append(segment);
            continue;
        }
        kept.append(segment);
    }

    QString result = kept.join(u'/');
    // At most one prefix applies. "./a/.." ends as ".", and "./../x" ends as "../x" without the
    // dot.
    if (absolute)
        result.prepend(u'/');
    else if (leadingDot && !result.startsWith(u".."))
        result = result.isEmpty() ? QStringLiteral(".") : QStringLiteral("./") + result;
    else if (result.isEmpty())
        result = QStringLiteral(".");
    if (trailingSlash && !result.endsWith(u'/'))
        result += u'/';
    return result;
}

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters allowed literally in a path: unreserved, sub-delims, ":", "@" and "/".
bool isPathChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

// Encodes the UTF-8 bytes one by one, so "a b" becomes "a%20b" and "é" becomes "%C3%A9". The
// result is pure ASCII, which makes the Latin-1 conversion exact.
QString encodePath(const QString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = path.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // A percent sign stays only in front of two hex digits: "%20" is kept, while "100%"
        // becomes "100%25".
        if (c == '%' && i + 2 < bytes.size() && isHexDigit(bytes.at(i + 1)) && isHexDigit(bytes.at(i + 2))) {
            out.append(c);
        } else if (isPathChar(c)) {
            out.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xF]);
        }
    }
    return QString::fromLatin1(out);
}

} // namespace

// Moves segments from input to output until input is empty; each branch shortens input, so the
// loop ends. For "/a/../c", "/a" moves to output, "/../c" then becomes "/c" and takes "/a" away
// again, which leaves "/c".
QString removeDotSegments(const QString& path)
{
    QString input = path;
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(u"../")) {
            input.remove(0, 3);
        } else if (input.startsWith(u"./")) {
            input.remove(0, 2);
        } else if (input.startsWith(u"/./")) {
            input.remove(0, 2);
        } else if (input == u"/.") {
            input = QStringLiteral("/");
        } else if (input.startsWith(u"/../") || input == u"/..") {
            // Keeps the slash that starts the next segment and drops the last segment already
            // written; with nothing written, output stays empty.
            input = input == u"/.." ? QStringLiteral("/") : input.mid(3);
            const qsizetype slash = output.lastIndexOf(u'/');
            output.truncate(slash < 0 ? 0 : slash);
        } else if (input == u"." || input == u"..") {
            input.clear();
        } else {
            const qsizetype next = input.indexOf(u'/', input.startsWith(u'/') ? 1 : 0);
            const qsizetype length = next < 0 ? input.size() : next;
            output += input.left(length);
            input.remove(0, length);
        }
    }
    return output;
}

QUrl withReplacedPath(const QUrl& base, const QString& path)
{
    QString encoded = encodePath(path);
    if (!base.host().isEmpty() && !encoded.isEmpty() && !encoded.startsWith(u'/'))
        encoded.prepend(u'/');
    // Must follow the added slash, since ".." at the start is treated differently with and without
    // one.
    encoded = removeDotSegments(encoded);
    QUrl url = base;
    url.setPath(encoded, QUrl::StrictMode);
    return url;
}

QString localFilePath(const QString& address)
{
    static const QString prefix = QStringLiteral("file://");
    if (!address.startsWith(prefix) || address.size() <= prefix.size() || address.at(prefix.size()) != u'/')
        return {};
    // The rest is returned as it stands; percent escapes are not decoded.
    return address.mid(prefix.size());
}
