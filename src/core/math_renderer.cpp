#include "math_renderer.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

// The layout follows TeX's box model: every piece of a formula becomes a box
// with a width, a height above the baseline and a depth below it, and atoms
// are spaced by their class (ordinary, operator, binary, relation...). TeX's
// placement parameters were tuned for Computer Modern; they are applied here
// relative to the x-height of the font actually used, so the larger x-height
// of the serif fonts we draw with still gives clean scripts and fractions.

namespace {

enum class Cls { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };
enum class Face { Italic, Upright, Bold, BoldItalic, Sans, Mono, Text, TextBold, TextItalic };
enum class Variant { Normal, Rm, Bf, It, Bb, Cal, Frak, Sf, Tt, BoldSymbol };
enum class Style { Display, Text, Script, ScriptScript };
enum class Limits { Auto, Above, Side };
enum class Kind { Glyph, Group, Frac, Sqrt, BigOp, Scripts, LeftRight, Delim, Space, StyleSwitch, Accent, Stack };

struct Node;
using NodePtr = std::shared_ptr<Node>;
using List = std::vector<NodePtr>;

struct Node {
    Kind kind = Kind::Glyph;
    Cls cls = Cls::Ord;
    QString text;       // glyphs; operator glyph or name; accent or delimiter
    Face face = Face::Upright;
    List body;          // group, numerator, radicand, accented or stacked base
    List second;        // denominator, root index
    NodePtr base;       // the nucleus of Scripts
    List sub, sup;
    bool hasSub = false, hasSup = false;
    bool primesOnly = false;     // sup holds only primes, which may still take ^
    bool leadingPrimes = false;  // sup starts with primes (f'^2)
    QString left, right;      // LeftRight delimiters, binomial parentheses
    double amount = 0;        // Space: width in em; Delim: height in em
    Limits limits = Limits::Auto;
    bool limitsInDisplay = false;
    bool integral = false;
    bool named = false;       // an operator written as a word (lim, sin)
    bool bar = true;          // Frac: \binom has none
    int fracStyle = -1;       // -1: follows the surrounding style
    Style style = Style::Text;
};

NodePtr makeNode(Kind kind, Cls cls = Cls::Ord) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->cls = cls;
    return n;
}

NodePtr makeGlyph(const QString& text, Face face, Cls cls) {
    NodePtr n = makeNode(Kind::Glyph, cls);
    n->text = text;
    n->face = face;
    return n;
}

NodePtr makeSpace(double em) {
    NodePtr n = makeNode(Kind::Space);
    n->amount = em;
    return n;
}

QString ucs(char32_t c) { return QString::fromUcs4(&c, 1); }

constexpr double mu = 1.0 / 18.0;

// ---- Command tables ----------------------------------------------------------

struct SymbolDef {
    const char* name;
    const char* glyph;
    Cls cls;
};

