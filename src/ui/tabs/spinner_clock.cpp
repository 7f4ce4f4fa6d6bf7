/*
 * Repaints the subscribed widgets from one timer, which runs only while there is at least one of
 * them. The spinner's shape comes from elapsed time, not from a count of frames, so a late frame
 * makes it less smooth but not slower, and all spinners agree.
 */
#include "spinner_clock.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cmath>

SpinnerClock& SpinnerClock::instance() {
    // Owned by the application object, which must exist before the first call.
    static SpinnerClock* clock = new SpinnerClock(qApp);
    return *clock;
}

SpinnerClock::SpinnerClock(QObject* parent) : QObject(parent) {
    m_elapsed.start();
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        for (auto it = m_widgets.keyBegin(); it != m_widgets.keyEnd(); ++it)
            const_cast<QWidget*>(*it)->update();
    });
}

void SpinnerClock::subscribe(QWidget* widget, bool subscribed) {
    // Subscribing twice changes nothing, so callers can repeat their current state freely.
    if (subscribed && !m_widgets.contains(widget)) {
        // A widget can be deleted without being hidden first (with its window).
        m_widgets.insert(widget,
                         connect(widget, &QObject::destroyed, this, [this, widget] { subscribe(widget, false); }));
    } else if (!subscribed) {
        if (const auto it = m_widgets.find(widget); it != m_widgets.end()) {
            // Otherwise each new subscription would leave one more destroyed handler on the
            // widget.
            disconnect(it.value());
            m_widgets.erase(it);
        }
    }
    if (m_widgets.isEmpty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

bool SpinnerClock::isSubscribed(const QWidget* widget) const { return m_widgets.contains(widget); }

void SpinnerClock::paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal strokeWidth) {
    const qreal t = instance().seconds();
    const qreal cycle = 1.4;
    const qreal phase = std::fmod(t, cycle) / cycle;
    // Goes from 0 to 1 and back in a cycle: the arc is 30 degrees at the start and 270 at 0.7 s.
    const qreal swell = 0.5 - 0.5 * std::cos(2 * M_PI * phase);
    const qreal sweep = 30 + 240 * swell;
    const qreal rotation = std::fmod(t * 300.0 + 120 * phase, 360.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const qreal half = strokeWidth / 2;
    // Qt counts arcs in sixteenths of a degree, counterclockwise, hence the factor and the minus
    // signs. The inset keeps the stroke inside the box.
    painter.drawArc(box.adjusted(half, half, -half, -half), int(-rotation * 16), int(-sweep * 16));
    painter.restore();
}
