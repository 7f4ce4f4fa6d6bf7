#pragma once

#include <QByteArrayView>
#include <QString>

struct FetchResult;

// The one form of every error page, shared by the loading service and the
// browser screen so that both produce the same text for the same failure.
// The details go verbatim into a fenced code block: no escaping, no trimming.
QString getErrorMarkdown(const QString& title, const QString& details);

// A document's title: the text of the first line that is "#" followed by white
// space (anywhere, code blocks included), trimmed; "Page" when there is none.
QString extractTitle(QByteArrayView utf8);

// An error page as a load result: `isMarkdown` true, "text/markdown", at `url`.
FetchResult errorPageResult(const QString& title, const QString& details, const QString& url);

// What a document or file over the size cap is told: "The document is too
// large to show (more than 64 MiB)".
QString tooLargeMessage(qint64 maxBytes);
