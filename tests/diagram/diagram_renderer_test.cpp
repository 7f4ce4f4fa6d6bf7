// Diagrams from their source: what the Mermaid flowchart reader makes of
// each form of node, edge and statement, pictures of flowcharts and of
// Graphviz graphs, and every way a diagram is refused, each within bounds.
#include "class_diagram_parser.h"
#include "diagram_renderer.h"
#include "diagram_service.h"
#include "flowchart_parser.h"
#include "graph_layout.h"
#include "state_diagram_parser.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

namespace {

using Graph = DiagramGraph;

// The font is fixed by family and pixel size, so text does not grow with the screen's DPI as it
// would with a point size. Calls give equal styles, which labelsKeepOffNodes depends on: it
// measures labels in the font that the layout was given.
DiagramStyle style() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    return DiagramStyle::forPage(font, false);
}

// Looks a node up by its id, not its label, and returns a pointer into the graph, so the graph
// must outlive it. An id that is absent gives null; the tests dereference the result at once, so
// they ask for ids that their source names.
const Graph::Node* nodeNamed(const Graph& graph, const QString& id) {
    for (const Graph::Node& node : graph.nodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

// Builds long sources from one pattern: %1 becomes the count from 0 and %2 the count plus one. So
// "n%1 --> n%2\n" taken twice gives "n0 --> n1" and "n1 --> n2", a chain in which each line starts
// at the node where the last one ended. Zero times gives an empty string.
QString repeated(const QString& line, int times) {
    QString text;
    // The pattern is copied on each turn because replace() changes the string it is called on, and
    // the next turn needs the markers again.
    for (int i = 0; i < times; ++i)
        text += QString(line)
                    .replace(QStringLiteral("%1"), QString::number(i))
                    .replace(QStringLiteral("%2"), QString::number(i + 1));
    return text;
}

} // namespace

// Qt Test runs each private slot as a test, and one with a partner ending in _data once for each
// row of that partner. Rows hand their values over by column name, so a QFETCH must match its
// column in both name and type. Some tests stop at the parsers or the layout, others go through
// renderDiagram, and the last goes through the service and its event loop.
class DiagramRendererTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is a single node statement without its header, which nodeShapes puts in front.
    // Shapes travel as int so that the column and QCOMPARE need no support for the enum type.
    void nodeShapes_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("label");
        // With no brackets there is no label to read, so the id serves as the label.
        QTest::newRow("bare") << "A" << int(Graph::Shape::rectangle) << "A";
        QTest::newRow("rectangle") << "A[Start here]" << int(Graph::Shape::rectangle) << "Start here";
        QTest::newRow("round") << "A(Round)" << int(Graph::Shape::round) << "Round";
        // An opening bracket can begin a longer one: "(" begins "([", "((" and "(((". The longest
        // has to be tried first, or "A([Stadium])" would come out round with the label
        // "[Stadium]".
        QTest::newRow("stadium") << "A([Stadium])" << int(Graph::Shape::stadium) << "Stadium";
        QTest::newRow("subroutine") << "A[[Sub]]" << int(Graph::Shape::subroutine) << "Sub";
        QTest::newRow("cylinder") << "A[(Database)]" << int(Graph::Shape::cylinder) << "Database";
        QTest::newRow("circle") << "A((Circle))" << int(Graph::Shape::circle) << "Circle";
        QTest::newRow("double circle") << "A(((Two)))" << int(Graph::Shape::doubleCircle) << "Two";
        QTest::newRow("rhombus") << "A{Choose?}" << int(Graph::Shape::rhombus) << "Choose?";
        QTest::newRow("hexagon") << "A{{Hex}}" << int(Graph::Shape::hexagon) << "Hex";
        // The slashes at both ends decide these four shapes together: alike they make a
        // parallelogram, unlike a trapezoid. The first slash alone cannot tell them apart.
        // Backslashes are doubled for C++, so the next row's source reads A[\Out\].
        QTest::newRow("parallelogram") << "A[/In/]" << int(Graph::Shape::parallelogram) << "In";
        QTest::newRow("parallelogram alt") << "A[\\Out\\]" << int(Graph::Shape::parallelogramAlt) << "Out";
        QTest::newRow("trapezoid") << "A[/Base\\]" << int(Graph::Shape::trapezoid) << "Base";
        QTest::newRow("trapezoid alt") << "A[\\Top/]" << int(Graph::Shape::trapezoidAlt) << "Top";
        QTest::newRow("asymmetric") << "A>Flag]" << int(Graph::Shape::asymmetric) << "Flag";
        // Inside quotes, brackets are plain text. The first "]" here must not end the node.
        QTest::newRow("quoted with brackets") << "A[\"a [b] (c)\"]" << int(Graph::Shape::rectangle) << "a [b] (c)";
        // Backticks inside the quotes mark a Markdown string. The label keeps the words and loses
        // the asterisks as well as the backticks.
        QTest::newRow("markdown string") << "A[\"`**bold** and *it*`\"]" << int(Graph::Shape::rectangle)
                                         << "bold and it";
        QTest::newRow("line break") << "A[one<br/>two]" << int(Graph::Shape::rectangle) << "one\ntwo";
        // A quote mark cannot stand inside a quoted label, so it is written as an entity and has
        // to be turned back after the closing quote has been found.
        QTest::newRow("entity") << "A[\"say #quot;hi#quot;\"]" << int(Graph::Shape::rectangle) << "say \"hi\"";
        QTest::newRow("expanded form") << "A@{ shape: diam, label: \"Approved?\" }" << int(Graph::Shape::rhombus)
                                       << "Approved?";
        // No label key is given, so the label falls back to the id, as it does for a bare node.
        QTest::newRow("expanded, short name") << "A@{ shape: cyl }" << int(Graph::Shape::cylinder) << "A";
    }
    void nodeShapes() {
        QFETCH(QString, node);
        QFETCH(int, shape);
        QFETCH(QString, label);
        const FlowchartParse parsed = parseFlowchart(QStringLiteral("flowchart TD\n") + node + u'\n', {});
        // QVERIFY2 leaves the test when there is no graph, so the lines below may dereference it,
        // and the parser's own reason is printed. The size check that follows guards nodes[0] in
        // the same way.
        QVERIFY2(parsed.graph, qPrintable(parsed.failure));
        QCOMPARE(parsed.graph->nodes.size(), size_t(1));
        QCOMPARE(int(parsed.graph->nodes[0].shape), shape);
        QCOMPARE(parsed.graph->nodes[0].label, label);
    }

    // The head is the mark at B's end and the tail the one at A's. An edge without a label is
    // expected to have an empty string.
    void edgeKinds_data() {
        QTest::addColumn<QString>("edge");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("head");
        QTest::addColumn<int>("tail");
        QTest::addColumn<QString>("label");
        QTest::newRow("arrow") << "A --> B" << int(Graph::Line::solid) << int(Graph::Head::arrow)
                               << int(Graph::Head::none) << "";
        // Extra dashes make a longer edge in Mermaid. The line, the heads and the label must come
        // out the same as for the short arrow.
        QTest::newRow("long arrow") << "A ----> B" << int(Graph::Line::solid) << int(Graph::Head::arrow)
                                    << int(Graph::Head::none) << "";
        QTest::newRow("open") << "A --- B" << int(Graph::Line::solid) << int(Graph::Head::none)
                              << int(Graph::Head::none) << "";
        QTest::newRow("dotted") << "A -.-> B" << int(Graph::Line::dotted) << int(Graph::Head::arrow)
                                << int(Graph::Head::none) << "";
        QTest::newRow("thick") << "A ==> B" << int(Graph::Line::thick) << int(Graph::Head::arrow)
                               << int(Graph::Head::none) << "";
        // The "o" here, and the "x" in the next row, belong to the edge and not to the id after
        // it: the target must still be B.
        QTest::newRow("circle") << "A --o B" << int(Graph::Line::solid) << int(Graph::Head::circle)
                                << int(Graph::Head::none) << "";
        QTest::newRow("cross") << "A --x B" << int(Graph::Line::solid) << int(Graph::Head::cross)
                               << int(Graph::Head::none) << "";
        // The one row with a mark at A's end, which shows that the opening "<" is read as the tail
        // rather than taken for an error.
        QTest::newRow("both ways") << "A <--> B" << int(Graph::Line::solid) << int(Graph::Head::arrow)
                                   << int(Graph::Head::arrow) << "";
        QTest::newRow("piped label") << "A -->|Yes| B" << int(Graph::Line::solid) << int(Graph::Head::arrow)
                                     << int(Graph::Head::none) << "Yes";
        // An inline label stands between two halves of the edge, so "--" alone does not settle the
        // kind: the arrowhead comes from the closing half, after the text. The spaces around the
        // text are not part of the label.
        QTest::newRow("inline label") << "A -- some text --> B" << int(Graph::Line::solid) << int(Graph::Head::arrow)
                                      << int(Graph::Head::none) << "some text";
        QTest::newRow("dotted inline label") << "A -. maybe .-> B" << int(Graph::Line::dotted)
                                             << int(Graph::Head::arrow) << int(Graph::Head::none) << "maybe";
        QTest::newRow("thick inline label") << "A == sure ==> B" << int(Graph::Line::thick) << int(Graph::Head::arrow)
                                            << int(Graph::Head::none) << "sure";
        // Without spaces, the id has to end where the edge begins, at the first dash.
        QTest::newRow("no spaces") << "A-->B" << int(Graph::Line::solid) << int(Graph::Head::arrow)
                                   << int(Graph::Head::none) << "";
    }
    void edgeKinds() {
        QFETCH(QString, edge);
        QFETCH(int, line);
        QFETCH(int, head);
        QFETCH(int, tail);
        QFETCH(QString, label);
        const FlowchartParse parsed = parseFlowchart(QStringLiteral("graph LR\n") + edge + u'\n', {});
        QVERIFY2(parsed.graph, qPrintable(parsed.failure));
        QCOMPARE(parsed.graph->nodes.size(), size_t(2));
        QCOMPARE(parsed.graph->edges.size(), size_t(1));
        const Graph::Edge& e = parsed.graph->edges[0];
        // An edge's ends are indexes into nodes. Comparing the ids found there checks which way
        // the edge runs without relying on the order in which the nodes are stored.
        QCOMPARE(parsed.graph->nodes[size_t(e.from)].id, QStringLiteral("A"));
        QCOMPARE(parsed.graph->nodes[size_t(e.to)].id, QStringLiteral("B"));
        QCOMPARE(int(e.line), line);
        QCOMPARE(int(e.head), head);
        QCOMPARE(int(e.tail), tail);
        QCOMPARE(e.label, label);
    }

    // Chains, "&", subgraphs, directions, classes, styles and comments together.
    void statements() {
        // One source mixes the statements because they affect each other: C is made by an edge and
        // later named in a subgraph, while A and F get a class after they were made. The first
        // line is a comment, so the header need not be the first line of the source.
        const FlowchartParse parsed = parseFlowchart(QStringLiteral("%% a comment first\n"
                                                                    "flowchart RL\n"
                                                                    "  A & B --> C --> D; D --> E\n"
                                                                    "  subgraph outer [The outside]\n"
                                                                    "    direction TB\n"
                                                                    "    subgraph inner\n"
                                                                    "      F --> G %% trailing comment\n"
                                                                    "    end\n"
                                                                    "    C\n"
                                                                    "  end\n"
                                                                    "  classDef hot fill:#f96,stroke:#333,color:#fff\n"
                                                                    "  class A,F hot\n"
                                                                    "  style B fill:#00f,stroke-width:3px\n"
                                                                    "  G:::hot --> H\n"),
                                                     {});
        QVERIFY2(parsed.graph, qPrintable(parsed.failure));
        const Graph& graph = *parsed.graph;
        // The "direction TB" inside the subgraph must not replace the direction given in the
        // header.
        QCOMPARE(int(graph.direction), int(Graph::Direction::rightLeft));
        // A to H, once each, however often they are named. The subgraphs add no nodes here, since
        // no edge names them.
        QCOMPARE(graph.nodes.size(), size_t(8));
        // A->C, B->C, C->D, D->E, F->G, G->H
        QCOMPARE(graph.edges.size(), size_t(6));
        // Clusters are numbered as they open, not as they close: outer is 0 and inner 1, although
        // inner ends first. Nodes and nested clusters refer to them by these indexes. The one
        // without a bracketed title uses its id.
        QCOMPARE(graph.clusters.size(), size_t(2));
        QCOMPARE(graph.clusters[0].title, QStringLiteral("The outside"));
        QCOMPARE(graph.clusters[1].title, QStringLiteral("inner"));
        QCOMPARE(graph.clusters[1].parent, 0);
        // A node belongs to the innermost subgraph around it, so F is in 1 and not in 0.
        QCOMPARE(nodeNamed(graph, QStringLiteral("F"))->cluster, 1);
        // Named inside after being made outside: moved in.
        QCOMPARE(nodeNamed(graph, QStringLiteral("C"))->cluster, 0);
        // -1 marks a node outside any subgraph.
        QCOMPARE(nodeNamed(graph, QStringLiteral("A"))->cluster, -1);
        // The three-digit colour doubles each digit: #f96 is ff, 99, 66. A and F get it from the
        // "class" statement, which takes a list of ids.
        QCOMPARE(nodeNamed(graph, QStringLiteral("A"))->colours.fill, QColor(0xff, 0x99, 0x66));
        QCOMPARE(nodeNamed(graph, QStringLiteral("F"))->colours.text, QColor(Qt::white));
        // G gets the same class by the ":::" written after its id, in the middle of an edge
        // statement.
        QCOMPARE(nodeNamed(graph, QStringLiteral("G"))->colours.fill, QColor(0xff, 0x99, 0x66));
        // B is coloured by "style", without a class. Its width of "3px" must come out as the
        // number 3.
        QCOMPARE(nodeNamed(graph, QStringLiteral("B"))->colours.fill, QColor(Qt::blue));
        QCOMPARE(nodeNamed(graph, QStringLiteral("B"))->colours.strokeWidth, 3.0);
        // A node that nobody styled has no fill at all, rather than some default colour.
        QVERIFY(!nodeNamed(graph, QStringLiteral("H"))->colours.fill);
    }

    // A subgraph's name on an edge means its box, not a node of that name;
    // long labels wrap.
    void edgesToSubgraphs() {
        // The source is both parsed and rendered: the parse shows how a subgraph's name on an edge
        // is recorded, the picture that it is not drawn as a box of its own. The subgraph "one"
        // has no title and "two" has one, so the two names should show up differently in the text.
        const QString source =
            QStringLiteral("flowchart TB\n subgraph one\n a1-->a2\n end\n subgraph two [Second]\n"
                           " b1\n end\n one --> two\n"
                           " x[a label long enough to wrap onto a second line of its own] --> one\n");
        const FlowchartParse parsed = parseFlowchart(source, {});
        QVERIFY2(parsed.graph, qPrintable(parsed.failure));
        // The edge does make a node called "one", but standsFor ties it to cluster 0. Ordinary
        // nodes such as a1 have -1 there.
        QCOMPARE(nodeNamed(*parsed.graph, QStringLiteral("one"))->standsFor, 0);
        QCOMPARE(nodeNamed(*parsed.graph, QStringLiteral("two"))->standsFor, 1);
        QCOMPARE(nodeNamed(*parsed.graph, QStringLiteral("a1"))->standsFor, -1);
        const DiagramResult result = renderDiagram(QStringLiteral("mermaid"), source, style());
        QVERIFY2(result.picture, qPrintable(result.failure));
        const QStringList text = result.picture->text.split(u'\n', Qt::SkipEmptyParts);
        // QStringList compares whole entries, so this counts lines that are exactly "one". The
        // cluster's title gives one; a second would mean that the node standing for the cluster
        // was drawn too.
        QCOMPARE(text.count(QStringLiteral("one")), 1);
        // This subgraph is titled "Second", so its id must not appear.
        QVERIFY(!text.contains(QStringLiteral("two")));
        QVERIFY(text.contains(QStringLiteral("Second")));
        // A wrapped label is spread over several lines of the text, so the whole sentence no
        // longer matches a single entry.
        QVERIFY(!text.contains(QStringLiteral("a label long enough to wrap onto a second line of its own")));
    }

    void directions() {
        // -1 stands for a source that gave no graph, so a failed parse shows up as a wrong
        // direction instead of a null dereference. One lambda serves the three parsers, as their
        // results can all be taken as a FlowchartParse.
        const auto direction = [](const FlowchartParse& parsed) {
            return parsed.graph ? int(parsed.graph->direction) : -1;
        };
        QCOMPARE(direction(parseClassDiagram(QStringLiteral("classDiagram\n direction LR\n A <|-- B\n"), {})),
                 int(Graph::Direction::leftRight));
        QCOMPARE(direction(parseErDiagram(QStringLiteral("erDiagram\n direction RL\n A ||--o{ B : has\n"), {})),
                 int(Graph::Direction::rightLeft));
        QCOMPARE(direction(parseStateDiagram(QStringLiteral("stateDiagram-v2\n direction BT\n A --> B\n"), {})),
                 int(Graph::Direction::bottomUp));
        // With no direction statement the graph runs top down.
        QCOMPARE(direction(parseClassDiagram(QStringLiteral("classDiagram\n A <|-- B\n"), {})),
                 int(Graph::Direction::topDown));
    }

    // Working days only: forty of them take eight weeks, and the chart is
    // as much longer as its time axis.
    void ganttExcludesWeekends() {
        // Returns 0 when nothing was drawn. That fails the check on the plain chart, and it also
        // fails the comparison for the chart with excluded days, so neither failure can pass for a
        // width.
        const auto width = [](const QString& excludes) {
            const DiagramResult result = renderDiagram(QStringLiteral("mermaid"),
                                                       QStringLiteral("gantt\n dateFormat YYYY-MM-DD\n") + excludes +
                                                           QStringLiteral(" section S\n A :a, 2024-01-05, 40d\n"),
                                                       style());
            return result.picture ? result.picture->size.width() : 0.0;
        };
        const qreal everyDay = width(QString());
        QVERIFY(everyDay > 0);
        // 2024-01-05 is a Friday. Forty working days from then end on 29 February and cover 56
        // calendar days instead of 40, which makes the axis 1.4 times as long. Asking for 1.2
        // leaves room for parts of the width that do not grow with the axis.
        QVERIFY(width(QStringLiteral(" excludes weekends\n")) > everyDay * 1.2);
    }

    // No edge label covers a node or another label: one that would goes
    // beside its edge.
    void labelsKeepOffNodes_data() {
        QTest::addColumn<QString>("source");
        // "Keep shopping" is on an edge that leads back from Check to Browse, and Cart lies
        // between those two in the chain, so the label has a node to avoid.
        QTest::newRow("passing a node") << QStringLiteral(
            "flowchart TD\n Start([Visit store]) --> Browse[Browse products]\n"
            " Browse --> Cart[Add items to cart]\n Cart --> Check{Ready to check out?}\n"
            " Check -->|Keep shopping| Browse\n Check -->|Yes| Pay[Enter payment details]\n"
            " Pay --> Ok{Payment accepted?}\n Ok -->|No| Error[Show error message]\n"
            " Error --> Pay\n Ok -->|Yes| Done[Order confirmed]\n");
        // Two labelled edges leave the same small node and two more meet at Off, so here the
        // labels are most likely to run into each other.
        QTest::newRow("side by side") << QStringLiteral("flowchart TD\n On --> c{ }\n c -->|battery above 20%| Busy\n"
                                                        " c -->|battery below 20%| Saving\n Busy -->|power off| Off\n"
                                                        " Saving -->|power off| Off\n");
    }
    void labelsKeepOffNodes() {
        QFETCH(QString, source);
        const FlowchartParse parsed = parseFlowchart(source, {});
        QVERIFY(parsed.graph);
        // Stops at the layout, whose boxes and label centres can be compared exactly; a finished
        // picture would have to be searched for them.
        const GraphLayout laidOut = layOutFlowchart(*parsed.graph, style().font, {});
        QVERIFY2(laidOut.diagram, qPrintable(laidOut.failure));
        const QFontMetricsF metrics(style().font);
        std::vector<std::pair<QString, QRectF>> labels;
        for (const LaidOutDiagram::Edge& edge : laidOut.diagram->edges) {
            if (edge.label.isEmpty())
                continue;
            // Measured as a single line of text. A new row needs labels short enough not to wrap,
            // or this box would not match the label as laid out.
            const QSizeF size(metrics.horizontalAdvance(edge.label), metrics.height());
            // The layout gives the centre and QRectF wants the top left corner, so half the size
            // is taken off. A label of 60 by 20 centred on (100, 50) starts at (70, 40).
            const QRectF box(edge.labelCentre - QPointF(size.width() / 2, size.height() / 2), size);
            // QRectF::intersects needs a shared area, so a label that merely touches the border of
            // a node passes.
            for (const LaidOutDiagram::Node& node : laidOut.diagram->nodes)
                QVERIFY2(!node.box.intersects(box), qPrintable(edge.label + QStringLiteral(" on ") + node.label));
            // Each label is compared with those before it and is added only afterwards. That
            // covers every pair once and never sets a label against itself.
            for (const auto& [other, otherBox] : labels)
                QVERIFY2(!otherBox.intersects(box), qPrintable(edge.label + QStringLiteral(" on ") + other));
            labels.emplace_back(edge.label, box);
        }
    }

    // The labels are those that must turn up in the picture's text, each as a line of its own. The
    // list need not be complete: strings left out are not checked.
    void pictures_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("flowchart") << "mermaid"
                                   << "flowchart TD\n A[Christmas] -->|Get money| B(Go shopping)\n"
                                      " B --> C{Let me think}\n C -->|One| D[Laptop]\n"
                                      " subgraph s [Shop]\n D\n end\n"
                                   << QStringList{"Christmas", "Go shopping", "Let me think", "Laptop",
                                                  "Get money", "One",         "Shop"};
        // The block between the "---" lines comes before the keyword, so it has to be skipped
        // before the diagram's type can be told.
        QTest::newRow("graph keyword, front matter") << "mermaid"
                                                     << "---\ntitle: Hi\n---\ngraph LR\n  x --> y\n"
                                                     << QStringList{"x", "y"};
        QTest::newRow("dot") << "dot"
                             << "digraph G { rankdir=LR; a -> b [label=\"go\"]; subgraph cluster_0 { label=\"Box\"; "
                                "c; } b -> c; c [shape=box, style=filled, fillcolor=lightblue]; }"
                             << QStringList{"a", "b", "c", "go", "Box"};
        // Participants are drawn under their aliases, Alice and John, while the messages use A and
        // J. "is well" is the title of an "else" branch and "two" of an "and" branch, so both show
        // that the later parts of a block keep their titles.
        QTest::newRow("sequence") << "mermaid"
                                  << "sequenceDiagram\n autonumber\n participant A as Alice\n actor J as John\n"
                                     " A->>+J: Hello John\n J-->>-A: Great!\n A-)J: later\n A-xJ: lost\n A->J: plain\n"
                                     " Note right of J: thinks\n Note over A,J: both\n"
                                     " loop Every minute\n J->>J: again\n end\n"
                                     " alt is sick\n J->>A: Not good\n else is well\n J->>A: Fine\n end\n"
                                     " par one\n A->>J: x\n and two\n A->>J: y\n end\n"
                                     " critical c\n A->>J: z\n option o\n A->>J: w\n end\n"
                                     " break stop\n A->>J: q\n end\n"
                                     " opt maybe\n A-->>J: r\n end\n"
                                     " rect rgb(200, 220, 255)\n A->>J: s\n end\n"
                                     " activate A\n A->>J: u\n deactivate A\n"
                                  << QStringList{"Alice",        "John",    "Hello John", "Great!",   "thinks", "both",
                                                 "Every minute", "is sick", "is well",    "Not good", "one",    "two"};
        // The note on Still runs over several source lines up to "end note", and each of them is a
        // line in the text. Busy has its own [*] states inside, apart from the outer ones.
        QTest::newRow("state") << "mermaid"
                               << "stateDiagram-v2\n [*] --> Still\n Still --> Moving : push\n Moving --> [*]\n"
                                  " state \"Waiting here\" as W\n Moving --> W\n W : and a description\n"
                                  " state Busy {\n [*] --> Inner\n Inner --> [*]\n }\n W --> Busy\n"
                                  " state pick <<choice>>\n Busy --> pick\n pick --> Still : again\n"
                                  " state split <<fork>>\n pick --> split\n split --> X\n"
                                  " note right of X : a note\n note left of Still\n  two\n  lines\n end note\n"
                               << QStringList{"Still", "Moving", "push",  "Waiting here", "and a description",
                                              "Busy",  "Inner",  "again", "a note",       "two",
                                              "lines"};
        QTest::newRow("pie") << "mermaid"
                             << "pie showData\n title Pets\n \"Dogs\" : 386\n \"Cats\" : 85.9\n"
                             << QStringList{"Pets", "Dogs", "Cats"};
        QTest::newRow("pie, title first") << "mermaid"
                                          << "pie title Pets adopted\n \"Dogs\" : 3\n"
                                          << QStringList{"Pets adopted", "Dogs"};
        // The tasks give their start in different ways: a date, after one task, after two tasks,
        // and for Party not at all. In Mermaid such a task starts where the one before it ends.
        // The milestone lasts no time but must still have its label.
        QTest::newRow("gantt") << "mermaid"
                               << "gantt\n title Plan\n dateFormat YYYY-MM-DD\n section Build\n"
                                  " Design :done, d1, 2024-01-06, 2024-01-08\n Code :active, d2, after d1, 3d\n"
                                  " section Ship\n Test :crit, d3, after d1 d2, 1w\n Release :milestone, after d3, 0d\n"
                                  " Party : 2d\n"
                               << QStringList{"Plan", "Build", "Design", "Code", "Ship", "Test", "Release", "Party"};
        // Some text is drawn differently from its source: <<bird>> appears in guillemets and
        // Box~T~ as Box<T>. The note's quoted string contains a real line break, so it cannot be
        // read one source line at a time.
        QTest::newRow("class")
            << "mermaid"
            << "classDiagram\n Animal <|-- Duck : is\n Animal : +int age\n Animal : +isMammal()\n"
               " class Duck {\n <<bird>>\n +String beak\n +swim()\n }\n"
               " class Box~T~\n Duck \"1\" *-- \"many\" Egg : lays\n Pond o-- Duck\n"
               " Duck ..> Water\n Duck ..|> Swimmer\n Duck -- Pond\n note for Duck \"quacks\nloudly\"\n"
            << QStringList{"Animal", "+int age", "+isMammal()", "«bird»", "Duck", "+String beak", "+swim()",
                           "Box<T>", "Egg",      "Pond",        "is",     "lays", "quacks",       "loudly"};
        // An attribute's type, name, key and comment are joined by spaces into one line, without
        // the quotes around the comment.
        QTest::newRow("entity relationship")
            << "mermaid"
            << "erDiagram\n CUSTOMER ||--o{ ORDER : places\n"
               " ORDER ||--|{ LINE-ITEM : contains\n"
               " CUSTOMER }|..|{ ADDRESS : uses\n"
               " CUSTOMER {\n string name PK \"the name\"\n }\n"
            << QStringList{"CUSTOMER", "ORDER",    "LINE-ITEM", "ADDRESS",
                           "places",   "contains", "uses",      "string name PK the name"};
        // "graphviz" is accepted as a language name besides "dot".
        QTest::newRow("graphviz, undirected") << "graphviz"
                                              << "graph { one -- two -- three }" << QStringList{"one", "two", "three"};
    }
    void pictures() {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QStringList, labels);
        const DiagramResult result = renderDiagram(language, source, style());
        QVERIFY2(result.picture, qPrintable(result.failure));
        // A low bound that catches an empty or collapsed picture. Exact sizes would depend on the
        // fonts installed.
        QVERIFY(result.picture->size.width() > 40 && result.picture->size.height() > 20);
        QVERIFY(!result.picture->picture.isNull());
        const QStringList text = result.picture->text.split(u'\n', Qt::SkipEmptyParts);
        // Entries are compared whole, so a label that wraps would not be found. The rows list
        // wrapped or multi-line text by its separate lines.
        for (const QString& label : labels)
            QVERIFY2(text.contains(label), qPrintable(label + QStringLiteral(" in ") + text.join(u'|')));
    }

    // Every diagram that is not drawn says why, and none takes long doing so.
    void refusals_data() {
        // The failure is the complete message, compared exactly, so changing a limit or its
        // wording means changing these rows. Where a source is large, its size is chosen so that
        // the limit named in its message is the one that it meets.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("failure");
        QTest::newRow("unknown type") << "mermaid"
                                      << "mindmap\n  root((x))\n"
                                      << "unknown type 'mindmap'";
        QTest::newRow("empty") << "mermaid"
                               << "%% nothing\n\n"
                               << "the diagram is empty";
        QTest::newRow("unclosed subgraph") << "mermaid"
                                           << "graph TD\nsubgraph a\nb\n"
                                           << "a subgraph without its 'end'";
        QTest::newRow("stray end") << "mermaid"
                                   << "graph TD\na\nend\n"
                                   << "'end' without a subgraph";
        // The message quotes the rest of the line from the point where reading stopped.
        QTest::newRow("bad edge") << "mermaid"
                                  << "graph TD\na ?? b\n"
                                  << "unexpected '?? b'";
        QTest::newRow("unclosed label") << "mermaid"
                                        << "graph TD\na -->|yes b\n"
                                        << "an edge label is not closed with '|'";
        // The nodes take 58,899 characters with the header, which is under the limit of 65,536, so
        // it is the count of nodes that stops this one.
        QTest::newRow("10,000 nodes") << "mermaid"
                                      << "graph TD\n" + repeated(QStringLiteral("n%1\n"), 10000)
                                      << "more than 300 nodes";
        // At 8 characters a line this is 800,000, so the length is refused whatever the edges come
        // to.
        QTest::newRow("100,000 edges") << "mermaid"
                                       << "graph TD\n" + QString("a --> b\n").repeated(100000)
                                       << "more than 65536 characters";
        // 700 lines are only about 5,600 characters, and unlabelled edges count once, so the limit
        // of 600 edges is what is passed.
        QTest::newRow("many edges") << "mermaid"
                                    << "graph TD\n" + QString("a --> b\n").repeated(700)
                                    << "more than 600 edges (labelled ones count twice)";
        // Each labelled edge counts as two, so 301 of them make 602. 300 would make exactly 600,
        // which is not more than the limit.
        QTest::newRow("many labelled edges") << "mermaid"
                                             << "graph TD\n" + QString("a -->|x| b\n").repeated(301)
                                             << "more than 600 edges (labelled ones count twice)";
        QTest::newRow("dot edges") << "dot"
                                   << "digraph {" + QString("a -> b [label=x];").repeated(301) + "}"
                                   << "more than 600 edges (labelled ones count twice)";
        // About 15,000 characters, so the length is allowed and the depth is refused. The source
        // is properly closed, which rules out the message about a missing 'end'.
        QTest::newRow("1,000 deep") << "mermaid"
                                    << "graph TD\n" + QString("subgraph s\n").repeated(1000) +
                                           QString("end\n").repeated(1000)
                                    << "subgraphs nested more than 16 deep";
        QTest::newRow("1 MB label") << "mermaid"
                                    << "graph TD\na[" + QString(1 << 20, u'x') + "]\n"
                                    << "more than 65536 characters";
        // 5,000 lies between the limit for a label and the one for the whole source, unlike the
        // label of 1,048,576 characters in the row above.
        QTest::newRow("long label") << "mermaid"
                                    << "graph TD\na[" + QString(5000, u'x') + "]\n"
                                    << "a label longer than 1000 characters";
        QTest::newRow("sequence, stray end") << "mermaid"
                                             << "sequenceDiagram\nA->>B: hi\nend\n"
                                             << "'end' without a block";
        QTest::newRow("sequence, open block") << "mermaid"
                                              << "sequenceDiagram\nloop x\nA->>B: hi\n"
                                              << "a block without its 'end'";
        QTest::newRow("sequence, 50,000 messages")
            << "mermaid"
            << "sequenceDiagram\n" + QString("A->>B: hi\n").repeated(50000) << "more than 65536 characters";
        // 1,200 messages of 10 characters stay well below the limit on length, so the limit on
        // messages is reached. The 50,000 in the row above are refused for their length.
        QTest::newRow("sequence, many messages")
            << "mermaid"
            << "sequenceDiagram\n" + QString("A->>B: hi\n").repeated(1200) << "more than 1000 messages";
        QTest::newRow("sequence, nonsense") << "mermaid"
                                            << "sequenceDiagram\nA = B\n"
                                            << "unexpected 'A = B'";
        QTest::newRow("state, open composite") << "mermaid"
                                               << "stateDiagram-v2\nstate A {\n[*] --> B\n"
                                               << "a composite state without its '}'";
        QTest::newRow("state, open note") << "mermaid"
                                          << "stateDiagram-v2\nnote left of A\ntext\n"
                                          << "a note without its 'end note'";
        QTest::newRow("state, stray brace") << "mermaid"
                                            << "stateDiagram-v2\nA --> B\n}\n"
                                            << "'}' without a composite state";
        // a waits for c, c for b and b for a, so no task can be given a start. The parser has to
        // notice this rather than go round for ever.
        QTest::newRow("gantt, cyclic after") << "mermaid"
                                             << "gantt\n section S\n A :a, after c, 1d\n B :b, after a, 1d\n"
                                                " C :c, after b, 1d\n"
                                             << "tasks that follow each other in a circle";
        QTest::newRow("gantt, follows nothing") << "mermaid"
                                                << "gantt\n A :a, after zz, 1d\n"
                                                << "no task 'zz' to follow";
        // The source has no dateFormat line, so the message names the default format.
        QTest::newRow("gantt, bad date") << "mermaid"
                                         << "gantt\n A :a, 2024-13-45, 1d\n"
                                         << "a date '2024-13-45' not in the format yyyy-MM-dd";
        // 100,000 days are about 274 years.
        QTest::newRow("gantt, centuries") << "mermaid"
                                          << "gantt\n A :a, 2024-01-01, 100000d\n"
                                          << "more than 50 years long";
        // A number of 400 digits is beyond the range of a double, which ends near 1.8e308, and
        // would become infinity. It needs a message of its own.
        QTest::newRow("pie, huge value") << "mermaid"
                                         << "pie\n \"A\" : " + QString(400, u'9') + "\n"
                                         << "a value too large";
        // Thirty digits do not fit a 64-bit integer, which ends near 9.2e18. The answer must be
        // the same as for any chart that is too long, not a duration that wrapped round to
        // something small.
        QTest::newRow("gantt, huge duration") << "mermaid"
                                              << "gantt\n A :a, 2024-01-01, " + QString(30, u'6') + "d\n"
                                              << "more than 50 years long";
        QTest::newRow("pie, empty") << "mermaid"
                                    << "pie\n title Nothing\n"
                                    << "the diagram is empty";
        QTest::newRow("pie, nonsense") << "mermaid"
                                       << "pie\n Dogs 3\n"
                                       << "unexpected 'Dogs 3'";
        QTest::newRow("class, open body") << "mermaid"
                                          << "classDiagram\nclass A {\n+x\n"
                                          << "a class without its '}'";
        QTest::newRow("entity, open body") << "mermaid"
                                           << "erDiagram\nA {\nint x\n"
                                           << "an entity without its '}'";
        QTest::newRow("entity, bad relation") << "mermaid"
                                              << "erDiagram\nA ||--?? B : x\n"
                                              << "unexpected 'A ||--?? B : x'";
        QTest::newRow("dot syntax") << "dot"
                                    << "digraph { a -> }"
                                    << "syntax error in line 1 near '}'";
        QTest::newRow("dot nodes") << "dot"
                                   << "digraph {" + repeated(QStringLiteral("n%1;"), 400) + "}"
                                   << "more than 300 nodes";
        // The outer angle brackets make this a Graphviz HTML-like label, which could otherwise
        // name a file to be read.
        QTest::newRow("dot picture") << "dot"
                                     << "digraph { a [label=<<img src=\"/etc/x.png\"/>>] }"
                                     << "pictures in labels are not drawn";
        // Graphviz sources get the same limit on nesting, and the same message, as Mermaid ones.
        QTest::newRow("dot deep") << "dot"
                                  << "digraph {" + QString("subgraph { ").repeated(40) + "a" +
                                         QString("}").repeated(40) + "}"
                                  << "subgraphs nested more than 16 deep";
    }
    void refusals() {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QString, failure);
        const DiagramResult result = renderDiagram(language, source, style());
        // A refusal has no picture, so a failure never comes along with a partly drawn diagram.
        QVERIFY(!result.picture);
        QCOMPARE(result.failure, failure);
        // The note is the reason behind a fixed opening, so the reasons themselves are written
        // without a capital or a full stop.
        QCOMPARE(diagramFailureNote(result.failure), QStringLiteral("Diagram not drawn: ") + failure);
    }

    // Near the limits a diagram is still drawn.
    void largestDrawn() {
        // The count comes from the default limits, so the test follows them if they change. With
        // 300 nodes, 299 lines link n0 to n299: exactly 300 nodes, and 299 unlabelled edges, which
        // is below the limit for edges.
        DiagramLimits limits;
        const QString source = "graph TD\n" + repeated(QStringLiteral("n%1 --> n%2\n"), limits.mostNodes - 1);
        const DiagramResult result = renderDiagram(QStringLiteral("mermaid"), source, style(), limits);
        QVERIFY2(result.picture, qPrintable(result.failure));
    }

    // The context object is the key to a request: cancel() names it, and its destruction ends the
    // request too. Both requests ask for the same diagram, so cancelling one must not take the
    // answer from the other.
    void serviceDeliversLaterAndDropsCancelled() {
        DiagramService service;
        auto kept = std::make_unique<QObject>();
        auto dropped = std::make_unique<QObject>();
        int keptCount = 0;
        int droppedCount = 0;
        service.render(QStringLiteral("mermaid"), QStringLiteral("graph TD\na-->b\n"), style(), dropped.get(),
                       [&](const DiagramResult&) { ++droppedCount; });
        service.render(QStringLiteral("mermaid"), QStringLiteral("graph TD\na-->b\n"), style(), kept.get(),
                       [&](const DiagramResult& result) {
                           // Inside the lambda a failed QVERIFY returns from the lambda only.
                           // keptCount then stays 0, and the QTRY_COMPARE below fails as well.
                           QVERIFY(result.picture);
                           ++keptCount;
                       });
        service.cancel(dropped.get());
        // No event loop has run since render(), so a count of 1 here would mean that the answer
        // was delivered from within the call.
        QCOMPARE(keptCount, 0);
        // QTRY_COMPARE runs the event loop while it waits, and that is what lets the answer
        // arrive.
        QTRY_COMPARE(keptCount, 1);
        QCOMPARE(droppedCount, 0);
        // A context gone before its answer is not called.
        auto gone = std::make_unique<QObject>();
        // Destroyed without a call to cancel(), so the service has to notice by itself that the
        // context has gone.
        service.render(QStringLiteral("dot"), QStringLiteral("digraph{a->b}"), style(), gone.get(),
                       [&](const DiagramResult&) { ++droppedCount; });
        gone.reset();
        // There is nothing to wait for when no call is expected, so the event loop runs for a
        // fixed time in which a late answer would show. droppedCount is still 0 from the first
        // part, so any call at all changes it.
        QTest::qWait(200);
        QCOMPARE(droppedCount, 0);
    }
};

// Fonts and their metrics need a GUI application object, which QTEST_MAIN creates and
// QTEST_GUILESS_MAIN does not. The .moc file comes after the class because a Q_OBJECT class
// declared in a .cpp file needs its generated code included there.
QTEST_MAIN(DiagramRendererTest)
#include "diagram_renderer_test.moc"
