#pragma once

#include "diagram_renderer.h"

// A Mermaid sequence diagram, laid out by rows and columns: participants and
// actors with aliases, messages of every arrow kind, activations, notes,
// loop/alt/else/opt/par/critical/break boxes and autonumber.
DiagramResult renderSequenceDiagram(const QString& source, const DiagramStyle& style, const DiagramLimits& limits);
