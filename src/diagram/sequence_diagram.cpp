/*
 * Turns Mermaid sequence source into a recorded picture and its plain text, or a reason for
 * failure. parse() reads the lines into participants, held in column order, and rows, held from
 * top to bottom, which name participants by index. renderSequenceDiagram() then measures with the
 * style's font, fixes the columns, stacks the rows, checks the size and only then paints.
 * Positions must be complete before painting starts, because frames, bars and messages all read
 * the same column centres and row tops. Nearly every distance is a multiple of the font's line
 * height, so the whole drawing scales with the font.
 */
#include "sequence_diagram.h"

#include "flowchart_parser.h"
#include "mermaid_lines.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <cmath>

namespace {

struct Participant {
    // The trimmed name that rows refer to; it also serves as the label until a declaration gives
    // another with "as".
    QString id;
    QString label;
    bool actor = false;
    // Filled in with the width by renderSequenceDiagram(); parse() leaves both at 0.
    qreal x = 0; // centre
    qreal width = 0;
};

struct Message {
    // Indices into Parsed::participants; equal ones mean a message to oneself, which is drawn as a
    // loop and needs a taller row.
    int from = 0;
    int to = 0;
    QString text;
    bool dotted = false;
    enum class Head { none, arrow, cross, open } head = Head::arrow;
    // Set by "<<" before the dashes: the same head is drawn at the sender's end too.
    bool both = false;
    int number = 0; // 0: none
};

struct Note {
    // Participant indices with first <= last, which parse() ensures by swapping. A note to the
    // left or right is placed by `first` alone.
    int first = 0;
    int last = 0;
    enum class Side { over, left, right } side = Side::over;
    QString text;
};

// One row of the diagram, top to bottom.
struct Row {
    // The kind decides which of the fields below count; the others keep their defaults.
    enum class Kind { message, note, blockStart, blockElse, blockEnd, activate, deactivate } kind = Kind::message;
    Message message;
    Note note;
    QString label; // of a block or its else part
    // Set for activate and deactivate rows only, where parse() makes sure that it is a valid
    // index.
    int participant = -1;
};

// Usable only while `failure` is empty. Then there is at least one participant, each index in the
// rows is valid, and each blockStart has its blockEnd.
struct Parsed {
    std::vector<Participant> participants;
    std::vector<Row> rows;
    QString title;
    QString failure;
};

constexpr int mostParticipants = 100;

// Works line by line: the first form that matches takes the line, and a line that fits none ends
// the parse. Errors are left in out.failure, so the caller must look there before using the rest.
Parsed parse(const QString& source, const DiagramLimits& limits) {
    Parsed out;
    QHash<QString, int> index;
    // Finds a participant or adds it at its first mention, which fixes its column. Gives an index
    // rather than a pointer, since a later push_back may move the vector's elements. On -1 the
    // failure is already set and the caller has to return.
    const auto participant = [&](const QString& id) -> int {
        const QString key = id.trimmed();
        if (const auto it = index.constFind(key); it != index.constEnd())
            return *it;
        if (int(out.participants.size()) >= mostParticipants) {
            out.failure = QStringLiteral("more than %1 participants").arg(mostParticipants);
            return -1;
        }
        out.participants.push_back({key, key});
        index.insert(key, int(out.participants.size()) - 1);
        return int(out.participants.size()) - 1;
    };
    static const QRegularExpression declaration(QStringLiteral("^(participant|actor)\\s+(.+?)(?:\\s+as\\s+(.+))?$"));
    // For "Alice->>+Bob: Hi" the groups are 1 "Alice", 2 nothing, 3 "-", 4 ">>", 5 "+", 6 "Bob"
    // and 7 " Hi". The sender's name can't hold a hyphen, so the arrow begins at the first one.
    static const QRegularExpression message(
        QStringLiteral("^([^-<>+:\\s][^-<>:]*?)\\s*(<<)?(-{1,2})(>>|>|x|\\))\\s*([+-]?)\\s*([^:]+?)\\s*:(.*)$"));
    static const QRegularExpression note(QStringLiteral("^note\\s+(over|left of|right of)\\s+([^:]+):(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression block(QStringLiteral("^(loop|alt|opt|par|critical|break|rect|box)\\b\\s*(.*)$"));
    static const QRegularExpression other(QStringLiteral("^(else|and|option)\\b\\s*(.*)$"));
    bool numbered = false;
    int number = 0;
    int depth = 0;
    int messages = 0;
    // Has one entry per open block, so its size equals `depth`. The last entry tells whether the
    // next "end" must produce a blockEnd row.
    std::vector<bool> boxes; // open blocks: true for a participants' box, not drawn
    const QStringList lines = source.split(u'\n');
    for (int lineIndex = 1; lineIndex < lines.size(); ++lineIndex) {
        QString line = withoutComment(lines[lineIndex]);
        // Done before the test for an empty line, so that a line holding only ";" is skipped as
        // well.
        if (line.endsWith(u';'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Measures the whole line before any pattern runs on it. With a label limit of 500, a line
        // of 700 characters still passes and one of 701 fails.
        if (line.size() > limits.longestLabel + 200) {
            out.failure = QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel);
            return out;
        }
        QRegularExpressionMatch m;
        if (line == u"autonumber" || line.startsWith(QStringLiteral("autonumber "))) {
            // Affects the messages that follow; those already read keep number 0 and get no disc.
            numbered = true;
        } else if (line.startsWith(QStringLiteral("title"))) {
            // Both "title Login" and "title: Login" give "Login", as the colon and the blanks
            // around it are optional.
            out.title = line.mid(5).remove(QRegularExpression(QStringLiteral("^\\s*:?\\s*")));
        } else if ((m = declaration.match(line)).hasMatch()) {
            const int at = participant(m.captured(2));
            if (at < 0)
                return out;
            // A participant that a message has already mentioned keeps its column here; the
            // declaration changes only its figure and, with "as", its label.
            out.participants[size_t(at)].actor = m.captured(1) == u"actor";
            if (m.hasCaptured(3) && !m.captured(3).isEmpty())
                out.participants[size_t(at)].label = flowchartLabelText(m.captured(3));
        } else if ((m = note.match(line)).hasMatch()) {
            Row row;
            row.kind = Row::Kind::note;
            const QString where = m.captured(1).toLower();
            row.note.side = where == u"over"      ? Note::Side::over
                            : where == u"left of" ? Note::Side::left
                                                  : Note::Side::right;
            // "over A,C" keeps just the two ends of the list. Names between them are not looked
            // up, so they don't become participants here.
            const QStringList who = m.captured(2).split(u',');
            row.note.first = participant(who.first());
            row.note.last = who.size() > 1 ? participant(who.last()) : row.note.first;
            if (row.note.first < 0 || row.note.last < 0)
                return out;
            // "over B,A" with A in column 0 and B in column 1 becomes 0 to 1; the drawing code
            // counts on this order.
            if (row.note.first > row.note.last)
                std::swap(row.note.first, row.note.last);
            row.note.text = flowchartLabelText(m.captured(3));
            out.rows.push_back(row);
        } else if ((m = block.match(line)).hasMatch()) {
            // Boxes that aren't drawn count towards the nesting limit too.
            if (++depth > limits.deepestNesting) {
                out.failure = QStringLiteral("blocks nested more than %1 deep").arg(limits.deepestNesting);
                return out;
            }
            const bool box = m.captured(1) == u"box" || m.captured(1) == u"rect";
            boxes.push_back(box);
            if (!box) {
                Row row;
                row.kind = Row::Kind::blockStart;
                // Keyword and text share one string, parted by U+0001, and are split again when
                // the frame is built: "loop Every minute" becomes "loop", the separator, "Every
                // minute".
                row.label = m.captured(1) + u'\u0001' + m.captured(2).trimmed();
                out.rows.push_back(row);
            }
        } else if ((m = other.match(line)).hasMatch()) {
            Row row;
            row.kind = Row::Kind::blockElse;
            row.label = m.captured(2).trimmed();
            out.rows.push_back(row);
        } else if (line == u"end") {
            if (boxes.empty()) {
                out.failure = QStringLiteral("'end' without a block");
                return out;
            }
            // The stack was just found not to be empty, so `depth` is at least 1 here.
            --depth;
            const bool box = boxes.back();
            boxes.pop_back();
            if (!box) {
                Row row;
                row.kind = Row::Kind::blockEnd;
                out.rows.push_back(row);
            }
        } else if (line.startsWith(QStringLiteral("activate ")) || line.startsWith(QStringLiteral("deactivate "))) {
            Row row;
            row.kind = line.startsWith(u'a') ? Row::Kind::activate : Row::Kind::deactivate;
            // Takes everything after the first blank, so a name with blanks in it stays whole:
            // "activate Web Server" gives "Web Server".
            row.participant = participant(line.section(u' ', 1));
            if (row.participant < 0)
                return out;
            out.rows.push_back(row);
        } else if ((m = message.match(line)).hasMatch()) {
            if (++messages > limits.mostMessages) {
                out.failure = QStringLiteral("more than %1 messages").arg(limits.mostMessages);
                return out;
            }
            Row row;
            // The sender is looked up first, so of two new names it gets the column further left.
            row.message.from = participant(m.captured(1));
            row.message.to = participant(m.captured(6));
            if (row.message.from < 0 || row.message.to < 0)
                return out;
            row.message.both = !m.captured(2).isEmpty();
            row.message.dotted = m.captured(3).size() == 2;
            const QString head = m.captured(4);
            // What is left for the last case is a single ">", a line without a head.
            row.message.head = head == u">>"  ? Message::Head::arrow
                               : head == u"x" ? Message::Head::cross
                               : head == u")" ? Message::Head::open
                                              : Message::Head::none;
            row.message.text = flowchartLabelText(m.captured(7));
            row.message.number = numbered ? ++number : 0;
            out.rows.push_back(row);
            // "+" starts a bar at the receiver and "-" ends one at the sender. The extra row comes
            // right after the message and has no height, so it only marks a position.
            if (m.captured(5) == u"+") {
                Row on;
                on.kind = Row::Kind::activate;
                on.participant = row.message.to;
                out.rows.push_back(on);
            } else if (m.captured(5) == u"-") {
                Row off;
                off.kind = Row::Kind::deactivate;
                off.participant = row.message.from;
                out.rows.push_back(off);
            }
        } else if (line.startsWith(QStringLiteral("create ")) || line.startsWith(QStringLiteral("destroy ")) ||
                   line.startsWith(QStringLiteral("links ")) || line.startsWith(QStringLiteral("link ")) ||
                   line.startsWith(QStringLiteral("accTitle")) || line.startsWith(QStringLiteral("accDescr"))) {
            // These statements are accepted but leave no row, so a diagram that uses them still
            // renders.
            continue;
        } else {
            out.failure = QStringLiteral("unexpected '%1'").arg(line.left(30));
            return out;
        }
    }
    // Checked once all lines are read, as only then is it known that no "end" will follow. The
    // second check lets the caller use front() and back() on the participants.
    if (!boxes.empty())
        out.failure = QStringLiteral("a block without its 'end'");
    else if (out.participants.empty())
        out.failure = QStringLiteral("the diagram is empty");
    return out;
}

// The width of the widest line; 0 for empty text.
qreal textWidth(const QFontMetricsF& metrics, const QString& text) {
    qreal width = 0;
    for (const QString& line : text.split(u'\n'))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// Counts line breaks plus one, so two lines give twice the font's height and empty text still
// takes one line.
qreal textHeight(const QFontMetricsF& metrics, const QString& text) {
    return metrics.height() * qreal(text.count(u'\n') + 1);
}

} // namespace

// Returns either a picture with an empty failure or no picture with a reason. The length of the
// source is checked before parsing, and the size of the drawing before anything is recorded.
DiagramResult renderSequenceDiagram(const QString& source, const DiagramStyle& style, const DiagramLimits& limits) {
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    Parsed parsed = parse(source, limits);
    if (!parsed.failure.isEmpty())
        return {std::nullopt, parsed.failure};
    // A reference, since widths and centres are written back into the participants; it is never
    // empty after a successful parse.
    std::vector<Participant>& people = parsed.participants;
    const QFontMetricsF metrics(style.font);
    const qreal em = metrics.height();
    const qreal boxHeight = em * 2.6;
    const qreal margin = em;

    // Columns: wide enough for each box and for the messages between neighbours.
    for (Participant& p : people)
        p.width = std::max(em * 6, textWidth(metrics, p.label) + em * 1.6);
    // Distances between the centres of neighbours. gap[0] stays 0, so the first participant lands
    // exactly on `left`.
    std::vector<qreal> gap(people.size(), 0); // from column i - 1 to column i
    for (size_t i = 1; i < people.size(); ++i)
        gap[i] = (people[i - 1].width + people[i].width) / 2 + em * 2;
    // Gaps only ever grow in this loop, so room made for one row still holds after the later ones.
    for (const Row& row : parsed.rows) {
        if (row.kind == Row::Kind::message && row.message.from != row.message.to) {
            const int a = std::min(row.message.from, row.message.to);
            const int b = std::max(row.message.from, row.message.to);
            qreal span = 0;
            for (int i = a + 1; i <= b; ++i)
                span += gap[size_t(i)];
            const qreal needed = textWidth(metrics, row.message.text) + em * 2.5;
            // The whole shortfall goes to the last gap. For a message from column 0 to 2 with gaps
            // of 100 and 120 and 260 needed, the span is 220, so gap[2] grows by 40 to 160.
            if (span < needed)
                gap[size_t(b)] += needed - span;
        } else if (row.kind == Row::Kind::note && row.note.side != Note::Side::over) {
            // A note beside a participant takes room towards its neighbour.
            const size_t next =
                row.note.side == Note::Side::right ? size_t(row.note.first) + 1 : size_t(row.note.first);
            // Leaves out a note left of the first participant or right of the last: there is no
            // neighbour there, and the outer edges are widened for those below.
            if (next > 0 && next < people.size())
                gap[next] = std::max(gap[next], textWidth(metrics, row.note.text) + em * 2 + people[next].width / 2 +
                                                    people[next - 1].width / 2);
        }
    }
    qreal left = margin + people.front().width / 2;
    // Such a note reaches 2 em plus its text to the left of the centre (0.8 em distance and 1.2 em
    // padding), so 2.5 em keeps it half an em inside the margin.
    for (const Row& row : parsed.rows)
        if (row.kind == Row::Kind::note && row.note.side == Note::Side::left && row.note.first == 0)
            left = std::max(left, margin + textWidth(metrics, row.note.text) + em * 2.5);
    qreal x = left;
    for (size_t i = 0; i < people.size(); ++i) {
        x += gap[i];
        people[i].x = x;
    }
    qreal right = people.back().x + people.back().width / 2 + margin;
    for (const Row& row : parsed.rows) {
        if (row.kind == Row::Kind::note && row.note.side == Note::Side::right &&
            row.note.first == int(people.size()) - 1)
            right = std::max(right, people.back().x + textWidth(metrics, row.note.text) + em * 2.5);
        // A loop at the last participant has no column to its right, so its label has to widen the
        // page itself.
        if (row.kind == Row::Kind::message && row.message.from == row.message.to &&
            row.message.from == int(people.size()) - 1)
            right = std::max(right, people.back().x + textWidth(metrics, row.message.text) + em * 3);
    }

    // Rows, top to bottom: the height of each and where blocks start and end.
    struct Placed {
        qreal y = 0;
        qreal height = 0;
    };
    // Runs parallel to parsed.rows: index i means the same row in both.
    std::vector<Placed> placed(parsed.rows.size());
    const qreal titleHeight = parsed.title.isEmpty() ? 0 : em * 2;
    qreal y = margin + titleHeight + boxHeight + em;
    for (size_t i = 0; i < parsed.rows.size(); ++i) {
        const Row& row = parsed.rows[i];
        qreal height = 0;
        switch (row.kind) {
        case Row::Kind::message:
            // The line is drawn 0.5 em below the text, which leaves 0.7 em under it. A loop comes
            // back 1.2 em further down and so needs the larger allowance.
            height = textHeight(metrics, row.message.text) + em * (row.message.from == row.message.to ? 2.6 : 1.2);
            break;
        case Row::Kind::note:
            height = textHeight(metrics, row.note.text) + em * 1.4;
            break;
        case Row::Kind::blockStart:
        case Row::Kind::blockElse:
            height = em * 2;
            break;
        case Row::Kind::blockEnd:
            height = em * 0.8;
            break;
        // Activate and deactivate rows take no height, so their y is the bottom of the row before.
        default:
            break;
        }
        placed[i] = {y, height};
        y += height;
    }
    const qreal bottomBoxes = y + em;
    const QSizeF size(right, bottomBoxes + boxHeight + margin);
    // Compares the area in whole pixels, with both sides cut down to integers first; 64 bits keep
    // the product of ordinary sizes from overflowing.
    if (qint64(size.width()) * qint64(size.height()) > limits.pixelBudget)
        return {std::nullopt, QStringLiteral("larger than %1 pixels").arg(limits.pixelBudget)};

    DiagramPicture out;
    out.size = size;
    // Painting on a QPicture records the commands for later replay instead of filling pixels. What
    // is drawn later lies on top, so the order of the sections below matters.
    QPainter painter(&out.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Has to be the font that `metrics` measured, or the text would not fit the room computed for
    // it.
    painter.setFont(style.font);
    if (!parsed.title.isEmpty()) {
        painter.setPen(style.text);
        painter.drawText(QRectF(0, margin, size.width(), em * 1.5), Qt::AlignCenter, parsed.title);
        out.text += parsed.title + u'\n';
    }

    const auto drawParticipant = [&](const Participant& p, qreal top) {
        const QRectF box(p.x - p.width / 2, top, p.width, boxHeight);
        painter.setPen(QPen(style.nodeStroke, 1.2));
        painter.setBrush(style.nodeFill);
        // Measured from `top`, the head ends at 0.7 em, the body at 1.5 em and the legs at 2.1 em,
        // all within the 2.6 em of a box. The brush is cleared so that the head is only an
        // outline.
        if (p.actor) {
            // A figure above its name.
            const qreal head = em * 0.35;
            const QPointF neck(p.x, top + head * 2);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(p.x, top + head), head, head);
            painter.drawLine(neck, neck + QPointF(0, em * 0.8));
            painter.drawLine(neck + QPointF(-em * 0.6, em * 0.3), neck + QPointF(em * 0.6, em * 0.3));
            painter.drawLine(neck + QPointF(0, em * 0.8), neck + QPointF(-em * 0.5, em * 1.4));
            painter.drawLine(neck + QPointF(0, em * 0.8), neck + QPointF(em * 0.5, em * 1.4));
            painter.setPen(style.text);
            painter.drawText(QRectF(box.left() - em, top + em * 1.7, box.width() + 2 * em, em), Qt::AlignCenter,
                             p.label);
            return;
        }
        painter.drawRect(box);
        painter.setPen(style.text);
        painter.drawText(box, Qt::AlignCenter, p.label);
    };
    const qreal lifelineTop = margin + titleHeight + boxHeight;
    QPen lifeline(style.nodeStroke, 1, Qt::DashLine);
    // Each participant is drawn at both ends of its lifeline, but its label enters the text once.
    for (const Participant& p : people) {
        painter.setPen(lifeline);
        painter.drawLine(QPointF(p.x, lifelineTop), QPointF(p.x, bottomBoxes));
        drawParticipant(p, margin + titleHeight);
        drawParticipant(p, bottomBoxes);
        out.text += p.label + u'\n';
    }

    // Blocks: their frames span the participants their rows touch.
    struct OpenBlock {
        size_t row;
        int first = INT_MAX;
        int last = -1;
        std::vector<std::pair<qreal, QString>> parts; // else lines
    };
    std::vector<OpenBlock> open;
    // Widens every open block, not just the innermost, so that an outer frame also covers the
    // columns used inside the inner ones.
    const auto touch = [&](int a, int b) {
        for (OpenBlock& block : open) {
            block.first = std::min({block.first, a, b});
            block.last = std::max({block.last, a, b});
        }
    };
    struct Frame {
        QRectF box;
        QString kind;
        QString label;
        std::vector<std::pair<qreal, QString>> parts;
        int depth = 0;
    };
    std::vector<Frame> frames;
    // Activations: a bar from each activate to its deactivate.
    std::vector<std::vector<qreal>> active(people.size());
    struct Bar {
        int participant;
        qreal top;
        qreal bottom;
        int level;
    };
    std::vector<Bar> bars;
    for (size_t i = 0; i < parsed.rows.size(); ++i) {
        const Row& row = parsed.rows[i];
        const qreal rowY = placed[i].y;
        switch (row.kind) {
        case Row::Kind::message:
            touch(row.message.from, row.message.to);
            break;
        case Row::Kind::note:
            touch(row.note.first, row.note.last);
            break;
        case Row::Kind::blockStart:
            open.push_back({i});
            break;
        case Row::Kind::blockElse:
            if (!open.empty())
                open.back().parts.push_back({rowY, row.label});
            break;
        case Row::Kind::blockEnd:
            if (!open.empty()) {
                // Copied because pop_back() destroys the original. After the pop, open.size() is
                // the number of enclosing blocks, which serves as the frame's depth.
                OpenBlock block = open.back();
                open.pop_back();
                // No message or note touched this block, and INT_MAX and -1 can't index `people`,
                // so it falls back to the first participant.
                if (block.last < 0)
                    block.first = block.last = 0;
                const QString header = parsed.rows[block.row].label;
                const qreal inset = em * 0.7 + qreal(open.size()) * em * 0.3;
                const qreal l =
                    people[size_t(block.first)].x - people[size_t(block.first)].width / 2 - inset + em * 0.5;
                qreal r = people[size_t(block.last)].x + people[size_t(block.last)].width / 2 + inset - em * 0.5;
                // Wide enough for its own label and those of its parts.
                qreal labels = metrics.horizontalAdvance(QStringLiteral("[%1]").arg(header.section(u'\u0001', 1)));
                for (const auto& part : block.parts)
                    labels = std::max(labels, metrics.horizontalAdvance(QStringLiteral("[%1]").arg(part.second)));
                r = std::max(r, l + labels * 1.0 + em * 6);
                frames.push_back({QRectF(QPointF(l, placed[block.row].y), QPointF(r, rowY + em * 0.4)),
                                  header.section(u'\u0001', 0, 0), header.section(u'\u0001', 1), block.parts,
                                  int(open.size())});
                // The rows inside have already widened the enclosing blocks; this matters for a
                // block without messages or notes, whose fallback column they haven't seen yet.
                touch(block.first, block.last);
            }
            break;
        case Row::Kind::activate:
            // This row begins 0.7 em below the line of an ordinary message just before it, so the
            // bar starts 0.1 em under that line.
            active[size_t(row.participant)].push_back(rowY - em * 0.6);
            break;
        case Row::Kind::deactivate:
            // A deactivate with no open activation is ignored. Otherwise it closes the latest one,
            // and the number still open becomes the level of the bar.
            if (!active[size_t(row.participant)].empty()) {
                const qreal top = active[size_t(row.participant)].back();
                active[size_t(row.participant)].pop_back();
                bars.push_back({row.participant, top, rowY, int(active[size_t(row.participant)].size())});
            }
            break;
        }
    }
    // Activations never closed run down to the end of the last row, which is bottomBoxes - em.
    for (size_t p = 0; p < active.size(); ++p)
        for (size_t level = 0; level < active[p].size(); ++level)
            bars.push_back({int(p), active[p][level], bottomBoxes - em, int(level)});

    // Frames under everything else, outer ones first.
    std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.depth < b.depth; });
    QFont bold = style.font;
    bold.setBold(true);
    for (const Frame& frame : frames) {
        painter.setPen(QPen(style.clusterStroke, 1.2));
        // Left unfilled so that the lifelines, already painted, stay visible through the frame.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.box);
        painter.setFont(bold);
        // Uses the metrics of the bold font, because the keyword is drawn bold and `metrics`
        // measures the normal one.
        const qreal tagWidth = QFontMetricsF(bold).horizontalAdvance(frame.kind) + em;
        const QRectF tag(frame.box.topLeft(), QSizeF(tagWidth, em * 1.2));
        painter.setBrush(style.clusterFill);
        // A label tag in the frame's top left corner, with its lower right corner cut off by 0.3
        // em.
        painter.drawPolygon(QPolygonF({tag.topLeft(), tag.topRight(), QPointF(tag.right(), tag.bottom() - em * 0.3),
                                       QPointF(tag.right() - em * 0.3, tag.bottom()), tag.bottomLeft()}));
        painter.setPen(style.text);
        painter.drawText(tag, Qt::AlignCenter, frame.kind);
        painter.setFont(style.font);
        if (!frame.label.isEmpty()) {
            painter.drawText(QRectF(tag.right(), tag.top(), frame.box.width() - tag.width(), em * 1.2), Qt::AlignCenter,
                             QStringLiteral("[%1]").arg(frame.label));
            out.text += frame.label + u'\n';
        }
        // Each else part gets a dashed line across the frame at the top of its row, with its label
        // just below.
        for (const auto& [partY, label] : frame.parts) {
            painter.setPen(QPen(style.clusterStroke, 1.2, Qt::DashLine));
            painter.drawLine(QPointF(frame.box.left(), partY), QPointF(frame.box.right(), partY));
            painter.setPen(style.text);
            if (!label.isEmpty()) {
                painter.drawText(QRectF(frame.box.left(), partY, frame.box.width(), em * 1.2), Qt::AlignCenter,
                                 QStringLiteral("[%1]").arg(label));
                out.text += label + u'\n';
            }
        }
    }
    for (const Bar& bar : bars) {
        painter.setPen(QPen(style.nodeStroke, 1));
        painter.setBrush(style.labelBackground);
        // Each level moves the bar 0.4 em to the right. With an em of 20, a nested bar is shifted
        // by 8 and is 14 wide, so both stay visible.
        const qreal cx = people[size_t(bar.participant)].x + bar.level * em * 0.4;
        painter.drawRect(QRectF(QPointF(cx - em * 0.35, bar.top), QPointF(cx + em * 0.35, bar.bottom)));
    }

    // `direction` is 1 for a head pointing right and -1 for left. With an em of 20, a tip at x =
    // 100 pointing right has its base at 89. Outlines use the painter's current pen, so callers
    // set a solid one first.
    const auto arrowHead = [&](QPointF tip, qreal direction, Message::Head head) {
        const qreal length = em * 0.55;
        const QPointF back(-direction * length, 0);
        switch (head) {
        case Message::Head::arrow:
            painter.setBrush(style.edge);
            painter.drawPolygon(
                QPolygonF({tip, tip + back + QPointF(0, length * 0.45), tip + back - QPointF(0, length * 0.45)}));
            break;
        case Message::Head::open:
            painter.drawLine(tip, tip + back + QPointF(0, length * 0.45));
            painter.drawLine(tip, tip + back - QPointF(0, length * 0.45));
            break;
        case Message::Head::cross:
            painter.drawLine(tip + QPointF(-direction * length * 0.8, -length * 0.4), tip + QPointF(0, length * 0.4));
            painter.drawLine(tip + QPointF(-direction * length * 0.8, length * 0.4), tip + QPointF(0, -length * 0.4));
            break;
        case Message::Head::none:
            break;
        }
    };
    for (size_t i = 0; i < parsed.rows.size(); ++i) {
        const Row& row = parsed.rows[i];
        const qreal rowY = placed[i].y;
        if (row.kind == Row::Kind::note) {
            const Note& note = row.note;
            const qreal w = textWidth(metrics, note.text) + em * 1.2;
            const qreal h = textHeight(metrics, note.text) + em * 0.8;
            QRectF box;
            if (note.side == Note::Side::over) {
                // Over several participants the note runs from 1 em before the first centre to 1
                // em past the last. If the text is wider, it grows evenly on both sides: from 80
                // to 220 with w = 200 it becomes 50 to 250.
                const qreal l = people[size_t(note.first)].x - (note.first == note.last ? w / 2 : em);
                const qreal r = people[size_t(note.last)].x + (note.first == note.last ? w / 2 : em);
                box = QRectF(std::min(l, (l + r - w) / 2), rowY + em * 0.3, std::max(r - l, w), h);
            } else if (note.side == Note::Side::right) {
                box = QRectF(people[size_t(note.first)].x + em * 0.8, rowY + em * 0.3, w, h);
            } else {
                box = QRectF(people[size_t(note.first)].x - em * 0.8 - w, rowY + em * 0.3, w, h);
            }
            painter.setPen(QPen(style.clusterStroke, 1));
            painter.setBrush(style.noteFill);
            painter.drawRect(box);
            painter.setPen(style.text);
            painter.drawText(box, Qt::AlignCenter, note.text);
            out.text += note.text + u'\n';
            continue;
        }
        if (row.kind != Row::Kind::message)
            continue;
        const Message& message = row.message;
        const qreal lineY = rowY + textHeight(metrics, message.text) + em * 0.5;
        QPen pen(style.edge, 1.4);
        if (message.dotted)
            pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal fromX = people[size_t(message.from)].x;
        const qreal toX = people[size_t(message.to)].x;
        QRectF labelBox;
        if (message.from == message.to) {
            QPainterPath loop;
            loop.moveTo(fromX, lineY);
            // The control points lie 3 em out, but the curve itself gets only 2.25 em away from
            // the lifeline.
            loop.cubicTo(fromX + em * 3, lineY - em * 0.3, fromX + em * 3, lineY + em * 1.5, fromX, lineY + em * 1.2);
            painter.drawPath(loop);
            // Back to a solid pen, or the head of a dotted message would be dashed as well.
            painter.setPen(QPen(style.edge, 1.4));
            arrowHead(QPointF(fromX, lineY + em * 1.2), -1, message.head);
            labelBox =
                QRectF(fromX, rowY, textWidth(metrics, message.text) + em * 2, textHeight(metrics, message.text));
        } else {
            // The ends are different columns here and all gaps are positive, so the two x values
            // can't be equal.
            const qreal direction = toX > fromX ? 1 : -1;
            painter.drawLine(QPointF(fromX, lineY), QPointF(toX, lineY));
            painter.setPen(QPen(style.edge, 1.4));
            arrowHead(QPointF(toX, lineY), direction, message.head);
            if (message.both)
                arrowHead(QPointF(fromX, lineY), -direction, message.head);
            labelBox = QRectF(std::min(fromX, toX), rowY, std::abs(toX - fromX), textHeight(metrics, message.text));
        }
        painter.setPen(style.text);
        painter.drawText(labelBox, Qt::AlignCenter, message.text);
        if (message.number > 0) {
            // The number sits in a disc on the sender's lifeline, painted after the line so that
            // it covers the line's start.
            const qreal radius = em * 0.45;
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.edge);
            painter.drawEllipse(QPointF(fromX, lineY), radius, radius);
            QFont small = style.font;
            // Kept at 1 or more, since Qt rejects a pixel size of 0.
            small.setPixelSize(std::max(1, int(em * 0.5)));
            painter.setFont(small);
            painter.setPen(style.labelBackground);
            painter.drawText(QRectF(fromX - radius, lineY - radius, 2 * radius, 2 * radius), Qt::AlignCenter,
                             QString::number(message.number));
            // Restored because the notes and messages that follow are drawn with the font they
            // were measured in.
            painter.setFont(style.font);
        }
        out.text += message.text + u'\n';
    }
    // Ends the recording before the picture is changed and moved out; the bounding rectangle then
    // covers the whole page, margins included, and not just what was painted.
    painter.end();
    out.picture.setBoundingRect(QRect(QPoint(0, 0), size.toSize()));
    return {std::move(out), QString()};
}
