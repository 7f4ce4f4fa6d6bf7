#pragma once

#include <QColor>
#include <QString>
#include <memory>
#include <vector>

// The parsed form of a formula: a list of nodes, each an atom of one class
// (ordinary, operator, binary, relation...) that the typesetter turns into a box.
namespace math {

enum class Cls { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };
enum class Face { Italic, Upright, Bold, BoldItalic, Sans, Mono, Text, TextBold, TextItalic };
enum class Variant { Normal, Rm, Bf, It, Bb, Cal, Frak, Sf, Tt, BoldSymbol };
enum class Style { Display, Text, Script, ScriptScript };
enum class Limits { Auto, Above, Side };
enum class Kind {
    Glyph,
    Group,
    Frac,
    Sqrt,
    BigOp,
    Scripts,
    LeftRight,
    Delim,
    Space,
    StyleSwitch,
    Accent,
    Stack,
    Array,   // rows of cells: matrices, cases, aligned equations, \substack
    Boxed,   // the body in a frame
    Color,   // the body in another colour
    Phantom, // the body's room without its ink
    Cancel,  // the body struck through
    XArrow,  // an arrow as wide as the texts over and under it
    Middle,  // \middle: a delimiter as tall as its \left and \right
};
// How the cells of an Array are spaced and which style they are set in.
enum class ArrayKind { Matrix, Cases, Aligned, Gathered, Substack, Array };

struct Node;
using NodePtr = std::shared_ptr<Node>;
using List = std::vector<NodePtr>;

struct Node {
    Kind kind = Kind::Glyph;
    Cls cls = Cls::Ord;
    QString text; // glyphs; operator glyph or name; accent or delimiter
    Face face = Face::Upright;
    List body;    // group, numerator, radicand, accented or stacked base
    List second;  // denominator, root index
    NodePtr base; // the nucleus of Scripts
    List sub, sup;
    bool hasSub = false, hasSup = false;
    bool primesOnly = false;    // sup holds only primes, which may still take ^
    bool leadingPrimes = false; // sup starts with primes (f'^2)
    QString left, right;        // LeftRight delimiters, binomial parentheses
    double amount = 0;          // Space: width in em; Delim: height in em
    Limits limits = Limits::Auto;
    bool limitsInDisplay = false;
    bool integral = false;
    bool named = false; // an operator written as a word (lim, sin)
    bool bar = true;    // Frac: \binom has none
    int fracStyle = -1; // -1: follows the surrounding style
    Style style = Style::Text;
    QColor color;    // Color
    int variant = 0; // Phantom: 0 both, 1 horizontal, 2 vertical; Cancel: 0 /, 1 \, 2 X, 3 \not
    // Array: cells by row, the alignment of each column (l, c, r), where
    // rules go (a '|' before a column letter), and rows with a rule above
    // (index rows.size() for one under the last).
    ArrayKind arrayKind = ArrayKind::Matrix;
    std::vector<std::vector<List>> rows;
    QString columns;
    std::vector<int> ruleAbove;
};

inline NodePtr makeNode(Kind kind, Cls cls = Cls::Ord) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->cls = cls;
    return n;
}

inline NodePtr makeGlyph(const QString& text, Face face, Cls cls) {
    NodePtr n = makeNode(Kind::Glyph, cls);
    n->text = text;
    n->face = face;
    return n;
}

inline NodePtr makeSpace(double em) {
    NodePtr n = makeNode(Kind::Space);
    n->amount = em;
    return n;
}

inline QString ucs(char32_t c) { return QString::fromUcs4(&c, 1); }

constexpr double mu = 1.0 / 18.0;

} // namespace math
