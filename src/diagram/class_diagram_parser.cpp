/*
 * Reads the lines of a class or entity diagram into a DiagramGraph whose nodes carry their
 * compartments as one joined label. Both parsers run line by line over the same helper state: a
 * name is turned into a node index, text collects under that index, and relations become edges
 * between indices. A line is tried against anchored patterns in a fixed order, and the first match
 * decides what it means. Text reaches the node labels only in the closing finish() call, so
 * headers and members may come in any order and after the relations that mention them. An exceeded
 * limit, an unknown line or an unclosed body ends the parse with a message instead of a graph.
 */
#include "class_diagram_parser.h"

#include "mermaid_lines.h"

#include <QHash>
#include <QRegularExpression>

namespace {

using Graph = DiagramGraph;

// The text of one node while it is being collected; finish() folds it into the node's label.
struct Box {
    // Starts as the box's name and may later be replaced by a display label or get annotation
    // lines put on top. The lookup key stays the name.
    QString header;
    QStringList first;  // attributes
    QStringList second; // methods
    // Decides whether the label gets a third part at all, which is different from a third part
    // that is empty.
    bool hasSecond = false;
};

// State of one parse. nodes and boxes grow together in box(), so index i means the same box in
// both; adding to one alone would put text on the wrong node.
struct Boxes {
    // A reference, so the caller's limits must outlive this object.
    const DiagramLimits& limits;
    Graph graph;
    QHash<QString, int> index;
    std::vector<Box> boxes;
    // Set whenever box() returns -1 or edge() returns false; callers hand it on as the parse's
    // error.
    QString failure;

    // Finds the box of that name or creates it, so a class first seen in a relation exists at
    // once, with its name as header. The limit is tested only after the lookup: with the limit
    // reached, known names still resolve and only a new one gives -1. Notes count towards the same
    // limit.
    int box(const QString& name) {
        if (const auto it = index.constFind(name); it != index.constEnd())
            return *it;
        if (int(graph.nodes.size()) >= limits.mostNodes) {
            failure = QStringLiteral("more than %1 boxes").arg(limits.mostNodes);
            return -1;
        }
        Graph::Node node;
        node.id = name;
        node.shape = Graph::Shape::compartments;
        graph.nodes.push_back(node);
        boxes.push_back({name, {}, {}, false});
        index.insert(name, int(graph.nodes.size()) - 1);
        return int(graph.nodes.size()) - 1;
    }

    // Takes the edge by value with its marks and labels filled in, and sets only the ends. from
    // and to must be valid indices from box(), as they are not checked here.
    bool edge(int from, int to, Graph::Edge edge) {
        if (int(graph.edges.size()) >= limits.mostEdges) {
            failure = QStringLiteral("more than %1 relations").arg(limits.mostEdges);
            return false;
        }
        edge.from = from;
        edge.to = to;
        graph.edges.push_back(edge);
        return true;
    }

    // Builds the labels and moves the graph out, so it is to be called once, last. A class Dog
    // with the single method "+bark()" becomes "Dog", a break, nothing, a break, "+bark()": the
    // empty attribute part keeps the method in the third place.
    FlowchartParse finish() {
        if (graph.nodes.empty())
            return {std::nullopt, QStringLiteral("the diagram is empty")};
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            // A note has no compartments, so its text goes in without any break.
            if (graph.nodes[i].shape == Graph::Shape::note) {
                graph.nodes[i].label = b.header;
                continue;
            }
            QString label = b.header;
            label += Graph::compartmentBreak + b.first.join(u'\n');
            if (b.hasSecond)
                label += Graph::compartmentBreak + b.second.join(u'\n');
            graph.nodes[i].label = label;
        }
        return {std::move(graph), QString()};
    }
};

// "direction LR" and the like, into the graph's direction; false for any other line.
bool readDirection(const QString& line, Graph& graph) {
    if (!line.startsWith(QStringLiteral("direction ")))
        return false;
    // Takes all that follows the first space, in either case of letters. An unknown value gives
    // topDown, and a later direction line replaces an earlier one.
    const QString d = line.section(u' ', 1).trimmed().toUpper();
    graph.direction = d == u"LR"   ? Graph::Direction::leftRight
                      : d == u"RL" ? Graph::Direction::rightLeft
                      : d == u"BT" ? Graph::Direction::bottomUp
                                   : Graph::Direction::topDown;
    return true;
}

