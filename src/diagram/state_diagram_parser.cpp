/*
 * Turns the text of a state diagram into a graph of nodes, edges and clusters, one line at a time.
 * Each line is tried against a chain of patterns, and the first that fits updates the graph held
 * by the parser. States are made on first mention, so a transition may name one before its
 * declaration. A stack of open composite states decides which cluster a new node joins. The first
 * error ends the parse with a message and no graph, and notes and composite states still open at
 * the end count as errors.
 */
#include "state_diagram_parser.h"

#include "mermaid_lines.h"

#include <QHash>
#include <QRegularExpression>

namespace {

using Graph = DiagramGraph;

struct Parser {
    const DiagramLimits& limits;
    Graph graph;
    // Maps a state's id to its index in graph.nodes. Nodes are only appended, so an index stays
    // good while references into the vector may not.
    QHash<QString, int> nodes;
    std::vector<int> scopes; // open composite states, as clusters
    QHash<QString, int> compositeCluster;
    QString failure;

    // Finds the node or makes it, and returns its index. For a known id the shape argument is
    // ignored, so callers that need a certain shape set it afterwards. At the limit it fills
    // failure and returns -1, which callers must check before indexing.
    int node(const QString& id, Graph::Shape shape = Graph::Shape::round) {
        if (const auto it = nodes.constFind(id); it != nodes.constEnd())
            return *it;
        if (int(graph.nodes.size()) >= limits.mostNodes) {
            failure = QStringLiteral("more than %1 states").arg(limits.mostNodes);
            return -1;
        }
        Graph::Node n;
        n.id = id;
        n.label = id;
        n.shape = shape;
        // The first mention settles the cluster: a state named at the top level stays there even
        // if a composite state mentions it later.
        n.cluster = scopes.empty() ? -1 : scopes.back();
        graph.nodes.push_back(n);
        nodes.insert(id, int(graph.nodes.size()) - 1);
        return int(graph.nodes.size()) - 1;
    }

    // "[*]" is the start where a transition leaves it and the end where
    // one reaches it, one of each in every composite state.
    int endpoint(const QString& name, bool isTarget) {
        if (name != u"[*]")
            return stateNamed(name);
        const QString scope = scopes.empty() ? QString() : QString::number(scopes.back());
        // The scope number keeps the markers apart: in cluster 2 the start is "[*]start2", at the
        // top level plain "[*]start". The patterns for state names allow no brackets, so no
        // written state can share these ids.
        const int index = node((isTarget ? QStringLiteral("[*]end") : QStringLiteral("[*]start")) + scope,
                               isTarget ? Graph::Shape::doubleCircle : Graph::Shape::point);
        // node() used the id as label, which must not show on a marker.
        if (index >= 0)
            graph.nodes[size_t(index)].label.clear();
        return index;
    }

    int stateNamed(const QString& name) { return node(name); }
};

} // namespace

