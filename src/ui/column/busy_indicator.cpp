/*
 * Shows a spinner that is tied to visibility: showing the widget subscribes it to the shared
 * SpinnerClock and hiding it unsubscribes it, while painting delegates to the clock's static
 * painter.
 */
#include "busy_indicator.h"

#include "spinner_clock.h"

#include <QPainter>

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

void BusyIndicator::showEvent(QShowEvent*) { SpinnerClock::instance().subscribe(this, true); }

void BusyIndicator::hideEvent(QHideEvent*) { SpinnerClock::instance().subscribe(this, false); }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SpinnerClock::paintSpinner(p, QRectF(rect()), palette().color(QPalette::Highlight), strokeWidth);
}
