/*
 * Turns each piece of HTML into sink calls by one of two routes: a lone phrasing tag is pushed on
 * or popped off m_open directly, and other HTML is parsed by gumbo behind the start tags kept in
 * m_open. The walk over the parsed tree opens and closes elements in the sink, and those left
 * without an end tag become the new m_open. That list runs from outermost to innermost, so closing
 * works from its back. While render() or closeFrom() is at work m_busy is set, and a call that
 * leads back into them does nothing. Inline pieces may first be held back by m_hiddenUntil or
 * m_pictureParts.
 */
#include "html_renderer.h"

#include "html_elements.h"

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
using namespace html_elements;

// A start tag longer than this is not carried into the next piece of HTML;
// the element still closes properly, only its attributes are forgotten.
constexpr qsizetype maxCarriedTagBytes = 4096;

// An inline <picture> longer than this is rendered as far as it has come.
constexpr qsizetype maxPictureBytes = 64 * 1024;

// Elements that only wrap text: a tag of these is read without the parser.
bool isPhrasing(GumboTag tag) { return tag == GUMBO_TAG_SPAN || tag == GUMBO_TAG_A || styleOf(tag).has_value(); }

// Elements inside which the parser nests phrasing elements as written.
bool isPlainContext(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
        return true;
    default:
        return isPhrasing(tag);
    }
}

} // namespace

// The sink is kept by reference, so it has to outlive the renderer.
HtmlRenderer::HtmlRenderer(HtmlSink& sink) : m_sink(sink) {}

void HtmlRenderer::renderBlock(QByteArrayView html) { render(html, false); }

void HtmlRenderer::renderInline(QByteArrayView html) {
    bool closing = false;
    // Comments and other "<!" pieces get an empty name and count as not closing, so they can
    // neither end hiding nor finish a picture.
    const QByteArray name = html.startsWith('<') && !html.startsWith("<!") ? tagName(html, &closing) : QByteArray();
    // While hiding, each piece is swallowed, the matching end tag included: after "<script>", a
    // "<b>" is ignored and "</script>" only clears the name. This test comes first, so a <picture>
    // inside hidden content is not collected.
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
        // The bytes are copied because the view belongs to the caller, and nothing reaches the
        // sink until the end tag arrives or the size limit is passed.
        m_pictureParts.append(html.data(), html.size());
        if ((closing && name == "picture") || m_pictureParts.size() > maxPictureBytes) {
            // The buffer is emptied before rendering, so the next inline piece is treated normally
            // again, also when the picture was cut off by the limit.
            const QByteArray picture = std::exchange(m_pictureParts, {});
            render(picture, true);
        }
        return;
    }
    if (!renderPlainTag(html))
        render(html, true);
}

// Most inline HTML is one tag that opens or closes a style, a span or a link
// inside text. Where the real parser would just nest it in, or end the
// innermost element, that is done here without parsing, so that a line of
// many tags costs little more than its text.
bool HtmlRenderer::renderPlainTag(QByteArrayView html) {
    // The size limit matters here too, because the tag's text is stored in m_open and written in
    // front of later pieces. When busy, the caller falls through to render(), which returns as
    // well.
    if (m_busy || html.size() > maxCarriedTagBytes)
        return false;
    const std::optional<PlainTag> tag = readPlainTag(html);
    if (!tag || !isPhrasing(tag->tag))
        return false;
    if (tag->closing) {
        // Only the innermost element can be ended without the parser. With <b><i> open, "</b>"
        // does not match the <i> at the back, so the parser has to sort out the nesting.
        if (m_open.empty() || m_open.back().tag != tag->tag)
            return false;
        const Opened opened = m_open.back().opened;
        // Taken off the list before the sink is called, so that a call coming back from the sink
        // cannot close it a second time.
        m_open.pop_back();
        close(opened);
        return true;
    }
    // A full list sends the tag to render(), which keeps the 64 elements already open and closes
    // the 65th within its own piece.
    if (int(m_open.size()) >= maxCarriedElements)
        return false;
    // Inside tables and elements the parser treats specially, nesting differs.
    for (const OpenElement& e : m_open) {
        // A link inside a link is left to the parser, since HTML ends the outer one when the inner
        // one starts.
        if (!isPlainContext(e.tag) || (tag->tag == GUMBO_TAG_A && e.tag == GUMBO_TAG_A))
            return false;
    }
    const QString id = tag->attribute("id");
    if (!id.isEmpty())
        m_sink.anchor(id);
    Opened opened;
    if (tag->tag == GUMBO_TAG_A)
        opened = openLink(id, tag->attribute("name"),
                          tag->hasAttribute("href") ? std::optional(tag->attribute("href")) : std::nullopt,
                          tag->attribute("title"));
    else if (const std::optional<Style> s = styleOf(tag->tag))
        opened = openStyle(*s);
    // Pushed even when nothing was opened in the sink, as for a <span> or an <a> without href: the
    // end tag must find its partner at the back of the list.
    m_open.push_back(OpenElement{tag->text, tag->tag, opened, m_sink.containerDepth(), true});
    return true;
}

