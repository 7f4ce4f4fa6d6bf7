/*
 * Runs Graphviz's dot layout on a flowchart graph or on DOT source and turns the result into
 * boxes, curves and label positions in logical pixels, y downward. Both entry points follow one
 * path: take the lock, clear the kept message, build or parse the graph, lay it out, refuse a
 * picture beyond the pixel budget, then copy the geometry into Qt types. The lock, the message
 * buffer and the Graphviz context are shared by all calls, so the lock is held until the Graphviz
 * graph is freed. A flowchart's texts are measured here with the caller's font and its nodes given
 * fixed sizes, while DOT nodes keep the sizes Graphviz works out. Each refusal or failure returns
 * no diagram and a reason.
 */
#include "graph_layout.h"

#include <QFontMetricsF>
#include <QMutex>
#include <QRegularExpression>
#include <cmath>
#include <dlfcn.h>
#include <graphviz/gvc.h>
#include <graphviz/gvplugin.h>

namespace {

using Graph = DiagramGraph;

// Graphviz measures in points; one point is drawn as one logical pixel.
constexpr qreal pointsPerInch = 72.0;
constexpr qreal margin = 8.0;

// Guards the message buffer and the context below, and Graphviz's own global state. Both layout
// functions hold it from before their first Graphviz call until they return.
QMutex& graphvizLock() {
    static QMutex lock;
    return lock;
}

// Filled by keepMessage while Graphviz runs and read by failureMessage. Each layout clears it
// first, otherwise an error from an earlier diagram could be given as the reason for this one.
QString& graphvizMessage() {
    static QString message;
    return message;
}

// Graphviz hands a message over in pieces ("Error", ": ...").
int keepMessage(char* message) {
    // The size is tested before appending, so the text stops growing after the piece that takes it
    // past 1000 characters; a source with very many errors can't fill memory.
    if (graphvizMessage().size() < 1000)
        graphvizMessage() += QString::fromUtf8(message);
    return 0;
}

// Only the layered layout is loaded, from the one library of Graphviz's
// plugin folder that holds it (found by the build); nothing else there is
// read. Without it, every layout fails and its diagram stays code.
GVC_t* graphviz() {
    // Static because Graphviz gets a pointer to this table; the entry with a null name ends it.
    static lt_symlist_t builtins[] = {
        {"gvplugin_dot_layout_LTX_library", nullptr},
        {nullptr, nullptr},
    };
    // Built once, by the first layout, and kept for the life of the process. A failed load is
    // therefore not tried again: later calls get the same context without a layout engine, and
    // their gvLayout fails.
    static GVC_t* context = [] {
        // Set before the context is made, so that messages go to the buffer from the start instead
        // of to standard error. At level AGERR only errors reach it, not warnings.
        agseterrf(keepMessage);
        agseterr(AGERR);
        // The handle isn't closed, as the context goes on calling into the library.
        if (void* plugin = dlopen(QUORLIN_GRAPHVIZ_DOT_LAYOUT, RTLD_NOW | RTLD_LOCAL))
            builtins[0].address = dlsym(plugin, builtins[0].name);
        // Without an address the entry turns into the end mark, which leaves an empty table rather
        // than a plugin with a null address.
        if (!builtins[0].address)
            builtins[0].name = nullptr;
        // The 0 turns off loading on demand, so Graphviz doesn't search for or load further
        // plugins by itself.
        return gvContextPlugins(builtins, 0);
    }();
    return context;
}

// Graphviz's C functions take char* even for text they only read. Temporaries may be passed
// through this, because cgraph keeps its own copies of names and values and a temporary lives
// until the call's statement ends.
char* c(const char* text) { return const_cast<char*>(text); }

// agsafeset declares the attribute with an empty default if the graph doesn't have it yet, so an
// attribute can be set on one object without an agattr before it.
void set(void* object, const char* name, const QByteArray& value) {
    agsafeset(object, c(name), c(value.constData()), c(""));
}

// Fixed notation with a point as decimal sign whatever the locale, which Graphviz can parse. Three
// decimals of an inch are a step of 0.072 pixels.
QByteArray number(qreal value) { return QByteArray::number(value, 'f', 3); }

// The one graph being laid out, freed with its layout.
struct OpenGraph {
    Agraph_t* graph = nullptr;
    bool laidOut = false;
    ~OpenGraph() {
        // The graph is null when DOT source could not be parsed. A layout must be freed before its
        // graph is closed, and only if gvLayout succeeded, which is when laidOut is set.
        if (graph) {
            if (laidOut)
                gvFreeLayout(graphviz(), graph);
            agclose(graph);
        }
    }
};

QString failureMessage(const QString& fallback) {
    QString message = graphvizMessage().trimmed();
    message.remove(QRegularExpression(QStringLiteral("^(Error|Warning):\\s*(<stdin>:\\s*)?"),
                                      QRegularExpression::CaseInsensitiveOption));
    message = message.section(u'\n', 0, 0).trimmed();
    return message.isEmpty() ? fallback : message;
}

// Converts from Graphviz's coordinates, where y grows upward, to the picture's, where y grows
// downward from the top left and a margin surrounds the whole box. With a box from (0, 0) to (100,
// 50), the point (10, 40) maps to (10 - 0 + 8, 50 - 40 + 8) = (18, 18).
struct Frame {
    boxf box;
    QPointF map(pointf p) const { return {p.x - box.LL.x + margin, box.UR.y - p.y + margin}; }
    // The flip swaps top and bottom, so the top left corner is made of the lower left x and the
    // upper right y. Mapping LL and UR directly would give a rectangle of negative height.
    QRectF rect(boxf b) const { return QRectF(map({b.LL.x, b.UR.y}), map({b.UR.x, b.LL.y})); }
};

QSizeF textSize(const QFontMetricsF& metrics, const QString& text);

// A box of compartments: each part's lines, padded, one under another.
// The first part, the header, is in bold.
QSizeF compartmentsSize(const QFont& font, const QString& label) {
    const QFontMetricsF metrics(font);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF header(bold);
    const qreal em = metrics.height();
    QSizeF size(em * 4, 0);
    const QStringList parts = label.split(Graph::compartmentBreak);
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const QSizeF text = part.isEmpty() ? QSizeF(0, em * 0.3) : textSize(i == 0 ? header : metrics, part);
        size = QSizeF(std::max(size.width(), text.width() + em * 1.2), size.height() + text.height() + em * 0.5);
    }
    return size;
}

