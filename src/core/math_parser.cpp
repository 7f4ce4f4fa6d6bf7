/*
 * Turns a string of TeX math into a list of nodes by recursive descent, or into nothing if some
 * piece is not understood. parseList runs a loop that sends scripts and primes to the attach
 * methods and the rest to parseAtom, from where commands go through the lookup tables and then to
 * parseStructure, which calls back for arguments and nested lists. The methods share one cursor,
 * pos, which only moves forward, so a piece once read is not tried a second way. A false from any
 * of them travels up to parse(), which drops the partial list. The letter variant is handed down
 * as a parameter, so it ends by itself with the argument it was given for.
 */
#include "math_parser.h"

#include "math_symbols.h"

#include <algorithm>

namespace math {

namespace {

// One object serves one parse. pos is not reset, so a second parse() after a successful one would
// begin at the end of the string and return an empty list.
class Parser {
public:
    explicit Parser(const QString& tex) : s(tex) {}

    std::optional<List> parse() {
        List out;
        if (!parseList(out, Variant::Normal, End::Input))
            return std::nullopt;
        return out;
    }

private:
    // What may close the list being read. Input accepts only the end of the string; for the other
    // three, running out of text is a failure, which is how an unclosed brace is noticed.
    enum class End { Input, Brace, Bracket, Right };
    // Deeper nesting than any real formula; keeps hostile input off the stack.
    static constexpr int maxDepth = 40;

    // Held by reference, so the string must outlive the parser. parseMath satisfies this by
    // building and using the parser in one expression.
    const QString& s;
    qsizetype pos = 0;
    // Number of parseList calls now open. The outermost list counts as one, so 39 lists can be
    // nested inside it before parseList refuses.
    int depth = 0;

    bool atEnd() const { return pos >= s.size(); }
    void skipSpace() {
        while (!atEnd() && s[pos].isSpace())
            ++pos;
    }

    // The command name after the backslash at pos: a run of letters or one other character.
    QString commandAt(qsizetype at, qsizetype* end = nullptr) const {
        // Only looks ahead and leaves pos alone. A backslash that ends the string gives an empty
        // name, and then *end is not written.
        qsizetype p = at + 1;
        if (p >= s.size())
            return {};
        if (isAsciiLetter(s[p])) {
            // Takes the whole run of letters, so \rightarrow can never be mistaken for \right
            // followed by text.
            while (p < s.size() && isAsciiLetter(s[p]))
                ++p;
        } else {
            ++p;
        }
        if (end)
            *end = p;
        const QString name = s.mid(at + 1, p - at - 1);
        // A backslash before a tab or newline gives the same name as one before a blank, so
        // lookups need just one key for it. at(0) is valid because at least one character was
        // taken above.
        return name.at(0).isSpace() ? QStringLiteral(" ") : name;
    }

    QString readCommand() {
        qsizetype end = pos;
        const QString name = commandAt(pos, &end);
        // An empty name means a lone backslash at the end. pos is moved to the end rather than
        // left on the backslash, and callers treat the empty name as a failure or pass it to a
        // lookup.
        pos = name.isEmpty() ? s.size() : end;
        return name;
    }

    bool parseList(List& out, Variant v, End end) {
        if (depth >= maxDepth)
            return false;
        ++depth;
        // The result is kept in a variable so that depth is lowered on success and failure alike;
        // every return of parseListBody passes through here.
        const bool ok = parseListBody(out, v, end);
        --depth;
        return ok;
    }

    // Reads items until the closer named by end. A '}' or ']' that closes the list is consumed,
    // but a closing \right is left for the caller. Each pass either moves pos forward or returns,
    // so the loop ends.
    bool parseListBody(List& out, Variant v, End end) {
        for (;;) {
            skipSpace();
            if (atEnd())
                return end == End::Input;
            const QChar c = s[pos];
            // A '}' is an error unless this list was opened by '{'. This catches both a stray
            // brace and one that would close a group across an open \left or \sqrt[.
            if (c == u'}') {
                if (end != End::Brace)
                    return false;
                ++pos;
                return true;
            }
            // Elsewhere ']' is an ordinary character and goes on to parseAtom. In \sqrt[{]}]{x}
            // the inner ']' is read by a Brace list, so it does not end the index.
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
            // In any other kind of list \right falls through to parseAtom, is found in no
            // structure and fails. \left( {x \right) } is therefore refused.
            if (c == u'\\' && end == End::Right && commandAt(pos) == QLatin1String("right"))
                return true;
            if (!parseAtom(out, v))
                return false;
        }
    }

