#pragma once

#include <QObject>
#include <QPointer>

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
    // Lays out at once down to `y`: only for the little a reader has seen.
    void layOutTo(qreal y);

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
    bool m_scheduled = false;
    int m_position = 0;
};
