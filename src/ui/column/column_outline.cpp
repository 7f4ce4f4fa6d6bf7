/*
 * Keeps a heading panel beside the document area in a splitter and marks the heading the reader is
 * at. Calls to follow refill the panel when the view changes, then mark the current heading, taken
 * from the document or worked out from the source's top line. Both steps do nothing while the
 * panel is hidden, so follow must be called again after showing it.
 */
#include "column_outline.h"

#include "link_detector.h"
#include "outline_panel.h"
#include "source_view.h"

#include <QEvent>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

ColumnOutline::ColumnOutline(QWidget* documentArea, QWidget* parent)
    : QObject(parent), m_splitter(new QSplitter(Qt::Horizontal, parent)) {
    m_splitter->setChildrenCollapsible(false);
    m_panel = new OutlinePanel(m_splitter);
    m_panel->hide();
    m_splitter->addWidget(m_panel);
    m_splitter->addWidget(documentArea);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->installEventFilter(this);
    connect(m_panel, &OutlinePanel::headingChosen, this, &ColumnOutline::headingChosen);
    // One store write when the reader lets go of the divider, not one per pixel.
    m_widthTimer = new QTimer(this);
    m_widthTimer->setSingleShot(true);
    m_widthTimer->setInterval(400);
    connect(m_widthTimer, &QTimer::timeout, this, [this] { emit widthChanged(m_width); });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // Each move restarts the timer, so widthChanged goes out 400 ms after the last one.
        if (m_panel->isHidden())
            return;
        m_width = m_splitter->sizes().value(0);
        m_widthTimer->start();
    });
}

void ColumnOutline::setVisible(bool visible) {
    m_panel->setVisible(visible);
    if (visible)
        applyWidth();
}

// Asks isHidden because a widget's isVisible is also false while an ancestor is hidden, which
// would stop headings and width from being set early.
bool ColumnOutline::isVisible() const { return !m_panel->isHidden(); }

void ColumnOutline::setWidth(int width) {
    if (width <= 0)
        return;
    m_width = width;
    if (isVisible())
        applyWidth();
}

// Before the column has its size the splitter would only scale the width
// down; it is set again once the splitter is laid out.
void ColumnOutline::applyWidth() {
    const int width = m_width > 0 ? m_width : OutlinePanel::defaultWidth;
    // With a width of 240, a splitter 100 wide leaves this pending for the next resize; at 1000 it
    // is settled as 240 and 760.
    m_widthPending = m_splitter->width() <= width;
    m_splitter->setSizes({width, std::max(1, m_splitter->width() - width)});
}

bool ColumnOutline::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_splitter && event->type() == QEvent::Resize && m_widthPending && isVisible())
        applyWidth();
    return QObject::eventFilter(watched, event);
}

void ColumnOutline::follow(LinkDetector* view, const SourceView* source) {
    if (!isVisible())
        return;
    // A null view passes every time, which empties the panel. The QPointer clears itself when its
    // document is destroyed, so a later view is not mistaken for the old one.
    if (view != m_view || !view) {
        m_view = view;
        m_panel->setHeadings(view ? view->headings() : std::vector<HeadingSpan>{});
    }
    markHeading(source);
}

void ColumnOutline::markHeading(const SourceView* source) {
    if (!isVisible() || !m_view)
        return;
    if (!source) {
        m_panel->setCurrentHeading(m_view->headingAtTop());
        return;
    }
    const std::vector<HeadingSpan>& headings = m_view->headings();
    const int line = source->lineAtTop();
    const auto after = std::upper_bound(headings.begin(), headings.end(), line,
                                        [](int l, const HeadingSpan& heading) { return l < heading.sourceLine; });
    m_panel->setCurrentHeading(int(after - headings.begin()) - 1);
}
