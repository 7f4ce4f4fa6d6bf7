/*
 * Answers a screen reader's questions from the view's document and text cursor as they are at the
 * moment, with no copy of the text kept. Offsets are document positions throughout, which holds
 * because readable() swaps characters one for one and text() adds one line end for each block's
 * closing mark. The questions about text at, before and after an offset rest on boundsAt() for the
 * stretch and text() for its content. Selections and caret moves go through the view's own cursor,
 * and geometry is converted between viewport and screen coordinates.
 */
#include "document_text_accessible.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>

namespace {

// Qt's marks of where a frame begins and ends.
constexpr char16_t frameStart = 0xFDD0;
constexpr char16_t frameEnd = 0xFDD1;

// Offsets from outside are clamped, since a cursor cannot be set past the last position, which is
// one less than the character count. The anchor goes to `start` and the moving end to `end`; equal
// offsets give a plain caret without a selection.
QTextCursor selecting(QTextDocument* document, int start, int end) {
    const int last = document->characterCount() - 1;
    QTextCursor cursor(document);
    cursor.setPosition(std::clamp(start, 0, last));
    cursor.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace

DocumentTextAccessible::DocumentTextAccessible(QTextEdit* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

QTextEdit* DocumentTextAccessible::view() const { return static_cast<QTextEdit*>(widget()); }

void* DocumentTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast matters: the text interface is the second base class, so its address differs from
    // `this`, and a void pointer could not be adjusted afterwards.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State DocumentTextAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.editable = false;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString DocumentTextAccessible::readable(QString text) {
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case frameStart:
        case frameEnd:
            c = u'\n';
            break;
        case QChar::ObjectReplacementCharacter:
            c = u' ';
            break;
        default:
            break;
        }
    }
    return text;
}

void DocumentTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    const QTextCursor cursor = view()->textCursor();
    // A text cursor holds one selection, so index 0 is the only one there is; any other is
    // answered with 0, 0.
    const bool has = selectionIndex == 0 && cursor.hasSelection();
    *startOffset = has ? cursor.selectionStart() : 0;
    *endOffset = has ? cursor.selectionEnd() : 0;
}

int DocumentTextAccessible::selectionCount() const { return view()->textCursor().hasSelection() ? 1 : 0; }

// With room for one selection, adding one replaces the one before.
void DocumentTextAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void DocumentTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0)
        return;
    // textCursor() returns a copy, so the change takes effect only when it is set back. The caret
    // stays where it was.
    QTextCursor cursor = view()->textCursor();
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

void DocumentTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        view()->setTextCursor(selecting(view()->document(), startOffset, endOffset));
}

int DocumentTextAccessible::cursorPosition() const { return view()->textCursor().position(); }

void DocumentTextAccessible::setCursorPosition(int position) {
    view()->setTextCursor(selecting(view()->document(), position, position));
}

// Block by block: a cursor's selection that reaches into a table takes in
// whole cells, and so more than the offsets asked for.
QString DocumentTextAccessible::text(int startOffset, int endOffset) const {
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    // A negative end means up to the end of the text.
    endOffset = endOffset < 0 ? count : std::clamp(endOffset, 0, count);
    if (endOffset <= startOffset)
        return {};
    QString result;
    result.reserve(endOffset - startOffset);
    for (QTextBlock block = view()->document()->findBlock(startOffset); block.isValid() && block.position() < endOffset;
         block = block.next()) {
        // The added line end stands for the block's closing mark, so the line is as long as the
        // block. For "Hello" at 10 with the next block at 16, text(12, 17) takes "llo" and the
        // line end, then one character of the next block. The document's final mark is not given
        // out, because offsets stop at characterCount().
        const QString line = readable(block.text()) + u'\n';
        const int from = std::max(0, startOffset - block.position());
        const int to = std::min(int(line.size()), endOffset - block.position());
        result += QStringView(line).mid(from, to - from);
    }
    return result;
}

// Leaves out the mark that closes the last block, which Qt counts even in an empty document.
int DocumentTextAccessible::characterCount() const { return std::max(0, view()->document()->characterCount() - 1); }

