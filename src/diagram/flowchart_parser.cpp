/*
 * Reads flowchart source into a DiagramGraph of nodes, edges and nested clusters. parseFlowchart
 * takes the direction from the first line, cuts the rest into statements and gives each to
 * Parser::statement, which handles keywords itself and passes anything else to chain. chain
 * alternates readNode and readEdge, which share one position in the text and move it past what
 * they read. The first failure stops the parse, and no partial graph is returned. Colours are
 * settled only after the last line, since a class may be defined after its use.
 */
#include "flowchart_parser.h"

#include "mermaid_lines.h"

#include <QHash>
#include <QRegularExpression>

namespace {

using Graph = DiagramGraph;

// The two index maps hold positions in graph.nodes and graph.clusters, which stay right because
// both lists only grow. openClusters is a stack of cluster positions with the innermost last.
// `limits` is a reference and has to outlive the parser.
struct Parser {
    const DiagramLimits& limits;
    Graph graph;
    QHash<QString, int> nodeIndex;
    QHash<QString, int> clusterIndex;
    QHash<QString, Graph::Colours> classes;
    std::vector<int> openClusters;
    QString failure;
    int edgeWeight = 0;

    // Keeps the first reason given, so a caller may add a general one after a failed call without
    // hiding the exact one. It returns false so that callers can fail and leave in one statement.
    bool fail(const QString& why) {
        if (failure.isEmpty())
            failure = why;
        return false;
    }

    // Finds the node or makes it, so naming it is enough to create it. A new node's label is its
    // id until a shape gives another. Returns -1, with the failure set, when the limit is reached.
    int node(const QString& id) {
        if (const auto it = nodeIndex.constFind(id); it != nodeIndex.constEnd()) {
            // Named inside a subgraph, a node made outside moves into it.
            Graph::Node& known = graph.nodes[size_t(*it)];
            // A node that already has a cluster stays there: the first subgraph to name it keeps
            // it.
            if (known.cluster < 0 && !openClusters.empty())
                known.cluster = openClusters.back();
            return *it;
        }
        if (int(graph.nodes.size()) >= limits.mostNodes) {
            fail(QStringLiteral("more than %1 nodes").arg(limits.mostNodes));
            return -1;
        }
        Graph::Node n;
        n.id = id;
        n.label = id;
        n.cluster = openClusters.empty() ? -1 : openClusters.back();
        graph.nodes.push_back(n);
        nodeIndex.insert(id, int(graph.nodes.size()) - 1);
        return int(graph.nodes.size()) - 1;
    }

    bool statement(QStringView line);
    bool chain(QStringView text);
    bool readNode(QStringView text, qsizetype& at, int& index);
    bool readEdge(QStringView text, qsizetype& at, Graph::Edge& edge);
};

void skipSpace(QStringView text, qsizetype& at) {
    while (at < text.size() && text[at].isSpace())
        ++at;
}

bool isIdCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

std::optional<QColor> cssColour(const QString& value) {
    // Qt reads names such as "red" as well as forms such as "#f9f". An unreadable value gives
    // nullopt, which also clears a colour set earlier in the same place.
    QColor colour = QColor::fromString(value.trimmed());
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}

// "fill:#f9f,stroke:#333,stroke-width:4px" into colours over `colours`.
void readStyle(const QString& text, Graph::Colours& colours) {
    // The example gives three parts, and "4px" becomes a width of 4.0. Parts without a colon and
    // unknown keys are passed over, and a repeated key takes its last value.
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = part.left(colon).trimmed().toLower();
        const QString value = part.mid(colon + 1).trimmed();
        if (key == u"fill")
            colours.fill = cssColour(value);
        else if (key == u"stroke")
            colours.stroke = cssColour(value);
        else if (key == u"color")
            colours.text = cssColour(value);
        else if (key == u"stroke-width")
            colours.strokeWidth = QString(value).remove(QStringLiteral("px")).toDouble();
        else if (key == u"stroke-dasharray")
            colours.dashed = true;
    }
}

