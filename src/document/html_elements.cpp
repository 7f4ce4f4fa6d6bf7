/*
 * Works on HTML at three stages. withSwallowingTagsAsText and withNestingLimited rewrite the raw
 * bytes ahead of the Gumbo parser; bodyOf, isDropped, styleOf, imageOf and their neighbours read
 * the tree it builds; readPlainTag and tagName look at a single tag without building a tree. Node
 * pointers and views stay owned by the caller's parse output or buffer, while strings and the
 * rewritten HTML are copies.
 */
#include "html_elements.h"

#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstring>

namespace html_elements {

// A template node keeps its data in the same `v.element` member as an ordinary element, so callers
// may read that member after this returns true.
bool isElement(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

bool isDropped(const GumboElement& element) {
    // The tag number alone would not tell: an <a> inside an SVG carries the same one as an HTML
    // link.
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return true; // inline SVG and MathML
    switch (element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_APPLET:
        return true;
    default:
        return false;
    }
}

// Gumbo predates <picture> and gives it no tag of its own.
bool isPicture(const GumboElement& element) {
    // An element the parser inserted by itself has no original text, so there is no name to read.
    if (element.tag != GUMBO_TAG_UNKNOWN || !element.original_tag.data)
        return false;
    GumboStringPiece name = element.original_tag;
    // This shortens the piece in place from "<picture class=x>" to "picture", hence the copy: the
    // element is const and keeps its full text.
    gumbo_tag_from_original_text(&name);
    return QByteArrayView(name.data, qsizetype(name.length)).compare("picture", Qt::CaseInsensitive) == 0;
}

// Elements that have no content and no closing tag. withNestingLimited relies on this list: a <br>
// counted as open would never be closed, and a long page of them would reach the limit.
bool isVoid(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// A missing attribute and a blank one both give an empty string, so callers cannot tell them apart
// here.
QString attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
    return a ? QString::fromUtf8(a->value).trimmed() : QString();
}

Qt::Alignment alignmentOf(const GumboElement& element) {
    const QString align = attribute(element, "align").toLower();
    if (align == u"center" || align == u"middle")
        return Qt::AlignHCenter;
    if (align == u"right")
        return Qt::AlignRight;
    if (align == u"left")
        return Qt::AlignLeft;
    if (align == u"justify")
        return Qt::AlignJustify;
    return {};
}

namespace {

// "120" and "120px" give 120. "50%" is no number and gives nothing, as do zero, negative values
// and anything above 16000.
std::optional<int> pixels(const GumboElement& element, const char* name) {
    QString value = attribute(element, name);
    if (value.endsWith(u"px"))
        value.chop(2);
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n <= 0 || n > 16000)
        return std::nullopt;
    return n;
}

} // namespace

HtmlImage imageOf(const GumboElement& img) {
    HtmlImage image;
    image.source = attribute(img, "src");
    image.altText = attribute(img, "alt");
    image.title = attribute(img, "title");
    image.width = pixels(img, "width");
    image.height = pixels(img, "height");
    // Only the two sides make an image float; "center" and "justify" leave floatSide as it was.
    if (const Qt::Alignment side = alignmentOf(img); side == Qt::AlignLeft || side == Qt::AlignRight)
        image.floatSide = side;
    return image;
}

namespace {

// The first address of a srcset: "a.png 1x, b.png 2x" gives "a.png".
QString firstSource(const QString& srcset) {
    const QString first = srcset.section(u',', 0, 0).trimmed();
    return first.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

} // namespace

// Looks at direct children only. The last <img> counts, but the first light-scheme <source> with a
// usable srcset; nothing comes back if there is neither.
std::optional<HtmlImage> pictureImage(const GumboElement& picture) {
    std::optional<HtmlImage> image;
    QString lightSource;
    for (unsigned i = 0; i < picture.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(picture.children.data[i]);
        if (!isElement(child))
            continue;
        const GumboElement& e = child->v.element;
        if (e.tag == GUMBO_TAG_IMG)
            image = imageOf(e);
        else if (e.tag == GUMBO_TAG_SOURCE && lightSource.isEmpty() &&
                 attribute(e, "media").contains(u"prefers-color-scheme: light"))
            lightSource = firstSource(attribute(e, "srcset"));
    }
    // Done after the loop, so the order of the children does not matter. Only the address is
    // replaced: an <img> of width 120 with source "d.png" and a light source "l.png 2x" gives
    // "l.png", still 120 wide with its own alt text.
    if (!lightSource.isEmpty()) {
        if (!image)
            image.emplace();
        image->source = lightSource;
    }
    return image;
}

// Tags without a style of their own give nullopt, which is not an error.
std::optional<HtmlSink::Style> styleOf(GumboTag tag) {
    using Style = HtmlSink::Style;
    switch (tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
        return Style::strong;
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_VAR:
        return Style::emphasis;
    case GUMBO_TAG_S:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_STRIKE:
        return Style::strikethrough;
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_SAMP:
        return Style::code;
    case GUMBO_TAG_KBD:
        return Style::keyboard;
    case GUMBO_TAG_SUB:
        return Style::subscript;
    case GUMBO_TAG_SUP:
        return Style::superscript;
    case GUMBO_TAG_MARK:
        return Style::mark;
    case GUMBO_TAG_INS:
    case GUMBO_TAG_U:
        return Style::underline;
    default:
        return std::nullopt;
    }
}

namespace {

// Exactly the five characters HTML counts as space. std::isspace would add the vertical tab and
// depend on the locale.
bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

} // namespace

// Reads one start or end tag by a narrow grammar and gives nullopt for what does not fit, instead
// of repairing it as an HTML parser would. `i` moves forward through name, attributes and values.
std::optional<PlainTag> readPlainTag(QByteArrayView html) {
    const qsizetype n = html.size();
    if (n < 3 || html[0] != '<' || html[n - 1] != '>')
        return std::nullopt;
    PlainTag tag;
    tag.closing = html[1] == '/';
    qsizetype i = tag.closing ? 2 : 1;
    const qsizetype nameStart = i;
    while (i < n && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-'))
        ++i;
    // The name has to begin with a letter, which turns away "<!-- -->", "<?x>" and "<1>".
    if (i == nameStart || !std::isalpha(static_cast<unsigned char>(html[nameStart])))
        return std::nullopt;
    // A name Gumbo does not know is not refused; it gets GUMBO_TAG_UNKNOWN.
    tag.tag = gumbo_tagn_enum(html.data() + nameStart, unsigned(i - nameStart));
    // Index of the final ">", which the loops below must not pass.
    const qsizetype end = n - 1;
    while (true) {
        while (i < end && isHtmlSpace(html[i]))
            ++i;
        if (i == end)
            break;
        // A closing tag may hold blanks after its name, but no attributes.
        if (tag.closing)
            return std::nullopt;
        // A slash is accepted only directly before the final ">", as in "<br/>" or "<br />".
        if (html[i] == '/' && i + 1 == end)
            break;
        const qsizetype attributeStart = i;
        while (i < end && !isHtmlSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/' &&
               html[i] != '"' && html[i] != '\'' && html[i] != '<')
            ++i;
        // No progress means a character that cannot begin a name, such as "=", a quote or a slash
        // in the middle. Without this return the loop would never end.
        if (i == attributeStart)
            return std::nullopt;
        // Lower-cased here, so hasAttribute and attribute must be asked with lower-case names.
        QByteArray name = html.sliced(attributeStart, i - attributeStart).toByteArray().toLower();
        while (i < end && isHtmlSpace(html[i]))
            ++i;
        QByteArray value;
        if (i < end && html[i] == '=') {
            ++i;
            while (i < end && isHtmlSpace(html[i]))
                ++i;
            if (i < end && (html[i] == '"' || html[i] == '\'')) {
                const qsizetype close = html.indexOf(html[i], i + 1);
                if (close < 0 || close >= end)
                    return std::nullopt;
                value = html.sliced(i + 1, close - i - 1).toByteArray();
                i = close + 1;
                // A blank or slash has to follow the closing quote: a="1"b="2" is refused.
                if (i < end && !isHtmlSpace(html[i]) && html[i] != '/')
                    return std::nullopt;
            } else {
                const qsizetype valueStart = i;
                // Unquoted values run to the next blank, as in HTML, so a slash before the ">"
                // belongs to them: <a href=x/> has the value "x/".
                while (i < end && !isHtmlSpace(html[i]))
                    ++i;
                if (i == valueStart)
                    return std::nullopt;
                value = html.sliced(valueStart, i - valueStart).toByteArray();
                if (value.contains('"') || value.contains('\'') || value.contains('<') || value.contains('=') ||
                    value.contains('`'))
                    return std::nullopt;
            }
            // Character references are not decoded here, so a value with "&" is refused rather
            // than returned undecoded.
            if (value.contains('&') || value.contains('\0'))
                return std::nullopt;
        }
        // Duplicates are all kept in order; lookups stop at the first, which is also the one HTML
        // honours. An attribute without "=" gets an empty value.
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    tag.text = html.toByteArray();
    return tag;
}

// Tells an attribute without a value, such as "open", from one that is absent; attribute() returns
// an empty string for both.
bool PlainTag::hasAttribute(QByteArrayView name) const {
    return std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
}

QString PlainTag::attribute(QByteArrayView name) const {
    const auto found =
        std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
    return found == attributes.end() ? QString() : QString::fromUtf8(found->second).trimmed();
}

QString collapsedWhitespace(const char* text, bool trimStart) {
    const QString raw = QString::fromUtf8(text);
    QString out;
    out.reserve(raw.size());
    // Starting as if a space had just been written drops leading ones. " a \n b " gives "a b "
    // with trimStart and " a b " without; a trailing space is kept, and no-break spaces are left
    // alone.
    bool space = trimStart;
    for (const QChar c : raw) {
        if (c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\f') {
            if (!space)
                out += u' ';
            space = true;
        } else {
            out += c;
            space = false;
        }
    }
    return out;
}

// Returns null when the root has no <body>, as in a frameset page. The node belongs to `output`
// and must not be used after that is destroyed.
const GumboNode* bodyOf(const GumboOutput* output) {
    const GumboNode* root = output->root;
    if (!root || !isElement(root))
        return nullptr;
    const GumboVector& children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isElement(child) && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

QByteArray tagName(QByteArrayView html, bool* closing) {
    // The first byte is taken to be "<" without a look, so `html` must not be empty. Where no name
    // follows, as in "<!--", the result is empty.
    qsizetype i = 1;
    *closing = html.size() > 1 && html[1] == '/';
    if (*closing)
        ++i;
    const qsizetype start = i;
    while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-'))
        ++i;
    return html.sliced(start, i - start).toByteArray().toLower();
}

bool hidesContent(const QByteArray& name) {
    static const char* const names[] = {"script", "style",    "iframe",   "object",   "embed",
                                        "form",   "template", "noscript", "textarea", "select",
                                        "title",  "audio",    "video",    "svg",      "math"};
    // Compared exactly, so the name must be in lower case, as tagName returns it.
    return std::any_of(std::begin(names), std::end(names), [&name](const char* n) { return name == n; });
}

namespace {

// The parser checks the open elements for each new one, so nesting costs the
// square of its depth. Tags nested deeper than anyone reads are left out
// before parsing; their text stays.
constexpr int maxNestingDepth = 256;

} // namespace

// <plaintext> makes a parser take all the rest as text, and <xmp> all up to its closing tag.
// Escaping their "<" keeps the markup after them working: "<xmp><b>x</b>" becomes
// "&lt;xmp><b>x</b>".
QByteArray withSwallowingTagsAsText(QByteArrayView html) {
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype i = html.indexOf('<'); i >= 0 && i + 1 < html.size(); i = html.indexOf('<', i + 1)) {
        const qsizetype name = i + (html[i + 1] == '/' ? 2 : 1);
        bool swallowing = false;
        for (const QByteArrayView tag : {QByteArrayView("xmp"), QByteArrayView("plaintext")}) {
            const qsizetype end = name + tag.size();
            // The name must end here too, so that "<xmpl>" is left alone.
            if (end <= html.size() && html.sliced(name, tag.size()).compare(tag, Qt::CaseInsensitive) == 0 &&
                (end == html.size() || html[end] == '>' || html[end] == '/' || isHtmlSpace(html[end])))
                swallowing = true;
        }
        if (!swallowing)
            continue;
        out.append(html.sliced(copied, i - copied));
        out.append("&lt;");
        // Only the "<" is skipped; the name and the rest are copied with the next piece.
        copied = i + 1;
    }
    // Each replacement sets `copied` to at least 1, so 0 means that nothing changed.
    if (copied == 0)
        return html.toByteArray();
    out.append(html.sliced(copied));
    return out;
}

// Counts open tags without matching their names, and cuts out those beyond maxNestingDepth
// together with as many closing ones. Text, comments and shallower tags are copied unchanged.
QByteArray withNestingLimited(QByteArrayView html) {
    QByteArray out;
    int depth = 0;
    qsizetype copied = 0;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while ((i = html.indexOf('<', i)) >= 0 && i + 1 < n) {
        if (html.sliced(i).startsWith("<!--")) {
            const qsizetype end = html.indexOf("-->", i + 4);
            // Tags inside a comment do not nest. One that is never closed takes the rest of the
            // text, which ends the loop.
            i = end < 0 ? n : end + 3;
            continue;
        }
        const bool closing = html[i + 1] == '/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        // A "<" without a name after it, as in "a < b", is text.
        if (nameStart >= n || !std::isalpha(static_cast<unsigned char>(html[nameStart]))) {
            ++i;
            continue;
        }
        // The tag ends at the first ">" outside quotes.
        qsizetype end = nameStart;
        char quote = 0;
        for (; end < n; ++end) {
            const char c = html[end];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // A tag that never ends leaves the remainder as it is.
        if (end >= n)
            break;
        qsizetype nameEnd = nameStart;
        while (nameEnd < end && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
            ++nameEnd;
        const QByteArray name = html.sliced(nameStart, nameEnd - nameStart).toByteArray();
        const GumboTag tag = gumbo_tagn_enum(name.constData(), unsigned(name.size()));
        const bool selfContained = isVoid(tag) || html[end - 1] == '/';
        bool drop = false;
        if (closing) {
            // Tested before the count goes down, so that pairs fall together: the 257th open tag
            // raises the depth to 257 and is dropped, and its closing tag meets 257 and is dropped
            // as well. The next closing tag meets 256 and stays.
            drop = depth > maxNestingDepth;
            // Stray closing tags must not push the count below zero, or later tags could nest
            // deeper than the limit unnoticed.
            depth = std::max(0, depth - 1);
        } else if (!selfContained) {
            drop = ++depth > maxNestingDepth;
        }
        if (drop) {
            if (out.isEmpty())
                out.reserve(n);
            // Copies what lies between the last dropped tag and this one, then moves `copied` past
            // the ">", so the tag goes and its text stays.
            out.append(html.sliced(copied, i - copied));
            copied = end + 1;
        }
        i = end + 1;
    }
    if (copied == 0)
        return html.toByteArray();
    out.append(html.sliced(copied));
    return out;
}

} // namespace html_elements
