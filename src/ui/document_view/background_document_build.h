#pragma once

#include "anchor_index.h"
#include "markdown_document_builder.h"

#include <QObject>
#include <atomic>
#include <memory>

// Builds one Markdown document on the thread pool. The finished document is
// handed to this object's thread and reported by built(), later, through the
// event loop. Starting another build or destroying this object cancels the
// running one: the worker stops at its next step and frees what it made, and
// its result is never reported.
class BackgroundDocumentBuild : public QObject {
    Q_OBJECT
public:
    explicit BackgroundDocumentBuild(QObject* parent = nullptr);
    ~BackgroundDocumentBuild() override;

    // Anchor links are coloured by whether the text has a heading for them.
    // `utf8`: the Markdown as UTF-8.
    void start(const QByteArray& utf8, const QString& baseUrl, const QString& homeSiteHostPrefix,
               const DocumentStyle& style);
    void cancel();
    bool isRunning() const { return m_cancelled != nullptr; }

signals:
    // The anchor ids of the text's headings, found on the worker before it
    // builds the document, so that links to them can be coloured meanwhile.
    void headingsFound(const AnchorIndex& headings);
    void built(std::shared_ptr<MarkdownDocument> document);

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};
