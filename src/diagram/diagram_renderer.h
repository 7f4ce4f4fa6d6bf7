#pragma once

#include "diagram_limits.h"

#include <QColor>
#include <QFont>
#include <QPicture>
#include <QSizeF>
#include <QString>
#include <optional>

// Draws the diagrams of fenced blocks in the languages "mermaid" (flowcharts,
// sequence diagrams), "dot" and "graphviz" as vector pictures. Anything else,
// a syntax error or a diagram beyond the limits gives no picture and the
// reason in a few words. Pure and safe to call from any thread (Graphviz's
// layout is taken one diagram at a time); for a worker, as layout may take
// up to a second or two within the limits.
struct DiagramStyle {
    QFont font; // the document's, sized in pixels
    QColor text;
    QColor nodeFill;
    QColor nodeStroke;
    QColor edge;
    QColor clusterFill;
    QColor clusterStroke;
    QColor labelBackground;
    QColor noteFill;

    // Mermaid's own colours, on a light or a dark page.
    static DiagramStyle forPage(const QFont& font, bool dark);
};

struct DiagramPicture {
    QPicture picture; // drawn at its logical size from (0, 0)
    QSizeF size;      // in logical pixels
    QString text;     // the labels, in reading order, one per line
};

struct DiagramResult {
    std::optional<DiagramPicture> picture;
    QString failure; // when there is no picture: "unknown type 'mindmap'", "more than 300 nodes"...
};

bool isDiagramLanguage(const QString& language);
DiagramResult renderDiagram(const QString& language, const QString& source, const DiagramStyle& style,
                            const DiagramLimits& limits = {});
// The line shown above a diagram's source when it is not drawn.
QString diagramFailureNote(const QString& failure);
// Why the diagrams of a document after the first `most` are not drawn.
QString diagramsPastLimitNote(int most);