const SymbolDef symbolDefs[] = {
    // binary operators
    {"pm", "±", Cls::Bin}, {"mp", "∓", Cls::Bin}, {"times", "×", Cls::Bin}, {"cdot", "⋅", Cls::Bin},
    {"div", "÷", Cls::Bin}, {"ast", "∗", Cls::Bin}, {"star", "⋆", Cls::Bin}, {"circ", "∘", Cls::Bin},
    {"bullet", "∙", Cls::Bin}, {"oplus", "⊕", Cls::Bin}, {"ominus", "⊖", Cls::Bin},
    {"otimes", "⊗", Cls::Bin}, {"oslash", "⊘", Cls::Bin}, {"odot", "⊙", Cls::Bin},
    {"wedge", "∧", Cls::Bin}, {"land", "∧", Cls::Bin}, {"vee", "∨", Cls::Bin}, {"lor", "∨", Cls::Bin},
    {"cup", "∪", Cls::Bin}, {"cap", "∩", Cls::Bin}, {"sqcup", "⊔", Cls::Bin}, {"sqcap", "⊓", Cls::Bin},
    {"setminus", "∖", Cls::Bin}, {"smallsetminus", "∖", Cls::Bin}, {"uplus", "⊎", Cls::Bin},
    {"amalg", "⨿", Cls::Bin}, {"dagger", "†", Cls::Bin}, {"ddagger", "‡", Cls::Bin},
    {"wr", "≀", Cls::Bin}, {"diamond", "⋄", Cls::Bin}, {"bigtriangleup", "△", Cls::Bin},
    {"bigtriangledown", "▽", Cls::Bin}, {"triangleleft", "◁", Cls::Bin},
    {"triangleright", "▷", Cls::Bin}, {"lhd", "⊲", Cls::Bin}, {"rhd", "⊳", Cls::Bin},
    // relations and arrows
    {"le", "≤", Cls::Rel}, {"leq", "≤", Cls::Rel}, {"ge", "≥", Cls::Rel}, {"geq", "≥", Cls::Rel},
    {"leqslant", "⩽", Cls::Rel}, {"geqslant", "⩾", Cls::Rel}, {"neq", "≠", Cls::Rel},
    {"ne", "≠", Cls::Rel}, {"approx", "≈", Cls::Rel}, {"approxeq", "≊", Cls::Rel},
    {"equiv", "≡", Cls::Rel}, {"sim", "∼", Cls::Rel}, {"simeq", "≃", Cls::Rel},
    {"cong", "≅", Cls::Rel}, {"propto", "∝", Cls::Rel}, {"ll", "≪", Cls::Rel}, {"gg", "≫", Cls::Rel},
    {"prec", "≺", Cls::Rel}, {"succ", "≻", Cls::Rel}, {"preceq", "⪯", Cls::Rel},
    {"succeq", "⪰", Cls::Rel}, {"lesssim", "≲", Cls::Rel}, {"gtrsim", "≳", Cls::Rel},
    {"nleq", "≰", Cls::Rel}, {"ngeq", "≱", Cls::Rel}, {"nless", "≮", Cls::Rel}, {"ngtr", "≯", Cls::Rel},
    {"to", "→", Cls::Rel}, {"rightarrow", "→", Cls::Rel}, {"leftarrow", "←", Cls::Rel},
    {"gets", "←", Cls::Rel}, {"Rightarrow", "⇒", Cls::Rel}, {"Leftarrow", "⇐", Cls::Rel},
    {"Leftrightarrow", "⇔", Cls::Rel}, {"leftrightarrow", "↔", Cls::Rel},
    {"iff", "⟺", Cls::Rel}, {"implies", "⟹", Cls::Rel}, {"impliedby", "⟸", Cls::Rel},
    {"mapsto", "↦", Cls::Rel}, {"longmapsto", "⟼", Cls::Rel}, {"longrightarrow", "⟶", Cls::Rel},
    {"longleftarrow", "⟵", Cls::Rel}, {"longleftrightarrow", "⟷", Cls::Rel},
    {"Longrightarrow", "⟹", Cls::Rel}, {"Longleftarrow", "⟸", Cls::Rel},
    {"Longleftrightarrow", "⟺", Cls::Rel}, {"uparrow", "↑", Cls::Rel}, {"downarrow", "↓", Cls::Rel},
    {"updownarrow", "↕", Cls::Rel}, {"Uparrow", "⇑", Cls::Rel}, {"Downarrow", "⇓", Cls::Rel},
    {"nearrow", "↗", Cls::Rel}, {"searrow", "↘", Cls::Rel}, {"swarrow", "↙", Cls::Rel},
    {"nwarrow", "↖", Cls::Rel}, {"hookrightarrow", "↪", Cls::Rel}, {"hookleftarrow", "↩", Cls::Rel},
    {"rightharpoonup", "⇀", Cls::Rel}, {"leftharpoonup", "↼", Cls::Rel},
    {"rightleftharpoons", "⇌", Cls::Rel}, {"in", "∈", Cls::Rel}, {"notin", "∉", Cls::Rel},
    {"ni", "∋", Cls::Rel}, {"owns", "∋", Cls::Rel}, {"subset", "⊂", Cls::Rel},
    {"supset", "⊃", Cls::Rel}, {"subseteq", "⊆", Cls::Rel}, {"supseteq", "⊇", Cls::Rel},
    {"subsetneq", "⊊", Cls::Rel}, {"supsetneq", "⊋", Cls::Rel}, {"nsubseteq", "⊈", Cls::Rel},
    {"sqsubseteq", "⊑", Cls::Rel}, {"sqsupseteq", "⊒", Cls::Rel}, {"perp", "⊥", Cls::Rel},
    {"parallel", "∥", Cls::Rel}, {"mid", "∣", Cls::Rel}, {"nmid", "∤", Cls::Rel},
    {"vdash", "⊢", Cls::Rel}, {"dashv", "⊣", Cls::Rel}, {"models", "⊨", Cls::Rel},
    {"asymp", "≍", Cls::Rel}, {"doteq", "≐", Cls::Rel}, {"bowtie", "⋈", Cls::Rel},
    {"coloneqq", "≔", Cls::Rel}, {"triangleq", "≜", Cls::Rel}, {"smile", "⌣", Cls::Rel},
    {"frown", "⌢", Cls::Rel},
    // ordinary symbols
    {"infty", "∞", Cls::Ord}, {"forall", "∀", Cls::Ord}, {"exists", "∃", Cls::Ord},
    {"nexists", "∄", Cls::Ord}, {"partial", "∂", Cls::Ord}, {"nabla", "∇", Cls::Ord},
    {"emptyset", "∅", Cls::Ord}, {"varnothing", "∅", Cls::Ord}, {"neg", "¬", Cls::Ord},
    {"lnot", "¬", Cls::Ord}, {"aleph", "ℵ", Cls::Ord}, {"beth", "ℶ", Cls::Ord}, {"hbar", "ℏ", Cls::Ord},
    {"hslash", "ℏ", Cls::Ord}, {"ell", "ℓ", Cls::Ord}, {"Re", "ℜ", Cls::Ord}, {"Im", "ℑ", Cls::Ord},
    {"wp", "℘", Cls::Ord}, {"angle", "∠", Cls::Ord}, {"measuredangle", "∡", Cls::Ord},
    {"triangle", "△", Cls::Ord}, {"top", "⊤", Cls::Ord}, {"bot", "⊥", Cls::Ord},
    {"prime", "′", Cls::Ord}, {"backprime", "‵", Cls::Ord}, {"vdots", "⋮", Cls::Ord},
    {"ddots", "⋱", Cls::Ord}, {"checkmark", "✓", Cls::Ord}, {"square", "□", Cls::Ord},
    {"Box", "□", Cls::Ord}, {"blacksquare", "■", Cls::Ord}, {"Diamond", "◇", Cls::Ord},
    {"lozenge", "◊", Cls::Ord}, {"clubsuit", "♣", Cls::Ord}, {"diamondsuit", "♢", Cls::Ord},
    {"heartsuit", "♡", Cls::Ord}, {"spadesuit", "♠", Cls::Ord}, {"flat", "♭", Cls::Ord},
    {"natural", "♮", Cls::Ord}, {"sharp", "♯", Cls::Ord}, {"S", "§", Cls::Ord}, {"P", "¶", Cls::Ord},
    {"surd", "√", Cls::Ord}, {"degree", "°", Cls::Ord}, {"complement", "∁", Cls::Ord},
    {"therefore", "∴", Cls::Rel}, {"because", "∵", Cls::Rel}, {"imath", "ı", Cls::Ord},
    {"jmath", "ȷ", Cls::Ord}, {"mho", "℧", Cls::Ord}, {"backslash", "\\", Cls::Ord},
    {"vert", "|", Cls::Ord}, {"Vert", "‖", Cls::Ord}, {"colon", ":", Cls::Punct},
    // fences used as plain symbols
    {"langle", "⟨", Cls::Open}, {"rangle", "⟩", Cls::Close}, {"lfloor", "⌊", Cls::Open},
    {"rfloor", "⌋", Cls::Close}, {"lceil", "⌈", Cls::Open}, {"rceil", "⌉", Cls::Close},
    {"lbrace", "{", Cls::Open}, {"rbrace", "}", Cls::Close}, {"lbrack", "[", Cls::Open},
    {"rbrack", "]", Cls::Close}, {"lvert", "|", Cls::Open}, {"rvert", "|", Cls::Close},
    {"lVert", "‖", Cls::Open}, {"rVert", "‖", Cls::Close},
    // dots
    {"ldots", "…", Cls::Inner}, {"dots", "…", Cls::Inner}, {"dotsc", "…", Cls::Inner},
    {"cdots", "⋯", Cls::Inner}, {"dotsb", "⋯", Cls::Inner}, {"dotsm", "⋯", Cls::Inner},
};

struct Symbol {
    QString glyph;
    Cls cls;
};

const QHash<QString, Symbol>& symbols() {
    static const QHash<QString, Symbol> table = [] {
        QHash<QString, Symbol> t;
        for (const SymbolDef& d : symbolDefs)
            t.insert(QString::fromLatin1(d.name), {QString::fromUtf8(d.glyph), d.cls});
        return t;
    }();
    return table;
}

// Classes of symbols typed directly as Unicode characters.
const QHash<QString, Cls>& symbolClasses() {
    static const QHash<QString, Cls> table = [] {
        QHash<QString, Cls> t;
        for (const SymbolDef& d : symbolDefs)
            t.insert(QString::fromUtf8(d.glyph), d.cls);
        return t;
    }();
    return table;
}

const QHash<QString, QString>& greekLetters() {
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> defs[] = {
            {"alpha", "α"}, {"beta", "β"}, {"gamma", "γ"}, {"delta", "δ"}, {"epsilon", "ϵ"},
            {"varepsilon", "ε"}, {"zeta", "ζ"}, {"eta", "η"}, {"theta", "θ"}, {"vartheta", "ϑ"},
            {"iota", "ι"}, {"kappa", "κ"}, {"varkappa", "ϰ"}, {"lambda", "λ"}, {"mu", "μ"},
            {"nu", "ν"}, {"xi", "ξ"}, {"omicron", "ο"}, {"pi", "π"}, {"varpi", "ϖ"}, {"rho", "ρ"},
            {"varrho", "ϱ"}, {"sigma", "σ"}, {"varsigma", "ς"}, {"tau", "τ"}, {"upsilon", "υ"},
            {"phi", "ϕ"}, {"varphi", "φ"}, {"chi", "χ"}, {"psi", "ψ"}, {"omega", "ω"},
            {"Gamma", "Γ"}, {"Delta", "Δ"}, {"Theta", "Θ"}, {"Lambda", "Λ"}, {"Xi", "Ξ"},
            {"Pi", "Π"}, {"Sigma", "Σ"}, {"Upsilon", "Υ"}, {"Phi", "Φ"}, {"Psi", "Ψ"},
            {"Omega", "Ω"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, glyph] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(glyph));
        return t;
    }();
    return table;
}

struct BigOpDef {
    QString glyph;
    bool limitsInDisplay;
    bool integral;
};

