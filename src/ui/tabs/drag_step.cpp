/*
 * Sorts an application event into one step of a drag, so that followDrag can act on it without
 * knowing Qt's event classes.
 */
#include "drag_step.h"

#include <QKeyEvent>
#include <QMouseEvent>

DragStep DragStep::of(const QEvent* event) {
    // Run only from the mouse cases, since the cast holds for no other event type.
    const auto at = [event] { return static_cast<const QMouseEvent*>(event)->globalPosition().toPoint(); };
    switch (event->type()) {
    case QEvent::MouseMove:
        return {Move, at()};
    case QEvent::MouseButtonRelease:
        return {Release, at()};
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return {Press, at()};
    case QEvent::KeyPress:
        if (static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return {Escape, {}};
        return {};
    default:
        return {};
    }
}
