/*
 * Paints a placeholder onto a transparent image: a rounded frame, an icon at its left and, if
 * there is alternative text, that text beside it. The size is settled first in logical units; the
 * device pixel ratio enters when the image is allocated, so all the drawing works in logical
 * coordinates.
 */
#include "missing_image_picture.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

QImage missingImagePicture(const ImageSpan& image, const DocumentStyle& style) {
    QFont font = style.bodyFont;
    font.setPixelSize(std::max(11, style.bodyFont.pixelSize() - 2));
    font.setItalic(true);
    const QFontMetricsF metrics(font);
    const QString text = image.altText.trimmed();
    const qreal iconSide = 14;
    // Text 80 wide gives 14 + 16 + 86 = 116. The text area below then comes to 115 - 30 = 85, so
    // at this size the text is not cut; a requested size may still elide it.
    QSizeF size(iconSide + 16 + (text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + 6),
                std::max(iconSide, metrics.height()) + 10);
    if (image.requestedSize && !image.requestedSize->isEmpty())
        size = *image.requestedSize;

    const qreal ratio = style.devicePixelRatio;
    QImage result((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is created, which scales by it: at ratio 2 a 30 x 24 picture has 60 x
    // 48 pixels but is still painted as 30 x 24.
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the border's stroke from being cut off at the image's edge.
    const QRectF frame = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(style.codeBorder);
    painter.setBrush(style.codeBackground);
    painter.drawRoundedRect(frame, 3, 3);

    // A small picture frame with a mountain stands for the missing image.
    const QRectF icon(6, (size.height() - iconSide) / 2, iconSide, iconSide * 0.8);
    painter.setPen(QPen(style.mutedText, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(icon, 1.5, 1.5);
    QPolygonF mountain;
    mountain << QPointF(icon.left() + 2, icon.bottom() - 2) << QPointF(icon.left() + 6, icon.top() + 5)
             << QPointF(icon.left() + 9, icon.bottom() - 5) << QPointF(icon.left() + 11, icon.bottom() - 7)
             << QPointF(icon.right() - 1.5, icon.bottom() - 2);
    painter.drawPolyline(mountain);

    if (!text.isEmpty()) {
        painter.setFont(font);
        painter.setPen(style.mutedText);
        const QRectF textArea = frame.adjusted(iconSide + 12, 0, -4, 0);
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text, Qt::ElideRight, textArea.width()));
    }
    return result;
}
