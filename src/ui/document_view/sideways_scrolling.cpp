/*
 * Scrolls code blocks, tables and centred formulas that are wider than the text column sideways,
 * each on its own, while the page stays put. setDocument turns the spans into sorted regions and
 * gives each group of them one offset. shownIn measures the regions in view and keeps the result
 * until the view moves or the layout changes; painting, hit testing and the wheel, mouse and key
 * handlers all work from it. Input ends in scrollTo, which limits the offset, repaints and
 * signals. Handlers return true when they used the event and false to leave it to the view.
 */
#include "sideways_scrolling.h"

#include "code_boxes.h"
#include "layout_pump.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QWheelEvent>
#include <QtGui/private/qtextdocumentlayout_p.h>
#include <algorithm>
#include <cmath>

namespace {

// Between the bar and the edge of its box; how far beside it the pointer takes it.
constexpr qreal barGap = 2;
constexpr qreal barReach = 4;
constexpr qreal shortestThumb = 24;
// How far a selection dragged past a box's edge scrolls it at a time.
constexpr qreal dragStep = 40;

// As thick as fits in a code box's padding and below a table, at any zoom.
qreal barThickness(const QTextDocument& document) {
    // A body size of 10 pixels gives a bar of 4; from 16 pixels on (6.4, rounded to 6) it stays at
    // 6.
    return std::clamp(std::round(bodyPixels(document.defaultFont()) * 0.4), 3.0, 6.0);
}

// The outermost table holding `position`.
QTextTable* outermostTable(const QTextDocument& document, int position) {
    QTextTable* table = nullptr;
    // The walk goes outwards and the last table met wins, so a position in a nested table gives
    // the table around it. Null when no table holds the position.
    for (QTextFrame* frame = document.frameAt(position); frame; frame = frame->parentFrame()) {
        if (auto* inner = qobject_cast<QTextTable*>(frame))
            table = inner;
    }
    return table;
}

// The pixels a table's border encloses, the border included, in document
// coordinates. Qt's public frameBoundingRect places a table where its first
// cell's text begins, lower still when that cell is centred in a taller row,
// and sizes it with its margins; its layout's own cell rectangles do not
// move with the text.
QRectF tableBorderBox(const QTextDocument& document, QTextTable& table) {
    // The cell rectangles come from Qt's private layout class. With another layout the result is
    // an empty rectangle, which shownAround takes as nothing to show.
    const auto* layout = qobject_cast<const QTextDocumentLayout*>(document.documentLayout());
    if (!layout)
        return {};
    const QRectF first = layout->tableCellBoundingRect(&table, table.cellAt(0, 0));
    const QRectF last = layout->tableCellBoundingRect(&table, table.cellAt(table.rows() - 1, table.columns() - 1));
    // The collapsed border is a line of one pixel: just outside the cells at
    // the left and top, on their last pixels at the right and bottom.
    const qreal line = table.format().border() > 0 ? 1 : 0;
    // With a border and the first cell at (10, 20) the box starts at (9, 19); the right and bottom
    // edges stay those of the last cell.
    return QRectF(first.topLeft() - QPointF(line, line), last.bottomRight());
}

} // namespace

// A stretch of the document that can scroll. The regions are kept sorted by start, which the
// binary searches in regionOf and shownIn rely on.
struct SidewaysScrolling::Region {
    enum class Kind { code, table, formula };
    int start = 0; // the characters [start, end)
    int end = 0;
    Kind kind = Kind::code;
    int group = 0; // the regions of a group scroll together
};

// A region in sight, in document coordinates.
struct SidewaysScrolling::Shown {
    int group = 0;
    int start = 0;
    int end = 0;
    QRectF clip;       // where its content shows
    qreal maximum = 0; // how far it scrolls
    QRectF bar;        // the track of its bar; empty for the parts of a table but its last in sight
};

