/*
 * Turns a key press into a scroll bar action, so the bar applies its own steps and limits, and
 * answers true for a key it took, even with the bar already at its end.
 */
#include "reading_keys.h"

#include <QKeyEvent>
#include <QScrollBar>

bool scrollByReadingKey(QScrollBar* bar, const QKeyEvent* event, bool withEnds) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier))
        return false;
    // Ctrl+Home passes by the first test and plain Home by the second. The other keys don't look
    // at this, so Ctrl+Down still moves one step.
    const bool endsAllowed = withEnds && (modifiers & Qt::ControlModifier || modifiers == Qt::NoModifier);
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return true;
    case Qt::Key_Home:
        if (!endsAllowed)
            return false;
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        if (!endsAllowed)
            return false;
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return true;
    default:
        return false;
    }
}