    // Finds or makes the Scripts node that the next script belongs to. In x_1^2 the '_' wraps x
    // and replaces it in the list, and the '^' then finds that same node, so both scripts share
    // one base.
    static NodePtr scriptTarget(List& out) {
        if (!out.empty() && out.back()->kind == Kind::Scripts)
            return out.back();
        NodePtr n = makeNode(Kind::Scripts);
        // With nothing before it, or only a space or style switch, the script gets an empty group
        // as base, so ^2 at the start of a formula is accepted.
        if (!out.empty() && out.back()->kind != Kind::Space && out.back()->kind != Kind::StyleSwitch) {
            n->base = out.back();
            out.back() = n;
        } else {
            n->base = makeNode(Kind::Group);
            out.push_back(n);
        }
        // The wrapper takes over the class of its base, so an operator or relation is still
        // classed as one once it carries scripts.
        n->cls = n->base->cls;
        return n;
    }

    bool attachScript(List& out, bool superscript, Variant v) {
        // The argument goes into a list of its own before the target is looked up, so what is
        // inside the script cannot be confused with the base in out.
        List arg;
        if (!parseArgument(arg, v))
            return false;
        NodePtr target = scriptTarget(out);
        // x^\prime is set like x': the prime glyph is drawn for full size.
        const bool onlyPrimes = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](const NodePtr& n) {
            return n->kind == Kind::Glyph && n->text == ucs(0x2032);
        });
        if (superscript && onlyPrimes && !target->hasSup) {
            // One U+2032 per parsed prime, joined in a single glyph: x^{\prime\prime} gives a text
            // of two. primesOnly is not set here, unlike in attachPrimes.
            target->sup.push_back(makeGlyph(QString(arg.size(), QChar(0x2032)), Face::Upright, Cls::Ord));
            target->hasSup = true;
            target->leadingPrimes = true;
            return true;
        }
        if (superscript) {
            // A second superscript is an error, except after apostrophes: in x'^2 the 2 is added
            // behind the prime glyph. Clearing primesOnly then makes a further ^ or ' fail.
            if (target->hasSup && !target->primesOnly)
                return false;
            target->sup.insert(target->sup.end(), arg.begin(), arg.end());
            target->hasSup = true;
            target->primesOnly = false;
        } else {
            if (target->hasSub)
                return false;
            target->sub = std::move(arg);
            // The flag, not the list, records that a subscript was given, so x_{}_2 is refused
            // even though the first one is empty.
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
        if (target->hasSup && !target->primesOnly)
            return false;
        QString primes;
        // Uses the ready-made triple, double and single prime characters, largest first. Four
        // apostrophes give U+2034 and then U+2032; five give U+2034 and then U+2033.
        for (; count >= 3; count -= 3)
            primes += ucs(0x2034);
        if (count == 2)
            primes += ucs(0x2033);
        else if (count == 1)
            primes += ucs(0x2032);
        // Reached for input such as x'_1', where a subscript separates the primes. While
        // primesOnly holds, the prime glyph is the front of sup, so its text can simply be
        // extended.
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
        // Without braces just one token is taken: x^23 raises only the 2, and \frac12 is one over
        // two. With braces the contents go straight into out with no Group around them. One token
        // can still add several nodes, as \pmod does.
        skipSpace();
        if (atEnd())
            return false;
        const QChar c = s[pos];
        if (c == u'{') {
            ++pos;
            return parseList(out, v, End::Brace);
        }
        if (c == u'}' || c == u'^' || c == u'_' || c == u'\'')
            return false;
        return parseAtom(out, v);
    }

    // The caller must have checked that pos is not at the end, since s[pos] is read at once.
    bool parseAtom(List& out, Variant v) {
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
        // A character outside the basic plane is two QChars and must stay whole, or the table
        // lookup and the glyph would get half of it.
        const qsizetype len = (c.isHighSurrogate() && pos + 1 < s.size()) ? 2 : 1;
        const QString ch = s.mid(pos, len);
        pos += len;
        return appendCharacter(out, ch, v);
    }

    static Face letterFace(Variant v) {
        switch (v) {
        case Variant::Rm: return Face::Upright;
        case Variant::Bf: return Face::Bold;
        case Variant::Sf: return Face::Sans;
        case Variant::Tt: return Face::Mono;
        case Variant::BoldSymbol: return Face::BoldItalic;
        // These styles get a plain face because the variant is also passed to styledLetter, which
        // supplies the text of the glyph.
        case Variant::Bb:
        case Variant::Cal:
        case Variant::Frak: return Face::Upright;
        default: return Face::Italic;
        }
    }

