#pragma once

#include "markdown_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LayoutPump;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QTextDocument;
class QTextEdit;
class QWheelEvent;

// Code blocks, tables and display formulas wider than the column keep their
// width and scroll sideways on their own, each in its box, while the page
// only scrolls down: a thin bar at the bottom of the box shows how far, and
// Shift with the wheel, a sideways wheel or touchpad, dragging the bar and
// (with the caret in the box) Left and Right scroll it. The parts of a long
// table scroll together.
//
// Owns each box's offset, back at the start with every new document. Paints
// the view's document with the boxes shifted; says where a point of the
// view is in the document, and where the text at a position is shown. Qt's
// view would instead widen the whole page to the widest line and give it a
// scroll bar: its horizontal bar is kept to the width the page is laid out
// at (wider than the view only below MarkdownDocument::narrowestWidth).
class SidewaysScrolling : public QObject {
    Q_OBJECT
public:
    // The pump tells when the document is laid out to its end: before that,
    // Qt would lay all of it out to measure a table.
    SidewaysScrolling(QTextEdit* view, const LayoutPump* pump);
    ~SidewaysScrolling() override;

    // The sideways scrolling of a view, if it has one.
    static SidewaysScrolling* of(const QTextEdit& view);

    // The document shown, with its code blocks, tables and formulas.
    void setDocument(const QTextDocument* document, std::shared_ptr<const std::vector<CodeBlockSpan>> codeBlocks,
                     const std::vector<TableSpan>& tables, const std::vector<FormulaSpan>& formulas);

    // Draws the document over `visible` with the painter in document
    // coordinates, each box shifted by its offset and given its bar;
    // `underText` paints what lies under the text of a stretch of the
    // document (in document coordinates, as laid out), shifted with it.
    using UnderText = std::function<void(QPainter& painter, const QRectF& visible)>;
    void paint(QPainter& painter, QAbstractTextDocumentLayout::PaintContext context, const QRectF& visible,
               const UnderText& underText = {}) const;

    // How far the content shown at a point of the document (as laid out,
    // before any box is shifted) is scrolled sideways.
    qreal offsetAt(const QPointF& documentPoint) const;
    // How far the box holding a document position is scrolled.
    qreal offsetOf(int position) const;
    // Where `rect`, of the text at `position`, is shown: shifted with its
    // box and cut to it; empty when scrolled out of sight.
    QRectF shown(const QRectF& rect, int position) const;
    // Scrolls the box holding the characters [from, to) so that they show.
    void reveal(int from, int to);

    // Input on the view's viewport; each says whether it took the event.
    bool wheel(QWheelEvent* event);
    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    // Left and Right scroll the box that holds the caret while it is in sight.
    bool key(QKeyEvent* event);

signals:
    // A box was scrolled; the view is repainted.
    void scrolled();

private:
    struct Region;
    struct Shown;

    const std::vector<Shown>& shownIn(const QRectF& visible) const;
    std::optional<Shown> shownAround(const Region& region, const QRectF& visible) const;
    const Shown* shownAt(const QPointF& documentPoint, bool withBar) const;
    const Region* regionOf(int position) const;
    qreal contentWidth(const Region& region, const QTextDocument& document) const;
    QRectF visibleRect() const;
    QRectF thumbOf(const Shown& shown) const;
    void scrollTo(int group, qreal offset, qreal maximum);
    void forgetGeometry();

    QTextEdit* m_view;
    const LayoutPump* m_pump;
    QPointer<const QTextDocument> m_document;
    std::vector<Region> m_regions; // in document order
    std::vector<qreal> m_offsets;  // of each group of regions
    // What is known of the groups' content widths, and of the boxes in
    // sight, until the layout changes.
    mutable std::vector<qreal> m_widths;
    mutable std::optional<std::pair<QRectF, std::vector<Shown>>> m_shown;
    QMetaObject::Connection m_layoutChanges[2];

    struct Drag {
        int group = -1;
        qreal pressX = 0;
        qreal pressOffset = 0;
        bool onBar = false; // else a selection from inside the box
    };
    Drag m_drag;
};
