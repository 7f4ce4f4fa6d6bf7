/*
 * Feeds requests to one worker thread and brings each result back to the service's own thread.
 * render queues a request, dispatchNext sends the oldest live one to the worker, and delivered
 * hands over its result and starts the next. The queue and m_inFlight are touched only on the
 * service's thread, so they need no lock; the worker gets copies.
 */
#include "diagram_service.h"

#include <QCoreApplication>

DiagramService::DiagramService(DiagramLimits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_worker(new QObject) {
    m_thread.setObjectName(QStringLiteral("Diagrams"));
    // The worker has no parent, as Qt does not move an object that has one.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start(QThread::LowPriority);
}

DiagramService::~DiagramService() {
    // quit takes effect once the drawing in hand returns, and wait blocks until then, so the
    // worker's use of `this` stays valid.
    m_thread.quit();
    m_thread.wait();
}

DiagramService* DiagramService::shared() {
    static QPointer<DiagramService> service;
    if (!service)
        service = new DiagramService({}, QCoreApplication::instance());
    return service;
}

void DiagramService::render(const QString& language, const QString& source, const DiagramStyle& style, QObject* context,
                            ResultHandler done) {
    m_queue.push_back({m_nextId++, language, source, style, context, std::move(done)});
    // Queued, so render returns before any work starts. Several such calls may be pending;
    // dispatchNext does nothing while a request is in flight.
    if (!m_inFlight)
        QMetaObject::invokeMethod(this, &DiagramService::dispatchNext, Qt::QueuedConnection);
}

void DiagramService::cancel(QObject* context) {
    std::erase_if(m_queue, [context](const Request& r) { return r.context == context; });
    // The drawing runs on, but delivered finds no context and drops the result.
    if (m_inFlight && m_inFlight->context == context)
        m_inFlight->context = nullptr;
}

void DiagramService::dispatchNext() {
    while (!m_inFlight && !m_queue.empty()) {
        Request request = std::move(m_queue.front());
        m_queue.pop_front();
        if (!request.context)
            continue;
        m_inFlight = std::move(request);
        QMetaObject::invokeMethod(
            m_worker,
            [this, id = m_inFlight->id, language = m_inFlight->language, source = m_inFlight->source,
             style = m_inFlight->style, limits = m_limits] {
                // On the worker thread; the service outlives it (its destructor waits).
                const DiagramResult result = renderDiagram(language, source, style, limits);
                QMetaObject::invokeMethod(
                    this, [this, id, result] { delivered(id, result); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
}

void DiagramService::delivered(quint64 id, const DiagramResult& result) {
    if (!m_inFlight || m_inFlight->id != id)
        return;
    Request request = std::move(*m_inFlight);
    m_inFlight.reset();
    // The next drawing starts before the handler runs. No member is used after the handler, which
    // may itself call render or cancel.
    dispatchNext();
    if (request.context && request.done)
        request.done(result);
}