HtmlRenderer::Opened HtmlRenderer::openLink(const QString& id, const QString& name, const std::optional<QString>& href,
                                            const QString& title) {
    // The caller has already set an anchor for the id, so an equal name would give the same anchor
    // twice.
    if (!name.isEmpty() && name != id)
        m_sink.anchor(name);
    // A missing href differs from an empty one: <a name="x"> gives an anchor only, while <a
    // href=""> still opens a link with an empty address.
    if (!href)
        return {};
    m_sink.openHtmlLink(*href, title);
    return Opened{Opened::Kind::link};
}

HtmlRenderer::Opened HtmlRenderer::openStyle(Style style) {
    m_sink.setStyle(style, true);
    Opened opened{Opened::Kind::style};
    opened.style = style;
    return opened;
}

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
        // Balances the increment made when the table was opened. A table carried over several
        // pieces is closed once, so it counts towards the nesting limit for as long as it stays
        // open.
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
        // Cells of a flattened row run on in one line; the blank keeps their texts apart, and is
        // left out where it would start a line.
        if (!m_sink.atLineStart())
            m_sink.text(QStringLiteral(" "));
        break;
    }
}

void HtmlRenderer::closeFrom(size_t index) {
    // An index equal to the size is what the searches below give when no element matches, and it
    // closes nothing.
    if (m_busy || index >= m_open.size())
        return;
    m_busy = true;
    // The elements leave m_open before the first sink call, so hasOpenElements() no longer counts
    // them while they are being closed. They are then closed in reverse, as the sink expects the
    // innermost first.
    std::vector<OpenElement> closing(m_open.begin() + qsizetype(index), m_open.end());
    m_open.resize(index);
    for (auto it = closing.rbegin(); it != closing.rend(); ++it)
        close(it->opened);
    m_busy = false;
}

void HtmlRenderer::closeInline() {
    m_hiddenUntil.clear();
    // An unfinished picture is rendered before the search, so that whatever it leaves open is
    // found and closed too.
    if (!m_pictureParts.isEmpty() && !m_busy)
        render(std::exchange(m_pictureParts, {}), true);
    // Everything from the first inline element on is closed, even an element that an HTML block
    // opened after it, because the sink needs strict nesting. Block elements in front of it stay
    // open.
    const auto first = std::find_if(m_open.begin(), m_open.end(), [](const OpenElement& e) { return e.fromInline; });
    closeFrom(size_t(first - m_open.begin()));
}

