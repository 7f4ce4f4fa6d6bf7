/*
 * Shows one column's tabs as a sideways scrolling row with three buttons beside it, and turns
 * clicks and drops into callbacks. The bar changes no tab itself: setColumn is handed the column's
 * state and rebuilds the row from it, reusing the views it already has. Handlers carry tab
 * indexes, so setColumn has to run again after a change to the column's order or membership. Until
 * it has run once there is no column, and the reopen, move and drop paths do nothing.
 */
#include "tab_bar_widget.h"

#include "tab_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMultiHash>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace {

constexpr int buttonSize = 32;

enum class Glyph { Plus, Restore, Swap };

// Direction is scaled to length one, so it must not be zero. The head is size long and 1.4 times
// size wide at its base, and is filled with the pen's colour, so the pen has to be set first.
void drawArrowHead(QPainter& p, QPointF tip, QPointF direction, qreal size) {
    const qreal len = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / len;
    const QPointF n(-d.y(), d.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - d * size + n * size * 0.7);
    head.lineTo(tip - d * size - n * size * 0.7);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

// The glyph drawn in a 24-unit box scaled to size.
void paintGlyph(QPainter& p, Glyph glyph, int size, const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 24.0;
    p.scale(s, s);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    switch (glyph) {
    case Glyph::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Restore: {
        // An open circle turning counter-clockwise, its arrow at the top left.
        const QRectF circle(4.5, 4.5, 15, 15);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at 120 and running 300 degrees ends at 60, which leaves a gap of 60 degrees at the top.
        p.drawArc(circle, 120 * 16, 300 * 16);
        // The point of the circle at 120 degrees, about (8.25, 5.5). The sine is subtracted
        // because y grows downwards on screen.
        const QPointF end(12 + 7.5 * std::cos(M_PI * 120 / 180), 12 - 7.5 * std::sin(M_PI * 120 / 180));
        drawArrowHead(p, end + QPointF(-2.2, -0.2), QPointF(-1, 0.35), 4.0);
        p.drawLine(QPointF(12, 8.5), QPointF(12, 12.5));
        p.drawLine(QPointF(12, 12.5), QPointF(14.5, 14.5));
        break;
    }
    case Glyph::Swap:
        p.drawLine(QPointF(4, 8), QPointF(17, 8));
        drawArrowHead(p, QPointF(21, 8), QPointF(1, 0), 4.5);
        p.drawLine(QPointF(7, 16), QPointF(20, 16));
        drawArrowHead(p, QPointF(3, 16), QPointF(-1, 0), 4.5);
        break;
    }
}

QIcon glyphIcon(Glyph glyph, int size, const QPalette& palette, qreal dpr) {
    auto render = [&](const QColor& color) {
        // The pixmap has device pixels but is painted in logical ones: size 20 at a ratio of 2
        // gives 40 by 40 pixels, and paintGlyph still draws to 20.
        QPixmap pm(QSize(size, size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintGlyph(p, glyph, size, color);
        return pm;
    };
    QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    disabled.setAlphaF(0.45f);
    QIcon icon;
    icon.addPixmap(render(palette.color(QPalette::WindowText)), QIcon::Normal);
    icon.addPixmap(render(disabled), QIcon::Disabled);
    return icon;
}

QToolButton* makeButton(QWidget* parent, const QString& tooltip, int iconSize) {
    auto* b = new QToolButton(parent);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    // A click on a button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setFixedSize(buttonSize, buttonSize);
    return b;
}

} // namespace

TabBarWidget::TabBarWidget(TabBarCallbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)) {
    setFixedHeight(barHeight);
    // The width hint is ignored, so a long row of tabs cannot force its column wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 1);
    layout->setSpacing(2);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Wheel events that the tabs do not take travel up to the viewport, where eventFilter turns
    // them into sideways scrolling.
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(2);
    // The row always takes the size its tabs ask for. As the scroll area does not resize it, a row
    // wider than the viewport overflows and can be scrolled.
    m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scroll->setWidget(m_row);
    // Needed a second time: QScrollArea::setWidget turns the background filling of its widget on.
    m_row->setAutoFillBackground(false);

    m_emptyLabel = new QLabel(tr("No tabs open"), this);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_newTab = makeButton(this, QStringLiteral("New Tab"), 20);
    m_reopenTab = makeButton(this, QStringLiteral("Reopen Closed Tab"), 18);
    m_moveTab = makeButton(this, QStringLiteral("Move Tab to Other Column"), 18);
    m_reopenTab->setEnabled(false);
    m_moveTab->setEnabled(false);

    // The row and the label have the same stretch and take the same place; setColumn shows one of
    // them at a time.
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_emptyLabel, 1);
    layout->addWidget(m_newTab);
    layout->addWidget(m_reopenTab);
    layout->addWidget(m_moveTab);
    m_scroll->hide();

    connect(m_newTab, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onNewTab)
            m_callbacks.onNewTab();
    });
    // The column is asked again at the click, because the enabled state dates from the last
    // setColumn.
    connect(m_reopenTab, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onReopenTab && m_column && m_column->canReopenTab())
            m_callbacks.onReopenTab();
    });
    // The active tab as it is at the press, not as it was drawn.
    connect(m_moveTab, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onMoveToOtherColumn && m_column && m_column->hasActiveTab())
            m_callbacks.onMoveToOtherColumn(m_column->activeTab());
    });
    updateIcons();
}

