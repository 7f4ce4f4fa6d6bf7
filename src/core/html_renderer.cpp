/*
 * Turns pieces of HTML into calls on a sink that opens and closes blocks, styles, links and
 * tables. A piece may leave elements open, so render parses each new piece behind the start tags
 * kept in m_open, walks the tree and stores what is still open afterwards. renderInline filters
 * single tags before they reach render, while closeInline, closeOpenedDeeperThan and finish end
 * elements that got no end tag. m_busy turns away calls that come back from the sink while it is
 * being driven.
 */
#include "html_renderer.h"

#include <gumbo.h>

#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace {

using Opened = HtmlRenderer::Opened;
using Block = HtmlSink::Block;
using Style = HtmlSink::Style;

// A start tag longer than this is not carried into the next piece of HTML;
// the element still closes properly, only its attributes are forgotten.
constexpr qsizetype maxCarriedTagBytes = 4096;

// Gumbo gives templates a node type of their own, but both types keep their data in v.element.
bool isElement(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

// Elements that vanish together with everything inside them.
bool isDropped(const GumboElement& element) {
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return true; // inline SVG and MathML
    // Without this list, the text inside a script, style or select element would reach the sink as
    // ordinary text.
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
    // An element the parser added by itself has no original tag to read a name from.
    if (element.tag != GUMBO_TAG_UNKNOWN || !element.original_tag.data)
        return false;
    // Works on a copy because the call narrows the piece from the whole tag to its name.
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    return QByteArrayView(name.data, qsizetype(name.length)).compare("picture", Qt::CaseInsensitive) == 0;
}

// These elements never get an end tag, so a missing one must not count as left open, nor the tag
// as a level of nesting.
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

// A missing attribute and an empty one both come back as an empty string; where the difference
// matters, the attribute itself has to be looked up.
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

// Accepts "120" and "120px". Percentages, zero, negative numbers and anything above 16000 give no
// value, as if the attribute were absent.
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

HtmlImage imageOf(const GumboElement& img) {
    HtmlImage image;
    image.source = attribute(img, "src");
    image.altText = attribute(img, "alt");
    image.title = attribute(img, "title");
    image.width = pixels(img, "width");
    image.height = pixels(img, "height");
    return image;
}

// The first address of a srcset: "a.png 1x, b.png 2x" gives "a.png".
QString firstSource(const QString& srcset) {
    const QString first = srcset.section(u',', 0, 0).trimmed();
    return first.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

// <picture>: the source meant for a light scheme, else the inner <img>.
std::optional<HtmlImage> pictureImage(const GumboElement& picture) {
    // Looks at direct children only. The first light source wins over the address of the <img>,
    // which still supplies the alternative text, title and size.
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
    if (!lightSource.isEmpty()) {
        // A light source without any <img> still makes an image, with nothing but its address.
        if (!image)
            image.emplace();
        image->source = lightSource;
    }
    return image;
}

// Shrinks each run of blanks to one space, so "a \n b" becomes "a b". A non-breaking space is not
// in the list and stays. One blank at the end survives, as it may separate this text from the
// next.
QString collapsedWhitespace(const char* text, bool trimStart) {
    const QString raw = QString::fromUtf8(text);
    QString out;
    out.reserve(raw.size());
    // Pretending that a blank came before makes leading blanks vanish.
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

// Null when the tree has no body; render then draws nothing but still settles the open elements.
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

} // namespace

HtmlRenderer::HtmlRenderer(HtmlSink& sink) : m_sink(sink) {}

// A block skips the filters for hidden and picture tags in renderInline and goes straight to the
// parser.
void HtmlRenderer::renderBlock(QByteArrayView html) { render(html, false); }

namespace {

// The lower-case name of the start or end tag `html` begins with.
QByteArray tagName(QByteArrayView html, bool* closing) {
    // Expects "<" as the first byte. "</Picture>" sets closing and gives "picture".
    qsizetype i = 1;
    *closing = html.size() > 1 && html[1] == '/';
    if (*closing)
        ++i;
    const qsizetype start = i;
    while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-'))
        ++i;
    return html.sliced(start, i - start).toByteArray().toLower();
}

// Inline tags arrive singly, so the parser may never see a hidden element whole and isDropped
// alone is not enough. "svg" and "math" correspond to the namespace test there. The name must
// already be in lower case.
bool hidesContent(const QByteArray& name) {
    static const char* const names[] = {"script", "style",    "iframe",   "object",   "embed",
                                        "form",   "template", "noscript", "textarea", "select",
                                        "title",  "audio",    "video",    "svg",      "math"};
    return std::any_of(std::begin(names), std::end(names), [&name](const char* n) { return name == n; });
}

constexpr qsizetype maxPictureBytes = 64 * 1024;

// The parser checks the open elements for each new one, so nesting costs the
// square of its depth. Tags nested deeper than anyone reads are left out
// before parsing; their text stays.
constexpr int maxNestingDepth = 256;

// Scans the tags without building a tree and copies everything except those beyond the limit.
// `copied` marks the end of what has been dealt with, so text between dropped tags is carried
// over.
QByteArray withNestingLimited(QByteArrayView html) {
    QByteArray out;
    int depth = 0;
    qsizetype copied = 0;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while ((i = html.indexOf('<', i)) >= 0 && i + 1 < n) {
        // Tags inside a comment do not nest. A comment without an end takes up the rest of the
        // input.
        if (html.sliced(i).startsWith("<!--")) {
            const qsizetype end = html.indexOf("-->", i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const bool closing = html[i + 1] == '/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        // A "<" with no letter after it, as in "a < b" or a declaration, is not a tag.
        if (nameStart >= n || !std::isalpha(static_cast<unsigned char>(html[nameStart]))) {
            ++i;
            continue;
        }
        // The tag ends at the first ">" outside quotes.
        qsizetype end = nameStart;
        // Keeps a ">" inside an attribute, as in title="a > b", from ending the tag early.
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
        // An unfinished tag at the end is copied unchanged.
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
            // An end tag is judged before the depth falls and a start tag after it rises, so both
            // tags of a pair share one fate. The 257th nested start tag raises the depth to 257
            // and is dropped; its end tag sees 257, is dropped too and brings the depth back to
            // 256.
            drop = depth > maxNestingDepth;
            // A stray end tag must not push the depth below zero, or later tags could nest deeper
            // than the limit.
            depth = std::max(0, depth - 1);
        } else if (!selfContained) {
            drop = ++depth > maxNestingDepth;
        }
        if (drop) {
            // Space is reserved only once something is dropped; the usual input needs no second
            // buffer.
            if (out.isEmpty())
                out.reserve(n);
            out.append(html.sliced(copied, i - copied));
            copied = end + 1;
        }
        i = end + 1;
    }
    // A dropped tag always moves `copied` past zero, so zero means the input is unchanged.
    if (copied == 0)
        return html.toByteArray();
    out.append(html.sliced(copied));
    return out;
}

} // namespace

void HtmlRenderer::renderInline(QByteArrayView html) {
    bool closing = false;
    // Text, comments and declarations get an empty name, which matches none of the cases below.
    const QByteArray name = html.startsWith('<') && !html.startsWith("<!") ? tagName(html, &closing) : QByteArray();
    // While an element is hidden, each piece is swallowed up to and including the end tag of that
    // name.
    if (!m_hiddenUntil.isEmpty()) {
        if (closing && name == m_hiddenUntil)
            m_hiddenUntil.clear();
        return;
    }
    if (!closing && hidesContent(name)) {
        m_hiddenUntil = name;
        return;
    }
    // A <picture> arrives as separate tags; it is chosen from as a whole.
    if (!m_pictureParts.isEmpty() || (!closing && name == "picture")) {
        m_pictureParts.append(html.data(), html.size());
        // A picture whose end tag never comes is rendered once it exceeds the size limit, so the
        // buffer cannot keep growing.
        if ((closing && name == "picture") || m_pictureParts.size() > maxPictureBytes) {
            // Empties the buffer first, so that the next piece is not taken for part of this
            // picture.
            const QByteArray picture = std::exchange(m_pictureParts, {});
            render(picture, true);
        }
        return;
    }
    render(html, true);
}

// Undoes in the sink exactly what `opened` records, which may differ from the tag: a table nested
// too deeply was opened as a division and is closed as one.
void HtmlRenderer::close(const Opened& opened) {
    switch (opened.kind) {
    case Opened::Kind::nothing:
        break;
    case Opened::Kind::block:
        m_sink.closeBlock(opened.block);
        break;
    case Opened::Kind::style:
        m_sink.setStyle(opened.style, false);
        break;
    case Opened::Kind::link:
        m_sink.closeHtmlLink();
        break;
    case Opened::Kind::details:
        m_sink.closeDetails();
        break;
    case Opened::Kind::summary:
        m_sink.closeSummary();
        break;
    case Opened::Kind::table:
        // Must match the increment made on opening, or later tables would be flattened too early.
        --m_tableDepth;
        m_sink.closeTable();
        break;
    case Opened::Kind::row:
        m_sink.closeRow();
        break;
    case Opened::Kind::cell:
        m_sink.closeCell();
        break;
    case Opened::Kind::flatRow:
        m_sink.closeBlock(Block::division);
        break;
    case Opened::Kind::flatCell:
        // Keeps the texts of neighbouring flat cells apart: "a" and "b" read "a b". At the start
        // of a line no space is needed.
        if (!m_sink.atLineStart())
            m_sink.text(QStringLiteral(" "));
        break;
    }
}

// Closes the element at `index` and all opened after it, innermost first. An index at the end,
// which the searches below give when nothing matches, does nothing.
void HtmlRenderer::closeFrom(size_t index) {
    if (m_busy || index >= m_open.size())
        return;
    m_busy = true;
    // The elements leave m_open before the sink is called, so the list never names one that is
    // already being closed.
    std::vector<OpenElement> closing(m_open.begin() + qsizetype(index), m_open.end());
    m_open.resize(index);
    for (auto it = closing.rbegin(); it != closing.rend(); ++it)
        close(it->opened);
    m_busy = false;
}

// Ends everything that inline HTML left behind. A picture still being collected is rendered first,
// as that can change which elements are open.
void HtmlRenderer::closeInline() {
    m_hiddenUntil.clear();
    if (!m_pictureParts.isEmpty() && !m_busy)
        render(std::exchange(m_pictureParts, {}), true);
    // Closing starts at the first inline element and includes whatever was opened inside it, block
    // elements too.
    const auto first = std::find_if(m_open.begin(), m_open.end(), [](const OpenElement& e) { return e.fromInline; });
    closeFrom(size_t(first - m_open.begin()));
}

// Each element remembers how deep the sink's containers were when its piece began. With 2 passed
// in, the first element recorded at 3 or more is closed, along with all that follow it.
void HtmlRenderer::closeOpenedDeeperThan(int containerDepth) {
    const auto first = std::find_if(m_open.begin(), m_open.end(), [containerDepth](const OpenElement& e) {
        return e.containerDepth > containerDepth;
    });
    closeFrom(size_t(first - m_open.begin()));
}

void HtmlRenderer::finish() { closeFrom(0); }

void HtmlRenderer::render(QByteArrayView html, bool fromInline) {
    if (m_busy)
        return;
    m_busy = true;

    // The elements still open are written in front, so that the parser sees
    // this piece where it stands in the document.
    QByteArray source;
    // Where each start tag begins in the source: "<div>" and "<b>" give 0 and 5, with a prefix
    // size of 8. This is how enter recognises elements that are already open.
    std::vector<qsizetype> prefixOffsets;
    for (const OpenElement& e : m_open) {
        prefixOffsets.push_back(source.size());
        source += e.startTag;
    }
    const qsizetype prefixSize = source.size();
    // Only the new piece is thinned out; changing the prefix would invalidate the offsets.
    source.append(withNestingLimited(html));

    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    // The tree points into `source` for its original tags, so `source` must stay unchanged until
    // the tree is destroyed.
    GumboOutput* output = gumbo_parse_with_options(&options, source.constData(), size_t(source.size()));
    const GumboNode* body = bodyOf(output);

    // The chain of last children that the piece left without an end tag: these
    // stay open for what follows.
    std::unordered_set<const GumboNode*> spine;
    // Follows the last child down from the body and stops at the first one that has an end tag, is
    // void or is never entered. In "<div><b>x</b>" only the div is on the chain.
    for (const GumboNode* node = body; node;) {
        const GumboVector& children = node->v.element.children;
        if (children.length == 0)
            break;
        const auto* last = static_cast<const GumboNode*>(children.data[children.length - 1]);
        if (!isElement(last) || isDropped(last->v.element) || isVoid(last->v.element.tag) ||
            last->v.element.original_end_tag.length > 0 || isPicture(last->v.element))
            break;
        spine.insert(last);
        node = last;
    }

    std::vector<OpenElement> carried;
    // Marks which elements of m_open turn up in the new tree; the rest are closed at the end.
    std::vector<bool> visited(m_open.size(), false);
    // Read once, before this piece opens anything, so all elements it carries get the same depth.
    const int depth = m_sink.containerDepth();

    // An explicit stack replaces recursion, so deep trees do not use up the call stack. `next` is
    // the index of the child to visit next.
    struct Frame {
        const GumboNode* node;
        unsigned next = 0;
        Opened opened;
        bool carried = false;
        bool preformatted = false;
    };
    std::vector<Frame> stack;
    int preformatted = 0;

    const auto enter = [&](const GumboNode* node) {
        const GumboElement& e = node->v.element;
        Frame frame{node};
        // Elements the parser adds itself, such as a <tbody>, have no original tag; they get -1
        // and count as new.
        const qsizetype offset = e.original_tag.data ? e.original_tag.data - source.constData() : -1;
        if (offset >= 0 && offset < prefixSize) {
            // Opened by an earlier piece: already open in the sink.
            const auto found = std::lower_bound(prefixOffsets.begin(), prefixOffsets.end(), offset);
            if (found != prefixOffsets.end() && *found == offset) {
                const size_t index = size_t(found - prefixOffsets.begin());
                visited[index] = true;
                frame.opened = m_open[index].opened;
                // If still unclosed, the old record is passed on with its first depth and origin.
                // Otherwise this piece ended the element, and leave closes it in the sink.
                if (spine.count(node) && int(carried.size()) < maxCarriedElements) {
                    frame.carried = true;
                    carried.push_back(m_open[index]);
                }
            }
            // The sink is not told again, but text in this piece must still be treated as
            // preformatted.
            frame.preformatted = e.tag == GUMBO_TAG_PRE;
            preformatted += frame.preformatted;
            stack.push_back(frame);
            return;
        }

        // The anchor is sent before the element opens.
        const QString id = attribute(e, "id");
        if (!id.isEmpty())
            m_sink.anchor(id);
        Opened& opened = frame.opened;
        const auto block = [&](Block b, int level = 0) {
            opened.kind = Opened::Kind::block;
            opened.block = b;
            m_sink.openBlock(b, alignmentOf(e), level);
        };
        const auto style = [&](Style s) {
            opened.kind = Opened::Kind::style;
            opened.style = s;
            m_sink.setStyle(s, true);
        };
        switch (e.tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_FIGCAPTION:
            block(Block::paragraph);
            break;
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DD:
            block(Block::division);
            break;
        case GUMBO_TAG_CENTER:
            // The alignment comes from the tag itself, so an align attribute is not consulted
            // here.
            opened.kind = Opened::Kind::block;
            opened.block = Block::division;
            m_sink.openBlock(Block::division, Qt::AlignHCenter, 0);
            break;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
            // Relies on the heading tags being consecutive: H3 lies two after H1, which gives
            // level 3.
            block(Block::heading, 1 + int(e.tag) - int(GUMBO_TAG_H1));
            break;
        case GUMBO_TAG_BLOCKQUOTE:
            block(Block::quote);
            break;
        case GUMBO_TAG_UL:
        case GUMBO_TAG_MENU:
            block(Block::bulletList);
            break;
        case GUMBO_TAG_OL:
            block(Block::numberedList);
            break;
        case GUMBO_TAG_LI:
            block(Block::listItem);
            break;
        case GUMBO_TAG_PRE:
            block(Block::preformatted);
            // Counted rather than flagged, since an outer <pre> must stay in force when an inner
            // one ends.
            frame.preformatted = true;
            ++preformatted;
            break;
        case GUMBO_TAG_B:
        case GUMBO_TAG_STRONG:
            style(Style::strong);
            break;
        case GUMBO_TAG_I:
        case GUMBO_TAG_EM:
        case GUMBO_TAG_CITE:
        case GUMBO_TAG_DFN:
        case GUMBO_TAG_VAR:
            style(Style::emphasis);
            break;
        case GUMBO_TAG_S:
        case GUMBO_TAG_DEL:
        case GUMBO_TAG_STRIKE:
            style(Style::strikethrough);
            break;
        case GUMBO_TAG_CODE:
        case GUMBO_TAG_TT:
        case GUMBO_TAG_SAMP:
            style(Style::code);
            break;
        case GUMBO_TAG_KBD:
            style(Style::keyboard);
            break;
        case GUMBO_TAG_SUB:
            style(Style::subscript);
            break;
        case GUMBO_TAG_SUP:
            style(Style::superscript);
            break;
        case GUMBO_TAG_MARK:
            style(Style::mark);
            break;
        case GUMBO_TAG_INS:
        case GUMBO_TAG_U:
            style(Style::underline);
            break;
        case GUMBO_TAG_A: {
            const QString name = attribute(e, "name");
            // Avoids reporting the same anchor twice when id and name agree.
            if (!name.isEmpty() && name != id)
                m_sink.anchor(name);
            // Tests for presence, not content: an empty href still opens a link, while an <a>
            // without one is only an anchor.
            if (gumbo_get_attribute(&e.attributes, "href")) {
                opened.kind = Opened::Kind::link;
                m_sink.openHtmlLink(attribute(e, "href"));
            }
            break;
        }
        case GUMBO_TAG_DETAILS:
            opened.kind = Opened::Kind::details;
            m_sink.openDetails();
            break;
        case GUMBO_TAG_SUMMARY:
            opened.kind = Opened::Kind::summary;
            m_sink.openSummary();
            break;
        case GUMBO_TAG_TABLE:
            // Tables nested past the limit become divisions, and their rows and cells are then
            // flattened to match.
            if (m_tableDepth < maxTableDepth) {
                ++m_tableDepth;
                opened.kind = Opened::Kind::table;
                m_sink.openTable();
            } else {
                block(Block::division);
            }
            break;
        case GUMBO_TAG_TR: {
            // A row belongs to the innermost table around it, laid out as a
            // table or flattened.
            const auto table = std::find_if(stack.rbegin(), stack.rend(),
                                            [](const Frame& f) { return f.node->v.element.tag == GUMBO_TAG_TABLE; });
            // A table from an earlier piece is on the stack too, with the kind it was first opened
            // as, so its rows can arrive in later pieces.
            if (table != stack.rend() && table->opened.kind == Opened::Kind::table) {
                opened.kind = Opened::Kind::row;
                m_sink.openRow();
                break;
            }
            opened.kind = Opened::Kind::flatRow;
            m_sink.openBlock(Block::division, {}, 0);
            break;
        }
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH: {
            // The frame on top is the parent. A cell is laid out as one only directly inside a
            // real row.
            const bool inRow = !stack.empty() && stack.back().opened.kind == Opened::Kind::row;
            if (inRow) {
                opened.kind = Opened::Kind::cell;
                m_sink.openCell(e.tag == GUMBO_TAG_TH, alignmentOf(e));
            } else {
                opened.kind = Opened::Kind::flatCell;
                if (e.tag == GUMBO_TAG_TH) {
                    // Shown bold by the strong style the flat cell adds.
                    opened.kind = Opened::Kind::style;
                    opened.style = Style::strong;
                    m_sink.setStyle(Style::strong, true);
                }
            }
            break;
        }
        default:
            break;
        }
        // Beyond the maximum, an element is not carried and leave closes it as usual.
        if (spine.count(node) && int(carried.size()) < maxCarriedElements) {
            frame.carried = true;
            const QByteArray tag(e.original_tag.data, qsizetype(e.original_tag.length));
            const QByteArray name(gumbo_normalized_tagname(e.tag));
            OpenElement open;
            // The original tag keeps the attributes for the next parse. The fallbacks ensure that
            // some tag is written for each element, so that no two share an offset in the prefix.
            open.startTag = tag.size() <= maxCarriedTagBytes && tag.startsWith('<')
                                ? tag
                                : (name.isEmpty() ? QByteArray("<span>") : "<" + name + ">");
            open.opened = opened;
            open.containerDepth = depth;
            open.fromInline = fromInline;
            carried.push_back(open);
        }
        stack.push_back(frame);
    };

    const auto leave = [&](const Frame& frame) {
        preformatted -= frame.preformatted;
        // A carried element stays open in the sink; m_open takes over the duty to close it.
        if (!frame.carried)
            close(frame.opened);
    };

    const auto leaf = [&](const GumboNode* node) {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            const char* text = node->v.text.text;
            if (preformatted > 0) {
                // Line feeds become explicit breaks: "a\n\nb" sends "a", two breaks and "b".
                const QStringList lines = QString::fromUtf8(text).split(u'\n');
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (i > 0)
                        m_sink.lineBreak();
                    if (!lines[i].isEmpty())
                        m_sink.text(lines[i]);
                }
                break;
            }
            // Asking the sink whether a line has just begun drops indentation in the HTML source,
            // but keeps the blank between two words in separate elements.
            const QString collapsed = collapsedWhitespace(text, m_sink.atLineStart());
            if (!collapsed.isEmpty())
                m_sink.text(collapsed);
            break;
        }
        default:
            break; // comments and the document type
        }
    };

    if (body) {
        stack.push_back(Frame{body});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboVector& children = top.node->v.element.children;
            if (top.next >= children.length) {
                // Copied because pop_back destroys the frame that `top` refers to.
                const Frame done = top;
                stack.pop_back();
                // The body is only the starting point; it was never opened in the sink.
                if (done.node != body)
                    leave(done);
                continue;
            }
            // The index moves on before the child is entered, because enter pushes to the stack
            // and may invalidate `top`.
            const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
            if (!isElement(child)) {
                leaf(child);
                continue;
            }
            const GumboElement& e = child->v.element;
            // Skipping the element here leaves out its children as well, since only entered
            // elements are walked.
            if (isDropped(e))
                continue;
            if (e.tag == GUMBO_TAG_IMG) {
                m_sink.image(imageOf(e));
                continue;
            }
            if (isPicture(e)) {
                if (const std::optional<HtmlImage> image = pictureImage(e))
                    m_sink.image(*image);
                continue;
            }
            if (e.tag == GUMBO_TAG_BR) {
                m_sink.lineBreak();
                continue;
            }
            if (e.tag == GUMBO_TAG_HR) {
                m_sink.rule();
                continue;
            }
            // What remains, such as <wbr> or a stray <source>, has nothing to show.
            if (isVoid(e.tag))
                continue;
            enter(child);
        }
    }
    // From here on no node may be touched. The carried elements are unaffected, because they hold
    // copies of their tags.
    gumbo_destroy_output(&options, output);

    // Elements of earlier pieces that this one no longer holds: closed by now.
    std::vector<OpenElement> previous = std::move(m_open);
    // Runs backwards so that inner elements close before the ones around them.
    for (size_t i = previous.size(); i-- > 0;) {
        if (!visited[i])
            close(previous[i].opened);
    }
    // Replaces the list only after the last close, while m_busy still blocks calls from the sink.
    m_open = std::move(carried);
    m_busy = false;
}
