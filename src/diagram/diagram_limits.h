#pragma once

#include <QtGlobal>

// What one diagram may hold before it is left as its source: each bound
// keeps parsing, layout and drawing within a fixed time and memory.
struct DiagramLimits {
    int largestSource = 64 * 1024; // characters
    int mostNodes = 300;
    int mostEdges = 600;
    int mostClusters = 100;
    int deepestNesting = 16;
    int longestLabel = 1000; // characters
    int mostMessages = 1000; // of a sequence diagram
    // Logical pixels the picture may cover, at the style's font size.
    qint64 pixelBudget = 16'000'000;
    // Diagrams drawn in one document; those after stay their code.
    int mostInDocument = 200;
};
