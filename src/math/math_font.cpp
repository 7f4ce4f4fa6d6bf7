/*
 * Gives access to a math font's glyphs and to the numbers in its OpenType MATH table, which is
 * read here byte by byte. instance() finds a usable font, and readTable() must succeed before the
 * font is handed out, because it sets the subtable offsets and constants the lookups depend on.
 * variants() and assembly() both go through construction(), which like italicCorrection() uses
 * coverageIndex() to turn a glyph into an array position. Lengths are in font units throughout.
 */
#include "math_font.h"

#include <QFile>
#include <QFont>

namespace math {

namespace {

const char* const mathFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";

// Byte offsets of the constants we use inside the MathConstants table.
struct ConstantField {
    MathFont::Constant constant;
    int offset;
    bool valueRecord; // a MathValueRecord rather than a plain 16-bit value
};

// Offsets count from the start of the constants, not of the whole table: with the constants at 10,
// the fraction rule thickness is read at 154.
const ConstantField constantFields[] = {
    {MathFont::AxisHeight, 12, true},
    {MathFont::DisplayOperatorMinHeight, 6, false},
    {MathFont::FractionRuleThickness, 144, true},
    {MathFont::RadicalVerticalGap, 188, true},
    {MathFont::RadicalDisplayStyleVerticalGap, 192, true},
    {MathFont::RadicalRuleThickness, 196, true},
    {MathFont::RadicalExtraAscender, 200, true},
    {MathFont::RadicalKernBeforeDegree, 204, true},
    {MathFont::RadicalKernAfterDegree, 208, true},
    {MathFont::RadicalDegreeBottomRaisePercent, 212, false},
};

} // namespace

MathFont* MathFont::instance() {
    // Loaded once and kept to the end: its glyphs must outlive every formula,
    // and a font engine released after the application is gone would crash.
    static MathFont* const font = []() -> MathFont* {
        // Outlines come out in font units when the pixel size is the em size.
        QRawFont raw;
        if (QFile::exists(QString::fromLatin1(mathFontFile)))
            raw.loadFromFile(QString::fromLatin1(mathFontFile), 1000, QFont::PreferNoHinting);
        // Tried by family name when the file gives no math table. Qt may substitute another font
        // for a missing family, so the same test follows again.
        if (!raw.isValid() || raw.fontTable("MATH").isEmpty())
            raw = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Math TeX Gyre")));
        if (!raw.isValid() || raw.fontTable("MATH").isEmpty())
            return nullptr;
        raw.setPixelSize(raw.unitsPerEm());
        auto* made = new MathFont(raw);
        if (made->readTable())
            return made;
        delete made;
        return nullptr;
    }();
    return font;
}

MathFont::MathFont(const QRawFont& font)
    : m_font(font), m_table(font.fontTable("MATH")), m_unitsPerEm(font.unitsPerEm()) {}

// Reads two bytes, high byte first: 0x01 0x2C gives 300. A read outside the table gives 0, which
// the callers mostly take as "absent" or "no entries". The quint8 casts keep bytes from 0x80 up
// from turning negative.
int MathFont::u16(int offset) const {
    if (offset < 0 || offset + 2 > m_table.size())
        return 0;
    return (quint8(m_table[offset]) << 8) | quint8(m_table[offset + 1]);
}

// The same two bytes as a signed value: 0xFF38 is 65336 unsigned and -200 here.
int MathFont::s16(int offset) const { return qint16(quint16(u16(offset))); }

bool MathFont::readTable() {
    if (m_table.size() < 10 || u16(0) != 1)
        return false;
    const int constants = u16(4);
    m_glyphInfo = u16(6);
    m_variants = u16(8);
    // Constants and variants are required, and the size test puts every offset in constantFields
    // inside the table. The glyph info may be missing; italicCorrection() then answers 0.
    if (constants == 0 || m_variants == 0 || constants + 216 > m_table.size())
        return false;
    for (const ConstantField& f : constantFields)
        m_constants[f.constant] = f.valueRecord ? s16(constants + f.offset) : u16(constants + f.offset);
    // Replaces the unsigned value the loop has just stored with a signed reading of the same
    // field.
    m_constants[RadicalDegreeBottomRaisePercent] = s16(constants + 212);
    m_constants[MinConnectorOverlap] = u16(m_variants);
    return true;
}

quint32 MathFont::glyphFor(char32_t character) const {
    const QList<quint32> glyphs = m_font.glyphIndexesForString(QString::fromUcs4(&character, 1));
    return glyphs.isEmpty() ? 0 : glyphs.front();
}

double MathFont::advance(quint32 glyph) const {
    const QList<QPointF> advances = m_font.advancesForGlyphIndexes(QList<quint32>{glyph});
    return advances.isEmpty() ? 0 : advances.front().x();
}

QRectF MathFont::bounds(quint32 glyph) const { return m_font.boundingRect(glyph); }

const QPainterPath& MathFont::outline(quint32 glyph) {
    auto it = m_outlines.find(glyph);
    if (it == m_outlines.end())
        it = m_outlines.insert(glyph, m_font.pathForGlyph(glyph));
    return *it;
}

// Returns the glyph's position in a coverage list, which is its index into the array that goes
// with the list, or -1 when it is not covered.
int MathFont::coverageIndex(int coverage, quint32 glyph) const {
    const int format = u16(coverage);
    const int count = u16(coverage + 2);
    // Format 1 lists single glyphs in ascending order, which the binary search relies on.
    if (format == 1) {
        int lo = 0, hi = count - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const quint32 g = quint32(u16(coverage + 4 + 2 * mid));
            if (g == glyph)
                return mid;
            if (g < glyph)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    } else if (format == 2) {
        for (int i = 0; i < count; ++i) {
            const int range = coverage + 4 + 6 * i;
            // A range holds its first glyph, last glyph and the index of the first: for 40 to 45
            // starting at 7, glyph 42 gets 7 + 42 - 40 = 9.
            if (glyph >= quint32(u16(range)) && glyph <= quint32(u16(range + 2)))
                return u16(range + 4) + int(glyph) - u16(range);
        }
    }
    return -1;
}

int MathFont::construction(quint32 glyph, bool vertical) const {
    const int coverage = u16(m_variants + (vertical ? 2 : 4));
    const int vertCount = u16(m_variants + 6);
    const int count = vertical ? vertCount : u16(m_variants + 8);
    if (coverage == 0)
        return -1;
    const int index = coverageIndex(m_variants + coverage, glyph);
    if (index < 0 || index >= count)
        return -1;
    // One array holds the vertical offsets and then the horizontal ones. With 5 vertical entries,
    // horizontal index 2 is read at 10 + 2 * (5 + 2) = 24 bytes into the variants.
    const int slot = m_variants + 10 + 2 * ((vertical ? 0 : vertCount) + index);
    const int offset = u16(slot);
    return offset == 0 ? -1 : m_variants + offset;
}

std::vector<MathFont::Variant> MathFont::variants(quint32 glyph, bool vertical) const {
    std::vector<Variant> out;
    const int c = construction(glyph, vertical);
    if (c >= 0) {
        const int count = u16(c + 2);
        for (int i = 0; i < count; ++i)
            out.push_back({quint32(u16(c + 4 + 4 * i)), double(u16(c + 6 + 4 * i))});
    }
    // Puts the glyph itself first when the font's list does not start with it, so the result is
    // never empty and begins with the unstretched form.
    if (out.empty() || out.front().glyph != glyph) {
        const QRectF b = bounds(glyph);
        out.insert(out.begin(), {glyph, vertical ? b.height() : advance(glyph)});
    }
    return out;
}

std::vector<MathFont::Part> MathFont::assembly(quint32 glyph, bool vertical) const {
    std::vector<Part> parts;
    const int c = construction(glyph, vertical);
    // The first field is the offset of the assembly, counted from the construction; 0 means the
    // glyph cannot be built from parts.
    if (c < 0 || u16(c) == 0)
        return parts;
    const int a = c + u16(c);
    const int count = u16(a + 4);
    for (int i = 0; i < count; ++i) {
        // Parts take 10 bytes each after a 6-byte header, so the third starts at a + 26. The
        // lowest flag bit marks an extender, a part that may be repeated.
        const int p = a + 6 + 10 * i;
        parts.push_back(
            {quint32(u16(p)), double(u16(p + 2)), double(u16(p + 4)), double(u16(p + 6)), (u16(p + 8) & 1) != 0});
    }
    return parts;
}

double MathFont::italicCorrection(quint32 glyph) const {
    if (m_glyphInfo <= 0)
        return 0;
    const int info = m_glyphInfo + u16(m_glyphInfo);
    if (u16(m_glyphInfo) == 0)
        return 0;
    const int index = coverageIndex(info + u16(info), glyph);
    if (index < 0 || index >= u16(info + 2))
        return 0;
    // Records are 4 bytes, with the value in the first two: index 3 is read at info + 16.
    return s16(info + 4 + 4 * index);
}

} // namespace math
