#include "laid_out_edits.h"

#include "work_slice.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

namespace {

// Edits go in between events in slices this long.
constexpr int sliceMs = 10;
// How often to look again while the view is still laying the document out.
constexpr int layoutWaitMs = 40;

} // namespace

void LaidOutEdits::start(QTextDocument* document, QObject* context) {
    m_document = document;
    m_context = context;
    m_scheduled = false;
}

void LaidOutEdits::schedule() {
    if (m_scheduled || !m_context)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, m_context, [this] { run(); });
}

bool LaidOutEdits::laidOut() const {
    const QTextLayout* layout = m_document->lastBlock().layout();
    return layout && layout->lineCount() > 0;
}

void LaidOutEdits::run() {
    m_scheduled = false;
    if (!m_document)
        return;
    if (m_steps.pending() && !laidOut()) {
        m_scheduled = true;
        QTimer::singleShot(layoutWaitMs, m_context, [this] { run(); });
        return;
    }
    const WorkSlice slice(sliceMs);
    while (m_steps.pending() && slice.hasTime())
        m_steps.editOne();
    if (m_steps.pending())
        schedule();
    else
        m_steps.done();
}
