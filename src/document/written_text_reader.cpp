/*
 * Copies a range of a document's text into a buffer, block by block, over as many calls as the
 * caller likes. The constructor fixes the range, `readOn` resumes at the block start kept in
 * `m_next`, and `takeText` hands over what has gathered. A `positions` vector, if given, grows by
 * one entry for each character and gets the end of the range last.
 */
#include "written_text_reader.h"

#include "long_run_breaker.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <limits>

WrittenTextReader::WrittenTextReader(int from, int to, std::vector<int>* positions)
    : m_from(from), m_to(to), m_next(from), m_positions(positions) {}

bool WrittenTextReader::readOn(const QTextDocument& document, qsizetype characters) {
    if (m_done)
        return false;
    // The goal counts from what the buffer already holds; testing by subtraction keeps a huge
    // request from overflowing the sum.
    const qsizetype goal = characters > std::numeric_limits<qsizetype>::max() - m_text.size()
                               ? std::numeric_limits<qsizetype>::max()
                               : m_text.size() + characters;
    QTextBlock block = document.findBlock(m_next);
    for (; block.isValid() && block.position() < m_to && m_text.size() < goal; block = block.next()) {
        // The empty block that joins two frames is no part of what they hold,
        // nor an empty one of the root frame, which joins its sections.
        const QTextFrame* frame = document.frameAt(block.position());
        if (block.position() > m_from && block.length() == 1 &&
            (frame == document.rootFrame() || frame != document.frameAt(block.previous().position())))
            continue;
        const qsizetype blockStart = m_text.size();
        // The line break stands for the separator of the block before, one position back: a block
        // at 12 records 11.
        if (block.position() > m_from) {
            m_text += u'\n';
            if (m_positions)
                m_positions->push_back(block.position() - 1);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(m_from, fragment.position());
            const int end = std::min(m_to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            const QString fragmentText = fragment.text();
            const QStringView part = QStringView(fragmentText).sliced(start - fragment.position(), end - start);
            const bool marked = fragment.charFormat().hasProperty(LongRunBreaker::markProperty);
            if (!marked && !m_positions) {
                m_text += part;
                continue;
            }
            for (qsizetype i = 0; i < part.size(); ++i) {
                // Only marked fragments lose these characters; a line separator elsewhere stays
                // and becomes "\n" below.
                if (marked && (part[i] == QChar(LongRunBreaker::breakMark) || part[i] == QChar::LineSeparator))
                    continue;
                m_text += part[i];
                if (m_positions)
                    m_positions->push_back(start + int(i));
            }
        }
        // One character replaces one, so the recorded positions stay aligned.
        for (qsizetype i = blockStart; i < m_text.size(); ++i) {
            if (m_text[i] == QChar::LineSeparator || m_text[i] == QChar::ParagraphSeparator)
                m_text[i] = u'\n';
        }
    }
    m_next = block.isValid() ? block.position() : m_to;
    if (block.isValid() && block.position() < m_to)
        return true;
    // Set once, so that later calls return early and the end position is not added twice.
    m_done = true;
    if (m_positions)
        m_positions->push_back(m_to);
    return false;
}
