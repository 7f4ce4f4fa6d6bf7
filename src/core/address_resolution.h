#pragma once

#include <QString>
#include <QUrl>

// Path and address helpers shared by the loading service, link handling and
// image addresses. Paths use POSIX form ("/" separators) on every platform.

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

// The absolute local path a "file://" address (as tabs hold them once loaded)
// names, or an empty string for any other address.
//   "file:///home/a/notes.md" -> "/home/a/notes.md"; "https://x/a.md" -> ""
QString localFilePath(const QString& address);
