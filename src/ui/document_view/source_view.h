#pragma once

#include "source_document.h"

#include <QTextEdit>
#include <memory>
#include <optional>

class DocumentScrollBar;
class LayoutPump;

// A tab's Markdown text as written: monospace, read-only, selectable, and
// searchable like the rendered document. A long text is made into a document
// on a worker; it shows once it is there (sourceReady), later, and a text set
// meanwhile replaces it. Scrolling to a line waits until the layout has come
// that far, so that no jump lays out a long text in one go.
class SourceView : public QTextEdit {
    Q_OBJECT
public:
    // Texts up to this many characters are made at once.
    static constexpr qsizetype immediateCharacters = 256 * 1024;

    explicit SourceView(QWidget* parent = nullptr);
    ~SourceView() override;

    // `utf8`: the Markdown as UTF-8.
    void setSource(const QByteArray& utf8);
    QByteArray source() const { return m_text; }
    // False while a long text is still being made.
    bool isReady() const { return m_ready; }

    // Text size follows the documents' zoom.
    void setZoom(qreal factor);

    // The 1-based source line at the top of the view, and a scroll that puts a line there.
    int lineAtTop() const;
    void scrollToLine(int line);

signals:
    void sourceReady();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void install(SourceDocument built);
    void goToWantedLine();
    QFont sourceFont() const;

    QByteArray m_text;
    bool m_hasText = false;
    bool m_ready = true;
    qreal m_zoom = 1.0;
    SourceDocument m_source;
    DocumentScrollBar* m_scrollBar = nullptr;
    LayoutPump* m_pump = nullptr;
    std::optional<int> m_wantedLine;
    std::shared_ptr<bool> m_latest;
};
