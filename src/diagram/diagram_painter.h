#pragma once

#include "diagram_renderer.h"
#include "laid_out_diagram.h"

// Draws a laid-out graph in a style: clusters, then edges, then nodes.
DiagramPicture paintDiagram(const LaidOutDiagram& diagram, const DiagramStyle& style);
