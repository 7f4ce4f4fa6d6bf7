#pragma once

#include <QStringList>
#include <QStringView>

// Which local files are documents to read, by their names alone: the one rule
// for the file loader, folder pages, link colours, drops and the file dialog.
// Suffixes are compared without regard to case; the content plays no part, so
// asking never opens a file.

// ".md", ".markdown", ".mdown", ".mkd", ".mkdn", ".mdwn" at the end of a name,
// a path or an address.
bool isMarkdownFileName(QStringView name);
// A Markdown file name, or ".txt" / ".text": what folder pages list.
bool isDocumentFileName(QStringView name);
// "*.md", "*.markdown"... and "*.txt", "*.text", for a file dialog's filter.
QStringList documentFileNamePatterns();
