/*
 * Draws one tab and tells a click, a press on the cross and a long hold apart; a completed hold
 * hands the tab to a drag session shared by the whole application. The session filters the
 * application's mouse events, moves a floating card with the pointer and finds the tab beneath it
 * in a list of all living tabs. On release it ends first, and only then calls the drop handler of
 * the tab that was hit. Loading tabs and the card share one animation clock, which they join when
 * shown and leave when hidden.
 */
#include "tab_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <cmath>

namespace {

constexpr int leftPadding = 10;
constexpr int markGap = 8;
// The close area is a square just holding the highlight circle.
constexpr int closeZone = 2 * TabWidget::closeHighlightRadius;
constexpr int rightPadding = 4;
constexpr int boxTopMargin = 4;
constexpr int boxSideMargin = 1;
constexpr int cardHeight = 40;

// Multiplies the alpha the colour already has, so a translucent palette colour stays in
// proportion: 0.5 with 0.3 gives 0.15.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor mutedText(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// A box with rounded top corners and square bottom corners.
QPainterPath tabShape(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    // A negative sweep runs clockwise: from 180 degrees at the left edge to 90 at the top. The
    // right corner goes on from 90 to 0. The box should be at least two radii wide, or the corners
    // overlap.
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

void paintDocumentIcon(QPainter& p, const QRectF& box, const QColor& color) {
    // The icon is laid out on a grid of 16 units, so a box 32 wide doubles every coordinate and
    // makes the pen 2.4 wide.
    const qreal s = box.width() / 16.0;
    auto pt = [&](qreal x, qreal y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.2 * s);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath page;
    page.moveTo(pt(3, 1.5));
    page.lineTo(pt(9.5, 1.5));
    page.lineTo(pt(13, 5));
    page.lineTo(pt(13, 14.5));
    page.lineTo(pt(3, 14.5));
    page.closeSubpath();
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(pt(9.5, 1.5));
    fold.lineTo(pt(9.5, 5));
    fold.lineTo(pt(13, 5));
    p.drawPath(fold);
    p.drawLine(pt(5.5, 8), pt(10.5, 8));
    p.drawLine(pt(5.5, 10.5), pt(10.5, 10.5));
    p.drawLine(pt(5.5, 13 - 0.5), pt(8.5, 13 - 0.5));
    p.restore();
}

// One clock for every spinner so they turn in step and only one timer runs.
class SpinnerClock : public QObject {
public:
    // Made at the first call and owned by the application object, which therefore has to exist by
    // then.
    static SpinnerClock& instance() {
        static SpinnerClock* clock = new SpinnerClock(qApp);
        return *clock;
    }
    qreal seconds() const { return m_elapsed.elapsed() / 1000.0; }
    // Can be repeated: joining twice or leaving without having joined changes nothing.
    void subscribe(QWidget* w, bool on) {
        if (on && !m_widgets.contains(w)) {
            // A widget can be deleted without being hidden first (with its window).
            m_widgets.insert(w, connect(w, &QObject::destroyed, this, [this, w] { subscribe(w, false); }));
        } else if (!on) {
            if (const auto it = m_widgets.find(w); it != m_widgets.end()) {
                // The connection goes with the entry; otherwise every hide and show of a tab would
                // leave one more behind.
                disconnect(it.value());
                m_widgets.erase(it);
            }
        }
        // The timer runs only while somebody is subscribed, so an idle window is not woken every
        // 16 ms.
        if (m_widgets.isEmpty())
            m_timer.stop();
        else if (!m_timer.isActive())
            m_timer.start();
    }

private:
    explicit SpinnerClock(QObject* parent) : QObject(parent) {
        m_elapsed.start();
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // update() only schedules a repaint, so no paint code runs, and the hash does not
            // change, during this loop.
            for (auto it = m_widgets.keyBegin(); it != m_widgets.keyEnd(); ++it)
                (*it)->update();
        });
    }
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    QHash<QWidget*, QMetaObject::Connection> m_widgets;
};

