#pragma once

#include "diagram_graph.h"
#include "diagram_limits.h"

#include <QString>

// Reads a Mermaid flowchart ("flowchart" or "graph" and what follows) into
// a graph: directions, node shapes, edge kinds and labels, chains, "&",
// subgraphs with titles, classDef/class/style and comments. Anything it
// cannot read, or beyond the limits, gives no graph and the reason why.
struct FlowchartParse {
    std::optional<DiagramGraph> graph;
    QString failure; // the reason, when there is no graph
};

FlowchartParse parseFlowchart(const QString& source, const DiagramLimits& limits);

// The text of a label as shown: quotes, Markdown strings, entities and
// <br> taken care of. Lines are joined by "\n".
QString flowchartLabelText(QString text);
