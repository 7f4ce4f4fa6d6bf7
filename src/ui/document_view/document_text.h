#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTextDocument;

// A document's text with a character for each position (as
// QTextDocument::toRawText gives it, but for the folds of long code lines,
// which read as the zero-width spaces that finding ignores), read a run of blocks at a time between
// events: read at once, a long document's text holds up input for tens of
// milliseconds. Kept, to be handed out again, until another document is asked
// for, the document's text changes or clear() is called.
class DocumentText : public QObject {
    Q_OBJECT
public:
    explicit DocumentText(QObject* parent = nullptr);

    // Asks for the text of `document`: ready() follows from the event loop,
    // also when it is kept already.
    void request(QTextDocument* document);
    void clear();

signals:
    // The text of the document last asked for.
    void ready(const QString& text);

private:
    void readSome();

    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_changes;
    QString m_text;
    int m_next = 0; // where the next block to read starts
    bool m_complete = false;
    QTimer m_slice;
};