SidewaysScrolling::SidewaysScrolling(QTextEdit* view, const LayoutPump* pump)
    : QObject(view), m_view(view), m_pump(pump) {
    QScrollBar* page = view->horizontalScrollBar();
    // Qt widens the page's range for content that sticks out, which would let the whole page move
    // sideways. The range is cut to what the text width needs: with a text width of 900 in a
    // viewport of 800 at most 100 is left, and with equal widths 0. setRange emits rangeChanged
    // again, but then the maximum equals the allowed one and the handler stops.
    connect(page, &QScrollBar::rangeChanged, this, [this, page](int, int maximum) {
        const QTextDocument* document = m_view->document();
        const int laidOut = document ? int(std::ceil(document->textWidth())) : 0;
        const int allowed = std::max(0, laidOut - m_view->viewport()->width());
        if (maximum > allowed)
            page->setRange(0, allowed);
    });
}

// Defined here because Region and Shown are complete only in this file, and the containers holding
// them need the full types to be destroyed.
SidewaysScrolling::~SidewaysScrolling() = default;

// The constructor makes the view the parent, so a search among its direct children finds the
// object; null for a view that has none.
SidewaysScrolling* SidewaysScrolling::of(const QTextEdit& view) {
    return view.findChild<SidewaysScrolling*>(QString(), Qt::FindDirectChildrenOnly);
}

// Starts over for a new document, with all offsets back at 0; a null document just clears the
// state. With a document, codeBlocks must not be null, and tables must be sorted by start for the
// search in inTable.
void SidewaysScrolling::setDocument(const QTextDocument* document,
                                    std::shared_ptr<const std::vector<CodeBlockSpan>> codeBlocks,
                                    const std::vector<TableSpan>& tables, const std::vector<FormulaSpan>& formulas) {
    // The connections to the former layout go first, or its signals would keep clearing the
    // geometry of the new document.
    for (const QMetaObject::Connection& connection : m_layoutChanges)
        disconnect(connection);
    m_document = document;
    m_regions.clear();
    m_offsets.clear();
    m_widths.clear();
    m_shown.reset();
    m_drag = {};
    if (!document)
        return;
    using Kind = Region::Kind;
    // Code that wraps (in a table) scrolls with its table.
    for (const CodeBlockSpan& block : *codeBlocks) {
        if (block.end > block.start && document->findBlock(block.start).blockFormat().nonBreakableLines())
            m_regions.push_back({block.start, block.end, Kind::code});
    }
    for (const TableSpan& table : tables) {
        // A table span includes its end, a region does not, hence the + 1. Group -1 is a passing
        // mark for a part that continues the table before it; the numbering below replaces it.
        if (table.end >= table.start)
            m_regions.push_back({table.start, table.end + 1, Kind::table, table.continues ? -1 : 0});
    }
    // Looks at the last table starting at or before the position. With tables 10 to 20 and 40 to
    // 60, position 45 is inside the second, while 30 finds the first, which ended at 20.
    const auto inTable = [&tables](int position) {
        const auto after = std::upper_bound(tables.begin(), tables.end(), position,
                                            [](int p, const TableSpan& table) { return p < table.start; });
        return after != tables.begin() && position <= std::prev(after)->end;
    };
    // A formula is one character. Only those in centred blocks get a region, and one within a
    // table is left out since it moves with the table.
    for (const FormulaSpan& formula : formulas) {
        if (document->findBlock(formula.position).blockFormat().alignment() & Qt::AlignHCenter &&
            !inTable(formula.position))
            m_regions.push_back({formula.position, formula.position + 1, Kind::formula});
    }
    std::stable_sort(m_regions.begin(), m_regions.end(),
                     [](const Region& a, const Region& b) { return a.start < b.start; });
    int groups = 0;
    // A marked part takes the number of the region before it, so the order must be settled by now.
    // Marks 0, 0, -1, 0 become groups 0, 1, 1, 2. A mark on the very first region has nothing to
    // join and opens a group.
    for (Region& region : m_regions)
        region.group = region.group < 0 && groups > 0 ? groups - 1 : groups++;
    m_offsets.assign(size_t(groups), 0);
    // -1 stands for not measured yet, as 0 is a possible width.
    m_widths.assign(size_t(groups), -1);
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    m_layoutChanges[0] =
        connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &SidewaysScrolling::forgetGeometry);
    m_layoutChanges[1] =
        connect(layout, &QAbstractTextDocumentLayout::update, this, &SidewaysScrolling::forgetGeometry);
}

// Drops what was measured but keeps the offsets, so a box stays scrolled through a new layout. As
// its maximum may have shrunk meanwhile, the offsets are clamped again where they are used for
// drawing and hit testing.
void SidewaysScrolling::forgetGeometry() {
    m_shown.reset();
    std::fill(m_widths.begin(), m_widths.end(), -1);
}

