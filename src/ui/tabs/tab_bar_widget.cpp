#include "tab_bar_widget.h"

#include "focus_ring.h"
#include "tab_bar_accessible.h"
#include "tab_widget.h"
#include "themed_icon.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMultiHash>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace {

constexpr int buttonSize = 32;

// Drawn as QToolButton draws itself, with the focus ring in place of Fusion's
// focus frame, which is too faint to find.
class StripButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.state &= ~QStyle::State_HasFocus;
        p.drawComplexControl(QStyle::CC_ToolButton, option);
        if (hasFocus()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), TabWidget::cornerRadius, TabWidget::cornerRadius);
            FocusRing::paint(p, shape, palette());
        }
    }
};

QToolButton* makeButton(QWidget* parent, const QString& tooltip, int iconSize) {
    auto* b = new StripButton(parent);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    // Reached with Tab; a click leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setFixedSize(buttonSize, buttonSize);
    return b;
}

} // namespace

TabBarWidget::TabBarWidget(QWidget* parent) : QWidget(parent) {
    TabBarAccessible::installFactory();
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The strip takes the focus for its row (see eventFilter).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(2);
    m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scroll->setWidget(m_row);
    m_row->setAutoFillBackground(false);

    m_emptyLabel = new QLabel(tr("No tabs open"), this);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);

    m_newTab = makeButton(this, QStringLiteral("New Tab"), 20);
    m_reopenTab = makeButton(this, QStringLiteral("Reopen Closed Tab"), 18);
    m_moveTab = makeButton(this, QStringLiteral("Move Tab to Other Column"), 18);
    m_outline = makeButton(this, QStringLiteral("Outline"), 18);
    m_outline->setCheckable(true);
    m_reopenTab->setEnabled(false);
    m_moveTab->setEnabled(false);

    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_emptyLabel, 1);
    layout->addWidget(m_newTab);
    layout->addWidget(m_reopenTab);
    layout->addWidget(m_moveTab);
    layout->addWidget(m_outline);
    m_scroll->hide();

    connect(m_newTab, &QToolButton::clicked, this, &TabBarWidget::newTabRequested);
    // The column decides whether the outline shows, and says so with setOutlineShown.
    connect(m_outline, &QToolButton::clicked, this, [this] {
        m_outline->setChecked(!m_outline->isChecked());
        emit outlineToggleRequested();
    });
    connect(m_reopenTab, &QToolButton::clicked, this, [this] {
        if (m_column && m_column->canReopenTab())
            emit reopenTabRequested();
    });
    // The active tab as it is at the press, not as it was drawn.
    connect(m_moveTab, &QToolButton::clicked, this, [this] {
        if (m_column && m_column->hasActiveTab())
            emit moveToOtherColumnRequested(m_column->activeTab());
    });
    updateIcons();
}

TabBarWidget::~TabBarWidget() = default;

void TabBarWidget::updateIcons() {
    m_newTab->setIcon(ThemedIcon::icon(QStringLiteral("new_tab"), palette()));
    m_reopenTab->setIcon(ThemedIcon::icon(QStringLiteral("reopen_tab"), palette()));
    m_moveTab->setIcon(ThemedIcon::icon(QStringLiteral("move_tab"), palette()));
    m_outline->setIcon(ThemedIcon::icon(QStringLiteral("outline"), palette()));
}

void TabBarWidget::setOutlineShown(bool shown) { m_outline->setChecked(shown); }

void TabBarWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

TabWidget* TabBarWidget::tabWidgetAt(int index) const {
    return index >= 0 && index < m_tabWidgets.size() ? m_tabWidgets.at(index) : nullptr;
}

