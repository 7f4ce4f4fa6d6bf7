#pragma once

#include "fetch_result.h"

#include <QString>

// The page a local folder shows: a Markdown document titled with the folder's
// name, with a link to the parent folder, then a table of its subfolders and
// its Markdown and text files (folders first, then in natural order without
// regard to case, as file managers sort), each with its size and when it was
// last changed, and below it the folder's README.md (or index.md) as it reads.
// Hidden entries are left out. Its address is "file://" + the path + "/", so
// that relative links of the README lead into the folder.
//
// Reads the file system synchronously: run it off the user-interface thread.
struct FolderPage {
    // Rows listed at most; a bigger folder says how many it holds.
    static constexpr int maxListedEntries = 20000;

    // `path` is an absolute path of a folder. A folder that cannot be read
    // gives an error page ("Permission Denied" with "Permission denied: " +
    // the path, when that is why). The README is read up to `maxReadmeBytes`.
    static FetchResult load(const QString& path, qint64 maxReadmeBytes);

    // The README the page of `folder` shows, found by the usual spellings of
    // its names ("README.md", "readme.md", "Readme.md"... "index.md") without
    // reading the whole folder, for watching it; empty when there is none.
    static QString readmeAt(const QString& folder);

    // The address of the folder page for an absolute path: "file://" + the
    // path without its trailing "/"s + "/" ("file:///" for the root).
    static QString addressOf(const QString& path);

    // `text` with what Markdown would read as markup escaped, for a heading,
    // a link's text or a table cell; "|" is escaped as well.
    static QString escapedText(const QString& text);
    // A "file://" address as a link destination in angle brackets, fit for a table cell.
    static QString linkDestination(const QString& address);
};