// Lays `from` over `into`: what `from` leaves unset stays, so a fill of #f9f under a stroke of
// #333 gives both. Dashes can be turned on this way but not off.
void merge(Graph::Colours& into, const Graph::Colours& from) {
    if (from.fill)
        into.fill = from.fill;
    if (from.stroke)
        into.stroke = from.stroke;
    if (from.text)
        into.text = from.text;
    if (from.strokeWidth)
        into.strokeWidth = from.strokeWidth;
    into.dashed = into.dashed || from.dashed;
}

// One way to write a shape, with the label between `open` and `close`. Two rows may share an
// opening and differ in the closing only.
struct ShapeMark {
    const char16_t* open;
    const char16_t* close;
    Graph::Shape shape;
};
// Longest openings first, so that "((" is not read as "(".
const ShapeMark shapeMarks[] = {
    {u"(((", u")))", Graph::Shape::doubleCircle}, {u"((", u"))", Graph::Shape::circle},
    {u"([", u"])", Graph::Shape::stadium},        {u"[[", u"]]", Graph::Shape::subroutine},
    {u"[(", u")]", Graph::Shape::cylinder},       {u"{{", u"}}", Graph::Shape::hexagon},
    {u"[/", u"/]", Graph::Shape::parallelogram},  {u"[\\", u"\\]", Graph::Shape::parallelogramAlt},
    {u"[/", u"\\]", Graph::Shape::trapezoid},     {u"[\\", u"/]", Graph::Shape::trapezoidAlt},
    {u"[", u"]", Graph::Shape::rectangle},        {u"(", u")", Graph::Shape::round},
    {u"{", u"}", Graph::Shape::rhombus},          {u">", u"]", Graph::Shape::asymmetric},
};

// The shapes of the expanded node form, by their names and short names.
Graph::Shape expandedShape(const QString& name) {
    // Keys have to be in lower case, as the name is lowered before the lookup. A name that is not
    // here gives a rectangle instead of failing the diagram.
    static const QHash<QString, Graph::Shape> shapes = {
        {QStringLiteral("rect"), Graph::Shape::rectangle},
        {QStringLiteral("proc"), Graph::Shape::rectangle},
        {QStringLiteral("process"), Graph::Shape::rectangle},
        {QStringLiteral("rounded"), Graph::Shape::round},
        {QStringLiteral("event"), Graph::Shape::round},
        {QStringLiteral("stadium"), Graph::Shape::stadium},
        {QStringLiteral("pill"), Graph::Shape::stadium},
        {QStringLiteral("terminal"), Graph::Shape::stadium},
        {QStringLiteral("subproc"), Graph::Shape::subroutine},
        {QStringLiteral("subprocess"), Graph::Shape::subroutine},
        {QStringLiteral("fr-rect"), Graph::Shape::subroutine},
        {QStringLiteral("procs"), Graph::Shape::subroutine},
        {QStringLiteral("cyl"), Graph::Shape::cylinder},
        {QStringLiteral("cylinder"), Graph::Shape::cylinder},
        {QStringLiteral("database"), Graph::Shape::cylinder},
        {QStringLiteral("db"), Graph::Shape::cylinder},
        {QStringLiteral("circle"), Graph::Shape::circle},
        {QStringLiteral("circ"), Graph::Shape::circle},
        {QStringLiteral("dbl-circ"), Graph::Shape::doubleCircle},
        {QStringLiteral("double-circle"), Graph::Shape::doubleCircle},
        {QStringLiteral("diam"), Graph::Shape::rhombus},
        {QStringLiteral("diamond"), Graph::Shape::rhombus},
        {QStringLiteral("decision"), Graph::Shape::rhombus},
        {QStringLiteral("question"), Graph::Shape::rhombus},
        {QStringLiteral("hex"), Graph::Shape::hexagon},
        {QStringLiteral("hexagon"), Graph::Shape::hexagon},
        {QStringLiteral("prepare"), Graph::Shape::hexagon},
        {QStringLiteral("lean-r"), Graph::Shape::parallelogram},
        {QStringLiteral("in-out"), Graph::Shape::parallelogram},
        {QStringLiteral("lean-l"), Graph::Shape::parallelogramAlt},
        {QStringLiteral("out-in"), Graph::Shape::parallelogramAlt},
        {QStringLiteral("trap-b"), Graph::Shape::trapezoid},
        {QStringLiteral("priority"), Graph::Shape::trapezoid},
        {QStringLiteral("trap-t"), Graph::Shape::trapezoidAlt},
        {QStringLiteral("manual"), Graph::Shape::trapezoidAlt},
        {QStringLiteral("manual-input"), Graph::Shape::parallelogram},
        {QStringLiteral("flag"), Graph::Shape::asymmetric},
        {QStringLiteral("odd"), Graph::Shape::asymmetric},
        {QStringLiteral("text"), Graph::Shape::textOnly},
        {QStringLiteral("sm-circ"), Graph::Shape::point},
        {QStringLiteral("start"), Graph::Shape::point},
        {QStringLiteral("fr-circ"), Graph::Shape::doubleCircle},
        {QStringLiteral("stop"), Graph::Shape::doubleCircle},
        {QStringLiteral("fork"), Graph::Shape::bar},
        {QStringLiteral("join"), Graph::Shape::bar},
        {QStringLiteral("comment"), Graph::Shape::note},
    };
    return shapes.value(name.trimmed().toLower(), Graph::Shape::rectangle);
}

} // namespace

