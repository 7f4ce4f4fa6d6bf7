#include "focus_ring.h"

#include <QPainter>
#include <QPalette>

void FocusRing::paint(QPainter& painter, const QPainterPath& shape, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Twice as wide and clipped to the shape: the outer half stays outside.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2 * width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}
