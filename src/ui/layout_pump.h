#pragma once

#include <QObject>
#include <QPointer>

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

signals:
    // The last block is laid out; emitted from the event loop.
    void completed();

private:
    void pump();

    QPointer<QTextDocument> m_document;
    bool m_scheduled = false;
    int m_position = 0;
};
