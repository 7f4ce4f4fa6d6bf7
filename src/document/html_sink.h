#pragma once

#include <QString>
#include <Qt>
#include <optional>

// An image written as HTML: what the document builder needs to show it.
struct HtmlImage {
    QString source; // as written; the builder resolves it like a Markdown image
    QString altText;
    QString title;
    std::optional<int> width;  // logical pixels
    std::optional<int> height; // logical pixels
    Qt::Alignment floatSide;   // Qt::AlignLeft or Qt::AlignRight: text flows beside it
};

// What the allowed HTML of a document asks of the document builder. Every
// open call is matched by its close call, innermost first, even when the
// HTML leaves elements open.
class HtmlSink {
public:
    enum class Block { paragraph, heading, division, quote, bulletList, numberedList, listItem, preformatted };
    enum class Style { strong, emphasis, strikethrough, code, keyboard, subscript, superscript, mark, underline };

    virtual ~HtmlSink() = default;

    // `alignment` is 0 where the element names none; `level` is a heading's.
    virtual void openBlock(Block block, Qt::Alignment alignment, int level) = 0;
    virtual void closeBlock(Block block) = 0;
    virtual void setStyle(Style style, bool on) = 0;
    virtual void openHtmlLink(const QString& address, const QString& title) = 0;
    virtual void closeHtmlLink() = 0;
    // An element's id or a link's name: a place "#name" links lead to.
    virtual void anchor(const QString& name) = 0;
    virtual void text(const QString& text) = 0;
    // Whether text typed now would start a line (leading blanks are dropped).
    virtual bool atLineStart() const = 0;
    virtual void lineBreak() = 0;
    virtual void rule() = 0;
    virtual void image(const HtmlImage& image) = 0;

    virtual void openDetails() = 0;
    virtual void openSummary() = 0;
    virtual void closeSummary() = 0;
    virtual void closeDetails() = 0;

    // Tables grow as their rows and cells arrive; `alignment` places the table
    // itself (0 where the element names none).
    virtual void openTable(Qt::Alignment alignment) = 0;
    virtual void openRow() = 0;
    virtual void openCell(bool header, Qt::Alignment alignment) = 0;
    virtual void closeCell() = 0;
    virtual void closeRow() = 0;
    virtual void closeTable() = 0;

    // How deeply Markdown containers (quotes, lists, items, cells) are open
    // where the builder is now.
    virtual int containerDepth() const = 0;
};