// A label's lines broken at spaces to at most `width`, as Mermaid wraps
// the labels of flowchart nodes; a word longer than that keeps its line.
QString wrapped(const QString& label, const QFontMetricsF& metrics, qreal width) {
    QStringList out;
    for (const QString& line : label.split(u'\n')) {
        if (metrics.horizontalAdvance(line) <= width) {
            out << line;
            continue;
        }
        QString current;
        for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = current.isEmpty() ? word : current + u' ' + word;
            // The test for an empty current line lets a word wider than the limit stand alone;
            // without it an empty line would be put out before that word.
            if (!current.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                out << current;
                current = word;
            } else {
                current = longer;
            }
        }
        // The last line is still pending when the words run out.
        out << current;
    }
    return out.join(u'\n');
}

// An empty text splits into one empty line, so it has no width but the height of one line.
// nodeSize therefore recognises a missing label by its width.
QSizeF textSize(const QFontMetricsF& metrics, const QString& text) {
    qreal width = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height() * qreal(lines.size())};
}

// The node's size for its label, about as Mermaid gives it.
QSizeF nodeSize(Graph::Shape shape, QSizeF text, qreal em) {
    const qreal padX = em * 1.9;
    const qreal padY = em * 1.2;
    QSizeF size(text.width() + padX, text.height() + padY);
    const bool unlabelled = text.width() <= 0;
    switch (shape) {
    case Graph::Shape::point:
        return {em * 0.8, em * 0.8};
    case Graph::Shape::bar:
        return {em * 4, em * 0.45};
    case Graph::Shape::note:
        return {text.width() + em, text.height() + em * 0.6};
    case Graph::Shape::circle:
    case Graph::Shape::doubleCircle: {
        if (unlabelled)
            return {em * 1.0, em * 1.0};
        const qreal side =
            std::max(text.width(), text.height()) + em * 1.2 + (shape == Graph::Shape::doubleCircle ? em * 0.6 : 0);
        return {side, side};
    }
    case Graph::Shape::rhombus: {
        if (unlabelled)
            return {em * 1.4, em * 1.4};
        // A diamond as wide as it is high holds a centred text only if its side is at least the
        // text's width plus height, hence the sum. A text of 100 by 20 at em 20 gives 120 + 28 =
        // 148.
        const qreal side = text.width() + text.height() + em * 1.4;
        return {side, side};
    }
    case Graph::Shape::hexagon:
        return {size.width() + size.height() * 0.5, size.height()};
    case Graph::Shape::stadium:
        return {size.width() + size.height() * 0.4, size.height()};
    case Graph::Shape::subroutine:
        return {size.width() + em, size.height()};
    case Graph::Shape::cylinder:
        return {size.width(), size.height() + em * 0.9};
    case Graph::Shape::parallelogram:
    case Graph::Shape::parallelogramAlt:
    case Graph::Shape::trapezoid:
    case Graph::Shape::trapezoidAlt:
        return {size.width() + size.height(), size.height()};
    default:
        return size;
    }
}

