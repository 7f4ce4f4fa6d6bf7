// The diagram readers on any text: the first byte picks the flowchart
// reader (with the layout of what it reads, when that is small), the state,
// class or entity diagram reader, the sequence diagram's reader, layout and
// painter, or the pie and gantt charts'.
#include "chart_diagrams.h"
#include "class_diagram_parser.h"
#include "diagram_renderer.h"
#include "flowchart_parser.h"
#include "fuzz_support.h"
#include "graph_layout.h"
#include "sequence_diagram.h"
#include "state_diagram_parser.h"

#include <QFont>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const DiagramStyle style = [] {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        return DiagramStyle::forPage(font, false);
    }();
    const DiagramLimits limits;
    const QString text = inputText(data + 1, size - 1);
    switch (data[0] % 7) {
    case 0:
        if (const FlowchartParse parsed = parseFlowchart(text, limits);
            parsed.graph && parsed.graph->nodes.size() <= 30 && parsed.graph->edges.size() <= 60)
            (void)layOutFlowchart(*parsed.graph, style.font, limits);
        break;
    case 1:
        (void)parseStateDiagram(text, limits);
        break;
    case 2:
        (void)parseClassDiagram(text, limits);
        break;
    case 3:
        (void)parseErDiagram(text, limits);
        break;
    case 4:
        (void)renderPieChart(text, style, limits);
        break;
    case 5:
        (void)renderGanttChart(text, style, limits);
        break;
    default:
        (void)renderSequenceDiagram(text, style, limits);
        break;
    }
    return 0;
}