QRectF SidewaysScrolling::visibleRect() const {
    return QRectF(m_view->viewport()->rect())
        .translated(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value());
}

// The widest line of a code block, among its text blocks laid out so far
// (the lines of a block that keeps its columns are as wide at any width).
qreal SidewaysScrolling::contentWidth(const Region& region, const QTextDocument& document) const {
    // Kept per group, since walking a long block's lines on each repaint would be slow. A width
    // taken from a partly laid out block holds until the layout signals a change and
    // forgetGeometry clears it.
    qreal& width = m_widths[size_t(region.group)];
    if (width >= 0)
        return width;
    width = 0;
    for (QTextBlock block = document.findBlock(region.start); block.isValid() && block.position() < region.end;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i)
            width = std::max(width, layout->lineAt(i).naturalTextWidth());
    }
    return width;
}

// Measures one region, or returns nothing when it is hidden or can't be measured yet. A region
// that fits is returned too, with a maximum of 0, so callers must test the maximum before treating
// it as scrollable.
std::optional<SidewaysScrolling::Shown> SidewaysScrolling::shownAround(const Region& region,
                                                                       const QRectF& visible) const {
    const QTextDocument& document = *m_document;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    Shown shown{region.group, region.start, region.end};
    const qreal thickness = barThickness(document);
    switch (region.kind) {
    case Region::Kind::code: {
        const QRectF box = CodeBoxes::box(document, CodeBlockSpan{region.start, region.end}, visible);
        if (box.isEmpty())
            return std::nullopt;
        const qreal padding = codeBoxPadding(document.defaultFont());
        shown.clip = box;
        // The lines, and the padding after the longest as before the first.
        const qreal right = shown.clip.left() + padding + contentWidth(region, document) + padding;
        // With the box from 10 to 610, a padding of 8 and a longest line of 700, the content ends
        // at 726 and the box scrolls by 116. Negative when the code fits, which the end of the
        // method turns into 0.
        shown.maximum = right - shown.clip.right();
        shown.bar = QRectF(shown.clip.left() + barGap, shown.clip.bottom() - barGap - thickness,
                           shown.clip.width() - 2 * barGap, thickness);
        break;
    }
    case Region::Kind::table: {
        // Measuring a frame lays the whole document out first.
        if (!m_pump->isComplete())
            return std::nullopt;
        QTextTable* table = outermostTable(document, region.start);
        if (!table || !document.findBlock(region.start).isVisible())
            return std::nullopt;
        const QRectF box = tableBorderBox(document, *table);
        if (box.isEmpty())
            return std::nullopt;
        const qreal columnRight = CodeBoxes::columnRight(document);
        // The table is cut at the right edge of the text column and scrolls by what lies beyond: a
        // table from 0 to 900 in a column ending at 600 shows 600 pixels and scrolls by 300.
        shown.clip = QRectF(box.topLeft(), QPointF(std::min(box.right(), columnRight), box.bottom()));
        shown.maximum = box.right() - columnRight;
        shown.bar = QRectF(box.left(), box.bottom() + barGap, shown.clip.width(), thickness);
        break;
    }
    case Region::Kind::formula: {
        const QTextBlock block = document.findBlock(region.start);
        const QTextLayout* text = block.layout();
        // A block without lines has not been laid out, and there would be no line to measure.
        if (!block.isVisible() || !text || text->lineCount() == 0)
            return std::nullopt;
        const QRectF placed = layout->blockBoundingRect(block);
        const QTextLine line = text->lineForTextPosition(region.start - block.position());
        const QTextBlockFormat format = block.blockFormat();
        const qreal top = placed.top() + line.y();
        // The clip is just the line with the formula, from the block's left margin and indent to
        // the column's right edge less the right margin, so other lines of the block don't move.
        shown.clip =
            QRectF(QPointF(placed.left() + format.leftMargin() + format.indent() * document.indentWidth(), top),
                   QPointF(CodeBoxes::columnRight(document) - format.rightMargin(), top + line.height()));
        shown.maximum = placed.left() + line.x() + line.naturalTextWidth() - shown.clip.right();
        shown.bar = QRectF(shown.clip.left(), shown.clip.bottom() + barGap, shown.clip.width(), thickness);
        break;
    }
    }
    // Rounded up because scrollTo keeps offsets whole: with 116.2 pixels hidden, a maximum of 117
    // still brings the last fraction into sight.
    shown.maximum = std::max<qreal>(0, std::ceil(shown.maximum));
    return shown;
}