void TabBarWidget::setColumn(const ColumnModel& column) {
    m_column = &column;
    m_newTab->setEnabled(true);
    m_reopenTab->setEnabled(column.canReopenTab());
    m_moveTab->setEnabled(column.hasActiveTab());

    // Reuse each tab's view by id so the row keeps its state across reorders.
    QMultiHash<QString, TabWidget*> unused;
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
            unused.erase(found);
        } else {
            w = new TabWidget(m_row);
            w->installEventFilter(this);
        }
        w->setTab(tab, i == column.activeTabIndex);
        // Indexes change with every update: connect afresh with this one.
        disconnect(w, nullptr, this, nullptr);
        connect(w, &TabWidget::selectRequested, this, [this, i] { emit selectTabRequested(i); });
        connect(w, &TabWidget::closeRequested, this, [this, i] { emit closeTabRequested(i); });
        connect(w, &TabWidget::tabDropped, this, [this, i](const TabPtr& dropped) { dropOn(i, dropped); });
        next.append(w);
    }
    // Views of tabs that left the column may be inside their own event handler.
    for (TabWidget* w : std::as_const(unused)) {
        w->hide();
        m_rowLayout->removeWidget(w);
        w->deleteLater();
    }
    if (next != m_tabWidgets) {
        for (TabWidget* w : std::as_const(next))
            m_rowLayout->removeWidget(w);
        for (TabWidget* w : std::as_const(next)) {
            m_rowLayout->addWidget(w);
            w->show();
        }
        m_tabWidgets = next;
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }

    const bool empty = column.tabs.isEmpty();
    m_scroll->setVisible(!empty);
    m_emptyLabel->setVisible(empty);
    // With no tab to switch to, Tab goes straight to the buttons.
    setFocusPolicy(empty ? Qt::NoFocus : Qt::TabFocus);
    if (empty && hasFocus())
        m_newTab->setFocus(Qt::OtherFocusReason);
    updateFocusRing();

    const QString activeId = column.hasActiveTab() ? column.activeTab()->id : QString();
    if (activeId != m_shownActiveId) {
        announceActiveTab(m_shownActiveId);
        m_shownActiveId = activeId;
        if (TabWidget* active = tabWidgetAt(column.activeTabIndex)) {
            QPointer<TabWidget> guard(active);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard)
                    m_scroll->ensureWidgetVisible(guard, 0, 0);
            });
        }
    }
}

