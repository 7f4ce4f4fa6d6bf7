#include "math_renderer.h"

#include "math_parser.h"
#include "math_typesetter.h"

#include <QPainter>

#include <cmath>

namespace {

using math::Box;
using math::Item;

// The ink of a box and everything in it, in the coordinates of `at`.
void addInk(const Box& box, QPointF at, QRectF& bounds, bool& inked) {
    if (box.hidden)
        return;
    for (const Item& it : box.items) {
        QRectF ink;
        if (it.type == Item::Text)
            ink = it.ink.translated(it.pos);
        else
            ink = it.path.boundingRect().adjusted(-it.pen / 2, -it.pen / 2, it.pen / 2, it.pen / 2);
        if (ink.isEmpty() && it.type != Item::Stroke)
            continue;
        inked = true;
        bounds |= ink.translated(at);
    }
    for (const Box::Child& child : box.children)
        addInk(*child.box, at + child.at, bounds, inked);
}

void paint(QPainter& p, const Box& box, QPointF at, const QColor& inherited) {
    if (box.hidden)
        return;
    const QColor color = box.color.isValid() ? box.color : inherited;
    if (!box.items.empty()) {
        p.save();
        p.translate(at);
        p.setPen(color);
        for (const Item& it : box.items) {
            switch (it.type) {
            case Item::Text:
                p.setFont(it.font);
                if (it.scaleY != 1) {
                    p.save();
                    p.translate(it.pos);
                    p.scale(1, it.scaleY);
                    p.drawText(QPointF(0, 0), it.text);
                    p.restore();
                } else {
                    p.drawText(it.pos, it.text);
                }
                break;
            case Item::Fill:
                if (it.rule) {
                    // Thin rules fall on whole logical pixels, which every screen shows
                    // sharply: a rule between two pixel rows would read as grey.
                    QRectF r = it.path.boundingRect().translated(at);
                    if (r.height() < r.width()) {
                        const double thickness = std::max(1.0, std::round(r.height()));
                        r = QRectF(r.left(), std::round(r.center().y() - thickness / 2), r.width(), thickness);
                    } else {
                        const double thickness = std::max(1.0, std::round(r.width()));
                        r = QRectF(std::round(r.center().x() - thickness / 2), r.top(), thickness, r.height());
                    }
                    p.fillRect(r.translated(-at), color);
                } else {
                    p.fillPath(it.path, color);
                }
                break;
            case Item::Stroke:
                p.strokePath(it.path, QPen(color, it.pen, Qt::SolidLine, it.roundCap ? Qt::RoundCap : Qt::FlatCap,
                                           it.roundCap ? Qt::RoundJoin : Qt::MiterJoin));
                break;
            }
        }
        p.restore();
    }
    for (const Box::Child& child : box.children)
        paint(p, *child.box, at + child.at, color);
}

// The box as a picture (blank when it has no ink), or nothing when it breaks the budget.
std::optional<MathPicture> picture(const Box& box, const QColor& color, qreal dpr, qint64 pixelBudget,
                                   std::optional<qreal> baselineBelowMiddle) {
    // Wider or taller than any sensible formula: likely runaway input.
    constexpr int maxSide = 16000;
    // Far beyond the budget already: not worth measuring the ink.
    if ((box.w * dpr) * ((box.h + box.d) * dpr) > 4.0 * double(pixelBudget))
        return std::nullopt;

    QRectF bounds(0, -box.h, box.w, box.h + box.d);
    bool inked = false;
    addInk(box, QPointF(0, 0), bounds, inked);
    if (inked) {
        // A pixel of margin keeps anti-aliased edges inside the image.
        bounds.adjust(-1, -1, 1, 1);
    } else {
        // Room without ink (a phantom, spacing alone, the formula beside a lone
        // tag) is a blank exactly as wide as the room, never less than nothing.
        bounds = QRectF(0, -box.h, std::max(0.0, box.w), box.h + box.d);
    }
    if (baselineBelowMiddle) {
        // Pad above or below so that the baseline sits where the caller wants it.
        const qreal above = -bounds.top();
        const qreal below = bounds.bottom();
        const qreal shift = 2 * *baselineBelowMiddle - above + below;
        if (shift > 0)
            bounds.setTop(bounds.top() - shift);
        else
            bounds.setBottom(bounds.bottom() - shift);
    }
    // The image starts on a whole logical pixel, so that pixels of the formula
    // and of the screen coincide wherever the image lands on one.
    const double left = std::floor(bounds.left());
    const double top = std::floor(bounds.top());
    // A blank without width or height still needs a pixel to be an image.
    const double widthPx = std::max(inked ? 0.0 : 1.0, std::ceil((bounds.right() - left) * dpr));
    const double heightPx = std::max(inked ? 0.0 : 1.0, std::ceil((bounds.bottom() - top) * dpr));
    if (!(widthPx > 0 && heightPx > 0) || widthPx > maxSide || heightPx > maxSide ||
        widthPx * heightPx > double(pixelBudget))
        return std::nullopt;
    const int width = int(widthPx);
    const int height = int(heightPx);

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.translate(-left, -top);
        paint(p, box, QPointF(0, 0), color);
    }

    MathPicture result;
    result.image = image;
    result.logicalSize = QSizeF(width / dpr, height / dpr);
    result.baseline = -top;
    return result;
}

} // namespace

std::optional<MathImage> renderMath(const QString& tex, bool displayMode, const QFont& font, const QColor& color,
                                    const MathOptions& options) {
    const qreal dpr = options.devicePixelRatio > 0 ? options.devicePixelRatio : 1.0;
    std::optional<math::Formula> formula = math::parseMath(tex);
    // A lone \tag is an equation number on a line of its own.
    if (!formula || (formula->body.empty() && (formula->tag.empty() || !displayMode)))
        return std::nullopt;
    const bool tagApart = displayMode && options.tagApart && !formula->tag.empty();
    if (!formula->tag.empty() && !tagApart) {
        math::NodePtr label = math::makeNode(math::Kind::Group);
        label->body = std::move(formula->tag);
        if (displayMode) {
            // A blank as wide as the label on the left keeps the formula centred.
            math::NodePtr balance = math::makeNode(math::Kind::Phantom);
            balance->body = {label};
            balance->variant = 1;
            formula->body.insert(formula->body.begin(), {balance, math::makeSpace(2.0)});
        }
        formula->body.push_back(math::makeSpace(displayMode ? 2.0 : 1.0));
        formula->body.push_back(label);
    }

    std::optional<MathPicture> tag;
    qint64 budget = options.pixelBudget;
    if (tagApart) {
        tag = picture(math::typesetMath(formula->tag, false, font, dpr), color, dpr, budget, std::nullopt);
        if (!tag)
            return std::nullopt;
        budget -= qint64(tag->image.width()) * tag->image.height();
    }
    std::optional<MathPicture> body = picture(math::typesetMath(formula->body, displayMode, font, dpr), color, dpr,
                                              budget, options.baselineBelowMiddle);
    if (!body)
        return std::nullopt;
    MathImage result;
    static_cast<MathPicture&>(result) = std::move(*body);
    result.tag = std::move(tag);
    return result;
}