// Keeps the result for one rectangle. The reference, and pointers into it from shownAt, hold until
// a call with another rectangle or until forgetGeometry, so don't store them across events.
const std::vector<SidewaysScrolling::Shown>& SidewaysScrolling::shownIn(const QRectF& visible) const {
    if (m_shown && m_shown->first == visible)
        return m_shown->second;
    std::vector<Shown> shown;
    if (m_document && !m_regions.empty()) {
        const QTextDocument& document = *m_document;
        // Two text positions, at the top and the bottom of the view, limit the regions to measure.
        // The bottom one is moved to the end of its block so that a region starting further on in
        // that block still counts.
        const int first = LayoutPump::positionAtHeight(document, visible.top());
        const QTextBlock lastBlock = document.findBlock(LayoutPump::positionAtHeight(document, visible.bottom()));
        const int last = lastBlock.position() + lastBlock.length() - 1;
        auto it = std::lower_bound(m_regions.begin(), m_regions.end(), first,
                                   [](const Region& region, int p) { return region.end <= p; });
        for (; it != m_regions.end() && it->start <= last; ++it) {
            if (std::optional<Shown> region = shownAround(*it, visible); region && region->clip.intersects(visible))
                shown.push_back(*region);
        }
    }
    // The parts of a table scroll as far as the widest; its bar is under the
    // last part in sight, and a bar below the view stays at its bottom.
    for (size_t i = 0; i < shown.size(); ++i) {
        // Finds the run of neighbours with the same group. Parts with maxima 40, 120 and 0 all get
        // 120, and only the third keeps its bar.
        size_t end = i + 1;
        while (end < shown.size() && shown[end].group == shown[i].group)
            ++end;
        qreal maximum = 0;
        for (size_t j = i; j < end; ++j)
            maximum = std::max(maximum, shown[j].maximum);
        for (size_t j = i; j < end; ++j) {
            shown[j].maximum = maximum;
            if (j + 1 < end)
                shown[j].bar = QRectF();
        }
        QRectF& bar = shown[end - 1].bar;
        const qreal lowest = visible.bottom() - barGap;
        // The bar moves up only while it stays below the top of its clip; with just a sliver of
        // the box in sight it is left where it was.
        if (bar.bottom() > lowest && lowest - bar.height() > shown[end - 1].clip.top())
            bar.moveBottom(lowest);
        i = end - 1;
    }
    m_shown.emplace(visible, std::move(shown));
    return m_shown->second;
}

// Compares heights only, so a point left or right of a box still finds it. With withBar the zone
// reaches down past the bar by barReach, to make the thin bar easier to hit.
const SidewaysScrolling::Shown* SidewaysScrolling::shownAt(const QPointF& documentPoint, bool withBar) const {
    for (const Shown& shown : shownIn(visibleRect())) {
        if (shown.maximum <= 0)
            continue;
        const qreal bottom = withBar && !shown.bar.isEmpty()
                                 ? std::max(shown.clip.bottom(), shown.bar.bottom() + barReach)
                                 : shown.clip.bottom();
        if (documentPoint.y() >= shown.clip.top() && documentPoint.y() < bottom)
            return &shown;
    }
    return nullptr;
}

// The last region starting at or before the position, if the position lies before its end; null
// between regions.
const SidewaysScrolling::Region* SidewaysScrolling::regionOf(int position) const {
    const auto after = std::upper_bound(m_regions.begin(), m_regions.end(), position,
                                        [](int p, const Region& region) { return p < region.start; });
    if (after == m_regions.begin() || position >= std::prev(after)->end)
        return nullptr;
    return &*std::prev(after);
}

