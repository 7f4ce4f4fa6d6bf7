#include "layout_pump.h"

#include "font_coverage.h"
#include "work_slice.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtGui/private/qtextengine_p.h>
#include <algorithm>
#include <utility>

namespace {

constexpr int sliceMs = 8;
constexpr int charactersPerStep = 2048;

// What a laid-out block keeps that it has no use for, given back. Qt's
// layout keeps hundreds of bytes for every block, and a document of short
// blocks has tens of thousands of them a megabyte:
// - its lines sit in a list that grew a line at a time, to twice the room
//   they need at most: a third of all the lines' memory;
// - its text option holds a list of tab stops of its own, even an empty one;
// - it holds a raw font of its own, unused unless someone lays it out with one.
// Qt sets the option again whenever it lays the block out again.
void trimLayout(QTextEngine& engine) {
    engine.lines.squeeze();
    if (const QTextOption& option = engine.option; option.tabs().isEmpty()) {
        QTextOption plain(option.alignment());
        plain.setWrapMode(option.wrapMode());
        plain.setFlags(option.flags());
        plain.setTabStopDistance(option.tabStopDistance());
        plain.setTextDirection(option.textDirection());
        plain.setUseDesignMetrics(option.useDesignMetrics());
        engine.option = plain;
    }
    if (!engine.useRawFont) {
        static const QRawFont* const unused = new QRawFont; // shared by all, never freed
        engine.rawFont = *unused;
    }
}

// Trims the blocks from `from` to `to`, laid out.
void trimLayouts(const QTextDocument& document, int from, int to) {
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        if (QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
            trimLayout(*layout->engine());
    }
}

} // namespace

LayoutPump::LayoutPump(QObject* parent) : QObject(parent) {
    m_slice.setSingleShot(true);
    m_slice.setTimerType(Qt::PreciseTimer);
    connect(&m_slice, &QTimer::timeout, this, [this] {
        // A new document came after this slice was asked for.
        if (m_yield) {
            m_scheduled = false;
            schedule();
            return;
        }
        pump();
    });
}

void LayoutPump::setDocument(QTextDocument* document) {
    if (m_layout)
        m_layout->removeEventFilter(this);
    if (document)
        font_coverage::loadFontsWithoutSearch(*document);
    m_document = document;
    m_layout = document ? document->documentLayout() : nullptr;
    // Qt's layout lays out on its own timer too, in steps that grow to
    // 200,000 characters: far more than fits between two frames. While the
    // pump runs it holds those steps back and does the work in small slices.
    if (m_layout)
        m_layout->installEventFilter(this);
    m_position = 0;
    m_yield = true;
}

void LayoutPump::restart() {
    m_position = 0;
    schedule();
}

bool LayoutPump::isComplete() const {
    const QTextLayout* layout = m_document ? m_document->lastBlock().layout() : nullptr;
    return layout && layout->lineCount() > 0;
}

bool LayoutPump::hasLaidOut(int position) const { return m_position >= position || isComplete(); }

qreal LayoutPump::laidOutHeight() const {
    if (!m_document)
        return 0;
    if (isComplete())
        return m_layout->documentSize().height();
    // The pump's last step laid out the block at its position.
    return m_position > 0 ? m_layout->blockBoundingRect(m_document->findBlock(m_position)).bottom() : 0;
}

// Slices come on a timer, not as posted events. Qt's event loop runs the
// timers that are due once per pass over posted events at most, and a pass
// also runs what is posted during it: a slice posted after each slice, with
// the paint it asks for, kept due timers waiting for two slices and a paint.
// Showing a new document takes a while (for a long table, longer than a
// whole turn), so the first slice after it waits a little longer, behind the
// timers and input already due.
void LayoutPump::schedule() {
    if (m_scheduled || !m_document)
        return;
    m_scheduled = true;
    m_slice.start(std::exchange(m_yield, false) ? 1 : 0);
}

bool LayoutPump::eventFilter(QObject* watched, QEvent* event) {
    return watched == m_layout && event->type() == QEvent::Timer && m_scheduled;
}

void LayoutPump::layOutTo(qreal y) {
    if (!m_layout)
        return;
    m_layout->hitTest(QPointF(0, y), Qt::FuzzyHit);
    announceSize();
}

// The timer held back would have told the view how tall the document has
// grown; the view reads the size from the layout itself.
void LayoutPump::announceSize() {
    if (m_layout)
        emit m_layout->documentSizeChanged(QSizeF());
}

int LayoutPump::positionAtHeight(const QTextDocument& document, qreal y) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const auto isLaidOut = [](const QTextBlock& block) { return block.layout() && block.layout()->lineCount() > 0; };
    int low = 0;
    int high = document.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        QTextBlock block = document.findBlockByNumber(middle);
        // Hidden blocks (closed details) have no lines: the next shown one counts.
        while (block.isValid() && !block.isVisible() && block.blockNumber() < high)
            block = block.next();
        if (!block.isVisible() || !isLaidOut(block) || layout->blockBoundingRect(block).bottom() > y)
            high = middle;
        else
            low = middle + 1;
    }
    return document.findBlockByNumber(low).position();
}

// Walks on to the end even where someone else laid the document out, as a
// view does with what it shows first, to trim what is laid out.
void LayoutPump::pump() {
    if (!m_document) {
        m_scheduled = false;
        return;
    }
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    const int end = m_document->characterCount() - 1;
    const WorkSlice slice(sliceMs);
    while (m_position < end && slice.hasTime()) {
        const int from = std::exchange(m_position, std::min(m_position + charactersPerStep, end));
        layout->blockBoundingRect(m_document->findBlock(m_position));
        trimLayouts(*m_document, from, m_position);
    }
    m_scheduled = false;
    if (m_position >= end && !isComplete())
        return; // nothing to lay out against yet; the next restart begins again
    announceSize();
    if (m_position < end) {
        if (!isComplete())
            emit advanced();
        schedule();
        return;
    }
    emit completed();
}
