#pragma once

#include <QString>
#include <QUrl>

#include <QStringView>

// Every rule about addresses: their kinds, and how a relative address is
// resolved against the page that holds it, for links, images and the loading
// service. Paths use POSIX form ("/" separators) on every platform.

// The part of `path` before its last "/" (trailing "/"s ignored): "." when
// there is none, "/" for a path directly under the root.
//   "assets/markdown/welcome.md" -> "assets/markdown"; "a.md" -> "."; "/a.md" -> "/"
QString posixDirname(const QString& path);

// Joins two paths and normalises the result: empty and "." segments are
// dropped (a leading "." of a relative path is kept, so join(".", "a.md") is
// "./a.md"), ".." removes the segment before it (at the root it is dropped; a
// relative path keeps leading ".." it cannot resolve). An absolute `b` stands
// alone, an empty side yields the other, a trailing "/" of `b` is kept.
//   join("assets/markdown", "../x.md") -> "assets/x.md"; join("/a", "/b") -> "/b"
QString posixJoin(const QString& a, const QString& b);

// `base` with its path replaced as RFC 3986 describes: scheme, user info,
// host, port, query and fragment are kept; a non-empty path gets a leading "/"
// when there is a host; characters that cannot stand in a path ("?", "#",
// blanks, non-ASCII...) are percent-encoded while valid %XX escapes are kept;
// dot segments are removed ("/../c.md" becomes "/c.md").
// Use url.toString(QUrl::FullyEncoded) for the text form.
QUrl withReplacedPath(const QUrl& base, const QString& path);

// RFC 3986 section 5.2.4 on an already encoded path.
QString removeDotSegments(const QString& path);

// Whether the address begins with a scheme as RFC 3986 writes one
// ("https:", "mailto:", "about:"): such an address is absolute.
bool hasAddressScheme(QStringView address);

// "http://..." or "https://..." (case-sensitive, as addresses are stored).
bool isWebAddress(QStringView address);

// Whether an address may be handed to the system's default handler: only
// http, https and file, so that a document cannot start arbitrary URL handlers.
bool mayOpenInSystem(const QUrl& url);

// Where a link on the page at `pageAddress` leads. On a web page a relative
// link resolves as RFC 3986 says (QUrl::resolved): scheme, host, port and
// folder of the page kept, "../" climbs, the link's own query and fragment
// kept. Absolute links, "#" links, links on other pages and links on a page
// whose address cannot be parsed are returned as written; the loading service
// resolves those against the page.
QString resolveLinkAddress(const QString& link, const QString& pageAddress);

// Whether resolveLinkAddress settles `link` on its own, so that no base needs
// to travel with it: the page is a web page whose address parses.
bool resolvesAgainstWebPage(const QString& link, const QString& pageAddress);

// Image addresses that are used as written: "http://", "https://", "file://",
// "asset://" and "data:" (case-sensitive).
bool isAbsoluteImageAddress(QStringView address);

// An image address resolved against the document's address. Understands
// asset://, file://, http:// and https:// bases; anything else, and any base
// that cannot be parsed, gives the address back unchanged. A web page whose
// last path segment holds no "." counts as a folder.
QString resolveRelativeUrl(const QString& imageAddress, const QString& base);

// The loading service's rules for a relative address it is given with a web
// page as base (used when the page's links were not resolved beforehand).
// The address fetched first; invalid when the base cannot be parsed.
QUrl webRelativeTarget(const QString& relative, const QString& base);
// The address tried once more after a connection error: plain concatenation
// on the base's scheme, host and folder. Empty when the base cannot be parsed.
QString webAlternativeAddress(const QString& relative, const QString& base);
// The address an error page reports for a failed load of `address` from the
// page at `base`.
QString errorPageAddress(const QString& address, const QString& base);
// The absolute local path a "file://" address (as tabs hold them once loaded)
// names, or an empty string for any other address.
//   "file:///home/a/notes.md" -> "/home/a/notes.md"; "https://x/a.md" -> ""
QString localFilePath(const QString& address);