// The Graphviz shape whose outline edges end on.
const char* outline(Graph::Shape shape) {
    switch (shape) {
    case Graph::Shape::circle:
        return "circle";
    case Graph::Shape::doubleCircle:
        return "doublecircle";
    case Graph::Shape::rhombus:
        return "diamond";
    case Graph::Shape::hexagon:
        return "hexagon";
    case Graph::Shape::cylinder:
        return "cylinder";
    case Graph::Shape::parallelogram:
    case Graph::Shape::parallelogramAlt:
        return "parallelogram";
    case Graph::Shape::trapezoid:
    case Graph::Shape::trapezoidAlt:
        return "trapezium";
    case Graph::Shape::ellipse:
        return "ellipse";
    case Graph::Shape::point:
        return "circle";
    default:
        return "box";
    }
}

// Copies an edge's curve into `out`, whose path must still be empty, and works out the tip and the
// direction of each end. An edge that got no spline leaves `out` as it was.
void readEdgeGeometry(Agedge_t* edge, const Frame& frame, LaidOutDiagram::Edge& out) {
    const splines* spline = ED_spl(edge);
    if (!spline || spline->size < 1)
        return;
    for (int part = 0; part < spline->size; ++part) {
        const bezier& curve = spline->list[part];
        if (curve.size < 1)
            continue;
        out.path.moveTo(frame.map(curve.list[0]));
        // A Graphviz curve is a start point followed by groups of three: two control points and an
        // end point. Seven points give the start and two cubics, at i = 1 and i = 4; the bound
        // stops before an incomplete group.
        for (int i = 1; i + 2 < curve.size; i += 3)
            out.path.cubicTo(frame.map(curve.list[i]), frame.map(curve.list[i + 1]), frame.map(curve.list[i + 2]));
    }
    const bezier& first = spline->list[0];
    const bezier& last = spline->list[spline->size - 1];
    // With eflag set, the curve stops short to leave room for an arrowhead and ep is the tip.
    // Otherwise the curve's last point is the tip and the point before it gives the direction.
    // Flowchart edges take the second way, as their dir is "none". The tail end below works alike,
    // from the first curve.
    if (last.eflag) {
        out.headTip = frame.map(last.ep);
        out.headFrom = frame.map(last.list[last.size - 1]);
    } else if (last.size >= 2) {
        out.headTip = frame.map(last.list[last.size - 1]);
        out.headFrom = frame.map(last.list[last.size - 2]);
    }
    if (first.sflag) {
        out.tailTip = frame.map(first.sp);
        out.tailFrom = frame.map(first.list[0]);
    } else if (first.size >= 2) {
        out.tailTip = frame.map(first.list[0]);
        out.tailFrom = frame.map(first.list[1]);
    }
    // Labels sit on their edge, halfway along it, where Graphviz left room.
    if (const textlabel_t* label = ED_label(edge)) {
        out.labelCentre = out.path.pointAtPercent(0.5);
        out.labelRoom = frame.map(label->pos);
    }
}

// Goes through the clusters depth first and appends each before those inside it, so drawing them
// in order puts inner boxes on top of outer ones. `describe` runs after the box and title are set
// and may replace the title.
void readClusters(Agraph_t* graph, const Frame& frame, std::vector<LaidOutDiagram::Cluster>& out,
                  const std::function<void(Agraph_t*, LaidOutDiagram::Cluster&)>& describe) {
    // Graphviz numbers the clusters of a graph from 1; element 0 isn't one of them.
    for (int i = 1; i <= GD_n_cluster(graph); ++i) {
        Agraph_t* cluster = GD_clust(graph)[i];
        LaidOutDiagram::Cluster box;
        box.box = frame.rect(GD_bb(cluster));
        if (const textlabel_t* label = GD_label(cluster)) {
            box.title = QString::fromUtf8(label->text);
            box.titleCentre = frame.map(label->pos);
        }
        describe(cluster, box);
        out.push_back(box);
        readClusters(cluster, frame, out, describe);
    }
}

// Layered layout's crossing reduction and its routing of curves grow fast
// with size: big graphs get fewer rounds and straight edges, so that they
// finish within the second or so a diagram may take. (At the limits, 300
// nodes and 600 labelled edges at random, curves took 15 s, lines 0.8 s.)
void boundEffort(Agraph_t* graph, int nodes, int edges) {
    if (nodes + edges > 300)
        agattr(graph, AGRAPH, c("splines"), c("line"));
    if (nodes + edges > 150) {
        agattr(graph, AGRAPH, c("mclimit"), c("0.3"));
        agattr(graph, AGRAPH, c("nslimit"), c("2"));
        agattr(graph, AGRAPH, c("nslimit1"), c("2"));
        agattr(graph, AGRAPH, c("searchsize"), c("20"));
    }
}

} // namespace

