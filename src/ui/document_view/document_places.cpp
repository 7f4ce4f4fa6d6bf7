#include "document_places.h"

#include "code_boxes.h"
#include "document_position.h"
#include "long_run_breaker.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>

DocumentPlaces::DocumentPlaces(const QTextEdit* view) : m_view(view) {}

// The lists hold positions in this very document, so they are replaced together with it. Source
// lines must come sorted by line and position, and headings by position, because they are searched
// by bisection. The document is only pointed to, not owned.
void DocumentPlaces::setDocument(const QTextDocument* document, std::vector<SourceLinePosition> sourceLines,
                                 std::shared_ptr<const std::vector<CodeBlockSpan>> codeBlocks,
                                 std::vector<NamedAnchor> anchors, std::vector<HeadingSpan> headings) {
    m_document = document;
    m_sourceLines = std::move(sourceLines);
    m_codeBlocks = std::move(codeBlocks);
    m_anchors = std::move(anchors);
    m_headings = std::move(headings);
}

bool DocumentPlaces::isCode(int position) const {
    // Without a code block list nothing counts as code, and callers fall back to the entry itself.
    return m_document && m_codeBlocks && CodeBoxes::indexAt(*m_codeBlocks, position) >= 0;
}

std::optional<int> DocumentPlaces::codeLinePosition(const SourceLinePosition& entry, int lines, bool clamp) const {
    if (!isCode(entry.position))
        return std::nullopt;
    const QTextBlock block = m_document->findBlock(entry.position);
    const QString text = block.text();
    const std::vector<int> folds = LongRunBreaker::foldsOf(block);
    int at = entry.position - block.position();
    while (lines > 0) {
        const qsizetype separator = text.indexOf(QChar::LineSeparator, at);
        if (separator < 0)
            break;
        at = int(separator) + 1;
        // A separator at a fold ends a drawn line but not a source line, so it is passed without
        // being counted. With separators at offsets 2 and 5 and a fold at 2, one line on starts at
        // offset 6, not 3.
        if (!std::binary_search(folds.begin(), folds.end(), block.position() + int(separator)))
            --lines;
    }
    if (lines > 0 && !clamp)
        return std::nullopt;
    return block.position() + at;
}

std::optional<double> DocumentPlaces::offsetOfSourceLine(int line) const {
    const auto found = std::lower_bound(m_sourceLines.begin(), m_sourceLines.end(), line,
                                        [](const SourceLinePosition& entry, int l) { return entry.line < l; });
    if (found != m_sourceLines.end() && found->line == line)
        return offsetOfPosition(found->position);
    if (found == m_sourceLines.begin())
        return std::nullopt;
    const SourceLinePosition& before = *std::prev(found);
    const std::optional<int> code = codeLinePosition(before, line - before.line, false);
    return code ? offsetOfPosition(*code) : std::nullopt;
}

double DocumentPlaces::offsetOfSourceLineAtOrBefore(int line) const {
    const auto after = std::upper_bound(m_sourceLines.begin(), m_sourceLines.end(), line,
                                        [](int l, const SourceLinePosition& entry) { return l < entry.line; });
    if (after == m_sourceLines.begin())
        return 0.0;
    const SourceLinePosition& entry = *std::prev(after);
    // Outside code the entry's own position stands in; in code, a line past the block's end stops
    // at its last line.
    const int position = codeLinePosition(entry, line - entry.line, true).value_or(entry.position);
    return offsetOfPosition(position).value_or(0.0);
}

std::optional<double> DocumentPlaces::offsetOfPosition(int position) const {
    if (!m_document)
        return std::nullopt;
    const QTextBlock block = m_document->findBlock(position);
    const QRectF rect = m_document->documentLayout()->blockBoundingRect(block);
    if (!block.isValid() || !rect.isValid())
        return std::nullopt;
    // A block may hold many lines of code: the place is its line's.
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return std::max(0.0, rect.top() + (line.isValid() ? line.y() : 0.0));
}

int DocumentPlaces::headingAtTop() const {
    if (m_headings.empty() || !m_document)
        return -1;
    const int scrolled = m_view->verticalScrollBar()->value();
    const int top = topLinePosition(*m_view, 4);
    const auto after = std::upper_bound(m_headings.begin(), m_headings.end(), top,
                                        [](int p, const HeadingSpan& heading) { return p < heading.position; });
    const int heading = int(after - m_headings.begin()) - 1;
    // A document that opens with its title is in the title's section from its top.
    const int height = m_view->viewport()->height();
    // In a view 900 high, a first heading at 250 counts as the current one, at 300 it does not. A
    // heading without an offset is given the full height, which fails the test.
    if (heading < 0 && scrolled == 0 && offsetOfPosition(m_headings.front().position).value_or(height) < height / 3.0)
        return 0;
    return heading;
}

int DocumentPlaces::sourceLineAtTop() const {
    if (m_sourceLines.empty() || !m_document)
        return 1;
    const int position = topLinePosition(*m_view);
    // The entries are in line order and blocks follow their lines, so positions rise too.
    const auto after = std::upper_bound(m_sourceLines.begin(), m_sourceLines.end(), position,
                                        [](int p, const SourceLinePosition& entry) { return p < entry.position; });
    if (after == m_sourceLines.begin())
        return 1;
    const SourceLinePosition& entry = *std::prev(after);
    if (!isCode(entry.position))
        return entry.line;
    // In code, the lines of the text block above the position follow the entry's.
    const QTextBlock block = m_document->findBlock(entry.position);
    const QString text = block.text();
    const int from = entry.position - block.position();
    // The top position may lie in a later block that has no entry, so the count stops at the end
    // of this one's text.
    const int to = std::clamp(position - block.position(), from, int(text.size()));
    const std::vector<int> folds = LongRunBreaker::foldsOf(block);
    const auto foldsBetween = std::lower_bound(folds.begin(), folds.end(), block.position() + to) -
                              std::lower_bound(folds.begin(), folds.end(), block.position() + from);
    return entry.line + int(QStringView(text).sliced(from, to - from).count(QChar::LineSeparator) - foldsBetween);
}

bool DocumentPlaces::hasNamedAnchor(const QString& name) const {
    return std::any_of(m_anchors.begin(), m_anchors.end(), [&name](const NamedAnchor& a) { return a.name == name; });
}

std::optional<double> DocumentPlaces::offsetOfNamedAnchor(const QString& name) const {
    // When a name occurs twice, the first anchor in the list wins.
    const auto found =
        std::find_if(m_anchors.begin(), m_anchors.end(), [&name](const NamedAnchor& a) { return a.name == name; });
    if (found == m_anchors.end() || !m_document)
        return std::nullopt;
    const QTextBlock block = m_document->findBlock(found->position);
    const QRectF rect = m_document->documentLayout()->blockBoundingRect(block);
    if (!rect.isValid())
        return std::nullopt;
    qreal lineTop = 0;
    // A layout without lines returns an invalid line, whose y() must not be read; the block's top
    // is used instead.
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
        lineTop = layout->lineForTextPosition(found->position - block.position()).y();
    return std::max(0.0, rect.top() + lineTop);
}
