#include "reading_place.h"

#include "document_position.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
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

QString textBefore(QTextDocument* document, int end) {
    QTextCursor cursor(document);
    cursor.setPosition(std::max(0, end - comparedCharacters));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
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
    place.m_text = textBefore(document, place.m_blockEnd - 1);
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

int ReadingPlace::offsetIn(const QTextEdit* view) const {
    QTextDocument* document = view->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();

    // Unchanged up to the end of the block at the top: the same block, as far into it.
    if (m_blockEnd > 0 && document->characterCount() >= m_blockEnd && textBefore(document, m_blockEnd - 1) == m_text) {
        const QTextBlock block = document->findBlock(m_blockPosition);
        if (block.isValid() && block.position() == m_blockPosition) {
            const QRectF rect = layout->blockBoundingRect(block);
            // Above the block, the gap scales with the block (a zoom), and is the
            // same where the layout is.
            const double into = m_fraction >= 0     ? m_fraction * rect.height()
                                : m_blockHeight > 0 ? m_intoBlock * rect.height() / m_blockHeight
                                                    : m_intoBlock;
            return std::max(0, int(std::lround(rect.top() + into)));
        }
    }

    if (m_heading) {
        int seen = 0;
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
            if (b.blockFormat().headingLevel() != m_heading->level || b.text() != m_heading->text)
                continue;
            if (seen++ == m_heading->occurrence)
                return std::max(0, int(std::lround(layout->blockBoundingRect(b).top() + m_heading->distance)));
        }
    }
    return m_offset;
}