// As Qt's styles do, a focus that came with a click shows no ring until a key
// is used; a closed menu or the window coming back leave it as it was.
void TabBarWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // With no tab to switch to, the focus given to the strip (F6 among the
    // panes) is the New Tab button's, where it shows.
    if (m_emptyLabel->isVisible()) {
        m_newTab->setFocus(event->reason());
        return;
    }
    if (event->reason() == Qt::MouseFocusReason)
        m_focusFromKeys = false;
    else if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_focusFromKeys = true;
    updateFocusRing();
    // Qt tells a screen reader of the strip's focus once this returns; the
    // active tab's focus is to follow that.
    QTimer::singleShot(0, this, [this] {
        TabWidget* active = tabWidgetAt(m_column ? m_column->activeTabIndex : -1);
        if (active && hasFocus()) {
            QAccessibleEvent focus(active, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    });
}

// As QTabBar tells of a new current tab: the selection moves, and the focus
// with it while the strip has the focus.
void TabBarWidget::announceActiveTab(const QString& previousId) {
    for (TabWidget* w : std::as_const(m_tabWidgets)) {
        if (!previousId.isEmpty() && w->tab()->id == previousId) {
            QAccessibleEvent removed(w, QAccessible::SelectionRemove);
            QAccessible::updateAccessibility(&removed);
        }
    }
    TabWidget* active = tabWidgetAt(m_column ? m_column->activeTabIndex : -1);
    if (!active)
        return;
    QAccessibleEvent selected(active, QAccessible::Selection);
    QAccessible::updateAccessibility(&selected);
    if (hasFocus()) {
        QAccessibleEvent focus(active, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void TabBarWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    updateFocusRing();
}

// On the active tab, or around the row when no tab is active.
void TabBarWidget::updateFocusRing() {
    const int active = m_column ? m_column->activeTabIndex : -1;
    for (int i = 0; i < m_tabWidgets.size(); ++i)
        m_tabWidgets.at(i)->setFocusRingShown(showsFocusRing() && i == active);
    update();
}

void TabBarWidget::dropOn(int targetIndex, const TabPtr& dropped) {
    if (!m_column || !dropped)
        return;
    const int from = m_column->indexOfTab(dropped->id);
    if (from < 0 || from == targetIndex)
        return;
    emit reorderTabRequested(from, targetIndex);
}

int TabBarWidget::tabForKey(int key) const {
    if (!m_column || m_column->tabs.isEmpty())
        return -1;
    const int count = int(m_column->tabs.size());
    const int active = m_column->hasActiveTab() ? m_column->activeTabIndex : -1;
    // The arrows follow the reading direction, as QTabBar's do.
    const bool toEnd = (key == Qt::Key_Right) == isLeftToRight();
    int target = -1;
    if (key == Qt::Key_Home)
        target = 0;
    else if (key == Qt::Key_End)
        target = count - 1;
    else if (key == Qt::Key_Left || key == Qt::Key_Right)
        target = active < 0 ? (toEnd ? 0 : count - 1) : qBound(0, active + (toEnd ? 1 : -1), count - 1);
    return target == active ? -1 : target;
}

// As QTabBar: the keys make the tab active at once, and a key with nothing
// left to move to is still the strip's.
void TabBarWidget::keyPressEvent(QKeyEvent* event) {
    if (!m_focusFromKeys) {
        m_focusFromKeys = true;
        updateFocusRing();
    }
    const int key = event->key();
    if ((key == Qt::Key_Menu && !event->modifiers()) ||
        (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        requestActiveTabMenu();
        return;
    }
    const bool moves = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End;
    if (!moves || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (const int target = tabForKey(key); target >= 0)
        emit selectTabRequested(target);
}

// A right click reaches the strip from the tab under it (tabs leave it to
// their parents). The platform turns the menu key into a keyboard event aimed
// at the middle of the focused widget, which is no tab in particular.
void TabBarWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (hasFocus())
            requestActiveTabMenu();
        else
            event->ignore();
        return;
    }
    for (int i = 0; i < m_tabWidgets.size(); ++i) {
        TabWidget* tab = m_tabWidgets.at(i);
        if (tab->isVisible() && tab->rect().contains(tab->mapFromGlobal(event->globalPos()))) {
            emit tabMenuRequested(i, event->globalPos());
            return;
        }
    }
    event->ignore();
}

// The menu opens under the active tab, brought into view first.
void TabBarWidget::requestActiveTabMenu() {
    TabWidget* active = m_column ? tabWidgetAt(m_column->activeTabIndex) : nullptr;
    if (!active)
        return;
    m_scroll->ensureWidgetVisible(active, 0, 0);
    emit tabMenuRequested(m_column->activeTabIndex, active->mapToGlobal(QPoint(0, active->height())));
}

QSize TabBarWidget::sizeHint() const { return {400, barHeight}; }

QSize TabBarWidget::minimumSizeHint() const { return {4 * buttonSize + 18, barHeight}; }

void TabBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    QColor line = palette().color(QPalette::Dark); // the theme's outline
    line.setAlphaF(0.2f);
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
    if (showsFocusRing() && m_scroll->isVisible() && !tabWidgetAt(m_column ? m_column->activeTabIndex : -1)) {
        QPainterPath row;
        row.addRoundedRect(QRectF(m_scroll->geometry()), TabWidget::cornerRadius, TabWidget::cornerRadius);
        FocusRing::paint(p, row, palette());
    }
}

bool TabBarWidget::eventFilter(QObject* watched, QEvent* event) {
    // A press on a tab or the row gives the strip the focus, as Qt's click
    // focus gave it to the row when that held the focus itself: the column's
    // tab keys then act on this column. A press on a button leaves it.
    if (event->type() == QEvent::MouseButtonPress && focusPolicy() != Qt::NoFocus && !hasFocus() &&
        (watched == m_scroll->viewport() || qobject_cast<TabWidget*>(watched)))
        setFocus(Qt::MouseFocusReason);
    // A plain wheel scrolls the row sideways; it has no vertical extent.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        int delta = 0;
        if (!wheel->pixelDelta().isNull())
            delta = wheel->pixelDelta().x() != 0 ? wheel->pixelDelta().x() : wheel->pixelDelta().y();
        else
            delta = (wheel->angleDelta().x() != 0 ? wheel->angleDelta().x() : wheel->angleDelta().y()) *
                    (TabWidget::preferredWidth / 2) / 120;
        bar->setValue(bar->value() - delta);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