// Indices tie the input to the Graphviz objects: clusters, nodes and edges are created in the
// order of the input graph, and the vectors of pointers keep the same positions, so results can be
// matched with labels and colours afterwards.
GraphLayout layOutFlowchart(const DiagramGraph& graph, const QFont& font, const DiagramLimits& limits) {
    const QMutexLocker locker(&graphvizLock());
    graphvizMessage().clear();
    GVC_t* context = graphviz();
    const QFontMetricsF metrics(font);
    const qreal em = metrics.height();
    // pixelSize is -1 for a font given in points. The factor 4/3 is that of 96 dots per inch: 12
    // points become 16 pixels.
    const qreal fontPixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;

    OpenGraph open;
    // Agdirected is not the strict kind, so several edges between the same two nodes are all kept.
    open.graph = agopen(c("flowchart"), Agdirected, nullptr);
    Agraph_t* g = open.graph;
    const char* direction = graph.direction == Graph::Direction::leftRight   ? "LR"
                            : graph.direction == Graph::Direction::rightLeft ? "RL"
                            : graph.direction == Graph::Direction::bottomUp  ? "BT"
                                                                             : "TB";
    agattr(g, AGRAPH, c("rankdir"), c(direction));
    // Separations are given in inches: at em 20 this is 44 / 72 = 0.611.
    agattr(g, AGRAPH, c("nodesep"), c(number(em * 2.2 / pointsPerInch).constData()));
    agattr(g, AGRAPH, c("ranksep"), c(number(em * 2.2 / pointsPerInch).constData()));
    agattr(g, AGRAPH, c("fontsize"), c(number(fontPixels).constData()));
    agattr(g, AGRAPH, c("fontname"), c("Helvetica"));
    agattr(g, AGRAPH, c("labelloc"), c("t"));
    agattr(g, AGRAPH, c("margin"), c("8"));
    boundEffort(g, int(graph.nodes.size()), int(graph.edges.size()));
    agattr(g, AGNODE, c("shape"), c("box"));
    // Keeps the widths and heights set below as they are. The empty label replaces Graphviz's
    // default, which is the node's name.
    agattr(g, AGNODE, c("fixedsize"), c("true"));
    agattr(g, AGNODE, c("label"), c(""));
    agattr(g, AGNODE, c("width"), c("1"));
    agattr(g, AGNODE, c("height"), c("0.5"));
    // Without arrows Graphviz runs the curves right up to the outlines; the kinds of head and tail
    // are passed on from the input graph instead.
    agattr(g, AGEDGE, c("dir"), c("none"));
    agattr(g, AGEDGE, c("label"), c(""));
    // Graphviz sizes a label by Helvetica's widths; the document's font is
    // wider, and a label's room must hold it.
    agattr(g, AGEDGE, c("fontsize"), c(number(fontPixels * 1.2).constData()));
    agattr(g, AGEDGE, c("fontname"), c("Helvetica"));
    agattr(g, AGEDGE, c("labelfontsize"), c(number(fontPixels * 0.85).constData()));
    agattr(g, AGEDGE, c("labeldistance"), c("1.6"));

    std::vector<Agraph_t*> clusters;
    clusters.reserve(graph.clusters.size());
    for (size_t i = 0; i < graph.clusters.size(); ++i) {
        const Graph::Cluster& cluster = graph.clusters[i];
        // A parent has to come before its children in graph.clusters, since its subgraph is looked
        // up among those already made. -1 means the cluster lies directly in the graph.
        Agraph_t* parent = cluster.parent >= 0 ? clusters[size_t(cluster.parent)] : g;
        // The prefix "cluster" is what makes dot draw a subgraph as a box. The number after it is
        // the cluster's index, read back after the layout and used to name boxes in lhead and
        // ltail.
        Agraph_t* sub = agsubg(parent, c(QByteArray("cluster_" + QByteArray::number(qulonglong(i))).constData()), 1);
        const QByteArray title = cluster.title.toUtf8();
        // A title as wide as Graphviz thinks it is keeps its room at the top.
        set(sub, "label", title.isEmpty() ? QByteArray(" ") : title);
        set(sub, "margin", number(em * 0.8));
        clusters.push_back(sub);
    }

    std::vector<Agnode_t*> nodes;
    nodes.reserve(graph.nodes.size());
    LaidOutDiagram diagram;
    // Labels wrap at Mermaid's 200 pixels, at its 16-pixel text.
    const qreal wrapWidth = 200.0 * fontPixels / 16.0;
    // Kept by node index so that the size given to Graphviz and the text returned come from the
    // same lines. At 14-pixel text the wrap width is 200 * 14 / 16 = 175. Compartments and notes
    // keep their own line breaks.
    std::vector<QString> labels(graph.nodes.size());
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        const Graph::Node& node = graph.nodes[i];
        labels[i] = node.shape == Graph::Shape::compartments || node.shape == Graph::Shape::note
                        ? node.label
                        : wrapped(node.label, metrics, wrapWidth);
    }
    // A subgraph's name used as a node stands for its box: edges go to a
    // node inside it and end at the box's edge.
    std::vector<int> inside(graph.clusters.size(), -1);
    // Finds for each cluster the first ordinary node in it or in a cluster nested in it; -1 stays
    // where there is none. A node in cluster 2, whose parent is 0, fills the entries of both if
    // they are still free.
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        if (graph.nodes[i].standsFor >= 0)
            continue;
        for (int k = graph.nodes[i].cluster; k >= 0; k = graph.clusters[size_t(k)].parent)
            if (inside[size_t(k)] < 0)
                inside[size_t(k)] = int(i);
    }
    // Gives the box a node stands for, or -1. If the box has no ordinary node to lead edges to,
    // the answer is also -1 and the name is laid out as a node of its own.
    const auto standsForBox = [&](size_t i) {
        const int box = graph.nodes[i].standsFor;
        return box >= 0 && inside[size_t(box)] >= 0 ? box : -1;
    };
    // Without compound, dot ignores lhead and ltail and edges would run on to the node inside the
    // box.
    agattr(g, AGRAPH, c("compound"), c("true"));
    agattr(g, AGEDGE, c("lhead"), c(""));
    agattr(g, AGEDGE, c("ltail"), c(""));
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        const Graph::Node& node = graph.nodes[i];
        if (standsForBox(i) >= 0) {
            // The gap keeps `nodes` in step with graph.nodes. Edges don't meet it: they go through
            // `inside`, which holds only nodes that stand for no box and so always have a Graphviz
            // node.
            nodes.push_back(nullptr);
            continue;
        }
        Agnode_t* n = agnode(g, c(QByteArray("n" + QByteArray::number(qulonglong(i))).constData()), 1);
        if (node.cluster >= 0)
            agsubnode(clusters[size_t(node.cluster)], n, 1);
        // Node labels aren't handed to Graphviz, so it is this size that makes room for the text.
        const QSizeF size = node.shape == Graph::Shape::compartments
                                ? compartmentsSize(font, node.label)
                                : nodeSize(node.shape, textSize(metrics, labels[i]), em);
        set(n, "shape", outline(node.shape));
        set(n, "width", number(size.width() / pointsPerInch));
        set(n, "height", number(size.height() / pointsPerInch));
        nodes.push_back(n);
    }
    std::vector<Agedge_t*> edges;
    edges.reserve(graph.edges.size());
    for (size_t i = 0; i < graph.edges.size(); ++i) {
        const Graph::Edge& edge = graph.edges[i];
        const int fromBox = standsForBox(size_t(edge.from));
        const int toBox = standsForBox(size_t(edge.to));
        // If node 4 stands for box 1 and inside[1] is 2, an edge from 4 starts at node 2 and gets
        // ltail "cluster_1", which cuts it off at the box's border.
        Agnode_t* from = fromBox >= 0 ? nodes[size_t(inside[size_t(fromBox)])] : nodes[size_t(edge.from)];
        Agnode_t* to = toBox >= 0 ? nodes[size_t(inside[size_t(toBox)])] : nodes[size_t(edge.to)];
        // The edge's index in its key keeps parallel edges apart, in step with graph.edges.
        Agedge_t* e = agedge(g, from, to, c(QByteArray("e" + QByteArray::number(qulonglong(i))).constData()), 1);
        // When both ends come down to one node, the edge is a loop on it and is not cut at a box.
        if (from != to) {
            if (fromBox >= 0)
                set(e, "ltail", QByteArray("cluster_") + QByteArray::number(fromBox));
            if (toBox >= 0)
                set(e, "lhead", QByteArray("cluster_") + QByteArray::number(toBox));
        }
        if (!edge.label.isEmpty())
            set(e, "label", edge.label.toUtf8());
        // An invisible edge still pulls its nodes into place during the layout; it is left out
        // when the edges are read back.
        if (edge.line == Graph::Line::invisible)
            set(e, "style", "invis");
        if (!edge.headLabel.isEmpty())
            set(e, "headlabel", edge.headLabel.toUtf8());
        if (!edge.tailLabel.isEmpty())
            set(e, "taillabel", edge.tailLabel.toUtf8());
        edges.push_back(e);
    }
    if (gvLayout(context, g, "dot") != 0)
        return {std::nullopt, failureMessage(QStringLiteral("the layout failed"))};
    // Set only now, since after a failed gvLayout there is no layout for the destructor to free.
    open.laidOut = true;

    const Frame frame{GD_bb(g)};
    diagram.size = QSizeF(GD_bb(g).UR.x - GD_bb(g).LL.x + 2 * margin, GD_bb(g).UR.y - GD_bb(g).LL.y + 2 * margin);
    // Multiplied in 64 bits, as two sides that each fit an int can have a product that doesn't.
    if (qint64(diagram.size.width()) * qint64(diagram.size.height()) > limits.pixelBudget)
        return {std::nullopt, QStringLiteral("larger than %1 pixels").arg(limits.pixelBudget)};
    // The number in "cluster_12" is the index 12 in graph.clusters. The title is taken from there
    // too, because an untitled cluster was given a blank as label, which should not come back as
    // its title.
    readClusters(g, frame, diagram.clusters, [&](Agraph_t* sub, LaidOutDiagram::Cluster& box) {
        const QByteArray name = agnameof(sub);
        const size_t index = name.mid(int(qstrlen("cluster_"))).toULongLong();
        if (index < graph.clusters.size()) {
            box.title = graph.clusters[index].title;
            box.colours = graph.clusters[index].colours;
        }
    });
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i])
            continue;
        const Graph::Node& node = graph.nodes[i];
        const QPointF centre = frame.map(ND_coord(nodes[i]));
        // Graphviz keeps a node's width and height in inches but its centre in points, so only the
        // size is multiplied by 72.
        const QSizeF size(ND_width(nodes[i]) * pointsPerInch, ND_height(nodes[i]) * pointsPerInch);
        diagram.nodes.push_back({QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), labels[i],
                                 node.shape, node.colours, 0});
    }
    for (size_t i = 0; i < edges.size(); ++i) {
        const Graph::Edge& edge = graph.edges[i];
        if (edge.line == Graph::Line::invisible)
            continue;
        LaidOutDiagram::Edge out;
        out.label = edge.label;
        out.line = edge.line;
        out.head = edge.head;
        out.tail = edge.tail;
        readEdgeGeometry(edges[i], frame, out);
        if (const textlabel_t* label = ED_head_label(edges[i]); label && !edge.headLabel.isEmpty()) {
            out.headLabel = edge.headLabel;
            out.headLabelCentre = frame.map(label->pos);
        }
        if (const textlabel_t* label = ED_tail_label(edges[i]); label && !edge.tailLabel.isEmpty()) {
            out.tailLabel = edge.tailLabel;
            out.tailLabelCentre = frame.map(label->pos);
        }
        diagram.edges.push_back(std::move(out));
    }
    // On its edge a label may cover a node the edge passes, or another
    // label: it goes to the room Graphviz left beside the edge instead.
    // Those rooms cover neither nodes nor each other, so moving labels
    // there until none covers anything ends.
    std::vector<size_t> labelled;
    // Runs parallel to `labelled`: boxes[k] is the place of the label of
    // diagram.edges[labelled[k]] and must be renewed whenever that label moves.
    std::vector<QRectF> boxes;
    // Two pixels are added on each side, so that labels side by side don't touch.
    const auto boxAt = [&](const LaidOutDiagram::Edge& edge) {
        const QSizeF size = textSize(metrics, edge.label) + QSizeF(4, 0);
        return QRectF(edge.labelCentre - QPointF(size.width() / 2, size.height() / 2), size);
    };
    for (size_t i = 0; i < diagram.edges.size(); ++i) {
        if (!diagram.edges[i].label.isEmpty()) {
            labelled.push_back(i);
            boxes.push_back(boxAt(diagram.edges[i]));
        }
    }
    std::vector<bool> inRoom(labelled.size(), false);
    // Passes repeat because a moved label may now cover one that was already checked. A label
    // moves at most once, so three labels need at most four passes, the last of which moves
    // nothing.
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t k = 0; k < labelled.size(); ++k) {
            if (inRoom[k])
                continue;
            bool covers = std::any_of(diagram.nodes.begin(), diagram.nodes.end(),
                                      [&](const LaidOutDiagram::Node& node) { return node.box.intersects(boxes[k]); });
            // Labels already in their room count as obstacles too, so one that overlaps them gives
            // way itself.
            for (size_t other = 0; other < labelled.size() && !covers; ++other)
                covers = other != k && boxes[other].intersects(boxes[k]);
            if (covers) {
                LaidOutDiagram::Edge& edge = diagram.edges[labelled[k]];
                edge.labelCentre = edge.labelRoom;
                boxes[k] = boxAt(edge);
                inRoom[k] = true;
                moved = true;
            }
        }
    }
    return {std::move(diagram), QString()};
}

