#include "reading_place.h"

#include "document_position.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

namespace {

// How far back a heading is looked for; a document without headings is not
// walked from end to start.
constexpr int headingSearchBlocks = 20000;

// The text just before `end`: what tells whether the text leading to a place
// is unchanged, without copying a long document whole. A change further up
// that keeps every position where it was does not move the place.
constexpr int comparedCharacters = 64 * 1024;

// Read a character at a time: a text cursor placed in a block lays the
// document out down to it, in a document just built all of it at once.
QString textBefore(const QTextDocument& document, int end) {
    const int start = std::max(0, end - comparedCharacters);
    QString text(end - start, Qt::Uninitialized);
    for (int position = start; position < end; ++position)
        text[position - start] = document.characterAt(position);
    return text;
}

} // namespace

ReadingPlace ReadingPlace::capture(const QTextEdit* view) { return capture(view, true); }

ReadingPlace ReadingPlace::captureInPlace(const QTextEdit* view) { return capture(view, false); }

ReadingPlace ReadingPlace::capture(const QTextEdit* view, bool withHeading) {
    ReadingPlace place;
    QTextDocument* document = view->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    place.m_offset = view->verticalScrollBar()->value();
    const QTextBlock block = document->findBlock(topLinePosition(*view));
    if (!block.isValid())
        return place;
    const QRectF rect = layout->blockBoundingRect(block);
    place.m_blockPosition = block.position();
    place.m_blockEnd = block.position() + block.length();
    place.m_text = textBefore(*document, place.m_blockEnd - 1);
    place.m_intoBlock = place.m_offset - rect.top();
    place.m_blockHeight = rect.height();
    // Inside the block, a share of its height (which a zoom changes); above
    // it, in the gap between blocks, in pixels.
    place.m_fraction = rect.height() > 0 && place.m_intoBlock >= 0 ? place.m_intoBlock / rect.height() : -1;
    if (!withHeading)
        return place;

    int walked = 0;
    for (QTextBlock b = block; b.isValid() && walked < headingSearchBlocks; b = b.previous(), ++walked) {
        const int level = b.blockFormat().headingLevel();
        if (level <= 0)
            continue;
        Heading heading;
        heading.text = b.text();
        heading.level = level;
        heading.distance = place.m_offset - layout->blockBoundingRect(b).top();
        for (QTextBlock before = b.previous(); before.isValid(); before = before.previous()) {
            if (before.blockFormat().headingLevel() == level && before.text() == heading.text)
                ++heading.occurrence;
        }
        place.m_heading = heading;
        break;
    }
    return place;
}

ReadingPlace::Landmark ReadingPlace::landmarkIn(const QTextDocument& document) const {
    if (m_blockEnd > 0 && document.characterCount() >= m_blockEnd && textBefore(document, m_blockEnd - 1) == m_text) {
        if (const QTextBlock block = document.findBlock(m_blockPosition);
            block.isValid() && block.position() == m_blockPosition)
            return {true, false, m_blockPosition};
    }
    if (m_heading) {
        int seen = 0;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            if (b.blockFormat().headingLevel() != m_heading->level || b.text() != m_heading->text)
                continue;
            if (seen++ == m_heading->occurrence)
                return {true, true, b.position()};
        }
    }
    return {};
}

int ReadingPlace::offsetFrom(const QTextEdit* view, const Landmark& landmark) const {
    if (!landmark.found)
        return m_offset;
    const QRectF rect = view->document()->documentLayout()->blockBoundingRect(view->document()->findBlock(landmark.position));
    if (landmark.heading)
        return std::max(0, int(std::lround(rect.top() + m_heading->distance)));
    // The same block: above it, the gap scales with the block (a zoom), and
    // is the same where the layout is.
    const double into = m_fraction >= 0     ? m_fraction * rect.height()
                        : m_blockHeight > 0 ? m_intoBlock * rect.height() / m_blockHeight
                                            : m_intoBlock;
    return std::max(0, int(std::lround(rect.top() + into)));
}
