#pragma once

#include "diagram_renderer.h"

// Mermaid's charts, laid out by our own code: a pie of labelled values
// with its legend, and a gantt chart of tasks in sections on a time axis
// (dates, durations and "after" dependencies).
DiagramResult renderPieChart(const QString& source, const DiagramStyle& style, const DiagramLimits& limits);
DiagramResult renderGanttChart(const QString& source, const DiagramStyle& style, const DiagramLimits& limits);
