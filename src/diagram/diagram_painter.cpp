/*
 * Draws a diagram whose positions are already worked out into a vector picture, and gathers its
 * words as plain text on the way. paintDiagram opens one painter on the picture and lends it to
 * drawEdge and drawNode; drawEdge calls drawMark for the sign at either end, and drawNode takes
 * straight-sided outlines from shapeOutline. Boxes, paths and label centres are used as given,
 * with no layout done here. The painter's pen, brush and font are shared and not restored, so a
 * step has to set what it needs before it draws. Colours set by the diagram win over those of the
 * style.
 */
#include "diagram_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

using Graph = DiagramGraph;

// Gives the corners clockwise, from the top or the upper left. A shape without a case here gets
// the plain box. The slant is half the height, so a box 40 high leans by 20 whatever its width.
QPolygonF shapeOutline(Graph::Shape shape, const QRectF& r) {
    const qreal slant = r.height() * 0.5;
    const qreal x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
    switch (shape) {
    case Graph::Shape::rhombus:
        return QPolygonF({QPointF(r.center().x(), y0), QPointF(x1, r.center().y()), QPointF(r.center().x(), y1),
                          QPointF(x0, r.center().y())});
    case Graph::Shape::hexagon: {
        // The cap of a quarter of the width leaves the flat top at least half the width: 200 by 40
        // gives min(20, 50) = 20, but 60 by 40 gives min(20, 15) = 15.
        const qreal inset = std::min(r.height() * 0.5, r.width() / 4);
        return QPolygonF({QPointF(x0 + inset, y0), QPointF(x1 - inset, y0), QPointF(x1, r.center().y()),
                          QPointF(x1 - inset, y1), QPointF(x0 + inset, y1), QPointF(x0, r.center().y())});
    }
    case Graph::Shape::parallelogram:
        return QPolygonF({QPointF(x0 + slant, y0), QPointF(x1, y0), QPointF(x1 - slant, y1), QPointF(x0, y1)});
    case Graph::Shape::parallelogramAlt:
        return QPolygonF({QPointF(x0, y0), QPointF(x1 - slant, y0), QPointF(x1, y1), QPointF(x0 + slant, y1)});
    case Graph::Shape::trapezoid:
        return QPolygonF({QPointF(x0 + slant, y0), QPointF(x1 - slant, y0), QPointF(x1, y1), QPointF(x0, y1)});
    case Graph::Shape::trapezoidAlt:
        return QPolygonF({QPointF(x0, y0), QPointF(x1, y0), QPointF(x1 - slant, y1), QPointF(x0 + slant, y1)});
    case Graph::Shape::asymmetric:
        // The fifth point pulls the left side in to a notch 0.3 of the height deep (0.5 * 0.6),
        // which is 12 in a box 40 high.
        return QPolygonF({QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1),
                          QPointF(x0 + slant * 0.6, r.center().y())});
    default:
        return QPolygonF(r);
    }
}

// Text on a fill the diagram chose itself stays readable in either theme.
QColor textOn(const std::optional<QColor>& fill, const DiagramStyle& style) {
    // A fill less than half opaque lets the page show through, so the page's own text colour is
    // kept.
    if (!fill || fill->alpha() < 128)
        return style.text;
    // A fill of #ff99ff has lightness (255 + 153) / 510 = 0.8 and gets dark text; #333333 has 0.2
    // and gets light text.
    return fill->lightnessF() > 0.55 ? QColor(0x33, 0x33, 0x33) : QColor(0xee, 0xee, 0xee);
}