namespace {

// Maps Graphviz's shape names, which are case sensitive, to the nearest shape that can be drawn.
// An unknown or empty name gives an ellipse, which is also Graphviz's own default.
Graph::Shape shapeNamed(const QByteArray& name) {
    if (name == "box" || name == "rect" || name == "rectangle" || name == "square" || name == "record" ||
        name == "component" || name == "note" || name == "tab" || name == "folder" || name == "box3d")
        return Graph::Shape::rectangle;
    if (name == "Mrecord")
        return Graph::Shape::round;
    if (name == "circle")
        return Graph::Shape::circle;
    if (name == "doublecircle")
        return Graph::Shape::doubleCircle;
    if (name == "diamond" || name == "Mdiamond")
        return Graph::Shape::rhombus;
    if (name == "hexagon")
        return Graph::Shape::hexagon;
    if (name == "parallelogram")
        return Graph::Shape::parallelogram;
    if (name == "trapezium")
        return Graph::Shape::trapezoid;
    if (name == "invtrapezium")
        return Graph::Shape::trapezoidAlt;
    if (name == "cylinder")
        return Graph::Shape::cylinder;
    if (name == "point")
        return Graph::Shape::point;
    if (name == "plaintext" || name == "plain" || name == "none" || name == "underline")
        return Graph::Shape::textOnly;
    return Graph::Shape::ellipse;
}

// No colour is returned if the attribute is undeclared, empty or not readable by QColor, which
// leaves the choice to the caller. "red;0.5:blue" gives red, and of a name with a scheme, such as
// "/svg/red", the last part counts.
std::optional<QColor> colourOf(void* object, const char* name) {
    const char* value = agget(object, c(name));
    if (!value || !*value)
        return std::nullopt;
    // A list of colours ("red:blue") is drawn in its first.
    QString text = QString::fromUtf8(value).section(u':', 0, 0).section(u';', 0, 0).trimmed();
    if (text.startsWith(u'/'))
        text = text.section(u'/', -1);
    QColor colour = QColor::fromString(text);
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}

// Looks for the word anywhere in the list, so "rounded,filled" matches both "rounded" and
// "filled".
bool hasStyle(void* object, const char* style) {
    const char* value = agget(object, c("style"));
    return value && QByteArray(value).contains(style);
}

Graph::Colours coloursOf(void* object, bool filledByDefault) {
    Graph::Colours colours;
    colours.stroke = colourOf(object, "color");
    colours.text = colourOf(object, "fontcolor");
    if (filledByDefault || hasStyle(object, "filled")) {
        colours.fill = colourOf(object, "fillcolor");
        // As in Graphviz, a filled object without a fillcolor is filled with its color, or light
        // grey if it has neither: style=filled with color=red makes both outline and fill red.
        if (!colours.fill && hasStyle(object, "filled"))
            colours.fill = colours.stroke ? colours.stroke : std::optional<QColor>(QColor(Qt::lightGray));
    }
    colours.dashed = hasStyle(object, "dashed") || hasStyle(object, "dotted");
    if (const char* width = agget(object, c("penwidth")); width && *width)
        colours.strokeWidth = QByteArray(width).toDouble();
    return colours;
}

// Counts levels of subgraphs of any name, the graph itself being 0: a subgraph within a subgraph
// gives 2. It stops as soon as a level lies beyond `deepest`, so its own recursion is bounded and
// the result is then deepest + 1.
int clusterDepth(Agraph_t* graph, int depth, int deepest) {
    if (depth > deepest)
        return depth;
    int most = depth;
    for (Agraph_t* sub = agfstsubg(graph); sub; sub = agnxtsubg(sub)) {
        most = std::max(most, clusterDepth(sub, depth + 1, deepest));
        if (most > deepest)
            break;
    }
    return most;
}

} // namespace

