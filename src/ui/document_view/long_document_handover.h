#pragma once

#include "anchor_index.h"
#include "markdown_document_builder.h"

#include <QObject>
#include <memory>
#include <optional>
#include <utility>

class BackgroundDocumentBuild;

// How a text comes on screen in a view. A short one is built at once. A long
// one shows its start first (the first screen, cut at a blank line outside
// fenced code) while the whole is built on a worker, which then takes its
// place (completed). The start alone of a text still being read shows the
// same way, and its whole, when it comes, keeps the first screen shown.
class LongDocumentHandover : public QObject {
    Q_OBJECT
public:
    // Texts up to this many bytes (documents up to this many characters) are
    // built and laid out at once.
    static constexpr qsizetype immediateCharacters = 48 * 1024;

    explicit LongDocumentHandover(QObject* parent = nullptr);
    ~LongDocumentHandover() override;

    // The document to show now for the UTF-8 `text` (the start alone of a
    // text still on its way, unless `whole`): the whole of a short text, or
    // the first screen of a long one; nothing when the first screen shown
    // already stays. Anchor links of a first screen lead somewhere by its own
    // headings.
    std::optional<MarkdownDocument> show(const QByteArray& text, const QString& baseUrl, bool whole,
                                         LinkStyling styling, const DocumentStyle& style);
    // The first screen is to be built again (in a new style).
    void forgetFirstScreen() { m_firstScreen.reset(); }
    // False while only the start of a text is shown.
    bool isComplete() const { return m_complete; }

    static bool isShort(const QTextDocument& document);
    // Whether the UTF-8 `text` is built at once; a long one is built on a
    // worker, which also finds its headings.
    static bool isShort(const QByteArray& text) { return text.size() <= immediateCharacters; }
    // Takes a document apart, a long one on a worker. No view may show it any more.
    static void discard(std::unique_ptr<QTextDocument> document);

signals:
    // The anchor ids of the whole text's headings, found by the worker while
    // the first screen shows.
    void headingsFound(const AnchorIndex& headings);
    // The whole document of a long text, to take the first screen's place.
    void completed(const std::shared_ptr<MarkdownDocument>& built);

private:
    BackgroundDocumentBuild* m_build;
    bool m_complete = true;
    // The text and base address of the first screen shown, while it is shown.
    std::optional<std::pair<QString, QString>> m_firstScreen;
};
