/*
 * Maps a generated colour scheme to Qt's palette roles and installs the result, with the Fusion
 * style, on the whole application. apply() builds the scheme from the fixed seed and passes it
 * through palette(). It also records the contrast flag in a file-level variable, which
 * isHighContrast() reports.
 */
#include "quorlin_theme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {
constexpr auto mix = &ColorScheme::mix;
} // namespace

QColor QuorlinTheme::mutedSurfaceVariant(const ColorScheme& scheme) {
    return mix(scheme.surface, scheme.surfaceVariant, 0.5);
}

QPalette QuorlinTheme::palette(const ColorScheme& s) {
    const QColor muted = mutedSurfaceVariant(s);
    // Derives the bevel roles (Light, Midlight, Dark, Shadow) from these two.
    QPalette p(muted, muted);
    p.setColor(QPalette::Window, muted);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surface);
    p.setColor(QPalette::AlternateBase, muted);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::BrightText, s.onPrimary);
    p.setColor(QPalette::Button, muted);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.primary);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::ToolTipBase, s.surface);
    p.setColor(QPalette::ToolTipText, s.onSurface);
    // Mid, Dark and Shadow replace what the constructor derived; Light and Midlight keep the
    // derived shades.
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    // Disabled content: the text colour at 38% over the surface (60% in high
    // contrast, where it still reads at 3:1).
    const QColor disabled = mix(s.surface, s.onSurface, s.highContrast ? 0.6 : 0.38);
    // setColor without a group writes the role for all groups, so these disabled colours have to
    // come after the general ones or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, mix(s.surface, s.onSurface, 0.12));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return p;
}

namespace {
bool appliedHighContrast = false;
} // namespace

void QuorlinTheme::apply(bool dark, bool highContrast) {
    // The name check makes later calls, such as a switch from light to dark, change the palette
    // alone and keep the style object.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Recorded before setPalette, which sends the palette-change events: a widget that asks
    // isHighContrast() while handling one gets the new answer.
    appliedHighContrast = highContrast;
    QApplication::setPalette(palette(ColorScheme::fromSeed(QColor::fromRgba(ColorScheme::seed), dark, highContrast)));
}

bool QuorlinTheme::isHighContrast() { return appliedHighContrast; }
