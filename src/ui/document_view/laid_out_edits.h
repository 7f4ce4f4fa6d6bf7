#pragma once

#include <QPointer>
#include <functional>

class QObject;
class QTextDocument;

// Edits of a shown document made for results that arrive from a worker
// (colours of code, pictures of diagrams). Qt's incremental layout stops for
// good when the document changes before it has finished, so the edits wait
// until the view has laid all of it out; then they run between events in
// slices, so that many of them never hold up input.
class LaidOutEdits {
public:
    struct Steps {
        std::function<bool()> pending; // whether an edit is waiting
        std::function<void()> editOne; // makes the next one
        std::function<void()> done;    // none is left for now
    };

    explicit LaidOutEdits(Steps steps) : m_steps(std::move(steps)) {}

    // A new document; the timers hang on `context`, which goes with it.
    void start(QTextDocument* document, QObject* context);
    // Runs the waiting edits soon (once, however often it is asked).
    void schedule();

private:
    void run();
    bool laidOut() const;

    Steps m_steps;
    QPointer<QTextDocument> m_document;
    QPointer<QObject> m_context;
    bool m_scheduled = false;
};
