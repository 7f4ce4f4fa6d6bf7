/*
 * Draws the copy of a tab that floats under the pointer during a drag. Setting the tab or showing
 * the card decides whether it needs the shared spinner clock, and hiding it gives the clock up.
 * While subscribed, the clock's repaints arrive in paintEvent, which reads the tab's title and
 * loading state afresh.
 */
#include "floating_tab_card.h"

#include "spinner_clock.h"
#include "tab_widget.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int sidePadding = 12;
constexpr int markGap = 8;
} // namespace

FloatingTabCard::FloatingTabCard()
    : QWidget(nullptr,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
    // The card lies where the pointer is, so mouse events must pass through it, and showing it
    // must not take activation from the window being dragged in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(TabWidget::preferredWidth, cardHeight);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), TabWidget::cornerRadius, TabWidget::cornerRadius);
    // Cut once, which is enough because the size is fixed above.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void FloatingTabCard::setTab(const TabPtr& tab) {
    m_tab = tab;
    updateSpinning();
    update();
}

void FloatingTabCard::updateSpinning() {
    // False until the card is shown, so a tab set beforehand is subscribed by showEvent.
    SpinnerClock::instance().subscribe(this, isVisible() && m_tab && m_tab->isLoading);
}

void FloatingTabCard::showEvent(QShowEvent*) { updateSpinning(); }

void FloatingTabCard::hideEvent(QHideEvent*) { SpinnerClock::instance().subscribe(this, false); }

void FloatingTabCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(rect());
    const qreal r = TabWidget::cornerRadius;
    p.fillRect(card, palette().color(QPalette::Base));
    p.fillRect(QRectF(card.left(), card.bottom() - 3, card.width(), 3), QColor(0, 0, 0, 28));
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    // The 2-px pen is centred on its path: moving in by 1 keeps the whole line on the card.
    p.drawRoundedRect(card.adjusted(1, 1, -1, -1), r, r);
    if (!m_tab)
        return;
    const QColor text = palette().color(QPalette::Text);
    const QRectF mark(card.left() + sidePadding, card.center().y() - TabWidget::markSize / 2.0, TabWidget::markSize,
                      TabWidget::markSize);
    TabWidget::paintStatusMark(p, mark, m_tab->isLoading,
                               m_tab->isLoading ? palette().color(QPalette::Highlight) : text);
    QFont f = font();
    f.setPixelSize(titlePixelSize);
    f.setBold(true);
    p.setFont(f);
    p.setPen(text);
    // What the mark and paddings leave: on a 200-px card the mark spans 12 to 28, so the title
    // runs from 36 to 188, 152 px.
    const QRectF title(mark.right() + markGap, card.top(), card.right() - sidePadding - mark.right() - markGap,
                       card.height());
    QString line = m_tab->title;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(line, Qt::ElideRight, int(title.width())));
}