void DocumentTextAccessible::boundsAt(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    const int count = characterCount();
    // An offset at or past the end is taken as the last character.
    offset = std::clamp(offset, 0, std::max(0, count - 1));
    if (type == QAccessible::NoBoundary || count == 0) {
        *start = 0;
        *end = count;
        return;
    }
    if (type == QAccessible::CharBoundary) {
        *start = offset;
        *end = std::min(count, offset + 1);
        return;
    }
    const QTextBlock block = view()->document()->findBlock(offset);
    const int blockStart = block.position();
    // A paragraph includes its closing mark, except the last one, whose mark lies beyond `count`.
    // These bounds are set first and remain the answer where no narrower stretch is found, such as
    // a line in a block not yet laid out.
    const int blockEnd = std::min(count, blockStart + block.length());
    *start = blockStart;
    *end = blockEnd;
    if (type == QAccessible::ParagraphBoundary)
        return;
    const int inBlock = offset - blockStart;
    if (type == QAccessible::LineBoundary) {
        const QTextLayout* layout = block.layout();
        const QTextLine line = layout ? layout->lineForTextPosition(inBlock) : QTextLine();
        // The last line also takes the closing mark, so that a paragraph's lines cover it without
        // a gap. A block at 100 with lines of 18 and 12 characters gives [100, 118) and [118,
        // 131).
        if (line.isValid()) {
            *start = blockStart + line.textStart();
            *end = std::min(blockEnd, blockStart + line.textStart() + line.textLength() +
                                          (line.lineNumber() == layout->lineCount() - 1 ? 1 : 0));
        }
        return;
    }
    const QString text = readable(block.text());
    QTextBoundaryFinder finder(
        type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, text);
    if (inBlock >= text.size())
        return; // the paragraph's end
    finder.setPosition(inBlock);
    // For "Hello world" at 100 and offset 108, the word boundaries around 8 are 6 and 11, which
    // gives [106, 111). A space between words is a stretch of its own. The finder moves as it
    // searches, so it is put back before looking forward.
    const qsizetype before = finder.isAtBoundary() ? inBlock : finder.toPreviousBoundary();
    finder.setPosition(inBlock);
    const qsizetype after = finder.toNextBoundary();
    *start = blockStart + int(std::max<qsizetype>(0, before));
    *end = after < 0 ? blockStart + int(text.size()) : blockStart + int(after);
}

QString DocumentTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const {
    boundsAt(offset, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString DocumentTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int* startOffset, int* endOffset) const {
    int start = 0, end = 0;
    boundsAt(offset, boundaryType, &start, &end);
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    // The character just before this stretch belongs to the previous one. In "Hello world" at 100,
    // the word before offset 108 is looked up at 105 and is the space.
    boundsAt(start - 1, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString DocumentTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int* startOffset, int* endOffset) const {
    int start = 0, end = 0;
    boundsAt(offset, boundaryType, &start, &end);
    if (end >= characterCount()) {
        *startOffset = *endOffset = characterCount();
        return {};
    }
    // `end` is exclusive, so it is already the first offset of the next stretch.
    boundsAt(end, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QRect DocumentTextAccessible::characterRect(int offset) const {
    QTextEdit* edit = view();
    const QTextCursor at = selecting(edit->document(), offset, offset);
    QRect r = edit->cursorRect(at);
    QTextCursor next = at;
    next.movePosition(QTextCursor::NextCharacter);
    const QRect nextRect = edit->cursorRect(next);
    // A cursor's rectangle is just the caret, so it is widened up to the next character: left
    // edges at 40 and 48 give a right edge of 47, as QRect counts its right edge in. At a line's
    // end, at the text's end or in right-to-left text the caret's width stays.
    if (nextRect.top() == r.top() && nextRect.left() > r.left())
        r.setRight(nextRect.left() - 1);
    return QRect(edit->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int DocumentTextAccessible::offsetAtPoint(const QPoint& point) const {
    QTextEdit* edit = view();
    return edit->cursorForPosition(edit->viewport()->mapFromGlobal(point)).position();
}

void DocumentTextAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The end in view, then the start, which wins when both do not fit.
    QTextEdit* edit = view();
    QScrollBar* bar = edit->verticalScrollBar();
    const QRect end = edit->cursorRect(selecting(edit->document(), endIndex, endIndex));
    // Rectangles are in viewport coordinates, so the overshoot is added to the bar's value: an end
    // at 620 in a viewport 500 high scrolls by 120. The start has to be measured after this step,
    // because the scrolling moves it.
    if (end.bottom() > edit->viewport()->height())
        bar->setValue(bar->value() + end.bottom() - edit->viewport()->height());
    const QRect start = edit->cursorRect(selecting(edit->document(), startIndex, startIndex));
    if (start.top() < 0)
        bar->setValue(bar->value() + start.top());
}

QString DocumentTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // No attributes are reported, and the empty answer is given for one character at a time.
    boundsAt(offset, QAccessible::CharBoundary, startOffset, endOffset);
    return {};
}
