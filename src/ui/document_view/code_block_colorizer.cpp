#include "code_block_colorizer.h"

#include "code_block_colours.h"
#include "code_highlight_service.h"
#include "code_languages.h"
#include "long_run_breaker.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

// Blocks handed to the service at a time: few, so that a new reading position
// takes effect soon, and more than one, so that the worker never idles.
constexpr int blocksInService = 2;
// Only blocks this many characters around the reading place are coloured:
// each colouring lays its block out again, and a long document may hold
// many thousand blocks. Others are coloured as the reader comes near.
constexpr int colouredAround = 32 * 1024;
// The script engine takes megabytes and is let go when idle: it is started
// only for a block this near the reading place, about a screen of text.
constexpr int engineStartAround = 2 * 1024;

} // namespace

CodeBlockColorizer::CodeBlockColorizer(CodeHighlightService* service, QObject* parent)
    : QObject(parent), m_service(service), m_edits({[this] { return !m_ready.empty(); }, [this] { colourNext(); },
                                                    [this] {
                                                        if (m_asked == 0 && nextToAsk() < 0)
                                                            emit settled();
                                                    }}) {}

CodeBlockColorizer::~CodeBlockColorizer() = default;

void CodeBlockColorizer::colorize(QTextDocument* document, std::shared_ptr<const std::vector<CodeBlockSpan>> blocks,
                                  std::vector<QString> languages, const CodeHighlightPalette& palette) {
    if (m_requests)
        m_service->cancel(m_requests.get());
    m_requests = std::make_unique<QObject>();
    m_document = document;
    m_blocks = std::move(blocks);
    m_languages = std::move(languages);
    // Looked up once a document, and without the script engine: blocks in a
    // language no grammar knows never start it.
    m_knownLanguages.clear();
    for (const QString& language : m_languages)
        m_knownLanguages.push_back(isHighlightLanguage(language));
    m_palette = palette;
    m_highlights.clear();
    m_ready.clear();
    m_later.clear();
    m_requested.assign(m_blocks->size(), false);
    m_asked = 0;
    m_readingPosition = 0;
    m_edits.start(document, m_requests.get());
    if (nextToAsk() < 0)
        QTimer::singleShot(0, m_requests.get(), [this] { emit settled(); });
    requestMore();
}

void CodeBlockColorizer::setReadingPosition(int position) {
    m_readingPosition = position;
    const auto [first, last] = nearBlocks();
    for (auto it = m_later.lower_bound(first); it != m_later.end() && *it < last;) {
        m_ready.push_back(*it);
        it = m_later.erase(it);
    }
    requestMore();
    if (!m_ready.empty())
        m_edits.schedule();
}

std::pair<int, int> CodeBlockColorizer::nearBlocks() const { return blocksAround(colouredAround); }

std::pair<int, int> CodeBlockColorizer::blocksAround(int distance) const {
    const auto first = std::lower_bound(m_blocks->begin(), m_blocks->end(), m_readingPosition - distance,
                                        [](const CodeBlockSpan& block, int position) { return block.end < position; });
    const auto last = std::upper_bound(first, m_blocks->end(), m_readingPosition + distance,
                                       [](int position, const CodeBlockSpan& block) { return position < block.start; });
    return {int(first - m_blocks->begin()), int(last - m_blocks->begin())};
}

bool CodeBlockColorizer::isNear(int block) const {
    const CodeBlockSpan& span = (*m_blocks)[size_t(block)];
    return span.end >= m_readingPosition - colouredAround && span.start <= m_readingPosition + colouredAround;
}

void CodeBlockColorizer::requestMore() {
    while (m_asked < blocksInService) {
        const int index = nextToAsk();
        if (index < 0)
            break;
        m_requested[size_t(index)] = true;
        ++m_asked;
        const CodeBlockSpan& block = (*m_blocks)[size_t(index)];
        m_service->highlight(codeBlockText(*m_document, block), codeBlockLanguage(m_languages, block), m_requests.get(),
                             [this, index](const HighlightedCode& code) { arrived(index, code); });
    }
}

// The block near the reading place to highlight next: the first from there
// on, else the nearest above it; -1 when there is none.
int CodeBlockColorizer::nextToAsk() const {
    const auto waiting = [this](int index) {
        const CodeBlockSpan& block = (*m_blocks)[size_t(index)];
        return !m_requested[size_t(index)] && block.language >= 0 && m_knownLanguages[size_t(block.language)] &&
               block.end > block.start && mayBeHighlighted(block.end - block.start);
    };
    auto [first, last] = nearBlocks();
    if (!m_service->isEngineRunning()) {
        const auto [startFirst, startLast] = blocksAround(engineStartAround);
        first = startFirst;
        last = startLast;
    }
    const int firstRead =
        int(std::lower_bound(m_blocks->begin() + first, m_blocks->begin() + last, m_readingPosition,
                             [](const CodeBlockSpan& block, int position) { return block.end < position; }) -
            m_blocks->begin());
    for (int index = firstRead; index < last; ++index) {
        if (waiting(index))
            return index;
    }
    for (int index = firstRead - 1; index >= first; --index) {
        if (waiting(index))
            return index;
    }
    return -1;
}

// Whether a block of `shown` characters may be small enough to highlight:
// reading a block's text back takes time that grows with it. Of its shown
// characters, at most one in chunkLength + 1 is a break added to a long run.
bool CodeBlockColorizer::mayBeHighlighted(int shown) const {
    return shown - shown / (LongRunBreaker::chunkLength + 1) <= m_service->limits().largestBlock;
}

void CodeBlockColorizer::arrived(int block, const HighlightedCode& code) {
    --m_asked;
    requestMore();
    m_highlights[block] = std::make_shared<const HighlightedCode>(code);
    if (code.outcome == HighlightedCode::Outcome::highlighted && !code.tokens.empty())
        m_ready.push_back(block);
    // Applied in a slice of its own: results that arrive together would
    // otherwise each take one block's colouring, back to back, and in a long
    // document each costs Qt a few milliseconds.
    m_edits.schedule();
}

// One block highlighted: coloured if the reader is near it, else later.
void CodeBlockColorizer::colourNext() {
    const int block = m_ready.front();
    m_ready.pop_front();
    if (isNear(block))
        CodeBlockColours::apply(*m_document, (*m_blocks)[size_t(block)], *m_highlights.at(block), m_palette);
    else
        m_later.insert(block);
}
