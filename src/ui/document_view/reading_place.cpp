#include "reading_place.h"

#include "document_position.h"
#include "long_run_breaker.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// How far back a heading is looked for; a document without headings is not
// walked from end to start.
constexpr int headingSearchBlocks = 20000;

// The written text just before `end`, without its line ends: what tells
// whether the text leading to a place is unchanged, without copying a long
// document whole. The edges of the document's sections, which move with the
// zoom and the width, add and take away line ends and nothing else.
constexpr int comparedCharacters = 4096;
// Room for the marks of the section edges within those characters.
constexpr int sectionMarks = 256;
// How far from its old position the same block is looked for: the section
// edges above it, or an edit, may have moved it.
constexpr int blockSearchCharacters = 64 * 1024;

QString writtenBefore(const QTextDocument& document, int end, int characters) {
    return LongRunBreaker::writtenText(document, std::max(0, end - characters), end).remove(u'\n');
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
    place.m_text = writtenBefore(*document, place.m_blockEnd - 1, comparedCharacters);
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
    // The same block: as long, and after the same text. The nearest first.
    const auto same = [this, &document](const QTextBlock& block) {
        const int end = block.position() + block.length() - 1;
        return block.length() == m_blockEnd - m_blockPosition &&
               writtenBefore(document, end, comparedCharacters + sectionMarks).endsWith(m_text);
    };
    if (m_blockEnd > 0) {
        QTextBlock down = document.findBlock(m_blockPosition);
        QTextBlock up = down.isValid() ? down.previous() : QTextBlock();
        while (down.isValid() || up.isValid()) {
            if (down.isValid() && std::abs(down.position() - m_blockPosition) > blockSearchCharacters)
                down = QTextBlock();
            if (up.isValid() && std::abs(up.position() - m_blockPosition) > blockSearchCharacters)
                up = QTextBlock();
            const bool downNearer = down.isValid() && (!up.isValid() || std::abs(down.position() - m_blockPosition) <=
                                                                            std::abs(up.position() - m_blockPosition));
            QTextBlock& next = downNearer ? down : up;
            if (!next.isValid())
                break;
            if (same(next))
                return {true, false, next.position()};
            next = downNearer ? next.next() : next.previous();
        }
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
    const QRectF rect =
        view->document()->documentLayout()->blockBoundingRect(view->document()->findBlock(landmark.position));
    if (landmark.heading)
        return std::max(0, int(std::lround(rect.top() + m_heading->distance)));
    // The same block: above it, the gap scales with the block (a zoom), and
    // is the same where the layout is.
    const double into = m_fraction >= 0     ? m_fraction * rect.height()
                        : m_blockHeight > 0 ? m_intoBlock * rect.height() / m_blockHeight
                                            : m_intoBlock;
    return std::max(0, int(std::lround(rect.top() + into)));
}
