/*
 * Turns TeX command names, written without their backslash, into glyphs, classes, widths and
 * flags, and ASCII letters into their styled Unicode forms. Each table is a function-local static
 * filled by its first call and handed out by const reference; C++ runs such an initialiser once
 * even when threads race for it, so later lookups need no lock. The rows of symbolDefs feed two
 * tables, one keyed by name and one by glyph, so an edit there changes both. The other functions
 * keep lists of their own, and a command that belongs in several tables must be listed in each.
 * Lookups are case-sensitive.
 */
#include "math_symbols.h"

#include <tuple>

namespace math {

namespace {

// One row of the symbol list. Names and glyphs stay plain pointers to literals, so no QString is
// made until a table is first asked for.
struct SymbolDef {
    // ASCII, and case matters: "rightarrow" is → while "Rightarrow" is ⇒.
    const char* name;
    // UTF-8 and often several bytes long, so it must be decoded as UTF-8 and not byte by byte.
    const char* glyph;
    // The class belongs to the command and not to the glyph: "|" is Ord as \vert, Open as \lvert
    // and Close as \rvert.
    Cls cls;
};

// Names have to be unique, since a repeated one would replace the earlier row in symbols(). Glyphs
// may repeat, but then the order of the rows counts: symbolClasses() keeps the class of the last
// row that has the glyph. Moving rows, or appending an alias with another class, can therefore
// change how a directly typed character is classed even though every command still gives the same
// result.
const SymbolDef symbolDefs[] = {
    // binary operators
    {"pm", "±", Cls::Bin},
    {"mp", "∓", Cls::Bin},
    {"times", "×", Cls::Bin},
    {"cdot", "⋅", Cls::Bin},
    {"div", "÷", Cls::Bin},
    {"ast", "∗", Cls::Bin},
    {"star", "⋆", Cls::Bin},
    {"circ", "∘", Cls::Bin},
    {"bullet", "∙", Cls::Bin},
    {"oplus", "⊕", Cls::Bin},
    {"ominus", "⊖", Cls::Bin},
    {"otimes", "⊗", Cls::Bin},
    {"oslash", "⊘", Cls::Bin},
    {"odot", "⊙", Cls::Bin},
    {"wedge", "∧", Cls::Bin},
    {"land", "∧", Cls::Bin},
    {"vee", "∨", Cls::Bin},
    {"lor", "∨", Cls::Bin},
    {"cup", "∪", Cls::Bin},
    {"cap", "∩", Cls::Bin},
    {"sqcup", "⊔", Cls::Bin},
    {"sqcap", "⊓", Cls::Bin},
    {"setminus", "∖", Cls::Bin},
    {"smallsetminus", "∖", Cls::Bin},
    {"uplus", "⊎", Cls::Bin},
    {"amalg", "⨿", Cls::Bin},
    {"dagger", "†", Cls::Bin},
    {"ddagger", "‡", Cls::Bin},
    {"wr", "≀", Cls::Bin},
    {"diamond", "⋄", Cls::Bin},
    {"bigtriangleup", "△", Cls::Bin},
    {"bigtriangledown", "▽", Cls::Bin},
    {"triangleleft", "◁", Cls::Bin},
    {"triangleright", "▷", Cls::Bin},
    {"lhd", "⊲", Cls::Bin},
    {"rhd", "⊳", Cls::Bin},
    // relations and arrows
    {"le", "≤", Cls::Rel},
    {"leq", "≤", Cls::Rel},
    {"ge", "≥", Cls::Rel},
    {"geq", "≥", Cls::Rel},
    {"leqslant", "⩽", Cls::Rel},
    {"geqslant", "⩾", Cls::Rel},
    {"neq", "≠", Cls::Rel},
    {"ne", "≠", Cls::Rel},
    {"approx", "≈", Cls::Rel},
    {"approxeq", "≊", Cls::Rel},
    {"equiv", "≡", Cls::Rel},
    {"sim", "∼", Cls::Rel},
    {"simeq", "≃", Cls::Rel},
    {"cong", "≅", Cls::Rel},
    {"propto", "∝", Cls::Rel},
    {"ll", "≪", Cls::Rel},
    {"gg", "≫", Cls::Rel},
    {"prec", "≺", Cls::Rel},
    {"succ", "≻", Cls::Rel},
    {"preceq", "⪯", Cls::Rel},
    {"succeq", "⪰", Cls::Rel},
    {"lesssim", "≲", Cls::Rel},
    {"gtrsim", "≳", Cls::Rel},
    {"nleq", "≰", Cls::Rel},
    {"ngeq", "≱", Cls::Rel},
    {"nless", "≮", Cls::Rel},
    {"ngtr", "≯", Cls::Rel},
    {"to", "→", Cls::Rel},
    {"rightarrow", "→", Cls::Rel},
    {"leftarrow", "←", Cls::Rel},
    {"gets", "←", Cls::Rel},
    {"Rightarrow", "⇒", Cls::Rel},
    {"Leftarrow", "⇐", Cls::Rel},
    {"Leftrightarrow", "⇔", Cls::Rel},
    {"leftrightarrow", "↔", Cls::Rel},
    {"iff", "⟺", Cls::Rel},
    {"implies", "⟹", Cls::Rel},
    {"impliedby", "⟸", Cls::Rel},
    {"mapsto", "↦", Cls::Rel},
    {"longmapsto", "⟼", Cls::Rel},
    {"longrightarrow", "⟶", Cls::Rel},
    {"longleftarrow", "⟵", Cls::Rel},
    {"longleftrightarrow", "⟷", Cls::Rel},
    {"Longrightarrow", "⟹", Cls::Rel},
    {"Longleftarrow", "⟸", Cls::Rel},
    {"Longleftrightarrow", "⟺", Cls::Rel},
    {"uparrow", "↑", Cls::Rel},
    {"downarrow", "↓", Cls::Rel},
    {"updownarrow", "↕", Cls::Rel},
    {"Uparrow", "⇑", Cls::Rel},
    {"Downarrow", "⇓", Cls::Rel},
    {"nearrow", "↗", Cls::Rel},
    {"searrow", "↘", Cls::Rel},
    {"swarrow", "↙", Cls::Rel},
    {"nwarrow", "↖", Cls::Rel},
    {"hookrightarrow", "↪", Cls::Rel},
    {"hookleftarrow", "↩", Cls::Rel},
    {"rightharpoonup", "⇀", Cls::Rel},
    {"leftharpoonup", "↼", Cls::Rel},
    {"rightleftharpoons", "⇌", Cls::Rel},
    {"in", "∈", Cls::Rel},
    {"notin", "∉", Cls::Rel},
    {"ni", "∋", Cls::Rel},
    {"owns", "∋", Cls::Rel},
    {"subset", "⊂", Cls::Rel},
    {"supset", "⊃", Cls::Rel},
    {"subseteq", "⊆", Cls::Rel},
    {"supseteq", "⊇", Cls::Rel},
    {"subsetneq", "⊊", Cls::Rel},
    {"supsetneq", "⊋", Cls::Rel},
    {"nsubseteq", "⊈", Cls::Rel},
    {"sqsubseteq", "⊑", Cls::Rel},
    {"sqsupseteq", "⊒", Cls::Rel},
    {"perp", "⊥", Cls::Rel},
    {"parallel", "∥", Cls::Rel},
    {"mid", "∣", Cls::Rel},
    {"nmid", "∤", Cls::Rel},
    {"vdash", "⊢", Cls::Rel},
    {"dashv", "⊣", Cls::Rel},
    {"models", "⊨", Cls::Rel},
    {"asymp", "≍", Cls::Rel},
    {"doteq", "≐", Cls::Rel},
    {"bowtie", "⋈", Cls::Rel},
    {"coloneqq", "≔", Cls::Rel},
    {"triangleq", "≜", Cls::Rel},
    {"smile", "⌣", Cls::Rel},
    {"frown", "⌢", Cls::Rel},
    // ordinary symbols
    {"infty", "∞", Cls::Ord},
    {"forall", "∀", Cls::Ord},
    {"exists", "∃", Cls::Ord},
    {"nexists", "∄", Cls::Ord},
    {"partial", "∂", Cls::Ord},
    {"nabla", "∇", Cls::Ord},
    {"emptyset", "∅", Cls::Ord},
    {"varnothing", "∅", Cls::Ord},
    {"neg", "¬", Cls::Ord},
    {"lnot", "¬", Cls::Ord},
    {"aleph", "ℵ", Cls::Ord},
    {"beth", "ℶ", Cls::Ord},
    {"hbar", "ℏ", Cls::Ord},
    {"hslash", "ℏ", Cls::Ord},
    {"ell", "ℓ", Cls::Ord},
    {"Re", "ℜ", Cls::Ord},
    {"Im", "ℑ", Cls::Ord},
    {"wp", "℘", Cls::Ord},
    {"angle", "∠", Cls::Ord},
    {"measuredangle", "∡", Cls::Ord},
    {"triangle", "△", Cls::Ord},
    {"top", "⊤", Cls::Ord},
    {"bot", "⊥", Cls::Ord},
    {"prime", "′", Cls::Ord},
    {"backprime", "‵", Cls::Ord},
    {"vdots", "⋮", Cls::Ord},
    {"ddots", "⋱", Cls::Ord},
    {"checkmark", "✓", Cls::Ord},
    {"square", "□", Cls::Ord},
    {"Box", "□", Cls::Ord},
    {"blacksquare", "■", Cls::Ord},
    {"Diamond", "◇", Cls::Ord},
    {"lozenge", "◊", Cls::Ord},
    {"clubsuit", "♣", Cls::Ord},
    {"diamondsuit", "♢", Cls::Ord},
    {"heartsuit", "♡", Cls::Ord},
    {"spadesuit", "♠", Cls::Ord},
    {"flat", "♭", Cls::Ord},
    {"natural", "♮", Cls::Ord},
    {"sharp", "♯", Cls::Ord},
    {"S", "§", Cls::Ord},
    {"P", "¶", Cls::Ord},
    {"surd", "√", Cls::Ord},
    {"degree", "°", Cls::Ord},
    {"complement", "∁", Cls::Ord},
    {"therefore", "∴", Cls::Rel},
    {"because", "∵", Cls::Rel},
    {"imath", "ı", Cls::Ord},
    {"jmath", "ȷ", Cls::Ord},
    {"mho", "℧", Cls::Ord},
    {"backslash", "\\", Cls::Ord},
    {"vert", "|", Cls::Ord},
    {"Vert", "‖", Cls::Ord},
    {"colon", ":", Cls::Punct},
    // fences used as plain symbols
    {"langle", "⟨", Cls::Open},
    {"rangle", "⟩", Cls::Close},
    {"lfloor", "⌊", Cls::Open},
    {"rfloor", "⌋", Cls::Close},
    {"lceil", "⌈", Cls::Open},
    {"rceil", "⌉", Cls::Close},
    {"lbrace", "{", Cls::Open},
    {"rbrace", "}", Cls::Close},
    {"lbrack", "[", Cls::Open},
    {"rbrack", "]", Cls::Close},
    {"lvert", "|", Cls::Open},
    {"rvert", "|", Cls::Close},
    {"lVert", "‖", Cls::Open},
    {"rVert", "‖", Cls::Close},
    // dots
    {"ldots", "…", Cls::Inner},
    {"dots", "…", Cls::Inner},
    {"dotsc", "…", Cls::Inner},
    {"cdots", "⋯", Cls::Inner},
    {"dotsb", "⋯", Cls::Inner},
    {"dotsm", "⋯", Cls::Inner},
    {"hdots", "…", Cls::Inner},
    {"dotsi", "⋯", Cls::Inner},
    {"dotso", "…", Cls::Inner},
    {"cdotp", "⋅", Cls::Punct},
    {"ldotp", ".", Cls::Punct},
    {"lparen", "(", Cls::Open},
    {"rparen", ")", Cls::Close},
    {"nsim", "≁", Cls::Rel},
    {"ncong", "≇", Cls::Rel},
    {"nparallel", "∦", Cls::Rel},
    {"leftrightarrows", "⇆", Cls::Rel},
    {"rightleftarrows", "⇄", Cls::Rel},
    {"Lleftarrow", "⇚", Cls::Rel},
    {"Rrightarrow", "⇛", Cls::Rel},
    {"twoheadrightarrow", "↠", Cls::Rel},
    {"rightsquigarrow", "⇝", Cls::Rel},
    {"leadsto", "⇝", Cls::Rel},
    {"lll", "⋘", Cls::Rel},
    {"ggg", "⋙", Cls::Rel},
    {"vDash", "⊨", Cls::Rel},
    {"Vdash", "⊩", Cls::Rel},
    {"eqqcolon", "≕", Cls::Rel},
    {"Colon", "∷", Cls::Rel},
    {"dashrightarrow", "⇢", Cls::Rel},
    {"circledast", "⊛", Cls::Bin},
    {"boxplus", "⊞", Cls::Bin},
    {"boxtimes", "⊠", Cls::Bin},
    {"ltimes", "⋉", Cls::Bin},
    {"rtimes", "⋊", Cls::Bin},
    {"intercal", "⊺", Cls::Bin},
    {"varpropto", "∝", Cls::Rel},
    {"eth", "ð", Cls::Ord},
    {"Finv", "Ⅎ", Cls::Ord},
    {"Game", "⅁", Cls::Ord},
    {"bigstar", "★", Cls::Ord},
};

} // namespace

// Looks up a symbol by command name. Both the glyph and the class come from the same row, so
// aliases such as \le and \leq are separate entries with equal values.
const QHash<QString, Symbol>& symbols() {
    static const QHash<QString, Symbol> table = [] {
        QHash<QString, Symbol> t;
        // The name is plain ASCII and can be read as Latin-1, but the glyph cannot: "±" is the two
        // bytes C2 B1, which Latin-1 would turn into the two characters "Â±".
        for (const SymbolDef& d : symbolDefs)
            t.insert(QString::fromLatin1(d.name), {QString::fromUtf8(d.glyph), d.cls});
        return t;
    }();
    return table;
}

// Classes of symbols typed directly as Unicode characters.
const QHash<QString, Cls>& symbolClasses() {
    // Inverts the list: the glyph becomes the key and the command name is dropped. Glyphs found
    // only in the other tables, such as Greek letters or ∑, have no entry here.
    static const QHash<QString, Cls> table = [] {
        QHash<QString, Cls> t;
        // QHash::insert overwrites an existing key, so the last row wins. △ is first stored as Bin
        // by \bigtriangleup and then as Ord by \triangle, and so ends up as Ord.
        for (const SymbolDef& d : symbolDefs)
            t.insert(QString::fromUtf8(d.glyph), d.cls);
        return t;
    }();
    return table;
}

// Greek letters carry no class, which is why they are kept out of symbolDefs. Capitals that look
// like Latin ones, such as Alpha or Beta, have no entry, as in classic TeX.
const QHash<QString, QString>& greekLetters() {
    static const QHash<QString, QString> table = [] {
        // The plain and "var" names follow the shapes TeX gives them, not the Unicode names:
        // \epsilon is the lunate ϵ and \varepsilon is ε, \phi is the stroked ϕ and \varphi is φ.
        // Swapping a pair to match the Unicode names would change how existing formulas look.
        const std::pair<const char*, const char*> defs[] = {
            {"alpha", "α"},      {"beta", "β"},   {"gamma", "γ"},    {"delta", "δ"},    {"epsilon", "ϵ"},
            {"varepsilon", "ε"}, {"zeta", "ζ"},   {"eta", "η"},      {"theta", "θ"},    {"vartheta", "ϑ"},
            {"iota", "ι"},       {"kappa", "κ"},  {"varkappa", "ϰ"}, {"lambda", "λ"},   {"mu", "μ"},
            {"nu", "ν"},         {"xi", "ξ"},     {"omicron", "ο"},  {"pi", "π"},       {"varpi", "ϖ"},
            {"rho", "ρ"},        {"varrho", "ϱ"}, {"sigma", "σ"},    {"varsigma", "ς"}, {"tau", "τ"},
            {"upsilon", "υ"},    {"phi", "ϕ"},    {"varphi", "φ"},   {"chi", "χ"},      {"psi", "ψ"},
            {"omega", "ω"},      {"Gamma", "Γ"},  {"Delta", "Δ"},    {"Theta", "Θ"},    {"Lambda", "Λ"},
            {"Xi", "Ξ"},         {"Pi", "Π"},     {"Sigma", "Σ"},    {"Upsilon", "Υ"},  {"Phi", "Φ"},
            {"Psi", "Ψ"},        {"Omega", "Ω"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, glyph] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(glyph));
        return t;
    }();
    return table;
}

// Large operators, kept apart from symbolDefs because they need two flags instead of a class.
const QHash<QString, BigOpDef>& bigOperators() {
    static const QHash<QString, BigOpDef> table = [] {
        // The bool marks integrals. It is the only thing that separates the two groups, so a new
        // operator needs just its name, its glyph and this flag.
        const std::tuple<const char*, const char*, bool> defs[] = {
            {"sum", "∑", false},      {"prod", "∏", false},      {"coprod", "∐", false},  {"bigcup", "⋃", false},
            {"bigcap", "⋂", false},   {"bigsqcup", "⨆", false},  {"bigvee", "⋁", false},  {"bigwedge", "⋀", false},
            {"bigoplus", "⨁", false}, {"bigotimes", "⨂", false}, {"bigodot", "⨀", false}, {"biguplus", "⨄", false},
            {"int", "∫", true},       {"iint", "∬", true},       {"iiint", "∭", true},    {"oint", "∮", true},
            {"oiint", "∯", true},
        };
        QHash<QString, BigOpDef> t;
        // The one flag fills two opposite fields: \sum becomes {∑, true, false} and \int becomes
        // {∫, false, true}. An operator for which both fields should be equal cannot be written in
        // this list.
        for (const auto& [name, glyph, integral] : defs)
            t.insert(QString::fromLatin1(name), {QString::fromUtf8(glyph), !integral, integral});
        return t;
    }();
    return table;
}

// Operator names set upright; the flag says whether limits go below in display.
const QHash<QString, std::pair<QString, bool>>& namedOperators() {
    // The key is the command and the first value is the text to set. They are equal except for
    // \liminf and \limsup, so use the value for display and not the key.
    static const QHash<QString, std::pair<QString, bool>> table = [] {
        QHash<QString, std::pair<QString, bool>> t;
        // These keep their scripts at the side even in display style, hence the false flag.
        for (const char* name :
             {"sin",    "cos",    "tan", "cot", "sec", "csc", "sinh", "cosh", "tanh", "coth", "arcsin",
              "arccos", "arctan", "arg", "deg", "dim", "exp", "hom",  "ker",  "lg",   "ln",   "log"})
            t.insert(QString::fromLatin1(name), {QString::fromLatin1(name), false});
        // These take a subscript underneath in display style, as in a limit with its variable
        // below, hence the true flag.
        for (const char* name : {"lim", "max", "min", "sup", "inf", "det", "gcd", "Pr"})
            t.insert(QString::fromLatin1(name), {QString::fromLatin1(name), true});
        // Added outside the loops because the text has a space that the command name lacks.
        t.insert(QStringLiteral("liminf"), {QStringLiteral("lim inf"), true});
        t.insert(QStringLiteral("limsup"), {QStringLiteral("lim sup"), true});
        return t;
    }();
    return table;
}

// Accents; the marks drawn as glyphs are spacing forms, the rest are drawn.
const QHash<QString, QString>& accents() {
    // A value is one of two things: the mark itself, or, for accents that are drawn, the command's
    // own name as a keyword. So \hat gives "ˆ" but \vec gives "vec". Code that reads the table has
    // to tell the two apart before treating a value as text.
    static const QHash<QString, QString> table = [] {
        // \check and \widecheck share the mark ˇ, so the value alone does not tell which of them
        // was used; the name does.
        const std::pair<const char*, const char*> defs[] = {
            {"hat", "ˆ"},
            {"check", "ˇ"},
            {"tilde", "˜"},
            {"acute", "´"},
            {"grave", "`"},
            {"dot", "˙"},
            {"ddot", "¨"},
            {"breve", "˘"},
            {"bar", "¯"},
            {"mathring", "˚"},
            {"vec", "vec"},
            {"widehat", "widehat"},
            {"widetilde", "widetilde"},
            {"overline", "overline"},
            {"underline", "underline"},
            {"overrightarrow", "overrightarrow"},
            {"overleftarrow", "overleftarrow"},
            {"overleftrightarrow", "overleftrightarrow"},
            {"overbrace", "overbrace"},
            {"underbrace", "underbrace"},
            {"widecheck", "ˇ"},
            {"dddot", "⃛"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, mark] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(mark));
        return t;
    }();
    return table;
}

// Widths are in ems: \quad, which is one em in TeX, is 1.0. The math units are scaled by mu to the
// same measure.
const QHash<QString, double>& spacingCommands() {
    // Punctuation keys are the control symbols \, \: \> \; and \!, and the key with a single blank
    // is a backslash followed by a space. Negative widths pull the neighbours together, so a sum
    // of widths can fall below zero.
    static const QHash<QString, double> table = {
        {QStringLiteral(","), 3 * mu},
        {QStringLiteral(":"), 4 * mu},
        {QStringLiteral(">"), 4 * mu},
        {QStringLiteral(";"), 5 * mu},
        {QStringLiteral("!"), -3 * mu},
        {QStringLiteral(" "), 6 * mu},
        {QStringLiteral("quad"), 1.0},
        {QStringLiteral("qquad"), 2.0},
        {QStringLiteral("enspace"), 0.5},
        {QStringLiteral("thinspace"), 3 * mu},
        {QStringLiteral("medspace"), 4 * mu},
        {QStringLiteral("thickspace"), 5 * mu},
        {QStringLiteral("negthinspace"), -3 * mu},
        {QStringLiteral("negmedspace"), -4 * mu},
        {QStringLiteral("negthickspace"), -5 * mu},
    };
    return table;
}

// Delimiters accepted after \left, \right and \big.
bool delimiterGlyph(const QString& name, QString& glyph) {
    // Keys are command names, not typed characters, and the bar shows the difference: "|" stands
    // for \| and gives ‖, while the single bar is reached through "vert". Characters typed without
    // a backslash, such as "(", have no entry and make the function return false. The list is
    // independent of symbolDefs; \Updownarrow, for one, appears only here.
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> defs[] = {
            {"{", "{"},          {"}", "}"},           {"lbrace", "{"},  {"rbrace", "}"},    {"lbrack", "["},
            {"rbrack", "]"},     {"langle", "⟨"},      {"rangle", "⟩"},  {"lfloor", "⌊"},    {"rfloor", "⌋"},
            {"lceil", "⌈"},      {"rceil", "⌉"},       {"|", "‖"},       {"vert", "|"},      {"Vert", "‖"},
            {"lvert", "|"},      {"rvert", "|"},       {"lVert", "‖"},   {"rVert", "‖"},     {"uparrow", "↑"},
            {"downarrow", "↓"},  {"updownarrow", "↕"}, {"Uparrow", "⇑"}, {"Downarrow", "⇓"}, {"Updownarrow", "⇕"},
            {"backslash", "\\"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, g] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(g));
        return t;
    }();
    // One search serves both the test and the value.
    const auto it = table.constFind(name);
    if (it == table.cend())
        return false;
    // Written only on success, so after a false return the caller's string still holds what it
    // held before.
    glyph = *it;
    return true;
}