void paintSpinner(QPainter& p, const QRectF& box, const QColor& color, qreal stroke) {
    // A turning arc whose length swells and shrinks, like the usual
    // indeterminate circle.
    const qreal t = SpinnerClock::instance().seconds();
    const qreal cycle = 1.4;
    const qreal phase = std::fmod(t, cycle) / cycle;
    // Goes smoothly from 0 to 1 and back within a cycle. At 0.7 s the phase is 0.5 and the swell
    // 1, so the arc spans 270 degrees; at the start of a cycle it spans 30.
    const qreal swell = 0.5 - 0.5 * std::cos(2 * M_PI * phase);
    const qreal sweep = 30 + 240 * swell;
    const qreal rotation = std::fmod(t * 300.0 + 120 * phase, 360.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // Drawn half a stroke inside, because the pen is centred on its path and would otherwise reach
    // beyond the box.
    const QRectF arc = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // In sixteenths of a degree; the negative values make it turn and extend clockwise.
    p.drawArc(arc, int(-rotation * 16), int(-sweep * 16));
    p.restore();
}

// The floating copy of a carried tab: a card with a primary outline. Its
// corners are cut with a mask rather than translucency, which needs a
// compositor; the lift is a darker lower edge inside the card.
class FloatingCard : public QWidget {
public:
    FloatingCard()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::NoDropShadowWindowHint) {
        // The card lies under the pointer all the time, so it must take neither mouse events nor
        // the activation from the window being used.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(TabWidget::preferredWidth, cardHeight);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), TabWidget::cornerRadius, TabWidget::cornerRadius);
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
    // Null empties the card and ends its spinning, which finish() uses to let go of the tab.
    void setTab(const TabPtr& tab) {
        m_tab = tab;
        updateSpinning();
        update();
    }
    // Before the card is shown this subscribes nothing; showEvent calls it again once the card is
    // visible.
    void updateSpinning() { TabWidget::setSpinnerSubscribed(this, isVisible() && m_tab && m_tab->isLoading); }

protected:
    void showEvent(QShowEvent*) override { updateSpinning(); }
    void hideEvent(QHideEvent*) override { TabWidget::setSpinnerSubscribed(this, false); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card(rect());
        const qreal r = TabWidget::cornerRadius;
        p.fillRect(card, palette().color(QPalette::Base));
        p.fillRect(QRectF(card.left(), card.bottom() - 3, card.width(), 3), QColor(0, 0, 0, 28));
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(1, 1, -1, -1), r, r);
        if (!m_tab)
            return;
        const QColor text = palette().color(QPalette::Text);
        const QRectF mark(card.left() + 12, card.center().y() - TabWidget::markSize / 2.0, TabWidget::markSize,
                          TabWidget::markSize);
        TabWidget::paintStatusMark(p, mark, m_tab->isLoading,
                                   m_tab->isLoading ? palette().color(QPalette::Highlight) : text);
        QFont f = font();
        f.setPixelSize(TabWidget::cardTitlePixelSize);
        f.setBold(true);
        p.setFont(f);
        p.setPen(text);
        const QRectF title(mark.right() + markGap, card.top(), card.right() - 12 - mark.right() - markGap,
                           card.height());
        QString line = m_tab->title;
        // A title is drawn on one line, so line breaks become spaces before it is shortened.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(line, Qt::ElideRight, int(title.width())));
    }

private:
    TabPtr m_tab;
};

// The living tabs of all windows, entered and removed by TabWidget's constructor and destructor,
// so a drag can look through them without knowing their bars.
QList<TabWidget*>& liveTabs() {
    static QList<TabWidget*> tabs;
    return tabs;
}

} // namespace

// The one drag in progress. While a tab is carried it watches every mouse
// event of the application: moves carry the card and the drop highlight,
// the release drops, Escape cancels.
class TabDragSession : public QObject {
public:
    static TabDragSession& instance() {
        static TabDragSession* session = new TabDragSession(qApp);
        return *session;
    }

