#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QPainter;
class QPalette;
class QRectF;

// The strip's icons: one-colour SVG resources (":/icons/<name>.svg", drawn in
// `currentColor`), painted in a colour of the theme at any size, so they stay
// sharp on high-DPI screens and follow the palette.
class ThemedIcon {
public:
    // Paints the icon into box in color (its alpha included).
    static void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
    // A button icon in the palette's window text colour, faded when disabled.
    // Built for the palette given: build it again when the palette changes.
    static QIcon icon(const QString& name, const QPalette& palette);
    // Whether the resource exists and parses.
    static bool isValid(const QString& name);
};