TabBarWidget::~TabBarWidget() = default;

// The icons are pixmaps with their colours painted in, so they do not follow the palette by
// themselves and are drawn again when it changes.
void TabBarWidget::updateIcons() {
    const qreal dpr = devicePixelRatioF();
    m_newTab->setIcon(glyphIcon(Glyph::Plus, 20, palette(), dpr));
    m_reopenTab->setIcon(glyphIcon(Glyph::Restore, 18, palette(), dpr));
    m_moveTab->setIcon(glyphIcon(Glyph::Swap, 18, palette(), dpr));
    QPalette labelPalette = m_emptyLabel->palette();
    labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    m_emptyLabel->setPalette(labelPalette);
}

void TabBarWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

// Gives null for an index out of range, so setColumn can pass the active index without checking it
// first.
TabWidget* TabBarWidget::tabWidgetAt(int index) const {
    return index >= 0 && index < m_tabWidgets.size() ? m_tabWidgets.at(index) : nullptr;
}

void TabBarWidget::setColumn(const ColumnModel& column) {
    // Only the address is kept, and later clicks and drops read through it: the column must stay
    // alive and in place for as long as the bar uses it.
    m_column = &column;
    m_newTab->setEnabled(true);
    m_reopenTab->setEnabled(column.canReopenTab());
    m_moveTab->setEnabled(column.hasActiveTab());

    // Reuse each tab's view by id so the row keeps its state across reorders.
    QMultiHash<QString, TabWidget*> unused;
    // A multi hash, because views with equal keys must each stay listed: one that dropped out
    // would never be removed below.
    for (TabWidget* w : std::as_const(m_tabWidgets))
        unused.insert(w->tab() ? w->tab()->id : QString(), w);

    QList<TabWidget*> next;
    next.reserve(column.tabs.size());
    for (int i = 0; i < column.tabs.size(); ++i) {
        const TabPtr& tab = column.tabs.at(i);
        TabWidget* w = nullptr;
        const auto found = unused.find(tab->id);
        if (found != unused.end()) {
            w = found.value();
            // A view taken is struck off, so two tabs can never share one, and what remains at the
            // end is what has to go.
            unused.erase(found);
        } else {
            w = new TabWidget(m_row);
        }
        w->setTab(tab, i == column.activeTabIndex);
        // Set again for reused views too, since the index is part of the handler: a tab moved from
        // 0 to 2 must now report 2.
        w->setHandlers(
            [this, i] {
                if (m_callbacks.onSelectTab)
                    m_callbacks.onSelectTab(i);
            },
            [this, i] {
                if (m_callbacks.onCloseTab)
                    m_callbacks.onCloseTab(i);
            },
            [this, i](const TabPtr& dropped) { dropOn(i, dropped); });
        next.append(w);
    }
    // Views of tabs that left the column may be inside their own event handler.
    for (TabWidget* w : std::as_const(unused)) {
        // Hidden at once, as the deletion comes later: until then a drag must not find the view,
        // and TabDragSession passes over tabs that are not visible.
        w->hide();
        m_rowLayout->removeWidget(w);
        w->deleteLater();
    }
    // A new title or a new active tab leaves the views and their order alone, and the layout is
    // then not touched. Otherwise all are taken out and added again, because addWidget can only
    // append.
    if (next != m_tabWidgets) {
        for (TabWidget* w : std::as_const(next))
            m_rowLayout->removeWidget(w);
        for (TabWidget* w : std::as_const(next)) {
            m_rowLayout->addWidget(w);
            w->show();
        }
        m_tabWidgets = next;
    }

    const bool empty = column.tabs.isEmpty();
    m_scroll->setVisible(!empty);
    m_emptyLabel->setVisible(empty);

    const QString activeId = column.hasActiveTab() ? column.activeTab()->id : QString();
    // Scrolls only when another tab becomes active; other refreshes leave the row where the reader
    // scrolled it.
    if (activeId != m_shownActiveId) {
        m_shownActiveId = activeId;
        if (TabWidget* active = tabWidgetAt(column.activeTabIndex)) {
            QPointer<TabWidget> guard(active);
            // Put off to the event loop, since a view just added has no final position yet. The
            // guard covers a view deleted in the meantime.
            QTimer::singleShot(0, this, [this, guard] {
                if (guard)
                    m_scroll->ensureWidgetVisible(guard, 0, 0);
            });
        }
    }
}

