#pragma once

#include "html_sink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <gumbo.h>
#include <optional>
#include <vector>

// Renders the HTML found in a Markdown document into an HtmlSink, the way a
// README is shown on the usual code-hosting sites: a fixed list of elements is
// honoured (images, links, alignment, text styles, lists, quotes, tables,
// collapsible details), every other element gives way to its text, scripts,
// styles, frames, forms and templates vanish with their content, comments are
// hidden. Nothing in the HTML runs or is fetched here.
//
// Markdown interleaves HTML with its own blocks, so an element may open in one
// piece of HTML and close in a later one ("<div align=center>", a Markdown
// image, "</div>"). Elements left open stay open, and the Markdown between
// takes their alignment, style or link, until a later piece closes them, the
// Markdown container around them ends, or finish() is called.
class HtmlRenderer {
public:
    explicit HtmlRenderer(HtmlSink& sink);

    // An HTML block of the document.
    void renderBlock(QByteArrayView html);
    // One piece of inline HTML (a tag or a comment) inside Markdown text.
    void renderInline(QByteArrayView html);

    // The paragraph ends: styles and links opened by inline HTML end with it.
    void closeInline();
    // A Markdown container at `containerDepth` ends: what opened inside it closes.
    void closeOpenedDeeperThan(int containerDepth);
    // The document ends: everything closes.
    void finish();

    bool hasOpenElements() const { return !m_open.empty(); }
    // Inline HTML opened an element that hides its content (a script, an
    // iframe...): the Markdown text up to its end tag is not shown.
    bool isHidingText() const { return !m_hiddenUntil.isEmpty(); }

    // Nesting beyond which tables lay out as plain blocks and further
    // elements are not carried from one piece of HTML to the next.
    static constexpr int maxTableDepth = 2;
    static constexpr int maxCarriedElements = 64;

    // What an element opened in the sink; closing undoes exactly that.
    struct Opened {
        enum class Kind { nothing, block, style, link, details, summary, table, row, cell, flatRow, flatCell };
        Kind kind = Kind::nothing;
        HtmlSink::Block block = HtmlSink::Block::paragraph;
        HtmlSink::Style style = HtmlSink::Style::strong;
    };

private:
    struct OpenElement {
        QByteArray startTag; // as written, so that the next piece can be parsed inside it
        GumboTag tag = GUMBO_TAG_UNKNOWN;
        Opened opened;
        int containerDepth = 0;
        bool fromInline = false;
    };

    void render(QByteArrayView html, bool fromInline);
    bool renderPlainTag(QByteArrayView html);
    // An <a>: the anchor its name gives, and a link where it has an href.
    Opened openLink(const QString& id, const QString& name, const std::optional<QString>& href, const QString& title);
    Opened openStyle(HtmlSink::Style style);
    void close(const Opened& opened);
    void closeFrom(size_t index);

    HtmlSink& m_sink;
    QByteArray m_hiddenUntil;  // the end tag that shows text again
    QByteArray m_pictureParts; // an inline <picture> is rendered whole
    std::vector<OpenElement> m_open;
    int m_tableDepth = 0;
    bool m_busy = false;
};
