/*
 * Turns TeX math source into the Node tree in one left-to-right pass of recursive descent, with no
 * separate token stage. parseRows splits the input into rows and cells, parseList fills one list
 * up to its closing token, parseAtom and parseCommand append the nodes of one symbol or command,
 * and commands call back into these for their arguments. The methods share the read position, the
 * depth and atom counters and the formula's tag. A parse method answers false on input it does not
 * accept and its callers pass that straight up, so parseMath() gives either the whole formula or
 * nothing.
 */
#include "math_parser.h"

#include "math_symbols.h"

#include <algorithm>

namespace math {

namespace {

// One object parses one formula: the position, the atom count and the tag are never reset. Since a
// false result ends the whole parse, a method that fails may leave pos and its output list half
// changed, and a caller must not carry on after a false.
class Parser {
public:
    explicit Parser(const QString& tex) : s(tex) {}

    // Lines separated by \\ and columns by & make a display of several
    // aligned or centred lines.
    std::optional<Formula> parse() {
        NodePtr lines = makeNode(Kind::Array);
        if (!parseRows(*lines, Variant::Normal, Until::Input))
            return std::nullopt;
        Formula out;
        // A plain formula arrives as one row with one cell, and that cell's list becomes the body
        // without an Array around it. A lone \hline keeps the Array, because ruleAbove has no
        // other place to live. Empty input also comes this way and gives a formula with an empty
        // body, not a failure.
        if (lines->rows.size() == 1 && lines->rows.front().size() == 1 && lines->ruleAbove.empty()) {
            out.body = std::move(lines->rows.front().front());
        } else {
            const bool columns =
                std::any_of(lines->rows.begin(), lines->rows.end(), [](const auto& row) { return row.size() > 1; });
            lines->arrayKind = columns ? ArrayKind::Aligned : ArrayKind::Gathered;
            out.body.push_back(lines);
        }
        out.tag = std::move(tag);
        return out;
    }

private:
    // Cell ends before & or \\ or \end or }, which the caller reads.
    enum class End { Input, Brace, Bracket, Right, Cell, Dollar };
    // What must follow the last row. Input demands the end of the text, Brace reads the closing }
    // itself, and Environment leaves pos on the backslash of \end so that parseEnvironment can
    // compare the names.
    enum class Until { Input, Brace, Environment };
    // Deeper nesting than any real formula; every argument counts, braced or
    // not, so hostile input stays off the stack.
    static constexpr int maxDepth = 120;
    // More atoms than any formula that fits on a page: not worth laying out.
    static constexpr int maxAtoms = 20000;

    // Only a reference is held, so the string given to the constructor has to outlive the parser.
    const QString& s;
    qsizetype pos = 0;
    int depth = 0;
    int atoms = 0;
    List tag;
    bool tagged = false;

    // Counts one level of recursion for as long as it is in scope, so each return path, failures
    // included, gives the level back. A braced group costs two levels, one in parseAtom and one in
    // parseList: with the two taken by the outermost row and cell, 59 nested pairs of braces reach
    // 120 and the next one is refused.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
        bool tooDeep() const { return depth > maxDepth; }
    };

    // At the end of the input the view is empty and the answer is false, so callers such as
    // parseRows can ask for a line break without testing atEnd() first.
    bool lookingAt(const char* text) const { return QStringView(s).mid(pos).startsWith(QLatin1String(text)); }
    bool atLineBreak() const { return lookingAt("\\\\"); }
    bool atCellEnd() const {
        if (atEnd())
            return false;
        const QChar c = s[pos];
        // The line break is tested ahead of the command name. commandAt() returns the full run of
        // letters, so a longer command that merely starts with "end" does not close the cell.
        return c == u'&' || c == u'}' || atLineBreak() || (c == u'\\' && commandAt(pos) == QLatin1String("end"));
    }

    // A braced argument read as plain text: environment names, colours, column specs.
    bool readName(QString& name) {
        skipSpace();
        if (atEnd() || s[pos] != u'{')
            return false;
        // The first closing brace ends the name, so a name cannot hold braces of its own. The name
        // may come out empty; it is up to the caller to reject that.
        const qsizetype close = s.indexOf(u'}', pos);
        if (close < 0)
            return false;
        name = s.mid(pos + 1, close - pos - 1).trimmed();
        pos = close + 1;
        return true;
    }

    // Runs before each row is parsed, so rows.size() is the index of the row about to come and the
    // rule lies above it. Two \hline in a row store the same index twice. After the last line
    // break the index equals the number of rows once parseRows has dropped the empty row, which is
    // how a rule under the table is expressed.
    void skipRules(Node& array) {
        for (;;) {
            skipSpace();
            if (atEnd() || s[pos] != u'\\')
                return;
            const QString name = commandAt(pos);
            if (name != QLatin1String("hline") && name != QLatin1String("hdashline"))
                return;
            readCommand();
            array.ruleAbove.push_back(int(array.rows.size()));
        }
    }

    // Rows of cells up to the end of the input, a closing brace or \end.
    bool parseRows(Node& array, Variant v, Until until) {
        DepthGuard guard(depth);
        if (guard.tooDeep())
            return false;
        for (;;) {
            skipRules(array);
            std::vector<List> row;
            for (;;) {
                List cell;
                if (!parseList(cell, v, End::Cell))
                    return false;
                row.push_back(std::move(cell));
                if (!atEnd() && s[pos] == u'&') {
                    ++pos;
                    continue;
                }
                break;
            }
            array.rows.push_back(std::move(row));
            if (atLineBreak()) {
                pos += 2;
                skipSpace();
                if (!atEnd() && s[pos] == u'[') { // extra space after the line: ignored
                    // The bracket's content is skipped unread, so its length and unit are not
                    // checked; just a missing ] makes the formula fail.
                    const qsizetype close = s.indexOf(u']', pos);
                    if (close < 0)
                        return false;
                    pos = close + 1;
                }
                continue;
            }
            break;
        }
        // A line break after the last row adds no row.
        auto& last = array.rows.back();
        // The size test keeps at least one row, so even an empty table has one row with one empty
        // cell. A last row that holds an & has two cells and stays, even if both are empty.
        if (array.rows.size() > 1 && last.size() == 1 && last.front().empty())
            array.rows.pop_back();
        switch (until) {
        case Until::Input:
            return atEnd();
        case Until::Brace:
            if (atEnd() || s[pos] != u'}')
                return false;
            ++pos;
            return true;
        case Until::Environment:
            return !atEnd() && s[pos] == u'\\' && commandAt(pos) == QLatin1String("end");
        }
        return false;
    }

    bool atEnd() const { return pos >= s.size(); }
    void skipSpace() {
        while (!atEnd() && s[pos].isSpace())
            ++pos;
    }

