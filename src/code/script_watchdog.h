#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QJSEngine;

// Interrupts a QJSEngine whose script runs past a deadline. A script cannot be
// stopped from its own thread while it runs, so a thread of the watchdog's own
// waits for the deadline. Arm before a call into the engine, disarm after it.
class ScriptWatchdog {
public:
    explicit ScriptWatchdog(QJSEngine* engine);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog&) = delete;
    ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

    void arm(std::chrono::milliseconds limit);
    // Ends the watch; true when the deadline had passed and the engine was
    // interrupted. The engine is ready for the next call either way.
    bool disarm();

private:
    void watch();

    QJSEngine* m_engine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    bool m_fired = false;
    bool m_stopping = false;
    std::thread m_thread;
};
