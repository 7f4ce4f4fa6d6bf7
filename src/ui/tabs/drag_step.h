#pragma once

#include <QPoint>

class QEvent;

// What one application event means to a drag tracked by hand (rather than by
// the platform's drag and drop, which runs a nested event loop).
struct DragStep {
    enum Kind { Other, Move, Release, Press, Escape };
    Kind kind = Other;
    // Where the pointer is, for Move, Release and Press.
    QPoint globalPos;

    static DragStep of(const QEvent* event);
};

// Moves, drops or cancels `drag` as the event says, and tells what it was.
template <typename Drag>
DragStep::Kind followDrag(Drag& drag, const QEvent* event) {
    const DragStep step = DragStep::of(event);
    if (step.kind == DragStep::Move)
        drag.moveTo(step.globalPos);
    else if (step.kind == DragStep::Release)
        drag.drop(step.globalPos);
    else if (step.kind == DragStep::Escape)
        drag.cancel();
    return step.kind;
}