// Sets the common pen and brush, lets the shape's case replace them where it differs, and writes
// the label last so that it lies over the fill. Compartments write their own text and leave early.
void drawNode(QPainter& painter, const LaidOutDiagram::Node& node, const DiagramStyle& style) {
    const QRectF& r = node.box;
    QPen pen(node.colours.stroke.value_or(style.nodeStroke), node.colours.strokeWidth.value_or(1.2));
    if (node.colours.dashed)
        pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(node.colours.fill.value_or(style.nodeFill));
    switch (node.shape) {
    case Graph::Shape::textOnly:
        break;
    case Graph::Shape::point:
        painter.setPen(QPen(node.colours.stroke.value_or(style.edge), pen.widthF()));
        // Without a fill of its own the dot takes its stroke's colour, then the edge colour, so
        // that it looks solid.
        painter.setBrush(node.colours.fill.value_or(node.colours.stroke.value_or(style.edge)));
        painter.drawEllipse(r);
        break;
    case Graph::Shape::rectangle:
        painter.drawRect(r);
        break;
    case Graph::Shape::compartments: {
        painter.drawRect(r);
        QFont font = style.font;
        const QFontMetricsF metrics(font);
        // The font's line height serves as the unit for the padding and for the height of empty
        // parts.
        const qreal em = metrics.height();
        const QStringList parts = node.label.split(Graph::compartmentBreak);
        qreal y = r.top();
        for (int i = 0; i < parts.size(); ++i) {
            const int lines = parts[i].isEmpty() ? 0 : int(parts[i].count(u'\n')) + 1;
            // With a line height of 20, a part of two lines takes 40 + 10 = 50 and an empty one 6
            // + 10 = 16. The parts are stacked from the top of the box and its height is not
            // looked at, so the layout has to size the box by the same sums.
            const qreal height = (lines > 0 ? metrics.height() * lines : em * 0.3) + em * 0.5;
            if (i > 0) {
                painter.setPen(QPen(node.colours.stroke.value_or(style.nodeStroke), 1.0));
                painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
            }
            // The first part is the heading, bold and centred; those below are plain and start at
            // the left.
            font.setBold(i == 0);
            painter.setFont(font);
            painter.setPen(node.colours.text.value_or(textOn(node.colours.fill, style)));
            const QRectF area(r.left() + em * 0.6, y, r.width() - em * 1.2, height);
            painter.drawText(area, (i == 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, parts[i]);
            y += height;
        }
        // Returns instead of breaking, as the common code below would write the whole label again
        // over the parts.
        return;
    }
    case Graph::Shape::bar:
        painter.setBrush(node.colours.fill.value_or(pen.color()));
        painter.drawRect(r);
        break;
    case Graph::Shape::note:
        painter.setPen(QPen(node.colours.stroke.value_or(style.clusterStroke), 1.0));
        painter.setBrush(node.colours.fill.value_or(style.noteFill));
        painter.drawRect(r);
        break;
    case Graph::Shape::round:
        painter.drawRoundedRect(r, 5, 5);
        break;
    case Graph::Shape::stadium:
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        break;
    case Graph::Shape::subroutine: {
        painter.drawRect(r);
        const qreal inset = std::min(8.0, r.width() / 8);
        painter.drawLine(QPointF(r.left() + inset, r.top()), QPointF(r.left() + inset, r.bottom()));
        painter.drawLine(QPointF(r.right() - inset, r.top()), QPointF(r.right() - inset, r.bottom()));
        break;
    }
    case Graph::Shape::cylinder: {
        // Bound by both sides so that the lid stays flat: 120 by 40 gives min(10, 20) = 10.
        const qreal lid = std::min(r.height() / 4, r.width() / 6);
        QPainterPath body;
        body.moveTo(r.left(), r.top() + lid / 2);
        body.lineTo(r.left(), r.bottom() - lid / 2);
        // Qt counts angles anticlockwise from the right, so 180 plus 180 runs from the left
        // through the bottom to the right. The later arc, 0 to -180, comes back along the front of
        // the lid and closes the outline; the ellipse drawn after it adds the lid's back rim.
        body.arcTo(QRectF(r.left(), r.bottom() - lid, r.width(), lid), 180, 180);
        body.lineTo(r.right(), r.top() + lid / 2);
        body.arcTo(QRectF(r.left(), r.top(), r.width(), lid), 0, -180);
        painter.drawPath(body);
        painter.drawEllipse(QRectF(r.left(), r.top(), r.width(), lid));
        break;
    }
    case Graph::Shape::circle:
    case Graph::Shape::ellipse:
        painter.drawEllipse(r);
        break;
    case Graph::Shape::doubleCircle:
        painter.drawEllipse(r);
        // Unlabelled, it is a state machine's end: a ring round a dot.
        if (node.label.isEmpty())
            painter.setBrush(node.colours.stroke.value_or(style.edge));
        // Inset by a fifth of the width on all four sides: a 50 by 50 box gets a 30 by 30 inner
        // circle.
        painter.drawEllipse(r.adjusted(r.width() / 5, r.width() / 5, -r.width() / 5, -r.width() / 5));
        break;
    default:
        painter.drawPolygon(shapeOutline(node.shape, r));
        break;
    }
    if (node.shape == Graph::Shape::point || node.label.isEmpty())
        return;
    QFont font = style.font;
    // A size of 0 or less means the style's font. A small fraction such as 0.3 rounds to 0, which
    // Qt refuses as a pixel size, hence the floor of 1.
    if (node.fontPixels > 0)
        font.setPixelSize(std::max(1, qRound(node.fontPixels)));
    painter.setFont(font);
    painter.setPen(node.colours.text.value_or(textOn(node.colours.fill, style)));
    // The text area reaches 40 beyond the box on either side, so a label somewhat wider than its
    // shape is not cut at the outline. Lines break only where the label has a line break.
    painter.drawText(r.adjusted(-40, 0, 40, 0), Qt::AlignCenter, node.label);
}

// Draws the sign at one end of an edge. The tip is where the edge ends, and `from` is a point
// further back that gives the direction; each sign is built from the tip backwards along `unit`
// and sideways along `normal`.
void drawMark(QPainter& painter, Graph::Head head, QPointF tip, QPointF from, const QColor& colour, qreal width,
              const QColor& style_background) {
    // Equal points give no direction, and the division by the axis length below would be by zero.
    if (head == Graph::Head::none || tip == from)
        return;
    const QLineF axis(tip, from);
    const QPointF unit = (from - tip) / axis.length();
    const QPointF normal(-unit.y(), unit.x());
    // Signs grow with the line: a width of 1.4 gives 6.4, a thick line of 3 gives 8. At 6.4 an
    // arrow is 10.24 long and 8.96 wide at its base.
    const qreal length = 5 + width;
    // A fresh pen is solid, so the signs of a dotted edge are not dashed with it.
    painter.setPen(QPen(colour, width));
    switch (head) {
    case Graph::Head::arrow: {
        painter.setBrush(colour);
        const QPointF base = tip + unit * length * 1.6;
        painter.drawPolygon(QPolygonF({tip, base + normal * length * 0.7, base - normal * length * 0.7}));
        break;
    }
    case Graph::Head::circle:
        // The edge's line is already drawn up to the tip; filling the hollow signs hides the part
        // beneath them.
        painter.setBrush(style_background);
        painter.drawEllipse(tip + unit * length * 0.6, length * 0.6, length * 0.6);
        break;
    case Graph::Head::triangle: {
        painter.setBrush(style_background);
        const QPointF base = tip + unit * length * 1.8;
        painter.drawPolygon(QPolygonF({tip, base + normal * length, base - normal * length}));
        break;
    }
    case Graph::Head::diamond:
    case Graph::Head::hollowDiamond: {
        painter.setBrush(head == Graph::Head::diamond ? QBrush(colour) : QBrush(style_background));
        const QPointF middle = tip + unit * length * 1.2;
        painter.drawPolygon(QPolygonF(
            {tip, middle + normal * length * 0.7, tip + unit * length * 2.4, middle - normal * length * 0.7}));
        break;
    }
    case Graph::Head::openArrow: {
        const QPointF base = tip + unit * length * 1.6;
        painter.drawLine(tip, base + normal * length * 0.8);
        painter.drawLine(tip, base - normal * length * 0.8);
        break;
    }
    case Graph::Head::exactlyOne:
    case Graph::Head::zeroOrOne:
    case Graph::Head::zeroOrMore:
    case Graph::Head::oneOrMore: {
        // Crow's feet: a bar for one, a ring for zero, three toes for many.
        const qreal w = length * 0.9;
        const bool many = head == Graph::Head::zeroOrMore || head == Graph::Head::oneOrMore;
        const bool zero = head == Graph::Head::zeroOrOne || head == Graph::Head::zeroOrMore;
        if (many) {
            // The toes spread towards the node: three lines run from the heel, 1.6 lengths back on
            // the edge, to the tip and to either side of it.
            const QPointF heel = tip + unit * length * 1.6;
            painter.drawLine(heel, tip + normal * w);
            painter.drawLine(heel, tip);
            painter.drawLine(heel, tip - normal * w);
        } else {
            painter.drawLine(tip + unit * length * 0.8 + normal * w, tip + unit * length * 0.8 - normal * w);
        }
        // The outer sign gives the lower bound and stands clear of the inner one. The ring spans
        // 2.2 to 3.2 lengths from the tip; exactlyOne has two bars, at 0.8 and 2.2.
        const QPointF second = tip + unit * length * 2.2;
        if (zero) {
            painter.setBrush(style_background);
            painter.drawEllipse(second + unit * length * 0.5, length * 0.5, length * 0.5);
        } else {
            painter.drawLine(second + normal * w, second - normal * w);
        }
        break;
    }
    case Graph::Head::cross: {
        const QPointF centre = tip + unit * length;
        painter.drawLine(centre + (unit + normal) * length * 0.6, centre - (unit + normal) * length * 0.6);
        painter.drawLine(centre + (unit - normal) * length * 0.6, centre - (unit - normal) * length * 0.6);
        break;
    }
    default:
        break;
    }
}

// Draws the line first, then the signs at its ends, then the labels, so that later parts lie over
// the line. The end labels come before the main one because an edge without a main label returns
// early.
void drawEdge(QPainter& painter, const LaidOutDiagram::Edge& edge, const DiagramStyle& style) {
    const QColor colour = edge.colour.value_or(style.edge);
    const qreal width = edge.line == Graph::Line::thick ? 3.0 : 1.4;
    QPen pen(colour, width);
    if (edge.line == Graph::Line::dotted)
        pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge.path);
    drawMark(painter, edge.head, edge.headTip, edge.headFrom, colour, width, style.nodeFill);
    drawMark(painter, edge.tail, edge.tailTip, edge.tailFrom, colour, width, style.nodeFill);
    for (const auto& [text, centre] :
         {std::pair(edge.headLabel, edge.headLabelCentre), std::pair(edge.tailLabel, edge.tailLabelCentre)}) {
        if (text.isEmpty())
            continue;
        QFont small = style.font;
        // Labels at the ends are set at 0.7 of the font's line height: a height of 20 gives 14
        // pixels.
        small.setPixelSize(std::max(1, int(QFontMetricsF(style.font).height() * 0.7)));
        painter.setFont(small);
        painter.setPen(style.text);
        painter.drawText(QRectF(centre - QPointF(40, 10), QSizeF(80, 20)), Qt::AlignCenter, text);
    }
    if (edge.label.isEmpty())
        return;
    QFont font = style.font;
    if (edge.fontPixels > 0)
        font.setPixelSize(std::max(1, qRound(edge.fontPixels)));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    QSizeF size;
    const QStringList lines = edge.label.split(u'\n');
    // The width is that of the longest line, measured in the font chosen above; setting the
    // painter's font alone would not change these metrics.
    for (const QString& line : lines)
        size.setWidth(std::max(size.width(), metrics.horizontalAdvance(line)));
    size.setHeight(metrics.height() * qreal(lines.size()));
    // Centres the box on labelCentre with 2 pixels spare at the left and right. Its filled
    // background keeps the edge from running through the text.
    const QRectF box(edge.labelCentre - QPointF(size.width() / 2 + 2, size.height() / 2), size + QSizeF(4, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.labelBackground);
    painter.drawRect(box);
    painter.setPen(style.text);
    painter.drawText(box, Qt::AlignCenter, edge.label);
}

} // namespace

