#pragma once

#include "code_highlighter.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <deque>
#include <functional>

class CodeHighlightWorker;

// Highlights code blocks on a thread of its own, one block at a time, in the
// order asked. Every request delivers its result exactly once, always later
// from the event loop of the service's thread, and is dropped (without being
// highlighted if it has not started) when its `context` has been destroyed or
// cancelled by then. The worker thread is stopped when the service is
// destroyed, after the block in hand (bounded by the per-block time limit).
class CodeHighlightService : public QObject {
    Q_OBJECT
public:
    using ResultHandler = std::function<void(const HighlightedCode&)>;

    explicit CodeHighlightService(CodeHighlightLimits limits = {}, QStringList extraScripts = {},
                                  QObject* parent = nullptr);
    ~CodeHighlightService() override;

    // The application's service, made on first use on the user-interface thread.
    static CodeHighlightService* shared();

    void highlight(const QString& code, const QString& language, QObject* context, ResultHandler done);
    const CodeHighlightLimits& limits() const { return m_limits; }
    // Drops the requests of `context` that have not been delivered.
    void cancel(QObject* context);

private:
    struct Request {
        quint64 id = 0;
        QString code;
        QString language;
        QPointer<QObject> context;
        ResultHandler done;
    };

    void dispatchNext();
    void delivered(quint64 id, const HighlightedCode& result);

    CodeHighlightLimits m_limits;
    QThread m_thread;
    CodeHighlightWorker* m_worker = nullptr;
    std::deque<Request> m_queue;
    std::optional<Request> m_inFlight;
    quint64 m_nextId = 1;
};