const QHash<QString, BigOpDef>& bigOperators() {
    static const QHash<QString, BigOpDef> table = [] {
        const std::tuple<const char*, const char*, bool> defs[] = {
            {"sum", "∑", false},      {"prod", "∏", false},      {"coprod", "∐", false},
            {"bigcup", "⋃", false},   {"bigcap", "⋂", false},    {"bigsqcup", "⨆", false},
            {"bigvee", "⋁", false},   {"bigwedge", "⋀", false},  {"bigoplus", "⨁", false},
            {"bigotimes", "⨂", false}, {"bigodot", "⨀", false},  {"biguplus", "⨄", false},
            {"int", "∫", true},       {"iint", "∬", true},       {"iiint", "∭", true},
            {"oint", "∮", true},      {"oiint", "∯", true},
        };
        QHash<QString, BigOpDef> t;
        for (const auto& [name, glyph, integral] : defs)
            t.insert(QString::fromLatin1(name), {QString::fromUtf8(glyph), !integral, integral});
        return t;
    }();
    return table;
}

// Operator names set upright; the flag says whether limits go below in display.
const QHash<QString, std::pair<QString, bool>>& namedOperators() {
    static const QHash<QString, std::pair<QString, bool>> table = [] {
        QHash<QString, std::pair<QString, bool>> t;
        for (const char* name : {"sin", "cos", "tan", "cot", "sec", "csc", "sinh", "cosh", "tanh",
                                 "coth", "arcsin", "arccos", "arctan", "arg", "deg", "dim", "exp",
                                 "hom", "ker", "lg", "ln", "log"})
            t.insert(QString::fromLatin1(name), {QString::fromLatin1(name), false});
        for (const char* name : {"lim", "max", "min", "sup", "inf", "det", "gcd", "Pr"})
            t.insert(QString::fromLatin1(name), {QString::fromLatin1(name), true});
        t.insert(QStringLiteral("liminf"), {QStringLiteral("lim inf"), true});
        t.insert(QStringLiteral("limsup"), {QStringLiteral("lim sup"), true});
        return t;
    }();
    return table;
}

// Accents; the marks drawn as glyphs are spacing forms, the rest are drawn.
const QHash<QString, QString>& accents() {
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> defs[] = {
            {"hat", "ˆ"},     {"check", "ˇ"},   {"tilde", "˜"},   {"acute", "´"},
            {"grave", "`"},   {"dot", "˙"},     {"ddot", "¨"},    {"breve", "˘"},
            {"bar", "¯"},     {"mathring", "˚"}, {"vec", "vec"},  {"widehat", "widehat"},
            {"widetilde", "widetilde"}, {"overline", "overline"}, {"underline", "underline"},
            {"overrightarrow", "overrightarrow"}, {"overleftarrow", "overleftarrow"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, mark] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(mark));
        return t;
    }();
    return table;
}

const QHash<QString, double>& spacingCommands() {
    static const QHash<QString, double> table = {
        {QStringLiteral(","), 3 * mu},        {QStringLiteral(":"), 4 * mu},
        {QStringLiteral(">"), 4 * mu},        {QStringLiteral(";"), 5 * mu},
        {QStringLiteral("!"), -3 * mu},       {QStringLiteral(" "), 6 * mu},
        {QStringLiteral("quad"), 1.0},        {QStringLiteral("qquad"), 2.0},
        {QStringLiteral("enspace"), 0.5},     {QStringLiteral("thinspace"), 3 * mu},
        {QStringLiteral("medspace"), 4 * mu}, {QStringLiteral("thickspace"), 5 * mu},
        {QStringLiteral("negthinspace"), -3 * mu}, {QStringLiteral("negmedspace"), -4 * mu},
        {QStringLiteral("negthickspace"), -5 * mu},
    };
    return table;
}

// Delimiters accepted after \left, \right and \big.
bool delimiterGlyph(const QString& name, QString& glyph) {
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> defs[] = {
            {"{", "{"},          {"}", "}"},          {"lbrace", "{"},    {"rbrace", "}"},
            {"lbrack", "["},     {"rbrack", "]"},     {"langle", "⟨"},    {"rangle", "⟩"},
            {"lfloor", "⌊"},     {"rfloor", "⌋"},     {"lceil", "⌈"},     {"rceil", "⌉"},
            {"|", "‖"},          {"vert", "|"},       {"Vert", "‖"},      {"lvert", "|"},
            {"rvert", "|"},      {"lVert", "‖"},      {"rVert", "‖"},     {"uparrow", "↑"},
            {"downarrow", "↓"},  {"updownarrow", "↕"}, {"Uparrow", "⇑"}, {"Downarrow", "⇓"},
            {"Updownarrow", "⇕"}, {"backslash", "\\"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, g] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(g));
        return t;
    }();
    const auto it = table.constFind(name);
    if (it == table.cend())
        return false;
    glyph = *it;
    return true;
}

// What \not turns the following relation into.
const QHash<QString, QString>& negations() {
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> defs[] = {
            {"=", "≠"},        {"<", "≮"},        {">", "≯"},        {"in", "∉"},
            {"equiv", "≢"},    {"subset", "⊄"},   {"supset", "⊅"},   {"subseteq", "⊈"},
            {"supseteq", "⊉"}, {"le", "≰"},       {"leq", "≰"},      {"ge", "≱"},
            {"geq", "≱"},      {"sim", "≁"},      {"approx", "≉"},   {"cong", "≇"},
            {"mid", "∤"},      {"parallel", "∦"}, {"ni", "∌"},       {"simeq", "≄"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, g] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(g));
        return t;
    }();
    return table;
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Letters of the alphabets with their own Unicode block; some capitals
// predate that block and live among the letterlike symbols.
QString styledLetter(char c, Variant v) {
    const bool upper = c >= 'A' && c <= 'Z';
    const int i = upper ? c - 'A' : c - 'a';
    switch (v) {
    case Variant::Bb:
        if (upper) {
            switch (c) {
            case 'C': return ucs(0x2102);
            case 'H': return ucs(0x210D);
            case 'N': return ucs(0x2115);
            case 'P': return ucs(0x2119);
            case 'Q': return ucs(0x211A);
            case 'R': return ucs(0x211D);
            case 'Z': return ucs(0x2124);
            default: return ucs(0x1D538 + i);
            }
        }
        return ucs(0x1D552 + i);
    case Variant::Cal:
        if (upper) {
            switch (c) {
            case 'B': return ucs(0x212C);
            case 'E': return ucs(0x2130);
            case 'F': return ucs(0x2131);
            case 'H': return ucs(0x210B);
            case 'I': return ucs(0x2110);
            case 'L': return ucs(0x2112);
            case 'M': return ucs(0x2133);
            case 'R': return ucs(0x211B);
            default: return ucs(0x1D49C + i);
            }
        }
        switch (c) {
        case 'e': return ucs(0x212F);
        case 'g': return ucs(0x210A);
        case 'o': return ucs(0x2134);
        default: return ucs(0x1D4B6 + i);
        }
    case Variant::Frak:
        if (upper) {
            switch (c) {
            case 'C': return ucs(0x212D);
            case 'H': return ucs(0x210C);
            case 'I': return ucs(0x2111);
            case 'R': return ucs(0x211C);
            case 'Z': return ucs(0x2128);
            default: return ucs(0x1D504 + i);
            }
        }
        return ucs(0x1D51E + i);
    default:
        return QString(QChar::fromLatin1(c));
    }
}