DiagramPicture paintDiagram(const LaidOutDiagram& diagram, const DiagramStyle& style) {
    DiagramPicture out;
    out.size = diagram.size;
    QPainter painter(&out.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clusters are drawn in list order, so an outer cluster has to come before those inside it, or
    // its fill would cover them.
    for (const LaidOutDiagram::Cluster& cluster : diagram.clusters) {
        QPen pen(cluster.colours.stroke.value_or(style.clusterStroke), cluster.colours.strokeWidth.value_or(1.0));
        if (cluster.colours.dashed)
            pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(cluster.colours.fill.value_or(style.clusterFill));
        painter.drawRect(cluster.box);
        if (!cluster.title.trimmed().isEmpty()) {
            QFont font = style.font;
            if (cluster.fontPixels > 0)
                font.setPixelSize(std::max(1, qRound(cluster.fontPixels)));
            painter.setFont(font);
            painter.setPen(cluster.colours.text.value_or(style.text));
            const qreal height = QFontMetricsF(font).height();
            painter.drawText(
                QRectF(cluster.box.left(), cluster.titleCentre.y() - height / 2, cluster.box.width(), height),
                Qt::AlignCenter, cluster.title);
        }
        // Added even for a blank title, which then gives an empty line.
        out.text += cluster.title + u'\n';
    }
    for (const LaidOutDiagram::Edge& edge : diagram.edges)
        drawEdge(painter, edge, style);
    for (const LaidOutDiagram::Node& node : diagram.nodes) {
        drawNode(painter, node, style);
        // The replacement is made on a copy, as replace works in place and the diagram is const. A
        // node with three compartments gives at least three lines.
        out.text += QString(node.label).replace(Graph::compartmentBreak, u'\n') + u'\n';
    }
    // A second pass over the edges puts their labels after those of the nodes in the text,
    // although the edges were drawn first.
    for (const LaidOutDiagram::Edge& edge : diagram.edges)
        if (!edge.label.isEmpty())
            out.text += edge.label + u'\n';
    painter.end();
    // A picture is as big as what it holds: the whole diagram's box counts.
    out.picture.setBoundingRect(QRect(QPoint(0, 0), diagram.size.toSize()));
    return out;
}
