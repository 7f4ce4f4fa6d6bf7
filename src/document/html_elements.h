#pragma once

#include "html_sink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <Qt>
#include <gumbo.h>
#include <optional>
#include <utility>
#include <vector>

// What the elements of a parsed piece of HTML say, read from gumbo's tree,
// and the checks made on HTML text before it is parsed.
namespace html_elements {

bool isElement(const GumboNode* node);
// Elements that vanish together with everything inside them.
bool isDropped(const GumboElement& element);
bool isPicture(const GumboElement& element);
bool isVoid(GumboTag tag);

// The attribute's value, trimmed; empty when it is missing.
QString attribute(const GumboElement& element, const char* name);
// The alignment an align attribute names; 0 for none.
Qt::Alignment alignmentOf(const GumboElement& element);
HtmlImage imageOf(const GumboElement& img);
// <picture>: the source meant for a light scheme, else the inner <img>.
std::optional<HtmlImage> pictureImage(const GumboElement& picture);
// Runs of HTML whitespace as one blank, none at the start when `trimStart`.
QString collapsedWhitespace(const char* text, bool trimStart);
const GumboNode* bodyOf(const GumboOutput* output);

// The text style a formatting element gives; none for other elements.
std::optional<HtmlSink::Style> styleOf(GumboTag tag);

// One start or end tag read without the parser: its attribute names in lower
// case, values as written (quotes removed).
struct PlainTag {
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    bool closing = false;
    QByteArray text;
    std::vector<std::pair<QByteArray, QByteArray>> attributes;

    // The attribute's value, trimmed; empty when it is missing. The first of a name counts.
    QString attribute(QByteArrayView name) const;
    bool hasAttribute(QByteArrayView name) const;
};
// `html` read as exactly one well-formed tag whose values need no decoding
// (no character references); nothing when it is anything else.
std::optional<PlainTag> readPlainTag(QByteArrayView html);

// The lower-case name of the start or end tag `html` begins with.
QByteArray tagName(QByteArrayView html, bool* closing);
// Whether an element of this name hides what follows it up to its end tag.
bool hidesContent(const QByteArray& name);
// `html` with the tags nested too deeply to be worth parsing left out.
// `html` with the tags of <xmp> and <plaintext> written as text, as
// GitHub's tag filter does: the parser would read all that follows them as
// text, end tags of other elements included.
QByteArray withSwallowingTagsAsText(QByteArrayView html);
QByteArray withNestingLimited(QByteArrayView html);

} // namespace html_elements
