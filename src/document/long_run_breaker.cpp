/*
 * Inserts text into a document with break marks in its long runs, or folds in its long code lines,
 * and finds or removes those marks again. insert and insertFolded work out the positions;
 * insertMarked writes the text with its marks under markProperty, and insertPlain puts the pieces
 * into the document. The counts kept between calls hold as long as an insertion starts at m_end,
 * where the last one ended; elsewhere they are rebuilt from the text before the cursor. foldsOf,
 * touches and removeInsertedBreaks use none of that state and go by markProperty.
 */
#include "long_run_breaker.h"

#include "written_text_reader.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtGui/private/qtextdocument_p.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

bool isBreakOpportunity(QChar c) {
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case LongRunBreaker::breakMark:
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
    case QChar::ObjectReplacementCharacter:
        return true;
    default:
        // Other space separators go by their Unicode data: an em space (U+2003) gives a place to
        // wrap, while a no-break space (U+00A0) has the NoBreak tag and stays part of the run.
        return c.category() == QChar::Separator_Space && c.decompositionTag() != QChar::NoBreak;
    }
}

// Never inside a surrogate pair or before a combining mark or joiner.
bool canBreakBefore(QStringView text, qsizetype i, QChar previous) {
    const QChar c = text[i];
    return !c.isLowSurrogate() && !c.isMark() && c != QChar(0x200D) && previous != QChar(0x200D);
}

} // namespace

void LongRunBreaker::insert(QTextCursor& cursor, QStringView text, const QTextCharFormat& format, Lines lines) {
    if (lines == Lines::keepColumns) {
        insertFolded(cursor, text, format);
        return;
    }
    const int quiet = lines == Lines::endAtWords ? wordLength : quietLength;
    // m_end starts at -1, which is no cursor position, so the first call takes this branch too.
    if (cursor.position() != m_end) {
        // Text inserted some other way may already have started the run.
        m_run = 0;
        // A full chunk counts as passed, so the first break waits only for the run to reach
        // `quiet`.
        m_sinceBreak = chunkLength;
        const QTextDocument* document = cursor.document();
        const int blockStart = cursor.block().position();
        // Counting ends at `quiet`, as a longer run would decide nothing more: the look back takes
        // at most 512 steps, however long the block is.
        for (int p = cursor.position() - 1; p >= blockStart && m_run < quiet; --p) {
            if (isBreakOpportunity(document->characterAt(p)))
                break;
            ++m_run;
        }
    }
    std::vector<qsizetype> breaks; // where a break goes, before that character of `text`
    QChar previous;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isBreakOpportunity(c)) {
            m_run = 0;
            m_sinceBreak = chunkLength;
        } else {
            // With `quiet` at 32, a run of 70 letters at the start of a block is broken before 32,
            // 48 and 64: a break resets m_sinceBreak but not m_run. Where none may go, as before a
            // low surrogate at 32, both counts grow on and the next character is tried.
            if (m_run >= quiet && m_sinceBreak >= chunkLength && canBreakBefore(text, i, previous)) {
                breaks.push_back(i);
                m_sinceBreak = 0;
            }
            ++m_run;
            ++m_sinceBreak;
        }
        previous = c;
    }
    insertMarked(cursor, text, breaks, QChar(breakMark), format);
    // Read after the insertion, so that it takes in the inserted breaks as well.
    m_end = cursor.position();
}

// Counts from the last line end, not from the last place to wrap, so spaces do not reset it: a
// line of 2500 characters is folded before 1024 and 2048.
void LongRunBreaker::insertFolded(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    const auto endsLine = [](QChar c) { return c == QChar::LineSeparator || c == QChar::ParagraphSeparator; };
    if (cursor.position() != m_end) {
        m_lineLength = 0;
        const QTextDocument* document = cursor.document();
        const int blockStart = cursor.block().position();
        for (int p = cursor.position() - 1; p >= blockStart && m_lineLength < foldLength; --p) {
            // An earlier fold is a line separator too, so the count resumes from it.
            if (endsLine(document->characterAt(p)))
                break;
            ++m_lineLength;
        }
    }
    std::vector<qsizetype> folds;
    QChar previous;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (endsLine(c)) {
            m_lineLength = 0;
        } else {
            if (m_lineLength >= foldLength && canBreakBefore(text, i, previous)) {
                folds.push_back(i);
                m_lineLength = 0;
            }
            ++m_lineLength;
        }
        previous = c;
    }
    insertMarked(cursor, text, folds, QChar::LineSeparator, format);
    m_end = cursor.position();
}

