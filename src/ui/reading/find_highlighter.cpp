/*
 * Searches the document of a view in a worker and paints the matches on a transparent widget above
 * the text. A new view, query or refresh leads to startSearch, which asks for the document's text;
 * its arrival starts the worker, and searchFinished takes the result, selects a match, scrolls to
 * it and reports the counts. m_generation ties a result to the state it was searched for. The
 * binary searches need m_matches ordered by start.
 */
#include "find_highlighter.h"

#include "document_position.h"
#include "document_text.h"
#include "link_detector.h"
#include "sideways_scrolling.h"
#include "text_finder.h"
#include "work_pool.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFutureWatcher>
#include <QPainter>
#include <QPromise>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace {

// More marks than this are never on screen at once; the bound keeps a
// pathological document (a line of one repeated letter) cheap to paint.
constexpr int maxPaintedMatches = 4000;

} // namespace

// Drawn over the view's viewport like a highlighter pen over the text.
class FindHighlighter::Overlay : public QWidget {
public:
    // A child of the view and a sibling of the viewport, so the viewport's geometry can be copied
    // unchanged. The view may delete it first, which is why the owner holds it in a QPointer.
    Overlay(FindHighlighter* owner, QTextEdit* view) : QWidget(view), m_owner(owner), m_view(view) {
        // Clicks and text selection go through to the text below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        follow();
    }

    void follow() {
        setGeometry(m_view->viewport()->geometry());
        raise();
        update();
    }

protected:
    // setView installs this filter on the viewport. The event is watched, not consumed, so the
    // viewport still gets its resize.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_view->viewport() && event->type() == QEvent::Resize)
            follow();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        FindHighlighter* f = m_owner;
        QTextDocument* document = m_view->document();
        // Matches are positions in m_document; in another document they would mark unrelated text.
        if (f->m_matches.empty() || document != f->m_document)
            return;
        const QPointF scroll(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value());
        const QRectF visible(scroll, QSizeF(size()));
        const int top = topLinePosition(*m_view);
        const auto first =
            std::lower_bound(f->m_matches.begin(), f->m_matches.end(), top,
                             [](const TextFinder::TextMatch& match, int position) { return match.start < position; });
        // A few matches before the first one in sight may still reach into it
        // (tables put later text beside earlier text).
        auto it = first - std::min<std::ptrdiff_t>(first - f->m_matches.begin(), 64);

        const SidewaysScrolling* sideways = SidewaysScrolling::of(*m_view);
        const bool light = palette().color(QPalette::Base).lightness() > 128;
        QPainter painter(this);
        // Multiplying can only darken, so black text stays black under the yellow. On a dark
        // background it would leave the marks almost invisible, so there a translucent colour is
        // laid over instead.
        if (light)
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        const QColor all = light ? QColor(255, 235, 59) : QColor(255, 214, 0, 90);
        const QColor current = light ? QColor(255, 152, 0) : QColor(255, 145, 0, 150);
        int painted = 0;
        for (; it != f->m_matches.end() && painted < maxPaintedMatches; ++it, ++painted) {
            const QList<QRectF> rects = textLineRects(*document, it->start, it->start + it->length);
            // Only a match from `first` on may end the loop. The earlier ones are there because of
            // side-by-side text, so one of them lying below the view says nothing about those that
            // follow.
            if (!rects.isEmpty() && it >= first && rects.first().top() > visible.bottom())
                break;
            const bool isCurrent = int(it - f->m_matches.begin()) == f->m_current;
            for (const QRectF& r : rects) {
                const QRectF shown = sideways ? sideways->shown(r, it->start) : r;
                if (shown.intersects(visible))
                    painter.fillRect(shown.translated(-scroll), isCurrent ? current : all);
            }
        }
    }

private:
    FindHighlighter* m_owner;
    QTextEdit* m_view;
};

FindHighlighter::FindHighlighter(QObject* parent) : QObject(parent), m_text(new DocumentText(this)) {
    connect(m_text, &DocumentText::ready, this, &FindHighlighter::search);
}

// The overlay belongs to the view, not to this object, so it must be deleted here; otherwise it
// would keep a dangling owner. If the view is already gone, the QPointer is null and nothing
// happens.
FindHighlighter::~FindHighlighter() { delete m_overlay; }

