#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A flowchart as read from its source, before layout: nodes, edges between
// them and the boxes (subgraphs) that group them.
struct DiagramGraph {
    enum class Direction { topDown, bottomUp, leftRight, rightLeft };
    enum class Shape {
        rectangle,
        round,
        stadium,
        subroutine,
        cylinder,
        circle,
        doubleCircle,
        rhombus,
        hexagon,
        parallelogram,
        parallelogramAlt,
        trapezoid,
        trapezoidAlt,
        asymmetric,
        // Graphviz's own shapes beyond those.
        ellipse,
        point,
        textOnly,
        // A state machine's fork or join.
        bar,
        note,
        // A box of compartments: its label's parts are split by compartmentBreak.
        compartments,
    };
    enum class Line { solid, thick, dotted, invisible };
    enum class Head {
        none,
        arrow,
        circle,
        cross,
        // Class diagrams: inheritance, composition, aggregation, association.
        triangle,
        diamond,
        hollowDiamond,
        openArrow,
        // Entity relationships, as crow's feet.
        exactlyOne,
        zeroOrOne,
        zeroOrMore,
        oneOrMore,
    };
    static constexpr QChar compartmentBreak = u'\x1f';

    struct Colours {
        std::optional<QColor> fill;
        std::optional<QColor> stroke;
        std::optional<QColor> text;
        std::optional<qreal> strokeWidth;
        bool dashed = false;
    };
    struct Node {
        QString id;
        QString label;
        Shape shape = Shape::rectangle;
        int cluster = -1;   // the innermost subgraph holding it
        int standsFor = -1; // a subgraph's name used as a node: edges meet that box
        Colours colours;
        QStringList classes;
    };
    struct Edge {
        int from = 0;
        int to = 0;
        QString label;
        Line line = Line::solid;
        Head head = Head::arrow;
        Head tail = Head::none;
        QString headLabel; // a cardinality at each end
        QString tailLabel;
    };
    struct Cluster {
        QString id;
        QString title;
        int parent = -1;
        Colours colours;
        QStringList classes;
    };

    Direction direction = Direction::topDown;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<Cluster> clusters;
};
