#pragma once

#include <QPainterPath>

class QPainter;
class QPalette;

// The keyboard focus mark of the strip's tabs and buttons: a 2-px line in the
// theme's primary colour along the inside of the control's shape, clear of
// its text and icons. The primary stands out at over 3:1 from the surface in
// both the light and the dark theme.
namespace FocusRing {

constexpr qreal width = 2.0;

// Strokes the ring just inside `shape` (the control's outline).
void paint(QPainter& painter, const QPainterPath& shape, const QPalette& palette);

} // namespace FocusRing
