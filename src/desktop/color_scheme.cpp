/*
 * Derives every theme colour from one seed by way of CIE LCh(ab). fromSeed reads the seed's hue
 * and chroma through labOf, then asks tone for each role's colour; tone goes the other way, from
 * LCh through Lab and XYZ to linear sRGB, and cuts the chroma until the result fits. mix and
 * contrastRatio stay outside that path and work straight on the sRGB channels. Nothing is kept
 * between calls.
 */
#include "color_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// D65 white, sRGB primaries.
constexpr double whiteX = 0.95047, whiteY = 1.0, whiteZ = 1.08883;

// Decodes one sRGB channel, 0 to 1, to linear light: 0.5 becomes about 0.214. The matrices and
// luminance weights below hold only for linear values.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The straight piece near zero also takes negative input, so pow never sees a negative base.
double fromLinear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// Cube root with a straight line near black. The two pieces meet at e, where both give 6/29, so
// there is no jump in tone there.
double labF(double t) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16) / 116;
}

// Compares the cube with the same e as labF, so both directions change pieces at the same colour.
double labFInverse(double f) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    const double cube = f * f * f;
    return cube > e ? cube : (116 * f - 16) / k;
}

struct Lab {
    double l, a, b;
};

// Alpha is ignored. Each matrix row adds up to the white point's component, so greys come out with
// a and b close to zero and white with l at 100.
Lab labOf(const QColor& color) {
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / whiteX), fy = labF(y / whiteY), fz = labF(z / whiteZ);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Linear sRGB of a Lab colour; components may fall outside 0..1.
std::array<double, 3> linearRgbOf(const Lab& lab) {
    // Solves labOf's three closing equations for fx, fy and fz.
    const double fy = (lab.l + 16) / 116, fx = fy + lab.a / 500, fz = fy - lab.b / 200;
    const double x = whiteX * labFInverse(fx), y = whiteY * labFInverse(fy), z = whiteZ * labFInverse(fz);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const std::array<double, 3>& rgb) {
    // The matrices are rounded, so colours on the very edge, white among them, can land a hair
    // outside 0 to 1; without slack they would lose chroma for nothing.
    constexpr double slack = 1e-4;
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= -slack && c <= 1 + slack; });
}

Lab lchToLab(double l, double chroma, double hueDegrees) {
    const double h = hueDegrees * M_PI / 180;
    return {l, chroma * std::cos(h), chroma * std::sin(h)};
}

double relativeLuminance(const QColor& color) {
    return 0.2126 * toLinear(color.redF()) + 0.7152 * toLinear(color.greenF()) + 0.0722 * toLinear(color.blueF());
}

} // namespace

QColor ColorScheme::tone(qreal hueDegrees, qreal chroma, qreal tone) {
    // The largest chroma up to the one asked for that sRGB can show at this tone.
    double low = 0, high = chroma;
    // Bisection: low fits and high does not, all the way through. Thirty halvings narrow a chroma
    // of 48 to less than a millionth.
    if (!inGamut(linearRgbOf(lchToLab(tone, high, hueDegrees)))) {
        for (int i = 0; i < 30; ++i) {
            const double middle = (low + high) / 2;
            (inGamut(linearRgbOf(lchToLab(tone, middle, hueDegrees))) ? low : high) = middle;
        }
        // Takes the end known to fit, not the one just outside.
        high = low;
    }
    const auto rgb = linearRgbOf(lchToLab(tone, high, hueDegrees));
    // The inner clamp removes what inGamut's slack let through; the outer one catches rounding in
    // the power.
    auto channel = [](double c) { return std::clamp(fromLinear(std::clamp(c, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}

qreal ColorScheme::lightnessOf(const QColor& color) { return labOf(color).l; }

qreal ColorScheme::hueOf(const QColor& color) {
    const Lab lab = labOf(color);
    // atan2 gives -180 to 180; -90 becomes 270. For greys the angle means nothing.
    const double h = std::atan2(lab.b, lab.a) * 180 / M_PI;
    return h < 0 ? h + 360 : h;
}

qreal ColorScheme::chromaOf(const QColor& color) {
    const Lab lab = labOf(color);
    return std::hypot(lab.a, lab.b);
}

QColor ColorScheme::mix(const QColor& from, const QColor& to, qreal amount) {
    // Interpolates the encoded channels, not linear light, and the result is opaque whatever alpha
    // the inputs had.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

qreal ColorScheme::contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // Symmetric in its arguments. Black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ColorScheme ColorScheme::fromSeed(const QColor& seedColor, bool dark, bool highContrast) {
    // Only hue and chroma come from the seed; its own lightness is not used, since each role sets
    // its tone.
    const qreal hue = hueOf(seedColor);
    // The method's key chromas: primary at least 48, neutrals 4 and 8.
    const qreal primaryChroma = std::max<qreal>(chromaOf(seedColor), 48);
    auto p = [&](qreal t) { return tone(hue, primaryChroma, t); };
    auto n = [&](qreal t) { return tone(hue, 4, t); };
    auto nv = [&](qreal t) { return tone(hue, 8, t); };
    // The tone of a role in the light and the dark scheme, and, in high
    // contrast, the tones further from the surface that it takes instead.
    auto at = [&](qreal light, qreal darkTone, qreal highLight, qreal highDark) {
        // For onPrimary, at(100, 20, 100, 10) gives 100 in both light schemes, 20 in the dark one
        // and 10 in dark high contrast.
        return highContrast ? (dark ? highDark : highLight) : (dark ? darkTone : light);
    };

    ColorScheme s;
    s.dark = dark;
    s.highContrast = highContrast;
    s.primary = p(at(40, 80, 30, 90));
    s.onPrimary = p(at(100, 20, 100, 10));
    s.primaryContainer = p(at(90, 30, 90, 30));
    s.onPrimaryContainer = p(at(10, 90, 0, 100));
    s.surface = n(at(99, 10, 100, 4));
    s.onSurface = n(at(10, 90, 0, 100));
    s.surfaceVariant = nv(at(90, 30, 90, 30));
    s.onSurfaceVariant = nv(at(30, 80, 15, 92));
    s.outline = nv(at(50, 60, 30, 80));
    s.outlineVariant = nv(at(80, 30, 60, 50));
    s.shadow = n(0);
    return s;
}
