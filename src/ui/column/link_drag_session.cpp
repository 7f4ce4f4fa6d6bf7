/*
 * A link drag is followed through event filters. watch puts the session on a view's viewport,
 * watchView notes a press on a link and calls begin once the pointer has gone far enough, and
 * begin extends the filter to the whole application. From then on eventFilter hands events to
 * followDrag, and moveTo keeps the card, the target column and the cursor in step. drop and cancel
 * both end in finish, which undoes what begin set up; m_address holding a value is what marks a
 * drag as running.
 */
#include "link_drag_session.h"

#include "browser_column.h"
#include "link_detector.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

namespace {
constexpr int cardWidth = 320;
const char columnProperty[] = "quorlinLinkDragColumn";
} // namespace

LinkDragSession& LinkDragSession::instance() {
    // Made on first use as a child of the application object, which must therefore exist by then.
    static LinkDragSession* session = new LinkDragSession(qApp);
    return *session;
}

LinkDragSession::LinkDragSession(QObject* parent) : QObject(parent) {}

void LinkDragSession::watch(LinkDetector* view, BrowserColumn* column) {
    // The column is stored as a plain QObject pointer in a property of the viewport, and watchView
    // casts it back when a drag starts.
    view->viewport()->setProperty(columnProperty, QVariant::fromValue<QObject*>(column));
    view->viewport()->installEventFilter(this);
    // Columns destroyed since the last call have become null and are cleared out; a column with
    // several views is listed once.
    m_columns.removeAll(nullptr);
    if (!m_columns.contains(column))
        m_columns.append(column);
}

bool LinkDragSession::eventFilter(QObject* watched, QEvent* event) {
    if (isActive()) {
        // The view that had the press still sees its release.
        const DragStep::Kind kind = followDrag(*this, event);
        // Moves and Escape stop here, so the widget under the pointer does not act on them as
        // well.
        return kind == DragStep::Move || kind == DragStep::Escape;
    }
    // Mouse events of a scroll area arrive at its viewport, so the view is the parent of the
    // watched widget.
    if (auto* viewport = qobject_cast<QWidget*>(watched)) {
        if (auto* view = qobject_cast<LinkDetector*>(viewport->parentWidget()))
            return watchView(view, event);
    }
    return false;
}

bool LinkDragSession::watchView(LinkDetector* view, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const std::optional<QString> link = view->hoveredLink();
        // A new press with any button forgets the one before.
        m_pressView = nullptr;
        // Links within the page cannot be dragged: "#intro" is left out, "notes.md#intro" is
        // accepted.
        if (mouse->button() == Qt::LeftButton && link && !link->isEmpty() && !link->startsWith(QLatin1Char('#'))) {
            m_pressView = view;
            m_pressAddress = *link;
            m_pressPos = mouse->globalPosition().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // The distance is the sum of both axes: with a start distance of 10, a move of 6 across
        // and 4 down begins a drag, 5 and 4 does not.
        if (m_pressView == view && (global - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            m_source = qobject_cast<BrowserColumn*>(view->viewport()->property(columnProperty).value<QObject*>());
            // The press is used up even if no column is found, so later moves do nothing until the
            // next press.
            m_pressView = nullptr;
            if (m_source) {
                begin(m_pressAddress, global);
                return true;
            }
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pressView = nullptr;
        return false;
    default:
        return false;
    }
}

void LinkDragSession::begin(const QString& address, QPoint globalPos) {
    // From here isActive() is true, which finish needs in order to clean up.
    m_address = address;
    if (!m_card) {
        m_card = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
        m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_card->setAttribute(Qt::WA_ShowWithoutActivating);
        m_card->setMargin(6);
        m_card->setAutoFillBackground(true);
        m_card->setBackgroundRole(QPalette::Base);
        m_card->setForegroundRole(QPalette::Highlight);
        m_card->setFrameShape(QFrame::Box);
    }
    m_card->setText(m_card->fontMetrics().elidedText(address, Qt::ElideMiddle, cardWidth));
    m_card->adjustSize();
    // One cursor is pushed here, moveTo only changes it, and finish pops it. It starts as
    // forbidden to match the empty m_target, since moveTo leaves the cursor alone while the target
    // stays the same.
    QApplication::setOverrideCursor(Qt::ForbiddenCursor);
    qApp->installEventFilter(this);
    moveTo(globalPos);
    m_card->show();
}

// The visible column under a screen point, in any window.
BrowserColumn* LinkDragSession::columnAt(QPoint globalPos) const {
    for (const QPointer<BrowserColumn>& column : m_columns) {
        if (!column || !column->isVisible())
            continue;
        const QPoint local = column->mapFromGlobal(globalPos);
        if (column->rect().contains(local))
            return column;
    }
    return nullptr;
}

void LinkDragSession::moveTo(QPoint globalPos) {
    m_card->move(globalPos + QPoint(12, 12));
    BrowserColumn* over = columnAt(globalPos);
    BrowserColumn* target = over && over != m_source ? over : nullptr;
    if (target == m_target)
        return;
    m_target = target;
    QApplication::changeOverrideCursor(target ? Qt::DragCopyCursor : Qt::ForbiddenCursor);
}

void LinkDragSession::drop(QPoint globalPos) {
    // Settles the target at the release point itself, which may differ from the last move.
    moveTo(globalPos);
    // finish clears these members, so they are read first; the drag is then already over when the
    // link opens.
    const QPointer<BrowserColumn> source = m_source;
    const bool opens = m_target != nullptr;
    const QString address = m_address.value_or(QString());
    finish();
    // Exactly what a click does: a new tab at the end of the other column.
    if (opens && source)
        source->handleLinkTap(address, QString());
}

void LinkDragSession::cancel() { finish(); }

void LinkDragSession::finish() {
    // A second call must not pop a cursor that this session did not push.
    if (!isActive())
        return;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    m_address.reset();
    m_source = nullptr;
    m_target = nullptr;
    if (m_card)
        m_card->hide();
}
