/*
 * Runs one extra thread that sleeps until an armed deadline and then interrupts the script engine.
 * arm and disarm steer it through flags guarded by a single mutex, and disarm reports whether the
 * deadline struck.
 */
#include "script_watchdog.h"

#include <QJSEngine>

ScriptWatchdog::ScriptWatchdog(QJSEngine* engine) : m_engine(engine), m_thread([this] { watch(); }) {}

ScriptWatchdog::~ScriptWatchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

void ScriptWatchdog::arm(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_armed = true;
        m_fired = false;
    }
    m_changed.notify_one();
}

bool ScriptWatchdog::disarm() {
    std::lock_guard lock(m_mutex);
    m_armed = false;
    const bool fired = m_fired;
    m_fired = false;
    // Under the lock, so that a deadline passing just now cannot interrupt the next call.
    m_engine->setInterrupted(false);
    return fired;
}

void ScriptWatchdog::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // With no deadline set, the thread sleeps until arm or the destructor notifies it.
        if (!m_armed) {
            m_changed.wait(lock);
            continue;
        }
        // The clock is read again because arm may have moved the deadline during the wait; an
        // outdated timeout then only starts another wait.
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
            std::chrono::steady_clock::now() >= m_deadline) {
            m_engine->setInterrupted(true);
            m_fired = true;
            m_armed = false;
        }
    }
}
