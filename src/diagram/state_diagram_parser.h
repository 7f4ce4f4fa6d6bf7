#pragma once

#include "diagram_graph.h"
#include "diagram_limits.h"
#include "flowchart_parser.h"

// Reads a Mermaid state diagram (stateDiagram-v2 or stateDiagram) into a
// graph for the layered layout: states with names and descriptions, start
// and end, transitions with labels, composite states as boxes, choice,
// fork and join, and notes beside states.
FlowchartParse parseStateDiagram(const QString& source, const DiagramLimits& limits);