void TabBarWidget::dropOn(int targetIndex, const TabPtr& dropped) {
    if (!m_column || !dropped)
        return;
    // Looked up by id, because the order may have changed while the tab was carried. A tab that is
    // not in this column gives a negative index and the drop is ignored; tab 0 dropped on tab 2
    // reports (0, 2).
    const int from = m_column->indexOfTab(dropped->id);
    if (from < 0 || from == targetIndex)
        return;
    if (m_callbacks.onReorderTab)
        m_callbacks.onReorderTab(from, targetIndex);
}

QSize TabBarWidget::sizeHint() const {
    return {400, barHeight};
}

QSize TabBarWidget::minimumSizeHint() const {
    // 3 * 32 + 16 = 112 pixels: the buttons and a little around them, with the tabs squeezed out.
    return {3 * buttonSize + 16, barHeight};
}

void TabBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    QColor line = palette().color(QPalette::Text);
    line.setAlphaF(0.12f);
    // A hairline along the lower edge, in the one pixel that the layout's bottom margin keeps
    // free.
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

// A plain wheel scrolls the row sideways; it has no vertical extent.
bool TabBarWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        int delta = 0;
        // Touchpads give exact pixels, which are used as they are. A wheel gives angles, 120 for a
        // notch, and one notch moves half a tab's preferred width. The product is taken before the
        // division, so that the small angles of a fine wheel are not rounded to nothing.
        if (!wheel->pixelDelta().isNull())
            delta = wheel->pixelDelta().x() != 0 ? wheel->pixelDelta().x() : wheel->pixelDelta().y();
        else
            delta = (wheel->angleDelta().x() != 0 ? wheel->angleDelta().x() : wheel->angleDelta().y()) *
                    (TabWidget::preferredWidth / 2) / 120;
        // Turning the wheel up gives a positive delta and goes towards the first tab. The bar
        // keeps the value within its range.
        bar->setValue(bar->value() - delta);
        // Consumed, so the scroll area does not handle the same wheel event again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
