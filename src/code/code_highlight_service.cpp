/*
 * Queues highlighting requests and passes them one at a time to a worker on its own thread. The
 * queue, the request in flight and the idle timer are touched only on the service's thread; code
 * and results cross between the threads as queued calls. Each delivery dispatches the next
 * request, and an empty queue starts the timer that releases the thread.
 */
#include "code_highlight_service.h"

#include "code_highlight_worker.h"

#include <QCoreApplication>

CodeHighlightService::CodeHighlightService(CodeHighlightLimits limits, QStringList extraScripts, QObject* parent,
                                           int idleReleaseMs)
    : QObject(parent), m_limits(limits), m_extraScripts(std::move(extraScripts)) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleReleaseMs);
    connect(&m_idle, &QTimer::timeout, this, &CodeHighlightService::release);
}

CodeHighlightService::~CodeHighlightService() {
    release();
    // The finished handlers set in release() are queued to this thread, so they cannot change the
    // list during the loop.
    for (QThread* thread : m_ending) {
        thread->wait();
        delete thread;
    }
}

CodeHighlightService* CodeHighlightService::shared() {
    static QPointer<CodeHighlightService> service;
    // The QPointer turns null when the application object deletes its child, so no dangling
    // pointer is returned.
    if (!service)
        service = new CodeHighlightService({}, {}, QCoreApplication::instance());
    return service;
}

void CodeHighlightService::highlight(const QString& code, const QString& language, QObject* context,
                                     ResultHandler done) {
    // Otherwise the timer could release the engine just before the new request is dispatched.
    m_idle.stop();
    m_queue.push_back({m_nextId++, code, language, context, std::move(done)});
    if (!m_inFlight)
        QMetaObject::invokeMethod(this, &CodeHighlightService::dispatchNext, Qt::QueuedConnection);
}

void CodeHighlightService::cancel(QObject* context) {
    std::erase_if(m_queue, [context](const Request& r) { return r.context == context; });
    // A block already with the worker is not interrupted; clearing its context makes delivered()
    // drop the result.
    if (m_inFlight && m_inFlight->context == context)
        m_inFlight->context = nullptr;
}

void CodeHighlightService::ensureStarted() {
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Code highlighting"));
    m_worker = new CodeHighlightWorker(m_limits, m_extraScripts);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

// The worker and its engine end on their own thread; the thread is not waited
// for here, it has nothing left to do.
void CodeHighlightService::release() {
    m_idle.stop();
    if (!m_thread)
        return;
    QThread* thread = m_thread;
    // Cleared before the thread has ended, so that a new request can start a fresh one meanwhile.
    m_thread = nullptr;
    m_worker = nullptr;
    m_ending.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread] {
        std::erase(m_ending, thread);
        thread->deleteLater();
    });
    thread->quit();
    emit engineReleased();
}

void CodeHighlightService::dispatchNext() {
    while (!m_inFlight && !m_queue.empty()) {
        Request request = std::move(m_queue.front());
        m_queue.pop_front();
        // A request made with a null context is dropped here too.
        if (!request.context)
            continue;
        ensureStarted();
        m_inFlight = std::move(request);
        CodeHighlightWorker* worker = m_worker;
        QMetaObject::invokeMethod(
            worker,
            [this, worker, id = m_inFlight->id, code = m_inFlight->code, language = m_inFlight->language] {
                // On the worker thread; the service outlives it (its destructor waits).
                const HighlightedCode result = worker->highlight(code, language);
                QMetaObject::invokeMethod(
                    this, [this, id, result] { delivered(id, result); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
    if (!m_inFlight && m_thread)
        m_idle.start();
}

void CodeHighlightService::delivered(quint64 id, const HighlightedCode& result) {
    if (!m_inFlight || m_inFlight->id != id)
        return;
    Request request = std::move(*m_inFlight);
    m_inFlight.reset();
    // The worker gets its next block before the handler runs, so a slow handler does not keep it
    // idle.
    dispatchNext();
    if (request.context && request.done)
        request.done(result);
}
