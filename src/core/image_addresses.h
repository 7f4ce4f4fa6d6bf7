#pragma once

#include <QString>

// Rewrites every Markdown image reference of `text` whose address is not
// absolute so that it points where the document at `baseUrl` says. A leading
// "WxH " size prefix of the alternative text is kept. The whole text is
// scanned, code blocks included; an image reference never spans lines.
QString processMarkdownImages(const QString& text, const QString& baseUrl);

// An image address resolved against the document's address. Understands
// asset://, file://, http:// and https:// bases; anything else, and any base
// that cannot be parsed, gives the address back unchanged.
QString resolveRelativeUrl(const QString& imageAddress, const QString& base);