void LongRunBreaker::insertMarked(QTextCursor& cursor, QStringView text, const std::vector<qsizetype>& marks,
                                  QChar mark, const QTextCharFormat& format) {
    if (marks.empty()) {
        insertPlain(cursor, text, format);
        return;
    }
    // All the text around the marks gets the property, not just the marks, so that it is not split
    // into a fragment at each of them. Whoever takes the marks out must therefore pick them by
    // character inside a marked fragment.
    QTextCharFormat marked = format;
    marked.setProperty(markProperty, true);
    QString piece;
    piece.reserve(text.size() + qsizetype(marks.size()));
    const auto insertPiece = [&] {
        if (!piece.isEmpty())
            insertPlain(cursor, piece, marked);
        piece.clear();
    };
    size_t next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (next < marks.size() && marks[next] == i) {
            piece += mark;
            ++next;
        }
        const QChar c = text[i];
        // The text's own zero-width spaces and line separators are left
        // unmarked, so that copying keeps them.
        if (c == QChar(breakMark) || c == QChar::LineSeparator) {
            // What has gathered so far goes in first, to keep the text in order.
            insertPiece();
            insertPlain(cursor, QStringView(&c, 1), format);
        } else {
            piece += c;
        }
    }
    insertPiece();
}

// A cursor's insertion copies the format (to take an object's index off
// it), so the document's collection hashes it afresh to find it, and looks
// the cursor's block up twice. A document of short runs is built of
// hundreds of thousands of them: the few formats in use are found once.
void LongRunBreaker::insertPlain(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    if (text.isEmpty())
        return;
    QTextDocument* document = cursor.document();
    // Block ends, Qt's frame limits (U+FDD0 and U+FDD1), a selection to replace and an object
    // index to drop need the cursor's own insertion; the direct one below handles none of them.
    const bool plain = !cursor.hasSelection() && !format.hasProperty(QTextFormat::ObjectIndex) &&
                       std::none_of(text.begin(), text.end(), [](QChar c) {
                           return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
                                  c == QChar(0xFDD1);
                       });
    if (!plain || !document) {
        cursor.insertText(text.toString(), format);
        return;
    }
    QTextDocumentPrivate* priv = QTextDocumentPrivate::get(document);
    // An index is valid in one document's format collection only, so a change of document empties
    // the cache.
    if (m_knownIn != document) {
        m_knownIn = document;
        for (KnownFormat& known : m_known)
            known = KnownFormat();
    }
    int index = -1;
    for (const KnownFormat& known : m_known) {
        if (known.index >= 0 && known.format == format) {
            index = known.index;
            break;
        }
    }
    if (index < 0) {
        index = priv->formatCollection()->indexForFormat(format);
        // The places are overwritten in turn, so the entry added longest ago goes first.
        m_known[m_nextKnown] = KnownFormat{format, index};
        m_nextKnown = (m_nextKnown + 1) % int(std::size(m_known));
    }
    // Qt moves a cursor standing at the insertion point past the new text. insertMarked relies on
    // that to put its pieces one after another, and insert to read m_end.
    priv->insert(cursor.position(), text.toString(), index);
}

std::vector<int> LongRunBreaker::foldsOf(const QTextBlock& block) {
    std::vector<int> folds;
    // A fold follows foldLength characters of a line.
    if (block.length() <= foldLength)
        return folds;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.charFormat().hasProperty(markProperty))
            continue;
        const QString text = fragment.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            // insertMarked leaves the text's own separators in unmarked fragments, so those met
            // here are folds.
            if (text[i] == QChar::LineSeparator)
                folds.push_back(fragment.position() + int(i));
        }
    }
    return folds;
}

bool LongRunBreaker::touches(const QTextDocument& document, int from, int to) {
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Both ranges are half open: a fragment at [10, 20) does not touch [20, 30).
            if (fragment.position() < to && fragment.position() + fragment.length() > from &&
                fragment.charFormat().hasProperty(markProperty))
                return true;
        }
    }
    return false;
}

void LongRunBreaker::removeInsertedBreaks(QTextDocument& document) {
    struct Marked {
        int position;
        int length;
        QString text;
        QTextCharFormat format;
    };
    // Gathered before the first edit, because replacing text changes the fragments that the
    // iterators walk over.
    std::vector<Marked> marked;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(markProperty))
                marked.push_back({fragment.position(), fragment.length(), fragment.text(), fragment.charFormat()});
        }
    }
    // One edit per marked fragment, from the end so that positions hold.
    QTextCursor cursor(&document);
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
        // Without the property the text goes back in its own format, and touches and foldsOf no
        // longer report it.
        it->format.clearProperty(markProperty);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->text.remove(QChar(breakMark)).remove(QChar::LineSeparator), it->format);
    }
}

QString LongRunBreaker::writtenText(const QTextDocument& document, int from, int to, std::vector<int>* positions) {
    WrittenTextReader reader(from, to, positions);
    reader.readOn(document, std::numeric_limits<qsizetype>::max());
    return reader.takeText();
}
