#pragma once

#include "code_highlight_palette.h"
#include "code_highlighter.h"
#include "laid_out_edits.h"
#include "markdown_document_builder.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <set>
#include <vector>

class CodeHighlightService;
class QTextDocument;

// Colours the code blocks of a shown document. The blocks are shown plain
// first; each is coloured in place when its highlight arrives from the
// service's thread and the document has been laid out, changing colours only,
// so nothing moves. Blocks without a language, or whose highlight fails, stay plain.
// Only blocks near the reading place are highlighted and coloured; the rest
// follow as the reader comes near them. The highlighting engine is started
// only for a block nearer still.
class CodeBlockColorizer : public QObject {
    Q_OBJECT
public:
    // `service` must outlive the colorizer.
    explicit CodeBlockColorizer(CodeHighlightService* service, QObject* parent = nullptr);
    ~CodeBlockColorizer() override;

    // Starts on `document`, dropping whatever was asked for an earlier one.
    void colorize(QTextDocument* document, std::shared_ptr<const std::vector<CodeBlockSpan>> blocks,
                  std::vector<QString> languages, const CodeHighlightPalette& palette);
    // Where in the document the reader is: the blocks from there on are
    // highlighted first, then those above, nearest first.
    void setReadingPosition(int position);
    // The highlights of the current document's blocks that have arrived,
    // whether or not they are coloured on screen yet.
    const CodeHighlights& highlights() const { return m_highlights; }

signals:
    // Every block near the reading place has been coloured or left plain.
    void settled();

private:
    void requestMore();
    int nextToAsk() const;
    // The blocks near the reading place: indices [first, last).
    std::pair<int, int> nearBlocks() const;
    // The blocks within `distance` characters of the reading place.
    std::pair<int, int> blocksAround(int distance) const;
    bool isNear(int block) const;
    bool mayBeHighlighted(int shown) const;
    void arrived(int block, const HighlightedCode& code);
    void colourNext();

    CodeHighlightService* m_service;
    QPointer<QTextDocument> m_document;
    std::shared_ptr<const std::vector<CodeBlockSpan>> m_blocks;
    std::vector<QString> m_languages;   // by CodeBlockSpan::language
    std::vector<bool> m_knownLanguages; // by CodeBlockSpan::language
    CodeHighlightPalette m_palette;
    // Requests and timers hang on this; a new document replaces it, so answers
    // meant for an old document are never delivered.
    std::unique_ptr<QObject> m_requests;
    // What each block's highlight came to, once it has arrived: only blocks
    // near the reader are asked for, of the thousands a long document may hold.
    CodeHighlights m_highlights;
    std::deque<int> m_ready;       // blocks highlighted and not yet coloured
    std::set<int> m_later;         // blocks highlighted, to be coloured when the reader comes near
    std::vector<bool> m_requested; // by block: asked of the service already
    int m_asked = 0;               // asked for and not yet answered
    int m_readingPosition = 0;
    LaidOutEdits m_edits;
};