// ---- Parser ------------------------------------------------------------------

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
    enum class End { Input, Brace, Bracket, Right };
    // Deeper nesting than any real formula; keeps hostile input off the stack.
    static constexpr int maxDepth = 40;

    const QString& s;
    qsizetype pos = 0;
    int depth = 0;

    bool atEnd() const { return pos >= s.size(); }
    void skipSpace() {
        while (!atEnd() && s[pos].isSpace())
            ++pos;
    }

    // The command name after the backslash at pos: a run of letters or one other character.
    QString commandAt(qsizetype at, qsizetype* end = nullptr) const {
        qsizetype p = at + 1;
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
        return name.at(0).isSpace() ? QStringLiteral(" ") : name;
    }

    QString readCommand() {
        qsizetype end = pos;
        const QString name = commandAt(pos, &end);
        pos = name.isEmpty() ? s.size() : end;
        return name;
    }

    bool parseList(List& out, Variant v, End end) {
        if (depth >= maxDepth)
            return false;
        ++depth;
        const bool ok = parseListBody(out, v, end);
        --depth;
        return ok;
    }

    bool parseListBody(List& out, Variant v, End end) {
        for (;;) {
            skipSpace();
            if (atEnd())
                return end == End::Input;
            const QChar c = s[pos];
            if (c == u'}') {
                if (end != End::Brace)
                    return false;
                ++pos;
                return true;
            }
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
            if (c == u'\\' && end == End::Right && commandAt(pos) == QLatin1String("right"))
                return true;
            if (!parseAtom(out, v))
                return false;
        }
    }

    static NodePtr scriptTarget(List& out) {
        if (!out.empty() && out.back()->kind == Kind::Scripts)
            return out.back();
        NodePtr n = makeNode(Kind::Scripts);
        if (!out.empty() && out.back()->kind != Kind::Space && out.back()->kind != Kind::StyleSwitch) {
            n->base = out.back();
            out.back() = n;
        } else {
            n->base = makeNode(Kind::Group);
            out.push_back(n);
        }
        n->cls = n->base->cls;
        return n;
    }

    bool attachScript(List& out, bool superscript, Variant v) {
        List arg;
        if (!parseArgument(arg, v))
            return false;
        NodePtr target = scriptTarget(out);
        // x^\prime is set like x': the prime glyph is drawn for full size.
        const bool onlyPrimes = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](const NodePtr& n) {
            return n->kind == Kind::Glyph && n->text == ucs(0x2032);
        });
        if (superscript && onlyPrimes && !target->hasSup) {
            target->sup.push_back(makeGlyph(QString(arg.size(), QChar(0x2032)), Face::Upright, Cls::Ord));
            target->hasSup = true;
            target->leadingPrimes = true;
            return true;
        }
        if (superscript) {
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
        if (target->hasSup && !target->primesOnly)
            return false;
        QString primes;
        for (; count >= 3; count -= 3)
            primes += ucs(0x2034);
        if (count == 2)
            primes += ucs(0x2033);
        else if (count == 1)
            primes += ucs(0x2032);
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
                const QString digit = v == Variant::Bb ? ucs(0x1D7D8 + (c.unicode() - '0')) : ch;
                out.push_back(makeGlyph(digit, digitFace(v), Cls::Ord));
                return true;
            }
            const Face face = symbolFace(v);
            switch (c.unicode()) {
            case '+': out.push_back(makeGlyph(ch, face, Cls::Bin)); return true;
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
        const auto known = symbolClasses().constFind(ch);
        if (known != symbolClasses().cend()) {
            out.push_back(makeGlyph(ch, Face::Upright, *known));
            return true;
        }
        const bool lowerGreek = c.unicode() >= 0x3B1 && c.unicode() <= 0x3C9;
        const bool italic = c.isLetter() && (lowerGreek || c.script() == QChar::Script_Latin);
        out.push_back(makeGlyph(ch, italic ? Face::Italic : Face::Upright, Cls::Ord));
        return true;
    }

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
        if (!run.isEmpty())
            out.push_back(makeGlyph(run, face, Cls::Ord));
        return true;
    }

    bool parseCommand(List& out, Variant v) {
        const QString name = readCommand();
        if (name.isEmpty())
            return false;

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
            if (name.startsWith(u'd') || name.startsWith(u'c'))
                n->fracStyle = int(Style::Display);
            else if (name.startsWith(u't'))
                n->fracStyle = int(Style::Text);
            if (name.endsWith(QLatin1String("binom"))) {
                n->bar = false;
                n->left = QStringLiteral("(");
                n->right = QStringLiteral(")");
            }
            if (!parseArgument(n->body, v) || !parseArgument(n->second, v))
                return false;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("sqrt")) {
            NodePtr n = makeNode(Kind::Sqrt);
            skipSpace();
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
            readCommand();  // the \right that ended the list
            if (!readDelimiter(n->right))
                return false;
            out.push_back(n);
            return true;
        }
        if (name.startsWith(QLatin1String("big")) || name.startsWith(QLatin1String("Big"))) {
            static const QHash<QString, double> sizes = {
                {QStringLiteral("big"), 1.2}, {QStringLiteral("Big"), 1.8},
                {QStringLiteral("bigg"), 2.4}, {QStringLiteral("Bigg"), 3.0}};
            QString size = name;
            Cls cls = Cls::Ord;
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
            NodePtr n = makeNode(Kind::StyleSwitch);
            n->style = *it;
            out.push_back(n);
            return true;
        }
        if (name == QLatin1String("limits") || name == QLatin1String("nolimits")) {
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
        return false;
    }
};

// ---- Boxes -------------------------------------------------------------------

struct Item {
    enum Type { Text, Fill, Stroke };
    Type type = Text;
    QString text;
    QFont font;
    QPointF pos;          // baseline origin of the text
    double scaleY = 1;    // stretched delimiters without a drawn form
    QRectF ink;           // text ink relative to pos
    QPainterPath path;    // fills and strokes, in box coordinates
    double pen = 0;
    bool roundCap = false;
};

// Coordinates inside a box run along the baseline, y downwards as in Qt;
// h and d are distances above and below the baseline.
struct Box {
    double w = 0, h = 0, d = 0;
    double italic = 0;  // how far a slanted glyph leans past its advance
    std::vector<Item> items;

    void put(const Box& b, double x, double up) {
        for (Item it : b.items) {
            it.pos += QPointF(x, -up);
            it.path.translate(x, -up);
            items.push_back(std::move(it));
        }
    }
    void fill(const QPainterPath& path) {
        Item it;
        it.type = Item::Fill;
        it.path = path;
        items.push_back(std::move(it));
    }
    void stroke(const QPainterPath& path, double pen, bool roundCap = false) {
        Item it;
        it.type = Item::Stroke;
        it.path = path;
        it.pen = pen;
        it.roundCap = roundCap;
        items.push_back(std::move(it));
    }
    void rule(double x, double yTop, double width, double thickness) {
        QPainterPath p;
        p.addRect(QRectF(x, yTop, width, thickness));
        fill(p);
    }
};

struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    QHash<QString, QRectF> inks;
};

// Fonts, metrics and glyph outlines are the same from one formula to the next,
// so a document full of formulas measures each glyph once.
struct FontCache {
    QMutex mutex;
    QHash<QString, std::shared_ptr<FontEntry>> entries;
};

FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

class Typesetter {
public:
    Typesetter(const QFont& textFont, qreal dpr) : textFont_(textFont), probe_(1, 1, QImage::Format_ARGB32_Premultiplied) {
        dpi_ = probe_.logicalDpiY() > 0 ? probe_.logicalDpiY() : 96;
        if (textFont.pixelSize() > 0)
            basePx_ = textFont.pixelSize();
        else if (textFont.pointSizeF() > 0)
            basePx_ = textFont.pointSizeF() * dpi_ / 72.0;
        else
            basePx_ = 16;
        // A hair line is at least one device pixel, otherwise it fades to grey.
        theta_ = std::max(0.045 * basePx_, 1.0 / dpr);
    }

