#pragma once

#include "anchor_index.h"
#include "markdown_document_builder.h"
#include "print_source.h"

#include <QMenu>
#include <QString>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class ReadingPlace;

// Shows one tab's Markdown document: read-only, selectable, links drawn by kind
// and reported on hover and click. Its vertical scroll bar is the tab's scroll
// view. Hover lights the links of an address without editing the document; it is
// only built again when setMarkdown is given a different text or base address.
//
// From the keyboard, Tab and Shift+Tab go through the links and the details
// summaries with a focus ring, wrapping at the ends; Enter follows a link as a
// click does or opens and closes a summary, and the Menu key or Shift+F10
// opens the right-click menu at the focused link. The focus stays in the
// document at the ends of its links: Ctrl+Tab and Ctrl+Shift+Tab leave it.
class LinkDetector : public QTextEdit {
    Q_OBJECT
public:
    // Answers whether a "#name" link of this document leads somewhere.
    using AnchorPredicate = std::function<bool(const QString& anchorLink)>;

    // The network manager loads web images; it must outlive the view.
    explicit LinkDetector(QNetworkAccessManager* network, QWidget* parent = nullptr);
    ~LinkDetector() override;

    // Asked while the document is built and by refreshLinkStyles; without
    // one, every anchor link leads nowhere.
    void setAnchorPredicate(AnchorPredicate isValidAnchor);

    // Builds the document (image addresses resolved against baseUrl) unless the
    // same text and base are shown already. A long text shows its start at
    // once and the whole document later, from a worker (documentCompleted).
    // `utf8`: the Markdown as UTF-8.
    void setMarkdown(const QByteArray& utf8, const QString& baseUrl);
    void setMarkdown(const QString& markdownText, const QString& baseUrl) {
        setMarkdown(markdownText.toUtf8(), baseUrl);
    }
    // Shows the first screen of a text whose rest is still on its way; the
    // whole text given to setMarkdown later keeps that screen as it is.
    void showStart(const QByteArray& start, const QString& baseUrl);
    // False while only the start of a long document is shown.
    bool isComplete() const;

    // Scrolls to the offset now, or as soon as the document is laid out that
    // far (unless the reader scrolls first), so that no jump lays out a long
    // document in one go.
    void scrollToOffset(double offset);
    // Looks for the place in the document shown (in the whole of a long
    // one), once it is laid out down to there, and reports its offset with
    // placeFound; the caller goes there. A later call, another document or
    // the reader scrolling first drops the search.
    void findPlace(const ReadingPlace& place);
    QByteArray markdownText() const;
    QString baseUrl() const;

    std::optional<QString> hoveredLink() const;

    // Asks isValidAnchor again for every anchor link and recolours in place.
    void refreshLinkStyles();

    // Where the 1-based source line is laid out, as a vertical scroll offset,
    // when that line starts a rendered block (a heading, a paragraph, a code line).
    std::optional<double> offsetOfSourceLine(int line) const;
    // The offset of the last rendered block whose source line is at or before `line`.
    double offsetOfSourceLineAtOrBefore(int line) const;

    // The headings and formulas of the document shown (of its start while
    // only that is shown).
    const std::vector<HeadingSpan>& headings() const;
    const std::vector<FormulaSpan>& formulas() const;
    // The position of the diagram drawn in place of the code holding
    // `position`, or -1 when that code shows as itself.
    int diagramShownFor(int position) const;
    // Where the block holding a document position is laid out, as a vertical
    // scroll offset; the index of the last heading at or above the top of the
    // view (-1 above the first); the source line of the block at the top.
    std::optional<double> offsetOfPosition(int position) const;
    int headingAtTop() const;
    int sourceLineAtTop() const;

    // What printing needs to make the pages of the document as drawn on
    // screen, but always in the light theme's colours. Quick: the pages are
    // built elsewhere.
    PrintSource printSource() const;

    // Named places of the document ("#name" links: footnotes, HTML ids).
    bool hasNamedAnchor(const QString& name) const;
    std::optional<double> offsetOfNamedAnchor(const QString& name) const;

    // Opens or closes the index-th <details> block, as a click on its summary does.
    void toggleDetails(int index);
    bool isDetailsOpen(int index) const;
    // Scales the document (text, code, math, tables, images) and builds it again.
    void setZoom(qreal factor);
    qreal zoom() const;

    // The link or the image under a point of the viewport; `shown` receives
    // the picture drawn for the image (null until it has loaded).
    std::optional<LinkSpan> linkAt(const QPoint& viewportPosition) const;
    std::optional<ImageSpan> imageAt(const QPoint& viewportPosition, QImage* shown = nullptr) const;

    // The links of the document shown, in document order; the index of the
    // one under a point of the viewport (-1: none); where one is shown, in
    // viewport coordinates (empty while hidden in closed details or not laid
    // out yet); whether a document position is shown (not in closed details).
    const std::vector<LinkSpan>& links() const;
    int linkIndexAt(const QPoint& viewportPosition) const;
    QRect linkRect(int index) const;
    bool isShown(int position) const;
    // The link the keyboard focus is on; -1 for none (or a summary).
    int focusedLink() const;
    // The <details> blocks of the document shown; the one whose summary the
    // keyboard focus is on (-1: none); where a summary is shown, as linkRect.
    const std::vector<DetailsSpan>& details() const;
    int focusedSummary() const;
    QRect summaryRect(int index) const;
    // Follows a link as a click on it does.
    void followLink(int index);
    // What a screen reader calls the view: its document's title, "Document" while it has none.
    void setTitle(const QString& title);

signals:
    // A link was clicked (pressed and released on it without a drag), or
    // followed with Enter. The receiver may replace this document or delete
    // the view.
    void linkTapped(const QString& address, const QString& text);
    // The pointer entered a link (its address) or left one (nullopt); the
    // same for the keyboard focus.
    void linkHovered(const std::optional<QString>& address);
    // The anchor ids of a long document's headings, found by the worker that
    // builds it (the same as AnchorIndex::extractHeadingPositions of its text).
    // Emitted while its start is shown, before the whole document replaces it.
    void headingsFound(const AnchorIndex& headings);
    // The whole of a long document has replaced its start.
    void documentCompleted();
    // Where the place that findPlace looks for is, as a vertical scroll offset.
    void placeFound(int offset);
    // Another document (a new text, the whole of a long one, a new zoom) replaced the one shown.
    void documentReplaced();
    // The right-click menu is about to open at a point of the viewport (from
    // the keyboard: on the focused link, or off the viewport for none);
    // receivers may add their actions to it.
    void contextMenuAboutToShow(QMenu* menu, const QPoint& viewportPosition);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Copying and dragging a selection leave out the breaks added to long runs.
    QMimeData* createMimeDataFromSelection() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