void FindHighlighter::setView(QTextEdit* view) {
    // The same view with a new document goes on, because the overlay's layout connection still
    // belongs to the old document.
    if (view == m_view && (!view || view->document() == m_document))
        return;
    for (const QMetaObject::Connection& c : std::as_const(m_viewConnections))
        disconnect(c);
    m_viewConnections.clear();
    delete m_overlay;
    m_view = view;
    m_document = view ? view->document() : nullptr;
    m_matches.clear();
    m_current = -1;
    if (view) {
        m_overlay = new Overlay(this, view);
        m_overlay->setVisible(!m_query.isEmpty());
        auto repaint = [this] {
            if (m_overlay)
                m_overlay->follow();
        };
        m_viewConnections << connect(view->verticalScrollBar(), &QScrollBar::valueChanged, m_overlay, repaint)
                          << connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, m_overlay, repaint);
        if (const SidewaysScrolling* sideways = SidewaysScrolling::of(*view))
            m_viewConnections << connect(sideways, &SidewaysScrolling::scrolled, m_overlay, repaint);
        // The view's own resize re-lays the document and moves the viewport.
        m_viewConnections << connect(view->document()->documentLayout(),
                                     &QAbstractTextDocumentLayout::documentSizeChanged, m_overlay, repaint);
        view->viewport()->installEventFilter(m_overlay);
    }
    // Also runs for a null view, where it clears the state and reports 0 of 0.
    startSearch();
}

void FindHighlighter::setQuery(const QString& query) {
    // Cutting before comparing means that a change beyond the limit does not start a new search.
    const QString cut = query.left(TextFinder::maxQueryLength);
    if (cut == m_query)
        return;
    m_query = cut;
    if (m_overlay)
        m_overlay->setVisible(!m_query.isEmpty());
    startSearch();
}

void FindHighlighter::refresh() {
    if (m_view && m_view->document() != m_document) {
        // setView starts the search itself, hence the return after it.
        setView(m_view);
        return;
    }
    startSearch();
}

void FindHighlighter::startSearch() {
    // Raised before anything else, so a result still on its way is dropped even when the query is
    // now empty and no new search follows.
    ++m_generation;
    if (m_query.isEmpty() || !m_view) {
        m_searching = false;
        m_matches.clear();
        m_current = -1;
        m_text->clear();
        updateOverlay();
        emit resultsChanged(0, 0);
        return;
    }
    // Earlier matches are kept until the new result arrives, so next and previous go on working
    // with them.
    m_searching = true;
    m_text->request(m_document);
}

// The worker reads its own copy of the text (a shared one) while the view goes on.
void FindHighlighter::search(const QString& text) {
    // The text may arrive after the query was emptied or the view detached.
    if (!m_searching)
        return;
    // Generation and query are read together when the text arrives, so the result is always tagged
    // with the query it was searched for.
    const quint64 generation = m_generation;
    const QString query = m_query;
    const auto* markdown = qobject_cast<const LinkDetector*>(m_view.data());
    // Copied here on the object's own thread, so the worker never touches the view.
    std::vector<FormulaSpan> formulas = markdown ? markdown->formulas() : std::vector<FormulaSpan>{};
    using Matches = std::vector<TextFinder::TextMatch>;
    // QPromise can be moved but not copied; the shared pointer lets the task hold it in a copyable
    // lambda. A promise destroyed unfinished cancels its future, which then finishes without a
    // result.
    auto promise = std::make_shared<QPromise<Matches>>();
    auto* watcher = new QFutureWatcher<Matches>(this);
    // Connected before setFuture, so that the finished signal of a fast search cannot be missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            searchFinished(generation, watcher->future().result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    // The task captures no `this`: the highlighter may be destroyed while the search is running.
    workPool().start([promise, text, query, formulas = std::move(formulas)] {
        promise->addResult(TextFinder::findAllInDocument(text, query, formulas));
        promise->finish();
    });
}

