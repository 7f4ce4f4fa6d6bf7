#pragma once

#include "code_highlight_palette.h"
#include "code_highlighter.h"
#include "markdown_document_builder.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <vector>

class CodeHighlightService;
class QTextDocument;

// Colours the code blocks of a shown document. The blocks are shown plain
// first; each is coloured in place when its highlight arrives from the
// service's thread and the document has been laid out, changing colours only,
// so nothing moves. Blocks without a language, or whose highlight fails, stay plain.
class CodeBlockColorizer : public QObject {
    Q_OBJECT
public:
    // `service` must outlive the colorizer.
    explicit CodeBlockColorizer(CodeHighlightService* service, QObject* parent = nullptr);
    ~CodeBlockColorizer() override;

    // Starts on `document`, dropping whatever was asked for an earlier one.
    void colorize(QTextDocument* document, const std::vector<CodeBlockSpan>& blocks,
                  const CodeHighlightPalette& palette);
    // Where in the document the reader is: the blocks from there on are
    // highlighted first, then those above, nearest first.
    void setReadingPosition(int position);

signals:
    // Every block of the document has been coloured or left plain.
    void settled();

private:
    struct Ready {
        int block = 0;
        HighlightedCode code;
    };

    void requestMore();
    void arrived(int block, const HighlightedCode& code);
    void applyReady();
    void applyOne(const Ready& ready);
    bool laidOut() const;

    CodeHighlightService* m_service;
    QPointer<QTextDocument> m_document;
    std::vector<CodeBlockSpan> m_blocks;
    CodeHighlightPalette m_palette;
    // Requests and timers hang on this; a new document replaces it, so answers
    // meant for an old document are never delivered.
    std::unique_ptr<QObject> m_requests;
    std::deque<Ready> m_ready;
    std::vector<int> m_waiting; // blocks not yet asked for, in document order
    int m_asked = 0;            // asked for and not yet answered
    int m_readingPosition = 0;
    bool m_applyScheduled = false;
};
