/*
 * Turns a parsed formula into one box of positioned items, measured in pixels around a baseline at
 * 0. list() drives the work: it asks node() for a box per node, settles the atom classes and joins
 * the boxes with spacing, while node() hands compound nodes to helpers that call list() again on
 * their parts in a smaller or cramped style. Lengths come from glyph outlines through ink(),
 * xHeight() and axis(). Fonts and outlines live in a process-wide cache, which typesetMath() locks
 * for the whole layout because the code below it does not lock.
 */
#include "math_typesetter.h"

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

struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    // Outline bounds by text, filled by ink() on first use. Tops are negative, since y grows
    // downwards from the baseline.
    QHash<QString, QRectF> inks;
};

// Fonts, metrics and glyph outlines are the same from one formula to the next,
// so a document full of formulas measures each glyph once.
struct FontCache {
    // Guards the entries and also the inks inside them. typesetMath() holds it, so entry() and
    // ink() must run under that call.
    QMutex mutex;
    QHash<QString, std::shared_ptr<FontEntry>> entries;
};

FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

// Lays out a single formula. The base size and line thickness are fixed at construction; the style
// is passed down through each call, so nested parts cannot change it for their surroundings.
class Typesetter {
public:
    Typesetter(const QFont& textFont, qreal dpr) : textFont_(textFont), probe_(1, 1, QImage::Format_ARGB32_Premultiplied) {
        dpi_ = probe_.logicalDpiY() > 0 ? probe_.logicalDpiY() : 96;
        // QFont reports -1 for whichever of pixel and point size was not set, so both are tried. A
        // 12 pt font at 96 dpi gives 12 * 96 / 72 = 16 px.
        if (textFont.pixelSize() > 0)
            basePx_ = textFont.pixelSize();
        else if (textFont.pointSizeF() > 0)
            basePx_ = textFont.pointSizeF() * dpi_ / 72.0;
        else
            basePx_ = 16;
        // A hair line is at least one device pixel, otherwise it fades to grey.
        theta_ = std::max(0.045 * basePx_, 1.0 / dpr);
    }

