/*
 * Turns TeX source into a transparent image in four steps: parse it to nodes, lay them out as a
 * box of text, fill and stroke items, measure the ink, then paint. Measuring comes first because
 * both the image size and the painter's origin depend on it. An empty formula, one without ink or
 * one that is too large gives nullopt.
 */
#include "math_renderer.h"

#include "math_parser.h"
#include "math_typesetter.h"

#include <QPainter>

#include <cmath>

std::optional<MathImage> renderMath(const QString& tex, bool displayMode, const QFont& font,
                                    const QColor& color, qreal devicePixelRatio) {
    // Wider or taller than any sensible formula: likely runaway input.
    constexpr int maxPixels = 16000;
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;

    const std::optional<math::List> nodes = math::parseMath(tex);
    if (!nodes || nodes->empty())
        return std::nullopt;
    const math::Box box = math::typesetMath(*nodes, displayMode, font, dpr);

    // Item coordinates have y growing downwards with the baseline at 0, so the box starts at -h.
    // Ink may stick out of the box, as slanted letters do, hence the union below.
    QRectF bounds(0, -box.h, box.w, box.h + box.d);
    bool inked = false;
    for (const math::Item& it : box.items) {
        QRectF ink;
        if (it.type == math::Item::Text)
            ink = it.ink.translated(it.pos);
        else
            ink = it.path.boundingRect().adjusted(-it.pen / 2, -it.pen / 2, it.pen / 2, it.pen / 2);
        // Text without an outline, such as a space, must not count as ink.
        if (ink.isEmpty() && it.type != math::Item::Stroke)
            continue;
        inked = true;
        bounds |= ink;
    }
    if (!inked)
        return std::nullopt;

    // A pixel of margin keeps anti-aliased edges inside the image.
    bounds.adjust(-1, -1, 1, 1);
    // Snapping outwards to whole device pixels keeps the baseline on the pixel grid: at dpr 2 a
    // left edge of -1.3 becomes -1.5.
    const double left = std::floor(bounds.left() * dpr) / dpr;
    const double top = std::floor(bounds.top() * dpr) / dpr;
    const int width = int(std::ceil((bounds.right() - left) * dpr));
    const int height = int(std::ceil((bounds.bottom() - top) * dpr));
    if (width <= 0 || height <= 0 || width > maxPixels || height > maxPixels)
        return std::nullopt;

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.translate(-left, -top);
        p.setPen(color);
        for (const math::Item& it : box.items) {
            switch (it.type) {
            case math::Item::Text:
                p.setFont(it.font);
                if (it.scaleY != 1) {
                    // The scale applies around the item's own baseline origin, and restore() keeps
                    // it from the items that follow.
                    p.save();
                    p.translate(it.pos);
                    p.scale(1, it.scaleY);
                    p.drawText(QPointF(0, 0), it.text);
                    p.restore();
                } else {
                    p.drawText(it.pos, it.text);
                }
                break;
            case math::Item::Fill:
                p.fillPath(it.path, color);
                break;
            case math::Item::Stroke:
                p.strokePath(it.path, QPen(color, it.pen, Qt::SolidLine, it.roundCap ? Qt::RoundCap : Qt::FlatCap,
                                           it.roundCap ? Qt::RoundJoin : Qt::MiterJoin));
                break;
            }
        }
    }

    MathImage result;
    result.image = image;
    result.logicalSize = QSizeF(width / dpr, height / dpr);
    result.baseline = -top;
    return result;
}

