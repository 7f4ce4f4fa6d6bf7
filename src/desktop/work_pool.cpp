#include "work_pool.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace {

// Idle threads end after this; the next piece of work starts one again in
// well under a millisecond.
constexpr int idleThreadMs = 10 * 1000;

} // namespace

int workPoolThreads(int processors) {
    // One processor is left to the user-interface thread where there are
    // few; the work comes a document, a picture or a file at a time, and
    // more threads than this would only hold more memory.
    return std::clamp(processors - 1, minimumWorkThreads, maximumWorkThreads);
}

QThreadPool& workPool() {
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(workPoolThreads(QThread::idealThreadCount()));
        pool.setExpiryTimeout(idleThreadMs);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}
