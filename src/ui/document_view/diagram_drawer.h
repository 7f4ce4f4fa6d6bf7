#pragma once

#include "diagram_renderer.h"
#include "laid_out_edits.h"
#include "markdown_document_builder.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <vector>

class DiagramService;
class QTextDocument;
class QTextEdit;

// Draws the diagrams of a shown document. Each shows as its code first;
// the picture (or the note saying why there is none) replaces it when it
// arrives from the service's thread and the document has been laid out,
// and a diagram above the reader's place keeps the text on screen where
// it was.
class DiagramDrawer : public QObject {
    Q_OBJECT
public:
    // `service` must outlive the drawer; `view` shows the documents.
    DiagramDrawer(DiagramService* service, QTextEdit* view, QObject* parent = nullptr);
    ~DiagramDrawer() override;

    // Starts on `document`, dropping whatever was asked for an earlier one.
    void draw(QTextDocument* document, std::shared_ptr<const std::vector<CodeBlockSpan>> blocks,
              std::vector<QString> languages, const DiagramStyle& style);
    // The view's width changed: each picture is fitted to it again.
    void refit();
    // Diagrams asked for and not yet shown.
    int pending() const { return m_asked + int(m_waiting.size()) + int(m_ready.size()); }

signals:
    // Every diagram of the document is drawn or left as its code.
    void settled();

private:
    void requestMore();
    void arrived(int block, const DiagramResult& result);
    void showNext();
    void applyOne(int block, const DiagramResult& result);

    DiagramService* m_service;
    QTextEdit* m_view;
    QPointer<QTextDocument> m_document;
    std::shared_ptr<const std::vector<CodeBlockSpan>> m_blocks;
    std::vector<QString> m_languages;
    DiagramStyle m_style;
    // Requests and timers hang on this; a new document replaces it.
    std::unique_ptr<QObject> m_requests;
    std::deque<int> m_waiting; // blocks not yet asked for, in document order
    std::deque<std::pair<int, DiagramResult>> m_ready;
    std::vector<std::pair<int, DiagramResult>> m_shown; // to fit again at a new width
    int m_asked = 0;
    LaidOutEdits m_edits;
};