// Strips the label's wrapping from the outside in. "`**Hi**<br/>you`" in double quotes loses the
// quotes, then the backticks and asterisks, and ends as "Hi" and "you" on two lines.
QString flowchartLabelText(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    // A Markdown string: its emphasis marks go, its breaks stay.
    if (text.size() >= 2 && text.startsWith(u'`') && text.endsWith(u'`')) {
        text = text.mid(1, text.size() - 2);
        // The closing mark has to equal the opening one. The double marks are tried first, or
        // "**a**" would be taken apart as single asterisks.
        static const QRegularExpression emphasis(QStringLiteral("(\\*\\*|__|\\*|_)(.+?)\\1"));
        text.replace(emphasis, QStringLiteral("\\2"));
    }
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    text.replace(lineBreak, QStringLiteral("\n"));
    static const QRegularExpression tags(QStringLiteral("</?(b|i|em|strong|u|small|sup|sub|code)>"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Tags go before the entities are decoded, so a written "&lt;b&gt;" survives and shows as
    // "<b>".
    text.remove(tags);
    text.replace(QStringLiteral("#quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // Decoded last: "&amp;lt;" becomes "&lt;" and is not decoded a second time into "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// Reads a name, then a shape with its label, an "@{...}" form and a ":::" class, each of these
// three being optional. `index` is set as soon as the name is known. A node named again without a
// shape keeps the label and shape it had.
bool Parser::readNode(QStringView text, qsizetype& at, int& index) {
    skipSpace(text, at);
    const qsizetype start = at;
    // "a-b" is one name, as a letter follows the dash. In "a-->b" another dash follows the first,
    // so the name ends at "a" and the edge is left for readEdge.
    while (at < text.size() &&
           (isIdCharacter(text[at]) ||
            // A dash in a name, not the start of an edge.
            (text[at] == u'-' && at + 1 < text.size() && isIdCharacter(text[at + 1]) && at > start)))
        ++at;
    if (at == start)
        return fail(QStringLiteral("a node name was expected at '%1'").arg(text.mid(start, 20).toString()));
    const QString id = text.mid(start, at - start).toString();
    index = node(id);
    if (index < 0)
        return false;
    // The longest opening that stands here wins; of those as long, the
    // nearest closing ("[/a/]" and "[/a\\]" share their opening).
    const ShapeMark* best = nullptr;
    qsizetype bestEnd = -1;
    // An opening whose closing is not found is passed over, which gives a shorter one its turn:
    // "[(a]" has no ")]", so it becomes a rectangle labelled "(a".
    for (const ShapeMark& mark : shapeMarks) {
        const QStringView open(mark.open);
        if (!text.mid(at).startsWith(open) || (best && open.size() < QStringView(best->open).size()))
            continue;
        const QStringView close(mark.close);
        const qsizetype from = at + open.size();
        qsizetype scan = from;
        skipSpace(text, scan);
        // A quoted label may hold the closing marks.
        if (scan < text.size() && text[scan] == u'"') {
            const qsizetype quote = text.indexOf(u'"', scan + 1);
            // An opening quote without a partner leaves the search where it is, so the closing
            // mark can still be found.
            if (quote > 0)
                scan = quote + 1;
        } else {
            scan = from;
        }
        // The index counts from `scan`, and adding `scan` below makes it a position in `text`,
        // comparable with bestEnd.
        qsizetype end = text.mid(scan).indexOf(close);
        if (end < 0)
            continue;
        end += scan;
        if (!best || end < bestEnd) {
            best = &mark;
            bestEnd = end;
        }
    }
    if (best) {
        const qsizetype from = at + QStringView(best->open).size();
        // Measured on the text as written, with quotes and tags still in it.
        if (bestEnd - from > limits.longestLabel)
            return fail(QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel));
        // The reference is taken only now because node() may grow the list and move its elements;
        // across calls only the index is kept.
        Graph::Node& n = graph.nodes[size_t(index)];
        n.label = flowchartLabelText(text.mid(from, bestEnd - from).toString());
        n.shape = best->shape;
        at = bestEnd + QStringView(best->close).size();
    }
    // Mermaid's expanded form: A@{ shape: diam, label: "Text" }.
    if (text.mid(at).startsWith(u"@{")) {
        const qsizetype close = text.indexOf(u'}', at);
        if (close < 0)
            return fail(QStringLiteral("a node's '@{' is not closed with '}'"));
        if (close - at > limits.longestLabel)
            return fail(QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel));
        // A quoted value may hold commas; a bare one ends at the next comma. Keys other than label
        // and shape are ignored.
        static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*:\\s*(\"[^\"]*\"|[^,}]*)"));
        Graph::Node& n = graph.nodes[size_t(index)];
        for (auto it = pair.globalMatch(text.mid(at + 2, close - at - 2).toString()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString value = m.captured(2).trimmed();
            if (m.captured(1) == u"label")
                n.label = flowchartLabelText(value);
            else if (m.captured(1) == u"shape")
                n.shape = expandedShape(value);
        }
        at = close + 1;
    }
    // Only the name is noted here; its colours are looked up at the end of parseFlowchart.
    if (text.mid(at).startsWith(u":::")) {
        at += 3;
        const qsizetype from = at;
        while (at < text.size() && (isIdCharacter(text[at]) || text[at] == u'-'))
            ++at;
        graph.nodes[size_t(index)].classes.append(text.mid(from, at - from).toString());
    }
    return true;
}

// Returns false without a reason when no edge stands here, which chain then reports, and with one
// when a "|" label is unclosed or too long.
bool Parser::readEdge(QStringView text, qsizetype& at, Graph::Edge& edge) {
    skipSpace(text, at);
    // Bounds the text the expressions below have to search, however long the line is.
    const QString rest = text.mid(at, 4096).toString();
    // An edge with its text inside it: "-- text -->", "-. text .->", "== text ==>".
    static const QRegularExpression withText(
        QStringLiteral("^(<)?(--|==|-\\.)\\s+(\"[^\"]*\"|[^-=.>|][^>]*?)\\s*(-{2,}|={2,}|\\.+-)(>|o\\b|x\\b)?"));
    // An "o" or "x" counts as a head only when no letter, digit or underscore follows: "--only" is
    // a plain "--" and then a node "only". Before the line, either has to be followed directly by
    // "-", "=" or ".".
    static const QRegularExpression plain(
        QStringLiteral("^(<|o(?=[-=.])|x(?=[-=.]))?(-{2,}|={2,}|-\\.+-|~{3,})(>|o\\b|x\\b)?"));
    QString body;
    QString head;
    QString tail;
    // The form with text is tried first, as the plain one would match just the leading "--" of "--
    // yes --> B" and leave "yes" to be read as a node. Here the label is "yes", the body "----"
    // and the head ">".
    QRegularExpressionMatch match = withText.match(rest);
    if (match.hasMatch()) {
        tail = match.captured(1);
        body = match.captured(2) + match.captured(4);
        head = match.captured(5);
        edge.label = flowchartLabelText(match.captured(3));
    } else if ((match = plain.match(rest)).hasMatch()) {
        tail = match.captured(1);
        body = match.captured(2);
        head = match.captured(3);
    } else {
        return false;
    }
    at += match.capturedLength(0);
    // The dot is looked for anywhere in the body, because a dotted edge starts with a dash like a
    // solid one: "-.->" has the body "-.-".
    edge.line = body.startsWith(u'~')   ? Graph::Line::invisible
                : body.contains(u'.')   ? Graph::Line::dotted
                : body.startsWith(u'=') ? Graph::Line::thick
                                        : Graph::Line::solid;
    const auto headOf = [](const QString& mark) {
        return mark == u">" || mark == u"<" ? Graph::Head::arrow
               : mark == u"o"               ? Graph::Head::circle
               : mark == u"x"               ? Graph::Head::cross
                                            : Graph::Head::none;
    };
    edge.head = headOf(head.trimmed());
    edge.tail = headOf(tail);
    skipSpace(text, at);
    if (at < text.size() && text[at] == u'|') {
        const qsizetype close = text.indexOf(u'|', at + 1);
        if (close < 0)
            return fail(QStringLiteral("an edge label is not closed with '|'"));
        if (close - at > limits.longestLabel)
            return fail(QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel));
        // Text between bars replaces a label written inside the edge.
        edge.label = flowchartLabelText(text.mid(at + 1, close - at - 1).toString());
        at = close + 1;
    }
    return true;
}

// "A & B --> C --> D": every node of a group joins every node of the next.
bool Parser::chain(QStringView text) {
    // One position runs through the whole text, and both readers move it on. Each round takes an
    // edge and then a group, so "A -->" fails for want of a node.
    qsizetype at = 0;
    std::vector<int> group;
    const auto readGroup = [&](std::vector<int>& into) {
        into.clear();
        for (;;) {
            int index = -1;
            if (!readNode(text, at, index))
                return false;
            into.push_back(index);
            skipSpace(text, at);
            if (at < text.size() && text[at] == u'&') {
                ++at;
                continue;
            }
            return true;
        }
    };
    if (!readGroup(group))
        return false;
    for (;;) {
        skipSpace(text, at);
        if (at >= text.size())
            return true;
        Graph::Edge edge;
        // If readEdge has already given a reason, that one stands and this is ignored.
        if (!readEdge(text, at, edge))
            return fail(QStringLiteral("unexpected '%1'").arg(text.mid(at, 20).toString()));
        std::vector<int> next;
        if (!readGroup(next))
            return false;
        // "A & B --> C & D" gives four edges; with a label they weigh 8. Under a limit of 600, 300
        // labelled edges pass and the next one fails. The weight adds up over the whole diagram
        // and is checked before each edge is stored, so a large product stops early.
        for (int from : group) {
            for (int to : next) {
                // A labelled edge takes Graphviz about as long as two.
                edgeWeight += edge.label.isEmpty() ? 1 : 2;
                if (edgeWeight > limits.mostEdges)
                    return fail(QStringLiteral("more than %1 edges (labelled ones count twice)").arg(limits.mostEdges));
                Graph::Edge e = edge;
                e.from = from;
                e.to = to;
                graph.edges.push_back(e);
            }
        }
        // The group just reached is where the next edge starts: "A --> B --> C" gives A to B and
        // then B to C.
        group = std::move(next);
    }
}

// The first word decides, up to the first space; text that starts with none of the keywords is a
// chain of nodes and edges.
bool Parser::statement(QStringView line) {
    const QString text = line.trimmed().toString();
    if (text.isEmpty())
        return true;
    const QString keyword = text.section(u' ', 0, 0);
    const QString rest = text.section(u' ', 1).trimmed();
    if (keyword == u"end") {
        if (openClusters.empty())
            return fail(QStringLiteral("'end' without a subgraph"));
        openClusters.pop_back();
        return true;
    }
    if (keyword == u"subgraph") {
        // Depth and total number are bounded separately, as many subgraphs side by side are not
        // deep.
        if (int(openClusters.size()) >= limits.deepestNesting)
            return fail(QStringLiteral("subgraphs nested more than %1 deep").arg(limits.deepestNesting));
        if (int(graph.clusters.size()) >= limits.mostClusters)
            return fail(QStringLiteral("more than %1 subgraphs").arg(limits.mostClusters));
        Graph::Cluster cluster;
        // "one [First]" gives the id "one" and the title "First". Without brackets the text is the
        // title, and also the id if it is a single unquoted word.
        static const QRegularExpression named(QStringLiteral("^([^\\s\\[\"]+)\\s*\\[(.*)\\]$"));
        if (const QRegularExpressionMatch m = named.match(rest); m.hasMatch()) {
            cluster.id = m.captured(1);
            cluster.title = flowchartLabelText(m.captured(2));
        } else {
            cluster.title = flowchartLabelText(rest);
            // The number is the cluster's position, so the third subgraph, if titled "My part",
            // gets the id "subgraph2".
            cluster.id = rest.contains(u' ') || rest.startsWith(u'"')
                             ? QStringLiteral("subgraph%1").arg(graph.clusters.size())
                             : rest;
        }
        cluster.parent = openClusters.empty() ? -1 : openClusters.back();
        graph.clusters.push_back(cluster);
        // A repeated id points to the latest subgraph from here on; the earlier one stays in the
        // graph.
        clusterIndex.insert(cluster.id, int(graph.clusters.size()) - 1);
        openClusters.push_back(int(graph.clusters.size()) - 1);
        return true;
    }
    if (keyword == u"direction") {
        // Inside a subgraph the statement is accepted but changes nothing. At the top it replaces
        // the header's direction, and an unknown one means top down.
        if (openClusters.empty()) {
            const QString d = rest.toUpper();
            graph.direction = d == u"LR"   ? Graph::Direction::leftRight
                              : d == u"RL" ? Graph::Direction::rightLeft
                              : d == u"BT" ? Graph::Direction::bottomUp
                                           : Graph::Direction::topDown;
        }
        return true;
    }
    if (keyword == u"classDef") {
        Graph::Colours colours;
        readStyle(rest.section(u' ', 1), colours);
        // "classDef a,b fill:#f9f" stores the same colours under both names. Defining a name again
        // replaces its colours entirely.
        for (const QString& name : rest.section(u' ', 0, 0).split(u',', Qt::SkipEmptyParts))
            classes.insert(name, colours);
        return true;
    }
    if (keyword == u"class") {
        const QString name = rest.section(u' ', -1);
        for (const QString& id : rest.section(u' ', 0, -2).split(u',', Qt::SkipEmptyParts)) {
            // Subgraphs are looked up first, so their ids do not create nodes. Another id goes
            // through node(), which makes it if new and counts it against the limit.
            if (const auto c = clusterIndex.constFind(id.trimmed()); c != clusterIndex.constEnd()) {
                graph.clusters[size_t(*c)].classes.append(name);
                continue;
            }
            const int index = node(id.trimmed());
            if (index < 0)
                return false;
            graph.nodes[size_t(index)].classes.append(name);
        }
        return true;
    }
    if (keyword == u"style") {
        const QString id = rest.section(u' ', 0, 0);
        if (const auto c = clusterIndex.constFind(id); c != clusterIndex.constEnd()) {
            // Written straight into the cluster's own colours, which win over its classes at the
            // end; several style statements add up.
            readStyle(rest.section(u' ', 1), graph.clusters[size_t(*c)].colours);
            return true;
        }
        const int index = node(id);
        if (index < 0)
            return false;
        readStyle(rest.section(u' ', 1), graph.nodes[size_t(index)].colours);
        return true;
    }
    // Known statements that do not affect the picture are skipped, as chain would fail on them or
    // make nodes of their words.
    if (keyword == u"linkStyle" || keyword == u"click" || keyword == u"accTitle" || keyword == u"accDescr" ||
        keyword.startsWith(u"accTitle:") || keyword.startsWith(u"accDescr"))
        return true;
    return chain(text);
}

// Returns either the graph or a reason. Merging and the links to subgraphs wait until all lines
// are read, because either may depend on a later line.
FlowchartParse parseFlowchart(const QString& source, const DiagramLimits& limits) {
    // The values follow the order in which Parser declares its members; edgeWeight keeps its
    // default of 0.
    Parser parser{limits, {}, {}, {}, {}, {}, {}};
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    const QStringList lines = source.split(u'\n');
    bool headerRead = false;
    for (const QString& written : lines) {
        QString line = withoutComment(written);
        if (line.isEmpty())
            continue;
        if (!headerRead) {
            headerRead = true;
            // In "graph LR; A-->B" the second word is "LR;", which gives LR, and "A-->B" goes on
            // as the first statement. A missing or unknown direction means top down.
            const QString direction = line.section(u' ', 1, 1).remove(u';').toUpper();
            parser.graph.direction = direction == u"LR"   ? Graph::Direction::leftRight
                                     : direction == u"RL" ? Graph::Direction::rightLeft
                                     : direction == u"BT" ? Graph::Direction::bottomUp
                                                          : Graph::Direction::topDown;
            line = line.section(u' ', 2);
            if (line.trimmed().isEmpty())
                continue;
        }
        // Statements may share a line, separated by ";" outside quotes.
        qsizetype from = 0;
        bool quoted = false;
        // Runs one step past the end so that the last statement is handled without a closing ";":
        // "A-->B; C" is cut at 5 and again at the end. Empty statements are accepted.
        for (qsizetype i = 0; i <= line.size(); ++i) {
            if (i < line.size() && line[i] == u'"')
                quoted = !quoted;
            if (i == line.size() || (line[i] == u';' && !quoted)) {
                if (!parser.statement(QStringView(line).mid(from, i - from)))
                    return {std::nullopt, parser.failure};
                from = i + 1;
            }
        }
    }
    if (!parser.openClusters.empty())
        return {std::nullopt, QStringLiteral("a subgraph without its 'end'")};
    for (Graph::Node& node : parser.graph.nodes) {
        // An edge to a subgraph first makes a plain node with its id. If the label was never
        // changed, the node is marked as standing for that cluster; one with its own text stays a
        // node.
        if (const auto box = parser.clusterIndex.constFind(node.id);
            box != parser.clusterIndex.constEnd() && node.label == node.id)
            node.standsFor = *box;
        // Classes are laid on in the order given, then the node's own style over them. With a
        // class fill of #f9f and a style fill of #fff, the result is #fff with the class's stroke.
        // An undefined class adds nothing.
        Graph::Colours colours;
        for (const QString& name : node.classes)
            merge(colours, parser.classes.value(name));
        merge(colours, node.colours);
        node.colours = colours;
    }
    for (Graph::Cluster& cluster : parser.graph.clusters) {
        Graph::Colours colours;
        for (const QString& name : cluster.classes)
            merge(colours, parser.classes.value(name));
        merge(colours, cluster.colours);
        cluster.colours = colours;
    }
    if (const auto defaults = parser.classes.constFind(QStringLiteral("default"));
        defaults != parser.classes.constEnd()) {
        for (Graph::Node& node : parser.graph.nodes) {
            // Starts from the defaults and lays the settled colours on top, so they fill only what
            // is still unset. Clusters do not take them.
            Graph::Colours colours = *defaults;
            merge(colours, node.colours);
            node.colours = colours;
        }
    }
    return {std::move(parser.graph), QString()};
}
