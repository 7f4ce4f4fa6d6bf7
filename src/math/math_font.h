#pragma once

#include <QByteArray>
#include <QHash>
#include <QPainterPath>
#include <QRawFont>
#include <QRectF>
#include <vector>

namespace math {

// The OpenType math font that big operators, radicals, stretchy delimiters
// and wide accents are drawn from: its glyph outlines, the size variants and
// assemblies of its MATH table, and the layout constants it declares.
// Measures are in font units (see unitsPerEm). Not thread-safe: the
// typesetter uses it under its lock.
class MathFont {
public:
    struct Variant {
        quint32 glyph = 0;
        double advance = 0; // height for vertical variants, width for horizontal ones
    };
    struct Part {
        quint32 glyph = 0;
        double startConnector = 0, endConnector = 0, fullAdvance = 0;
        bool extender = false;
    };
    // Constants of the MATH table, in the order the table lists them.
    enum Constant {
        AxisHeight = 1,
        DisplayOperatorMinHeight,
        FractionRuleThickness,
        RadicalVerticalGap,
        RadicalDisplayStyleVerticalGap,
        RadicalRuleThickness,
        RadicalExtraAscender,
        RadicalKernBeforeDegree,
        RadicalKernAfterDegree,
        RadicalDegreeBottomRaisePercent,
        MinConnectorOverlap,
        ConstantCount
    };

    // The installed math font, or null when there is none with a MATH table.
    static MathFont* instance();

    double unitsPerEm() const { return m_unitsPerEm; }
    double constant(Constant c) const { return m_constants[c]; }
    quint32 glyphFor(char32_t character) const;
    double advance(quint32 glyph) const;
    QRectF bounds(quint32 glyph) const;         // ink, y downwards from the baseline
    const QPainterPath& outline(quint32 glyph); // y downwards from the baseline
    // Larger forms of `glyph`, the glyph itself first.
    std::vector<Variant> variants(quint32 glyph, bool vertical) const;
    // The pieces a form of any size is built from, bottom (or left) first; empty when none.
    std::vector<Part> assembly(quint32 glyph, bool vertical) const;
    double italicCorrection(quint32 glyph) const;

private:
    explicit MathFont(const QRawFont& font);
    bool readTable();
    int coverageIndex(int coverageOffset, quint32 glyph) const;
    int construction(quint32 glyph, bool vertical) const; // offset, or -1
    int u16(int offset) const;
    int s16(int offset) const;

    QRawFont m_font;
    QByteArray m_table;
    double m_unitsPerEm = 1000;
    double m_constants[ConstantCount] = {};
    int m_variants = -1; // offset of the MathVariants table
    int m_glyphInfo = -1;
    QHash<quint32, QPainterPath> m_outlines;
};

} // namespace math
