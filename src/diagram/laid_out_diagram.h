#pragma once

#include "diagram_graph.h"

#include <QPainterPath>
#include <QRectF>
#include <vector>

// A diagram placed on its page, in logical pixels from its top left corner:
// what the painter draws.
struct LaidOutDiagram {
    struct Node {
        QRectF box;
        QString label;
        DiagramGraph::Shape shape = DiagramGraph::Shape::rectangle;
        DiagramGraph::Colours colours;
        qreal fontPixels = 0; // 0: the style's
    };
    struct Edge {
        QPainterPath path;
        QString label;
        QPointF labelCentre;
        QPointF labelRoom; // where Graphviz left room for the label, beside the edge
        DiagramGraph::Line line = DiagramGraph::Line::solid;
        DiagramGraph::Head head = DiagramGraph::Head::arrow;
        DiagramGraph::Head tail = DiagramGraph::Head::none;
        // Where each end's mark points and the point it comes from.
        QPointF headTip, headFrom, tailTip, tailFrom;
        std::optional<QColor> colour;
        qreal fontPixels = 0;
        QString headLabel;
        QString tailLabel;
        QPointF headLabelCentre, tailLabelCentre;
    };
    struct Cluster {
        QRectF box;
        QString title;
        QPointF titleCentre;
        DiagramGraph::Colours colours;
        qreal fontPixels = 0;
    };

    QSizeF size;
    std::vector<Cluster> clusters; // outer ones first
    std::vector<Edge> edges;
    std::vector<Node> nodes;
};
