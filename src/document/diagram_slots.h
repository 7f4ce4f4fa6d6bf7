#pragma once

#include "diagram_renderer.h"
#include "markdown_document_builder.h"

#include <QObject>
#include <QTextObjectInterface>

class QTextCursor;
class QTextDocument;

// A fenced diagram is built as its code block with an empty, hidden slot
// above it. Once the diagram is drawn (on a worker), the slot shows the
// picture and the code lines are hidden; when it cannot be, the slot shows
// a one-line note and the code stays. Hiding and showing blocks moves no
// character, so every position the builder recorded stays true. The
// picture is drawn as vectors at any zoom, on screen and on paper.
class DiagramSlots : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int objectType = QTextFormat::UserObject + 2;

    // Inserts the slot's character at the cursor, in a block of its own
    // that starts hidden, and returns its position.
    static int insert(QTextCursor& cursor);
    // The colours and font of diagrams in a document of this style.
    static DiagramStyle styleFor(const DocumentStyle& style);
    // Shows what became of `block`'s diagram, at most `width` wide (0: any width).
    static void show(QTextDocument& document, const CodeBlockSpan& block, const DiagramResult& result,
                     const DiagramStyle& style, qreal width);
    // Whether `block` shows as its diagram (its code hidden).
    static bool isDrawn(const QTextDocument& document, const CodeBlockSpan& block);
    // The code block whose slot is at `position`, or -1.
    static int blockWithSlotAt(const std::vector<CodeBlockSpan>& blocks, int position);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

private:
    explicit DiagramSlots(QObject* parent) : QObject(parent) {}
    static void drawIn(QTextDocument& document);
};