    static Face digitFace(Variant v) {
        switch (v) {
        case Variant::Bf:
        case Variant::BoldSymbol: return Face::Bold;
        case Variant::Sf: return Face::Sans;
        case Variant::Tt: return Face::Mono;
        default: return Face::Upright;
        }
    }

    static Face symbolFace(Variant v) {
        // Only BoldSymbol affects signs, so the plus in \mathbf{a+b} keeps its normal weight while
        // the letters turn bold.
        return v == Variant::BoldSymbol ? Face::Bold : Face::Upright;
    }

    bool appendCharacter(List& out, const QString& ch, Variant v) {
        const QChar c = ch.at(0);
        if (c.unicode() < 128) {
            if (isAsciiLetter(c)) {
                out.push_back(makeGlyph(styledLetter(char(c.unicode()), v), letterFace(v), Cls::Ord));
                return true;
            }
            if (c.isDigit()) {
                // Digits are consecutive from U+1D7D8, so '2' becomes U+1D7DA. That is beyond 16
                // bits, hence ucs() rather than a QChar.
                const QString digit = v == Variant::Bb ? ucs(0x1D7D8 + (c.unicode() - '0')) : ch;
                out.push_back(makeGlyph(digit, digitFace(v), Cls::Ord));
                return true;
            }
            const Face face = symbolFace(v);
            switch (c.unicode()) {
            case '+': out.push_back(makeGlyph(ch, face, Cls::Bin)); return true;
            // The keyboard hyphen and asterisk are swapped for the real minus and asterisk
            // operator. The class depends on the character alone, so '-' is Bin in both a-b and
            // -b.
            case '-': out.push_back(makeGlyph(ucs(0x2212), face, Cls::Bin)); return true;
            case '*': out.push_back(makeGlyph(ucs(0x2217), face, Cls::Bin)); return true;
            case '=': case '<': case '>': case ':':
                out.push_back(makeGlyph(ch, face, Cls::Rel));
                return true;
            case ',': case ';': out.push_back(makeGlyph(ch, face, Cls::Punct)); return true;
            case '.': case '/': case '|': case '@':
                out.push_back(makeGlyph(ch, face, Cls::Ord));
                return true;
            case '(': case '[': out.push_back(makeGlyph(ch, face, Cls::Open)); return true;
            case ')': case ']': case '!': case '?':
                out.push_back(makeGlyph(ch, face, Cls::Close));
                return true;
            case '~': out.push_back(makeSpace(6 * mu)); return true;
            default: return false;  // & # % $ " ` and control characters
            }
        }
        // Characters typed directly, such as a relation sign, take their class from the table.
        // Those not listed become Ord, so no character beyond ASCII makes the parse fail.
        const auto known = symbolClasses().constFind(ch);
        if (known != symbolClasses().cend()) {
            out.push_back(makeGlyph(ch, Face::Upright, *known));
            return true;
        }
        // Latin letters and lowercase Greek from alpha to omega are italic; capital Greek and
        // other scripts are upright, as with the Greek commands under the normal variant. For a
        // surrogate pair c is only its first half, which is no letter, so the glyph is upright.
        const bool lowerGreek = c.unicode() >= 0x3B1 && c.unicode() <= 0x3C9;
        const bool italic = c.isLetter() && (lowerGreek || c.script() == QChar::Script_Latin);
        out.push_back(makeGlyph(ch, italic ? Face::Italic : Face::Upright, Cls::Ord));
        return true;
    }

