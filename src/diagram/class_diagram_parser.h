#pragma once

#include "flowchart_parser.h"

// Mermaid class and entity-relationship diagrams read into graphs of boxes
// with compartments, for the layered layout. Class diagrams: classes with
// attributes, methods, generics and annotations, in bodies or one member a
// line, and every relation kind with its label and cardinalities. Entity
// diagrams: entities with typed attributes and keys, relations with
// crow's-foot cardinalities and labels.
FlowchartParse parseClassDiagram(const QString& source, const DiagramLimits& limits);
FlowchartParse parseErDiagram(const QString& source, const DiagramLimits& limits);