// The thumb has the share of the track that the clip has of the content. With a track and clip of
// 600 and a maximum of 300 it is 400 wide, and at offset 150 it starts 100 into the 200 left over.
// It is kept at shortestThumb or more, but not longer than the track.
QRectF SidewaysScrolling::thumbOf(const Shown& shown) const {
    const qreal offset = std::clamp(m_offsets[size_t(shown.group)], 0.0, shown.maximum);
    const qreal track = shown.bar.width();
    const qreal width =
        std::min(track, std::max(shortestThumb, track * shown.clip.width() / (shown.clip.width() + shown.maximum)));
    const qreal left = shown.bar.left() + (shown.maximum > 0 ? (track - width) * offset / shown.maximum : 0);
    return QRectF(left, shown.bar.top(), width, shown.bar.height());
}

// The painter must already work in document coordinates. `visible` may be just a strip to repaint;
// the boxes are still measured for the whole view, so maxima and bars come out the same for a
// partial repaint.
void SidewaysScrolling::paint(QPainter& painter, QAbstractTextDocumentLayout::PaintContext context,
                              const QRectF& visible, const UnderText& underText) const {
    if (!m_document)
        return;
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    const auto draw = [&](const QRectF& clip, qreal offset, qreal contentRight) {
        if (clip.height() <= 0)
            return;
        painter.save();
        // The clip is set before the shift, so the window stays in place and only the content
        // moves under it.
        painter.setClipRect(clip, Qt::IntersectClip);
        painter.translate(-offset, 0);
        // The frames a box's lines lie in may end short of where it is
        // scrolled to; the layout leaves out a frame that ends left of its clip.
        context.clip = QRectF(QPointF(clip.left(), clip.top()), QPointF(contentRight, clip.bottom()));
        if (underText)
            underText(painter, context.clip);
        layout->draw(&painter, context);
        painter.restore();
    };
    // The page in bands between the boxes that scroll, each of those shifted.
    qreal y = visible.top();
    std::vector<const Shown*> bars;
    for (const Shown& shown : shownIn(visibleRect())) {
        if (shown.maximum <= 0)
            continue;
        const QRectF box = shown.clip.intersected(visible);
        if (!box.isEmpty()) {
            // With a view from 0 to 500 and a box from 100 to 200, this paints 0 to 100, then the
            // box shifted, and the last call after the loop 200 to 500. Bands without height are
            // skipped in draw.
            draw(QRectF(QPointF(visible.left(), y), QPointF(visible.right(), box.top())), 0, visible.right());
            const qreal offset = std::clamp(m_offsets[size_t(shown.group)], 0.0, shown.maximum);
            draw(box, offset, box.right() + offset);
            y = std::max(y, box.bottom());
        }
        if (!shown.bar.isEmpty() && shown.bar.intersects(visible))
            bars.push_back(&shown);
    }
    draw(QRectF(QPointF(visible.left(), y), visible.bottomRight()), 0, visible.right());

    // Bars are painted after all the text, because a table's or formula's bar lies below its clip,
    // where a later band would cover it.
    if (bars.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor ink = m_view->palette().color(QPalette::Text);
    QColor track = ink;
    track.setAlphaF(0.08f);
    QColor thumb = ink;
    thumb.setAlphaF(0.4f);
    for (const Shown* shown : bars) {
        const qreal radius = shown->bar.height() / 2;
        painter.setBrush(track);
        painter.drawRoundedRect(shown->bar, radius, radius);
        painter.setBrush(thumb);
        painter.drawRoundedRect(thumbOf(*shown), radius, radius);
    }
    painter.restore();
}

// How far the content under a point is shifted, to be added to the point's x to find the text
// there. The bar doesn't count as content, and outside a scrolling box the shift is 0.
qreal SidewaysScrolling::offsetAt(const QPointF& documentPoint) const {
    const Shown* shown = shownAt(documentPoint, false);
    return shown ? std::clamp(m_offsets[size_t(shown->group)], 0.0, shown->maximum) : 0;
}

// Reads the stored offset by position without measuring anything, so it also answers for a region
// out of view.
qreal SidewaysScrolling::offsetOf(int position) const {
    const Region* region = regionOf(position);
    return region ? m_offsets[size_t(region->group)] : 0;
}

// Maps a rectangle of the layout to where it is seen, cut to its box; it comes out empty when that
// part is scrolled away. Positions outside scrolling boxes in view give the rectangle back
// unchanged.
QRectF SidewaysScrolling::shown(const QRectF& rect, int position) const {
    for (const Shown& shown : shownIn(visibleRect())) {
        if (shown.maximum > 0 && position >= shown.start && position < shown.end) {
            const qreal offset = std::clamp(m_offsets[size_t(shown.group)], 0.0, shown.maximum);
            return rect.translated(-offset, 0).intersected(shown.clip);
        }
    }
    return rect;
}

// Scrolls the region holding `from` sideways just far enough to show the text up to `to`. It does
// nothing outside a region or where the content fits, and leaves vertical scrolling alone.
void SidewaysScrolling::reveal(int from, int to) {
    const Region* region = m_document ? regionOf(from) : nullptr;
    if (!region)
        return;
    const QTextDocument& document = *m_document;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QTextBlock block = document.findBlock(from);
    const QTextLayout* text = block.layout();
    if (!block.isVisible() || !text || text->lineCount() == 0)
        return;
    const QRectF placed = layout->blockBoundingRect(block);
    const QRectF visible = visibleRect();
    // Measured around the block's own height instead of the view's, since the place to reveal may
    // be above or below what is in sight.
    const std::optional<Shown> shown =
        shownAround(*region, QRectF(visible.left(), placed.top(), visible.width(), placed.height()));
    if (!shown || shown->maximum <= 0)
        return;
    const QTextLine line = text->lineForTextPosition(from - block.position());
    const qreal left = placed.left() + line.cursorToX(from - block.position());
    // When `to` lies past the line of `from`, its x would belong to another line, so only the
    // start is revealed.
    const qreal right = to - block.position() <= line.textStart() + line.textLength()
                            ? placed.left() + line.cursorToX(to - block.position())
                            : left;
    const qreal margin = std::min<qreal>(32, shown->clip.width() / 4);
    qreal offset = std::clamp(m_offsets[size_t(shown->group)], 0.0, shown->maximum);
    // With a clip from 0 to 600, a margin of 32 and text from 700 to 760, the offset becomes 760 -
    // 600 + 32 = 192. The left edge is tested second, so for text wider than the clip its start
    // wins.
    if (right - offset > shown->clip.right() - margin)
        offset = right - shown->clip.right() + margin;
    if (left - offset < shown->clip.left() + margin)
        offset = left - shown->clip.left() - margin;
    scrollTo(shown->group, offset, shown->maximum);
}

// The one place that changes an offset after setDocument. It limits and rounds the wish, so
// callers may pass values out of range, but the maximum must not be negative. An unchanged offset
// neither repaints nor signals.
void SidewaysScrolling::scrollTo(int group, qreal offset, qreal maximum) {
    qreal& current = m_offsets[size_t(group)];
    const qreal wanted = std::round(std::clamp(offset, 0.0, maximum));
    if (wanted == current)
        return;
    current = wanted;
    m_view->viewport()->update();
    emit scrolled();
}

bool SidewaysScrolling::wheel(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier)
        return false; // zooms
    const QPointF point = event->position() + visibleRect().topLeft();
    const Shown* shown = shownAt(point, true);
    if (!shown)
        return false;
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    // A notch goes as far as on the page's own scroll bar.
    const qreal notch = QApplication::wheelScrollLines() * m_view->verticalScrollBar()->singleStep() / 120.0;
    qreal delta = 0;
    // Takes mostly sideways movement, or vertical movement with Shift. Plain vertical movement is
    // refused, so the page still scrolls with the pointer over a box.
    if (std::abs(angle.x()) > std::abs(angle.y()))
        delta = pixels.x() != 0 ? pixels.x() : angle.x() * notch;
    else if (event->modifiers() & Qt::ShiftModifier && angle.y() != 0)
        delta = pixels.y() != 0 ? pixels.y() : angle.y() * notch;
    else
        return false;
    if (event->inverted())
        delta = -delta;
    // A positive delta goes towards the start. The event is accepted even at either end, so it
    // doesn't pass on to the page.
    scrollTo(shown->group, m_offsets[size_t(shown->group)] - delta, shown->maximum);
    event->accept();
    return true;
}

