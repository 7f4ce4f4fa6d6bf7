/*
 * Draws one tab of a strip and turns the mouse into select, close or pick-up. A left press starts
 * the long-press timer: a release before it fires is a click, sliding too far ends the press, and
 * the timer firing hands the tab to TabDragSession, which later calls deliverDrop on the tab under
 * the release. m_pressed ties these together, and whichever outcome comes first clears it. The
 * shown title and loading state are kept as copies, which painting and the spinner subscription
 * use.
 */
#include "tab_widget.h"

#include "focus_ring.h"
#include "spinner_clock.h"
#include "tab_bar_accessible.h"
#include "tab_drag_session.h"
#include "themed_icon.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int leftPadding = 10;
constexpr int markGap = 8;
constexpr int closeZone = 2 * TabWidget::closeHighlightRadius;
constexpr int rightPadding = 4;
constexpr int boxSideMargin = 1;

QColor withAlpha(QColor color, qreal alpha) {
    // Scales the color's own alpha instead of replacing it: 0.5 scaled by 0.3 gives 0.15.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor mutedText(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// A box with rounded top corners and square bottom corners.
QPainterPath tabShape(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    // Qt counts angles counterclockwise from three o'clock, so the negative sweep from 180 runs
    // clockwise from the left edge to the top. The subpath's closing line is the bottom edge.
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

} // namespace

TabWidget::TabWidget(QWidget* parent) : QWidget(parent) {
    TabBarAccessible::installFactory();
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setMinimumWidth(minimumTabWidth);
    setMaximumWidth(preferredWidth);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, &TabWidget::startDrag);
    // Paired with removeTab in the destructor, as the session keeps plain pointers.
    TabDragSession::instance().addTab(this);
}

TabWidget::~TabWidget() {
    TabDragSession::instance().removeTab(this);
    SpinnerClock::instance().subscribe(this, false);
}

void TabWidget::setTab(const TabPtr& tab, bool isActive) {
    const QString title = tab ? tab->title : QString();
    const bool loading = tab && tab->isLoading;
    // The pointer alone is not enough: a tab can be changed in place, leaving the same TabPtr with
    // a new title or loading state. Comparing with the copies last shown catches that.
    if (tab == m_tab && isActive == m_isActive && title == m_shownTitle && loading == m_shownLoading)
        return;
    // Filling a view for the first time is no rename, so nothing is announced then.
    const bool renamed = m_tab && title != m_shownTitle;
    m_tab = tab;
    m_isActive = isActive;
    m_shownTitle = title;
    m_shownLoading = loading;
    updateSpinning();
    update();
    if (renamed) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void TabWidget::setFocusRingShown(bool shown) {
    if (shown == m_focusRingShown)
        return;
    m_focusRingShown = shown;
    update();
}

bool TabWidget::isDropHighlighted() const {
    const auto& session = TabDragSession::instance();
    return session.isActive() && session.target() == this;
}

QRect TabWidget::closeButtonRect() const {
    return QRect(width() - rightPadding - closeZone, (height() - closeZone) / 2, closeZone, closeZone);
}

QRect TabWidget::titleRect() const {
    const int left = leftPadding + markSize + markGap;
    // In a very narrow tab the space left for the title could come out negative; it is held at 0.
    return QRect(left, 0, qMax(0, closeButtonRect().left() - 2 - left), height());
}

QFont TabWidget::titleFont() const {
    QFont f = font();
    f.setPixelSize(titlePixelSize);
    f.setBold(m_isActive);
    return f;
}

QString TabWidget::elidedTitle() const {
    QString line = m_shownTitle;
    // Line breaks in a page title would make drawText start a second line, so they become spaces
    // before measuring. The measuring font is the one paintEvent draws with, bold when active, or
    // the cut would come at the wrong place.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QFontMetrics(titleFont()).elidedText(line, Qt::ElideRight, titleRect().width());
}

void TabWidget::paintStatusMark(QPainter& painter, const QRectF& box, bool loading, const QColor& color) {
    if (loading)
        SpinnerClock::paintSpinner(painter, box, color, 2.0);
    else
        ThemedIcon::paint(painter, QStringLiteral("document"), box, color);
}

QSize TabWidget::sizeHint() const { return {preferredWidth, 40}; }

QSize TabWidget::minimumSizeHint() const { return {minimumTabWidth, 32}; }

void TabWidget::updateSpinning() {
    // Loading changes in setTab and visibility in the show and hide events, so all three call
    // here. m_spinning remembers the current subscription and makes repeated calls harmless.
    const bool spin = m_shownLoading && isVisible();
    if (spin == m_spinning)
        return;
    m_spinning = spin;
    SpinnerClock::instance().subscribe(this, spin);
}

void TabWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateSpinning();
}

void TabWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateSpinning();
    // A tab hidden in mid-press must not start a drag when the timer would have fired.
    m_longPress.stop();
    m_pressed = false;
}

void TabWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The half pixels center the 1-px outline on whole pixels. The bottom is moved down instead of
    // up: at height 40 it lies at 40.5, outside the widget, so the active tab's outline stays open
    // below.
    const QRectF box = QRectF(rect()).adjusted(boxSideMargin + 0.5, 0.5, -boxSideMargin - 0.5, 0.5);
    const QPainterPath shape = tabShape(box, cornerRadius);

    if (m_isActive) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawPath(shape.translated(0, 1.5));
        p.setBrush(QColor(0, 0, 0, 12));
        p.drawPath(shape.translated(0, 1));
    }
    p.setPen(m_isActive ? QPen(pal.color(QPalette::Highlight), 1) : Qt::NoPen);
    p.setBrush(pal.color(m_isActive ? QPalette::Base : QPalette::Window));
    p.drawPath(shape);

    // Laid over the body but under the mark and title, which keep their full color.
    if (isDropHighlighted()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.color(QPalette::Highlight), 0.3));
        p.drawPath(shape);
    }
    const QColor text = m_isActive ? pal.color(QPalette::Text) : mutedText(pal);
    if (m_pressed && !m_pressOnClose) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.color(QPalette::Text), 0.08));
        p.drawPath(shape);
    }

    const qreal middle = height() / 2.0;
    const QRectF mark(leftPadding, middle - markSize / 2.0, markSize, markSize);
    paintStatusMark(p, mark, m_shownLoading, m_shownLoading ? pal.color(QPalette::Highlight) : text);

    p.setFont(titleFont());
    p.setPen(text);
    p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, elidedTitle());

    const QRectF close = closeButtonRect();
    // m_pressOnClose keeps its value after the release, so it counts only together with m_pressed.
    if ((m_pressed && m_pressOnClose) || m_hoverClose) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.color(QPalette::Text), m_pressed && m_pressOnClose ? 0.16 : 0.08));
        p.drawEllipse(close.center(), closeHighlightRadius, closeHighlightRadius);
    }
    const QPointF halfIcon(closeIconSize / 2.0, closeIconSize / 2.0);
    ThemedIcon::paint(p, QStringLiteral("close"), QRectF(close.center() - halfIcon, close.center() + halfIcon), text);

    // Inside the outline with a pixel of the background between them, so it
    // reads as more than a bolder outline of the active tab.
    if (m_focusRingShown)
        FocusRing::paint(p, tabShape(box.adjusted(2, 2, -2, -2), cornerRadius - 1), pal);
}

void TabWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressPos = event->position().toPoint();
    m_lastGlobalPos = event->globalPosition().toPoint();
    // Where the press began decides what the release means, wherever the pointer is by then.
    m_pressOnClose = closeButtonRect().contains(m_pressPos);
    m_longPress.start();
    update();
}

void TabWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool overClose = closeButtonRect().contains(pos);
    if (overClose != m_hoverClose) {
        m_hoverClose = overClose;
        update();
    }
    // Mouse tracking also delivers moves with no button down; those only update the close button's
    // hover.
    if (!m_pressed)
        return;
    m_lastGlobalPos = event->globalPosition().toPoint();
    // Sliding away before the hold completes is neither a click nor a pick-up.
    if ((pos - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
        // The distance is the sum of both axes: with a limit of 10, sliding 6 across and 5 down
        // makes 11 and ends the press. The later release then finds m_pressed false and does
        // nothing.
        m_pressed = false;
        m_longPress.stop();
        update();
    }
}

void TabWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        m_pressed = false;
        return;
    }
    m_longPress.stop();
    m_pressed = false;
    update();
    const QPoint pos = event->position().toPoint();
    // The widget pressed on gets the release even when the pointer has left it, so a release
    // outside cancels the click.
    if (!rect().contains(pos))
        return;
    // Closing needs both press and release on the close button. A press there released over the
    // title does nothing, while a press on the title released over the close button still selects.
    if (m_pressOnClose) {
        if (closeButtonRect().contains(pos))
            emit closeRequested();
    } else {
        emit selectRequested();
    }
}

void TabWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_hoverClose) {
        m_hoverClose = false;
        update();
    }
}

void TabWidget::startDrag() {
    if (!m_pressed || !m_tab)
        return;
    m_pressed = false;
    update();
    // The timer brings no mouse position, so the last one seen is used. The press position serves
    // as the grab offset, which keeps the card under the pointer at the point where the tab was
    // grabbed.
    TabDragSession::instance().begin(this, m_tab, m_pressPos, m_lastGlobalPos);
}

void TabWidget::deliverDrop(const TabPtr& droppedTab) {
    update();
    // Sent by the tab dropped on, so the strip's connection supplies the target index. The dropped
    // tab may belong to another column; dropOn ignores one it cannot find in its own.
    emit tabDropped(droppedTab);
}
