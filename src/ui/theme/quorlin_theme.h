#pragma once

#include "color_scheme.h"

#include <QPalette>

// The application's look: the Fusion style with a palette made from the
// colour scheme generated from the blue seed, light or dark. Roles: primary is
// Highlight, surface Base, the muted surface variant Window, muted text
// PlaceholderText, outline Dark.
class QuorlinTheme {
public:
    static QPalette palette(const ColorScheme& scheme);
    // Sets the style (once) and the palette for the whole application; widgets
    // follow through their palette-change events.
    static void apply(bool dark, bool highContrast = false);
    // Whether the palette last applied is the high-contrast one (documents
    // then raise their link colours too).
    static bool isHighContrast();
    // The surface variant half-way back to the surface: the quiet background
    // of inactive tabs, the status bar and dialogs.
    static QColor mutedSurfaceVariant(const ColorScheme& scheme);
};