    // The command name after the backslash at pos: a run of letters or one other character.
    QString commandAt(qsizetype at, qsizetype* end = nullptr) const {
        qsizetype p = at + 1;
        // A backslash as the very last character has no name. This is the one case that returns an
        // empty string, and `end` is then left untouched.
        if (p >= s.size())
            return {};
        if (isAsciiLetter(s[p])) {
            while (p < s.size() && isAsciiLetter(s[p]))
                ++p;
        } else {
            ++p;
        }
        if (end)
            *end = p;
        const QString name = s.mid(at + 1, p - at - 1);
        // A backslash followed by a line feed or tab means the same as a backslash and a space, so
        // they share one name and the tables need a single entry. at(0) is always there, because p
        // has moved at least one character past the backslash.
        return name.at(0).isSpace() ? QStringLiteral(" ") : name;
    }

    QString readCommand() {
        qsizetype end = pos;
        const QString name = commandAt(pos, &end);
        // For a lone backslash at the end commandAt() gives no end position, so pos goes to the
        // end of the input and the empty name lets the caller fail.
        pos = name.isEmpty() ? s.size() : end;
        return name;
    }

    // Fills `out` up to the token named by `end`. Braces, brackets and dollars are read along with
    // the list, while a cell end and \right stay unread for the caller. The depth check sits in
    // this wrapper so that the recursive calls in the body, such as those for \bf or \over, are
    // counted as well.
    bool parseList(List& out, Variant v, End end) {
        DepthGuard guard(depth);
        return !guard.tooDeep() && parseListBody(out, v, end);
    }

    bool parseListBody(List& out, Variant v, End end) {
        for (;;) {
            skipSpace();
            if (end == End::Cell && atCellEnd())
                return true;
            // Running out of input is a proper end for the formula and for a cell. A list still
            // waiting for its }, ], $ or \right is unclosed and fails.
            if (atEnd())
                return end == End::Input || end == End::Cell;
            const QChar c = s[pos];
            if (c == u'$' && end == End::Dollar) {
                ++pos;
                return true;
            }
            if (c == u'\\' && !atLineBreak()) {
                // Commands that take the rest of the group as their argument.
                const QString name = commandAt(pos);
                if (const auto var = switchVariants().constFind(name); var != switchVariants().cend()) {
                    readCommand();
                    // The rest of the group goes into the same list with the new variant, and the
                    // nested call also deals with the closing token, so its result is the final
                    // one. In a table the switch lasts to the end of the cell: in `\bf a & b` only
                    // a is bold.
                    return parseList(out, *var, end);
                }
                if (name == QLatin1String("color")) {
                    readCommand();
                    NodePtr n = makeNode(Kind::Color);
                    QString colorName;
                    if (!readName(colorName) || !readColor(colorName, n->color))
                        return false;
                    out.push_back(n);
                    // The rest of the group becomes the body of the Color node instead of joining
                    // `out`. A script directly after the colour name therefore finds an empty list
                    // and gets an empty base, not the atom before \color.
                    return parseList(n->body, v, end);
                }
                if (name == QLatin1String("over") || name == QLatin1String("choose") || name == QLatin1String("atop")) {
                    readCommand();
                    NodePtr n = makeNode(Kind::Frac);
                    // What the list holds so far becomes the numerator and the rest of the group
                    // the denominator: `{a+b \over c}` moves a, + and b into body and leaves `out`
                    // with the fraction alone. A second \over splits the denominator, so `a \over
                    // b \over c` reads as a over (b over c).
                    n->body = std::move(out);
                    out = {n};
                    if (name != QLatin1String("over"))
                        n->bar = false;
                    if (name == QLatin1String("choose")) {
                        n->left = QStringLiteral("(");
                        n->right = QStringLiteral(")");
                    }
                    return parseList(n->second, v, end);
                }
                // Taken just in the list that belongs directly to a \left, or in one continued
                // from it by \bf and the like, which pass `end` on. Inside an inner group it goes
                // on to parseAtom as an ordinary command.
                if (name == QLatin1String("middle") && end == End::Right) {
                    readCommand();
                    NodePtr n = makeNode(Kind::Middle);
                    if (!readDelimiter(n->text))
                        return false;
                    out.push_back(n);
                    continue;
                }
                if (name == QLatin1String("tag")) {
                    readCommand();
                    skipSpace();
                    const bool bare = !atEnd() && s[pos] == u'*';
                    if (bare)
                        ++pos;
                    List label;
                    if (!parseText(label, Face::Text))
                        return false;
                    // The first tag wins; a later one is still read, so that its argument does not
                    // end up in the formula, and is then dropped. \tag{1} is stored as (, 1 and ),
                    // \tag*{1} as 1 alone. Nothing is added to `out`, so a tag may stand anywhere
                    // in a row.
                    if (!tagged) {
                        tagged = true;
                        if (!bare)
                            tag.push_back(makeGlyph(QStringLiteral("("), Face::Text, Cls::Ord));
                        tag.insert(tag.end(), label.begin(), label.end());
                        if (!bare)
                            tag.push_back(makeGlyph(QStringLiteral(")"), Face::Text, Cls::Ord));
                    }
                    continue;
                }
                if (name == QLatin1String("notag") || name == QLatin1String("nonumber")) {
                    readCommand();
                    continue;
                }
            }
            if (c == u'}') {
                if (end != End::Brace)
                    return false;
                ++pos;
                return true;
            }
            // A ] ends the list only while an optional argument is being read. Elsewhere it falls
            // through to parseAtom and is set as a closing bracket.
            if (c == u']' && end == End::Bracket) {
                ++pos;
                return true;
            }
            if (c == u'^' || c == u'_') {
                ++pos;
                if (!attachScript(out, c == u'^', v))
                    return false;
                continue;
            }
            if (c == u'\'') {
                if (!attachPrimes(out))
                    return false;
                continue;
            }
            // pos stays on \right, because the \left branch of parseStructure still has to read
            // the command and the delimiter after it.
            if (c == u'\\' && end == End::Right && commandAt(pos) == QLatin1String("right"))
                return true;
            if (!parseAtom(out, v))
                return false;
        }
    }

    // Finds or creates the Scripts node that a script, or a run of primes, belongs to. An existing
    // one at the end of the list is used again, so `x_1^2` and `x^2_1` each give one node with
    // both scripts.
    static NodePtr scriptTarget(List& out) {
        if (!out.empty() && out.back()->kind == Kind::Scripts)
            return out.back();
        NodePtr n = makeNode(Kind::Scripts);
        // A space or a style switch cannot carry a script. In that case, and at the start of a
        // list, the script hangs on an empty group, as in `{}^2`.
        if (!out.empty() && out.back()->kind != Kind::Space && out.back()->kind != Kind::StyleSwitch) {
            n->base = out.back();
            out.back() = n;
        } else {
            n->base = makeNode(Kind::Group);
            out.push_back(n);
        }
        // The scripts do not change how the atom is spaced: a sum with limits is still an operator
        // and a relation with a superscript still a relation.
        n->cls = n->base->cls;
        return n;
    }

