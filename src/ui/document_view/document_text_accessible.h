#pragma once

#include <QAccessibleWidget>

class QTextEdit;

// What a screen reader is told of a document view's text: read-only,
// selectable, multi-line text whose offsets are the document's positions.
// Qt's own interface reads out the marks a document keeps where frames
// (quotes, tables, code blocks) begin and end; this one gives a line end
// there instead, so offsets stay the same and nothing unreadable is said.
// Text around an offset is looked for within its paragraph only, so a
// question costs the paragraph, not the document.
class DocumentTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DocumentTextAccessible(QTextEdit* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Text as a screen reader is to hear it: the document's separators of
    // paragraphs and lines and its frame marks become line ends, pictures
    // spaces; one character for one.
    static QString readable(QString text);

private:
    QTextEdit* view() const;
    // The stretch [start, end) of the given kind around `offset`.
    void boundsAt(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const;
};
