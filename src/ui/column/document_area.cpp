/*
 * Switches between three pages: a label, a centred spinner and an inset page holding a nested
 * stack of documents. The nested stack is filled from outside, while this class controls which
 * page is in front. It also tells when a view's geometry matches the layout, and paints the focus
 * ring in the margin around the stack.
 */
#include "document_area.h"

#include "busy_indicator.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int documentInset = 16;
static_assert(DocumentArea::focusRingWidth < documentInset, "the ring stays clear of the text");

} // namespace

DocumentArea::DocumentArea(QWidget* parent) : QStackedWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    m_noTabLabel = new QLabel(tr("No tab selected"), this);
    m_noTabLabel->setAlignment(Qt::AlignCenter);
    // The area paints Base, so the label's own role would be Text.
    m_noTabLabel->setForegroundRole(QPalette::PlaceholderText);

    m_progressPage = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(m_progressPage);
    progressLayout->addWidget(new BusyIndicator(m_progressPage), 0, Qt::AlignCenter);

    m_documentPage = new QWidget(this);
    auto* documentLayout = new QVBoxLayout(m_documentPage);
    documentLayout->setContentsMargins(documentInset, documentInset, documentInset, documentInset);
    m_documentStack = new QStackedWidget(m_documentPage);
    documentLayout->addWidget(m_documentStack);

    addWidget(m_noTabLabel);
    addWidget(m_progressPage);
    addWidget(m_documentPage);
}

void DocumentArea::showNoTab() { setCurrentWidget(m_noTabLabel); }

void DocumentArea::showProgress() { setCurrentWidget(m_progressPage); }

void DocumentArea::showDocuments() {
    setCurrentWidget(m_documentPage);
    // Gives the page the area's full size at once, without waiting for a layout pass;
    // hasSettledGeometry compares these two sizes.
    m_documentPage->setGeometry(rect());
}

bool DocumentArea::isShowingProgress() const { return currentWidget() == m_progressPage; }

bool DocumentArea::isShowingDocuments() const { return currentWidget() == m_documentPage; }

// Checks every level from the area down to the view, since any of them may still have an old size.
// In an area of 400 by 300, the stack must sit at (16, 16) and measure 368 by 268, and the view
// must fill it.
bool DocumentArea::hasSettledGeometry(const QWidget* view) const {
    const QMargins inset(documentInset, documentInset, documentInset, documentInset);
    return view->isVisible() && isShowingDocuments() && m_documentStack->currentWidget() == view &&
           m_documentPage->size() == size() && m_documentStack->geometry() == m_documentPage->rect() - inset &&
           view->size() == m_documentStack->size();
}

void DocumentArea::setFocusRingShown(bool shown) {
    // An unchanged state asks for no repaint.
    if (m_focusRingShown == shown)
        return;
    m_focusRingShown = shown;
    update();
}

// Drawn in the inset, so the document keeps its size and its text its place.
void DocumentArea::paintEvent(QPaintEvent* event) {
    QStackedWidget::paintEvent(event);
    if (!m_focusRingShown || !isShowingDocuments())
        return;
    QPainter painter(this);
    const QColor ring = palette().color(QPalette::Highlight);
    const QRect r = rect();
    const int w = focusRingWidth;
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), ring);
    // QRect's bottom and right are the last pixel inside, hence the + 1: for a height of 100 and a
    // ring of 2, bottom is 99 and the strip covers rows 98 and 99.
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), ring);
    painter.fillRect(QRect(r.left(), r.top(), w, r.height()), ring);
    painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), ring);
}