bool SidewaysScrolling::mousePress(QMouseEvent* event) {
    m_drag = {};
    if (event->button() != Qt::LeftButton)
        return false;
    const QPointF point = event->position() + visibleRect().topLeft();
    const Shown* shown = shownAt(point, true);
    if (!shown)
        return false;
    const int group = shown->group;
    // A press on the content is only remembered, for mouseMove to scroll if a selection is dragged
    // out of the box. Returning false lets the view start that selection.
    if (!shown->bar.adjusted(0, -barReach, 0, barReach).contains(point)) {
        m_drag = {group, point.x(), m_offsets[size_t(group)], false};
        return false;
    }
    // Beside the thumb, the bar goes a box's width towards the pointer.
    const QRectF thumb = thumbOf(*shown);
    // Less than the full width, so some content stays in sight: a box of 600 pages by 540.
    const qreal page = shown->clip.width() * 0.9;
    if (point.x() < thumb.left())
        scrollTo(group, m_offsets[size_t(group)] - page, shown->maximum);
    else if (point.x() > thumb.right())
        scrollTo(group, m_offsets[size_t(group)] + page, shown->maximum);
    // The offset is read after the paging above, so a drag that follows goes on from the new place
    // without a jump.
    m_drag = {group, point.x(), m_offsets[size_t(group)], true};
    event->accept();
    return true;
}

