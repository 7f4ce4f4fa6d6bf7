#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Media types and charsets: how a content type is read, what kind of content it
// names, and how a body in its charset becomes text. The loading service and
// the question about content that is not Markdown both go through here.

// What a content type names, as far as showing it is concerned. The tests are
// substring tests on the text as given (callers lower-case it when case must
// not matter); Markdown markers win over all others.
enum class ContentKind { Markdown, Html, Pdf, Image, Video, Audio, OtherApplication, Unknown };
ContentKind contentKindOf(const QString& contentType);

// The media type without parameters: the text before the first ";", trimmed.
QString mediaTypeEssence(const QString& contentType);

// Parses a media type (type "/" subtype, then ";"-separated token=value
// parameters, values as tokens or quoted strings). Returns false when the text
// is not well formed; otherwise sets `charset` to the "charset" parameter, if any.
bool parseMediaType(const QString& text, std::optional<QString>* charset);

// Whether fetched text is to be shown as Markdown: by its content type when it
// names a kind, else by the shape of the text; the address plays no part.
bool isLikelyMarkdown(const QByteArray& body, const QString& contentType, const QString& address);

// The description of a failed strict UTF-8 decoding.
QString utf8DecodeFailure();

// A web body as UTF-8, read by the charset of its content type (Latin-1 by
// default, and for every charset other than UTF-8 and US-ASCII). Empty, with
// `error` set, when the content type or the bytes are malformed.
std::optional<QByteArray> decodeBody(const QByteArray& body, const QString& contentType, bool hasContentType,
                                     QString* error);