    bool attachScript(List& out, bool superscript, Variant v) {
        List arg;
        // The argument goes into a list of its own and is read before scriptTarget() wraps the
        // last atom, so `out` changes only once the script has been read.
        if (!parseArgument(arg, v))
            return false;
        NodePtr target = scriptTarget(out);
        // x^\prime is set like x': the prime glyph is drawn for full size.
        const bool onlyPrimes = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](const NodePtr& n) {
            return n->kind == Kind::Glyph && n->text == ucs(0x2032);
        });
        // The primes become one glyph run, but primesOnly stays false, unlike for x'. So `x'^2` is
        // accepted and `x^\prime^2` is not. An empty argument, as in `x^{}`, does not count as
        // primes and takes the general path below.
        if (superscript && onlyPrimes && !target->hasSup) {
            target->sup.push_back(makeGlyph(QString(arg.size(), QChar(0x2032)), Face::Upright, Cls::Ord));
            target->hasSup = true;
            target->leadingPrimes = true;
            return true;
        }
        if (superscript) {
            // Refuses a double superscript such as `x^2^3`. Primes leave room for one more: `x'^2`
            // puts the 2 behind the prime in `sup` and clears primesOnly, so a third ^ fails.
            if (target->hasSup && !target->primesOnly)
                return false;
            target->sup.insert(target->sup.end(), arg.begin(), arg.end());
            target->hasSup = true;
            target->primesOnly = false;
        } else {
            if (target->hasSub)
                return false;
            target->sub = std::move(arg);
            target->hasSub = true;
        }
        return true;
    }

    bool attachPrimes(List& out) {
        int count = 0;
        while (!atEnd() && s[pos] == u'\'') {
            ++count;
            ++pos;
        }
        NodePtr target = scriptTarget(out);
        // Primes may join earlier primes but not a superscript already there, so `x^2'` is refused
        // while `x'^2` is allowed.
        if (target->hasSup && !target->primesOnly)
            return false;
        QString primes;
        // Uses the ready-made triple and double prime characters before single ones: five primes
        // become one triple and one double, four become one triple and one single.
        for (; count >= 3; count -= 3)
            primes += ucs(0x2034);
        if (count == 2)
            primes += ucs(0x2033);
        else if (count == 1)
            primes += ucs(0x2032);
        // Reached when a second run follows the first after a subscript or a space, as in `f'_1'`.
        // The new primes join the first glyph, so `sup` still holds one node of primes.
        if (target->hasSup)
            target->sup.front()->text += primes;
        else
            target->sup.push_back(makeGlyph(primes, Face::Upright, Cls::Ord));
        target->hasSup = true;
        target->primesOnly = true;
        target->leadingPrimes = true;
        return true;
    }

    // One token or a braced group, as taken by scripts and command arguments.
    bool parseArgument(List& out, Variant v) {
        DepthGuard guard(depth);
        if (guard.tooDeep())
            return false;
        skipSpace();
        if (atEnd())
            return false;
        const QChar c = s[pos];
        if (c == u'{') {
            ++pos;
            // The content of the braces goes straight into `out` without a Group around it, so
            // `x^{ab}` gives a list of two atoms. In a plain list parseAtom does wrap braces, to
            // make them one atom that can carry scripts.
            return parseList(out, v, End::Brace);
        }
        if (c == u'}' || c == u'^' || c == u'_' || c == u'\'')
            return false;
        // Without braces the argument is one character or one command along with its own
        // arguments: `\frac12` takes 1 and then 2, and `x^\frac12` raises the whole fraction.
        return parseAtom(out, v);
    }

    // Needs pos inside the input; both callers check this first. The atom count only grows, and
    // groups and commands count along with characters, so it bounds the work for the whole
    // formula, not for one list.
    bool parseAtom(List& out, Variant v) {
        DepthGuard guard(depth);
        if (guard.tooDeep() || ++atoms > maxAtoms)
            return false;
        const QChar c = s[pos];
        if (c == u'{') {
            ++pos;
            NodePtr group = makeNode(Kind::Group);
            if (!parseList(group->body, v, End::Brace))
                return false;
            out.push_back(group);
            return true;
        }
        if (c == u'\\')
            return parseCommand(out, v);
        // A character outside the Basic Multilingual Plane takes two UTF-16 units, which must stay
        // together to be looked up and drawn as one glyph.
        const qsizetype len = (c.isHighSurrogate() && pos + 1 < s.size()) ? 2 : 1;
        const QString ch = s.mid(pos, len);
        pos += len;
        return appendCharacter(out, ch, v);
    }

    static Face letterFace(Variant v) {
        switch (v) {
        case Variant::Rm:
            return Face::Upright;
        case Variant::Bf:
            return Face::Bold;
        case Variant::Sf:
            return Face::Sans;
        case Variant::Tt:
            return Face::Mono;
        case Variant::BoldSymbol:
            return Face::BoldItalic;
        case Variant::Bb:
        case Variant::Cal:
        case Variant::Frak:
            // These alphabets do not depend on a slanted or bold face: the variant is also handed
            // to styledLetter(), which picks the character. Variants without a case of their own,
            // Normal and It, end in italic.
            return Face::Upright;
        default:
            return Face::Italic;
        }
    }

    // Digits stay upright where letters are italic, in plain math and under \mathit alike, and
    // \boldsymbol makes them bold but not slanted.
    static Face digitFace(Variant v) {
        switch (v) {
        case Variant::Bf:
        case Variant::BoldSymbol:
            return Face::Bold;
        case Variant::Sf:
            return Face::Sans;
        case Variant::Tt:
            return Face::Mono;
        default:
            return Face::Upright;
        }
    }

    // Just \boldsymbol and \bm thicken symbols; under \mathbf a plus sign keeps its normal weight
    // while the letters around it turn bold.
    static Face symbolFace(Variant v) { return v == Variant::BoldSymbol ? Face::Bold : Face::Upright; }

    bool appendCharacter(List& out, const QString& ch, Variant v) {
        const QChar c = ch.at(0);
        if (c.unicode() < 128) {
            if (isAsciiLetter(c)) {
                out.push_back(makeGlyph(styledLetter(char(c.unicode()), v), letterFace(v), Cls::Ord));
                return true;
            }
            if (c.isDigit()) {
                // The double-struck digits follow each other in Unicode from U+1D7D8, so 3 becomes
                // U+1D7DB. Other variants keep the digit and choose a face instead.
                const QString digit = v == Variant::Bb ? ucs(0x1D7D8 + (c.unicode() - '0')) : ch;
                out.push_back(makeGlyph(digit, digitFace(v), Cls::Ord));
                return true;
            }
            const Face face = symbolFace(v);
            switch (c.unicode()) {
            case '+':
                out.push_back(makeGlyph(ch, face, Cls::Bin));
                return true;
            case '-':
                // The hyphen key means minus in math, so the true minus sign U+2212 is stored. The
                // asterisk below is likewise replaced by the operator U+2217, which sits at the
                // height of the other binary signs.
                out.push_back(makeGlyph(ucs(0x2212), face, Cls::Bin));
                return true;
            case '*':
                out.push_back(makeGlyph(ucs(0x2217), face, Cls::Bin));
                return true;
            case '=':
            case '<':
            case '>':
            case ':':
                out.push_back(makeGlyph(ch, face, Cls::Rel));
                return true;
            case ',':
            case ';':
                out.push_back(makeGlyph(ch, face, Cls::Punct));
                return true;
            case '.':
            case '/':
            case '|':
            case '@':
                out.push_back(makeGlyph(ch, face, Cls::Ord));
                return true;
            case '(':
            case '[':
                out.push_back(makeGlyph(ch, face, Cls::Open));
                return true;
            case ')':
            case ']':
            case '!':
            case '?':
                out.push_back(makeGlyph(ch, face, Cls::Close));
                return true;
            case '~':
                out.push_back(makeSpace(6 * mu));
                return true;
            default:
                return false; // & # % $ " ` and control characters
            }
        }
        // Symbols typed directly as Unicode get the class listed for them, so that they are spaced
        // as relations or operators. From here on the variant plays no part: \mathbf does not
        // change a non-ASCII character.
        const auto known = symbolClasses().constFind(ch);
        if (known != symbolClasses().cend()) {
            out.push_back(makeGlyph(ch, Face::Upright, *known));
            return true;
        }
        const bool lowerGreek = c.unicode() >= 0x3B1 && c.unicode() <= 0x3C9;
        // Lower-case Greek from alpha to omega and Latin letters with accents slant like plain
        // variables. `c` is just the first UTF-16 unit, and a surrogate is no letter, so
        // characters that need two units come out upright.
        const bool italic = c.isLetter() && (lowerGreek || c.script() == QChar::Script_Latin);
        out.push_back(makeGlyph(ch, italic ? Face::Italic : Face::Upright, Cls::Ord));
        return true;
    }

    // The old-style switches, which act on the rest of the group and take no argument, unlike
    // \mathbf and its kin in parseStructure. The table is built once and returned by reference, so
    // that constFind() and cend() speak of the same hash.
    static const QHash<QString, Variant>& switchVariants() {
        static const QHash<QString, Variant> table = {
            {QStringLiteral("bf"), Variant::Bf}, {QStringLiteral("rm"), Variant::Rm},
            {QStringLiteral("it"), Variant::It}, {QStringLiteral("cal"), Variant::Cal},
            {QStringLiteral("sf"), Variant::Sf}, {QStringLiteral("tt"), Variant::Tt},
        };
        return table;
    }

    static bool readColor(const QString& name, QColor& color) {
        color = QColor::fromString(name);
        // Tried as a name first, so a six-letter name such as "orange" is found as it stands. What
        // fails and has six characters is tried again as hex digits: "ff8800" becomes "#ff8800".
        if (!color.isValid() && name.size() == 6)
            color = QColor::fromString(u'#' + name);
        return color.isValid();
    }

    // An environment after \begin: matrices, cases, aligned and gathered lines, arrays.
    bool parseEnvironment(List& out, Variant v) {
        QString name;
        if (!readName(name))
            return false;
        struct EnvDef {
            ArrayKind kind;
            const char* left;
            const char* right;
        };
        static const QHash<QString, EnvDef> environments = {
            {QStringLiteral("matrix"), {ArrayKind::Matrix, "", ""}},
            {QStringLiteral("pmatrix"), {ArrayKind::Matrix, "(", ")"}},
            {QStringLiteral("bmatrix"), {ArrayKind::Matrix, "[", "]"}},
            {QStringLiteral("Bmatrix"), {ArrayKind::Matrix, "{", "}"}},
            {QStringLiteral("vmatrix"), {ArrayKind::Matrix, "|", "|"}},
            {QStringLiteral("Vmatrix"), {ArrayKind::Matrix, "\u2016", "\u2016"}},
            {QStringLiteral("smallmatrix"), {ArrayKind::Substack, "", ""}},
            {QStringLiteral("cases"), {ArrayKind::Cases, "{", "."}},
            {QStringLiteral("dcases"), {ArrayKind::Cases, "{", "."}},
            {QStringLiteral("rcases"), {ArrayKind::Cases, ".", "}"}},
            {QStringLiteral("aligned"), {ArrayKind::Aligned, "", ""}},
            {QStringLiteral("align"), {ArrayKind::Aligned, "", ""}},
            {QStringLiteral("align*"), {ArrayKind::Aligned, "", ""}},
            {QStringLiteral("alignedat"), {ArrayKind::Aligned, "", ""}},
            {QStringLiteral("split"), {ArrayKind::Aligned, "", ""}},
            {QStringLiteral("eqnarray"), {ArrayKind::Aligned, "", ""}},
            {QStringLiteral("eqnarray*"), {ArrayKind::Aligned, "", ""}},
            {QStringLiteral("gathered"), {ArrayKind::Gathered, "", ""}},
            {QStringLiteral("gather"), {ArrayKind::Gathered, "", ""}},
            {QStringLiteral("gather*"), {ArrayKind::Gathered, "", ""}},
            {QStringLiteral("equation"), {ArrayKind::Gathered, "", ""}},
            {QStringLiteral("equation*"), {ArrayKind::Gathered, "", ""}},
            {QStringLiteral("array"), {ArrayKind::Array, "", ""}},
            {QStringLiteral("subarray"), {ArrayKind::Substack, "", ""}},
        };
        const auto def = environments.constFind(name);
        if (def == environments.cend())
            return false;
        // An environment has class Inner, like a \left...\right pair. The delimiters stay in the
        // Array node itself, and "." marks the open side of the cases family.
        NodePtr n = makeNode(Kind::Array, Cls::Inner);
        n->arrayKind = def->kind;
        n->left = QString::fromUtf8(def->left);
        n->right = QString::fromUtf8(def->right);
        if (name == QLatin1String("dcases"))
            n->style = Style::Display;
        // smallmatrix shares its array kind with \substack; the script style set here goes with
        // it.
        if (name == QLatin1String("smallmatrix"))
            n->style = Style::Script;
        if (name == QLatin1String("alignedat")) {
            QString count;
            // The number of column pairs has to be there but is not used, since the cells
            // themselves show how many columns each row has.
            if (!readName(count))
                return false;
        }
        if (def->kind == ArrayKind::Array || name == QLatin1String("subarray")) {
            QString spec;
            if (!readName(spec))
                return false;
            // Rules and alignments are kept in the order written and spaces are dropped, so `{l |
            // r}` becomes "l|r". Any other column type makes the formula fail.
            for (const QChar c : spec) {
                if (c == u'l' || c == u'c' || c == u'r' || c == u'|')
                    n->columns += c;
                else if (!c.isSpace())
                    return false;
            }
        }
        if (!parseRows(*n, v, Until::Environment))
            return false;
        // parseRows has checked that \end stands here, so the command can be read blindly. The
        // name after it must repeat the opening one, which rejects environments that cross.
        readCommand(); // \end
        QString closing;
        if (!readName(closing) || closing != name)
            return false;
        out.push_back(n);
        return true;
    }

    // Reads the delimiter after \left, \right, \middle or a \big command. A period is kept as ".",
    // the side without a delimiter. A bare brace is refused, since it would open or close a group;
    // \{ comes through delimiterGlyph(). The signs < and > stand for angle brackets here, not for
    // relations.
    bool readDelimiter(QString& glyph) {
        skipSpace();
        if (atEnd())
            return false;
        const QChar c = s[pos];
        if (c == u'\\')
            return delimiterGlyph(readCommand(), glyph);
        ++pos;
        switch (c.unicode()) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '|':
        case '/':
        case '.':
            glyph = c;
            return true;
        case '<':
            glyph = ucs(0x27E8);
            return true;
        case '>':
            glyph = ucs(0x27E9);
            return true;
        default:
            return false;
        }
    }

    // Text in the body font: \text{...} and its relatives. Spaces count here.
    bool parseText(List& out, Face face) {
        skipSpace();
        if (atEnd())
            return false;
        if (s[pos] != u'{') {
            // Without braces just one plain character is taken. A command or a closing brace is
            // not accepted in its place.
            if (s[pos] == u'\\' || s[pos] == u'}')
                return false;
            out.push_back(makeGlyph(s.mid(pos++, 1), face, Cls::Ord));
            return true;
        }
        ++pos;
        QString run;
        int nesting = 0;
        for (;;) {
            if (atEnd())
                return false;
            const QChar c = s[pos];
            if (c == u'{') {
                ++nesting;
                ++pos;
            } else if (c == u'}') {
                ++pos;
                // The count is compared before it is lowered: in `{a{b}c}` the inner } finds 1 and
                // goes on, the outer } finds 0 and ends the text. Inner braces add nothing to the
                // run.
                if (nesting-- == 0)
                    break;
            } else if (c == u'\\') {
                const QString name = readCommand();
                // The length test is needed as well, because contains() is also true for an empty
                // string, which is what a trailing backslash gives.
                if (name.size() == 1 && QStringLiteral("{}$%&#_").contains(name))
                    run += name;
                else if (name == QLatin1String(","))
                    run += QChar(0x2009); // a thin space
                else if (name == QLatin1String(" ") || name == QLatin1String(";") || name == QLatin1String(":"))
                    run += u' ';
                else if (name == QLatin1String("quad"))
                    run += ucs(0x2003);
                else if (name == QLatin1String("qquad"))
                    run += ucs(0x2003) + ucs(0x2003);
                else if (name == QLatin1String("textbackslash"))
                    run += u'\\';
                else
                    return false;
            } else if (c == u'$') {
                // Math inside text: \text{if $x > 0$}
                ++pos;
                // The text so far is stored ahead of the formula to keep the order: `if $x$ then`
                // gives a text glyph, a group and another text glyph. The inner math starts from
                // the Normal variant, whatever surrounds the text.
                if (!run.isEmpty())
                    out.push_back(makeGlyph(run, face, Cls::Ord));
                run.clear();
                NodePtr inner = makeNode(Kind::Group);
                if (!parseList(inner->body, Variant::Normal, End::Dollar))
                    return false;
                out.push_back(inner);
            } else if (c == u'^' || c == u'_' || c == u'&' || c == u'#' || c == u'%') {
                return false;
            } else if (c.isSpace()) {
                // White space of any length, line feeds included, becomes one space, also after
                // one written as a backslash and a space. The run is empty after inner math, so
                // the space that follows a closing $ is kept.
                if (!run.endsWith(u' '))
                    run += u' ';
                ++pos;
            } else if (c == u'~') {
                run += QChar(0xA0);
                ++pos;
            } else {
                run += c;
                ++pos;
            }
        }
        if (!run.isEmpty())
            out.push_back(makeGlyph(run, face, Cls::Ord));
        return true;
    }

    bool parseCommand(List& out, Variant v) {
        const QString name = readCommand();
        if (name.isEmpty())
            return false;

        // Spacing is looked up before the one-character names, because the switch below refuses
        // whatever it does not list. In general the first table that knows a name wins, so the
        // order of these lookups decides when a name is in two of them.
        if (const auto sp = spacingCommands().constFind(name); sp != spacingCommands().cend()) {
            out.push_back(makeSpace(*sp));
            return true;
        }
        if (name.size() == 1 && !isAsciiLetter(name.at(0))) {
            switch (name.at(0).unicode()) {
            case '{':
                out.push_back(makeGlyph(name, Face::Upright, Cls::Open));
                return true;
            case '}':
                out.push_back(makeGlyph(name, Face::Upright, Cls::Close));
                return true;
            case '%':
            case '$':
            case '#':
            case '&':
            case '_':
                out.push_back(makeGlyph(name, Face::Upright, Cls::Ord));
                return true;
            case '|':
                out.push_back(makeGlyph(ucs(0x2016), Face::Upright, Cls::Ord));
                return true;
            default:
                return false; // line breaks and the like have no place in one line of math
            }
        }
        if (const auto g = greekLetters().constFind(name); g != greekLetters().cend()) {
            const bool upper = name.at(0).isUpper();
            Face face = upper ? Face::Upright : Face::Italic;
            // \boldsymbol thickens Greek of either case. Under \mathbf only capitals turn bold,
            // and small letters stay in the normal italic.
            if (v == Variant::BoldSymbol)
                face = upper ? Face::Bold : Face::BoldItalic;
            else if (upper && v == Variant::Bf)
                face = Face::Bold;
            out.push_back(makeGlyph(*g, face, Cls::Ord));
            return true;
        }
        if (const auto sym = symbols().constFind(name); sym != symbols().cend()) {
            // The long arrows of logic carry a thick space on each side.
            const bool spaced =
                name == QLatin1String("iff") || name == QLatin1String("implies") || name == QLatin1String("impliedby");
            if (spaced)
                out.push_back(makeSpace(5 * mu));
            out.push_back(makeGlyph(sym->glyph, symbolFace(v), sym->cls));
            if (spaced)
                out.push_back(makeSpace(5 * mu));
            return true;
        }
        if (const auto op = bigOperators().constFind(name); op != bigOperators().cend()) {
            // Only the operator itself is stored. Its limits come later through scriptTarget(),
            // which wraps this node, and \limits changes it in place while it is still the last in
            // the list.
            NodePtr n = makeNode(Kind::BigOp, Cls::Op);
            n->text = op->glyph;
            n->limitsInDisplay = op->limitsInDisplay;
            n->integral = op->integral;
            out.push_back(n);
            return true;
        }
        if (const auto op = namedOperators().constFind(name); op != namedOperators().cend()) {
            NodePtr n = makeNode(Kind::BigOp, Cls::Op);
            n->text = op->first;
            n->named = true;
            n->limitsInDisplay = op->second;
            out.push_back(n);
            return true;
        }
        if (const auto acc = accents().constFind(name); acc != accents().cend()) {
            NodePtr n = makeNode(Kind::Accent);
            n->text = *acc;
            // The accent covers one argument, so `\hat ab` puts it over a alone and b follows as
            // an atom of its own.
            if (!parseArgument(n->body, v))
                return false;
            out.push_back(n);
            return true;
        }
        return parseStructure(name, out, v);
    }

    bool parseStructure(const QString& name, List& out, Variant v) {
        static const QHash<QString, Variant> variants = {
            {QStringLiteral("mathbf"), Variant::Bf},
            {QStringLiteral("mathrm"), Variant::Rm},
            {QStringLiteral("mathit"), Variant::It},
            {QStringLiteral("mathnormal"), Variant::Normal},
            {QStringLiteral("mathbb"), Variant::Bb},
            {QStringLiteral("mathcal"), Variant::Cal},
            {QStringLiteral("mathscr"), Variant::Cal},
            {QStringLiteral("mathfrak"), Variant::Frak},
            {QStringLiteral("mathsf"), Variant::Sf},
            {QStringLiteral("mathtt"), Variant::Tt},
            {QStringLiteral("boldsymbol"), Variant::BoldSymbol},
            {QStringLiteral("bm"), Variant::BoldSymbol},
        };
        static const QHash<QString, Face> textFaces = {
            {QStringLiteral("text"), Face::Text},         {QStringLiteral("textrm"), Face::Text},
            {QStringLiteral("mbox"), Face::Text},         {QStringLiteral("textnormal"), Face::Text},
            {QStringLiteral("textup"), Face::Text},       {QStringLiteral("textbf"), Face::TextBold},
            {QStringLiteral("textit"), Face::TextItalic}, {QStringLiteral("emph"), Face::TextItalic},
            {QStringLiteral("textsf"), Face::Sans},       {QStringLiteral("texttt"), Face::Mono},
        };

        // The new variant replaces the current one and is not combined with it: in
        // `\mathbf{\mathit{x}}` the inner one counts. The Group makes the argument one atom, so a
        // script after it belongs to the whole.
        if (const auto var = variants.constFind(name); var != variants.cend()) {
            NodePtr group = makeNode(Kind::Group);
            if (!parseArgument(group->body, *var))
                return false;
            out.push_back(group);
            return true;
        }
        if (const auto face = textFaces.constFind(name); face != textFaces.cend()) {
            NodePtr group = makeNode(Kind::Group);
            if (!parseText(group->body, *face))
                return false;
            out.push_back(group);
            return true;
        }
        if (name == QLatin1String("frac") || name == QLatin1String("dfrac") || name == QLatin1String("tfrac") ||
            name == QLatin1String("cfrac") || name == QLatin1String("binom") || name == QLatin1String("dbinom") ||
            name == QLatin1String("tbinom")) {
            NodePtr n = makeNode(Kind::Frac);
            // The first letter tells the style: d and c (\dfrac, \dbinom, \cfrac) force display, t
            // forces text. \frac and \binom start with neither and keep -1, which follows the
            // surroundings.
            if (name.startsWith(u'd') || name.startsWith(u'c'))
                n->fracStyle = int(Style::Display);
            else if (name.startsWith(u't'))
                n->fracStyle = int(Style::Text);
            if (name.endsWith(QLatin1String("binom"))) {
                n->bar = false;
                n->left = QStringLiteral("(");
                n->right = QStringLiteral(")");
            }
            // The || fixes the order of reading: numerator first, then denominator, and no second
            // read once the first has failed.
            if (!parseArgument(n->body, v) || !parseArgument(n->second, v))
                return false;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("sqrt")) {
            NodePtr n = makeNode(Kind::Sqrt);
            skipSpace();
            // A bracket right after \sqrt is always the root index, so a radicand that starts with
            // one needs braces: `\sqrt{[x]}`.
            if (!atEnd() && s[pos] == u'[') {
                ++pos;
                if (!parseList(n->second, v, End::Bracket))
                    return false;
            }
            if (!parseArgument(n->body, v))
                return false;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("left")) {
            NodePtr n = makeNode(Kind::LeftRight, Cls::Inner);
            // The list comes back only when it has met its own \right. A nested pair has by then
            // used up its own, so the delimiter read next belongs to this \left.
            if (!readDelimiter(n->left) || !parseList(n->body, v, End::Right))
                return false;
            readCommand(); // the \right that ended the list
            if (!readDelimiter(n->right))
                return false;
            out.push_back(n);
            return true;
        }
        if (name.startsWith(QLatin1String("big")) || name.startsWith(QLatin1String("Big"))) {
            static const QHash<QString, double> sizes = {{QStringLiteral("big"), 1.2},
                                                         {QStringLiteral("Big"), 1.8},
                                                         {QStringLiteral("bigg"), 2.4},
                                                         {QStringLiteral("Bigg"), 3.0}};
            QString size = name;
            Cls cls = Cls::Ord;
            // The size names themselves end in g, so a final l, r or m can only be the side:
            // \Biggl gives class Open and size "Bigg", which is 3.0. Without a suffix the
            // delimiter is an ordinary atom.
            if (name.endsWith(u'l') || name.endsWith(u'r') || name.endsWith(u'm')) {
                cls = name.endsWith(u'l') ? Cls::Open : name.endsWith(u'r') ? Cls::Close : Cls::Rel;
                size.chop(1);
            }
            const auto it = sizes.constFind(size);
            if (it == sizes.cend())
                return false;
            NodePtr n = makeNode(Kind::Delim, cls);
            n->amount = *it;
            if (!readDelimiter(n->text))
                return false;
            out.push_back(n);
            return true;
        }
        if (name.endsWith(QLatin1String("style"))) {
            static const QHash<QString, Style> styles = {{QStringLiteral("displaystyle"), Style::Display},
                                                         {QStringLiteral("textstyle"), Style::Text},
                                                         {QStringLiteral("scriptstyle"), Style::Script},
                                                         {QStringLiteral("scriptscriptstyle"), Style::ScriptScript}};
            const auto it = styles.constFind(name);
            if (it == styles.cend())
                return false;
            // Only a marker goes into the list, and nothing is read after it. The atoms that
            // follow stay in the same list, unlike with \color, which takes them into its body.
            NodePtr n = makeNode(Kind::StyleSwitch);
            n->style = *it;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("limits") || name == QLatin1String("nolimits")) {
            // Has to follow the operator directly. Once a script is attached, the last node is a
            // Scripts node, so `\sum\limits_i` works and `\sum_i\limits` fails.
            if (out.empty() || out.back()->kind != Kind::BigOp)
                return false;
            out.back()->limits = name == QLatin1String("limits") ? Limits::Above : Limits::Side;
            return true;
        }
        if (name == QLatin1String("operatorname")) {
            skipSpace();
            bool limits = false;
            if (!atEnd() && s[pos] == u'*') {
                limits = true;
                ++pos;
            }
            List text;
            if (!parseText(text, Face::Upright) || text.empty())
                return false;
            NodePtr n = makeNode(Kind::BigOp, Cls::Op);
            // The first run of the text is the name. The empty check above is what allows front(),
            // since `\operatorname{}` gives no node at all.
            n->text = text.front()->text.trimmed();
            n->named = true;
            n->limitsInDisplay = limits;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("overset") || name == QLatin1String("underset") ||
            name == QLatin1String("stackrel")) {
            List script;
            NodePtr n = makeNode(Kind::Stack);
            // The script is written first and the base second, for all three commands.
            if (!parseArgument(script, v) || !parseArgument(n->body, v))
                return false;
            if (name == QLatin1String("underset")) {
                n->sub = std::move(script);
                n->hasSub = true;
            } else {
                n->sup = std::move(script);
                n->hasSup = true;
            }
            // A decorated relation or binary sign keeps its spacing, so `\overset{!}{=}` is still
            // a relation. This holds for a body of exactly one atom; \stackrel makes a relation of
            // whatever it is given.
            if (n->body.size() == 1 && (n->body[0]->cls == Cls::Rel || n->body[0]->cls == Cls::Bin))
                n->cls = n->body[0]->cls;
            if (name == QLatin1String("stackrel"))
                n->cls = Cls::Rel;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("not")) {
            skipSpace();
            if (atEnd())
                return false;
            const qsizetype start = pos;
            // Commands are looked up without their backslash: `\not\in` asks for "in" and `\not=`
            // for "=". Reading moves pos, which is why the start is kept for the case where
            // nothing is found.
            const QString target = s[pos] == u'\\' ? readCommand() : QString(s[pos++]);
            const auto it = negations().constFind(target);
            if (it != negations().cend()) {
                out.push_back(makeGlyph(*it, Face::Upright, Cls::Rel));
                return true;
            }
            // Any other symbol is struck through.
            pos = start;
            NodePtr n = makeNode(Kind::Cancel, Cls::Rel);
            n->variant = 3;
            if (!parseArgument(n->body, v) || n->body.empty())
                return false;
            // Striking a symbol through leaves its class, so its spacing does not change. Variant
            // 3 is what tells \not apart from the \cancel family.
            n->cls = n->body.front()->cls;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("begin"))
            return parseEnvironment(out, v);
        if (name == QLatin1String("boxed") || name == QLatin1String("fbox")) {
            NodePtr n = makeNode(Kind::Boxed);
            // \fbox reads its argument as text and \boxed as math, though both give the same kind
            // of node.
            if (!(name == QLatin1String("fbox") ? parseText(n->body, Face::Text) : parseArgument(n->body, v)))
                return false;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("textcolor") || name == QLatin1String("colorbox")) {
            NodePtr n = makeNode(Kind::Color);
            QString colorName;
            if (!readName(colorName) || !readColor(colorName, n->color))
                return false;
            if (!(name == QLatin1String("colorbox") ? parseText(n->body, Face::Text) : parseArgument(n->body, v)))
                return false;
            if (name == QLatin1String("colorbox")) {
                // The text keeps its colour on a coloured ground.
                n->kind = Kind::Boxed;
                // Tells a \colorbox from a plain frame, for which \boxed and \fbox leave the
                // variant at 0. `color` then holds the ground, not the colour of the text.
                n->variant = 1;
            }
            out.push_back(n);
            return true;
        }
        // \smash shares the Phantom kind but is the opposite in TeX: it prints its argument and
        // drops the height and depth. Value 3 therefore has to stay distinct from the three that
        // leave out the ink.
        static const QHash<QString, int> phantoms = {{QStringLiteral("phantom"), 0},
                                                     {QStringLiteral("hphantom"), 1},
                                                     {QStringLiteral("vphantom"), 2},
                                                     {QStringLiteral("smash"), 3}};
        if (const auto ph = phantoms.constFind(name); ph != phantoms.cend()) {
            NodePtr n = makeNode(Kind::Phantom);
            n->variant = *ph;
            if (!parseArgument(n->body, v))
                return false;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("mathstrut") || name == QLatin1String("strut")) {
            NodePtr n = makeNode(Kind::Phantom);
            // A strut is the vertical phantom of a parenthesis: it gives the line that height
            // without any width or ink.
            n->variant = 2;
            n->body.push_back(makeGlyph(QStringLiteral("("), Face::Upright, Cls::Open));
            out.push_back(n);
            return true;
        }
        // The gap at 3 is intended to be kept: \not already uses that variant on the same node
        // kind, so a new entry here must not take it.
        static const QHash<QString, int> cancels = {{QStringLiteral("cancel"), 0},
                                                    {QStringLiteral("bcancel"), 1},
                                                    {QStringLiteral("xcancel"), 2},
                                                    {QStringLiteral("sout"), 4}};
        if (const auto cn = cancels.constFind(name); cn != cancels.cend()) {
            NodePtr n = makeNode(Kind::Cancel);
            n->variant = *cn;
            if (!parseArgument(n->body, v))
                return false;
            out.push_back(n);
            return true;
        }
        static const QHash<QString, QString> arrows = {{QStringLiteral("xrightarrow"), QStringLiteral("→")},
                                                       {QStringLiteral("xleftarrow"), QStringLiteral("←")},
                                                       {QStringLiteral("xRightarrow"), QStringLiteral("⇒")},
                                                       {QStringLiteral("xLeftarrow"), QStringLiteral("⇐")},
                                                       {QStringLiteral("xleftrightarrow"), QStringLiteral("↔")},
                                                       {QStringLiteral("xLeftrightarrow"), QStringLiteral("⇔")},
                                                       {QStringLiteral("xmapsto"), QStringLiteral("↦")},
                                                       {QStringLiteral("xhookrightarrow"), QStringLiteral("↪")},
                                                       {QStringLiteral("xlongequal"), QStringLiteral("=")}};
        if (const auto arrow = arrows.constFind(name); arrow != arrows.cend()) {
            NodePtr n = makeNode(Kind::XArrow, Cls::Rel);
            n->text = *arrow;
            skipSpace();
            if (!atEnd() && s[pos] == u'[') {
                ++pos;
                if (!parseList(n->sub, v, End::Bracket))
                    return false;
                // An empty pair of brackets counts as no lower text, so `\xrightarrow[]{a}` gives
                // the same node as `\xrightarrow{a}`. The upper text must be written but may be
                // empty too.
                n->hasSub = !n->sub.empty();
            }
            if (!parseArgument(n->sup, v))
                return false;
            n->hasSup = !n->sup.empty();
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("substack")) {
            NodePtr n = makeNode(Kind::Array);
            n->arrayKind = ArrayKind::Substack;
            skipSpace();
            if (atEnd() || s[pos] != u'{')
                return false;
            // parseRows expects to start inside the braces and reads the closing one itself.
            ++pos;
            if (!parseRows(*n, v, Until::Brace))
                return false;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("mathop") || name == QLatin1String("operatornamewithlimits")) {
            NodePtr n = makeNode(Kind::BigOp, Cls::Op);
            // The operator is carried by `body` here, while `text` stays empty; code that handles
            // BigOp nodes has to cope with both forms. The argument is read as math, not as text,
            // so spaces in it are dropped.
            if (!parseArgument(n->body, name == QLatin1String("mathop") ? v : Variant::Rm))
                return false;
            n->limitsInDisplay = true;
            out.push_back(n);
            return true;
        }
        static const QHash<QString, Cls> classes = {
            {QStringLiteral("mathord"), Cls::Ord},     {QStringLiteral("mathbin"), Cls::Bin},
            {QStringLiteral("mathrel"), Cls::Rel},     {QStringLiteral("mathopen"), Cls::Open},
            {QStringLiteral("mathclose"), Cls::Close}, {QStringLiteral("mathpunct"), Cls::Punct},
            {QStringLiteral("mathinner"), Cls::Inner}};
        if (const auto cls = classes.constFind(name); cls != classes.cend()) {
            // Only the class of the group is set; the argument is parsed as usual, and its atoms
            // keep their own classes inside.
            NodePtr n = makeNode(Kind::Group, *cls);
            if (!parseArgument(n->body, v))
                return false;
            out.push_back(n);
            return true;
        }
        // Factors that turn each unit into em, the measure of Space nodes. One point counts as 0.1
        // em, so ten points make one em, and 2cm comes to 5.7.
        static const QHash<QString, double> units = {{QStringLiteral("em"), 1.0},    {QStringLiteral("ex"), 0.43},
                                                     {QStringLiteral("mu"), mu},     {QStringLiteral("pt"), 0.1},
                                                     {QStringLiteral("px"), 0.0625}, {QStringLiteral("mm"), 0.285},
                                                     {QStringLiteral("cm"), 2.85},   {QStringLiteral("in"), 7.23}};
        if (name == QLatin1String("hspace") || name == QLatin1String("mkern") || name == QLatin1String("kern") ||
            name == QLatin1String("mskip") || name == QLatin1String("hskip")) {
            skipSpace();
            if (!atEnd() && s[pos] == u'*')
                ++pos;
            QString amount;
            if (!atEnd() && s[pos] == u'{') {
                if (!readName(amount))
                    return false;
            } else {
                // Without braces the number ends at the first character that cannot belong to it,
                // and the next two characters are the unit. In `\kern-3mu x` this yields "-3mu",
                // and the x is left for the formula.
                const qsizetype start = pos;
                while (!atEnd() && (s[pos].isDigit() || s[pos] == u'.' || s[pos] == u'-' || s[pos] == u'+'))
                    ++pos;
                skipSpace();
                // min() keeps pos inside the text when fewer than two characters are left; the
                // unit then matches nothing and the command fails.
                pos = std::min(pos + 2, s.size());
                amount = s.mid(start, pos - start);
            }
            amount.remove(u' ');
            const QString unit = amount.right(2);
            bool ok = false;
            // What is left without the two letters of the unit must be a number: "-3mu" gives -3,
            // and with the factor 1/18 a width of about -0.167 em. An empty amount does not
            // convert, so it is refused too.
            const double value = amount.chopped(std::min<qsizetype>(2, amount.size())).toDouble(&ok);
            const auto factor = units.constFind(unit);
            // The limit applies to the number as written, before the unit is taken into account.
            // Negative widths are allowed and pull the following atoms back.
            if (!ok || factor == units.cend() || std::abs(value) > 100)
                return false;
            out.push_back(makeSpace(value * *factor));
            return true;
        }
        if (name == QLatin1String("mod")) {
            out.push_back(makeSpace(1.0));
            out.push_back(makeGlyph(QStringLiteral("mod"), Face::Upright, Cls::Ord));
            out.push_back(makeSpace(6 * mu));
            return true;
        }
        if (name == QLatin1String("bmod")) {
            // As a binary operator the word gets its spacing from its class, so no Space nodes are
            // added, unlike with \mod and \pmod.
            out.push_back(makeGlyph(QStringLiteral("mod"), Face::Upright, Cls::Bin));
            return true;
        }
        if (name == QLatin1String("pmod")) {
            NodePtr arg = makeNode(Kind::Group);
            // The argument is read first and put in its place last, behind the opening
            // parenthesis, the word and the small space.
            if (!parseArgument(arg->body, v))
                return false;
            out.push_back(makeSpace(1.0));
            out.push_back(makeGlyph(QStringLiteral("("), Face::Upright, Cls::Open));
            out.push_back(makeGlyph(QStringLiteral("mod"), Face::Upright, Cls::Ord));
            out.push_back(makeSpace(6 * mu));
            out.push_back(arg);
            out.push_back(makeGlyph(QStringLiteral(")"), Face::Upright, Cls::Close));
            return true;
        }
        // An unknown command fails the whole formula; it is neither skipped nor shown as text.
        return false;
    }
};

} // namespace

// The parser lives until the end of this expression, and so does the reference it holds to `tex`.
// An empty result says only that the input was not accepted, with no position or reason, while
// blank input is accepted and gives an empty body.
std::optional<Formula> parseMath(const QString& tex) { return Parser(tex).parse(); }

} // namespace math
