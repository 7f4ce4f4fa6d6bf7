/*
 * Shows source text in a read-only view, building a short text on the spot and a long one on a
 * worker thread, whose result is handed back through the event loop. Both ways end in install(),
 * which swaps the document in and starts the layout pump. A line to scroll to stays in
 * m_wantedLine until the text is ready and the layout has reached its block; the pump's signals,
 * install() and resizeEvent() try it again. Zooming builds the kept text anew and returns to the
 * same line.
 */
#include "source_view.h"

#include "document_position.h"
#include "document_scroll_bar.h"
#include "layout_pump.h"
#include "layout_width.h"
#include "long_document_handover.h"
#include "markdown_document_builder.h"
#include "reading_keys.h"
#include "utf8_text.h"
#include "work_pool.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <cmath>

SourceView::SourceView(QWidget* parent)
    : QTextEdit(parent), m_scrollBar(new DocumentScrollBar(this)), m_pump(new LayoutPump(this)) {
    setVerticalScrollBar(m_scrollBar);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLayoutDirection(Qt::LeftToRight);
    setAccessibleName(tr("Markdown source"));
    connect(m_pump, &LayoutPump::advanced, this, &SourceView::goToWantedLine);
    connect(m_pump, &LayoutPump::completed, this, &SourceView::goToWantedLine);
    // A reader scrolling by hand overrides a jump still waiting for the layout.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_wantedLine.reset(); });
}

// A worker may still be building for this view; the cleared flag tells the queued callback to drop
// its result.
SourceView::~SourceView() {
    if (m_latest)
        *m_latest = false;
}

QFont SourceView::sourceFont() const {
    // A font has its size in pixels or in points, and pixelSize() is -1 for points. Pixel sizes
    // are whole: 13 at a zoom of 1.25 gives 16.25, set as 16.
    QFont font = DocumentStyle::fromPalette(palette()).monoFont;
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * m_zoom))));
    else
        font.setPointSizeF(font.pointSizeF() * m_zoom);
    return font;
}

void SourceView::setSource(const QByteArray& text) {
    // m_hasText tells an empty text that was set from none at all; setZoom() clears it to have the
    // same text built again.
    if (m_hasText && sameText(text, m_text))
        return;
    m_text = text;
    m_hasText = true;
    // An older build may be under way. Its callback holds the same flag, so it must be cleared
    // before the pointer is let go.
    if (m_latest)
        *m_latest = false;
    m_latest.reset();
    const QFont font = sourceFont();
    if (text.size() <= immediateCharacters) {
        m_ready = true;
        install(buildSourceDocument(text, font));
        return;
    }
    m_ready = false;
    // Only the newest text is still wanted when its worker is done; the flag
    // is read and written on this thread only.
    auto latest = std::make_shared<bool>(true);
    m_latest = latest;
    QPointer<SourceView> self(this);
    workPool().start([self, latest, text, font] {
        auto built = std::make_shared<SourceDocument>(buildSourceDocument(text, font));
        // A QObject can be pushed only from the thread it lives in, and pulled only when it has
        // none: the worker lets go here, and the receiving thread takes over below.
        built->document->moveToThread(nullptr);
        // Posted to the application object, as the view may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, latest, built] {
                built->document->moveToThread(QThread::currentThread());
                if (self && *latest) {
                    self->m_latest.reset();
                    // Set before install(), whose goToWantedLine() does nothing while this is
                    // false.
                    self->m_ready = true;
                    self->install(std::move(*built));
                    emit self->sourceReady();
                }
            },
            Qt::QueuedConnection);
    });
}

void SourceView::install(SourceDocument built) {
    // The old document stays alive until the pump, the view and the scroll bar have the new one.
    SourceDocument previous = std::exchange(m_source, std::move(built));
    m_pump->setDocument(m_source.document.get());
    setDocument(m_source.document.get());
    fitLayoutWidth(*this, m_source.narrowestWidth);
    m_scrollBar->follow(m_source.document.get());
    setCursorWidth(0);
    m_pump->schedule();
    goToWantedLine();
    LongDocumentHandover::discard(std::move(previous.document));
}

void SourceView::setZoom(qreal factor) {
    if (qFuzzyCompare(factor, m_zoom))
        return;
    m_zoom = factor;
    if (m_hasText) {
        // Read before the rebuild. With a jump still pending this is the wanted line, so a zoom
        // does not lose it.
        const int line = lineAtTop();
        m_hasText = false;
        setSource(m_text);
        scrollToLine(line);
    }
}

int SourceView::lineAtTop() const {
    // A line still waited for counts as the top, since the view has yet to get there.
    if (!m_source.document || !m_ready || m_wantedLine)
        return m_wantedLine.value_or(1);
    if (verticalScrollBar()->value() == 0)
        return 1;
    return m_source.lineAt(topLinePosition(*this, 2));
}

void SourceView::scrollToLine(int line) {
    m_wantedLine = line;
    goToWantedLine();
    if (m_wantedLine)
        m_pump->schedule();
}

void SourceView::goToWantedLine() {
    if (!m_wantedLine || !m_ready || !m_source.document)
        return;
    const int position = m_source.positionOfLine(*m_wantedLine);
    // A block without lines is not laid out yet. Once the pump is complete the jump goes ahead
    // regardless, so it cannot wait for ever.
    const QTextBlock block = m_source.document->findBlock(position);
    const QTextLayout* layout = block.layout();
    // Waits until the layout has reached the block.
    if (block.isValid() && !(layout && layout->lineCount() > 0) && !m_pump->isComplete())
        return;
    m_wantedLine.reset();
    const QRectF rect = m_source.document->documentLayout()->blockBoundingRect(block);
    const QTextLine line = layout ? layout->lineForTextPosition(position - block.position()) : QTextLine();
    QScrollBar* bar = verticalScrollBar();
    const int target = int(std::lround(rect.top() + (line.isValid() ? line.y() : 0)));
    if (target > bar->maximum()) {
        // The layout may not have told the scroll bar about its full height yet.
        const qreal height = m_source.document->documentLayout()->documentSize().height();
        // setValue() clamps to the maximum, so the range grows first: a height of 5000.4 in a
        // viewport of 600 gives 4401.
        bar->setRange(0, std::max(bar->maximum(), int(std::ceil(height)) - viewport()->height()));
    }
    bar->setValue(target);
}

void SourceView::keyPressEvent(QKeyEvent* event) {
    // The reading keys move the page, as in the rendered document.
    if (!scrollByReadingKey(verticalScrollBar(), event, false))
        QTextEdit::keyPressEvent(event);
}

void SourceView::resizeEvent(QResizeEvent* event) {
    // As in the document view: Qt would lay the source out again at once down
    // to the line on show. The view waits at the top for the slices instead.
    const qreal narrowest = m_source.narrowestWidth;
    const bool relaidOut = layoutWidthChanges(*this, narrowest);
    if (m_source.document && relaysOutToPlace(*this, narrowest) && !LongDocumentHandover::isShort(*m_source.document)) {
        // Taken before the bar goes to 0, where lineAtTop() would answer 1.
        m_wantedLine = lineAtTop();
        const QSignalBlocker quiet(verticalScrollBar());
        verticalScrollBar()->setValue(0);
    }
    fitLayoutWidth(*this, narrowest);
    QTextEdit::resizeEvent(event);
    m_scrollBar->correctRange();
    if (relaidOut) {
        // The pump begins at the top again and its signals repeat the jump; a line already within
        // reach is shown at once.
        m_pump->restart();
        goToWantedLine();
    }
}
