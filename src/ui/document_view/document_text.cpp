#include "document_text.h"

#include "long_run_breaker.h"
#include "work_slice.h"

#include <QTextBlock>
#include <QTextDocument>

DocumentText::DocumentText(QObject* parent) : QObject(parent) {
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &DocumentText::readSome);
}

void DocumentText::request(QTextDocument* document) {
    if (document != m_document || !document) {
        clear();
        m_document = document;
        if (!document)
            return;
        // Formats change all the time (links lit under the pointer, colours);
        // the text only with a new document, but an edit starts over.
        m_changes = connect(document, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
            if (removed == added)
                return;
            m_text = QString();
            m_next = 0;
            m_complete = false;
        });
    }
    m_slice.start();
}

void DocumentText::clear() {
    disconnect(m_changes);
    m_document.clear();
    m_text = QString();
    m_next = 0;
    m_complete = false;
    m_slice.stop();
}

void DocumentText::readSome() {
    if (!m_document)
        return;
    const WorkSlice slice(TextReadingSlice::ms);
    while (!m_complete && slice.hasTime()) {
        const qsizetype goal = m_text.size() + TextReadingSlice::charactersPerStep;
        QTextBlock block = m_document->findBlock(m_next);
        for (; block.isValid() && m_text.size() < goal; block = block.next()) {
            const qsizetype start = m_text.size();
            m_text += block.text();
            // A folded code line is searched as one line.
            for (const int fold : LongRunBreaker::foldsOf(block))
                m_text[start + fold - block.position()] = QChar(LongRunBreaker::breakMark);
            // The character that ends the block: a paragraph or frame mark.
            m_text += m_document->characterAt(block.position() + block.length() - 1);
        }
        if (block.isValid()) {
            m_next = block.position();
        } else {
            // No mark after the last block.
            m_text.chop(1);
            m_complete = true;
        }
    }
    if (m_complete)
        emit ready(m_text);
    else
        m_slice.start();
}
