#pragma once

#include <QColor>

// The theme's colours, generated from one seed colour. Tonal palettes are
// built as the usual tonal-palette method does (a tone is a lightness from 0
// to 100, roles take fixed tones of the primary, neutral and neutral-variant
// palettes), approximated in CIE LCh(ab): tone is L*, hue and chroma are the
// seed's LCh hue and chroma instead of CAM16's, chroma reduced to stay in sRGB.
struct ColorScheme {
    static constexpr QRgb seed = 0xFF2196F3; // blue

    bool dark = false;
    // Texts, outlines and the primary colour further from the surface, for
    // readers who ask the desktop for more contrast.
    bool highContrast = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant; // the muted text colour
    QColor outline;
    QColor outlineVariant;
    QColor shadow;

    static ColorScheme fromSeed(const QColor& seedColor, bool dark, bool highContrast = false);
    static ColorScheme light() { return fromSeed(QColor::fromRgba(seed), false); }
    static ColorScheme darkScheme() { return fromSeed(QColor::fromRgba(seed), true); }

    // A colour of the given tone (L*, 0 to 100), LCh hue and chroma; the
    // chroma is reduced until the colour fits in sRGB.
    static QColor tone(qreal hueDegrees, qreal chroma, qreal tone);
    // CIE L* of a colour, 0 to 100.
    static qreal lightnessOf(const QColor& color);
    static qreal hueOf(const QColor& color);
    static qreal chromaOf(const QColor& color);

    // `amount` (0 to 1) of the way from one colour to the other, channel by channel.
    static QColor mix(const QColor& from, const QColor& to, qreal amount);
    // WCAG 2 contrast ratio of two opaque colours, 1 to 21.
    static qreal contrastRatio(const QColor& a, const QColor& b);
};