// What \not turns the following relation into.
const QHash<QString, QString>& negations() {
    // Keys mix typed characters ("=", "<", ">") with command names ("in", "equiv"). Aliases are
    // not resolved, so \le and \leq each need a row. Some results, such as ≢, do not occur in
    // symbolDefs and so have no class in symbolClasses().
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> defs[] = {
            {"=", "≠"},      {"<", "≮"},      {">", "≯"},        {"in", "∉"},       {"equiv", "≢"},
            {"subset", "⊄"}, {"supset", "⊅"}, {"subseteq", "⊈"}, {"supseteq", "⊉"}, {"le", "≰"},
            {"leq", "≰"},    {"ge", "≱"},     {"geq", "≱"},      {"sim", "≁"},      {"approx", "≉"},
            {"cong", "≇"},   {"mid", "∤"},    {"parallel", "∦"}, {"ni", "∌"},       {"simeq", "≄"},
        };
        QHash<QString, QString> t;
        for (const auto& [name, g] : defs)
            t.insert(QString::fromLatin1(name), QString::fromUtf8(g));
        return t;
    }();
    return table;
}

// Narrower than QChar::isLetter, which also accepts letters such as é or α. The range matches what
// styledLetter can handle, whose arithmetic holds for these 52 letters alone.
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Letters of the alphabets with their own Unicode block; some capitals
// predate that block and live among the letterlike symbols.
QString styledLetter(char c, Variant v) {
    // The letter must be in A-Z or a-z. Anything that is not a capital is counted from 'a', so a
    // digit would land in a foreign alphabet: '1' gives 49 - 97 = -48, and as Bb 0x1D552 - 48 =
    // 0x1D522, a Fraktur e.
    const bool upper = c >= 'A' && c <= 'Z';
    const int i = upper ? c - 'A' : c - 'a';
    // Each alphabet is a run of 26 code points, so base plus index finds a letter: Bb 'B' is
    // 0x1D538 + 1 = 0x1D539. Results above 0xFFFF take two UTF-16 units in a QString and the
    // letterlike ones take one, so the length of the result varies.
    switch (v) {
    case Variant::Bb:
        if (upper) {
            // The listed capitals must be caught before the sum. 'C' would come to 0x1D538 + 2 =
            // 0x1D53A, a code point Unicode leaves unassigned, and no font would have a glyph for
            // it.
            switch (c) {
            case 'C':
                return ucs(0x2102);
            case 'H':
                return ucs(0x210D);
            case 'N':
                return ucs(0x2115);
            case 'P':
                return ucs(0x2119);
            case 'Q':
                return ucs(0x211A);
            case 'R':
                return ucs(0x211D);
            case 'Z':
                return ucs(0x2124);
            default:
                return ucs(0x1D538 + i);
            }
        }
        // The lowercase run has no gaps, so no exceptions are needed.
        return ucs(0x1D552 + i);
    case Variant::Cal:
        if (upper) {
            switch (c) {
            case 'B':
                return ucs(0x212C);
            case 'E':
                return ucs(0x2130);
            case 'F':
                return ucs(0x2131);
            case 'H':
                return ucs(0x210B);
            case 'I':
                return ucs(0x2110);
            case 'L':
                return ucs(0x2112);
            case 'M':
                return ucs(0x2133);
            case 'R':
                return ucs(0x211B);
            default:
                return ucs(0x1D49C + i);
            }
        }
        // Script is the one alphabet here whose lowercase has gaps too: 'e' would come to 0x1D4B6
        // + 4 = 0x1D4BA, which is unassigned.
        switch (c) {
        case 'e':
            return ucs(0x212F);
        case 'g':
            return ucs(0x210A);
        case 'o':
            return ucs(0x2134);
        default:
            return ucs(0x1D4B6 + i);
        }
    case Variant::Frak:
        if (upper) {
            switch (c) {
            case 'C':
                return ucs(0x212D);
            case 'H':
                return ucs(0x210C);
            case 'I':
                return ucs(0x2111);
            case 'R':
                return ucs(0x211C);
            case 'Z':
                return ucs(0x2128);
            default:
                return ucs(0x1D504 + i);
            }
        }
        return ucs(0x1D51E + i);
    // Other variants keep the plain letter; no code point changes for them here.
    default:
        return QString(QChar::fromLatin1(c));
    }
}

} // namespace math
