#include "code_block_colorizer.h"

#include "code_highlight_service.h"
#include "long_run_breaker.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

namespace {

// Colouring runs between events in slices this long, so that a document with
// many blocks never holds up input.
constexpr int sliceMs = 10;
// How often to look again while the view is still laying the document out.
constexpr int layoutWaitMs = 40;
// Blocks handed to the service at a time: few, so that a new reading position
// takes effect soon, and more than one, so that the worker never idles.
constexpr int blocksInService = 2;

} // namespace

CodeBlockColorizer::CodeBlockColorizer(CodeHighlightService* service, QObject* parent)
    : QObject(parent), m_service(service) {}

CodeBlockColorizer::~CodeBlockColorizer() = default;

void CodeBlockColorizer::colorize(QTextDocument* document, const std::vector<CodeBlockSpan>& blocks,
                                  const CodeHighlightPalette& palette) {
    if (m_requests)
        m_service->cancel(m_requests.get());
    m_requests = std::make_unique<QObject>();
    m_document = document;
    m_blocks = blocks;
    m_palette = palette;
    m_ready.clear();
    m_waiting.clear();
    m_asked = 0;
    m_readingPosition = 0;
    m_applyScheduled = false;
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        const CodeBlockSpan& block = m_blocks[size_t(i)];
        if (!block.language.isEmpty() && !block.text.isEmpty())
            m_waiting.push_back(i);
    }
    if (m_waiting.empty())
        QTimer::singleShot(0, m_requests.get(), [this] { emit settled(); });
    requestMore();
}

void CodeBlockColorizer::setReadingPosition(int position) { m_readingPosition = position; }

void CodeBlockColorizer::requestMore() {
    while (m_asked < blocksInService && !m_waiting.empty()) {
        auto next =
            std::lower_bound(m_waiting.begin(), m_waiting.end(), m_readingPosition,
                             [this](int index, int position) { return m_blocks[size_t(index)].end < position; });
        if (next == m_waiting.end())
            next = std::prev(next);
        const int index = *next;
        m_waiting.erase(next);
        ++m_asked;
        const CodeBlockSpan& block = m_blocks[size_t(index)];
        m_service->highlight(block.text, block.language, m_requests.get(),
                             [this, index](const HighlightedCode& code) { arrived(index, code); });
    }
}

void CodeBlockColorizer::arrived(int block, const HighlightedCode& code) {
    --m_asked;
    requestMore();
    if (code.outcome == HighlightedCode::Outcome::highlighted && !code.tokens.empty())
        m_ready.push_back({block, code});
    applyReady();
}

bool CodeBlockColorizer::laidOut() const {
    const QTextLayout* layout = m_document->lastBlock().layout();
    return layout && layout->lineCount() > 0;
}

void CodeBlockColorizer::applyReady() {
    m_applyScheduled = false;
    if (!m_document)
        return;
    // Qt's incremental layout stops for good when the document changes before
    // it has finished, so colours wait until the view has laid it all out.
    if (!m_ready.empty() && !laidOut()) {
        m_applyScheduled = true;
        QTimer::singleShot(layoutWaitMs, m_requests.get(), [this] { applyReady(); });
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (!m_ready.empty() && slice.elapsed() < sliceMs) {
        applyOne(m_ready.front());
        m_ready.pop_front();
    }
    if (!m_ready.empty()) {
        if (!m_applyScheduled) {
            m_applyScheduled = true;
            QTimer::singleShot(0, m_requests.get(), [this] { applyReady(); });
        }
        return;
    }
    if (m_asked == 0 && m_waiting.empty())
        emit settled();
}

void CodeBlockColorizer::applyOne(const Ready& ready) {
    const CodeBlockSpan& block = m_blocks[size_t(ready.block)];
    QTextCursor cursor(m_document);
    // The block's lines must still stand where the builder put them.
    if (block.end > m_document->characterCount() || block.end - block.start < block.text.size())
        return;
    cursor.setPosition(block.start);
    cursor.setPosition(block.end, QTextCursor::KeepAnchor);
    QString shown = cursor.selectedText();
    shown.replace(QChar::ParagraphSeparator, u'\n');
    // Where each character of the code stands, past the breaks added to long runs.
    std::vector<int> at;
    if (shown.size() != block.text.size()) {
        QString code;
        code.reserve(block.text.size());
        at.reserve(size_t(block.text.size()) + 1);
        for (int i = 0; i < shown.size(); ++i) {
            const bool written = code.size() < block.text.size() && block.text[code.size()] == shown[i];
            if (shown[i] == QChar(LongRunBreaker::breakMark) && !written)
                continue;
            at.push_back(i);
            code += shown[i];
        }
        at.push_back(int(shown.size()));
        shown = code;
    }
    if (shown != block.text)
        return;
    const auto position = [&](int offset) { return block.start + (at.empty() ? offset : at[size_t(offset)]); };

    std::vector<QTextCharFormat> formats;
    formats.reserve(size_t(ready.code.scopes.size()));
    for (const QString& scope : ready.code.scopes)
        formats.push_back(m_palette.format(scope));
    cursor.beginEditBlock();
    for (const CodeToken& token : ready.code.tokens) {
        const QTextCharFormat& format = formats[size_t(token.scope)];
        if (format.properties().isEmpty())
            continue;
        cursor.setPosition(position(token.start));
        cursor.setPosition(position(token.start + token.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}
