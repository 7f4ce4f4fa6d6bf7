/*
 * Turns the source of one diagram into a picture, or into a short reason why there is none.
 * renderDiagram checks the size, then picks a path by language and, for mermaid, by the kind that
 * mermaidKind finds. Graph-like kinds are parsed into a graph, laid out and painted, dot source
 * goes straight to its layout, and pie, gantt and sequence diagrams go to renderers of their own.
 * The first step that fails ends the work, and its reason is handed on unchanged.
 */
#include "diagram_renderer.h"

#include "chart_diagrams.h"
#include "class_diagram_parser.h"
#include "diagram_painter.h"
#include "flowchart_parser.h"
#include "graph_layout.h"
#include "sequence_diagram.h"
#include "state_diagram_parser.h"

#include <QRegularExpression>

namespace {

// The diagram's kind: the first word after any front matter, directives
// and comments.
QString mermaidKind(const QString& source, qsizetype* bodyStart) {
    // bodyStart is set on either way out: to the start of the line that names the kind, or to the
    // end of the source when no such line is found.
    qsizetype at = 0;
    bool frontMatter = false;
    bool first = true;
    while (at < source.size()) {
        qsizetype end = source.indexOf(u'\n', at);
        if (end < 0)
            end = source.size();
        const QString line = source.mid(at, end - at).trimmed();
        const qsizetype lineStart = at;
        at = end + 1;
        // Only a "---" on the very first line opens front matter. If it is never closed, all the
        // rest is skipped and the kind comes back empty.
        if (first && line == u"---") {
            frontMatter = true;
            first = false;
            continue;
        }
        first = false;
        if (frontMatter) {
            if (line == u"---")
                frontMatter = false;
            continue;
        }
        if (line.isEmpty() || line.startsWith(QStringLiteral("%%")))
            continue;
        *bodyStart = lineStart;
        // Takes just the leading word, so "graph LR" and "graph;" both give "graph". A line
        // starting with another character gives an empty kind.
        static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]+"));
        return word.match(line).captured(0);
    }
    *bodyStart = source.size();
    return QString();
}

} // namespace

DiagramStyle DiagramStyle::forPage(const QFont& font, bool dark) {
    DiagramStyle style;
    style.font = font;
    // Both branches have to set every colour, as a QColor left alone is invalid.
    if (dark) {
        style.text = QColor(0xcc, 0xcc, 0xcc);
        style.nodeFill = QColor(0x1f, 0x20, 0x20);
        style.nodeStroke = QColor(0xcc, 0xcc, 0xcc);
        style.edge = QColor(0xd3, 0xd3, 0xd3);
        style.clusterFill = QColor(0x2b, 0x2e, 0x33);
        style.clusterStroke = QColor(0x81, 0x84, 0x8a);
        style.labelBackground = QColor(0x58, 0x5b, 0x60);
        style.noteFill = QColor(0x3a, 0x3a, 0x2a);
    } else {
        style.text = QColor(0x33, 0x33, 0x33);
        style.nodeFill = QColor(0xec, 0xec, 0xff);
        style.nodeStroke = QColor(0x93, 0x70, 0xdb);
        style.edge = QColor(0x33, 0x33, 0x33);
        style.clusterFill = QColor(0xff, 0xff, 0xde);
        style.clusterStroke = QColor(0xaa, 0xaa, 0x33);
        style.labelBackground = QColor(0xe8, 0xe8, 0xe8);
        style.noteFill = QColor(0xff, 0xf5, 0xad);
    }
    return style;
}

bool isDiagramLanguage(const QString& language) {
    // The comparison is exact, so "Mermaid" is not accepted. The names have to agree with the
    // branches of renderDiagram.
    return language == u"mermaid" || language == u"dot" || language == u"graphviz";
}

QString diagramFailureNote(const QString& failure) { return QStringLiteral("Diagram not drawn: ") + failure; }

QString diagramsPastLimitNote(int most) { return QStringLiteral("more than %1 diagrams in the document").arg(most); }

DiagramResult renderDiagram(const QString& language, const QString& source, const DiagramStyle& style,
                            const DiagramLimits& limits) {
    // Checked before anything scans the source, so an oversized one costs nothing more.
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    if (language == u"dot" || language == u"graphviz") {
        GraphLayout laidOut = layOutDot(source, style.font, limits);
        if (!laidOut.diagram)
            return {std::nullopt, laidOut.failure};
        return {paintDiagram(*laidOut.diagram, style), QString()};
    }
    if (language != u"mermaid")
        return {std::nullopt, QStringLiteral("unknown language '%1'").arg(language)};
    qsizetype body = 0;
    const QString kind = mermaidKind(source, &body);
    if (kind.isEmpty())
        return {std::nullopt, QStringLiteral("the diagram is empty")};
    if (kind == u"flowchart" || kind == u"graph" || kind == u"flowchart-elk") {
        // The text passed on still begins with the kind's own line, because the parser reads the
        // direction from it.
        FlowchartParse parsed = parseFlowchart(source.mid(body), limits);
        if (!parsed.graph)
            return {std::nullopt, parsed.failure};
        GraphLayout laidOut = layOutFlowchart(*parsed.graph, style.font, limits);
        if (!laidOut.diagram)
            return {std::nullopt, laidOut.failure};
        return {paintDiagram(*laidOut.diagram, style), QString()};
    }
    if (kind == u"stateDiagram-v2" || kind == u"stateDiagram" || kind == u"classDiagram" ||
        kind == u"classDiagram-v2" || kind == u"erDiagram") {
        // The first letter is enough here because the condition above lets in only these five
        // kinds; another kind added there needs its own test, or it would be read by one of these
        // three parsers.
        FlowchartParse parsed = kind.startsWith(u's')   ? parseStateDiagram(source.mid(body), limits)
                                : kind.startsWith(u'c') ? parseClassDiagram(source.mid(body), limits)
                                                        : parseErDiagram(source.mid(body), limits);
        if (!parsed.graph)
            return {std::nullopt, parsed.failure};
        GraphLayout laidOut = layOutFlowchart(*parsed.graph, style.font, limits);
        if (!laidOut.diagram)
            return {std::nullopt, laidOut.failure};
        return {paintDiagram(*laidOut.diagram, style), QString()};
    }
    if (kind == u"pie")
        return renderPieChart(source.mid(body), style, limits);
    if (kind == u"gantt")
        return renderGanttChart(source.mid(body), style, limits);
    if (kind == u"sequenceDiagram")
        return renderSequenceDiagram(source.mid(body), style, limits);
    return {std::nullopt, QStringLiteral("unknown type '%1'").arg(kind)};
}
