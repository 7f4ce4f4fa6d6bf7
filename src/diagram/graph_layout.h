#pragma once

#include "diagram_graph.h"
#include "diagram_limits.h"
#include "laid_out_diagram.h"

#include <QFont>
#include <optional>

// Lays graphs out with Graphviz's "dot" (layered, with clusters). Graphviz
// keeps global state, so calls are taken one at a time, from any thread.
struct GraphLayout {
    std::optional<LaidOutDiagram> diagram;
    QString failure;
};

// A flowchart, its nodes sized for `font`.
GraphLayout layOutFlowchart(const DiagramGraph& graph, const QFont& font, const DiagramLimits& limits);
// A graph in Graphviz's own language, as its source says.
GraphLayout layOutDot(const QString& source, const QFont& font, const DiagramLimits& limits);