    // Reads the one delimiter that follows \left, \right or a \big command. A '.' is accepted and
    // stored as is, and '<' and '>' become angle brackets here, although in running math they are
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
        case '(': case ')': case '[': case ']': case '|': case '/': case '.':
            glyph = c;
            return true;
        case '<': glyph = ucs(0x27E8); return true;
        case '>': glyph = ucs(0x27E9); return true;
        default: return false;
        }
    }

    // Text in the body font: \text{...} and its relatives. Spaces count here.
    bool parseText(List& out, Face face) {
        skipSpace();
        if (atEnd())
            return false;
        if (s[pos] != u'{') {
            if (s[pos] == u'\\' || s[pos] == u'}')
                return false;
            out.push_back(makeGlyph(s.mid(pos++, 1), face, Cls::Ord));
            return true;
        }
        ++pos;
        QString run;
        // Counts inner braces only, as the opening one is already consumed. In {a{b}c} the first
        // '}' finds 1 and continues, the second finds 0 and ends the text, giving "abc".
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
                if (nesting-- == 0)
                    break;
            } else if (c == u'\\') {
                const QString name = readCommand();
                // The size test is needed because contains() is also true for an empty string,
                // which is the name given by a backslash at the end of the input. Such a name
                // falls through to the final return false.
                if (name.size() == 1 && QStringLiteral("{}$%&#_").contains(name))
                    run += name;
                else if (name == QLatin1String(" ") || name == QLatin1String(",") ||
                         name == QLatin1String(";") || name == QLatin1String(":"))
                    run += u' ';
                else if (name == QLatin1String("quad"))
                    run += ucs(0x2003);
                else if (name == QLatin1String("qquad"))
                    run += ucs(0x2003) + ucs(0x2003);
                else if (name == QLatin1String("textbackslash"))
                    run += u'\\';
                else
                    return false;
            } else if (c == u'$' || c == u'^' || c == u'_' || c == u'&' || c == u'#' || c == u'%') {
                return false;
            } else if (c.isSpace()) {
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
        // At most one glyph is added, and none for \text{}. \operatorname relies on both facts.
        if (!run.isEmpty())
            out.push_back(makeGlyph(run, face, Cls::Ord));
        return true;
    }

    bool parseCommand(List& out, Variant v) {
        const QString name = readCommand();
        if (name.isEmpty())
            return false;

        // The tables are asked in turn and the first hit wins, so a name present in two of them is
        // settled by this order. Spacing must precede the one-character switch, whose default
        // rejects whatever it does not list.
        if (const auto sp = spacingCommands().constFind(name); sp != spacingCommands().cend()) {
            out.push_back(makeSpace(*sp));
            return true;
        }
        if (name.size() == 1 && !isAsciiLetter(name.at(0))) {
            switch (name.at(0).unicode()) {
            case '{': out.push_back(makeGlyph(name, Face::Upright, Cls::Open)); return true;
            case '}': out.push_back(makeGlyph(name, Face::Upright, Cls::Close)); return true;
            case '%': case '$': case '#': case '&': case '_':
                out.push_back(makeGlyph(name, Face::Upright, Cls::Ord));
                return true;
            case '|': out.push_back(makeGlyph(ucs(0x2016), Face::Upright, Cls::Ord)); return true;
            default: return false;  // line breaks and the like have no place in one line of math
            }
        }
        if (const auto g = greekLetters().constFind(name); g != greekLetters().cend()) {
            const bool upper = name.at(0).isUpper();
            Face face = upper ? Face::Upright : Face::Italic;
            if (v == Variant::BoldSymbol)
                face = upper ? Face::Bold : Face::BoldItalic;
            else if (upper && v == Variant::Bf)
                face = Face::Bold;
            out.push_back(makeGlyph(*g, face, Cls::Ord));
            return true;
        }
        if (const auto sym = symbols().constFind(name); sym != symbols().cend()) {
            out.push_back(makeGlyph(sym->glyph, symbolFace(v), sym->cls));
            return true;
        }
        if (const auto op = bigOperators().constFind(name); op != bigOperators().cend()) {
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
            if (!parseArgument(n->body, v))
                return false;
            out.push_back(n);
            return true;
        }
        // Only names that no table holds get this far, so adding a table entry called, say, "frac"
        // would hide the structure of that name.
        return parseStructure(name, out, v);
    }

    bool parseStructure(const QString& name, List& out, Variant v) {
        static const QHash<QString, Variant> variants = {
            {QStringLiteral("mathbf"), Variant::Bf},     {QStringLiteral("mathrm"), Variant::Rm},
            {QStringLiteral("mathit"), Variant::It},     {QStringLiteral("mathnormal"), Variant::Normal},
            {QStringLiteral("mathbb"), Variant::Bb},     {QStringLiteral("mathcal"), Variant::Cal},
            {QStringLiteral("mathscr"), Variant::Cal},   {QStringLiteral("mathfrak"), Variant::Frak},
            {QStringLiteral("mathsf"), Variant::Sf},     {QStringLiteral("mathtt"), Variant::Tt},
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

        if (const auto var = variants.constFind(name); var != variants.cend()) {
            NodePtr group = makeNode(Kind::Group);
            // The new variant replaces v instead of combining with it: in \mathbf{x\mathrm{y}} the
            // y is plain upright. A script after the argument is read by the outer list with the
            // outer variant.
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
        if (name == QLatin1String("frac") || name == QLatin1String("dfrac") ||
            name == QLatin1String("tfrac") || name == QLatin1String("cfrac") ||
            name == QLatin1String("binom") || name == QLatin1String("dbinom") ||
            name == QLatin1String("tbinom")) {
            NodePtr n = makeNode(Kind::Frac);
            // The first letter picks the style: d and c force display, t forces text. Plain frac
            // and binom start with neither and leave fracStyle at its default.
            if (name.startsWith(u'd') || name.startsWith(u'c'))
                n->fracStyle = int(Style::Display);
            else if (name.startsWith(u't'))
                n->fracStyle = int(Style::Text);
            if (name.endsWith(QLatin1String("binom"))) {
                n->bar = false;
                n->left = QStringLiteral("(");
                n->right = QStringLiteral(")");
            }
            // The order of the two calls is the order in the source: numerator or upper entry
            // first, then the lower one.
            if (!parseArgument(n->body, v) || !parseArgument(n->second, v))
                return false;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("sqrt")) {
            NodePtr n = makeNode(Kind::Sqrt);
            skipSpace();
            // \sqrt[3]{x} puts 3 in second and x in body. Without a bracket second stays
            // untouched.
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
            if (!readDelimiter(n->left) || !parseList(n->body, v, End::Right))
                return false;
            // parseList succeeds here only with pos on the backslash of \right, so the name can be
            // dropped unchecked. An inner \left has by then consumed its own \right, so pairs
            // match from the inside out.
            readCommand();  // the \right that ended the list
            if (!readDelimiter(n->right))
                return false;
            out.push_back(n);
            return true;
        }
        // Claims every remaining name with this prefix and fails if the size is unknown. Another
        // command starting with "big" must be handled before this point.
        if (name.startsWith(QLatin1String("big")) || name.startsWith(QLatin1String("Big"))) {
            static const QHash<QString, double> sizes = {
                {QStringLiteral("big"), 1.2}, {QStringLiteral("Big"), 1.8},
                {QStringLiteral("bigg"), 2.4}, {QStringLiteral("Bigg"), 3.0}};
            QString size = name;
            Cls cls = Cls::Ord;
            // The last letter gives the class and is cut off before the lookup: Biggr is Close
            // with size Bigg, 3.0. The size names all end in g, so the letter cannot be part of
            // one.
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
            static const QHash<QString, Style> styles = {
                {QStringLiteral("displaystyle"), Style::Display},
                {QStringLiteral("textstyle"), Style::Text},
                {QStringLiteral("scriptstyle"), Style::Script},
                {QStringLiteral("scriptscriptstyle"), Style::ScriptScript}};
            const auto it = styles.constFind(name);
            if (it == styles.cend())
                return false;
            // The switch is a marker within the list and does not enclose what follows; parsing
            // goes on in the same list.
            NodePtr n = makeNode(Kind::StyleSwitch);
            n->style = *it;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("limits") || name == QLatin1String("nolimits")) {
            // Changes the node already in the list, so the command must come right after the
            // operator. In \sum_i\limits the last node is a Scripts node and the parse fails.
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
            if (!parseArgument(script, v) || !parseArgument(n->body, v))
                return false;
            if (name == QLatin1String("underset")) {
                n->sub = std::move(script);
                n->hasSub = true;
            } else {
                n->sup = std::move(script);
                n->hasSup = true;
            }
            // A single relation or binary sign keeps its class under the decoration, so
            // \overset{a}{=} is still a relation. {=} counts as one node because parseArgument
            // adds no Group for braces.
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
            // The key is the bare command name or the single character: \not\in looks up "in" and
            // \not= looks up "=". The result is one finished glyph, so a target without an entry
            // is refused.
            const QString target = s[pos] == u'\\' ? readCommand() : QString(s[pos++]);
            const auto it = negations().constFind(target);
            if (it == negations().cend())
                return false;
            out.push_back(makeGlyph(*it, Face::Upright, Cls::Rel));
            return true;
        }
        if (name == QLatin1String("bmod")) {
            out.push_back(makeGlyph(QStringLiteral("mod"), Face::Upright, Cls::Bin));
            return true;
        }
        if (name == QLatin1String("pmod")) {
            NodePtr arg = makeNode(Kind::Group);
            // Read before anything is added, because the blank, the parenthesis and "mod" must
            // come ahead of it in out. A script after \pmod{n} attaches to the closing
            // parenthesis, the last node added.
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
        // An unknown command makes the whole formula fail instead of being skipped.
        return false;
    }
};

} // namespace

// An empty or blank string is valid and gives an empty list; nullopt is returned only when parsing
// failed.
std::optional<List> parseMath(const QString& tex)
{
    return Parser(tex).parse();
}

} // namespace math
