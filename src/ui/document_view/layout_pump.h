#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractTextDocumentLayout;
class QTextDocument;

// Lays a document out in slices between events, so that a long document never
// holds up the event loop, and reports when the whole of it is laid out.
// Qt's incremental layout stops for good when the document is edited before
// it has finished, so whoever edits a shown document waits for completed().
class LayoutPump : public QObject {
    Q_OBJECT
public:
    explicit LayoutPump(QObject* parent = nullptr);

    // Starts over with another document (or none); the pump does not own it.
    void setDocument(QTextDocument* document);
    // Lays the document out again from its start, as after a change of width.
    void restart();
    // Asks for another slice from the event loop unless one is asked for.
    void schedule();
    bool isComplete() const;
    // Whether the block at `position` is laid out since the last start.
    bool hasLaidOut(int position) const;
    // How far down the document is laid out since the last start, in pixels.
    qreal laidOutHeight() const;
    // Lays out at once down to `y`: only for the little a reader has seen.
    void layOutTo(qreal y);

    // The start of the first block that reaches below `y`, among the blocks
    // laid out so far (past them, the start of the first one not laid out).
    // Lays nothing out. Qt's own hit test is no use while a document is laid
    // out in slices: it reports a point above the first line as the end of
    // the document, and whoever asks where that is lays everything out.
    static int positionAtHeight(const QTextDocument& document, qreal y);

signals:
    // Another slice is laid out (the document has grown downwards).
    void advanced();
    // The last block is laid out; emitted from the event loop.
    void completed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pump();
    void announceSize();

    QPointer<QTextDocument> m_document;
    QPointer<QAbstractTextDocumentLayout> m_layout;
    QTimer m_slice;
    bool m_scheduled = false;
    bool m_yield = false;
    int m_position = 0;
};