void HtmlRenderer::closeOpenedDeeperThan(int containerDepth) {
    // The depth is the one noted when the element was opened. With noted depths 0, 1, 2 and a
    // container ending at 0, the second and third elements close and the first stays.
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
    // Where each carried start tag begins in the source, in ascending order. With "<div>" and
    // "<b>" open the offsets are 0 and 5 and the prefix is 8 bytes long, so a node whose tag
    // starts at 5 is m_open[1].
    std::vector<qsizetype> prefixOffsets;
    for (const OpenElement& e : m_open) {
        prefixOffsets.push_back(source.size());
        source += e.startTag;
    }
    const qsizetype prefixSize = source.size();
    // Only the new piece is filtered; the prefix needs no limit of its own, as m_open never holds
    // more than maxCarriedElements. From the parse on, source must not change, because the tree's
    // original_tag pointers point into its buffer.
    source.append(withNestingLimited(withSwallowingTagsAsText(html)));

    GumboOptions options = kGumboDefaultOptions;
    // Keeps gumbo from recording parse errors, which nothing here reads.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, source.constData(), size_t(source.size()));
    const GumboNode* body = bodyOf(output);

    // The chain of last children that the piece left without an end tag: these
    // stay open for what follows.
    std::unordered_set<const GumboNode*> spine;
    // In "<div>a<b>c" the chain is the <div> and then the <b>, and it stops at the text. In
    // "<div><b>c</b>" it stops at the <b>, whose end tag was written, so only the <div> stays
    // open.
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
    // Marks which entries of m_open turn up again in the new tree; the others are closed after the
    // walk.
    std::vector<bool> visited(m_open.size(), false);
    const int depth = m_sink.containerDepth();

    // One element on the path from the body to the node being visited: `next` is the child to
    // visit next, and `carried` means that leaving it must not close it in the sink.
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
        // Elements the parser adds by itself, such as a <tbody>, have no source text; they get -1
        // and are treated as new.
        const qsizetype offset = e.original_tag.data ? e.original_tag.data - source.constData() : -1;
        if (offset >= 0 && offset < prefixSize) {
            // Opened by an earlier piece: already open in the sink.
            const auto found = std::lower_bound(prefixOffsets.begin(), prefixOffsets.end(), offset);
            if (found != prefixOffsets.end() && *found == offset) {
                const size_t index = size_t(found - prefixOffsets.begin());
                visited[index] = true;
                frame.opened = m_open[index].opened;
                if (spine.count(node) && int(carried.size()) < maxCarriedElements) {
                    frame.carried = true;
                    // The whole entry is copied, so the element keeps the container depth and the
                    // inline mark it was first opened with.
                    carried.push_back(m_open[index]);
                }
            }
            // A <pre> from an earlier piece is not opened again, but its text in this piece must
            // still keep its line breaks.
            frame.preformatted = e.tag == GUMBO_TAG_PRE;
            preformatted += frame.preformatted;
            stack.push_back(frame);
            return;
        }

        const QString id = attribute(e, "id");
        if (!id.isEmpty())
            m_sink.anchor(id);
        Opened& opened = frame.opened;
        // An alignment passed in wins over the align attribute, which is how <center> always
        // centres.
        const auto block = [&](Block b, int level = 0, Qt::Alignment alignment = {}) {
            opened.kind = Opened::Kind::block;
            opened.block = b;
            m_sink.openBlock(b, alignment ? alignment : alignmentOf(e), level);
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
            block(Block::division, 0, Qt::AlignHCenter);
            break;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
            // The heading tags follow each other in gumbo's enum, so <h3> gives 1 + 2 = 3.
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
            frame.preformatted = true;
            ++preformatted;
            break;
        case GUMBO_TAG_DETAILS:
            opened.kind = Opened::Kind::details;
            m_sink.openDetails();
            break;
        case GUMBO_TAG_SUMMARY:
            opened.kind = Opened::Kind::summary;
            m_sink.openSummary();
            break;
        case GUMBO_TAG_TABLE:
            // With a limit of 2, a third table inside two others becomes a division. It does not
            // raise the count, and being closed as a block it does not lower it either.
            if (m_tableDepth < maxTableDepth) {
                ++m_tableDepth;
                opened.kind = Opened::Kind::table;
                m_sink.openTable(alignmentOf(e));
            } else {
                block(Block::division);
            }
            break;
        case GUMBO_TAG_TR: {
            // A row belongs to the innermost table around it, laid out as a
            // table or flattened.
            const auto table = std::find_if(stack.rbegin(), stack.rend(),
                                            [](const Frame& f) { return f.node->v.element.tag == GUMBO_TAG_TABLE; });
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
            // The row is looked for directly above the cell, and works the same when it was opened
            // by an earlier piece, since its frame takes over what was opened then.
            const bool inRow = !stack.empty() && stack.back().opened.kind == Opened::Kind::row;
            if (inRow) {
                opened.kind = Opened::Kind::cell;
                m_sink.openCell(e.tag == GUMBO_TAG_TH, alignmentOf(e));
            } else {
                // A header cell is shown bold by the strong style it adds.
                opened = e.tag == GUMBO_TAG_TH ? openStyle(Style::strong) : Opened{Opened::Kind::flatCell};
            }
            break;
        }
        case GUMBO_TAG_A:
            opened = openLink(id, attribute(e, "name"),
                              gumbo_get_attribute(&e.attributes, "href") ? std::optional(attribute(e, "href"))
                                                                         : std::nullopt,
                              attribute(e, "title"));
            break;
        default:
            if (const std::optional<Style> s = styleOf(e.tag))
                opened = openStyle(*s);
            break;
        }
        if (spine.count(node) && int(carried.size()) < maxCarriedElements) {
            frame.carried = true;
            const QByteArray tag(e.original_tag.data, qsizetype(e.original_tag.length));
            const QByteArray name(gumbo_normalized_tagname(e.tag));
            // A tag that is too long or was never written is replaced by a bare one, such as
            // "<tbody>"; a tag gumbo has no name for becomes "<span>", which still nests.
            const QByteArray startTag = tag.size() <= maxCarriedTagBytes && tag.startsWith('<')
                                            ? tag
                                            : (name.isEmpty() ? QByteArray("<span>") : "<" + name + ">");
            carried.push_back(OpenElement{startTag, e.tag, opened, depth, fromInline});
        }
        stack.push_back(frame);
    };

    const auto leave = [&](const Frame& frame) {
        // Counts only within this piece, so it is lowered for carried elements as well; the next
        // piece raises it again on entering them.
        preformatted -= frame.preformatted;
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
                // The split leaves one more part than there are line ends, so "a\n\nb" gives a,
                // two line breaks, then b.
                const QStringList lines = QString::fromUtf8(text).split(u'\n');
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (i > 0)
                        m_sink.lineBreak();
                    if (!lines[i].isEmpty())
                        m_sink.text(lines[i]);
                }
                break;
            }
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
        // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
        // The body is only the starting point and is never closed in the sink.
        stack.push_back(Frame{body});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboVector& children = top.node->v.element.children;
            if (top.next >= children.length) {
                const Frame done = top;
                stack.pop_back();
                if (done.node != body)
                    leave(done);
                continue;
            }
            // `next` moves on before enter() is called, because pushing a frame can move the
            // stack's storage and leave `top` dangling.
            const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
            if (!isElement(child)) {
                leaf(child);
                continue;
            }
            const GumboElement& e = child->v.element;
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
            if (isVoid(e.tag))
                continue;
            enter(child);
        }
    }
    // The node pointers in `spine` are dead after this; `carried` survives because it holds its
    // own copies of the tags.
    gumbo_destroy_output(&options, output);

    // Elements of earlier pieces that this one no longer holds: closed by now.
    std::vector<OpenElement> previous = std::move(m_open);
    for (size_t i = previous.size(); i-- > 0;) {
        if (!visited[i])
            close(previous[i].opened);
    }
    // Replaced only after the closing calls, and with m_busy still set, so that no nested call
    // sees a half-built list.
    m_open = std::move(carried);
    m_busy = false;
}