bool SidewaysScrolling::mouseMove(QMouseEvent* event) {
    if (m_drag.group < 0 || !(event->buttons() & Qt::LeftButton))
        return false;
    const QPointF point = event->position() + visibleRect().topLeft();
    const std::vector<Shown>& inSight = shownIn(visibleRect());
    // Searched from the end because the last part of a table in sight is the one that carries the
    // bar.
    const auto shown =
        std::find_if(inSight.rbegin(), inSight.rend(), [this](const Shown& s) { return s.group == m_drag.group; });
    // With the box out of sight there is nothing to scroll, but a drag begun on the bar is still
    // kept from the view.
    if (shown == inSight.rend())
        return m_drag.onBar;
    if (m_drag.onBar) {
        // The pointer's way is scaled up to the content's: with 200 pixels of travel and a maximum
        // of 300, moving 50 scrolls 75. Counting from the press avoids adding up rounding. A thumb
        // filling the track has no travel, and dividing by it must be avoided.
        const qreal travel = shown->bar.width() - thumbOf(*shown).width();
        if (travel > 0)
            scrollTo(m_drag.group, m_drag.pressOffset + (point.x() - m_drag.pressX) * shown->maximum / travel,
                     shown->maximum);
        return true;
    }
    // A selection dragged past the edge of its box scrolls it on.
    if (point.y() < shown->clip.top() || point.y() > shown->clip.bottom())
        return false;
    // The step grows with the distance past the edge, up to dragStep: 10 pixels outside scrolls
    // 10, 200 outside scrolls 40. False at the end lets the view extend the selection as well.
    const qreal offset = m_offsets[size_t(m_drag.group)];
    if (point.x() > shown->clip.right())
        scrollTo(m_drag.group, offset + std::min(point.x() - shown->clip.right(), dragStep), shown->maximum);
    else if (point.x() < shown->clip.left())
        scrollTo(m_drag.group, offset - std::min(shown->clip.left() - point.x(), dragStep), shown->maximum);
    return false;
}

bool SidewaysScrolling::mouseRelease(QMouseEvent* event) {
    // Read before the drag is cleared. Only the release that ends a bar drag is kept from the
    // view, matching the press that was.
    const bool onBar = m_drag.onBar && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton)
        m_drag = {};
    return onBar;
}

bool SidewaysScrolling::key(QKeyEvent* event) {
    // Keypad arrows count as plain ones; with Shift, Ctrl or Alt the arrows are left to the view.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right))
        return false;
    const int caret = m_view->textCursor().position();
    for (const Shown& shown : shownIn(visibleRect())) {
        // The end is included here, unlike in shown(), so a caret just after the last character
        // still scrolls the box.
        if (shown.maximum > 0 && caret >= shown.start && caret <= shown.end) {
            const qreal step = 2 * m_view->verticalScrollBar()->singleStep();
            const qreal offset = std::clamp(m_offsets[size_t(shown.group)], 0.0, shown.maximum);
            scrollTo(shown.group, offset + (event->key() == Qt::Key_Right ? step : -step), shown.maximum);
            event->accept();
            return true;
        }
    }
    return false;
}