    // Works in three passes: build a box for each node, correct the classes of binary operators,
    // then place the boxes from left to right. The classes must be final before the last pass,
    // because spacing depends on both neighbours.
    Box list(const List& nodes, Style style, bool cramped) {
        struct Atom {
            Box box;
            Cls cls;
            Style style;
            // Marks explicit space. It takes up width but is skipped when neighbours are compared,
            // so the atoms on either side of it still get their class spacing.
            bool kern;
        };
        std::vector<Atom> atoms;
        Style current = style;
        for (const NodePtr& n : nodes) {
            if (n->kind == Kind::StyleSwitch) {
                // A switch holds for the rest of this list, and for lists nested in it from here
                // on. The caller's style is untouched.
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
            // In "a = -b" the minus follows a relation and becomes ordinary, so it sits close to
            // b. In "a + -b" the plus stays binary and the minus becomes ordinary.
            if (a.cls == Cls::Bin && (prev < 0 || noOperandBefore(atoms[prev].cls)))
                a.cls = Cls::Ord;
            else if ((a.cls == Cls::Rel || a.cls == Cls::Close || a.cls == Cls::Punct) && prev >= 0 &&
                     atoms[prev].cls == Cls::Bin)
                atoms[prev].cls = Cls::Ord;
            prev = i;
        }
        // An operator at the end of the list has no right operand either.
        if (prev >= 0 && atoms[prev].cls == Cls::Bin)
            atoms[prev].cls = Cls::Ord;

        Box out;
        double x = 0;
        prev = -1;
        for (int i = 0; i < int(atoms.size()); ++i) {
            const Atom& a = atoms[i];
            // The style of the right-hand atom decides whether the space is dropped, which matters
            // when a style switch lies between the two.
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
        // A lone atom hands on its slant, so a letter in braces takes a subscript in the same
        // place as the bare letter. With several atoms the value would not describe the whole box.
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

    // With a 16 px base, scripts are 11.2 px and scripts of scripts 8 px. Display and Text share
    // the full size and differ in spacing and placement.
    double size(Style s) const {
        return basePx_ * (s == Style::Script ? 0.7 : s == Style::ScriptScript ? 0.5 : 1.0);
    }
    // ScriptScript is the smallest style, so deeper scripts stay at that size and remain legible.
    static Style scriptStyle(Style s) {
        return s == Style::Display || s == Style::Text ? Style::Script : Style::ScriptScript;
    }
    // One step down per level. Display goes to Text, so the parts of a displayed fraction keep
    // full size.
    static Style fractionStyle(Style s) {
        return s == Style::Display ? Style::Text : s == Style::Text ? Style::Script : Style::ScriptScript;
    }

    // Looks first in this formula's map, then in the shared cache, and builds the font only when
    // both miss. The reference stays valid for the life of the Typesetter, because fonts_ owns a
    // share of the entry.
    FontEntry& entry(Face face, double px) {
        const qint64 key = qint64(face) * 10'000'000 + qRound64(px * 100);
        // The size counts in hundredths of a pixel, so 16 px adds 1600 to the face's multiple of
        // 10'000'000. Sizes closer than that share an entry.
        auto it = fonts_.find(key);
        if (it != fonts_.end())
            return *it->second;
        const bool textFace = face == Face::Text || face == Face::TextBold || face == Face::TextItalic;
        // Only the text faces depend on the caller's font, so the other faces are shared between
        // formulas set in different fonts. The resolution is part of the key because the point
        // size and metrics depend on it.
        const QString sharedKey = QString::number(key) + u'|' + QString::number(dpi_) + u'|' +
                                  (textFace ? textFont_.toString() : QString());
        FontCache& cache = fontCache();
        if (const auto found = cache.entries.constFind(sharedKey); found != cache.entries.cend())
            return *fonts_.emplace(key, *found).first->second;
        // Bounds the memory in use. Entries already taken by the current formula survive the
        // clearing through the shared pointers in fonts_.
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
        // Slant and weight come from the face alone, so a bold or italic caller's font does not
        // leak into a plain text face. Underline and strike-out are dropped below for the same
        // reason.
        f.setItalic(face == Face::Italic || face == Face::BoldItalic || face == Face::TextItalic);
        f.setWeight(face == Face::Bold || face == Face::BoldItalic || face == Face::TextBold ? QFont::Bold
                                                                                               : QFont::Normal);
        f.setUnderline(false);
        f.setStrikeOut(false);
        // Converts pixels back to points at the probe's resolution, the reverse of the
        // constructor: 16 px at 96 dpi is 12 pt. It also replaces a pixel size carried over from
        // the caller's font.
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
        // Without an outline for the letter a share of the font size stands in, so that tex() does
        // not collapse to 0.
        return xh > 0 ? xh : 0.45 * size(s);
    }
    // The height of the math axis, on which fraction bars and operators centre.
    double axis(Style s) {
        const QRectF minus = ink(entry(Face::Upright, size(s)), ucs(0x2212));
        return minus.isEmpty() ? 0.25 * size(s) : -minus.center().y();
    }
    // A TeX font parameter given in Computer Modern em, for this font.
    double tex(double value, Style s) { return value * xHeight(s) / 0.431; }

    // The table is indexed by the numeric values of Cls, so its rows and columns must keep the
    // order of that enum. Ordinary next to relation is -3, which gives 5 mu in Text and nothing in
    // Script.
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

    // Measures one run of text. The width is the bare advance; for the two italic math faces the
    // ink reaching past it is kept apart in italic, and the caller decides whether to add it.
    Box glyph(const QString& text, Face face, double px) {
        FontEntry& e = entry(face, px);
        Box b;
        b.w = e.metrics.horizontalAdvance(text);
        const QRectF bounds = ink(e, text);
        if (!bounds.isEmpty()) {
            // Height and depth count from the baseline and are never negative. A minus sign
            // floating above the baseline has depth 0, not a negative depth.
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

    // Tells scripts() whether the base is a single math symbol, looking through braces around one
    // element. Counting code points rather than QChars lets letters outside the basic plane,
    // stored as two units, qualify as well.
    static bool isCharacter(const Node& n) {
        if (n.kind == Kind::Glyph)
            return n.face != Face::Text && n.face != Face::TextBold && n.face != Face::TextItalic &&
                   n.text.toUcs4().size() == 1;
        return n.kind == Kind::Group && n.body.size() == 1 && isCharacter(*n.body.front());
    }

    // Finds the one math symbol a list consists of, through any nesting of groups, or gives null.
    // The pointer leads into the node tree, so it must not outlive that tree.
    static const Node* singleGlyph(const List& nodes) {
        if (nodes.size() != 1)
            return nullptr;
        const Node& n = *nodes.front();
        if (n.kind == Kind::Group)
            return singleGlyph(n.body);
        return n.kind == Kind::Glyph && isCharacter(n) ? &n : nullptr;
    }

    // Dispatches on the node kind; all nested layout passes through here or list().
    Box node(const Node& n, Style s, bool cramped) {
        switch (n.kind) {
        case Kind::Glyph: {
            Box b = glyph(n.text, n.face, size(s));
            // The slant becomes part of the width so the next atom clears it, and stays recorded
            // in italic so that scripts() can take it off again for a subscript.
            b.w += b.italic;
            return b;
        }
        case Kind::Group: return list(n.body, s, cramped);
        case Kind::Frac: return fraction(n, s, cramped);
        case Kind::Sqrt: return radical(n, s);
        case Kind::BigOp: return opBox(n, s);
        case Kind::Scripts: return scripts(n, s, cramped);
        case Kind::LeftRight: return leftRight(n, s, cramped);
        // An explicit size is relative to the base size, so it does not shrink in scripts, and the
        // delimiter is drawn at exactly that height.
        case Kind::Delim: return delimiter(n.text, n.amount * basePx_, s, true);
        case Kind::Accent: return accent(n, s);
        case Kind::Stack: {
            Box base = list(n.body, s, cramped);
            return withLimits(base, n, s, cramped);
        }
        // list() handles both itself. Arriving here another way, for instance as the base of a
        // script, they give an empty box.
        case Kind::Space:
        case Kind::StyleSwitch: break;
        }
        return {};
    }

    // Sets numerator and denominator around the math axis. u is how far the numerator's baseline
    // is raised and v how far the denominator's is lowered; both start from TeX's values and grow
    // when the parts come too close. With n.left set, the result is wrapped in delimiters.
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
            // The bar reaches t / 2 above and below the axis. With axis 5, t 1, text style and a
            // numerator 3 deep, u is at least 5 + 0.5 + 1 + 3 = 9.5.
            u = std::max(u, a + t / 2 + clearance + num.d);
            v = std::max(v, den.h - (a - t / 2) + clearance);
        } else {
            const double clearance = display ? 7 * t : 3 * t;
            const double gap = (u - num.d) - (den.h - v);
            // Without a bar the two parts are kept clear of each other, and what is missing is
            // split evenly: a clearance of 3 and a gap of 1 move each part by 1.
            if (gap < clearance) {
                u += (clearance - gap) / 2;
                v += (clearance - gap) / 2;
            }
        }
        const double pad = 0.12 * size(outer);
        const double width = std::max(num.w, den.w);
        Box b;
        b.w = width + 2 * pad;
        // put() takes its vertical offset upwards, so a negative one lowers the box. rule() and
        // paths use y downwards, which is why the bar's top edge is negated.
        b.put(num, pad + (width - num.w) / 2, u);
        b.put(den, pad + (width - den.w) / 2, -v);
        if (n.bar)
            b.rule(pad, -(a + t / 2), width, t);
        b.h = u + num.h;
        b.d = v + den.d;
        if (n.left.isEmpty())
            return b;

        // The delimiters are centred on the axis, so they need twice the longer reach from it:
        // height 20, depth 10 and axis 5 give 15 on both sides, hence 30.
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

    // Draws the root sign from strokes around the radicand. top and bottom are measured upwards
    // from the baseline; yBar and yBottom are the same edges in painting coordinates.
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
        // The hook stops growing at 0.55 em and the slant at 0.5 em, so a tall root gets a longer
        // stroke rather than a wider sign.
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
            // An index wider than the room before the stroke pushes the whole sign right: width 7
            // with its right edge at 4 gives a shift of 3, and the index starts at 0. Every later
            // x coordinate must include the shift.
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
        // The rising stroke and the overbar are one path, so they meet in a proper join instead of
        // two loose ends.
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

    // Enlarges operator symbols for Display and, less so, for Text; in script styles they keep the
    // size of the surrounding glyphs.
    double opScale(const Node& n, Style s) const {
        if (s == Style::Display)
            return n.integral ? 2.0 : 1.45;
        if (s == Style::Text)
            return n.integral ? 1.35 : 1.3;
        return 1.0;
    }

    Box opBox(const Node& n, Style s) {
        // Operators written as words stay on the baseline at normal size, like the letters they
        // consist of.
        if (n.named)
            return glyph(n.text, Face::Upright, size(s));
        const Box g = glyph(n.text, Face::Upright, size(s) * opScale(n, s));
        // Moves the symbol's middle onto the axis: height 12, depth 4 and axis 5 give a shift of
        // 1, so height 13 and depth 3, whose middle is 5.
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

    // An explicit choice in the source wins over the style. Otherwise limits stack only in
    // Display, and only for operators that ask for it.
    bool useLimits(const Node& op, Style s) const {
        if (op.limits != Limits::Auto)
            return op.limits == Limits::Above;
        return s == Style::Display && op.limitsInDisplay;
    }

    // Centres the scripts above and below op in a box as wide as the widest of the three. op keeps
    // its own baseline, so the result still lines up with its neighbours.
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
            // The clearance shrinks as the limit gets deeper, but not below 0.111 em. With em 16,
            // a limit of depth 0 is raised 3.2 above the operator; one of depth 2 is raised about
            // 3.8, its own depth included.
            const double up = op.h + std::max(0.111 * em, 0.2 * em - sup.d) + sup.d;
            b.put(sup, (width - sup.w) / 2 + op.italic / 2, up);
            b.h = up + sup.h + 0.1 * em;
        }
        if (scripted.hasSub) {
            // The same rule downwards, with the limit's height: at em 16 a limit 8 high has its
            // baseline 2.67 + 8 = 10.67 below the operator.
            const double down = op.d + std::max(0.167 * em, 0.6 * em - sub.h) + sub.h;
            b.put(sub, (width - sub.w) / 2 - op.italic / 2, -down);
            b.d = down + sub.d + 0.1 * em;
        }
        return b;
    }

    // Attaches scripts to the side of the base, or hands over to withLimits() for operators that
    // stack them. u and v are the distances by which the superscript is raised and the subscript
    // lowered.
    Box scripts(const Node& n, Style s, bool cramped) {
        const Node& base = *n.base;
        if (base.kind == Kind::BigOp && useLimits(base, s))
            return withLimits(opBox(base, s), n, s, cramped);

        Box nucleus = node(base, s, cramped);
        // Must be taken before primes widen the nucleus and clear its slant: the subscript belongs
        // under the letter, not after the primes.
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
        // When the primes were all there was, no superscript is left to place.
        const bool hasSup = n.hasSup && !(n.leadingPrimes && raised.empty());
        const Box sup = list(raised, ss, cramped);
        const Box sub = list(n.sub, ss, true);

        double u = 0, v = 0;
        // Scripts on a compound base hang from its top and bottom corners. On a single symbol they
        // start from 0 and the style minimums below decide, so letters of different heights carry
        // scripts at the same level.
        if (!isCharacter(base)) {
            u = nucleus.h - tex(0.386, ss);
            v = nucleus.d + tex(0.05, ss);
        }
        if (hasSup) {
            // The last term keeps the bottom of a deep superscript at least a quarter of the
            // x-height above the baseline.
            u = std::max({u, tex(cramped ? 0.289 : s == Style::Display ? 0.413 : 0.363, s), sup.d + xh / 4});
            if (n.hasSub) {
                v = std::max(v, tex(0.247, s));
                // With u 6, superscript depth 1, subscript height 6, v 3 and t 1 the gap is 5 - 3
                // = 2, so v grows to 5 to make it 4.
                const double gap = (u - sup.d) - (sub.h - v);
                if (gap < 4 * t)
                    v += 4 * t - gap;
                // A superscript hanging below 0.8 of the x-height moves up, and the subscript
                // follows by the same amount, which leaves the gap just set unchanged. With
                // x-height 8 the example above lifts both by 6.4 - 5 = 1.4.
                const double lift = 0.8 * xh - (u - sup.d);
                if (lift > 0) {
                    u += lift;
                    v -= lift;
                }
            }
        } else if (n.hasSub) {
            // Alone, the subscript is lowered until its top is no higher than 0.8 of the x-height.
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
        // A little room after the scripts keeps the next atom from touching them.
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
        // TeX's invisible delimiter: a little width and no items.
        if (d == QLatin1String(".")) {
            Box b;
            b.w = 0.12 * em;
            return b;
        }
        Box g = glyph(d, Face::Upright, em);
        const double natural = g.h + g.d;
        // Text without ink, an empty string included, ends here. The code below relies on that
        // when it reads the first character and divides by natural.
        if (natural <= 0)
            return g;
        // A glyph may fall up to 5% short before drawing takes over, because the font's own shape
        // looks better than a drawn one. An exact size skips this.
        if (!exact && need <= natural * 1.05)
            return g;

        const double a = axis(s);
        const double height = need;
        // Painting coordinates, y downwards: axis 5 and height 40 give -25 to 15, which matches
        // height 25 and depth 15 of the box.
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
            // Chosen so that the curve's middle lies exactly at side. A cubic's midpoint is (2 *
            // ends + 6 * ctl) / 8: side 1 and ends 5 give ctl -1/3, and (10 - 2) / 8 = 1. The
            // inner edge aims at side + stem, so the stroke is thickest in the middle and thin at
            // the tips.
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
            // Brackets have both arms, floors (U+230A, U+230B) only the lower and ceilings
            // (U+2308, U+2309) only the upper.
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
            // Each half of the brace holds two bends. Limiting them to a sixth of the height
            // leaves a straight piece between them, so the path does not fold back on itself.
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
            // renderMath() only translates the ink when it measures the image, so the stretch has
            // to be included here.
            it.ink = QRectF(it.ink.left(), it.ink.top() * scale, it.ink.width(), it.ink.height() * scale);
            b.items.push_back(it);
            b.w = g.w;
        }
        return b;
    }

    // Puts a mark over or under the body without changing the body's width or baseline. Stretching
    // marks are drawn as lines; other marks are glyphs of the font.
    Box accent(const Node& n, Style s) {
        const Box body = list(n.body, s, true);
        const double em = size(s), t = theta_, xh = xHeight(s);
        const Node* letter = singleGlyph(n.body);
        const bool slanted = letter && (letter->face == Face::Italic || letter->face == Face::BoldItalic);
        const double inkW = body.w - body.italic;
        // On a slanted letter the mark follows the slope to the letter's top.
        const double centre = inkW / 2 + (slanted ? 0.1 * body.h : 0);
        // Low letters count as x-high, so marks over neighbouring letters sit at one level.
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
            // The line covers 3t to 4t above the body, and one more t is added to the height so
            // that stacked lines stay apart. The underline does the same below.
            b.rule(0, -(body.h + 4 * t), body.w, t);
            b.h = body.h + 5 * t;
        } else if (mark == QLatin1String("underline")) {
            b.rule(0, body.d + 3 * t, body.w, t);
            b.d = body.d + 5 * t;
        } else if (mark == QLatin1String("vec") || mark == QLatin1String("overrightarrow") ||
                   mark == QLatin1String("overleftarrow")) {
            const bool wide = mark != QLatin1String("vec");
            // The vector arrow has one fixed length whatever the body; the long arrows span the
            // body but do not shrink below half an em, where the head would fill them.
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
            // A new subpath starts here, so the shaft is not joined to the end of the head.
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
            // A mark the font cannot draw leaves the body without an accent.
            if (markInk.isEmpty())
                return b;
            const Box g = glyph(mark, Face::Upright, em);
            // Brings the bottom of the mark's ink to the gap above the body, wherever the font
            // places it. With baseTop 8, gap 1 and ink from -12 to -10, up is -1: the mark moves
            // down 1, and the height becomes 11.
            const double up = baseTop + gap + markInk.bottom();
            b.put(g, centre - markInk.center().x(), up);
            b.h = std::max(b.h, up - markInk.top());
        }
        return b;
    }
};

} // namespace

Box typesetMath(const List& nodes, bool displayMode, const QFont& font, qreal devicePixelRatio)
{
    // Declared before the typesetter, so the lock is released last, after the typesetter has given
    // up its shares in the cached fonts.
    QMutexLocker lock(&fontCache().mutex);
    Typesetter typesetter(font, devicePixelRatio);
    return typesetter.list(nodes, displayMode ? Style::Display : Style::Text, false);
}

} // namespace math