// "List~int~" as "List<int>".
QString generic(QString text) {
    // Tildes are replaced in pairs; a single one, as in "~reset()", stays as it is.
    static const QRegularExpression tilde(QStringLiteral("~([^~]*)~"));
    return text.replace(tilde, QStringLiteral("<\\1>"));
}

// Accepts the marks of both ends, so "<|" on the left and "|>" on the right give the same
// triangle. A group that did not take part in the match arrives as an empty string and gives none.
Graph::Head classHead(const QString& mark) {
    if (mark == u"<|" || mark == u"|>")
        return Graph::Head::triangle;
    if (mark == u"*")
        return Graph::Head::diamond;
    if (mark == u"o")
        return Graph::Head::hollowDiamond;
    if (mark == u"<" || mark == u">")
        return Graph::Head::openArrow;
    return Graph::Head::none;
}

} // namespace

FlowchartParse parseClassDiagram(const QString& source, const DiagramLimits& limits) {
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    Boxes b{limits, {}, {}, {}, {}};
    // Groups 1 and 7 are the names, 2 and 6 the quoted cardinalities, 3 and 5 the end marks, 4 the
    // line and 8 the label. The code below reads them by number, so a new pair of capturing
    // brackets shifts them.
    static const QRegularExpression relation(
        QStringLiteral("^([\\w.~]+)\\s*(?:\"([^\"]*)\")?\\s*(<\\||\\*|o|<)?(--|\\.\\.)(\\|>|\\*|o|>)?\\s*(?:\"([^\"]*)"
                       "\")?\\s*([\\w.~]+)\\s*(?::(.*))?$"));
    static const QRegularExpression classLine(
        QStringLiteral("^class\\s+([\\w.]+)(~[^~]*~)?\\s*(?:\\[\"([^\"]*)\"\\])?\\s*(\\{)?\\s*$"));
    static const QRegularExpression memberLine(QStringLiteral("^([\\w.]+)\\s*:\\s*(.+)$"));
    static const QRegularExpression annotation(QStringLiteral("^<<([^>]+)>>\\s*([\\w.]+)?$"));
    // An index into b.boxes, or -1 outside a body. It stays valid when a note inside the body adds
    // boxes and the vector moves.
    int open = -1; // the class whose body is open
    int notes = 0;
    // Not empty means a note is pending, since it begins with the whole opening line.
    QString note; // a note whose quoted text goes on over lines
    static const QRegularExpression noteLine(QStringLiteral("^note\\s+(?:for\\s+([\\w.]+)\\s+)?\"(.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    // Turns a complete note, joined over its lines, into a box of its own and, with "for", a
    // dotted edge without heads to the class. False means b.failure is set.
    const auto addNote = [&](const QString& text) {
        const QRegularExpressionMatch m = noteLine.match(text);
        // The control character in front keeps the key apart from class names, which the patterns
        // limit to word characters, dots and tildes; the counter keeps notes apart from one
        // another.
        const int at = b.box(QStringLiteral("\x1enote%1").arg(notes++));
        if (at < 0)
            return false;
        // The pattern captures up to the end, closing quote included: for note for Dog "barks" the
        // group holds barks" and the last character is cut.
        QString body = m.captured(2);
        if (body.endsWith(u'"'))
            body.chop(1);
        b.graph.nodes[size_t(at)].shape = Graph::Shape::note;
        b.boxes[size_t(at)].header = flowchartLabelText(body);
        if (!m.captured(1).isEmpty()) {
            // Creates the class if it has not been seen yet; a later class line then finds this
            // same box.
            const int of = b.box(m.captured(1));
            if (of < 0)
                return false;
            Graph::Edge edge;
            edge.line = Graph::Line::dotted;
            edge.head = Graph::Head::none;
            return b.edge(at, of, edge);
        }
        return true;
    };
    // The patterns and the comparison with "}" start at the first character, so they rely on lines
    // without indentation.
    for (const QString& line : mermaidBodyLines(source)) {
        if (open < 0 && readDirection(line, b.graph))
            continue;
        // Comes before the keyword and body tests, so note text such as "style " or "}" is kept as
        // text. The first line with a quote ends the note.
        if (!note.isEmpty()) {
            note += u'\n' + line;
            if (note.size() > limits.longestLabel)
                return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
            if (line.contains(u'"')) {
                if (!addNote(note))
                    return {std::nullopt, b.failure};
                note.clear();
            }
            continue;
        }
        // Must stay ahead of the skipping below, which drops lines that begin with "note".
        if (noteLine.match(line).hasMatch()) {
            // An odd number of quotes means the text is still open: note "first has one and waits
            // for more lines, note "all" has two and is complete.
            if (line.count(u'"') % 2 == 1) {
                note = line;
                continue;
            }
            if (!addNote(line))
                return {std::nullopt, b.failure};
            continue;
        }
        if (line.isEmpty() || line.startsWith(QStringLiteral("direction ")) ||
            line.startsWith(QStringLiteral("note")) || line.startsWith(QStringLiteral("classDef ")) ||
            line.startsWith(QStringLiteral("style ")) || line.startsWith(QStringLiteral("link ")) ||
            line.startsWith(QStringLiteral("click ")) || line.startsWith(QStringLiteral("callback ")) ||
            line.startsWith(QStringLiteral("acc")) || line.startsWith(QStringLiteral("cssClass ")))
            continue;
        // Measures the whole line, names and marks included, which is why it allows more than the
        // label limit named in the message.
        if (line.size() > limits.longestLabel + 100)
            return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
        QRegularExpressionMatch m;
        if (open >= 0) {
            if (line == u"}") {
                open = -1;
            } else if ((m = annotation.match(line)).hasMatch()) {
                // Put on top of the present header, as in "«interface»" above "Shape".
                b.boxes[size_t(open)].header =
                    QStringLiteral("«%1»\n").arg(m.captured(1)) + b.boxes[size_t(open)].header;
            } else if (line.contains(u'(')) {
                // A bracket alone makes a member a method: "+speak(int times)" goes here, "+int
                // age" to the attributes.
                b.boxes[size_t(open)].second << generic(line);
                b.boxes[size_t(open)].hasSecond = true;
            } else {
                b.boxes[size_t(open)].first << generic(line);
            }
            continue;
        }
        if (line.startsWith(QStringLiteral("direction"))) {
            continue;
        } else if ((m = classLine.match(line)).hasMatch()) {
            const int at = b.box(m.captured(1));
            if (at < 0)
                return {std::nullopt, b.failure};
            // For class List~T~["My list"] { the key stays List, the header becomes "My list<T>"
            // and the body opens.
            QString header = m.captured(3).isEmpty() ? m.captured(1) : m.captured(3);
            if (!m.captured(2).isEmpty())
                header += generic(m.captured(2));
            b.boxes[size_t(at)].header = header;
            if (!m.captured(4).isEmpty())
                open = at;
        } else if ((m = annotation.match(line)).hasMatch() && !m.captured(2).isEmpty()) {
            const int at = b.box(m.captured(2));
            if (at < 0)
                return {std::nullopt, b.failure};
            b.boxes[size_t(at)].header = QStringLiteral("«%1»\n").arg(m.captured(1)) + b.boxes[size_t(at)].header;
        } else if ((m = relation.match(line)).hasMatch()) {
            // The left name is the edge's start whichever way the mark points: "Animal <|-- Dog"
            // runs from Animal to Dog with the triangle at its tail.
            const int from = b.box(m.captured(1));
            const int to = b.box(m.captured(7));
            if (from < 0 || to < 0)
                return {std::nullopt, b.failure};
            Graph::Edge edge;
            edge.tail = classHead(m.captured(3));
            edge.head = classHead(m.captured(5));
            edge.line = m.captured(4) == u".." ? Graph::Line::dotted : Graph::Line::solid;
            edge.tailLabel = m.captured(2);
            edge.headLabel = m.captured(6);
            edge.label = m.captured(8).trimmed();
            if (!b.edge(from, to, edge))
                return {std::nullopt, b.failure};
        } else if ((m = memberLine.match(line)).hasMatch()) {
            const int at = b.box(m.captured(1));
            if (at < 0)
                return {std::nullopt, b.failure};
            const QString member = generic(m.captured(2).trimmed());
            if (member.contains(u'(')) {
                b.boxes[size_t(at)].second << member;
                b.boxes[size_t(at)].hasSecond = true;
            } else {
                b.boxes[size_t(at)].first << member;
            }
        } else {
            return {std::nullopt, QStringLiteral("unexpected '%1'").arg(line.left(30))};
        }
    }
    if (open >= 0)
        return {std::nullopt, QStringLiteral("a class without its '}'")};
    if (!note.isEmpty())
        return {std::nullopt, QStringLiteral("a note without its closing '\"'")};
    for (Box& box : b.boxes)
        box.hasSecond = true; // a class shows both compartments, empty or not
    return b.finish();
}

namespace {

// One end of an entity relation: "||", "|o", "o|", "}o", "o{", "}|", "|{".
Graph::Head erHead(QString mark) {
    // Goes by which characters the mark holds, not by their order. "||" has to be settled first,
    // since it has neither "o" nor a brace and would otherwise fall through to oneOrMore.
    if (mark.size() != 2)
        return Graph::Head::none;
    if (mark == u"||")
        return Graph::Head::exactlyOne;
    if (mark.contains(u'o') && mark.contains(u'|'))
        return Graph::Head::zeroOrOne;
    if (mark.contains(u'o'))
        return Graph::Head::zeroOrMore;
    return Graph::Head::oneOrMore;
}

} // namespace

FlowchartParse parseErDiagram(const QString& source, const DiagramLimits& limits) {
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    Boxes b{limits, {}, {}, {}, {}};
    // Groups 1 and 5 are the names, 2 and 4 the marks, 3 the line and 6 the label. The colon is
    // required, though the text after it may be empty.
    static const QRegularExpression relation(
        QStringLiteral("^([\\w\\-\"]+)\\s*(\\|\\||\\|o|o\\||\\}o|o\\{|\\}\\||\\|\\{)(--|\\.\\.)(\\|\\||\\|o|o\\||\\}o|"
                       "o\\{|\\}\\||\\|\\{)\\s*([\\w\\-\"]+)\\s*:\\s*(.*)$"));
    static const QRegularExpression entity(
        QStringLiteral("^([\\w\\-\"]+)\\s*(?:\\[\\s*\"?([^\\]\"]*)\"?\\s*\\])?\\s*(\\{)?$"));
    int open = -1;
    for (const QString& line : mermaidBodyLines(source)) {
        if (open < 0 && readDirection(line, b.graph))
            continue;
        if (line.isEmpty() || line.startsWith(QStringLiteral("direction ")) || line.startsWith(QStringLiteral("acc")) ||
            line.startsWith(QStringLiteral("title")))
            continue;
        if (line.size() > limits.longestLabel + 100)
            return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
        QRegularExpressionMatch m;
        if (open >= 0) {
            if (line == u"}") {
                open = -1;
                continue;
            }
            // type name [PK|FK|UK] ["comment"]
            QString text = line;
            text.replace(u'"', QString());
            // Runs of blanks shrink to one: string  name PK "full name" is kept as "string name PK
            // full name".
            b.boxes[size_t(open)].first << text.simplified();
            continue;
        }
        QString name;
        if ((m = relation.match(line)).hasMatch()) {
            // Quotes are dropped before the lookup here and in the entity branch, so "ORDER" with
            // and without them is one box.
            const int from = b.box(QString(m.captured(1)).remove(u'"'));
            const int to = b.box(QString(m.captured(5)).remove(u'"'));
            if (from < 0 || to < 0)
                return {std::nullopt, b.failure};
            Graph::Edge edge;
            // Written from the left entity's side: its mark reads right to left.
            QString left = m.captured(2);
            std::reverse(left.begin(), left.end());
            // For "A }o--|| B" the left mark turns from "}o" into "o{" and gives zeroOrMore at the
            // tail, while "||" gives exactlyOne at the head.
            edge.tail = erHead(left.replace(u'}', u'{'));
            edge.head = erHead(m.captured(4));
            edge.line = m.captured(3) == u".." ? Graph::Line::dotted : Graph::Line::solid;
            edge.label = QString(m.captured(6)).remove(u'"').trimmed();
            if (!b.edge(from, to, edge))
                return {std::nullopt, b.failure};
        } else if ((m = entity.match(line)).hasMatch()) {
            const int at = b.box(QString(m.captured(1)).remove(u'"'));
            if (at < 0)
                return {std::nullopt, b.failure};
            // The name in brackets changes only what is shown; relations go on finding the entity
            // by its key. Without one the present header stays.
            if (!m.captured(2).isEmpty())
                b.boxes[size_t(at)].header = m.captured(2);
            if (!m.captured(3).isEmpty())
                open = at;
        } else {
            return {std::nullopt, QStringLiteral("unexpected '%1'").arg(line.left(30))};
        }
    }
    if (open >= 0)
        return {std::nullopt, QStringLiteral("an entity without its '}'")};
    // hasSecond is left false for entities, so their labels have two parts, header and attributes,
    // and no method compartment.
    return b.finish();
}