    bool isActive() const { return m_carried != nullptr; }
    TabPtr carried() const { return m_carried; }
    TabWidget* target() const { return m_target; }
    QWidget* card() const { return isActive() ? m_card : nullptr; }

    // The grab offset is the spot pressed within the tab. It is subtracted from the pointer's
    // position, so a tab held 30 pixels from its left edge has its card hanging 30 pixels to the
    // left of the pointer. A drag still in progress is cancelled first, as there is one set of
    // state.
    void begin(TabWidget* source, const TabPtr& tab, QPoint grabOffset, QPoint globalPos) {
        if (isActive())
            cancel();
        m_source = source;
        m_carried = tab;
        m_grabOffset = grabOffset;
        // Created for the first drag, then hidden and used again.
        if (!m_card)
            m_card = new FloatingCard;
        m_card->setTab(tab);
        moveTo(globalPos);
        m_card->show();
        // From here on the mouse events go to the session. The source tab no longer sees the
        // release, which is why startDrag clears its pressed state beforehand.
        qApp->installEventFilter(this);
    }

    void moveTo(QPoint globalPos) {
        m_card->move(globalPos - m_grabOffset);
        setTarget(tabAt(globalPos));
    }

    // Target and tab are taken out before finish() clears them. The session is already idle when
    // the handler runs, so that handler may rebuild the row or start something new. Released over
    // no tab, the drag just ends.
    void drop(QPoint globalPos) {
        TabWidget* target = tabAt(globalPos);
        const TabPtr carried = m_carried;
        finish();
        if (target)
            target->deliverDrop(carried);
    }

    void cancel() { finish(); }

