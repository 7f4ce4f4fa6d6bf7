/*
 * Turns a parsed formula into one nested box ready to paint. typesetMath() locks the shared font
 * cache and runs a Typesetter, whose list() lays out a row by calling node() on its elements;
 * node() picks a layout method by kind, and those call list() again for their parts. Style and the
 * cramped flag travel down as arguments, while finished boxes come back up and are placed into
 * their parent with put(). Glyph sizes come from cached font entries, and larger signs from the
 * math font when there is one, with drawn shapes as the fallback.
 */
#include "math_typesetter.h"

#include "math_font.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

// The layout follows TeX's box model: every piece of a formula becomes a box
// with a width, a height above the baseline and a depth below it, and atoms
// are spaced by their class (ordinary, operator, binary, relation...). TeX's
// placement parameters were tuned for Computer Modern; they are applied here
// relative to the x-height of the font actually used, so the larger x-height
// of the serif fonts we draw with still gives clean scripts and fractions.

namespace math {

namespace {

// One face at one size. The ink table starts empty and is filled by ink() as texts are first
// measured, so even a lookup may write to an entry shared between formulas.
struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    QHash<QString, QRectF> inks;
};

// Fonts, metrics and glyph outlines are the same from one formula to the next,
// so a document full of formulas measures each glyph once.
struct FontCache {
    // Must be held for as long as a Typesetter runs, because entries and their ink tables are
    // changed during layout. typesetMath() takes it once for the whole formula; the methods below
    // rely on that and do not lock.
    QMutex mutex;
    // Shared pointers let a running formula keep its entries after this table has been cleared.
    QHash<QString, std::shared_ptr<FontEntry>> entries;
};

// The function-local static is built on first use. The reference it returns may be read or changed
// only while the cache's mutex is held.
FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

// Lays out one formula. The base size, line thickness and measured x-heights are fixed to the font
// and pixel ratio passed in, so another font needs another object.
class Typesetter {
public:
    // Reduces the font's size to pixels, whichever unit it was set in. A font of 12 points at 96
    // dpi gives 12 * 96 / 72 = 16 px; a font with neither size set falls back to 16. At 16 px the
    // line thickness is max(0.72, 1 / dpr), so 1 at a ratio of 1 and 0.72 at a ratio of 2.
    Typesetter(const QFont& textFont, qreal dpr)
        : textFont_(textFont), probe_(1, 1, QImage::Format_ARGB32_Premultiplied) {
        // A device that reports no resolution would make later divisions by dpi_ fail, hence the
        // fallback.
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

    // Works in three steps: typeset the nodes into atoms, correct the classes of binary operators
    // from their neighbours, then place the boxes from left to right. The classes must be settled
    // before placing, since an operator's class can depend on the atom after it.
    Box list(const List& nodes, Style style, bool cramped) {
        struct Atom {
            Box box;
            Cls cls;
            Style style;
            bool kern;
        };
        // Atoms keep the style they were set in, because a style switch can occur in the middle of
        // the list.
        std::vector<Atom> atoms;
        Style current = style;
        for (const NodePtr& n : nodes) {
            // A switch lasts to the end of this list. The caller's style is untouched, so it does
            // not leak out of a group.
            if (n->kind == Kind::StyleSwitch) {
                current = n->style;
                continue;
            }
            // Explicit space becomes an atom marked as a kern, with a width and nothing to draw.
            // The class given here is a filler: both loops below skip kerns when they look at
            // classes.
            if (n->kind == Kind::Space) {
                Box kern;
                kern.w = n->amount * quad(current);
                atoms.push_back({std::move(kern), Cls::Ord, current, true});
                continue;
            }
            atoms.push_back({node(*n, current, cramped), n->cls, current, false});
        }

        // A binary operator with nothing to combine on one side is set as an ordinary symbol.
        auto noOperandBefore = [](Cls c) {
            return c == Cls::Bin || c == Cls::Op || c == Cls::Rel || c == Cls::Open || c == Cls::Punct;
        };
        // Index of the last atom that is not a kern, or -1 before the first. Explicit space
        // between two atoms therefore does not hide them from each other.
        int prev = -1;
        for (int i = 0; i < int(atoms.size()); ++i) {
            Atom& a = atoms[i];
            if (a.kern)
                continue;
            // In "-x" the minus comes first and becomes ordinary, so no medium space follows it.
            // In "a+-b" the plus stays binary and the minus after it becomes ordinary. An operator
            // standing before a relation, closing or punctuation atom is corrected from the other
            // side, once that atom is reached.
            if (a.cls == Cls::Bin && (prev < 0 || noOperandBefore(atoms[prev].cls)))
                a.cls = Cls::Ord;
            else if ((a.cls == Cls::Rel || a.cls == Cls::Close || a.cls == Cls::Punct) && prev >= 0 &&
                     atoms[prev].cls == Cls::Bin)
                atoms[prev].cls = Cls::Ord;
            prev = i;
        }
        // An operator at the end of the list has no right operand either, and no later atom is
        // left to correct it in the loop.
        if (prev >= 0 && atoms[prev].cls == Cls::Bin)
            atoms[prev].cls = Cls::Ord;

        Box out;
        double x = 0;
        prev = -1;
        // A lone atom is handed back as it is, which keeps its italic value for callers such as
        // scripts() and accent(). The box assembled below does not set one.
        if (atoms.size() == 1 && !atoms.front().kern)
            return std::move(atoms.front().box);
        for (int i = 0; i < int(atoms.size()); ++i) {
            Atom& a = atoms[i];
            // The space is added on top of any kern in between, and is measured in the style of
            // the right-hand atom.
            if (!a.kern && prev >= 0)
                x += spacing(atoms[prev].cls, a.cls, a.style);
            // Read before the box is moved into the output.
            const double w = a.box.w;
            out.h = std::max(out.h, a.box.h);
            out.d = std::max(out.d, a.box.d);
            // Boxes with nothing to draw, such as kerns and plain phantoms, still count towards
            // the width, height and depth but are not stored as children.
            if (!a.box.items.empty() || !a.box.children.empty())
                out.put(std::move(a.box), x, 0);
            x += w;
            if (!a.kern)
                prev = i;
        }
        out.w = x;
        return out;
    }

private:
    // May be null. radical(), primes(), opBox() and stretched() test it first; mathGlyph(),
    // assemble(), fontScale() and fontRadical() use it unchecked and must be reached only through
    // such a test.
    MathFont* m_math = MathFont::instance();
    QFont textFont_;
    QImage probe_; // the kind of device we paint on, for metrics that match it
    double dpi_ = 96;
    double basePx_ = 16;
    double theta_ = 1;
    // Holding shared pointers here keeps the references returned by entry() valid until the
    // formula is finished, even if the shared cache is emptied meanwhile.
    std::map<qint64, std::shared_ptr<FontEntry>> fonts_; // this formula's share of the cache
    // A negative value means not measured yet. The index is the numeric value of the style, so the
    // array must have room for each style.
    double m_xHeights[4] = {-1, -1, -1, -1};             // by style, measured once per formula

    // With a base of 16 px, scripts are set at 11.2 px and scripts of scripts at 8 px. Display and
    // text share the full size.
    double size(Style s) const { return basePx_ * (s == Style::Script ? 0.7 : s == Style::ScriptScript ? 0.5 : 1.0); }
    static Style scriptStyle(Style s) {
        return s == Style::Display || s == Style::Text ? Style::Script : Style::ScriptScript;
    }
    // A fraction's parts go one step down from the fraction: display to text, text to script, and
    // anything smaller to the smallest style, where it stays.
    static Style fractionStyle(Style s) {
        return s == Style::Display ? Style::Text : s == Style::Text ? Style::Script : Style::ScriptScript;
    }

    // Looks in this formula's own map first, then in the shared cache, and builds the font only if
    // both miss. The caller must hold the cache's mutex.
    FontEntry& entry(Face face, double px) {
        // The size is kept to a hundredth of a pixel below the face number. A face with value 2 at
        // 14 px gives 20001400; sizes below about 100000 px cannot run into the next face.
        const qint64 key = qint64(face) * 10'000'000 + qRound64(px * 100);
        auto it = fonts_.find(key);
        if (it != fonts_.end())
            return *it->second;
        // These three faces come from the caller's font, so their shared key must carry its
        // description. The others use fixed families and can be shared by documents with different
        // text fonts.
        const bool textFace = face == Face::Text || face == Face::TextBold || face == Face::TextItalic;
        const QString sharedKey =
            QString::number(key) + u'|' + QString::number(dpi_) + u'|' + (textFace ? textFont_.toString() : QString());
        FontCache& cache = fontCache();
        if (const auto found = cache.entries.constFind(sharedKey); found != cache.entries.cend())
            return *fonts_.emplace(key, *found).first->second;
        // A simple bound on memory: the whole table is dropped when it holds more than 400
        // entries. Entries this formula already uses survive through fonts_.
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
        // The caller's text font may carry these decorations, which would otherwise be repeated
        // under parts of the formula.
        f.setUnderline(false);
        f.setStrikeOut(false);
        // The inverse of the conversion in the constructor: 16 px at 96 dpi is set as 12 points.
        // Both must use the same dpi_, or text would come out at another size than the layout
        // assumes.
        f.setPointSizeF(px * 72.0 / dpi_);
        // Without hinting the advances follow the outlines, which the positions worked out from
        // ink() depend on.
        f.setHintingPreference(QFont::PreferNoHinting);
        // The metrics are taken for the probe image, so that they match the resolution used in the
        // point size.
        auto made = std::make_shared<FontEntry>(FontEntry{f, QFontMetricsF(f, &probe_), {}});
        cache.entries.insert(sharedKey, made);
        return *fonts_.emplace(key, made).first->second;
    }

    // The exact ink of a text relative to its baseline origin. Font metrics round
    // ink bounds to whole pixels, too coarse for placing scripts and accents.
    static QRectF ink(FontEntry& e, const QString& text) {
        // Coordinates grow downwards from the baseline, so ink above it has a negative top. The
        // rectangle is returned by value, and a later insert into the table cannot disturb it.
        const auto it = e.inks.constFind(text);
        if (it != e.inks.cend())
            return *it;
        QPainterPath outline;
        outline.addText(QPointF(0, 0), e.font, text);
        return *e.inks.insert(text, outline.boundingRect());
    }

    // Measured from the ink of the letter x and remembered by style. If the font gives no outline
    // for it, 0.45 of the size stands in, so that tex() and quad() do not collapse to zero.
    double xHeight(Style s) {
        double& known = m_xHeights[int(s)];
        if (known < 0) {
            const double xh = -ink(entry(Face::Upright, size(s)), QStringLiteral("x")).top();
            known = xh > 0 ? xh : 0.45 * size(s);
        }
        return known;
    }
    // The height of the math axis, on which fraction bars and operators centre.
    double axis(Style s) {
        // The axis runs through the middle of the minus sign. The rectangle's y grows downwards,
        // so its centre is negated to give a height above the baseline; a font with no ink for the
        // sign gets a quarter of the size.
        const QRectF minus = ink(entry(Face::Upright, size(s)), ucs(0x2212));
        return minus.isEmpty() ? 0.25 * size(s) : -minus.center().y();
    }
    // A TeX font parameter given in Computer Modern em, for this font.
    double tex(double value, Style s) { return value * xHeight(s) / 0.431; }
    // TeX's quad in this font: the unit of math spacing, matched to the
    // letters by their x-height rather than to the font's nominal size.
    double quad(Style s) { return tex(1.0, s); }

    // Space between two neighbouring atoms, in pixels. The rows and columns are indexed by the
    // numeric value of the class, so the table's order must match the enumeration.
    double spacing(Cls left, Cls right, Style s) {
        // 1 thin, 2 medium, 3 thick; negative: not in script styles.
        static const int table[8][8] = {
            // Ord Op  Bin Rel Open Close Punct Inner
            {0, 1, -2, -3, 0, 0, 0, -1},     // Ord
            {1, 1, 0, -3, 0, 0, 0, -1},      // Op
            {-2, -2, 0, 0, -2, 0, 0, -2},    // Bin
            {-3, -3, 0, 0, -3, 0, 0, -3},    // Rel
            {0, 0, 0, 0, 0, 0, 0, 0},        // Open
            {0, 1, -2, -3, 0, 0, 0, -1},     // Close
            {-1, -1, 0, -1, -1, -1, -1, -1}, // Punct
            {-1, 1, -2, -3, -1, 0, -1, -1},  // Inner
        };
        // A letter followed by a relation reads -3. In display or text style that becomes step 3,
        // which is 5 units of mu times the quad; in the script styles the result is 0.
        int v = table[int(left)][int(right)];
        if (v < 0) {
            if (s == Style::Script || s == Style::ScriptScript)
                return 0;
            v = -v;
        }
        // Indexed by the step after its sign has been removed; index 0 is the case of no space.
        static const double muPerStep[] = {0, 3, 4, 5};
        return muPerStep[v] * mu * quad(s);
    }

    // Sets a text in a face. The width is the font's advance, while the height and depth come from
    // the exact ink, so an "x" gets no room for ascenders it does not have.
    Box glyph(const QString& text, Face face, double px) {
        FontEntry& e = entry(face, px);
        Box b;
        b.w = e.metrics.horizontalAdvance(text);
        const QRectF bounds = ink(e, text);
        if (!bounds.isEmpty()) {
            b.h = std::max(0.0, -bounds.top());
            b.d = std::max(0.0, bounds.bottom());
            // How far a slanted letter's ink reaches past its advance. It is not part of the width
            // here; node() adds it for plain glyphs.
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

    // Tells whether scripts attach as to a single letter. Groups holding one element are looked
    // through, so a letter in braces counts as the bare letter. Counting code points rather than
    // UTF-16 units keeps letters outside the basic plane, such as script capitals, at one.
    static bool isCharacter(const Node& n) {
        if (n.kind == Kind::Glyph)
            return n.face != Face::Text && n.face != Face::TextBold && n.face != Face::TextItalic &&
                   n.text.toUcs4().size() == 1;
        return n.kind == Kind::Group && n.body.size() == 1 && isCharacter(*n.body.front());
    }

    // Finds the one letter under an accent, looking through nested groups. The pointer refers into
    // the node tree and is null for an empty list, several nodes or anything that is not a single
    // character.
    static const Node* singleGlyph(const List& nodes) {
        if (nodes.size() != 1)
            return nullptr;
        const Node& n = *nodes.front();
        if (n.kind == Kind::Group)
            return singleGlyph(n.body);
        return n.kind == Kind::Glyph && isCharacter(n) ? &n : nullptr;
    }

    // Picks the layout for a node. Style switches and spaces have no box of their own: list()
    // consumes them, and here they yield an empty one.
    Box node(const Node& n, Style s, bool cramped) {
        switch (n.kind) {
        case Kind::Glyph: {
            // Text made up wholly of primes is taken from the math font. If that is impossible, it
            // falls through to the ordinary glyph.
            if (std::optional<Box> marks = primes(n.text, s))
                return std::move(*marks);
            Box b = glyph(n.text, n.face, size(s));
            // Widening the box by the overhang keeps the next atom off a slanted letter. scripts()
            // subtracts it again to tuck a subscript under the slope.
            b.w += b.italic;
            return b;
        }
        case Kind::Group:
            return list(n.body, s, cramped);
        case Kind::Frac:
            return fraction(n, s, cramped);
        case Kind::Sqrt:
            return radical(n, s);
        case Kind::BigOp:
            return opBox(n, s);
        case Kind::Scripts:
            return scripts(n, s, cramped);
        case Kind::LeftRight:
            return leftRight(n, s, cramped);
        case Kind::Delim:
            // The size is worked out in text style whatever the surrounding style, so these
            // delimiters keep their height inside scripts. The last argument asks for that height
            // even where the plain glyph would be taller.
            return delimiter(n.text, tex(n.amount, Style::Text), s, true);
        case Kind::Accent:
            return accent(n, s);
        case Kind::Stack: {
            Box base = list(n.body, s, cramped);
            return withLimits(base, n, s, cramped);
        }
        case Kind::Array:
            return array(n, s);
        case Kind::Boxed:
            return boxed(n, s, cramped);
        // The colour sits on an outer box around the content. The sizes and the italic value are
        // copied, so spacing and scripts come out as they would without the colour.
        case Kind::Color: {
            Box b = list(n.body, s, cramped);
            Box out;
            out.w = b.w;
            out.h = b.h;
            out.d = b.d;
            out.italic = b.italic;
            out.color = n.color;
            out.put(std::move(b), 0, 0);
            return out;
        }
        case Kind::Phantom:
            return phantom(n, s, cramped);
        case Kind::Cancel:
            return cancel(n, s, cramped);
        case Kind::XArrow:
            return extensibleArrow(n, s);
        case Kind::Middle:
            // Reached for a \middle that leftRight() did not take itself, for example one inside a
            // nested group. With nothing to grow to, it keeps its natural size.
            return delimiter(n.text, 0, s, false);
        case Kind::Space:
        case Kind::StyleSwitch:
            break;
        }
        return {};
    }

    // Primes from the math font, drawn long and upright as readers know them;
    // a text serif's prime is a short tick. Nothing when `text` is not primes.
    std::optional<Box> primes(const QString& text, Style s) {
        // Empty text must be turned away here; the loop below would find nothing to object to and
        // return an empty box as if it were primes.
        if (!m_math || text.isEmpty())
            return std::nullopt;
        std::vector<quint32> marks;
        for (const char32_t c : text.toUcs4()) {
            if (c != U'′' && c != U'″' && c != U'‴')
                return std::nullopt;
            // One missing glyph rejects the whole text, so primes from two fonts are not mixed in
            // one run.
            marks.push_back(m_math->glyphFor(c));
            if (marks.back() == 0)
                return std::nullopt;
        }
        Box b;
        for (const quint32 mark : marks) {
            Box g = mathGlyph(mark, size(s));
            b.h = std::max(b.h, g.h);
            b.d = std::max(b.d, g.d);
            const double w = g.w;
            b.put(std::move(g), b.w, 0);
            b.w += w;
        }
        return b;
    }

    // Finds how far the numerator's baseline is raised (u) and the denominator's lowered (v),
    // starting from preset distances and moving both apart until the ink is clear of the bar or of
    // each other.
    Box fraction(const Node& n, Style outer, bool cramped) {
        // A negative fracStyle means the fraction follows its surroundings; otherwise it names the
        // style to use.
        const Style s = n.fracStyle >= 0 ? Style(n.fracStyle) : outer;
        const Style inner = fractionStyle(s);
        const Box num = list(n.body, inner, cramped);
        // The denominator is set cramped in any case, so superscripts in it rise less towards the
        // bar.
        const Box den = list(n.second, inner, true);
        const bool display = s == Style::Display;
        const double a = axis(s), t = theta_;
        double u = tex(display ? 0.677 : 0.394, s);
        double v = tex(display ? 0.686 : 0.345, s);
        if (n.bar) {
            const double clearance = display ? 3 * t : t;
            // The numerator's lowest ink must stay above the bar's upper edge. In display with an
            // axis of 4, a bar of 1 and a numerator reaching 3 below its baseline, u is at least 4
            // + 0.5 + 3 + 3 = 10.5.
            u = std::max(u, a + t / 2 + clearance + num.d);
            v = std::max(v, den.h - (a - t / 2) + clearance);
        } else {
            const double clearance = display ? 7 * t : 3 * t;
            // Without a bar it is the distance between the two parts that counts. If the clearance
            // is 7 and the gap 3, each part moves by 2, which keeps the pair in place as a whole.
            const double gap = (u - num.d) - (den.h - v);
            if (gap < clearance) {
                u += (clearance - gap) / 2;
                v += (clearance - gap) / 2;
            }
        }
        // The side padding follows the surrounding style, not a style forced on the fraction
        // itself.
        const double pad = tex(0.12, outer);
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

        // The delimiters are centred on the axis, so they must cover twice the longer of the two
        // reaches from it, and have at least a preset height for the style.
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

    // Takes no cramped flag, because both versions set the radicand cramped. The test here is also
    // what allows fontRadical() to use the math font without checking.
    Box radical(const Node& n, Style s) {
        if (m_math && m_math->glyphFor(U'√') != 0)
            return fontRadical(n, s);
        return drawnRadical(n, s);
    }

    // The radical sign from the math font, tall enough for the radicand, with
    // the font's rule thickness, gap and placement of the index.
    Box fontRadical(const Node& n, Style s) {
        Box body = list(n.body, s, true);
        // k turns the font's design units into pixels at this size; constants read from the font
        // are multiplied by it, apart from the percentage for the index.
        const double em = size(s), k = fontScale(em);
        const double t = std::max(m_math->constant(MathFont::RadicalRuleThickness) * k, theta_);
        double gap = m_math->constant(s == Style::Display ? MathFont::RadicalDisplayStyleVerticalGap
                                                          : MathFont::RadicalVerticalGap) *
                     k;
        const double extra = m_math->constant(MathFont::RadicalExtraAscender) * k;
        // A radicand lower than an x still gets a sign of at least x-height.
        const double innerH = std::max(body.h, xHeight(s));
        // Dereferenced without a test: stretched() is empty only when there is no math font or no
        // glyph, and radical() has ruled out both for this sign.
        Box sign = *stretched(U'√', innerH + body.d + gap + t, em, true);
        // The font offers the sign in steps, so it can be taller than asked. Half of the surplus
        // widens the gap above the radicand and the rest hangs below it: a surplus of 4 adds 2 to
        // the gap.
        const double excess = sign.h + sign.d - (innerH + body.d + gap + t);
        if (excess > 0)
            gap += excess / 2;
        const double top = innerH + gap + t; // top of the rule and of the sign
        // How far the sign's own baseline is raised so that its top meets the top of the rule. An
        // assembled sign stands wholly above its baseline and usually gets a negative value here.
        const double up = top - sign.h;

        Box b;
        double x = 0;
        if (!n.second.empty()) {
            Box index = list(n.second, Style::ScriptScript, true);
            // The font gives this as a percentage of the sign's total height, measured up from the
            // sign's lower end.
            const double raise =
                m_math->constant(MathFont::RadicalDegreeBottomRaisePercent) / 100.0 * (sign.h + sign.d);
            const double before = m_math->constant(MathFont::RadicalKernBeforeDegree) * k;
            const double after = m_math->constant(MathFont::RadicalKernAfterDegree) * k;
            // The sign's bottom lies at up - sign.d. Adding the raise gives the index's lowest
            // point, and adding the index's depth gives its baseline.
            const double indexUp = up - sign.d + raise + index.d;
            b.h = std::max(b.h, indexUp + index.h);
            const double iw = index.w;
            b.put(std::move(index), before, indexUp);
            // The kern after the index is normally negative and pulls the sign back under it. The
            // limit at zero keeps the sign from starting left of the box.
            x = std::max(0.0, before + iw + after);
        }
        const double signW = sign.w;
        b.d = std::max(body.d, sign.d - up);
        b.put(std::move(sign), x, up);
        // Not snapped to pixels like other rules: it must meet the sign exactly.
        QPainterPath bar;
        // The rule begins half its thickness inside the sign, so that no seam shows where they
        // join.
        bar.addRect(QRectF(x + signW - 0.5 * t, -top, body.w + 0.5 * t, t));
        b.fill(bar);
        b.h = std::max(b.h, top + extra);
        b.w = x + signW + body.w;
        b.put(std::move(body), x + signW, 0);
        return b;
    }

    // The fallback for when the math font has no radical sign. The points are laid out first as if
    // there were no index, and then moved right together if the index needs the room.
    Box drawnRadical(const Node& n, Style s) {
        const Box body = list(n.body, s, true);
        const double em = size(s), t = theta_, xh = xHeight(s);
        const double clearance = t + (s == Style::Display ? xh / 4 : xh / 6);
        // Short radicands share one height so neighbouring roots line up.
        const double innerH = std::max(body.h, 1.45 * xh);
        // top and bottom are heights above the baseline, so bottom is negative. The points below
        // use painting coordinates, which grow downwards, hence the changed signs.
        const double top = innerH + clearance + t; // upper edge of the overbar
        const double bottom = -std::max(body.d, 0.0) - 0.02 * em;
        const double height = top - bottom;

        const double yBar = -(top - t / 2);
        const double yBottom = -bottom;
        // The hook at the left grows with the sign only up to 0.55 em, and the slant up to half an
        // em, so tall roots become steep instead of wide.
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
            // The index's right edge keeps a little away from the stroke, but is not pushed
            // further left than just past the tip of the small tick.
            const double indexRight = std::max(riseX - 0.08 * em, tickTop.x() + 0.05 * em);
            // An index 6 wide with room for 4 gives a shift of 2: the index then starts at 0 and
            // the sign moves right by 2. A narrow index gives no shift.
            shift = std::max(0.0, index.w - indexRight);
            b.put(index, shift + indexRight - index.w, indexUp);
        }
        // The sign is drawn as three strokes of different width: a thin tick, a heavy fall to the
        // vertex, then a fine rise that runs on into the bar. Drawing the last two as one path
        // keeps the corner joined.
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

    // Enlargement for operators drawn from the text font. opBox() does not use it when the math
    // font has the glyph.
    double opScale(const Node& n, Style s) const {
        if (s == Style::Display)
            return n.integral ? 2.0 : 1.45;
        if (s == Style::Text)
            return n.integral ? 1.35 : 1.3;
        return 1.0;
    }

    // Tries four sources in turn: a body of its own, a name set upright, the math font's glyph,
    // then an enlarged text glyph. The last two are centred on the axis; the first two stay on the
    // baseline.
    Box opBox(const Node& n, Style s) {
        if (!n.body.empty())
            return list(n.body, s, false);
        if (n.named)
            return glyph(n.text, Face::Upright, size(s));
        if (m_math) {
            // Only the first code point is looked up. Empty text gives 0 here and falls through if
            // the font has no glyph for it.
            const quint32 base = m_math->glyphFor(n.text.toUcs4().value(0));
            if (base != 0) {
                // The size of the operator readers know from TeX, in proportion to
                // the letters: the font's nearest form, and in display a sum
                // larger than the font's largest is enlarged a little further.
                quint32 chosen = base;
                double scale = 1;
                // The wanted height is divided by the font scale so it can be compared with the
                // font's own units. For operators other than integrals in text and script styles
                // it is 0, which keeps the base glyph.
                const double target = (s == Style::Display ? (n.integral ? tex(2.22, s) : tex(1.6, s))
                                       : n.integral        ? tex(1.11, s)
                                                           : 0) /
                                      fontScale(size(s));
                if (target > 0) {
                    const double least = s == Style::Display ? m_math->constant(MathFont::DisplayOperatorMinHeight) : 0;
                    double best = 1e9, advance = 0;
                    for (const MathFont::Variant& v : m_math->variants(base, true)) {
                        // Comparing logarithms judges by ratio, so a form twice too tall counts as
                        // exactly as far off as one half as tall.
                        const double off = std::abs(std::log(v.advance / target));
                        // A form below the font's minimum display height is still accepted if it
                        // is taller than the last one chosen. A font whose forms are all small
                        // therefore still supplies one.
                        if ((v.advance >= least || v.advance > advance) && off < best) {
                            best = off;
                            chosen = v.glyph;
                            advance = v.advance;
                        }
                    }
                    // With a target of 1500 and a best form of 1200 the glyph is enlarged by 1.25;
                    // with a best form of 900 it stops at 1.3. Strokes thicken with the scale,
                    // which is why it is limited.
                    if (s == Style::Display && !n.integral && advance > 0 && advance < target)
                        scale = std::min(target / advance, 1.3);
                }
                Box g = mathGlyph(chosen, size(s) * scale);
                // Moves the glyph's middle onto the axis. With 8 above the baseline, 4 below and
                // an axis at 4, the middle is at 2 and the shift is 2, giving 10 above and 2
                // below.
                const double shift = axis(s) - (g.h - g.d) / 2;
                Box b;
                // For an integral the overhang is included in the width and also reported as
                // italic. Subtracting it in scripts() puts the subscript under the slope while the
                // superscript stays to the right.
                b.w = g.w + (n.integral ? g.italic : 0);
                b.h = g.h + shift;
                b.d = g.d - shift;
                b.italic = n.integral ? g.italic : 0;
                b.put(std::move(g), 0, shift);
                return b;
            }
        }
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

    // An explicit choice in the formula wins over the operator's default, and the default applies
    // only in display style.
    bool useLimits(const Node& op, Style s) const {
        if (op.limits != Limits::Auto)
            return op.limits == Limits::Above;
        return s == Style::Display && op.limitsInDisplay;
    }

    // Centres scripts above and below a box. It serves big operators, braces and stacks; the sizes
    // come from op and the scripts from the other node.
    Box withLimits(const Box& op, const Node& scripted, Style s, bool cramped) {
        const Style ss = scriptStyle(s);
        const double em = quad(s);
        const Box sup = list(scripted.sup, ss, cramped);
        const Box sub = list(scripted.sub, ss, true);
        // The box is as wide as its widest part, so a long limit pushes neighbours away instead of
        // overlapping them.
        const double width = std::max({op.w, scripted.hasSup ? sup.w : 0.0, scripted.hasSub ? sub.w : 0.0});
        Box b;
        b.w = width;
        b.put(op, (width - op.w) / 2, 0);
        b.h = op.h;
        b.d = op.d;
        if (scripted.hasSup) {
            // Keeps both a minimum gap and a minimum baseline distance. With an em of 10, a label
            // 0.5 deep sits 1.5 + 0.5 = 2 above the operator, while one 3 deep needs 1.11 + 3 =
            // 4.11.
            const double up = op.h + std::max(0.111 * em, 0.2 * em - sup.d) + sup.d;
            // Half of the slant moves the upper limit right, and the same amount moves the lower
            // one left, so they follow a leaning integral.
            b.put(sup, (width - sup.w) / 2 + op.italic / 2, up);
            b.h = up + sup.h + 0.1 * em;
        }
        if (scripted.hasSub) {
            // The same rule downwards, with the label's height in place of its depth.
            const double down = op.d + std::max(0.167 * em, 0.6 * em - sub.h) + sub.h;
            b.put(sub, (width - sub.w) / 2 - op.italic / 2, -down);
            b.d = down + sub.d + 0.1 * em;
        }
        return b;
    }

    Box scripts(const Node& n, Style s, bool cramped) {
        const Node& base = *n.base;
        // Bases that carry their scripts above and below leave here. The rest of the method
        // handles scripts at the side.
        if (base.kind == Kind::BigOp && useLimits(base, s))
            return withLimits(opBox(base, s), n, s, cramped);
        if (base.kind == Kind::Accent &&
            (base.text == QLatin1String("overbrace") || base.text == QLatin1String("underbrace")))
            return withLimits(braced(base, s), n, s, cramped);

        Box nucleus = node(base, s, cramped);
        // Taken before primes are appended, so a subscript stays under the letter itself and is
        // not moved behind them.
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
            // The nucleus now ends in an upright prime, so the letter's slant no longer applies at
            // its right edge.
            nucleus.italic = 0;
            raised.erase(raised.begin());
        }
        // When the raised part was only primes, nothing is left to set as a superscript, and the
        // subscript is placed by the rule for a subscript alone.
        const bool hasSup = n.hasSup && !(n.leadingPrimes && raised.empty());
        const Box sup = list(raised, ss, cramped);
        const Box sub = list(n.sub, ss, true);

        double u = 0, v = 0;
        // For a single letter the shifts start at 0 and the fixed minimums below decide. For a
        // taller base, such as a fraction or a fenced group, they start from its height and depth,
        // so the scripts sit at its corners.
        if (!isCharacter(base)) {
            u = nucleus.h - tex(0.386, ss);
            v = nucleus.d + tex(0.05, ss);
        }
        if (hasSup) {
            // The last term keeps a deep superscript's lowest ink at least a quarter of an
            // x-height above the baseline.
            u = std::max({u, tex(cramped ? 0.289 : s == Style::Display ? 0.413 : 0.363, s), sup.d + xh / 4});
            if (n.hasSub) {
                v = std::max(v, tex(0.247, s));
                // Distance between the superscript's bottom and the subscript's top. If it is 1
                // and the line thickness is 1, the subscript goes down by 3 to reach the required
                // 4.
                const double gap = (u - sup.d) - (sub.h - v);
                if (gap < 4 * t)
                    v += 4 * t - gap;
                // If the superscript's bottom is still below 0.8 of the x-height, both scripts
                // rise by the same amount, which leaves the gap just made unchanged.
                const double lift = 0.8 * xh - (u - sup.d);
                if (lift > 0) {
                    u += lift;
                    v -= lift;
                }
            }
        } else if (n.hasSub) {
            // A subscript on its own is lowered until its top is no higher than 0.8 of the
            // x-height.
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
        // A small space after the scripts keeps them from touching the next atom.
        b.w = right + 0.05 * size(s);
        return b;
    }

    // Without a \middle the contents form a single list. Otherwise each stretch between them is
    // typeset as its own list, so class spacing does not act across a \middle and an operator
    // beside one counts as ordinary.
    Box leftRight(const Node& n, Style s, bool cramped) {
        const auto middle = [](const NodePtr& node) { return node->kind == Kind::Middle; };
        if (std::none_of(n.body.begin(), n.body.end(), middle))
            return fenced(list(n.body, s, cramped), n.left, n.right, s, false);
        // \middle splits the contents; every delimiter grows to the tallest part.
        std::vector<Box> parts;
        std::vector<QString> middles;
        List part;
        for (const NodePtr& node : n.body) {
            if (middle(node)) {
                parts.push_back(list(part, s, cramped));
                middles.push_back(node->text);
                part.clear();
            } else {
                part.push_back(node);
            }
        }
        // Pushed even when empty, so there is one part more than there are middle delimiters. The
        // placing loop relies on that.
        parts.push_back(list(part, s, cramped));
        Box body;
        for (const Box& p : parts) {
            body.h = std::max(body.h, p.h);
            body.d = std::max(body.d, p.d);
        }
        const double a = axis(s);
        const double half = std::max(body.h - a, body.d + a);
        // The middle delimiters use the same size rule as fenced() does for contents that are not
        // snug, so they match the outer pair.
        const double need = std::max(2 * half * 0.901, 2 * half - tex(0.5, s));
        const double gap = 3 * mu * quad(s);
        double x = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            const double w = parts[i].w;
            body.put(std::move(parts[i]), x, 0);
            x += w;
            if (i < middles.size()) {
                Box m = delimiter(middles[i], need, s, false);
                x += gap;
                // A middle delimiter can come out taller than the parts, and fenced() then sizes
                // the outer pair from the enlarged body.
                body.h = std::max(body.h, m.h);
                body.d = std::max(body.d, m.d);
                const double mw = m.w;
                body.put(std::move(m), x, 0);
                x += mw + gap;
            }
        }
        body.w = x;
        return fenced(std::move(body), n.left, n.right, s, false);
    }

    // A delimiter at least `need` tall, centred on the axis. The font's own glyph
    // serves while it is tall enough; taller ones are drawn.
    Box delimiter(const QString& d, double need, Style s, bool exact) {
        // Tries the plain glyph first, then a form from the math font, then a drawn shape. When
        // `exact` is set, the plain glyph is not accepted merely for being tall enough.
        const double em = size(s);
        // A dot stands for a missing delimiter: nothing is drawn, but a little space is kept.
        if (d == QLatin1String(".")) {
            Box b;
            b.w = 0.12 * em;
            return b;
        }
        Box g = glyph(d, Face::Upright, em);
        const double natural = g.h + g.d;
        // Text without ink, including empty text, ends here. This also protects the division by
        // the natural height and the look at the first character further down.
        if (natural <= 0)
            return g;
        // A shortfall of up to 5 per cent is accepted, so contents barely taller than the glyph do
        // not change its look.
        if (!exact && need <= natural * 1.05)
            return g;
        // The bar is looked up as U+2223, the other names by their first code point.
        const char32_t character = d == QLatin1String("|") ? U'∣' : d.toUcs4().value(0);
        // For an exact size a form up to 5 per cent short will do, which avoids jumping to the
        // next larger one.
        if (std::optional<Box> form = stretched(character, exact ? need * 0.95 : need, em, true)) {
            const double shift = axis(s) - (form->h - form->d) / 2;
            Box b;
            b.w = form->w;
            b.h = form->h + shift;
            b.d = form->d - shift;
            b.put(std::move(*form), 0, shift);
            return b;
        }

        const double a = axis(s);
        const double height = need;
        // Painting coordinates: y grows downwards, so a height of a + height / 2 above the
        // baseline becomes negative.
        const double yTop = -(a + height / 2);
        const double yBottom = -(a - height / 2);
        const double yMid = -a;
        const double stem = 0.085 * em;
        const double hair = std::max(theta_, 0.045 * em);
        // One UTF-16 unit is enough, because the characters compared below are all in the basic
        // plane.
        const ushort c = d.at(0).unicode();
        Box b;
        b.h = a + height / 2;
        b.d = height / 2 - a;

        if (c == '(' || c == ')') {
            // The bow deepens with the height but stops at 0.45 em, so tall parentheses grow
            // straighter rather than wider.
            const double bulge = std::min(0.14 * em + 0.05 * height, 0.45 * em);
            const double side = 0.07 * em;
            const double ends = side + bulge; // x of the two tips
            const double k = height * 0.2;
            // Halfway along, a cubic curve with equal tips and equal controls lies at (tip + 3 *
            // control) / 4. Solving for the control makes the curve reach the side margin exactly:
            // with a side of 1 and tips at 4 the control is 0, and (4 + 0) / 4 = 1.
            const double outerCtl = (4 * side - ends) / 3;
            const double innerCtl = (4 * (side + stem) - ends) / 3;
            QPainterPath p;
            p.moveTo(ends, yTop);
            p.cubicTo(outerCtl, yTop + k, outerCtl, yBottom - k, ends, yBottom);
            p.lineTo(ends + 0.02 * em, yBottom);
            // Traced back upwards, with an inner edge bulging less than the outer one: the shape
            // is one stem thick in the middle and narrows to 0.02 em at the tips.
            p.cubicTo(innerCtl + 0.02 * em, yBottom - k, innerCtl + 0.02 * em, yTop + k, ends + 0.02 * em, yTop);
            p.closeSubpath();
            b.w = ends + 0.02 * em + side;
            // The closing form is the opening one mirrored within the box, x becoming width minus
            // x.
            if (c == ')')
                p = QTransform(-1, 0, 0, 1, b.w, 0).map(p);
            b.fill(p);
        } else if (c == '[' || c == ']' || c == 0x230A || c == 0x230B || c == 0x2308 || c == 0x2309) {
            // Brackets, floors and ceilings share one drawing: a stem on the outer side, plus an
            // arm at the top, the bottom or both.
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
            // The corner radius is at most a sixth of the height, so the four curves leave room
            // for the straight parts of the spine.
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
            // The glyph's own item is reused with a vertical stretch. The stretch moves its middle
            // as well, so the position is worked out from the stretched middle, and the ink
            // rectangle is scaled to match.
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

    // Reads only items that carry a path. Text items made by glyph() have none and add nothing, so
    // callers must allow for an empty result.
    static QRectF inkOf(const Box& b) {
        QRectF r;
        for (const Item& it : b.items)
            r |= it.path.boundingRect();
        return r;
    }
    // The ink of a box and of the boxes it places, strokes by their paths.
    static QRectF inkWithin(const Box& b) {
        // A child's rectangle is moved by its position in the parent, level by level, so the
        // result is in the coordinates of the outermost box.
        QRectF r = inkOf(b);
        for (const Box::Child& child : b.children)
            r |= inkWithin(*child.box).translated(child.at);
        return r;
    }

    // ---- glyphs of the math font
    double fontScale(double em) const { return em / m_math->unitsPerEm(); }

    // Sets one glyph of the math font by its number. Its measurements are in design units and are
    // scaled here. The italic correction is reported but not added to the width; opBox() does that
    // for integrals.
    Box mathGlyph(quint32 glyph, double em) {
        const double k = fontScale(em);
        const QRectF r = m_math->bounds(glyph);
        Box b;
        b.w = m_math->advance(glyph) * k;
        b.h = std::max(0.0, -r.top() * k);
        b.d = std::max(0.0, r.bottom() * k);
        b.italic = m_math->italicCorrection(glyph) * k;
        b.fill(QTransform::fromScale(k, k).map(m_math->outline(glyph)));
        return b;
    }

    // Pieces of an assembly laid end to end with overlaps, so that the whole
    // is at least `need` long (bottom to top, or left to right).
    Box assemble(const std::vector<MathFont::Part>& parts, double need, double em, bool vertical) {
        const double k = fontScale(em);
        // The least by which neighbouring pieces must overlap; without it gaps could open at the
        // joins.
        const double minOverlap = m_math->constant(MathFont::MinConnectorOverlap) * k;
        double fixed = 0, extension = 0;
        int fixedCount = 0, extenders = 0;
        for (const MathFont::Part& p : parts) {
            if (p.extender) {
                extension += p.fullAdvance * k;
                ++extenders;
            } else {
                fixed += p.fullAdvance * k;
                ++fixedCount;
            }
        }
        // Longest reach with r repeats of the extenders.
        auto reach = [&](int r) {
            // Take fixed pieces of 30 in total, two extenders of 10 together, three fixed pieces
            // and an overlap of 1. One repeat reaches 30 + 10 - 4 = 36, and two reach 30 + 20 - 6
            // = 44.
            const int pieces = fixedCount + r * extenders;
            return fixed + r * extension - std::max(0, pieces - 1) * minOverlap;
        };
        int repeats = 0;
        // A repeat lengthens the result only if the extenders add more than their joins take away;
        // otherwise the loop would run to its limit for nothing.
        if (extenders > 0 && extension > extenders * minOverlap) {
            // Hostile sizes never get here: the caller's budget bounds `need`.
            while (reach(repeats) < need && repeats < 4000)
                ++repeats;
        }
        std::vector<const MathFont::Part*> pieces;
        for (const MathFont::Part& p : parts)
            for (int i = 0; i < (p.extender ? repeats : 1); ++i)
                pieces.push_back(&p);
        if (pieces.empty())
            return {};
        // Spread the excess evenly over the joins, within what the connectors allow.
        double total = 0, maxOverlap = 1e9;
        for (size_t i = 0; i < pieces.size(); ++i) {
            total += pieces[i]->fullAdvance * k;
            // No join may overlap by more than the shorter of its two connectors, and the tightest
            // join sets the limit for them all.
            if (i + 1 < pieces.size())
                maxOverlap = std::min(maxOverlap, std::min(pieces[i]->endConnector, pieces[i + 1]->startConnector) * k);
        }
        const int joins = int(pieces.size()) - 1;
        // Continuing the example for a length of 40: two repeats total 50 over 6 joins, so each
        // overlaps by 10 / 6, about 1.67, and the result is exactly 40 if the connectors allow it.
        double overlap = joins > 0 ? (total - need) / joins : 0;
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp requires.
        overlap = std::clamp(overlap, minOverlap, std::max(minOverlap, maxOverlap));
        Box b;
        double at = 0;
        for (const MathFont::Part* p : pieces) {
            const QRectF r = m_math->bounds(p->glyph);
            QTransform t = QTransform::fromScale(k, k);
            // A vertical piece is moved so that its lowest ink rests at the height reached so far.
            // The assembly thus stands on the baseline with no depth, and callers shift it into
            // place.
            if (vertical)
                t = t * QTransform::fromTranslate(0, -at - r.bottom() * k);
            else
                t = t * QTransform::fromTranslate(at, 0);
            b.fill(t.map(m_math->outline(p->glyph)));
            if (vertical) {
                b.w = std::max(b.w, m_math->advance(p->glyph) * k);
            } else {
                b.h = std::max(b.h, -r.top() * k);
                b.d = std::max(b.d, r.bottom() * k);
            }
            at += p->fullAdvance * k - overlap;
        }
        // The loop took off an overlap after the last piece too, where there is no join.
        at += overlap;
        if (vertical)
            b.h = at;
        else
            b.w = at;
        return b;
    }

    // A form of `character` from the math font at least `need` long: the glyph
    // itself, a larger variant or an assembly. Empty when the font has no such glyph.
    std::optional<Box> stretched(char32_t character, double need, double em, bool vertical) {
        if (!m_math)
            return std::nullopt;
        const quint32 glyph = m_math->glyphFor(character);
        if (glyph == 0)
            return std::nullopt;
        const double k = fontScale(em);
        // The first variant long enough is used. An assembly is tried only after every variant has
        // proved too short.
        const std::vector<MathFont::Variant> variants = m_math->variants(glyph, vertical);
        for (const MathFont::Variant& v : variants) {
            if (v.advance * k >= need)
                return mathGlyph(v.glyph, em);
        }
        const std::vector<MathFont::Part> parts = m_math->assembly(glyph, vertical);
        if (parts.empty())
            return mathGlyph(variants.back().glyph, em);
        return assemble(parts, need, em, vertical);
    }

    // ---- arrays: matrices, cases, aligned and gathered lines
    Box array(const Node& n, Style s) {
        // Typesets the cells first, then derives column widths and row heights from them, and only
        // then places anything. The block is centred on the axis and fenced at the end if the
        // environment has delimiters.
        const double em = quad(s);
        Style cellStyle = Style::Text;
        // The struts are the least height and depth of a row, so rows of low letters keep the same
        // distance as others.
        double rowGap = 0, colGap = 1.0 * em, strutH = 0.84 * em, strutD = 0.36 * em;
        switch (n.arrayKind) {
        case ArrayKind::Matrix:
        case ArrayKind::Array:
            // Cells of a display formula are set in text style; in smaller surroundings they keep
            // the surrounding style.
            cellStyle = s == Style::Display ? Style::Text : s;
            break;
        case ArrayKind::Cases:
            cellStyle = n.style == Style::Display ? Style::Display : (s == Style::Display ? Style::Text : s);
            // Cases are spread a fifth wider than a matrix, as in amsmath.
            strutH *= 1.2;
            strutD *= 1.2;
            break;
        case ArrayKind::Aligned:
        case ArrayKind::Gathered:
            // Cells are set in display style whatever the surroundings. The column gap of 0
            // matters only for gathered lines, because gapAfter() has its own rule for aligned
            // ones.
            cellStyle = Style::Display;
            rowGap = 0.3 * em;
            colGap = 0;
            break;
        case ArrayKind::Substack:
            // \substack and subarray are set in the script they stand in; smallmatrix a size down.
            cellStyle = n.style == Style::Script ? scriptStyle(s) : s;
            // Without struts the rows are only as tall as their contents, so stacked scripts sit
            // close together.
            strutH = strutD = 0;
            rowGap = 0.1 * em;
            colGap = 0.556 * quad(cellStyle);
            break;
        }
        // Cells can be larger than their surroundings, as with aligned lines inside a script. The
        // struts are then raised to suit the cells.
        const double cellEm = quad(cellStyle);
        if (n.arrayKind != ArrayKind::Substack) {
            const double stretch = n.arrayKind == ArrayKind::Cases ? 1.2 : 1.0;
            strutH = std::max(strutH, 0.84 * stretch * cellEm);
            strutD = std::max(strutD, 0.36 * stretch * cellEm);
        }

        // Splits the column description into letters and rules. "l|cr" gives the letters "lcr" and
        // a rule before column 1; a doubled bar sets the same flag again and still gives one rule.
        QString align;
        std::vector<bool> ruleBefore; // a vertical rule before column i (and after the last)
        for (const QChar c : n.columns) {
            if (c == u'|') {
                ruleBefore.resize(align.size() + 1);
                ruleBefore[align.size()] = true;
            } else {
                align += c;
            }
        }
        // The number of columns comes from the longest row, not from the description.
        size_t columns = 0;
        for (const auto& row : n.rows)
            columns = std::max(columns, row.size());
        // Brings the flags to one per column edge, including the right one. Edges not mentioned
        // get no rule, and rules beyond the last column are dropped.
        ruleBefore.resize(columns + 1);
        auto alignment = [&](size_t c) -> QChar {
            switch (n.arrayKind) {
            case ArrayKind::Cases:
                return u'l';
            case ArrayKind::Aligned:
                // Columns alternate right and left, so each pair meets at its relation sign.
                return c % 2 == 0 ? u'r' : u'l';
            case ArrayKind::Array:
            case ArrayKind::Substack:
                // Columns beyond the description are centred. So is any letter other than l and r,
                // because only those two are tested when cells are placed.
                return c < size_t(align.size()) ? align[qsizetype(c)] : u'c';
            default:
                return u'c';
            }
        };

        // Marks cells that exist in the source. Short rows are filled up with absent ones, which
        // are skipped when placing.
        struct Cell {
            Box box;
            bool present = false;
        };
        std::vector<std::vector<Cell>> cells(n.rows.size());
        std::vector<double> widths(columns, 0), heights(n.rows.size(), 0), depths(n.rows.size(), 0);
        for (size_t r = 0; r < n.rows.size(); ++r) {
            cells[r].resize(columns);
            heights[r] = strutH;
            depths[r] = strutD;
            for (size_t c = 0; c < n.rows[r].size(); ++c) {
                Box b;
                if (n.arrayKind == ArrayKind::Aligned && c % 2 == 1) {
                    // The right side starts with an empty atom, so "= b" spaces its relation.
                    List withAnchor;
                    withAnchor.reserve(n.rows[r][c].size() + 1);
                    withAnchor.push_back(makeNode(Kind::Group));
                    withAnchor.insert(withAnchor.end(), n.rows[r][c].begin(), n.rows[r][c].end());
                    b = list(withAnchor, cellStyle, false);
                } else {
                    b = list(n.rows[r][c], cellStyle, false);
                }
                // The sizes must be read before the box is moved into its cell below.
                widths[c] = std::max(widths[c], b.w);
                heights[r] = std::max(heights[r], b.h);
                depths[r] = std::max(depths[r], b.d);
                cells[r][c] = {std::move(b), true};
            }
        }

        auto gapAfter = [&](size_t c) {
            // Nothing separates the two halves of an equation; 2 em separate one pair from the
            // next.
            if (n.arrayKind == ArrayKind::Aligned)
                return c % 2 == 1 ? 2.0 * em : 0.0;
            return colGap;
        };
        // Plain arrays get half an em on both sides, which also keeps an outer rule off the cells.
        const double outer = n.arrayKind == ArrayKind::Array ? 0.5 * em : 0;
        std::vector<double> xs(columns, 0);
        double x = outer;
        for (size_t c = 0; c < columns; ++c) {
            xs[c] = x;
            x += widths[c] + (c + 1 < columns ? gapAfter(c) : 0);
        }
        const double width = x + outer;

        double total = 0;
        for (size_t r = 0; r < n.rows.size(); ++r)
            total += heights[r] + depths[r] + (r + 1 < n.rows.size() ? rowGap : 0);
        // The block is centred on the math axis.
        const double top = axis(s) + total / 2;

        Box b;
        b.w = width;
        // With a total of 20 and an axis at 3, the block reaches 13 above the baseline and 7 below
        // it.
        b.h = top;
        b.d = total - top;
        const double t = theta_;
        double y = top; // height of the current row's top above the baseline
        std::vector<double> rowTops;
        for (size_t r = 0; r < n.rows.size(); ++r) {
            rowTops.push_back(y);
            const double baseline = y - heights[r];
            for (size_t c = 0; c < columns; ++c) {
                if (!cells[r][c].present)
                    continue;
                Cell& cell = cells[r][c];
                const QChar a = alignment(c);
                // The spare width in the column: none of it goes before a left-aligned cell, all
                // of it before a right-aligned one, and half before a centred one.
                const double slack = widths[c] - cell.box.w;
                const double cx = xs[c] + (a == u'l' ? 0 : a == u'r' ? slack : slack / 2);
                b.put(std::move(cell.box), cx, baseline);
            }
            y -= heights[r] + depths[r] + rowGap;
        }
        // One more entry than there are rows, so that a horizontal rule can also be placed under
        // the last row.
        rowTops.push_back(top - total);
        for (int r : n.ruleAbove) {
            // A row index past the end is limited to the bottom edge. The rule is then centred on
            // that line.
            const double at = rowTops[std::min<size_t>(size_t(r), rowTops.size() - 1)];
            b.rule(0, -(at + t / 2), width, t);
        }
        for (size_t c = 0; c <= columns; ++c) {
            if (!ruleBefore[c])
                continue;
            // The outer rules stay inside the box, and the inner ones run in the middle of the gap
            // between two columns.
            const double at = c == 0 ? 0 : c == columns ? width - t : xs[c] - gapAfter(c - 1) / 2;
            b.rule(at, -top, t, total);
        }
        // One delimiter is enough to need the fence; a missing one becomes the dot, which takes a
        // little space and draws nothing.
        if (n.left.isEmpty() && n.right.isEmpty())
            return b;
        return fenced(std::move(b), n.left.isEmpty() ? QStringLiteral(".") : n.left,
                      n.right.isEmpty() ? QStringLiteral(".") : n.right, s, true);
    }

    // Delimiters as tall as the contents, by TeX's rule for \left and \right.
    Box fenced(Box body, const QString& left, const QString& right, Style s, bool snug) {
        // The longer of the two reaches from the axis counts, because delimiters are symmetrical
        // about it.
        const double a = axis(s);
        const double half = std::max(body.h - a, body.d + a);
        // A snug fence covers the contents completely. Otherwise it may fall a little short: with
        // a half height of 10 and an allowance of 4 the size is max(18.02, 16) = 18.02, and with a
        // half height of 50 it is max(90.1, 96) = 96.
        const double need = snug ? 2 * half + tex(0.1, s) : std::max(2 * half * 0.901, 2 * half - tex(0.5, s));
        Box l = delimiter(left, need, s, false);
        Box r = delimiter(right, need, s, false);
        Box b;
        b.w = l.w + body.w + r.w;
        b.h = std::max({l.h, body.h, r.h});
        b.d = std::max({l.d, body.d, r.d});
        // Widths are read first, because the boxes are moved away one after another below.
        const double lw = l.w, bw = body.w;
        b.put(std::move(l), 0, 0);
        b.put(std::move(body), lw, 0);
        b.put(std::move(r), lw + bw, 0);
        return b;
    }

    Box boxed(const Node& n, Style s, bool cramped) {
        Box body = list(n.body, s, cramped);
        const double em = size(s), sep = 0.3 * em, t = std::max(theta_, 0.04 * em);
        Box b;
        b.w = body.w + 2 * (sep + t);
        b.h = body.h + sep + t;
        b.d = body.d + sep + t;
        // Variant 1 fills the background; anything else draws a frame of four rules. Both reserve
        // the same margin, so the body's position does not depend on the choice.
        if (n.variant == 1) {
            // The fill has a box of its own so that its colour does not apply to the body, and it
            // is added before the body.
            Box ground;
            ground.color = n.color;
            ground.rule(0, -b.h, b.w, b.h + b.d);
            b.put(std::move(ground), 0, 0);
        } else {
            b.rule(0, -b.h, b.w, t);
            b.rule(0, b.d - t, b.w, t);
            b.rule(0, -b.h, t, b.h + b.d);
            b.rule(b.w - t, -b.h, t, b.h + b.d);
        }
        b.put(std::move(body), sep + t, 0);
        return b;
    }

    // Builds a box whose size and contents are chosen separately. Variant 1 keeps only the width,
    // 2 only the height and depth, and 3 draws the body but reports no height or depth; anything
    // else keeps the full size. Only variant 3 draws something.
    Box phantom(const Node& n, Style s, bool cramped) {
        Box body = list(n.body, s, cramped);
        Box b;
        b.w = n.variant == 2 ? 0 : body.w;
        b.h = n.variant == 1 || n.variant == 3 ? 0 : body.h;
        b.d = n.variant == 1 || n.variant == 3 ? 0 : body.d;
        if (n.variant == 3)
            b.put(std::move(body), 0, 0);
        return b;
    }

    // Lays a line over the body without changing its size. Variant 0 rises to the right, 1 falls,
    // 2 draws both, 3 is the short slash of \not and 4 a horizontal line along the axis. The
    // diagonals reach 0.12 em past the box and may enter the space around it.
    Box cancel(const Node& n, Style s, bool cramped) {
        Box body = list(n.body, s, cramped);
        const double em = size(s), t = theta_ * 1.1;
        Box b;
        b.w = body.w;
        b.h = body.h;
        b.d = body.d;
        b.italic = body.italic;
        QPainterPath p;
        if (n.variant == 3) {
            // \not: a slash through the middle of the symbol
            const double mid = b.w / 2, a = axis(s);
            p.moveTo(mid - 0.15 * em, -(a - 0.42 * em));
            p.lineTo(mid + 0.15 * em, -(a + 0.42 * em));
        } else if (n.variant == 4) {
            p.moveTo(0, -axis(s));
            p.lineTo(b.w, -axis(s));
        } else {
            const double pad = 0.12 * em;
            if (n.variant == 0 || n.variant == 2) {
                p.moveTo(-pad, b.d + pad);
                p.lineTo(b.w + pad, -(b.h + pad));
            }
            if (n.variant == 1 || n.variant == 2) {
                p.moveTo(-pad, -(b.h + pad));
                p.lineTo(b.w + pad, b.d + pad);
            }
        }
        // Added before the stroke; the line was worked out from the copied sizes, so the body can
        // be moved away by now.
        b.put(std::move(body), 0, 0);
        b.stroke(p, t);
        return b;
    }

    // \xrightarrow[below]{above}: an arrow stretched under and over its labels.
    Box extensibleArrow(const Node& n, Style s) {
        const Style ss = scriptStyle(s);
        const double em = size(s);
        Box above = list(n.sup, ss, false);
        Box below = list(n.sub, ss, true);
        const double labels = std::max(n.hasSup ? above.w : 0.0, n.hasSub ? below.w : 0.0);
        // With an em of 10, labels 20 wide give an arrow of 28, and without labels it is 15, so
        // short arrows still look like arrows.
        const double need = std::max(labels + 0.8 * em, 1.5 * em);
        const char32_t c = n.text.toUcs4().value(0);
        // The equals sign goes straight to the drawn form and is not looked up in the math font.
        std::optional<Box> stretchedArrow = c == U'=' ? std::nullopt : stretched(c, need, em, false);
        Box arrow;
        // stretched() can return a form shorter than asked when the font has no longer variant and
        // no assembly. The arrow is then drawn instead, with 2 per cent allowed for rounding.
        if (stretchedArrow && stretchedArrow->w >= need * 0.98) {
            arrow = std::move(*stretchedArrow);
        } else {
            // Drawn: a shaft, one or two heads, or two lines for an equals sign.
            const double a = axis(s), t = theta_ * 1.2, head = 0.12 * em;
            arrow.w = need;
            arrow.h = a + 0.25 * em;
            arrow.d = 0;
            QPainterPath p;
            // The equals sign and the double arrows get two parallel lines the same distance above
            // and below the axis.
            if (c == U'=' || c == U'⇒' || c == U'⇐' || c == U'⇔') {
                p.moveTo(0, -a - 0.09 * em);
                p.lineTo(need, -a - 0.09 * em);
                p.moveTo(0, -a + 0.09 * em);
                p.lineTo(need, -a + 0.09 * em);
            } else {
                p.moveTo(0, -a);
                p.lineTo(need, -a);
            }
            // A character not listed here is drawn as a single arrow to the right, while the
            // two-headed forms satisfy both conditions.
            const bool right = c != U'←' && c != U'⇐' && c != U'=';
            const bool left = c == U'←' || c == U'⇐' || c == U'↔' || c == U'⇔';
            if (right) {
                p.moveTo(need - head * 1.3, -a - head);
                p.lineTo(need, -a);
                p.lineTo(need - head * 1.3, -a + head);
            }
            if (left) {
                p.moveTo(head * 1.3, -a - head);
                p.lineTo(0, -a);
                p.lineTo(head * 1.3, -a + head);
            }
            arrow.stroke(p, t);
        }
        const double gap = 0.1 * em;
        Box b;
        const double width = std::max(arrow.w, labels);
        b.w = width + 0.2 * em;
        b.h = arrow.h;
        b.d = arrow.d;
        if (n.hasSup) {
            // The label's lowest ink stays one gap above the arrow, so its baseline goes up by its
            // depth as well.
            const double up = arrow.h + gap + above.d;
            b.h = up + above.h;
            const double aw = above.w;
            b.put(std::move(above), 0.1 * em + (width - aw) / 2, up);
        }
        if (n.hasSub) {
            const double down = arrow.d + gap + below.h;
            b.d = down + below.d;
            const double bw = below.w;
            b.put(std::move(below), 0.1 * em + (width - bw) / 2, -down);
        }
        const double arrowW = arrow.w;
        b.put(std::move(arrow), 0.1 * em + (width - arrowW) / 2, 0);
        return b;
    }

    // A horizontal brace over or under a box, labelled by the scripts attached to it.
    Box brace(const Box& body, bool over, Style s) {
        const double em = size(s);
        // The braces are taken from the math font at the width of the body. A result without width
        // is treated as missing, and the brace is drawn.
        if (std::optional<Box> g = stretched(over ? U'⏞' : U'⏟', body.w, em, false); g && g->w > 0) {
            Box b = std::move(*g);
            // The font's brace may be a little wider or narrower than the body. It is centred, and
            // the reported width stays that of the body.
            const double shift = (body.w - b.w) / 2;
            Box out;
            out.w = body.w;
            out.h = b.h;
            out.d = b.d;
            out.put(std::move(b), shift, 0);
            return out;
        }
        // Drawn when there is no math font: a bracket with a point in the middle.
        const double depth = 0.2 * em;
        Box b;
        b.w = body.w;
        QPainterPath p;
        // y0 is the edge facing the body and y1 the far one, from which the point in the middle
        // sticks out by another 0.15 em.
        const double y0 = over ? 0 : -depth;
        const double y1 = over ? -depth : 0;
        p.moveTo(0, y0);
        p.quadTo(0, y1, 0.2 * em, y1);
        p.lineTo(body.w / 2 - 0.15 * em, y1);
        p.lineTo(body.w / 2, over ? y1 - 0.15 * em : y1 + 0.15 * em);
        p.lineTo(body.w / 2 + 0.15 * em, y1);
        p.lineTo(body.w - 0.2 * em, y1);
        p.quadTo(body.w, y1, body.w, y0);
        b.stroke(p, theta_ * 1.3);
        b.h = over ? depth + 0.15 * em : 0;
        b.d = over ? 0 : depth + 0.15 * em;
        return b;
    }

    // The accented body with a brace over or under it: the base of limits.
    Box braced(const Node& n, Style s) {
        // Used by accent() for a brace without labels and by scripts() when there are some; there
        // the result becomes the box that the limits are centred on.
        Box body = list(n.body, s, false);
        const bool over = n.text == QLatin1String("overbrace");
        Box br = brace(body, over, s);
        const double gap = tex(0.2, s);
        // Placed by its ink: the font draws the brace well clear of its baseline.
        QRectF ink = inkWithin(br);
        // Without path ink to measure, the box's stated size takes its place.
        if (ink.isEmpty())
            ink = QRectF(0, -br.h, br.w, br.h + br.d);
        Box b;
        b.w = body.w;
        if (over) {
            // After the lift the brace's lowest ink is at body.h + gap. Ink that ends 5 above the
            // brace's own baseline has a bottom of -5, so the baseline goes 5 lower than the gap
            // alone would suggest.
            const double up = body.h + gap + ink.bottom();
            b.h = up - ink.top();
            b.d = body.d;
            b.put(std::move(br), 0, up);
        } else {
            const double down = body.d + gap - ink.top();
            b.h = body.h;
            b.d = down + ink.bottom();
            b.put(std::move(br), 0, -down);
        }
        b.put(std::move(body), 0, 0);
        return b;
    }

    // Puts a mark over or under a body by its name: braces, lines, arrows and wide marks are
    // recognised, and any other text is set as a glyph above. The body is cramped, so superscripts
    // under the mark stay low.
    Box accent(const Node& n, Style s) {
        const Box body = list(n.body, s, true);
        const double em = size(s), t = theta_, xh = xHeight(s);
        const Node* letter = singleGlyph(n.body);
        const bool slanted = letter && (letter->face == Face::Italic || letter->face == Face::BoldItalic);
        // Leaves out the slant overhang that node() added to the width, so the mark is centred on
        // the letter and not on its box.
        const double inkW = body.w - body.italic;
        // On a slanted letter the mark follows the slope to the letter's top.
        const double centre = inkW / 2 + (slanted ? 0.1 * body.h : 0);
        // Marks are not placed lower than the x-height, so they line up over short and low
        // letters.
        const double baseTop = std::max(body.h, xh);
        const double gap = 0.06 * em;
        const QString& mark = n.text;
        if (mark == QLatin1String("overbrace") || mark == QLatin1String("underbrace"))
            return braced(n, s);

        // Stays empty without a math font or without a glyph for the mark; the hat or tilde is
        // then drawn further down.
        std::optional<Box> wide;
        if (mark == QLatin1String("widehat") || mark == QLatin1String("widetilde"))
            wide = stretched(mark == QLatin1String("widehat") ? U'\u0302' : U'\u0303', inkW * 1.05, em, false);

        Box b;
        b.w = body.w;
        b.h = body.h;
        b.d = body.d;
        b.italic = body.italic;
        // body is const, so this copies it despite the std::move, and the branches below can still
        // read its sizes.
        b.put(std::move(body), 0, 0);

        if (mark == QLatin1String("overline")) {
            // The line lies between 3 and 4 thicknesses above the body, and the box is extended to
            // 5, which leaves one thickness free above it.
            b.rule(0, -(body.h + 4 * t), body.w, t);
            b.h = body.h + 5 * t;
        } else if (mark == QLatin1String("underline")) {
            b.rule(0, body.d + 3 * t, body.w, t);
            b.d = body.d + 5 * t;
        } else if (mark == QLatin1String("vec") || mark == QLatin1String("overrightarrow") ||
                   mark == QLatin1String("overleftarrow")) {
            const bool wide = mark != QLatin1String("vec");
            // The long arrows follow the body's width but are at least half an em; the vector
            // arrow has one fixed length whatever it covers.
            const double width = wide ? std::max(inkW, 0.5 * em) : 0.42 * em;
            const double x0 = wide ? (inkW - width) / 2 : centre - width / 2;
            const double head = 0.11 * em;
            const double y = -(baseTop + gap + head * 0.7);
            const bool rightwards = mark != QLatin1String("overleftarrow");
            const double tip = rightwards ? x0 + width : x0;
            // The head's two strokes start behind the tip, so the offset changes sign with the
            // direction.
            const double back = rightwards ? -head * 1.2 : head * 1.2;
            QPainterPath p;
            p.moveTo(x0, y);
            p.lineTo(x0 + width, y);
            p.moveTo(tip + back, y - head * 0.75);
            p.lineTo(tip, y);
            p.lineTo(tip + back, y + head * 0.75);
            b.stroke(p, t * 1.15);
            b.h = -y + head;
        } else if (wide) {
            // The font's wide mark, its ink a small gap above the body.
            const QRectF markInk = inkOf(*wide);
            // Raises the mark so that its lowest ink, not its baseline, lies one gap above the
            // body. Combining marks are drawn high above their baseline, and placing them by that
            // would leave a wide space.
            const double lift = baseTop + gap + markInk.bottom();
            b.h = std::max(b.h, lift - markInk.top());
            b.put(std::move(*wide), centre - markInk.center().x(), lift);
        } else if (mark == QLatin1String("widehat") || mark == QLatin1String("widetilde")) {
            // The drawn hat or tilde covers the letter and is at least 0.45 em wide. Its rise
            // grows slowly with the width and stops at 0.3 em.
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
            // A mark the font cannot show has nothing to align, so the body is returned without
            // it.
            if (markInk.isEmpty())
                return b;
            const Box g = glyph(mark, Face::Upright, em);
            const double up = baseTop + gap + markInk.bottom();
            // Centred by its ink, because an accent's advance may have unequal space on its two
            // sides.
            b.put(g, centre - markInk.center().x(), up);
            b.h = std::max(b.h, up - markInk.top());
        }
        return b;
    }
};

} // namespace

// Entry point: typesets the list in display or text style, uncramped. The lock is declared before
// the typesetter, so it is released only after the typesetter is gone; concurrent calls therefore
// run one after another.
Box typesetMath(const List& nodes, bool displayMode, const QFont& font, qreal devicePixelRatio) {
    QMutexLocker lock(&fontCache().mutex);
    Typesetter typesetter(font, devicePixelRatio);
    return typesetter.list(nodes, displayMode ? Style::Display : Style::Text, false);
}

} // namespace math
