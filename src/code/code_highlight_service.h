#pragma once

#include "code_highlighter.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class CodeHighlightWorker;

// Highlights code blocks on a thread of its own, one block at a time, in the
// order asked. The thread and its script engine start with the first request
// and end when no request has come for `idleReleaseMs`, giving their memory
// back; the next request starts them again. Every request delivers its result
// exactly once, always later from the event loop of the service's thread, and
// is dropped (without being highlighted if it has not started) when its
// `context` has been destroyed or cancelled by then. The worker thread is
// stopped when the service is destroyed, after the block in hand (bounded by
// the per-block time limit).
class CodeHighlightService : public QObject {
    Q_OBJECT
public:
    using ResultHandler = std::function<void(const HighlightedCode&)>;

    // The engine takes several megabytes, and starting it again a few dozen
    // milliseconds: it is kept while a reader may still come to more code.
    static constexpr int defaultIdleReleaseMs = 5 * 60 * 1000;

    explicit CodeHighlightService(CodeHighlightLimits limits = {}, QStringList extraScripts = {},
                                  QObject* parent = nullptr, int idleReleaseMs = defaultIdleReleaseMs);
    ~CodeHighlightService() override;

    // The application's service, made on first use on the user-interface thread.
    static CodeHighlightService* shared();

    void highlight(const QString& code, const QString& language, QObject* context, ResultHandler done);
    const CodeHighlightLimits& limits() const { return m_limits; }
    // Drops the requests of `context` that have not been delivered.
    void cancel(QObject* context);
    // Whether the thread with the script engine is there now.
    bool isEngineRunning() const { return m_thread != nullptr; }

signals:
    // The engine has been let go after a while without requests.
    void engineReleased();

private:
    struct Request {
        quint64 id = 0;
        QString code;
        QString language;
        QPointer<QObject> context;
        ResultHandler done;
    };

    void ensureStarted();
    void release();
    void dispatchNext();
    void delivered(quint64 id, const HighlightedCode& result);

    CodeHighlightLimits m_limits;
    QStringList m_extraScripts;
    QThread* m_thread = nullptr;
    CodeHighlightWorker* m_worker = nullptr;
    std::vector<QThread*> m_ending; // released, still finishing
    QTimer m_idle;
    std::deque<Request> m_queue;
    std::optional<Request> m_inFlight;
    quint64 m_nextId = 1;
};