    Box list(const List& nodes, Style style, bool cramped) {
        struct Atom {
            Box box;
            Cls cls;
            Style style;
            bool kern;
        };
        std::vector<Atom> atoms;
        Style current = style;
        for (const NodePtr& n : nodes) {
            if (n->kind == Kind::StyleSwitch) {
                current = n->style;
                continue;
            }
            if (n->kind == Kind::Space) {
                Box kern;
                kern.w = n->amount * size(current);
                atoms.push_back({std::move(kern), Cls::Ord, current, true});
                continue;
            }
            atoms.push_back({node(*n, current, cramped), n->cls, current, false});
        }

        // A binary operator with nothing to combine on one side is set as an ordinary symbol.
        auto noOperandBefore = [](Cls c) {
            return c == Cls::Bin || c == Cls::Op || c == Cls::Rel || c == Cls::Open || c == Cls::Punct;
        };
        int prev = -1;
        for (int i = 0; i < int(atoms.size()); ++i) {
            Atom& a = atoms[i];
            if (a.kern)
                continue;
            if (a.cls == Cls::Bin && (prev < 0 || noOperandBefore(atoms[prev].cls)))
                a.cls = Cls::Ord;
            else if ((a.cls == Cls::Rel || a.cls == Cls::Close || a.cls == Cls::Punct) && prev >= 0 &&
                     atoms[prev].cls == Cls::Bin)
                atoms[prev].cls = Cls::Ord;
            prev = i;
        }
        if (prev >= 0 && atoms[prev].cls == Cls::Bin)
            atoms[prev].cls = Cls::Ord;

        Box out;
        double x = 0;
        prev = -1;
        for (int i = 0; i < int(atoms.size()); ++i) {
            const Atom& a = atoms[i];
            if (!a.kern && prev >= 0)
                x += spacing(atoms[prev].cls, a.cls, a.style);
            out.put(a.box, x, 0);
            x += a.box.w;
            out.h = std::max(out.h, a.box.h);
            out.d = std::max(out.d, a.box.d);
            if (!a.kern)
                prev = i;
        }
        out.w = x;
        if (atoms.size() == 1)
            out.italic = atoms.front().box.italic;
        return out;
    }

private:
    QFont textFont_;
    QImage probe_;  // the kind of device we paint on, for metrics that match it
    double dpi_ = 96;
    double basePx_ = 16;
    double theta_ = 1;
    std::map<qint64, std::shared_ptr<FontEntry>> fonts_;  // this formula's share of the cache

    double size(Style s) const {
        return basePx_ * (s == Style::Script ? 0.7 : s == Style::ScriptScript ? 0.5 : 1.0);
    }
    static Style scriptStyle(Style s) {
        return s == Style::Display || s == Style::Text ? Style::Script : Style::ScriptScript;
    }
    static Style fractionStyle(Style s) {
        return s == Style::Display ? Style::Text : s == Style::Text ? Style::Script : Style::ScriptScript;
    }