// The limits are checked from cheap to costly and all but the picture's size before gvLayout,
// whose time grows fast with the graph.
GraphLayout layOutDot(const QString& source, const QFont& font, const DiagramLimits& limits) {
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    // Pictures in labels would be read from files.
    if (source.contains(QStringLiteral("<img"), Qt::CaseInsensitive))
        return {std::nullopt, QStringLiteral("pictures in labels are not drawn")};
    const QMutexLocker locker(&graphvizLock());
    graphvizMessage().clear();
    GVC_t* context = graphviz();
    OpenGraph open;
    open.graph = agmemread(source.toUtf8().constData());
    Agraph_t* g = open.graph;
    if (!g)
        return {std::nullopt, failureMessage(QStringLiteral("a syntax error"))};
    if (agnnodes(g) > limits.mostNodes)
        return {std::nullopt, QStringLiteral("more than %1 nodes").arg(limits.mostNodes)};
    // A labelled edge takes Graphviz about as long as two.
    int edgeWeight = 0;
    // agfstout lists edges at their tail only, so each is met once. Three labelled and two plain
    // edges weigh 3 * 2 + 2 = 8. The outer loop ends after the node that takes the sum past the
    // limit, as the exact total no longer matters.
    for (Agnode_t* n = agfstnode(g); n && edgeWeight <= limits.mostEdges; n = agnxtnode(g, n)) {
        for (Agedge_t* e = agfstout(g, n); e; e = agnxtout(g, e)) {
            const char* label = agget(e, c("label"));
            edgeWeight += label && *label ? 2 : 1;
        }
    }
    if (edgeWeight > limits.mostEdges)
        return {std::nullopt, QStringLiteral("more than %1 edges (labelled ones count twice)").arg(limits.mostEdges)};
    if (clusterDepth(g, 0, limits.deepestNesting) > limits.deepestNesting)
        return {std::nullopt, QStringLiteral("subgraphs nested more than %1 deep").arg(limits.deepestNesting)};
    // Graphviz would open the files these attributes name during the layout, so they are emptied
    // before it.
    for (const char* attribute : {"image", "shapefile"}) {
        // With a null value agattr only looks the attribute up. The default is emptied if it is
        // declared, then the values nodes set for themselves.
        if (agattr(g, AGNODE, c(attribute), nullptr))
            agattr(g, AGNODE, c(attribute), c(""));
        for (Agnode_t* n = agfstnode(g); n; n = agnxtnode(g, n))
            if (const char* value = agget(n, c(attribute)); value && *value)
                agset(n, c(attribute), c(""));
    }
    for (Agnode_t* n = agfstnode(g); n; n = agnxtnode(g, n))
        if (const char* label = agget(n, c("label")); label && qstrlen(label) > size_t(limits.longestLabel))
            return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
    boundEffort(g, agnnodes(g), agnedges(g));
    if (gvLayout(context, g, "dot") != 0)
        return {std::nullopt, failureMessage(QStringLiteral("the layout failed"))};
    open.laidOut = true;

    LaidOutDiagram diagram;
    const Frame frame{GD_bb(g)};
    diagram.size = QSizeF(GD_bb(g).UR.x - GD_bb(g).LL.x + 2 * margin, GD_bb(g).UR.y - GD_bb(g).LL.y + 2 * margin);
    if (qint64(diagram.size.width()) * qint64(diagram.size.height()) > limits.pixelBudget)
        return {std::nullopt, QStringLiteral("larger than %1 pixels").arg(limits.pixelBudget)};
    Q_UNUSED(font);
    // A cluster without a fill of its own takes its bgcolor. Font sizes carry over unchanged, one
    // point being one pixel.
    readClusters(g, frame, diagram.clusters, [](Agraph_t* sub, LaidOutDiagram::Cluster& box) {
        box.colours = coloursOf(sub, false);
        if (!box.colours.fill)
            box.colours.fill = colourOf(sub, "bgcolor");
        if (const textlabel_t* label = GD_label(sub))
            box.fontPixels = label->fontsize;
    });
    const bool directed = agisdirected(g);
    for (Agnode_t* n = agfstnode(g); n; n = agnxtnode(g, n)) {
        LaidOutDiagram::Node node;
        const QPointF centre = frame.map(ND_coord(n));
        const QSizeF size(ND_width(n) * pointsPerInch, ND_height(n) * pointsPerInch);
        node.box = QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
        // A missing shape attribute turns into an empty name here and so into an ellipse.
        node.shape = shapeNamed(agget(n, c("shape")));
        if (const textlabel_t* label = ND_label(n)) {
            node.label = QString::fromUtf8(label->text);
            node.fontPixels = label->fontsize;
        }
        // In a record's label, braces and bars describe fields: "{name|age}" is shown as "name
        // age".
        if (node.shape == Graph::Shape::rectangle && QByteArray(agget(n, c("shape"))).contains("record"))
            node.label.remove(QRegularExpression(QStringLiteral("[{}]"))).replace(u'|', QStringLiteral("  "));
        // Has to follow the record test, which expects the shape still to be a rectangle.
        if (hasStyle(n, "rounded") && node.shape == Graph::Shape::rectangle)
            node.shape = Graph::Shape::round;
        // Hidden nodes are dropped only from the result; the layout has already kept their space,
        // as DOT authors expect.
        if (hasStyle(n, "invis"))
            continue;
        node.colours = coloursOf(n, false);
        diagram.nodes.push_back(node);
    }
    for (Agnode_t* n = agfstnode(g); n; n = agnxtnode(g, n)) {
        for (Agedge_t* e = agfstout(g, n); e; e = agnxtout(g, e)) {
            if (hasStyle(e, "invis"))
                continue;
            LaidOutDiagram::Edge edge;
            readEdgeGeometry(e, frame, edge);
            const splines* spline = ED_spl(e);
            // The flags tell where the layout made room for an arrow, so dir and the kind of graph
            // are already accounted for: with dir=both, both are set. readEdgeGeometry takes its
            // tips by the same flags.
            const bool head = spline && spline->size > 0 && spline->list[spline->size - 1].eflag;
            const bool tail = spline && spline->size > 0 && spline->list[0].sflag;
            edge.head = head || (directed && false) ? Graph::Head::arrow : Graph::Head::none;
            edge.tail = tail ? Graph::Head::arrow : Graph::Head::none;
            // An edge that is both dotted or dashed and bold comes out dotted, as that is tested
            // first.
            edge.line = hasStyle(e, "dotted") || hasStyle(e, "dashed") ? Graph::Line::dotted
                        : hasStyle(e, "bold")                          ? Graph::Line::thick
                                                                       : Graph::Line::solid;
            edge.colour = colourOf(e, "color");
            if (const textlabel_t* label = ED_label(e)) {
                edge.label = QString::fromUtf8(label->text);
                edge.fontPixels = label->fontsize;
            }
            diagram.edges.push_back(std::move(edge));
        }
    }
    return {std::move(diagram), QString()};
}