void FindHighlighter::searchFinished(quint64 generation, const std::vector<TextFinder::TextMatch>& matches) {
    // An outdated result leaves m_searching alone, since that flag now describes the newer
    // request.
    if (generation != m_generation || !m_view || m_view->document() != m_document)
        return;
    m_searching = false;
    m_matches = matches;
    m_current = -1;
    // A diagram drawn in place of its source is found by its source, and
    // marked as a whole, once however often it matches.
    if (const auto* markdown = qobject_cast<const LinkDetector*>(m_view.data())) {
        std::vector<TextFinder::TextMatch> shown;
        shown.reserve(m_matches.size());
        for (const TextFinder::TextMatch& match : m_matches) {
            const int diagram = markdown->diagramShownFor(match.start);
            const TextFinder::TextMatch marked = diagram >= 0 ? TextFinder::TextMatch{diagram, 1} : match;
            // Comparing with the last entry is enough for neighbouring matches: three in the
            // source of a diagram at position 40 become one entry {40, 1}, which also counts once
            // in the total.
            if (shown.empty() || !(shown.back() == marked))
                shown.push_back(marked);
        }
        m_matches = std::move(shown);
    }
    if (m_matches.empty()) {
        updateOverlay();
        emit resultsChanged(0, 0);
        return;
    }
    // The first match from where the reader is.
    const int top = topPosition();
    const auto at =
        std::lower_bound(m_matches.begin(), m_matches.end(), top,
                         [](const TextFinder::TextMatch& match, int position) { return match.start < position; });
    // With matches at 10, 50 and 90, a top position of 60 selects index 2; from 95 there is none
    // left below, so it wraps to index 0.
    select(at == m_matches.end() ? 0 : int(at - m_matches.begin()));
}

void FindHighlighter::next() {
    if (m_matches.empty())
        return;
    // With three matches, index 2 is followed by (2 + 1) % 3 = 0.
    select(m_current < 0 ? 0 : (m_current + 1) % matchCount());
}

void FindHighlighter::previous() {
    if (m_matches.empty())
        return;
    select(m_current <= 0 ? matchCount() - 1 : m_current - 1);
}

int FindHighlighter::currentPosition() const { return m_current >= 0 ? m_matches[size_t(m_current)].start : -1; }

// `index` must be valid in m_matches; the callers return early when it is empty. Scrolling comes
// first, so listeners of resultsChanged find the view already at the match.
void FindHighlighter::select(int index) {
    m_current = index;
    scrollToCurrent();
    updateOverlay();
    emit resultsChanged(m_current + 1, matchCount());
}

void FindHighlighter::scrollToCurrent() {
    if (!m_view || m_current < 0)
        return;
    const TextFinder::TextMatch& match = m_matches[size_t(m_current)];
    const QList<QRectF> rects = textLineRects(*m_document, match.start, match.start + match.length);
    if (rects.isEmpty())
        return;
    // In a box wider than the column, the match is scrolled into it.
    if (SidewaysScrolling* sideways = SidewaysScrolling::of(*m_view))
        sideways->reveal(match.start, match.start + match.length);
    QScrollBar* bar = m_view->verticalScrollBar();
    const int height = m_view->viewport()->height();
    const QRectF target = rects.first();
    // When the first line of the match is already fully in sight vertically, the view stays put
    // and no jump is announced.
    if (target.top() >= bar->value() && target.bottom() <= bar->value() + height)
        return;
    emit aboutToJump(bar->value());
    // Puts the match a third of the way down, with some context above: top 1000 in a viewport 600
    // high gives 800. Near the start of the document the result would be negative and becomes 0.
    const int value = std::max(0, int(std::lround(target.top() - height / 3.0)));
    if (value > bar->maximum()) {
        // The layout may not have told the scroll bar about its full height yet.
        const qreal documentHeight = m_document->documentLayout()->documentSize().height();
        // setValue() clamps to the range, so the range has to grow first. A document 5000 high in
        // a viewport of 600 needs a maximum of 4400.
        bar->setRange(0, std::max(bar->maximum(), int(std::ceil(documentHeight)) - height));
    }
    bar->setValue(value);
    const int column = int(std::lround(target.left()));
    QScrollBar* across = m_view->horizontalScrollBar();
    if (column < across->value() || column > across->value() + m_view->viewport()->width())
        across->setValue(std::max(0, column - m_view->viewport()->width() / 3));
}

int FindHighlighter::topPosition() const {
    if (!m_view)
        return 0;
    return topLinePosition(*m_view);
}

void FindHighlighter::updateOverlay() {
    if (m_overlay)
        m_overlay->follow();
}