FlowchartParse parseStateDiagram(const QString& source, const DiagramLimits& limits) {
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    Parser p{limits, {}, {}, {}, {}, {}};
    static const QRegularExpression transition(
        QStringLiteral("^(\\[\\*\\]|[\\w.]+)\\s*-->\\s*(\\[\\*\\]|[\\w.]+)\\s*(?::(.*))?$"));
    static const QRegularExpression named(QStringLiteral("^state\\s+\"([^\"]*)\"\\s+as\\s+(\\w+)\\s*(\\{)?$"));
    static const QRegularExpression special(QStringLiteral("^state\\s+(\\w+)\\s+<<(choice|fork|join)>>$"));
    static const QRegularExpression composite(QStringLiteral("^state\\s+(\\w+)\\s*(\\{)?$"));
    static const QRegularExpression description(QStringLiteral("^(\\w+)\\s*:(.*)$"));
    static const QRegularExpression note(QStringLiteral("^note\\s+(left|right)\\s+of\\s+(\\w+)\\s*(?::(.*))?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = source.split(u'\n');
    int noteCount = 0;
    std::optional<std::pair<int, QString>> openNote; // the state it is beside, its text so far
    for (int i = 1; i < lines.size(); ++i) {
        QString line = withoutComment(lines[i]);
        // Inside an open note this branch takes every line, so "}" or "A --> B" there is note text
        // and not syntax.
        if (openNote) {
            if (line.compare(QStringLiteral("end note"), Qt::CaseInsensitive) == 0) {
                const int n = p.node(QStringLiteral("note%1").arg(noteCount++), Graph::Shape::note);
                if (n < 0)
                    return {std::nullopt, p.failure};
                p.graph.nodes[size_t(n)].label = openNote->second.trimmed();
                p.graph.edges.push_back({openNote->first, n, QString(), Graph::Line::dotted, Graph::Head::none});
                openNote.reset();
            } else {
                // The added line end counts too: with a limit of 200, two lines of 100 characters
                // make 202 and are refused.
                openNote->second += line + u'\n';
                if (openNote->second.size() > limits.longestLabel)
                    return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
            }
            continue;
        }
        // A "--" line is dropped, so the states above and below it share one cluster and its start
        // and end markers.
        if (line.isEmpty() || line == u"--" || line.startsWith(QStringLiteral("classDef ")) ||
            line.startsWith(QStringLiteral("class ")) || line.startsWith(QStringLiteral("accTitle")) ||
            line.startsWith(QStringLiteral("accDescr")) || line.startsWith(QStringLiteral("hide empty")))
            continue;
        // The extra 100 characters leave room for the names and keywords around a label, and bound
        // the text the patterns below run on.
        if (line.size() > limits.longestLabel + 100)
            return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
        QRegularExpressionMatch m;
        if (line.startsWith(QStringLiteral("direction "))) {
            const QString d = line.section(u' ', 1).toUpper();
            // Only a direction at the top level takes effect; inside a composite state the line is
            // accepted and ignored. Any value but LR, RL or BT means top down.
            if (p.scopes.empty())
                p.graph.direction = d == u"LR"   ? Graph::Direction::leftRight
                                    : d == u"RL" ? Graph::Direction::rightLeft
                                    : d == u"BT" ? Graph::Direction::bottomUp
                                                 : Graph::Direction::topDown;
        } else if (line == u"}") {
            if (p.scopes.empty())
                return {std::nullopt, QStringLiteral("'}' without a composite state")};
            p.scopes.pop_back();
        } else if ((m = transition.match(line)).hasMatch()) {
            const int from = p.endpoint(m.captured(1), false);
            const int to = p.endpoint(m.captured(2), true);
            if (from < 0 || to < 0)
                return {std::nullopt, p.failure};
            if (int(p.graph.edges.size()) >= limits.mostEdges)
                return {std::nullopt, QStringLiteral("more than %1 transitions").arg(limits.mostEdges)};
            p.graph.edges.push_back({from, to, flowchartLabelText(m.captured(3))});
        } else if ((m = special.match(line)).hasMatch()) {
            const QString kind = m.captured(2);
            const int n = p.node(m.captured(1), kind == u"choice" ? Graph::Shape::rhombus : Graph::Shape::bar);
            if (n < 0)
                return {std::nullopt, p.failure};
            // Set again because the state may already exist: after "A --> pick" the node is round,
            // and "state pick <<choice>>" makes it a rhombus here.
            p.graph.nodes[size_t(n)].shape = kind == u"choice" ? Graph::Shape::rhombus : Graph::Shape::bar;
            p.graph.nodes[size_t(n)].label.clear();
        } else if ((m = named.match(line)).hasMatch() || (m = composite.match(line)).hasMatch()) {
            // Both patterns can capture a second group, an id in one and a brace in the other, so
            // the quote tells them apart. 'state "Long name" as s1 {' gives id s1 and title "Long
            // name".
            const bool hasName = m.lastCapturedIndex() >= 2 && line.contains(u'"');
            const QString id = hasName ? m.captured(2) : m.captured(1);
            const QString title = hasName ? m.captured(1) : id;
            const bool opens = line.endsWith(u'{');
            if (!opens) {
                const int n = p.node(id);
                if (n < 0)
                    return {std::nullopt, p.failure};
                p.graph.nodes[size_t(n)].label = title;
                continue;
            }
            if (int(p.scopes.size()) >= limits.deepestNesting)
                return {std::nullopt, QStringLiteral("states nested more than %1 deep").arg(limits.deepestNesting)};
            if (int(p.graph.clusters.size()) >= limits.mostClusters)
                return {std::nullopt, QStringLiteral("more than %1 composite states").arg(limits.mostClusters)};
            Graph::Cluster cluster;
            cluster.id = id;
            cluster.title = title;
            // Read the parent before the new cluster goes on the stack, or it would be its own
            // parent.
            cluster.parent = p.scopes.empty() ? -1 : p.scopes.back();
            p.graph.clusters.push_back(cluster);
            p.scopes.push_back(int(p.graph.clusters.size()) - 1);
            // Transitions to the composite state meet its box.
            const int n = p.node(id, Graph::Shape::stadium);
            if (n < 0)
                return {std::nullopt, p.failure};
            // An earlier transition may have made this node outside, so it is moved into the
            // cluster it represents.
            p.graph.nodes[size_t(n)].cluster = p.scopes.back();
            p.graph.nodes[size_t(n)].label = title;
            p.graph.nodes[size_t(n)].standsFor = p.scopes.back();
        } else if ((m = note.match(line)).hasMatch()) {
            const int state = p.node(m.captured(2));
            if (state < 0)
                return {std::nullopt, p.failure};
            // Without text on this line, even after a colon, the note runs on to "end note".
            if (m.captured(3).isEmpty()) {
                openNote = std::make_pair(state, QString());
                continue;
            }
            const int n = p.node(QStringLiteral("note%1").arg(noteCount++), Graph::Shape::note);
            if (n < 0)
                return {std::nullopt, p.failure};
            p.graph.nodes[size_t(n)].label = flowchartLabelText(m.captured(3));
            // A dotted line without a head ties the note to its state.
            p.graph.edges.push_back({state, n, QString(), Graph::Line::dotted, Graph::Head::none});
        } else if ((m = description.match(line)).hasMatch()) {
            const int n = p.node(m.captured(1));
            if (n < 0)
                return {std::nullopt, p.failure};
            Graph::Node& state = p.graph.nodes[size_t(n)];
            const QString text = flowchartLabelText(m.captured(2));
            // The first description replaces the default label, later ones add lines: "A: one"
            // then "A: two" gives "one" above "two".
            state.label = state.label == state.id ? text : state.label + u'\n' + text;
        } else if (QRegularExpression(QStringLiteral("^[\\w.]+$")).match(line).hasMatch()) {
            if (p.node(line) < 0)
                return {std::nullopt, p.failure};
        } else {
            return {std::nullopt, QStringLiteral("unexpected '%1'").arg(line.left(30))};
        }
    }
    if (openNote)
        return {std::nullopt, QStringLiteral("a note without its 'end note'")};
    if (!p.scopes.empty())
        return {std::nullopt, QStringLiteral("a composite state without its '}'")};
    if (p.graph.nodes.empty())
        return {std::nullopt, QStringLiteral("the diagram is empty")};
    return {std::move(p.graph), QString()};
}