    FontEntry& entry(Face face, double px) {
        const qint64 key = qint64(face) * 10'000'000 + qRound64(px * 100);
        auto it = fonts_.find(key);
        if (it != fonts_.end())
            return *it->second;
        const bool textFace = face == Face::Text || face == Face::TextBold || face == Face::TextItalic;
        const QString sharedKey = QString::number(key) + u'|' + QString::number(dpi_) + u'|' +
                                  (textFace ? textFont_.toString() : QString());
        FontCache& cache = fontCache();
        if (const auto found = cache.entries.constFind(sharedKey); found != cache.entries.cend())
            return *fonts_.emplace(key, *found).first->second;
        if (cache.entries.size() > 400)
            cache.entries.clear();
        QFont f;
        switch (face) {
        case Face::Text:
        case Face::TextBold:
        case Face::TextItalic:
            f = textFont_;
            break;
        case Face::Sans:
            f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Helvetica Neue"), QStringLiteral("Arial")});
            f.setStyleHint(QFont::SansSerif);
            break;
        case Face::Mono:
            f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Menlo"), QStringLiteral("Courier New")});
            f.setStyleHint(QFont::Monospace);
            break;
        default:
            // Serifs with true italics first; the math fonts after them cover the
            // script, fraktur and double-struck letters that text serifs lack.
            f.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("STIX Two Text"),
                           QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Math TeX Gyre"),
                           QStringLiteral("STIX Two Math"), QStringLiteral("DejaVu Sans")});
            f.setStyleHint(QFont::Serif);
            break;
        }
        f.setItalic(face == Face::Italic || face == Face::BoldItalic || face == Face::TextItalic);
        f.setWeight(face == Face::Bold || face == Face::BoldItalic || face == Face::TextBold ? QFont::Bold
                                                                                               : QFont::Normal);
        f.setUnderline(false);
        f.setStrikeOut(false);
        f.setPointSizeF(px * 72.0 / dpi_);
        f.setHintingPreference(QFont::PreferNoHinting);
        auto made = std::make_shared<FontEntry>(FontEntry{f, QFontMetricsF(f, &probe_), {}});
        cache.entries.insert(sharedKey, made);
        return *fonts_.emplace(key, made).first->second;
    }

    // The exact ink of a text relative to its baseline origin. Font metrics round
    // ink bounds to whole pixels, too coarse for placing scripts and accents.
    static QRectF ink(FontEntry& e, const QString& text) {
        const auto it = e.inks.constFind(text);
        if (it != e.inks.cend())
            return *it;
        QPainterPath outline;
        outline.addText(QPointF(0, 0), e.font, text);
        return *e.inks.insert(text, outline.boundingRect());
    }

    double xHeight(Style s) {
        const double xh = -ink(entry(Face::Upright, size(s)), QStringLiteral("x")).top();
        return xh > 0 ? xh : 0.45 * size(s);
    }
    // The height of the math axis, on which fraction bars and operators centre.
    double axis(Style s) {
        const QRectF minus = ink(entry(Face::Upright, size(s)), ucs(0x2212));
        return minus.isEmpty() ? 0.25 * size(s) : -minus.center().y();
    }
    // A TeX font parameter given in Computer Modern em, for this font.
    double tex(double value, Style s) { return value * xHeight(s) / 0.431; }

    double spacing(Cls left, Cls right, Style s) const {
        // 1 thin, 2 medium, 3 thick; negative: not in script styles.
        static const int table[8][8] = {
            // Ord Op  Bin Rel Open Close Punct Inner
            {0, 1, -2, -3, 0, 0, 0, -1},      // Ord
            {1, 1, 0, -3, 0, 0, 0, -1},       // Op
            {-2, -2, 0, 0, -2, 0, 0, -2},     // Bin
            {-3, -3, 0, 0, -3, 0, 0, -3},     // Rel
            {0, 0, 0, 0, 0, 0, 0, 0},         // Open
            {0, 1, -2, -3, 0, 0, 0, -1},      // Close
            {-1, -1, 0, -1, -1, -1, -1, -1},  // Punct
            {-1, 1, -2, -3, -1, 0, -1, -1},   // Inner
        };
        int v = table[int(left)][int(right)];
        if (v < 0) {
            if (s == Style::Script || s == Style::ScriptScript)
                return 0;
            v = -v;
        }
        static const double muPerStep[] = {0, 3, 4, 5};
        return muPerStep[v] * mu * size(s);
    }

    Box glyph(const QString& text, Face face, double px) {
        FontEntry& e = entry(face, px);
        Box b;
        b.w = e.metrics.horizontalAdvance(text);
        const QRectF bounds = ink(e, text);
        if (!bounds.isEmpty()) {
            b.h = std::max(0.0, -bounds.top());
            b.d = std::max(0.0, bounds.bottom());
            if (face == Face::Italic || face == Face::BoldItalic)
                b.italic = std::max(0.0, bounds.right() - b.w);
        }
        Item it;
        it.text = text;
        it.font = e.font;
        it.ink = bounds;
        b.items.push_back(std::move(it));
        return b;
    }

    static bool isCharacter(const Node& n) {
        if (n.kind == Kind::Glyph)
            return n.face != Face::Text && n.face != Face::TextBold && n.face != Face::TextItalic &&
                   n.text.toUcs4().size() == 1;
        return n.kind == Kind::Group && n.body.size() == 1 && isCharacter(*n.body.front());
    }

    static const Node* singleGlyph(const List& nodes) {
        if (nodes.size() != 1)
            return nullptr;
        const Node& n = *nodes.front();
        if (n.kind == Kind::Group)
            return singleGlyph(n.body);
        return n.kind == Kind::Glyph && isCharacter(n) ? &n : nullptr;
    }

    Box node(const Node& n, Style s, bool cramped) {
        switch (n.kind) {
        case Kind::Glyph: {
            Box b = glyph(n.text, n.face, size(s));
            b.w += b.italic;
            return b;
        }
        case Kind::Group: return list(n.body, s, cramped);
        case Kind::Frac: return fraction(n, s, cramped);
        case Kind::Sqrt: return radical(n, s);
        case Kind::BigOp: return opBox(n, s);
        case Kind::Scripts: return scripts(n, s, cramped);
        case Kind::LeftRight: return leftRight(n, s, cramped);
        case Kind::Delim: return delimiter(n.text, n.amount * basePx_, s, true);
        case Kind::Accent: return accent(n, s);
        case Kind::Stack: {
            Box base = list(n.body, s, cramped);
            return withLimits(base, n, s, cramped);
        }
        case Kind::Space:
        case Kind::StyleSwitch: break;
        }
        return {};
    }

    Box fraction(const Node& n, Style outer, bool cramped) {
        const Style s = n.fracStyle >= 0 ? Style(n.fracStyle) : outer;
        const Style inner = fractionStyle(s);
        const Box num = list(n.body, inner, cramped);
        const Box den = list(n.second, inner, true);
        const bool display = s == Style::Display;
        const double a = axis(s), t = theta_;
        double u = tex(display ? 0.677 : 0.394, s);
        double v = tex(display ? 0.686 : 0.345, s);
        if (n.bar) {
            const double clearance = display ? 3 * t : t;
            u = std::max(u, a + t / 2 + clearance + num.d);
            v = std::max(v, den.h - (a - t / 2) + clearance);
        } else {
            const double clearance = display ? 7 * t : 3 * t;
            const double gap = (u - num.d) - (den.h - v);
            if (gap < clearance) {
                u += (clearance - gap) / 2;
                v += (clearance - gap) / 2;
            }
        }
        const double pad = 0.12 * size(outer);
        const double width = std::max(num.w, den.w);
        Box b;
        b.w = width + 2 * pad;
        b.put(num, pad + (width - num.w) / 2, u);
        b.put(den, pad + (width - den.w) / 2, -v);
        if (n.bar)
            b.rule(pad, -(a + t / 2), width, t);
        b.h = u + num.h;
        b.d = v + den.d;
        if (n.left.isEmpty())
            return b;

        const double need = std::max(tex(display ? 2.39 : 1.01, s), 2 * std::max(b.h - a, b.d + a));
        const Box l = delimiter(n.left, need, s, false);
        const Box r = delimiter(n.right, need, s, false);
        Box out;
        out.put(l, 0, 0);
        out.put(b, l.w, 0);
        out.put(r, l.w + b.w, 0);
        out.w = l.w + b.w + r.w;
        out.h = std::max({l.h, b.h, r.h});
        out.d = std::max({l.d, b.d, r.d});
        return out;
    }

    Box radical(const Node& n, Style s) {
        const Box body = list(n.body, s, true);
        const double em = size(s), t = theta_, xh = xHeight(s);
        const double clearance = t + (s == Style::Display ? xh / 4 : xh / 6);
        // Short radicands share one height so neighbouring roots line up.
        const double innerH = std::max(body.h, 1.45 * xh);
        const double top = innerH + clearance + t;    // upper edge of the overbar
        const double bottom = -std::max(body.d, 0.0) - 0.02 * em;
        const double height = top - bottom;

        const double yBar = -(top - t / 2);
        const double yBottom = -bottom;
        const double hookHeight = std::min(0.55 * em, 0.6 * height);
        const double slant = std::min(0.16 * em + 0.06 * height, 0.5 * em);

        const QPointF tickStart(0.03 * em, yBottom - 0.42 * hookHeight);
        const QPointF tickTop(0.13 * em, yBottom - 0.52 * hookHeight);
        const QPointF vertex(0.30 * em, yBottom);
        const QPointF crest(vertex.x() + slant, yBar);
        const double bodyX = crest.x() + 0.06 * em;
        const QPointF barEnd(bodyX + body.w + 0.05 * em, yBar);

        Box b;
        double shift = 0;
        Box index;
        double indexUp = 0;
        if (!n.second.empty()) {
            index = list(n.second, Style::ScriptScript, true);
            indexUp = bottom + 0.6 * height;
            // The index ends just short of the rising stroke at its height.
            const double riseX = vertex.x() + slant * (indexUp - bottom) / (top - t / 2 - bottom);
            const double indexRight = std::max(riseX - 0.08 * em, tickTop.x() + 0.05 * em);
            shift = std::max(0.0, index.w - indexRight);
            b.put(index, shift + indexRight - index.w, indexUp);
        }
        QPainterPath thin;
        thin.moveTo(tickStart + QPointF(shift, 0));
        thin.lineTo(tickTop + QPointF(shift, 0));
        b.stroke(thin, 1.2 * t);
        QPainterPath heavy;
        heavy.moveTo(tickTop + QPointF(shift, 0));
        heavy.lineTo(vertex + QPointF(shift, 0));
        b.stroke(heavy, 2.4 * t);
        QPainterPath rise;
        rise.moveTo(vertex + QPointF(shift, 0));
        rise.lineTo(crest + QPointF(shift, 0));
        rise.lineTo(barEnd + QPointF(shift, 0));
        b.stroke(rise, t);
        b.put(body, bodyX + shift, 0);
        b.w = barEnd.x() + shift + 0.04 * em;
        b.h = std::max(top, indexUp + index.h);
        b.d = std::max(body.d, -bottom);
        return b;
    }

    double opScale(const Node& n, Style s) const {
        if (s == Style::Display)
            return n.integral ? 2.0 : 1.45;
        if (s == Style::Text)
            return n.integral ? 1.35 : 1.3;
        return 1.0;
    }

    Box opBox(const Node& n, Style s) {
        if (n.named)
            return glyph(n.text, Face::Upright, size(s));
        const Box g = glyph(n.text, Face::Upright, size(s) * opScale(n, s));
        const double shift = axis(s) - (g.h - g.d) / 2;
        Box b;
        b.put(g, 0, shift);
        b.w = g.w;
        b.h = g.h + shift;
        b.d = g.d - shift;
        // Integral signs lean: the lower script tucks under the slope.
        if (n.integral)
            b.italic = 0.35 * g.w;
        return b;
    }

    bool useLimits(const Node& op, Style s) const {
        if (op.limits != Limits::Auto)
            return op.limits == Limits::Above;
        return s == Style::Display && op.limitsInDisplay;
    }

    Box withLimits(const Box& op, const Node& scripted, Style s, bool cramped) {
        const Style ss = scriptStyle(s);
        const double em = size(s);
        const Box sup = list(scripted.sup, ss, cramped);
        const Box sub = list(scripted.sub, ss, true);
        const double width = std::max({op.w, scripted.hasSup ? sup.w : 0.0, scripted.hasSub ? sub.w : 0.0});
        Box b;
        b.w = width;
        b.put(op, (width - op.w) / 2, 0);
        b.h = op.h;
        b.d = op.d;
        if (scripted.hasSup) {
            const double up = op.h + std::max(0.111 * em, 0.2 * em - sup.d) + sup.d;
            b.put(sup, (width - sup.w) / 2 + op.italic / 2, up);
            b.h = up + sup.h + 0.1 * em;
        }
        if (scripted.hasSub) {
            const double down = op.d + std::max(0.167 * em, 0.6 * em - sub.h) + sub.h;
            b.put(sub, (width - sub.w) / 2 - op.italic / 2, -down);
            b.d = down + sub.d + 0.1 * em;
        }
        return b;
    }

    Box scripts(const Node& n, Style s, bool cramped) {
        const Node& base = *n.base;
        if (base.kind == Kind::BigOp && useLimits(base, s))
            return withLimits(opBox(base, s), n, s, cramped);

        Box nucleus = node(base, s, cramped);
        const double subX = nucleus.w - nucleus.italic;
        const Style ss = scriptStyle(s);
        const double xh = xHeight(s), t = theta_;
        // Primes are set at full size after the nucleus (the prime glyph already
        // sits high); whatever else was raised follows them as a superscript.
        List raised = n.sup;
        if (n.leadingPrimes && !raised.empty()) {
            const Box primes = node(*raised.front(), s, cramped);
            nucleus.put(primes, nucleus.w, 0);
            nucleus.w += primes.w;
            nucleus.h = std::max(nucleus.h, primes.h);
            nucleus.italic = 0;
            raised.erase(raised.begin());
        }
        const bool hasSup = n.hasSup && !(n.leadingPrimes && raised.empty());
        const Box sup = list(raised, ss, cramped);
        const Box sub = list(n.sub, ss, true);

        double u = 0, v = 0;
        if (!isCharacter(base)) {
            u = nucleus.h - tex(0.386, ss);
            v = nucleus.d + tex(0.05, ss);
        }
        if (hasSup) {
            u = std::max({u, tex(cramped ? 0.289 : s == Style::Display ? 0.413 : 0.363, s), sup.d + xh / 4});
            if (n.hasSub) {
                v = std::max(v, tex(0.247, s));
                const double gap = (u - sup.d) - (sub.h - v);
                if (gap < 4 * t)
                    v += 4 * t - gap;
                const double lift = 0.8 * xh - (u - sup.d);
                if (lift > 0) {
                    u += lift;
                    v -= lift;
                }
            }
        } else if (n.hasSub) {
            v = std::max({v, tex(0.15, s), sub.h - 0.8 * xh});
        }

        Box b;
        b.put(nucleus, 0, 0);
        b.h = nucleus.h;
        b.d = nucleus.d;
        double right = nucleus.w;
        if (hasSup) {
            b.put(sup, nucleus.w, u);
            b.h = std::max(b.h, u + sup.h);
            right = std::max(right, nucleus.w + sup.w);
        }
        if (n.hasSub) {
            b.put(sub, subX, -v);
            b.d = std::max(b.d, v + sub.d);
            right = std::max(right, subX + sub.w);
        }
        b.w = right + 0.05 * size(s);
        return b;
    }

    Box leftRight(const Node& n, Style s, bool cramped) {
        const Box body = list(n.body, s, cramped);
        const double a = axis(s);
        const double half = std::max(body.h - a, body.d + a);
        // TeX's rule: cover at least 90% of the contents, and miss by no more than half an em.
        const double need = std::max(2 * half * 0.901, 2 * half - 0.5 * size(s));
        const Box l = delimiter(n.left, need, s, false);
        const Box r = delimiter(n.right, need, s, false);
        Box b;
        b.put(l, 0, 0);
        b.put(body, l.w, 0);
        b.put(r, l.w + body.w, 0);
        b.w = l.w + body.w + r.w;
        b.h = std::max({l.h, body.h, r.h});
        b.d = std::max({l.d, body.d, r.d});
        return b;
    }

    // A delimiter at least `need` tall, centred on the axis. The font's own glyph
    // serves while it is tall enough; taller ones are drawn.
    Box delimiter(const QString& d, double need, Style s, bool exact) {
        const double em = size(s);
        if (d == QLatin1String(".")) {
            Box b;
            b.w = 0.12 * em;
            return b;
        }
        Box g = glyph(d, Face::Upright, em);
        const double natural = g.h + g.d;
        if (natural <= 0)
            return g;
        if (!exact && need <= natural * 1.05)
            return g;

        const double a = axis(s);
        const double height = need;
        const double yTop = -(a + height / 2);
        const double yBottom = -(a - height / 2);
        const double yMid = -a;
        const double stem = 0.085 * em;
        const double hair = std::max(theta_, 0.045 * em);
        const ushort c = d.at(0).unicode();
        Box b;
        b.h = a + height / 2;
        b.d = height / 2 - a;

        if (c == '(' || c == ')') {
            const double bulge = std::min(0.14 * em + 0.05 * height, 0.45 * em);
            const double side = 0.07 * em;
            const double ends = side + bulge;  // x of the two tips
            const double k = height * 0.2;
            const double outerCtl = (4 * side - ends) / 3;
            const double innerCtl = (4 * (side + stem) - ends) / 3;
            QPainterPath p;
            p.moveTo(ends, yTop);
            p.cubicTo(outerCtl, yTop + k, outerCtl, yBottom - k, ends, yBottom);
            p.lineTo(ends + 0.02 * em, yBottom);
            p.cubicTo(innerCtl + 0.02 * em, yBottom - k, innerCtl + 0.02 * em, yTop + k, ends + 0.02 * em, yTop);
            p.closeSubpath();
            b.w = ends + 0.02 * em + side;
            if (c == ')')
                p = QTransform(-1, 0, 0, 1, b.w, 0).map(p);
            b.fill(p);
        } else if (c == '[' || c == ']' || c == 0x230A || c == 0x230B || c == 0x2308 || c == 0x2309) {
            const bool opens = c == '[' || c == 0x230A || c == 0x2308;
            const bool topArm = c == '[' || c == ']' || c == 0x2308 || c == 0x2309;
            const bool bottomArm = c == '[' || c == ']' || c == 0x230A || c == 0x230B;
            const double side = 0.09 * em, arm = 0.24 * em;
            b.w = side * 2 + arm;
            const double stemX = opens ? side : b.w - side - stem;
            b.rule(stemX, yTop, stem, height);
            const double armX = opens ? side : b.w - side - arm;
            if (topArm)
                b.rule(armX, yTop, arm, hair * 1.2);
            if (bottomArm)
                b.rule(armX, yBottom - hair * 1.2, arm, hair * 1.2);
        } else if (c == '{' || c == '}') {
            const double side = 0.08 * em, reach = 0.36 * em;
            const double spine = side + reach / 2;
            const double r = std::min(0.16 * em, height / 6);
            b.w = side * 2 + reach;
            QPainterPath p;
            p.moveTo(side + reach, yTop);
            p.quadTo(spine, yTop, spine, yTop + r);
            p.lineTo(spine, yMid - r);
            p.quadTo(spine, yMid, side, yMid);
            p.quadTo(spine, yMid, spine, yMid + r);
            p.lineTo(spine, yBottom - r);
            p.quadTo(spine, yBottom, side + reach, yBottom);
            if (c == '}')
                p = QTransform(-1, 0, 0, 1, b.w, 0).map(p);
            b.stroke(p, stem * 0.85, true);
        } else if (c == '|' || c == 0x2016) {
            const double side = 0.1 * em, gap = 0.12 * em, bar = stem * 0.8;
            const int bars = c == '|' ? 1 : 2;
            b.w = 2 * side + bars * bar + (bars - 1) * gap;
            for (int i = 0; i < bars; ++i)
                b.rule(side + i * (bar + gap), yTop, bar, height);
        } else if (c == 0x27E8 || c == 0x27E9) {
            const double side = 0.08 * em, reach = std::min(0.22 * em + 0.06 * height, 0.5 * em);
            b.w = 2 * side + reach;
            QPainterPath p;
            p.moveTo(side + reach, yTop);
            p.lineTo(side, yMid);
            p.lineTo(side + reach, yBottom);
            if (c == 0x27E9)
                p = QTransform(-1, 0, 0, 1, b.w, 0).map(p);
            b.stroke(p, hair * 1.3);
        } else if (c == '/' || c == '\\') {
            const double side = 0.05 * em, reach = std::min(0.3 * height, 0.8 * em);
            b.w = 2 * side + reach;
            QPainterPath p;
            p.moveTo(c == '/' ? side : side + reach, yBottom);
            p.lineTo(c == '/' ? side + reach : side, yTop);
            b.stroke(p, hair * 1.3);
        } else {
            // Arrows and anything else: the glyph stretched vertically.
            const double scale = height / natural;
            Item it = g.items.front();
            it.scaleY = scale;
            const double glyphMid = (g.h - g.d) / 2 * scale;
            it.pos = QPointF(0, -(a - glyphMid));
            it.ink = QRectF(it.ink.left(), it.ink.top() * scale, it.ink.width(), it.ink.height() * scale);
            b.items.push_back(it);
            b.w = g.w;
        }
        return b;
    }

    Box accent(const Node& n, Style s) {
        const Box body = list(n.body, s, true);
        const double em = size(s), t = theta_, xh = xHeight(s);
        const Node* letter = singleGlyph(n.body);
        const bool slanted = letter && (letter->face == Face::Italic || letter->face == Face::BoldItalic);
        const double inkW = body.w - body.italic;
        // On a slanted letter the mark follows the slope to the letter's top.
        const double centre = inkW / 2 + (slanted ? 0.1 * body.h : 0);
        const double baseTop = std::max(body.h, xh);
        const double gap = 0.06 * em;
        const QString& mark = n.text;

        Box b;
        b.put(body, 0, 0);
        b.w = body.w;
        b.h = body.h;
        b.d = body.d;
        b.italic = body.italic;

        if (mark == QLatin1String("overline")) {
            b.rule(0, -(body.h + 4 * t), body.w, t);
            b.h = body.h + 5 * t;
        } else if (mark == QLatin1String("underline")) {
            b.rule(0, body.d + 3 * t, body.w, t);
            b.d = body.d + 5 * t;
        } else if (mark == QLatin1String("vec") || mark == QLatin1String("overrightarrow") ||
                   mark == QLatin1String("overleftarrow")) {
            const bool wide = mark != QLatin1String("vec");
            const double width = wide ? std::max(inkW, 0.5 * em) : 0.42 * em;
            const double x0 = wide ? (inkW - width) / 2 : centre - width / 2;
            const double head = 0.11 * em;
            const double y = -(baseTop + gap + head * 0.7);
            const bool rightwards = mark != QLatin1String("overleftarrow");
            const double tip = rightwards ? x0 + width : x0;
            const double back = rightwards ? -head * 1.2 : head * 1.2;
            QPainterPath p;
            p.moveTo(x0, y);
            p.lineTo(x0 + width, y);
            p.moveTo(tip + back, y - head * 0.75);
            p.lineTo(tip, y);
            p.lineTo(tip + back, y + head * 0.75);
            b.stroke(p, t * 1.15);
            b.h = -y + head;
        } else if (mark == QLatin1String("widehat") || mark == QLatin1String("widetilde")) {
            const double width = std::max(inkW * 1.05, 0.45 * em);
            const double x0 = centre - width / 2;
            const double rise = std::min(0.12 * em + 0.04 * width, 0.3 * em);
            const double y = -(baseTop + gap);
            QPainterPath p;
            if (mark == QLatin1String("widehat")) {
                p.moveTo(x0, y);
                p.lineTo(x0 + width / 2, y - rise);
                p.lineTo(x0 + width, y);
            } else {
                p.moveTo(x0, y - rise * 0.3);
                p.cubicTo(x0 + width * 0.3, y - rise * 1.2, x0 + width * 0.7, y + rise * 0.6, x0 + width,
                          y - rise * 0.7);
            }
            b.stroke(p, t * 1.3);
            b.h = -y + rise + t;
        } else {
            const QRectF markInk = ink(entry(Face::Upright, em), mark);
            if (markInk.isEmpty())
                return b;
            const Box g = glyph(mark, Face::Upright, em);
            const double up = baseTop + gap + markInk.bottom();
            b.put(g, centre - markInk.center().x(), up);
            b.h = std::max(b.h, up - markInk.top());
        }
        return b;
    }
};

} // namespace

