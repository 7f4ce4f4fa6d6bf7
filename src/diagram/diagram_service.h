#pragma once

#include "diagram_renderer.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <deque>
#include <functional>
#include <optional>

// Draws diagrams on a thread of its own, one at a time, in the order asked.
// Every request delivers its result exactly once, always later from the
// event loop of the service's thread, and is dropped (without being drawn
// if it has not started) when its `context` has been destroyed or
// cancelled by then. The thread is stopped when the service is destroyed,
// after the diagram in hand (bounded by the limits).
class DiagramService : public QObject {
    Q_OBJECT
public:
    using ResultHandler = std::function<void(const DiagramResult&)>;

    explicit DiagramService(DiagramLimits limits = {}, QObject* parent = nullptr);
    ~DiagramService() override;

    // The application's service, made on first use on the user-interface thread.
    static DiagramService* shared();

    void render(const QString& language, const QString& source, const DiagramStyle& style, QObject* context,
                ResultHandler done);
    // Drops the requests of `context` that have not been delivered.
    void cancel(QObject* context);

private:
    struct Request {
        quint64 id = 0;
        QString language;
        QString source;
        DiagramStyle style;
        QPointer<QObject> context;
        ResultHandler done;
    };

    void dispatchNext();
    void delivered(quint64 id, const DiagramResult& result);

    DiagramLimits m_limits;
    QThread m_thread;
    QObject* m_worker = nullptr;
    std::deque<Request> m_queue;
    std::optional<Request> m_inFlight;
    quint64 m_nextId = 1;
};
