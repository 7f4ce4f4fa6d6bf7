#include "selection_copy.h"

#include "work_slice.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>

SelectionCopy::SelectionCopy(QObject* parent) : QObject(parent) {
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &SelectionCopy::readSome);
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &SelectionCopy::clipboardChanged);
}

QMimeData* SelectionCopy::placeholder(const QTextDocument* document, int from, int to) {
    auto* data = new QMimeData;
    m_placeholder = data;
    m_document = document;
    m_from = from;
    m_to = to;
    return data;
}

void SelectionCopy::cancel() {
    m_placeholder.clear();
    m_copies.clear();
    m_slice.stop();
}

void SelectionCopy::clipboardChanged(QClipboard::Mode mode) {
    // The clipboard has something new: a copy under way for it is out of date.
    m_copies.erase(mode);
    // Only a view with a placeholder out asks whose the new content is: under
    // X11 that asks the display, and every view hears every change.
    if (!m_placeholder || !m_document || QGuiApplication::clipboard()->mimeData(mode) != m_placeholder)
        return;
    m_copies.insert_or_assign(mode, Copy{m_document, WrittenTextReader(m_from, m_to)});
    m_slice.start();
}

void SelectionCopy::readSome() {
    const WorkSlice slice(TextReadingSlice::ms);
    for (auto it = m_copies.begin(); it != m_copies.end() && slice.hasTime();) {
        Copy& copy = it->second;
        bool more = copy.document != nullptr;
        while (more && slice.hasTime())
            more = copy.reader.readOn(*copy.document, TextReadingSlice::charactersPerStep);
        if (more) {
            ++it;
            continue;
        }
        const QClipboard::Mode mode = it->first;
        const bool alive = copy.document;
        const QString text = alive ? copy.reader.takeText() : QString();
        it = m_copies.erase(it);
        if (!alive)
            continue;
        QGuiApplication::clipboard()->setText(text, mode);
        emit copied(mode);
    }
    if (!m_copies.empty())
        m_slice.start();
}
