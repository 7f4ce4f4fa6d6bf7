#include "code_block_colorizer.h"

#include "code_block_colours.h"
#include "code_highlight_service.h"

#include <QElapsedTimer>
#include <QTextBlock>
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
    m_highlights.assign(m_blocks.size(), nullptr);
    m_ready.clear();
    m_waiting.clear();
    m_asked = 0;
    m_readingPosition = 0;
    m_applyScheduled = false;
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        const CodeBlockSpan& block = m_blocks[size_t(i)];
        if (!block.language.isEmpty() && !block.text.isEmpty())
            m_waiting.emplace_hint(m_waiting.end(), i);
    }
    if (m_waiting.empty())
        QTimer::singleShot(0, m_requests.get(), [this] { emit settled(); });
    requestMore();
}

void CodeBlockColorizer::setReadingPosition(int position) { m_readingPosition = position; }

void CodeBlockColorizer::requestMore() {
    while (m_asked < blocksInService && !m_waiting.empty()) {
        const auto firstRead =
            std::lower_bound(m_blocks.begin(), m_blocks.end(), m_readingPosition,
                             [](const CodeBlockSpan& block, int position) { return block.end < position; });
        auto next = m_waiting.lower_bound(int(firstRead - m_blocks.begin()));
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
    m_highlights[size_t(block)] = std::make_shared<const HighlightedCode>(code);
    if (code.outcome == HighlightedCode::Outcome::highlighted && !code.tokens.empty())
        m_ready.push_back(block);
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

void CodeBlockColorizer::applyOne(int block) {
    CodeBlockColours::apply(*m_document, m_blocks[size_t(block)], *m_highlights[size_t(block)], m_palette);
}