std::optional<MathImage> renderMath(const QString& tex, bool displayMode, const QFont& font,
                                    const QColor& color, qreal devicePixelRatio) {
    // Wider or taller than any sensible formula: likely runaway input.
    constexpr int maxPixels = 16000;
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;

    const std::optional<List> nodes = Parser(tex).parse();
    if (!nodes || nodes->empty())
        return std::nullopt;

    QMutexLocker lock(&fontCache().mutex);
    Typesetter typesetter(font, dpr);
    const Box box = typesetter.list(*nodes, displayMode ? Style::Display : Style::Text, false);

    QRectF bounds(0, -box.h, box.w, box.h + box.d);
    bool inked = false;
    for (const Item& it : box.items) {
        QRectF ink;
        if (it.type == Item::Text)
            ink = it.ink.translated(it.pos);
        else
            ink = it.path.boundingRect().adjusted(-it.pen / 2, -it.pen / 2, it.pen / 2, it.pen / 2);
        if (ink.isEmpty() && it.type != Item::Stroke)
            continue;
        inked = true;
        bounds |= ink;
    }
    if (!inked)
        return std::nullopt;

    // A pixel of margin keeps anti-aliased edges inside the image.
    bounds.adjust(-1, -1, 1, 1);
    const double left = std::floor(bounds.left() * dpr) / dpr;
    const double top = std::floor(bounds.top() * dpr) / dpr;
    const int width = int(std::ceil((bounds.right() - left) * dpr));
    const int height = int(std::ceil((bounds.bottom() - top) * dpr));
    if (width <= 0 || height <= 0 || width > maxPixels || height > maxPixels)
        return std::nullopt;

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.translate(-left, -top);
        p.setPen(color);
        for (const Item& it : box.items) {
            switch (it.type) {
            case Item::Text:
                p.setFont(it.font);
                if (it.scaleY != 1) {
                    p.save();
                    p.translate(it.pos);
                    p.scale(1, it.scaleY);
                    p.drawText(QPointF(0, 0), it.text);
                    p.restore();
                } else {
                    p.drawText(it.pos, it.text);
                }
                break;
            case Item::Fill:
                p.fillPath(it.path, color);
                break;
            case Item::Stroke:
                p.strokePath(it.path, QPen(color, it.pen, Qt::SolidLine, it.roundCap ? Qt::RoundCap : Qt::FlatCap,
                                           it.roundCap ? Qt::RoundJoin : Qt::MiterJoin));
                break;
            }
        }
    }

    MathImage result;
    result.image = image;
    result.logicalSize = QSizeF(width / dpr, height / dpr);
    result.baseline = -top;
    return result;
}
