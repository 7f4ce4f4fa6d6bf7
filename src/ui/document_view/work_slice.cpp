/*
 * Times a slice with two clocks: its own, and one shared by the slices, which the event
 * dispatcher's signals restart at each turn.
 */
#include "work_slice.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <utility>

namespace {

QElapsedTimer& turnClock() {
    static QElapsedTimer clock;
    return clock;
}

// A turn begins whenever the event loop looks for events again.
void followTurns() {
    static bool following = false;
    if (std::exchange(following, true))
        return;
    turnClock().start();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { turnClock().start(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] { turnClock().start(); });
    }
}

} // namespace

WorkSlice::WorkSlice(int ms) : m_ms(ms) {
    followTurns();
    m_clock.start();
}

bool WorkSlice::hasTime() const {
    const qint64 elapsed = m_clock.elapsed();
    // A slice of 8 ms begun 11 ms into a turn stops after 2 ms: the turn is then at 13, past its
    // 12.
    return elapsed < m_ms && (elapsed < leastMs || turnClock().elapsed() < turnMs);
}
