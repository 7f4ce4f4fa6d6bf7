/*
 * Drives Qt's lazy layout forward in steps from zero-delay timers, and emits completed() once the
 * last block has lines. m_scheduled keeps a second timer from being started while one is pending.
 */
#include "layout_pump.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int sliceMs = 12;
constexpr int charactersPerStep = 8192;

} // namespace

LayoutPump::LayoutPump(QObject* parent) : QObject(parent) {}

void LayoutPump::setDocument(QTextDocument* document)
{
    m_document = document;
    m_position = 0;
}

void LayoutPump::restart()
{
    m_position = 0;
    schedule();
}

bool LayoutPump::isComplete() const
{
    // Layout runs from the top down, so lines in the last block mean that the blocks above have
    // theirs.
    const QTextLayout* layout = m_document ? m_document->lastBlock().layout() : nullptr;
    return layout && layout->lineCount() > 0;
}

void LayoutPump::schedule()
{
    if (m_scheduled || !m_document)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { pump(); });
}

void LayoutPump::pump()
{
    // Cleared first, so that schedule() below can ask for the next slice.
    m_scheduled = false;
    if (!m_document)
        return;
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    const int length = m_document->characterCount();
    QElapsedTimer slice;
    slice.start();
    while (!isComplete() && slice.elapsed() < sliceMs) {
        if (m_position >= length - 1)
            return; // nothing to lay out against yet; the next restart begins again
        m_position = std::min(m_position + charactersPerStep, length - 1);
        // The rectangle itself is not used: asking for it makes the layout come this far.
        layout->blockBoundingRect(m_document->findBlock(m_position));
    }
    if (!isComplete()) {
        schedule();
        return;
    }
    emit completed();
}
