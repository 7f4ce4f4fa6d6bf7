/*
 * Replaces diagram code in a shown document with pictures or notes, one edit at a time. Block
 * indices go from the waiting queue to the service, and the answers go to the ready queue, which
 * m_edits empties through showNext. Pictures put in place are remembered, so that refit can send
 * them through the ready queue again without rendering. All of this belongs to one document, and
 * draw resets it for the next.
 */
#include "diagram_drawer.h"

#include "diagram_service.h"
#include "diagram_slots.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

namespace {

// Diagrams handed to the service at a time.
constexpr int diagramsInService = 2;

} // namespace

DiagramDrawer::DiagramDrawer(DiagramService* service, QTextEdit* view, QObject* parent)
    : QObject(parent), m_service(service), m_view(view),
      m_edits({[this] { return !m_ready.empty(); }, [this] { showNext(); },
               [this] {
                   // The ready queue can run dry while answers are still due, so that alone does
                   // not mean the document is settled.
                   if (m_asked == 0 && m_waiting.empty())
                       emit settled();
               }}) {}

DiagramDrawer::~DiagramDrawer() = default;

void DiagramDrawer::draw(QTextDocument* document, std::shared_ptr<const std::vector<CodeBlockSpan>> blocks,
                         std::vector<QString> languages, const DiagramStyle& style) {
    // Cancelled while the old context object still exists, since replacing it on the next step
    // deletes it.
    if (m_requests)
        m_service->cancel(m_requests.get());
    m_requests = std::make_unique<QObject>();
    m_document = document;
    m_blocks = std::move(blocks);
    m_languages = std::move(languages);
    m_style = style;
    m_waiting.clear();
    m_ready.clear();
    m_shown.clear();
    m_asked = 0;
    m_edits.start(document, m_requests.get());
    // Each picture takes memory: past a number of them, the code stays.
    const int most = DiagramLimits().mostInDocument;
    for (int i = 0; i < int(m_blocks->size()); ++i) {
        if ((*m_blocks)[size_t(i)].diagramSlot < 0)
            continue;
        // With a limit of 3 and five diagrams, the first three wait for the service and the other
        // two go straight to the ready queue with a note and no picture.
        if (int(m_waiting.size()) < most)
            m_waiting.push_back(i);
        else
            m_ready.emplace_back(i, DiagramResult{std::nullopt, diagramsPastLimitNote(most)});
    }
    if (!m_ready.empty())
        m_edits.schedule();
    // Put off to the event loop so that draw returns before the signal comes; a newer draw deletes
    // the context and with it this timer.
    if (m_waiting.empty() && m_ready.empty())
        QTimer::singleShot(0, m_requests.get(), [this] { emit settled(); });
    requestMore();
}

void DiagramDrawer::refit() {
    // applyOne puts each picture back in m_shown as it is fitted, so the list is emptied here to
    // avoid duplicates.
    for (auto& shown : m_shown)
        m_ready.push_back(std::move(shown));
    m_shown.clear();
    if (!m_ready.empty())
        m_edits.schedule();
}

void DiagramDrawer::requestMore() {
    // The guarded pointer turns null when the document is deleted, which stops further requests.
    while (m_asked < diagramsInService && !m_waiting.empty() && m_document) {
        const int index = m_waiting.front();
        m_waiting.pop_front();
        ++m_asked;
        const CodeBlockSpan& block = (*m_blocks)[size_t(index)];
        m_service->render(codeBlockLanguage(m_languages, block), codeBlockText(*m_document, block), m_style,
                          m_requests.get(), [this, index](const DiagramResult& result) { arrived(index, result); });
    }
}

void DiagramDrawer::arrived(int block, const DiagramResult& result) {
    --m_asked;
    // The place just freed is filled first, so the service keeps working while this result waits
    // for its edit.
    requestMore();
    m_ready.emplace_back(block, result);
    m_edits.schedule();
}

void DiagramDrawer::showNext() {
    // Moved out before the pop, which destroys the queue's own entry.
    const auto [block, result] = std::move(m_ready.front());
    m_ready.pop_front();
    applyOne(block, result);
}

void DiagramDrawer::applyOne(int index, const DiagramResult& result) {
    const CodeBlockSpan& block = (*m_blocks)[size_t(index)];
    const QTextBlock slot = m_document->findBlock(block.diagramSlot);
    // Inside closed details the code stays as it is, hidden with them; a
    // picture already shown (its slot showing) is fitted again.
    if (!m_document->findBlock(block.start).isVisible() && !slot.isVisible())
        return;
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    QScrollBar* bar = m_view->verticalScrollBar();
    // The code and its slot are both part of what changes, so the measure is taken from the block
    // after the later of the two, or from the document's height if none follows.
    const QTextBlock after = m_document->findBlock(std::max(block.end, block.diagramSlot)).next();
    // What stands below the diagram keeps its place on screen when the
    // diagram is above the top of the view.
    const auto below = [&] {
        return after.isValid() ? layout->blockBoundingRect(after).top() : m_document->size().height();
    };
    // Both this test and the old height must be read before the slot changes. If the text below
    // moves from 900 to 1140, the scroll bar is moved on by 240.
    const bool above = layout->blockBoundingRect(slot).top() < bar->value();
    const qreal before = above ? below() : 0;
    // A viewport of 800 with a document margin of 20 and slot margins of 10 each leaves 740 for
    // the picture.
    const qreal width = m_view->viewport()->width() - 2 * m_document->documentMargin() -
                        slot.blockFormat().leftMargin() - slot.blockFormat().rightMargin();
    DiagramSlots::show(*m_document, block, result, m_style, width);
    if (result.picture)
        m_shown.emplace_back(index, result);
    if (above)
        bar->setValue(bar->value() + int(std::lround(below() - before)));
}