    // The target is a plain pointer, so a tab being destroyed has to be taken out here, or the
    // next setTarget would call update() on it.
    void forget(TabWidget* tab) {
        if (m_target == tab)
            m_target = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt delivers a mouse event to the native window object first and to the widget after
        // that. Letting the first pass means that each move or release is handled once, at the
        // widget.
        if (!isActive() || !watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
            moveTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            drop(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        // Another press during a drag is swallowed, so it cannot start a click or a second hold in
        // the widget below.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                cancel();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    explicit TabDragSession(QObject* parent) : QObject(parent) {}

    // The visible tab under a screen point, in any strip of any window.
    static TabWidget* tabAt(QPoint globalPos) {
        for (TabWidget* w : liveTabs()) {
            if (!w->isVisible())
                continue;
            const QPoint local = w->mapFromGlobal(globalPos);
            // rect() alone would also match the part of a tab scrolled out of its strip; the
            // visible region leaves out what the scroll area cuts off.
            if (w->rect().contains(local) && w->visibleRegion().contains(local))
                return w;
        }
        return nullptr;
    }

    // The new target is stored before either tab is repainted, since isDropHighlighted() compares
    // with it while painting.
    void setTarget(TabWidget* target) {
        if (m_target == target)
            return;
        TabWidget* old = m_target;
        m_target = target;
        if (old)
            old->update();
        if (target)
            target->update();
    }

    // Ends a drag whichever way it came about. Each step also holds when nothing is carried, so
    // cancelDrag() may be called at any time.
    void finish() {
        qApp->removeEventFilter(this);
        setTarget(nullptr);
        m_carried.reset();
        m_source = nullptr;
        if (m_card) {
            m_card->hide();
            m_card->setTab(nullptr);
        }
    }

    QPointer<TabWidget> m_source;
    TabWidget* m_target = nullptr;
    TabPtr m_carried;
    QPoint m_grabOffset;
    FloatingCard* m_card = nullptr;
};

TabWidget::TabWidget(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves arrive only while a button is held and the cross would not light up
    // under a passing pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setMinimumWidth(minimumTabWidth);
    setMaximumWidth(preferredWidth);
    // Fires once per press. Release, sliding away and hiding stop it; if it runs out, startDrag
    // picks the tab up.
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, &TabWidget::startDrag);
    liveTabs().append(this);
}

// The list, the clock and the session hold plain pointers to this tab, so it signs off from all
// three.
TabWidget::~TabWidget() {
    liveTabs().removeOne(this);
    setSpinnerSubscribed(this, false);
    TabDragSession::instance().forget(this);
}

void TabWidget::setTab(const TabPtr& tab, bool isActive) {
    const QString title = tab ? tab->title : QString();
    const bool loading = tab && tab->isLoading;
    // Title and loading state are compared with copies of what was last shown, not with m_tab: the
    // tab object is shared and can change in place, so the same pointer may carry a new title.
    if (tab == m_tab && isActive == m_isActive && title == m_shownTitle && loading == m_shownLoading)
        return;
    m_tab = tab;
    m_isActive = isActive;
    m_shownTitle = title;
    m_shownLoading = loading;
    updateSpinning();
    update();
}

void TabWidget::setHandlers(SelectHandler onSelect, CloseHandler onClose, DropHandler onTabDropped) {
    m_onSelect = std::move(onSelect);
    m_onClose = std::move(onClose);
    m_onTabDropped = std::move(onTabDropped);
}

bool TabWidget::isDropHighlighted() const {
    const auto& session = TabDragSession::instance();
    return session.isActive() && session.target() == this;
}

QRect TabWidget::closeButtonRect() const {
    // Centred in the height below the top margin, so it lines up with the mark and the title
    // rather than with the whole widget.
    return QRect(width() - rightPadding - closeZone, boxTopMargin + (height() - boxTopMargin - closeZone) / 2,
                 closeZone, closeZone);
}

QRect TabWidget::titleRect() const {
    const int left = leftPadding + markSize + markGap;
    // What is left between the mark and the cross, less a gap of 2. In a very narrow tab it is 0
    // wide, never negative.
    return QRect(left, boxTopMargin, qMax(0, closeButtonRect().left() - 2 - left), height() - boxTopMargin);
}

QFont TabWidget::titleFont() const {
    QFont f = font();
    f.setPixelSize(titlePixelSize);
    // The active title is bold and so wider. elidedTitle() measures with this same font, otherwise
    // the text would be cut in the wrong place.
    f.setBold(m_isActive);
    return f;
}

QString TabWidget::elidedTitle() const {
    QString line = m_shownTitle;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QFontMetrics(titleFont()).elidedText(line, Qt::ElideRight, titleRect().width());
}

TabPtr TabWidget::draggedTab() {
    return TabDragSession::instance().carried();
}

QWidget* TabWidget::floatingCard() {
    return TabDragSession::instance().card();
}

void TabWidget::cancelDrag() {
    TabDragSession::instance().cancel();
}

void TabWidget::paintStatusMark(QPainter& painter, const QRectF& box, bool loading, const QColor& color,
                                qreal strokeWidth) {
    if (loading)
        paintSpinner(painter, box, color, strokeWidth);
    else
        paintDocumentIcon(painter, box, color);
}

void TabWidget::setSpinnerSubscribed(QWidget* widget, bool subscribed) {
    SpinnerClock::instance().subscribe(widget, subscribed);
}

QSize TabWidget::sizeHint() const {
    return {preferredWidth, 40};
}

QSize TabWidget::minimumSizeHint() const {
    return {minimumTabWidth, 32};
}

void TabWidget::updateSpinning() {
    // A hidden tab does not spin. showEvent and hideEvent call this again, so the subscription
    // follows visibility as well as loading.
    const bool spin = m_shownLoading && isVisible();
    if (spin == m_spinning)
        return;
    m_spinning = spin;
    setSpinnerSubscribed(this, spin);
}

void TabWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateSpinning();
}

void TabWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateSpinning();
    // The release of a press under way may never reach a hidden tab, so the hold is dropped here
    // and cannot start a drag later.
    m_longPress.stop();
    m_pressed = false;
}

void TabWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The half pixels put the one pixel outline on whole pixels. At the bottom the box goes half a
    // pixel past the widget, which places the lower outline out of sight and leaves the tab open
    // towards what lies below.
    const QRectF box = QRectF(rect()).adjusted(boxSideMargin + 0.5, boxTopMargin + 0.5, -boxSideMargin - 0.5, 0.5);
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

    // Painted over the fill but before mark and title, so these stay readable under the tint.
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

    const qreal middle = boxTopMargin + (height() - boxTopMargin) / 2.0;
    const QRectF mark(leftPadding, middle - markSize / 2.0, markSize, markSize);
    paintStatusMark(p, mark, m_shownLoading, m_shownLoading ? pal.color(QPalette::Highlight) : text);

    p.setFont(titleFont());
    p.setPen(text);
    p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, elidedTitle());

    const QRectF close = closeButtonRect();
    // The circle is stronger while the cross is held (0.16) than under a passing pointer (0.08).
    if ((m_pressed && m_pressOnClose) || m_hoverClose) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.color(QPalette::Text), m_pressed && m_pressOnClose ? 0.16 : 0.08));
        p.drawEllipse(close.center(), closeHighlightRadius, closeHighlightRadius);
    }
    const qreal arm = closeIconSize * 0.5 * 0.5; // the cross fills half of its icon box
    QPen crossPen(text, 1.5);
    crossPen.setCapStyle(Qt::RoundCap);
    p.setPen(crossPen);
    const QPointF c = close.center();
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

void TabWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Other buttons are left to the parent widget.
        event->ignore();
        return;
    }
    m_pressed = true;
    // Kept in the tab's own coordinates: it serves as the start for the sliding distance and later
    // as the grab offset of the card.
    m_pressPos = event->position().toPoint();
    // The hold ends in a timer, which has no event to ask for the pointer, so its last position is
    // remembered here and on each move.
    m_lastGlobalPos = event->globalPosition().toPoint();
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
    if (!m_pressed)
        return;
    m_lastGlobalPos = event->globalPosition().toPoint();
    // Sliding away before the hold completes is neither a click nor a pick-up.
    if ((pos - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
        m_pressed = false;
        m_longPress.stop();
        update();
    }
}

void TabWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a live press ends here, for instance after sliding away. The hold timer
    // needs no stop for this, because startDrag checks m_pressed.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        m_pressed = false;
        return;
    }
    m_longPress.stop();
    // The state is settled before a handler runs, since selecting or closing can change the whole
    // row, this view included.
    m_pressed = false;
    update();
    const QPoint pos = event->position().toPoint();
    if (!rect().contains(pos))
        return;
    // Closing needs both press and release on the cross, so moving off it is a way out. A press
    // elsewhere selects, wherever in the tab it is released.
    if (m_pressOnClose) {
        if (closeButtonRect().contains(pos) && m_onClose)
            m_onClose();
    } else if (m_onSelect) {
        m_onSelect();
    }
}

void TabWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No further move arrives once the pointer is outside, so the highlight has to be taken off
    // here.
    if (m_hoverClose) {
        m_hoverClose = false;
        update();
    }
}

// Runs when the hold completes. The press is cleared first: the button is still down, but the rest
// of the gesture belongs to the session.
void TabWidget::startDrag() {
    if (!m_pressed || !m_tab)
        return;
    m_pressed = false;
    update();
    TabDragSession::instance().begin(this, m_tab, m_pressPos, m_lastGlobalPos);
}

// Called on the tab under the release, after the session has ended. What the drop means is left to
// the handler, which in TabBarWidget reorders within its column.
void TabWidget::deliverDrop(const TabPtr& droppedTab) {
    update();
    if (m_onTabDropped)
        m_onTabDropped(droppedTab);
}
